// The mixing kernels, included once per instruction set with these defined (see MixKernels.cpp):
//   VANTO_MIX_KERNEL_NAMESPACE  the namespace of this build (baseline, avx2, avx512)
//   VANTO_MIX_VECTOR_BYTES      the vector width in bytes
//   VANTO_MIX_STEADY_ROWS, VANTO_MIX_STEADY_VECTORS, VANTO_MIX_FADING_ROWS, VANTO_MIX_FADING_VECTORS
//                               the register blocking of the dense kernels (below)
// No include guard on purpose.

#include "MixKernels.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vanto::mixkernels::VANTO_MIX_KERNEL_NAMESPACE
{
template <typename T>
struct Simd
{
    typedef T Vector __attribute__ ((vector_size (VANTO_MIX_VECTOR_BYTES)));
    static constexpr int width = static_cast<int> (VANTO_MIX_VECTOR_BYTES / sizeof (T));

    static Vector load (const T* p) noexcept
    {
        Vector v;
        std::memcpy (&v, p, sizeof (Vector));
        return v;
    }

    static void store (T* p, const Vector& v) noexcept { std::memcpy (p, &v, sizeof (Vector)); }

    static Vector broadcast (T value) noexcept
    {
        // A scalar operand is broadcast to every lane; subtracting zero changes no value (adding
        // it would turn -0 into +0, so the compiler would have to do it).
        return value - Vector {};
    }

    /** The fade position of `width` samples from sample `first` on: (first + lane) / length. */
    static Vector fadePositions (int first, T invLength) noexcept
    {
        Vector v;
        for (int k = 0; k < width; ++k)
            v[k] = static_cast<T> (first + k);
        return v * invLength;
    }
};

/** One sample at a time, with the interface of Simd. */
template <typename T>
struct Scalar
{
    using Vector = T;
    static T load (const T* p) noexcept { return *p; }
    static void store (T* p, T v) noexcept { *p = v; }
    static T broadcast (T value) noexcept { return value; }
    static T fadePositions (int first, T invLength) noexcept { return static_cast<T> (first) * invLength; }
};

/** Writes an output's lanes at p, or with `add` adds them to what p holds. The output is formed
    whole first, so adding gives the samples of writing it elsewhere and adding that. */
template <bool add, typename Lanes, typename T, typename Value>
[[gnu::always_inline]] inline void put (T* p, const Value& v) noexcept
{
    if constexpr (add)
        Lanes::store (p, Lanes::load (p) + v);
    else
        Lanes::store (p, v);
}

// Register blocking. The dense kernels compute a tile of V vectors of samples for R outputs at
// once: every input vector loaded feeds R multiply-adds and every coefficient broadcast feeds V,
// so the arithmetic, not the loads, sets the pace. Each build chooses R and V so that the R x V
// accumulators (twice that for a fade), the V input vectors and a coefficient fit its registers.
constexpr int steadyRows = VANTO_MIX_STEADY_ROWS, steadyVectors = VANTO_MIX_STEADY_VECTORS;
constexpr int fadingRows = VANTO_MIX_FADING_ROWS, fadingVectors = VANTO_MIX_FADING_VECTORS;

//==============================================================================
// The dense kernels' loops: tiles of V vectors of samples (then single vectors, then single
// samples), each read by every output of the band while its inputs sit in the cache; and the
// band's rows in as few groups of at most R as there can be, of sizes as even as can be (a band
// of 9 is 5 and 4 rows, not 8 and 1), so every group shares each input load widely. The bodies
// get the tile's vector count (0 for a single sample) and the group's row count as compile-time
// constants.

template <int w, int V, typename Body>
[[gnu::always_inline]] inline void forTiles (int numSamples, Body&& body) noexcept
{
    int t = 0;
    for (; t + V * w <= numSamples; t += V * w)
        body (std::integral_constant<int, V> {}, t);
    for (; t + w <= numSamples; t += w)
        body (std::integral_constant<int, 1> {}, t);
    for (; t < numSamples; ++t)
        body (std::integral_constant<int, 0> {}, t);
}

template <int R, typename Body>
[[gnu::always_inline]] inline void forRowGroup (int rows, int row, Body&& body) noexcept
{
    if constexpr (R > 1)
        if (rows < R)
            return forRowGroup<R - 1> (rows, row, body);
    body (std::integral_constant<int, R> {}, row);
}

template <int R, typename Body>
[[gnu::always_inline]] inline void forRowGroups (int count, Body&& body) noexcept
{
    const int groups = (count + R - 1) / R;
    for (int g = 0, row = 0; g < groups; ++g)
    {
        const int rows = (count - row) / (groups - g);
        forRowGroup<R> (rows, row, body);
        row += rows;
    }
}

/** V vectors of input from sample t on. */
template <typename T, int V>
[[gnu::always_inline]] inline void loadVectors (typename Simd<T>::Vector (&xv)[V], const T* xj, int t) noexcept
{
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
        xv[v] = Simd<T>::load (xj + t + v * Simd<T>::width);
}

/** acc[r][v] += m[row + r][j] xv[v]: one input's share in R outputs. */
template <typename T, int R, int V>
[[gnu::always_inline]] inline void multiplyAdd (typename Simd<T>::Vector (&acc)[R][V], const typename Simd<T>::Vector (&xv)[V],
                                                const float* const* m, int row, int j) noexcept
{
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
    {
        const auto c = Simd<T>::broadcast (static_cast<T> (m[row + r][j]));
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            acc[r][v] += c * xv[v];
    }
}

//==============================================================================
// Dense, steady.

/** Outputs row .. row + R - 1, samples t .. t + V w - 1 (V vectors) or, with V = 0, sample t alone. */
template <typename T, int R, int V, bool add>
[[gnu::always_inline]] inline void denseSteadyRows (T* const* y, const T* const* x, const float* const* m, int row,
                                                    int count, int t) noexcept
{
    if constexpr (V == 0)
    {
        T acc[R] = {};
        for (int j = 0; j < count; ++j)
        {
            const T xj = x[j][t];
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
                acc[r] += static_cast<T> (m[row + r][j]) * xj;
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            put<add, Scalar<T>> (y[row + r] + t, acc[r]);
    }
    else
    {
        using S = Simd<T>;
        using Vec = typename S::Vector;
        constexpr int w = S::width;

        Vec acc[R][V];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v)
                acc[r][v] = Vec {};

        for (int j = 0; j < count; ++j)
        {
            Vec xv[V];
            loadVectors<T, V> (xv, x[j], t);
            multiplyAdd<T, R, V> (acc, xv, m, row, j);
        }

#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v)
                put<add, S> (y[row + r] + t + v * w, acc[r][v]);
    }
}

template <typename T, bool add = false>
void denseSteady (T* const* y, const T* const* x, const float* const* m, int count, int numSamples) noexcept
{
    forTiles<Simd<T>::width, steadyVectors> (numSamples, [&] (auto vectors, int t) {
        forRowGroups<steadyRows> (count, [&] (auto rows, int row) {
            denseSteadyRows<T, decltype (rows)::value, decltype (vectors)::value, add> (y, x, m, row, count, t);
        });
    });
}

//==============================================================================
// Dense, fading: y = A + s (B - A), A and B the products with the previous and the current
// matrix (the input itself for an identity), s the fade position of each sample.

template <typename T, int R, int V, bool prevIdentity, bool curIdentity, bool add>
[[gnu::always_inline]] inline void denseFadingRows (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int row,
                             int count, int t, int first, T invLength) noexcept
{
    if constexpr (V == 0)
    {
        T a[R] = {}, b[R] = {};
        for (int j = 0; j < count; ++j)
        {
            const T xj = x[j][t];
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
            {
                if constexpr (! prevIdentity)
                    a[r] += static_cast<T> (prev[row + r][j]) * xj;
                if constexpr (! curIdentity)
                    b[r] += static_cast<T> (cur[row + r][j]) * xj;
            }
        }
        const T s = static_cast<T> (first) * invLength;
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
        {
            if constexpr (prevIdentity)
                a[r] = x[row + r][t];
            if constexpr (curIdentity)
                b[r] = x[row + r][t];
            put<add, Scalar<T>> (y[row + r] + t, a[r] + s * (b[r] - a[r]));
        }
    }
    else
    {
        using S = Simd<T>;
        using Vec = typename S::Vector;
        constexpr int w = S::width;

        Vec a[R][V], b[R][V];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v)
                a[r][v] = b[r][v] = Vec {};

        for (int j = 0; j < count; ++j)
        {
            Vec xv[V];
            loadVectors<T, V> (xv, x[j], t);
            if constexpr (! prevIdentity)
                multiplyAdd<T, R, V> (a, xv, prev, row, j);
            if constexpr (! curIdentity)
                multiplyAdd<T, R, V> (b, xv, cur, row, j);
        }

#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
        {
            const Vec s = S::fadePositions (first + v * w, invLength);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
            {
                if constexpr (prevIdentity)
                    a[r][v] = S::load (x[row + r] + t + v * w);
                if constexpr (curIdentity)
                    b[r][v] = S::load (x[row + r] + t + v * w);
                put<add, S> (y[row + r] + t + v * w, a[r][v] + s * (b[r][v] - a[r][v]));
            }
        }
    }
}

template <typename T, bool prevIdentity, bool curIdentity, bool add>
void denseFadingWith (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                      int numSamples, int fadeOffset, int length) noexcept
{
    const T invLength = T (1) / static_cast<T> (length);
    forTiles<Simd<T>::width, fadingVectors> (numSamples, [&] (auto vectors, int t) {
        forRowGroups<fadingRows> (count, [&] (auto rows, int row) {
            denseFadingRows<T, decltype (rows)::value, decltype (vectors)::value, prevIdentity, curIdentity, add> (
                y, x, prev, cur, row, count, t, fadeOffset + t, invLength);
        });
    });
}

/** Calls body (fromIdentity, toIdentity) with the ends of a fade as compile-time flags: a null
    matrix is the identity (the two are never both null). */
template <typename Body>
inline void withFadeEnds (const float* const* prev, const float* const* cur, Body&& body) noexcept
{
    if (prev == nullptr)
        body (std::true_type {}, std::false_type {});
    else if (cur == nullptr)
        body (std::false_type {}, std::true_type {});
    else
        body (std::false_type {}, std::false_type {});
}

template <typename T, bool add = false>
void denseFading (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                  int numSamples, int fadeOffset, int length) noexcept
{
    withFadeEnds (prev, cur, [&] (auto fromIdentity, auto toIdentity) {
        denseFadingWith<T, decltype (fromIdentity)::value, decltype (toIdentity)::value, add> (
            y, x, prev, cur, count, numSamples, fadeOffset, length);
    });
}

//==============================================================================
// Axial: output k reads inputs k and q = count - 1 - k (index m and -m of the band). The pair is
// read before either output is written, so the kernels work in place.

/** The two coefficients of output k, and those of its partner q. */
struct PairCoefficients
{
    float kk, kq, qk, qq;

    static PairCoefficients of (const float* const* m, int k, int q) noexcept { return { m[k][k], m[k][q], m[q][k], m[q][q] }; }
};

/** Runs body (lanes, t) over samples 0 .. numSamples - 1, with lanes Scalar<T> or Simd<T>: single
    samples until `aligned` + t sits on a vector boundary (vectors that straddle cache lines cost
    twice), whole vectors, then single samples. */
template <typename T, typename Body>
[[gnu::always_inline]] inline void forAlignedSamples (const T* aligned, int numSamples, Body&& body) noexcept
{
    constexpr int w = Simd<T>::width;
    constexpr auto vectorBytes = static_cast<std::uintptr_t> (VANTO_MIX_VECTOR_BYTES);
    const auto offset = reinterpret_cast<std::uintptr_t> (aligned) % vectorBytes;
    const int head = offset % sizeof (T) != 0 ? 0 : static_cast<int> (((vectorBytes - offset) % vectorBytes) / sizeof (T));

    int t = 0;
    for (; t < head && t < numSamples; ++t)
        body (Scalar<T> {}, t);
    for (; t + w <= numSamples; t += w)
        body (Simd<T> {}, t);
    for (; t < numSamples; ++t)
        body (Scalar<T> {}, t);
}

template <typename T, bool add = false>
void axialSteady (T* const* y, const T* const* x, const float* const* m, int count, int numSamples) noexcept
{
    const int centre = count / 2;
    for (int k = 0; k < centre; ++k)
    {
        const int q = count - 1 - k;
        const auto c = PairCoefficients::of (m, k, q);
        const T* xk = x[k];
        const T* xq = x[q];
        T* yk = y[k];
        T* yq = y[q];
        forAlignedSamples (yk, numSamples, [&] (auto lanes, int t) {
            using L = decltype (lanes);
            const auto a = L::load (xk + t), b = L::load (xq + t);
            put<add, L> (yk + t, L::broadcast (static_cast<T> (c.kk)) * a + L::broadcast (static_cast<T> (c.kq)) * b);
            put<add, L> (yq + t, L::broadcast (static_cast<T> (c.qk)) * a + L::broadcast (static_cast<T> (c.qq)) * b);
        });
    }

    // The centre (index 0) reads itself alone; a coefficient of 1 needs no arithmetic when written
    // (when added, the product with 1 is the sample itself).
    const float mc = m[centre][centre];
    if (mc == 1.0f && ! add)
    {
        if (y[centre] != x[centre])
            std::memcpy (y[centre], x[centre], static_cast<size_t> (numSamples) * sizeof (T));
        return;
    }
    forAlignedSamples (y[centre], numSamples, [&] (auto lanes, int t) {
        using L = decltype (lanes);
        put<add, L> (y[centre] + t, L::broadcast (static_cast<T> (mc)) * L::load (x[centre] + t));
    });
}

template <typename T, bool prevIdentity, bool curIdentity, bool add>
void axialFadingWith (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                      int numSamples, int fadeOffset, int length) noexcept
{
    const T invLength = T (1) / static_cast<T> (length);
    const int centre = count / 2;

    // The centre is a pair with itself: its one coefficient counted once.
    for (int k = 0; k <= centre; ++k)
    {
        const int q = count - 1 - k;
        const bool single = k == q;
        auto coefficients = [single, k, q] (const float* const* m) {
            auto c = PairCoefficients::of (m, k, q);
            if (single)
                c.kq = c.qk = c.qq = 0.0f;
            return c;
        };
        const auto p = prevIdentity ? PairCoefficients {} : coefficients (prev);
        const auto n = curIdentity ? PairCoefficients {} : coefficients (cur);
        const T* xk = x[k];
        const T* xq = x[q];
        T* yk = y[k];
        T* yq = y[q];

        forAlignedSamples (yk, numSamples, [&] (auto lanes, int t) {
            using L = decltype (lanes);
            const auto coefficient = [] (float value) { return L::broadcast (static_cast<T> (value)); };
            const auto s = L::fadePositions (fadeOffset + t, invLength);
            const auto a = L::load (xk + t), b = L::load (xq + t);
            const auto fromK = prevIdentity ? a : coefficient (p.kk) * a + coefficient (p.kq) * b;
            const auto toK = curIdentity ? a : coefficient (n.kk) * a + coefficient (n.kq) * b;
            put<add, L> (yk + t, fromK + s * (toK - fromK));
            if (! single)
            {
                const auto fromQ = prevIdentity ? b : coefficient (p.qk) * a + coefficient (p.qq) * b;
                const auto toQ = curIdentity ? b : coefficient (n.qk) * a + coefficient (n.qq) * b;
                put<add, L> (yq + t, fromQ + s * (toQ - fromQ));
            }
        });
    }
}

template <typename T, bool add = false>
void axialFading (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                  int numSamples, int fadeOffset, int length) noexcept
{
    withFadeEnds (prev, cur, [&] (auto fromIdentity, auto toIdentity) {
        axialFadingWith<T, decltype (fromIdentity)::value, decltype (toIdentity)::value, add> (
            y, x, prev, cur, count, numSamples, fadeOffset, length);
    });
}

//==============================================================================
template <typename T>
constexpr Kernels<T> kernelTable { &denseSteady<T>,       &denseFading<T>,       &axialSteady<T>,       &axialFading<T>,
                                   &denseSteady<T, true>, &denseFading<T, true>, &axialSteady<T, true>, &axialFading<T, true> };

const Kernels<float>& floatKernels() noexcept { return kernelTable<float>; }
const Kernels<double>& doubleKernels() noexcept { return kernelTable<double>; }
} // namespace vanto::mixkernels::VANTO_MIX_KERNEL_NAMESPACE
