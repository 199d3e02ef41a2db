// Mixing kernels, included once per instruction set with VANTO_MIX_KERNEL_NAMESPACE and
// VANTO_MIX_VECTOR_BYTES defined (see MixKernels.h). No include guard on purpose.

#include <cstring>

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
        return Vector {} + value; // a scalar operand is broadcast to every lane
    }

    static Vector laneIndices() noexcept
    {
        Vector v;
        for (int k = 0; k < width; ++k)
            v[k] = static_cast<T> (k);
        return v;
    }
};

// The kernels mix a whole band: for each tile of samples, every output of the band in turn sums
// the band's inputs over that tile, so the tile's inputs stay in the first-level cache while all
// the band's outputs read them. One output's accumulators for a tile of `lanes` vectors stay in
// registers, so every output sample is written once. Then single vectors, then single samples.
constexpr int lanes = 8;

template <typename T>
void mixBandSteady (T* const* y, const T* const* x, const float* const* m, int count, int numSamples) noexcept
{
    using S = Simd<T>;
    using V = typename S::Vector;
    constexpr int w = S::width;

    int t = 0;
    for (; t + lanes * w <= numSamples; t += lanes * w)
        for (int i = 0; i < count; ++i)
        {
            V acc[lanes] = {};
            for (int j = 0; j < count; ++j)
            {
                const V c = S::broadcast (static_cast<T> (m[i][j]));
                const T* xj = x[j] + t;
                for (int v = 0; v < lanes; ++v)
                    acc[v] += c * S::load (xj + v * w);
            }
            for (int v = 0; v < lanes; ++v)
                S::store (y[i] + t + v * w, acc[v]);
        }
    for (; t + w <= numSamples; t += w)
        for (int i = 0; i < count; ++i)
        {
            V acc = {};
            for (int j = 0; j < count; ++j)
                acc += S::broadcast (static_cast<T> (m[i][j])) * S::load (x[j] + t);
            S::store (y[i] + t, acc);
        }
    for (; t < numSamples; ++t)
        for (int i = 0; i < count; ++i)
        {
            T acc = 0;
            for (int j = 0; j < count; ++j)
                acc += static_cast<T> (m[i][j]) * x[j][t];
            y[i][t] = acc;
        }
}

template <typename T>
void mixBandFading (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                    int numSamples, int offset, int length) noexcept
{
    using S = Simd<T>;
    using V = typename S::Vector;
    constexpr int w = S::width;
    constexpr int widest = 21; // band 10

    // Per coefficient: its step per sample d = (cur - prev) / length, and its value at the first
    // sample of this call, prev + offset d; both in single precision like the matrices.
    const float scale = 1.0f / static_cast<float> (length);
    float d[widest][widest], c0[widest][widest];
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
        {
            d[i][j] = (cur[i][j] - prev[i][j]) * scale;
            c0[i][j] = prev[i][j] + static_cast<float> (offset) * d[i][j];
        }

    // Within a tile the coefficients start exact, c0 + t d, and advance by w d per vector.
    const V lanesUp = S::laneIndices();
    auto tileStart = [&] (int i, int j, int t) {
        return S::broadcast (static_cast<T> (c0[i][j] + static_cast<float> (t) * d[i][j]))
             + lanesUp * S::broadcast (static_cast<T> (d[i][j]));
    };

    int t = 0;
    for (; t + lanes * w <= numSamples; t += lanes * w)
        for (int i = 0; i < count; ++i)
        {
            V acc[lanes] = {};
            for (int j = 0; j < count; ++j)
            {
                const V advance = S::broadcast (static_cast<T> (d[i][j]) * static_cast<T> (w));
                V c = tileStart (i, j, t);
                const T* xj = x[j] + t;
                for (int v = 0; v < lanes; ++v)
                {
                    acc[v] += c * S::load (xj + v * w);
                    c += advance;
                }
            }
            for (int v = 0; v < lanes; ++v)
                S::store (y[i] + t + v * w, acc[v]);
        }
    for (; t + w <= numSamples; t += w)
        for (int i = 0; i < count; ++i)
        {
            V acc = {};
            for (int j = 0; j < count; ++j)
                acc += tileStart (i, j, t) * S::load (x[j] + t);
            S::store (y[i] + t, acc);
        }
    for (; t < numSamples; ++t)
        for (int i = 0; i < count; ++i)
        {
            const auto tf = static_cast<float> (t);
            T acc = 0;
            for (int j = 0; j < count; ++j)
                acc += static_cast<T> (c0[i][j] + tf * d[i][j]) * x[j][t];
            y[i][t] = acc;
        }
}
} // namespace vanto::mixkernels::VANTO_MIX_KERNEL_NAMESPACE
