// The state-variable filter kernels, included once per instruction set by a file that defines
//   VANTO_SVF_KERNEL_NAMESPACE   the namespace of this build (baseline, avx2, avx512)
//   VANTO_SVF_MAX_LANES          the widest vector of this build in floats (4, 8 or 16)
//   VANTO_SVF_VECTORS_PER_BATCH  the vectors run side by side, so their recursions overlap
// Written on GCC's vector types, so the same text is every build. Everything here but kernels()
// (in the build's own namespace) has internal linkage, and nothing is included but SvfKernels.h
// and <cstring>: an inline function or template of a shared header compiled here with the wider
// instructions could be the copy the linker keeps for baseline code.
// No include guard on purpose.

#include "SvfKernels.h"

#include <cstring>

#ifndef VANTO_SVF_KERNEL_NAMESPACE
 #error "define VANTO_SVF_KERNEL_NAMESPACE, VANTO_SVF_MAX_LANES and VANTO_SVF_VECTORS_PER_BATCH first"
#endif

namespace vanto::svfkernels::VANTO_SVF_KERNEL_NAMESPACE
{
namespace
{
constexpr int maxLanes = VANTO_SVF_MAX_LANES;
constexpr int vectorsPerBatch = VANTO_SVF_VECTORS_PER_BATCH;
constexpr int chunk = maxSamplesPerCall;
/** Batches of up to this many vectors run steady filters two at a time (see filterPair). */
constexpr int pairedUpTo = VANTO_SVF_PAIRED_UP_TO;

template <int W>
struct Lanes;
template <>
struct Lanes<4>
{
    typedef float Vec __attribute__ ((vector_size (16)));
};
#if VANTO_SVF_MAX_LANES >= 8
template <>
struct Lanes<8>
{
    typedef float Vec __attribute__ ((vector_size (32)));
};
#endif
#if VANTO_SVF_MAX_LANES >= 16
template <>
struct Lanes<16>
{
    typedef float Vec __attribute__ ((vector_size (64)));
};
#endif

using V4 = Lanes<4>::Vec;

template <typename V>
inline V load (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (V));
    return v;
}

template <typename V>
inline void store (float* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof (V));
}

template <typename V>
inline V broadcast (float x) noexcept
{
    // Subtracting zero changes no value (adding it would turn -0 into +0).
    return x - V {};
}

inline int smaller (int a, int b) noexcept { return a < b ? a : b; }

/** Four vectors of four lanes turned into their four columns (a pure move of values). */
inline void transpose (V4& r0, V4& r1, V4& r2, V4& r3) noexcept
{
    const V4 t0 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
    const V4 t1 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
    const V4 t2 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
    const V4 t3 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
    r1 = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
    r2 = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
}

//==============================================================================
// The work area of a batch: K vectors of W lanes per sample, sample after sample. Lane l of
// vector v is lane 4 j + (l mod 4) of group j = (W / 4) v + l / 4 of the batch.

template <int W, int K>
inline float* workVector (float* work, int v, int i) noexcept
{
    return work + W * (K * i + v);
}

/** Samples 0 .. numSamples - 1 of the batch's groups into the work area; lanes of groups beyond
    numGroups (which fill the last vector) read silence. */
template <int W, int K>
void interleave (const float* const* in, float* work, int numGroups, int numSamples) noexcept
{
    constexpr int groupsPerVector = W / 4;
    for (int j = 0; j < K * groupsPerVector; ++j)
    {
        const int v = j / groupsPerVector, offset = 4 * (j % groupsPerVector);
        if (j >= numGroups)
        {
            for (int i = 0; i < numSamples; ++i)
                store (workVector<W, K> (work, v, i) + offset, V4 {});
            continue;
        }

        const float* const* lanes = in + 4 * j;
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            V4 r0 = load<V4> (lanes[0] + i), r1 = load<V4> (lanes[1] + i), r2 = load<V4> (lanes[2] + i),
               r3 = load<V4> (lanes[3] + i);
            transpose (r0, r1, r2, r3);
            store (workVector<W, K> (work, v, i) + offset, r0);
            store (workVector<W, K> (work, v, i + 1) + offset, r1);
            store (workVector<W, K> (work, v, i + 2) + offset, r2);
            store (workVector<W, K> (work, v, i + 3) + offset, r3);
        }
        for (; i < numSamples; ++i)
        {
            float* x = workVector<W, K> (work, v, i) + offset;
            for (int l = 0; l < 4; ++l)
                x[l] = lanes[l][i];
        }
    }
}

/** The way back, for groups 0 .. numGroups - 1. */
template <int W, int K>
void deinterleave (float* work, float* const* out, int numGroups, int numSamples) noexcept
{
    constexpr int groupsPerVector = W / 4;
    for (int j = 0; j < numGroups; ++j)
    {
        const int v = j / groupsPerVector, offset = 4 * (j % groupsPerVector);
        float* const* lanes = out + 4 * j;
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            V4 r0 = load<V4> (workVector<W, K> (work, v, i) + offset), r1 = load<V4> (workVector<W, K> (work, v, i + 1) + offset);
            V4 r2 = load<V4> (workVector<W, K> (work, v, i + 2) + offset), r3 = load<V4> (workVector<W, K> (work, v, i + 3) + offset);
            transpose (r0, r1, r2, r3);
            store (lanes[0] + i, r0);
            store (lanes[1] + i, r1);
            store (lanes[2] + i, r2);
            store (lanes[3] + i, r3);
        }
        for (; i < numSamples; ++i)
        {
            const float* x = workVector<W, K> (work, v, i) + offset;
            for (int l = 0; l < 4; ++l)
                lanes[l][i] = x[l];
        }
    }
}

//==============================================================================
/** The states of the batch's K vectors, gathered from the groups' layout (eight floats a group)
    and scattered back; lanes of groups beyond numGroups start at 0 and are not kept. */
template <int W, int K>
struct States
{
    using V = typename Lanes<W>::Vec;
    V s1[K], s2[K];

    States (const float* groupState, int numGroups) noexcept
    {
        constexpr int groupsPerVector = W / 4;
        for (int v = 0; v < K; ++v)
        {
            alignas (64) float first[W] = {}, second[W] = {};
            for (int q = 0; q < groupsPerVector; ++q)
            {
                const int j = groupsPerVector * v + q;
                if (j < numGroups)
                {
                    std::memcpy (first + 4 * q, groupState + 8 * j, 4 * sizeof (float));
                    std::memcpy (second + 4 * q, groupState + 8 * j + 4, 4 * sizeof (float));
                }
            }
            s1[v] = load<V> (first);
            s2[v] = load<V> (second);
        }
    }

    void storeTo (float* groupState, int numGroups) const noexcept
    {
        constexpr int groupsPerVector = W / 4;
        for (int v = 0; v < K; ++v)
        {
            alignas (64) float first[W], second[W];
            store (first, s1[v]);
            store (second, s2[v]);
            for (int q = 0; q < groupsPerVector; ++q)
            {
                const int j = groupsPerVector * v + q;
                if (j < numGroups)
                {
                    std::memcpy (groupState + 8 * j, first + 4 * q, 4 * sizeof (float));
                    std::memcpy (groupState + 8 * j + 4, second + 4 * q, 4 * sizeof (float));
                }
            }
        }
    }
};

enum class Variant
{
    general,
    lowCore, ///< c = 1: v1 = s1 + d
    highCore ///< h = 0: d = a u
};

template <int W>
struct Section
{
    using V = typename Lanes<W>::Vec;
    V g, a, h, c, m0, m1, m2;

    static Section fromCoefficients (const float* k) noexcept
    {
        return { broadcast<V> (k[0]), broadcast<V> (k[1]), broadcast<V> (k[2]), broadcast<V> (k[3]),
                 broadcast<V> (k[4]), broadcast<V> (k[5]), broadcast<V> (k[6]) };
    }

    /** Sample i of a glide table (each coefficient repeated in four lanes). */
    static Section fromTable (const float* table, int i) noexcept
    {
        const float* p = table + 28 * i;
        if constexpr (W == 4)
            return { load<V> (p), load<V> (p + 4), load<V> (p + 8), load<V> (p + 12), load<V> (p + 16),
                     load<V> (p + 20), load<V> (p + 24) };
        else
            return fromCoefficientsStrided (p);
    }

    static Section fromCoefficientsStrided (const float* p) noexcept
    {
        return { broadcast<V> (p[0]), broadcast<V> (p[4]), broadcast<V> (p[8]), broadcast<V> (p[12]),
                 broadcast<V> (p[16]), broadcast<V> (p[20]), broadcast<V> (p[24]) };
    }

    template <Variant variant>
    inline V tick (V x, V& s1, V& s2) const noexcept
    {
        const V u = x - s2;
        V d;
        if constexpr (variant == Variant::highCore)
            d = a * u;
        else
            d = a * (u - h * s1);
        V v1;
        if constexpr (variant == Variant::lowCore)
            v1 = s1 + d;
        else
            v1 = c * s1 + d;
        const V e = g * v1;
        const V v2 = s2 + e;
        s1 = (v1 + v1) - s1;
        s2 = v2 + e;
        return (m0 * x + m1 * v1) + m2 * v2;
    }
};

template <typename V>
inline V weight (const float* weights, int i, int which) noexcept
{
    const float* p = weights + 8 * i + 4 * which;
    if constexpr (sizeof (V) == sizeof (V4))
        return load<V> (p);
    else
        return broadcast<V> (p[0]);
}

template <int W, int K, Variant variant, bool gliding>
void filterWorkArea (float* work, const SvfRun& run, int numGroups, int numSamples) noexcept
{
    using V = typename Lanes<W>::Vec;
    States<W, K> states (run.state, numGroups);
    const Section<W> fixed = Section<W>::fromCoefficients (run.coefficients);

    for (int i = 0; i < numSamples; ++i)
    {
        const Section<W> section = gliding ? Section<W>::fromTable (run.table, i) : fixed;
        for (int v = 0; v < K; ++v)
        {
            float* x = workVector<W, K> (work, v, i);
            store (x, section.template tick<variant> (load<V> (x), states.s1[v], states.s2[v]));
        }
    }

    states.storeTo (run.state, numGroups);
}

template <int W, int K>
void fadeWorkArea (float* work, const SvfRun& run, int numGroups, int numSamples) noexcept
{
    using V = typename Lanes<W>::Vec;
    States<W, K> olds (run.state, numGroups), news (run.fadeState, numGroups);
    const Section<W> from = Section<W>::fromCoefficients (run.coefficients);
    const Section<W> to = Section<W>::fromCoefficients (run.fadeTo);

    for (int i = 0; i < numSamples; ++i)
    {
        const V wOld = weight<V> (run.table, i, 0), wNew = weight<V> (run.table, i, 1);
        for (int v = 0; v < K; ++v)
        {
            float* x = workVector<W, K> (work, v, i);
            const V in = load<V> (x);
            const V yOld = from.template tick<Variant::general> (in, olds.s1[v], olds.s2[v]);
            const V yNew = to.template tick<Variant::general> (in, news.s1[v], news.s2[v]);
            store (x, wOld * yOld + wNew * yNew);
        }
    }

    olds.storeTo (run.state, numGroups);
    news.storeTo (run.fadeState, numGroups);
}

/** Two steady filters in one pass, the second a sample behind the first: sample i of the first
    and sample i - 1 of the second are independent, so their recursions overlap even when the
    batch has few vectors. Each filter gets the values it gets on its own. */
template <int W, int K, Variant first, Variant second>
void filterPairOnWorkArea (float* work, const SvfRun& runA, const SvfRun& runB, int numGroups, int numSamples) noexcept
{
    using V = typename Lanes<W>::Vec;
    States<W, K> statesA (runA.state, numGroups), statesB (runB.state, numGroups);
    const Section<W> a = Section<W>::fromCoefficients (runA.coefficients);
    const Section<W> b = Section<W>::fromCoefficients (runB.coefficients);

    V between[K];
    for (int v = 0; v < K; ++v)
        between[v] = a.template tick<first> (load<V> (workVector<W, K> (work, v, 0)), statesA.s1[v], statesA.s2[v]);

    for (int i = 1; i < numSamples; ++i)
        for (int v = 0; v < K; ++v)
        {
            store (workVector<W, K> (work, v, i - 1), b.template tick<second> (between[v], statesB.s1[v], statesB.s2[v]));
            between[v] = a.template tick<first> (load<V> (workVector<W, K> (work, v, i)), statesA.s1[v], statesA.s2[v]);
        }

    for (int v = 0; v < K; ++v)
        store (workVector<W, K> (work, v, numSamples - 1), b.template tick<second> (between[v], statesB.s1[v], statesB.s2[v]));

    statesA.storeTo (runA.state, numGroups);
    statesB.storeTo (runB.state, numGroups);
}

inline Variant steadyVariant (const SvfRun& run) noexcept
{
    return run.coefficients[3] == 1.0f ? Variant::lowCore : run.coefficients[2] == 0.0f ? Variant::highCore : Variant::general;
}

template <int W, int K, Variant first>
void filterPairAs (float* work, const SvfRun& runA, const SvfRun& runB, int numGroups, int numSamples) noexcept
{
    switch (steadyVariant (runB))
    {
        case Variant::lowCore: filterPairOnWorkArea<W, K, first, Variant::lowCore> (work, runA, runB, numGroups, numSamples); break;
        case Variant::highCore: filterPairOnWorkArea<W, K, first, Variant::highCore> (work, runA, runB, numGroups, numSamples); break;
        default: filterPairOnWorkArea<W, K, first, Variant::general> (work, runA, runB, numGroups, numSamples); break;
    }
}

template <int W, int K>
void filterPair (float* work, const SvfRun& runA, const SvfRun& runB, int numGroups, int numSamples) noexcept
{
    switch (steadyVariant (runA))
    {
        case Variant::lowCore: filterPairAs<W, K, Variant::lowCore> (work, runA, runB, numGroups, numSamples); break;
        case Variant::highCore: filterPairAs<W, K, Variant::highCore> (work, runA, runB, numGroups, numSamples); break;
        default: filterPairAs<W, K, Variant::general> (work, runA, runB, numGroups, numSamples); break;
    }
}

template <int W, int K>
void runOnWorkArea (float* work, const SvfRun& run, int numGroups, int numSamples) noexcept
{
    if (run.mode == SvfRun::fading)
        fadeWorkArea<W, K> (work, run, numGroups, numSamples);
    else if (run.mode == SvfRun::gliding)
        filterWorkArea<W, K, Variant::general, true> (work, run, numGroups, numSamples);
    else
        switch (steadyVariant (run))
        {
            case Variant::lowCore: filterWorkArea<W, K, Variant::lowCore, false> (work, run, numGroups, numSamples); break;
            case Variant::highCore: filterWorkArea<W, K, Variant::highCore, false> (work, run, numGroups, numSamples); break;
            default: filterWorkArea<W, K, Variant::general, false> (work, run, numGroups, numSamples); break;
        }
}

/** One batch: numGroups groups (filling K vectors of W lanes, the last one perhaps in part) from
    group `first` on, through every run. */
template <int W, int K>
void filterBatch (const float* const* in, float* const* out, int first, int numGroups, int numSamples,
                  const SvfRun* runs, int numRuns) noexcept
{
    alignas (64) float work[W * K * chunk];
    interleave<W, K> (in + 4 * first, work, numGroups, numSamples);

    auto atBatch = [first] (SvfRun run) noexcept {
        run.state += 8 * first;
        if (run.fadeState != nullptr)
            run.fadeState += 8 * first;
        return run;
    };

    for (int r = 0; r < numRuns; ++r)
    {
        if (K <= pairedUpTo && r + 1 < numRuns && runs[r].mode == SvfRun::steady && runs[r + 1].mode == SvfRun::steady)
        {
            filterPair<W, K> (work, atBatch (runs[r]), atBatch (runs[r + 1]), numGroups, numSamples);
            ++r;
        }
        else
        {
            runOnWorkArea<W, K> (work, atBatch (runs[r]), numGroups, numSamples);
        }
    }

    deinterleave<W, K> (work, out + 4 * first, numGroups, numSamples);
}

template <int W>
void filterBatchOf (int vectors, const float* const* in, float* const* out, int first, int numGroups, int numSamples,
                    const SvfRun* runs, int numRuns) noexcept
{
    static_assert (vectorsPerBatch <= 8, "Batches of up to eight vectors are built");
    switch (vectors)
    {
        case 1: filterBatch<W, 1> (in, out, first, numGroups, numSamples, runs, numRuns); break;
        case 2: filterBatch<W, (vectorsPerBatch >= 2 ? 2 : 1)> (in, out, first, numGroups, numSamples, runs, numRuns); break;
        case 3: filterBatch<W, (vectorsPerBatch >= 3 ? 3 : 1)> (in, out, first, numGroups, numSamples, runs, numRuns); break;
        case 4: filterBatch<W, (vectorsPerBatch >= 4 ? 4 : 1)> (in, out, first, numGroups, numSamples, runs, numRuns); break;
        case 5: filterBatch<W, (vectorsPerBatch >= 5 ? 5 : 1)> (in, out, first, numGroups, numSamples, runs, numRuns); break;
        case 6: filterBatch<W, (vectorsPerBatch >= 6 ? 6 : 1)> (in, out, first, numGroups, numSamples, runs, numRuns); break;
        case 7: filterBatch<W, (vectorsPerBatch >= 7 ? 7 : 1)> (in, out, first, numGroups, numSamples, runs, numRuns); break;
        default: filterBatch<W, (vectorsPerBatch >= 8 ? 8 : 1)> (in, out, first, numGroups, numSamples, runs, numRuns); break;
    }
}

void filterSeries (const float* const* in, float* const* out, int numGroups, int numSamples, const SvfRun* runs,
                   int numRuns) noexcept
{
    constexpr int groupsPerBatch = vectorsPerBatch * (maxLanes / 4);
    int first = 0;
    for (; first + groupsPerBatch <= numGroups; first += groupsPerBatch)
        filterBatchOf<maxLanes> (vectorsPerBatch, in, out, first, groupsPerBatch, numSamples, runs, numRuns);

    // The rest in one batch of the narrowest vectors that hold it in at most vectorsPerBatch.
    const int rest = numGroups - first;
    if (rest <= 0)
        return;
    if (rest <= vectorsPerBatch || maxLanes == 4)
    {
        filterBatchOf<4> (rest, in, out, first, rest, numSamples, runs, numRuns);
        return;
    }
#if VANTO_SVF_MAX_LANES >= 8
    if (rest <= 2 * vectorsPerBatch || maxLanes == 8)
    {
        filterBatchOf<8> ((rest + 1) / 2, in, out, first, rest, numSamples, runs, numRuns);
        return;
    }
#endif
#if VANTO_SVF_MAX_LANES >= 16
    filterBatchOf<16> ((rest + 3) / 4, in, out, first, rest, numSamples, runs, numRuns);
#endif
}

const SvfKernels table { &filterSeries };
} // namespace

const SvfKernels& kernels() noexcept
{
    return table;
}
} // namespace vanto::svfkernels::VANTO_SVF_KERNEL_NAMESPACE
