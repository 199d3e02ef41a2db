/*
 * Checks a multichannel and a single-channel biquad filter whose coefficients glide to a new
 * target through gain, zeros and poles. Most tests build a filter on a starting set, write a
 * target into its shared coefficient object, run noise through it and compare the result with a
 * scalar recursion, a second filter or the input itself. The filter notices a target at its next
 * process call, so the order of writing, resetting and processing decides what a test sees.
 * Parameterised cases cover channel grouping, block splitting, degenerate roots and non-finite
 * values, and one test counts allocations.
 */
#include "AllocationCounter.h"

#include <SmoothIIR.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
 // Tells the tail test whether _mm_getcsr exists, so the floating-point mode is compared only on
 // builds with the SSE control register.
 #define VANTO_TEST_HAS_MXCSR 1
#else
 #define VANTO_TEST_HAS_MXCSR 0
#endif

namespace
{
using vanto::BiquadCoeffs;
using vanto::BiquadPolesZeros;
using Complex = std::complex<double>;
using Multi = MultiSmoothIIR<float>;
using Mono = MonoSmoothIIR<float>;

// Used both to design the sets and to prepare the filters, so the frequencies passed to the
// designers hold for the filter under test.
constexpr double sampleRate = 48000.0;

//==============================================================================
// Coefficient sets.

BiquadCoeffs valuesOf (const juce::dsp::IIR::Coefficients<float>& c)
{
    // The order is b0, b1, b2, a1, a2. JUCE has already divided by a0 and does not store it. The
    // object must be second order, because a first-order one holds only three values.
    return { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };
}

using Designed = juce::dsp::IIR::Coefficients<float>;

// The designer returns a reference-counted temporary that lives to the end of the full expression,
// so the five values are copied out before the object is released.
BiquadCoeffs lowPass (float hz, float q = 0.7071f) { return valuesOf (*Designed::makeLowPass (sampleRate, hz, q)); }
BiquadCoeffs highPass (float hz, float q = 0.7071f) { return valuesOf (*Designed::makeHighPass (sampleRate, hz, q)); }
BiquadCoeffs peak (float hz, float q, float gain) { return valuesOf (*Designed::makePeakFilter (sampleRate, hz, q, gain)); }

const BiquadCoeffs identity { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };

/** A new coefficient object holding the set, as an owner creates one. */
Designed::Ptr objectFor (const BiquadCoeffs& c)
{
    // The raw pointer becomes a counted Ptr on return, so the caller and a filter built from it
    // share one object, and later writes through either reach both.
    return new Designed (c[0], c[1], c[2], 1.0f, c[3], c[4]);
}

/** Writes a target the way owners do: six raw values, a0 = 1. */
void writeTarget (juce::dsp::IIR::Coefficients<float>& object, const BiquadCoeffs& c)
{
    // Assigns into the existing object rather than replacing it, because the filter holds that
    // same object and would not see a new one.
    object = std::array<float, 6> { c[0], c[1], c[2], 1.0f, c[3], c[4] };
}

// The stability triangle of z^2 + a1 z + a2: both poles lie inside the unit circle exactly when
// both conditions hold. For a1 = -1.2 and a2 = 0.36, 0.36 < 1 and 1.2 < 1.36, so the set is
// stable. A NaN fails the comparisons and counts as unstable.
bool isStable (const BiquadCoeffs& c)
{
    return std::abs (c[4]) < 1.0f && std::abs (c[3]) < 1.0f + c[4];
}

bool allFinite (const BiquadCoeffs& c)
{
    return std::all_of (c.begin(), c.end(), [] (float v) { return std::isfinite (v); });
}

// For failure messages only: std::to_string prints six decimals, so a coefficient of 1e-10 appears
// as 0.000000.
std::string describe (const BiquadCoeffs& c)
{
    std::string s;
    for (auto v : c)
        s += std::to_string (v) + " ";
    return s;
}

//==============================================================================
// References.

/** The recursion in float, in the filter's operation order. */
struct FloatSection
{
    // Transposed direct form II state. It starts at zero, so a new section stands for a filter
    // that has heard only silence.
    float s0 = 0.0f, s1 = 0.0f;

    float tick (float x, const BiquadCoeffs& c)
    {
        const float y = c[0] * x + s0;
        // Must run before s1 is overwritten, since it needs the s1 of the previous sample. The
        // grouping matters too: several tests compare with exact equality, and another order of
        // additions could round differently.
        s0 = (c[1] * x - c[3] * y) + s1;
        s1 = c[2] * x - c[4] * y;
        return y;
    }
};

/** The recursion in double. */
struct DoubleSection
{
    double s0 = 0.0, s1 = 0.0;

    // Takes the set per call instead of storing it, so the glide test can hand over a different
    // section for each sample while the state carries on.
    double tick (double x, const std::array<double, 5>& c)
    {
        const double y = c[0] * x + s0;
        s0 = (c[1] * x - c[3] * y) + s1;
        s1 = c[2] * x - c[4] * y;
        return y;
    }
};

/** Roots of z^2 + b z + c as 2c / (s - b) and 2c / (-b - s), s the principal square root of
    b^2 - 4c taken in polar form from complex arithmetic (so the signed zero of Im(b b) picks the
    branch); where a denominator is 0, the equal (-b - s) / 2 and (-b + s) / 2. */
std::pair<Complex, Complex> referenceRoots (double bValue, double cValue)
{
    const Complex b (bValue, 0.0), c (cValue, 0.0);
    // For negative b the imaginary part of b * b is -0, and subtracting the +0 of 4c keeps it -0.
    // With a negative real part, arg is then -pi instead of +pi, which swaps the two complex roots
    // between the slots.
    const Complex d = b * b - 4.0 * c;
    const Complex s = std::polar (std::sqrt (std::abs (d)), std::arg (d) / 2.0);
    const Complex den1 = s - b, den2 = -b - s;
    // For b = -3, c = 2: s = 1, so the roots are 4 / 4 = 1 and 4 / 2 = 2, in ascending order. For
    // b = 0.5, c = 0: s = 0.5 and den1 is 0, so the first root comes from (-0.5 - 0.5) / 2 = -0.5
    // and the second is 0.
    return { den1 != 0.0 ? 2.0 * c / den1 : (-b - s) / 2.0, den2 != 0.0 ? 2.0 * c / den2 : (-b + s) / 2.0 };
}

BiquadPolesZeros referencePolesZeros (const BiquadCoeffs& c)
{
    // Slot 0 holds the gain, slots 1 and 2 the zeros, slots 3 and 4 the poles. The glide moves
    // each slot on its own, so which root sits in which slot changes the path.
    BiquadPolesZeros pz;
    pz[0] = c[0];
    // The zeros are the roots of the numerator divided by b0, which has no meaning for b0 = 0.
    // Both are then placed at the origin.
    if (c[0] != 0.0f)
        std::tie (pz[1], pz[2]) = referenceRoots (static_cast<double> (c[1]) / c[0], static_cast<double> (c[2]) / c[0]);
    else
        pz[1] = pz[2] = 0.0;
    std::tie (pz[3], pz[4]) = referenceRoots (c[3], c[4]);
    return pz;
}

/** A scalar double-precision model of the glide: the sections used for consecutive samples. */
class ReferenceGlide
{
public:
    // Starts at rest on the given set. The step count divides the distance in setTarget, so it
    // must be positive.
    ReferenceGlide (const BiquadCoeffs& start, int stepsToUse)
        : steps (stepsToUse), target (start), position (referencePolesZeros (start))
    {
    }

    void setTarget (const BiquadCoeffs& newTarget)
    {
        // An equal target must leave a running glide alone, since recomputing the steps would
        // start the count again.
        if (newTarget == target)
            return;
        target = newTarget;
        // The steps lead from the present position, not from the old target, so a change in the
        // middle of a glide continues without a jump.
        const auto goal = referencePolesZeros (target);
        for (size_t i = 0; i < 5; ++i)
            step[i] = (goal[i] - position[i]) / static_cast<double> (steps);
        counter = 0;
        gliding = true;
    }

    std::array<double, 5> nextSection()
    {
        // The post-increment lets calls 1 to steps advance the position. With 1024 steps, call
        // 1025 finds the counter at 1024 and falls through to the exact target.
        if (gliding && counter++ < steps)
        {
            for (size_t i = 0; i < 5; ++i)
                position[i] += step[i];
            // Expands g (z - z1)(z - z2) and (z - p1)(z - p2). Between a real and a complex pair
            // the two roots are not conjugates, so the imaginary parts have to be dropped. Halfway
            // from 0.2 and 0.6 to 0.5 +/- 0.5i they are 0.35 + 0.25i and 0.55 - 0.25i, whose
            // product is 0.255 + 0.05i, and 0.255 is used.
            const auto g = position[0], z1 = position[1], z2 = position[2], p1 = position[3], p2 = position[4];
            return { g.real(), (g * -(z1 + z2)).real(), (g * z1 * z2).real(), -(p1.real() + p2.real()), (p1 * p2).real() };
        }
        gliding = false;
        // Returns the stored coefficients instead of rebuilding them from the position, so the
        // rounding of the added steps does not stay in the settled filter.
        return { target[0], target[1], target[2], target[3], target[4] };
    }

    const BiquadPolesZeros& currentPosition() const { return position; }

private:
    int steps;
    BiquadCoeffs target;
    // The position is not moved onto the goal at the end of a glide; it stays where the last step
    // left it, and the next glide starts there.
    BiquadPolesZeros position, step {};
    // Counts the sections handed out since the last change of target, and is meaningful only while
    // gliding is true.
    int counter = 0;
    bool gliding = false;
};

//==============================================================================
// Buffers and filters.

juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed, float level = 0.5f)
{
    // A fixed seed makes a run repeatable. Tests use different seeds where two signals should be
    // unrelated.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& b)
{
    // A deep copy, needed because the filters work in place and the tests still want the
    // unfiltered input afterwards.
    juce::AudioBuffer<float> c;
    c.makeCopyOf (b);
    return c;
}

/** A prepared multichannel filter that starts on the given set. */
std::unique_ptr<Multi> makeMulti (int channels, const BiquadCoeffs& start, int maxBlock = 4096)
{
    auto f = std::make_unique<Multi>();
    // The set is written before prepare, so the filter begins on it; written afterwards, it would
    // be a new target and start a glide.
    writeTarget (*f->coefficients, start);
    f->prepare ({ sampleRate, static_cast<juce::uint32> (maxBlock), static_cast<juce::uint32> (channels) });
    return f;
}

/** Runs the buffer through the filter in blocks of the given sizes (repeated in turn). */
void processInBlocks (Multi& f, juce::AudioBuffer<float>& b, const std::vector<int>& pattern)
{
    int start = 0;
    for (size_t k = 0; start < b.getNumSamples(); ++k)
    {
        // The pattern must not be empty and needs a positive length, or the loop could not
        // advance. The last block is cut to fit: with 3000 samples and { 100, 1, 333 }, six turns
        // cover 2604 samples, then come 100, 1 and 295.
        const int n = std::min (pattern[k % pattern.size()], b.getNumSamples() - start);
        // The view refers to the samples of b from start onwards and owns nothing, so process
        // writes its output straight into b.
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
        f.process (view);
        start += n;
    }
}

void processMono (Mono& f, juce::AudioBuffer<float>& b, int start, int n)
{
    juce::dsp::AudioBlock<float> whole (b);
    // The sub-block points into b, so a test can step through one buffer in pieces and find the
    // output in place.
    auto block = whole.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (n));
    juce::dsp::ProcessContextReplacing<float> context (block);
    f.processInternal<decltype (context), false> (context);
}

//==============================================================================
// Gain, zero and pole form.

struct ConversionCase
{
    const char* name;
    BiquadCoeffs coeffs;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the case.
void PrintTo (const ConversionCase& c, std::ostream* os) { *os << c.name; }

class PoleZeroForm : public ::testing::TestWithParam<ConversionCase>
{
};

// Checks both the values of the two roots of z^2 + b z + c and which one comes first. An ASSERT
// here leaves only this function, so the calling test still goes on to its other checks.
void expectRootsInSlotOrder (Complex first, Complex second, double b, double c, const char* what)
{
    SCOPED_TRACE (what);
    for (auto r : { first, second })
    {
        ASSERT_TRUE (std::isfinite (r.real()) && std::isfinite (r.imag()));
        // The allowed residual scales with the terms that cancel in it. For b = 1 and c = 1e-10,
        // the small root near -1e-10 gives a scale of about 2e-10, so a fixed tolerance would not
        // test that root at all.
        const double scale = std::norm (r) + std::abs (b) * std::abs (r) + std::abs (c) + 1e-300;
        EXPECT_LE (std::abs (r * r + b * r + c), 1e-12 * scale) << r;
    }

    if (first.imag() == 0.0 && second.imag() == 0.0)
    {
        EXPECT_LE (first.real(), second.real());
    }
    else
    {
        EXPECT_EQ (second, std::conj (first));
        // The first slot holds the root whose imaginary part has the sign of its real part, -b/2.
        EXPECT_EQ (std::signbit (first.imag()), ! std::signbit (b));
    }
}

TEST_P (PoleZeroForm, RootsAreFiniteExactAndInSlotOrder)
{
    const auto& c = GetParam().coeffs;
    BiquadPolesZeros pz;
    vanto::biquadToPolesAndZeros (c, pz);

    // The gain passes through unchanged, so exact equality is required here, unlike for the roots.
    EXPECT_EQ (pz[0], Complex (c[0], 0.0));
    if (c[0] != 0.0f)
        expectRootsInSlotOrder (pz[1], pz[2], static_cast<double> (c[1]) / c[0], static_cast<double> (c[2]) / c[0], "zeros");
    else
        EXPECT_TRUE (pz[1] == 0.0 && pz[2] == 0.0);
    expectRootsInSlotOrder (pz[3], pz[4], c[3], c[4], "poles");

    // Where the two-quotient form is defined, both forms give the same roots in the same slots
    // (that form loses digits to cancellation for nearly degenerate sets, hence the tolerance).
    const auto reference = referencePolesZeros (c);
    for (size_t i = 1; i < 5; ++i)
    {
        // Reference slots that are not finite are skipped, and so are the zeros when b0 is 0,
        // which were already required to be exactly 0 above.
        if (std::isfinite (reference[i].real()) && std::isfinite (reference[i].imag()) && (i > 2 || c[0] != 0.0f))
        {
            EXPECT_NEAR (std::abs (pz[i] - reference[i]), 0.0, 1e-6 * (1.0 + std::abs (reference[i]))) << "slot " << i;
        }
    }

    // The rebuilt set is the original one.
    if (c[0] != 0.0f)
    {
        // With b0 = 0 the set cannot be rebuilt, because the gain multiplies the zeros: { 0, 1,
        // 0.5 } would come back as { 0, 0, 0 }. Otherwise a few float roundings are allowed,
        // relative to the coefficient.
        BiquadCoeffs rebuilt;
        vanto::polesAndZerosToBiquad (pz, rebuilt);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR (rebuilt[i], c[i], 4e-7f * (1.0f + std::abs (c[i]))) << "coefficient " << i;
    }
}

// The sets reach different branches of the root finding. The poles of twoRealRoots are -0.8 and
// 0.7, in that order. The double roots lie at 0.5 and 0.6, where the discriminant nearly or fully
// vanishes. In nearlyDegeneratePoles one root is near -1 and the other near -1e-10, so a plain
// quadratic formula would lose the small one to cancellation.
INSTANTIATE_TEST_SUITE_P (
    Sets, PoleZeroForm,
    ::testing::Values (
        ConversionCase { "identity", identity },
        ConversionCase { "lowPassDoubleZeroComplexPoles", lowPass (1000.0f) },
        ConversionCase { "highPassResonant", highPass (200.0f, 4.0f) },
        ConversionCase { "peakComplexZerosAndPoles", peak (3000.0f, 2.0f, 4.0f) },
        ConversionCase { "peakAboveQuarterRate", peak (16000.0f, 1.0f, 0.3f) },
        ConversionCase { "twoRealRoots", BiquadCoeffs { 2.0f, -0.2f, -0.48f, 0.1f, -0.56f } },
        ConversionCase { "b2Zero", BiquadCoeffs { 0.5f, 0.25f, 0.0f, -0.3f, 0.1f } },
        ConversionCase { "a2Zero", BiquadCoeffs { 1.0f, -0.5f, 0.2f, -0.6f, 0.0f } },
        ConversionCase { "doubleRoots", BiquadCoeffs { 1.0f, -1.0f, 0.25f, -1.2f, 0.36f } },
        ConversionCase { "negativeZeroLinearTerms", BiquadCoeffs { 1.0f, -0.0f, 0.81f, -0.0f, 0.49f } },
        ConversionCase { "negativeGain", BiquadCoeffs { -0.5f, 0.3f, -0.1f, 0.2f, 0.3f } },
        ConversionCase { "nearlyDegeneratePoles", BiquadCoeffs { 1.0f, 0.0f, 0.0f, 0.9999999f, 1e-10f } },
        ConversionCase { "zeroGain", BiquadCoeffs { 0.0f, 1.0f, 0.5f, -0.5f, 0.1f } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Steady filtering.

TEST (MultiSmoothIIR, SteadyOutputMatchesEveryChannelsOwnReference)
{
    const auto set = lowPass (1500.0f, 1.2f);
    // 121 channels make thirty full groups of four and one group with a single channel, so the
    // partly filled last group is covered as well.
    auto f = makeMulti (121, set, 512);

    auto input = noise (121, 512, 1);
    auto output = copyOf (input);
    f->process (output);
    // The target still equals the set the filter started on, so no glide may have begun.
    EXPECT_FALSE (f->interpolating);

    for (int c = 0; c < 121; ++c)
    {
        FloatSection single;
        DoubleSection precise;
        const std::array<double, 5> d { set[0], set[1], set[2], set[3], set[4] };
        for (int i = 0; i < 512; ++i)
        {
            const float x = input.getSample (c, i);
            const float y = output.getSample (c, i);
            // Compared in two ways: closely with the float recursion, and more loosely with the
            // double one, which bounds the rounding error the float state gathers.
            ASSERT_NEAR (y, single.tick (x, set), 1e-6f) << "channel " << c << " sample " << i;
            ASSERT_NEAR (y, precise.tick (x, d), 1e-5) << "channel " << c << " sample " << i;
        }
    }
}

struct CoverageCase
{
    // The expected count is the smaller of the buffer's channels and four times the groups in use,
    // where the groups in use are limited to those prepared. For 130 channels with 121 prepared
    // there are 31 groups, so 124 channels are filtered, three more than were prepared.
    int bufferChannels, preparedChannels, numGroups, expectedFiltered;
};

void PrintTo (const CoverageCase& c, std::ostream* os)
{
    *os << c.bufferChannels << " channels, " << c.preparedChannels << " prepared, numGroups " << c.numGroups;
}

class ChannelCoverage : public ::testing::TestWithParam<CoverageCase>
{
};

TEST_P (ChannelCoverage, FiltersTheChannelsOfItsGroupsAndLeavesTheRest)
{
    const auto p = GetParam();
    const auto set = highPass (300.0f);
    auto f = makeMulti (p.preparedChannels, set, 256);
    // Set after makeMulti has prepared the filter, so this value is the one process sees.
    f->numGroups = p.numGroups;

    auto input = noise (p.bufferChannels, 200, 2);
    auto output = copyOf (input);
    f->process (output);

    for (int c = 0; c < p.bufferChannels; ++c)
    {
        FloatSection reference;
        for (int i = 0; i < 200; ++i)
        {
            const float x = input.getSample (c, i);
            if (c < p.expectedFiltered)
                ASSERT_NEAR (output.getSample (c, i), reference.tick (x, set), 1e-6f) << "channel " << c;
            else
                ASSERT_EQ (output.getSample (c, i), x) << "channel " << c << " must be untouched";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, ChannelCoverage,
                          ::testing::Values (CoverageCase { 6, 8, 2, 6 },        // lanes 6, 7 have no channel
                                             CoverageCase { 6, 8, 1, 4 },        // channels 4, 5 pass
                                             CoverageCase { 6, 8, 0, 0 },        // nothing filtered
                                             CoverageCase { 16, 8, 4, 8 },       // numGroups above the prepared count
                                             CoverageCase { 3, 4, 1, 3 },        // a single partial group
                                             CoverageCase { 130, 121, 31, 124 }, // channels beyond the groups
                                             CoverageCase { 121, 121, 31, 121 }),
                          [] (const auto& testCase) {
                              const auto& c = testCase.param;
                              return std::to_string (c.bufferChannels) + "channels_" + std::to_string (c.preparedChannels)
                                     + "prepared_" + std::to_string (c.numGroups) + "groups";
                          });

// The parameter is a list of block lengths that processInBlocks repeats until the signal is used
// up.
class BlockPatterns : public ::testing::TestWithParam<std::vector<int>>
{
};

// Any split into blocks, including blocks shorter than a vector or than a pass, gives the samples
// of one long run, during a glide and after it.
TEST_P (BlockPatterns, SplittingTheSignalChangesNothing)
{
    // Nine channels leave a group with one channel, and 3000 samples outlast the 1024 steps, so
    // block edges fall both inside the glide and after it.
    auto input = noise (9, 3000, 3);

    auto whole = copyOf (input);
    auto f1 = makeMulti (9, lowPass (500.0f));
    writeTarget (*f1->coefficients, peak (2000.0f, 3.0f, 6.0f));
    f1->process (whole);

    auto split = copyOf (input);
    // A second filter with the same start and target is needed, as the first one has already
    // finished its glide and holds state.
    auto f2 = makeMulti (9, lowPass (500.0f));
    writeTarget (*f2->coefficients, peak (2000.0f, 3.0f, 6.0f));
    processInBlocks (*f2, split, GetParam());

    for (int c = 0; c < 9; ++c)
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (split.getSample (c, i), whole.getSample (c, i)) << "channel " << c << " sample " << i;
}

// Lengths 64 and 512 divide 1024, so the first sample on the exact target opens a new block. With
// 65, fifteen blocks cover 975 samples and the glide ends inside the sixteenth.
INSTANTIATE_TEST_SUITE_P (Patterns, BlockPatterns,
                          ::testing::Values (std::vector<int> { 1 }, std::vector<int> { 3 }, std::vector<int> { 7 },
                                             std::vector<int> { 64 }, std::vector<int> { 65 },
                                             std::vector<int> { 100, 1, 333 }, std::vector<int> { 512 }),
                          [] (const auto& testCase) {
                              std::string name = "blocks";
                              for (auto n : testCase.param)
                                  name += "_" + std::to_string (n);
                              return name;
                          });

//==============================================================================
// The glide.

// Sample k after a change is filtered with the set after k steps, sample numSteps + 1 with the
// exact target: compared set by set, and output by output, with a double-precision model.
TEST (MultiSmoothIIR, GlideFollowsTheDoublePrecisionModelSampleBySample)
{
    const auto from = lowPass (400.0f), to = peak (5000.0f, 2.0f, 0.25f);
    auto f = makeMulti (4, from);
    // The step count is read from the filter, so model and filter end their glides on the same
    // sample.
    ReferenceGlide model (from, f->numSteps);
    std::array<DoubleSection, 4> precise;

    writeTarget (*f->coefficients, to);
    model.setTarget (to);

    auto input = noise (4, 1100, 4);
    for (int i = 0; i < 1100; ++i)
    {
        // One-sample blocks make every intermediate set visible, since currentCoeffs shows only
        // the set used last.
        juce::AudioBuffer<float> one (input.getArrayOfWritePointers(), 4, i, 1);
        // The inputs are saved first because process overwrites them through the view.
        std::array<float, 4> x;
        for (int c = 0; c < 4; ++c)
            x[static_cast<size_t> (c)] = one.getSample (c, 0);

        f->process (one);
        // Called exactly once per processed sample. A missing or additional call would shift the
        // model by one step against the filter.
        const auto section = model.nextSection();

        for (size_t k = 0; k < 5; ++k)
            ASSERT_NEAR (f->currentCoeffs[k], section[k], 2e-6 * (1.0 + std::abs (section[k]))) << "sample " << i + 1 << " coefficient " << k;
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR (one.getSample (c, 0), precise[static_cast<size_t> (c)].tick (x[static_cast<size_t> (c)], section), 1e-4)
                << "sample " << i + 1 << " channel " << c;

        // The flag is still set on sample 1024, whose set is the last rebuilt one. Samples 1025 to
        // 1100 must use the target itself, with no rounding left over.
        if (i + 1 <= f->numSteps)
            ASSERT_TRUE (f->interpolating) << "sample " << i + 1;
        else
            ASSERT_EQ (f->currentCoeffs, to) << "sample " << i + 1 << " must use the exact target";
    }
    EXPECT_FALSE (f->interpolating);
}

TEST (MultiSmoothIIR, GlideTimelineAcross512SampleBlocks)
{
    const auto to = highPass (2000.0f);
    auto f = makeMulti (16, lowPass (300.0f), 512);
    writeTarget (*f->coefficients, to);

    auto block = noise (16, 512, 5);
    f->process (block);
    EXPECT_TRUE (f->interpolating);
    EXPECT_EQ (f->stepCounter, 512);

    // The block is not refilled, so the filter runs over its own earlier output. That does not
    // matter, as only the progress of the glide is checked.
    f->process (block);
    // All 1024 steps have been taken, yet the glide counts as running until a further sample picks
    // up the exact target.
    EXPECT_TRUE (f->interpolating);
    EXPECT_EQ (f->stepCounter, 1024);

    f->process (block); // its first sample takes the exact target and ends the glide
    EXPECT_FALSE (f->interpolating);
    EXPECT_EQ (f->currentCoeffs, to);
    EXPECT_EQ (f->targetCoeffs, to);
}

TEST (MultiSmoothIIR, ANewTargetRestartsTheGlideFromWhereItIs)
{
    auto g = makeMulti (4, lowPass (300.0f));
    writeTarget (*g->coefficients, highPass (3000.0f));
    auto first = noise (4, 300, 6);
    processInBlocks (*g, first, { 100 });
    ASSERT_EQ (g->stepCounter, 300);
    // Copies taken before the new target is written, as the next call changes both members.
    const auto reached = g->currentPolesZeros;
    const auto setBefore = g->currentCoeffs;

    const auto second = peak (1000.0f, 1.0f, 3.0f);
    writeTarget (*g->coefficients, second);
    auto one = noise (4, 1, 7);
    // A single sample, so that exactly one step of the new glide has been taken when the position
    // is examined.
    g->process (one);
    EXPECT_TRUE (g->interpolating);
    EXPECT_EQ (g->stepCounter, 1);

    // The first step after the restart moves 1/1024 of the way from the position reached.
    BiquadPolesZeros goal;
    vanto::biquadToPolesAndZeros (second, goal);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (std::abs (g->currentPolesZeros[i] - (reached[i] + (goal[i] - reached[i]) / 1024.0)), 0.0, 1e-12);
    // The set may move only slightly in that one step. A restart from the old target, or a direct
    // switch to the new one, would show up here as a jump.
    for (size_t k = 0; k < 5; ++k)
        EXPECT_NEAR (g->currentCoeffs[k], setBefore[k], 0.01f) << "no jump at the restart, coefficient " << k;

    // Together with the sample above this makes 1024, so the glide is still marked as running. The
    // next single sample is number 1025 and ends it.
    auto rest = noise (4, 1023, 8);
    g->process (rest);
    EXPECT_TRUE (g->interpolating);
    g->process (one);
    EXPECT_FALSE (g->interpolating) << "the restarted glide lasts 1025 samples";
    EXPECT_EQ (g->currentCoeffs, second);
}

TEST (MultiSmoothIIR, OnlyAChangedTargetStartsAGlide)
{
    const auto set = lowPass (800.0f);
    auto f = makeMulti (4, set);
    auto block = noise (4, 64, 9);

    writeTarget (*f->coefficients, set); // the same values again
    f->process (block);
    EXPECT_FALSE (f->interpolating);

    // The filter compares targets when it processes, not when they are written, so a value
    // replaced in between leaves no trace.
    writeTarget (*f->coefficients, highPass (100.0f)); // overwritten before the next call
    writeTarget (*f->coefficients, set);
    f->process (block);
    EXPECT_FALSE (f->interpolating);

    writeTarget (*f->coefficients, highPass (100.0f));
    f->process (block);
    ASSERT_TRUE (f->interpolating);
    writeTarget (*f->coefficients, highPass (100.0f)); // a running glide is not restarted by the same values
    f->process (block);
    // Two blocks of 64 samples belong to one glide. A restart at the second block would have left
    // the counter at 64.
    EXPECT_EQ (f->stepCounter, 128);
}

TEST (MultiSmoothIIR, ResetEndsTheGlideAndStartsFromSilence)
{
    const auto to = peak (700.0f, 2.0f, 2.0f);
    auto f = makeMulti (8, lowPass (300.0f));
    writeTarget (*f->coefficients, to);
    auto block = noise (8, 100, 10);
    f->process (block);
    ASSERT_TRUE (f->interpolating);

    // The reset jumps to the pending target instead of returning to the old set, so a caller can
    // use it to skip a glide.
    f->reset();
    EXPECT_FALSE (f->interpolating);
    EXPECT_EQ (f->currentCoeffs, to);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (f->getChannelState (c), (std::array<float, 2> { 0.0f, 0.0f }));

    // A filter that began on the target serves as the yardstick. Exact equality over 100 samples
    // shows that nothing of the earlier glide or state remains.
    auto fresh = makeMulti (8, to);
    auto a = noise (8, 100, 11), b = copyOf (a);
    f->process (a);
    fresh->process (b);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i));
}

TEST (MultiSmoothIIR, ClearingTheStateAboveAChannelKeepsTheChannelsBelowAndTheGlide)
{
    // Mid-glide, with state in every lane of three groups; the cut falls inside group 1.
    const auto to = peak (700.0f, 2.0f, 2.0f);
    auto f = makeMulti (12, lowPass (300.0f));
    // The twin receives the same calls except for clearState, so any difference between the two
    // comes from that call.
    auto twin = makeMulti (12, lowPass (300.0f));
    writeTarget (*f->coefficients, to);
    writeTarget (*twin->coefficients, to);
    auto a = noise (12, 100, 20), b = copyOf (a);
    f->process (a);
    twin->process (b);
    ASSERT_TRUE (f->interpolating);

    // Channel 6 is the third lane of group 1, so lanes 0 and 1 of that group must be kept while
    // lanes 2 and 3 are cleared.
    f->clearState (6);
    for (int c = 0; c < 12; ++c)
    {
        if (c < 6)
            EXPECT_EQ (f->getChannelState (c), twin->getChannelState (c)) << c;
        else
            EXPECT_EQ (f->getChannelState (c), (std::array<float, 2> { 0.0f, 0.0f })) << c;
    }
    EXPECT_TRUE (f->interpolating);
    EXPECT_EQ (f->stepCounter, twin->stepCounter);
    EXPECT_EQ (f->currentCoeffs, twin->currentCoeffs);

    // Channels below the cut go on exactly as the twin's.
    auto c1 = noise (12, 100, 21), c2 = copyOf (c1);
    f->process (c1);
    twin->process (c2);
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (c1.getSample (c, i), c2.getSample (c, i)) << c << " " << i;

    // A negative channel number is taken as a cut below channel 0, so the whole state is cleared.
    f->clearState (-3); // everything
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ (f->getChannelState (c), (std::array<float, 2> { 0.0f, 0.0f })) << c;
}

TEST (MultiSmoothIIR, WithoutGroupsTheGlideStillAdvances)
{
    auto f = makeMulti (8, lowPass (300.0f));
    // With no group to filter, the samples pass unchanged but the glide has to keep time, so that
    // groups enabled later join at the right place.
    f->numGroups = 0;
    writeTarget (*f->coefficients, highPass (300.0f));

    auto input = noise (8, 512, 12);
    auto output = copyOf (input);
    f->process (output);

    EXPECT_EQ (f->stepCounter, 512);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i));
}

//==============================================================================
// Degenerate and random glides.

struct GlideCase
{
    const char* name;
    BiquadCoeffs from, to;
};

void PrintTo (const GlideCase& c, std::ostream* os) { *os << c.name; }

class DegenerateGlides : public ::testing::TestWithParam<GlideCase>
{
};

TEST_P (DegenerateGlides, StayFiniteAndStableAndEndOnTheExactTarget)
{
    const auto& p = GetParam();
    auto f = makeMulti (4, p.from);
    writeTarget (*f->coefficients, p.to);
    // Stability along the way is required only when both ends are stable, as an unstable end
    // leaves nothing to demand of the steps between.
    const bool endsStable = isStable (p.from) && isStable (p.to);

    // 200 samples beyond the steps, so the switch to the exact target and some steady filtering
    // are covered too.
    auto signal = noise (4, f->numSteps + 200, 13);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        juce::AudioBuffer<float> one (signal.getArrayOfWritePointers(), 4, i, 1);
        f->process (one);
        ASSERT_TRUE (allFinite (f->currentCoeffs)) << "sample " << i + 1 << ": " << describe (f->currentCoeffs);
        if (endsStable)
        {
            // The two poles start and end with opposite imaginary parts, so straight steps keep
            // them opposite, and both stay within the unit circle because it is convex. For poles
            // x1 + iy and x2 - iy, 1 + a1 + a2 is (1 - x1)(1 - x2) + y^2, which is positive, and 1
            // - a1 + a2 follows in the same way.
            ASSERT_TRUE (isStable (f->currentCoeffs)) << "sample " << i + 1 << ": " << describe (f->currentCoeffs);
        }
        for (int c = 0; c < 4; ++c)
            ASSERT_TRUE (std::isfinite (one.getSample (c, 0)));
    }

    EXPECT_FALSE (f->interpolating);
    EXPECT_EQ (f->currentCoeffs, p.to);
}

const BiquadCoeffs zeroAndRealZero { 0.5f, 0.25f, 0.0f, -0.3f, 0.1f };   // b2 = 0
const BiquadCoeffs poleAtOrigin { 1.0f, -0.5f, 0.2f, -0.6f, 0.0f };      // a2 = 0
// Numerator (z - 0.5)^2 and denominator (z - 0.6)^2, up to float rounding, so a tiny error decides
// whether a pair comes out real or complex.
const BiquadCoeffs doubleRoots { 1.0f, -1.0f, 0.25f, -1.2f, 0.36f };
const BiquadCoeffs imaginaryPairs { 1.0f, -0.0f, 0.81f, -0.0f, 0.49f };  // B = -0
// With b0 = 0 the pole and zero form keeps no trace of b1. A glide to this set therefore fades
// towards an all-zero numerator, and b1 = 1 appears only with the exact target at the end.
const BiquadCoeffs unitDelay { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };           // b0 = 0

// In pairsAcrossHalfPlanes the poles move from the right half of the plane at 500 Hz to the left
// half at 20 kHz. The sign rule for the slots then makes the first pole change the sign of its
// imaginary part on the way.
INSTANTIATE_TEST_SUITE_P (
    Cases, DegenerateGlides,
    ::testing::Values (GlideCase { "identityToLowPass", identity, lowPass (1000.0f) },
                       GlideCase { "lowPassToIdentity", lowPass (1000.0f), identity },
                       GlideCase { "b2ZeroToPeak", zeroAndRealZero, peak (2000.0f, 2.0f, 2.0f) },
                       GlideCase { "a2ZeroToLowPass", poleAtOrigin, lowPass (5000.0f) },
                       GlideCase { "doubleRootsToPeak", doubleRoots, peak (300.0f, 5.0f, 0.5f) },
                       GlideCase { "imaginaryPairsToLowPass", imaginaryPairs, lowPass (200.0f) },
                       GlideCase { "realZerosToComplexZeros", highPass (500.0f), peak (8000.0f, 0.7f, 4.0f) },
                       GlideCase { "lowPassToHighPass", lowPass (100.0f), highPass (15000.0f) },
                       GlideCase { "pairsAcrossHalfPlanes", peak (500.0f, 4.0f, 2.0f), peak (20000.0f, 4.0f, 0.5f) },
                       GlideCase { "towardsZeroGain", lowPass (1000.0f), unitDelay },
                       GlideCase { "fromZeroGain", unitDelay, lowPass (1000.0f) }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

/** A random stable biquad: poles inside radius 0.995, zeros anywhere within radius 1.5. */
BiquadCoeffs randomStableSet (std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // Returns b and c of z^2 + b z + c, from a conjugate pair or from two real roots with equal
    // chance. Radius 0.5 at angle 0 gives b = -1 and c = 0.25, a double root at 0.5.
    auto pair = [&] (double maxRadius) -> std::pair<double, double> {
        if (unit (rng) < 0.5)
        {
            const double r = maxRadius * unit (rng), angle = 3.14159265358979 * unit (rng);
            return { -2.0 * r * std::cos (angle), r * r };
        }
        const double x1 = maxRadius * (2.0 * unit (rng) - 1.0), x2 = maxRadius * (2.0 * unit (rng) - 1.0);
        return { -(x1 + x2), x1 * x2 };
    };
    const auto [a1, a2] = pair (0.995);
    const auto [zb, zc] = pair (1.5);
    // Between 0.1 and 2, so b0 is not 0 and the zeros can be recovered from the set.
    const double gain = 0.1 + 1.9 * unit (rng);
    return { static_cast<float> (gain), static_cast<float> (gain * zb), static_cast<float> (gain * zc),
             static_cast<float> (a1), static_cast<float> (a2) };
}

TEST (SmoothIIRGlides, EveryStepBetweenRandomStableSetsIsStable)
{
    std::mt19937 rng (77);
    // One filter serves all trials. Each trial places it on its own starting set, so nothing
    // carries over from the trial before.
    auto f = makeMulti (4, identity);
    juce::AudioBuffer<float> one (4, 1);

    for (int trial = 0; trial < 2000; ++trial)
    {
        const auto from = randomStableSet (rng), to = randomStableSet (rng);
        // The roots are drawn in double, and rounding the coefficients to float could push a set
        // close to the limit over it. Such a pair is skipped, as it says nothing about the glide.
        if (! isStable (from) || ! isStable (to))
            continue;

        writeTarget (*f->coefficients, from);
        // Makes the first set current without a glide, so that the write on the next line is the
        // only change the filter has to follow.
        f->reset();
        writeTarget (*f->coefficients, to);
        one.clear();
        // One silent sample makes the filter notice the target and take step 1.
        f->process (one);

        for (int k = 1; k <= f->numSteps; ++k)
        {
            ASSERT_TRUE (isStable (f->currentCoeffs))
                << "trial " << trial << " step " << k << ": " << describe (from) << "-> " << describe (to)
                << "at " << describe (f->currentCoeffs);
            // Advances the glide without filtering, which keeps 2000 trials of 1024 steps quick.
            // The call after the check of step 1024 is number 1025 overall and must land on the
            // exact target.
            f->interpolateCoefficients();
        }
        ASSERT_EQ (f->currentCoeffs, to);
    }
}

//==============================================================================
// Faults.

struct BadTargetCase
{
    const char* name;
    // In the order an owner writes them: b0, b1, b2, a0, a1, a2.
    std::array<float, 6> raw;
};

void PrintTo (const BadTargetCase& c, std::ostream* os) { *os << c.name; }

class NonFiniteTargets : public ::testing::TestWithParam<BadTargetCase>
{
};

TEST_P (NonFiniteTargets, AreIgnoredAndTheLastFiniteTargetStays)
{
    const auto set = lowPass (1000.0f);
    auto f = makeMulti (4, set);
    // This filter gets no new target, so equal output shows that the bad one had no effect on the
    // sound.
    auto reference = makeMulti (4, set);

    *f->coefficients = GetParam().raw;
    auto a = noise (4, 256, 14), b = copyOf (a);
    f->process (a);
    reference->process (b);

    EXPECT_FALSE (f->interpolating);
    EXPECT_EQ (f->targetCoeffs, set);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i));

    // Makes sure the rejected values do not block the filter: the next finite set differs from the
    // target that was kept, so it starts a glide.
    writeTarget (*f->coefficients, highPass (1000.0f));
    f->process (a);
    EXPECT_TRUE (f->interpolating) << "a later finite target is taken as usual";
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// a0 is not stored but divides the other values, so a NaN there spreads to all five coefficients.
INSTANTIATE_TEST_SUITE_P (Cases, NonFiniteTargets,
                          ::testing::Values (BadTargetCase { "nanGain", { nan, 0.1f, 0.1f, 1.0f, 0.2f, 0.1f } },
                                             BadTargetCase { "infinitePole", { 1.0f, 0.1f, 0.1f, 1.0f, inf, 0.1f } },
                                             BadTargetCase { "nanA0", { 1.0f, 0.1f, 0.1f, nan, 0.2f, 0.1f } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

class NonFiniteInput : public ::testing::TestWithParam<float>
{
};

TEST_P (NonFiniteInput, SpoilsOnlyItsOwnChannelAndOnlyForOneCall)
{
    const auto set = peak (900.0f, 3.0f, 2.0f);
    auto f = makeMulti (8, set);
    auto clean = makeMulti (8, set);

    auto input = noise (8, 64, 15);
    auto faulty = copyOf (input);
    // Channel 5 shares its group with channels 4, 6 and 7. Their exact match below shows that a
    // bad value does not cross from one lane to another.
    faulty.setSample (5, 10, GetParam());
    auto reference = copyOf (input);
    f->process (faulty);
    clean->process (reference);

    for (int c = 0; c < 8; ++c)
    {
        // The output of channel 5 in the faulty call is left unchecked; only its recovery in the
        // next call matters.
        if (c == 5)
            continue;
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (faulty.getSample (c, i), reference.getSample (c, i)) << "channel " << c;
    }

    // The next call starts channel 5 from a cleared state.
    auto next = noise (8, 64, 16);
    auto fromSilence = copyOf (next);
    f->process (next);
    // Starts from zero state, so exact equality means that nothing non-finite, and nothing of the
    // old signal, is left in channel 5.
    FloatSection restarted;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (next.getSample (5, i), restarted.tick (fromSilence.getSample (5, i), set));
}

INSTANTIATE_TEST_SUITE_P (Values, NonFiniteInput, ::testing::Values (nan, inf, -inf),
                          [] (const auto& testCase) {
                              // NaN has to be tested first: it compares false with 0 and would be
                              // named minusInf, and GoogleTest rejects duplicate names.
                              return std::string (std::isnan (testCase.param) ? "nan" : testCase.param > 0 ? "plusInf" : "minusInf");
                          });

TEST (MultiSmoothIIR, ReadsLowerOrderSetsAsBiquadsAndIgnoresHigherOrders)
{
    auto f = makeMulti (4, lowPass (1000.0f));
    *f->coefficients = std::array<float, 4> { 0.4f, 0.2f, 1.0f, -0.5f }; // first order: b0, b1, a0, a1
    // 2048 samples outlast the 1025 of the glide, so currentCoeffs holds the exact target with b2
    // and a2 filled in as 0.
    auto block = noise (4, 2048, 17);
    f->process (block);
    EXPECT_EQ (f->currentCoeffs, (BiquadCoeffs { 0.4f, 0.2f, 0.0f, -0.5f, 0.0f }));

    *f->coefficients = std::array<float, 8> { 1.0f, 0.3f, 0.3f, 0.1f, 1.0f, 0.1f, 0.1f, 0.1f }; // third order
    f->process (block);
    EXPECT_FALSE (f->interpolating);
    EXPECT_EQ (f->targetCoeffs, (BiquadCoeffs { 0.4f, 0.2f, 0.0f, -0.5f, 0.0f }));
}

// A resonant low-pass rings after an impulse; the tail must end in exact zeros (denormals flushed)
// while the caller's floating-point mode is left as it was.
TEST (MultiSmoothIIR, TailsEndInExactZerosAndTheCallersModeIsKept)
{
    auto f = makeMulti (4, lowPass (60.0f, 8.0f), 512);
    juce::AudioBuffer<float> block (4, 512);
    block.clear();
    for (int c = 0; c < 4; ++c)
        block.setSample (c, 0, 1.0f);

#if VANTO_TEST_HAS_MXCSR
    // Read before the first process call and compared as a whole register at the end, so a changed
    // rounding, flush or status bit would be noticed.
    const auto modeBefore = _mm_getcsr();
#endif

    bool silent = false;
    // At most 2000 blocks, about 21 seconds at 48 kHz, so the test ends even if the tail does not
    // die out.
    for (int n = 0; n < 2000 && ! silent; ++n)
    {
        f->process (block);
        silent = block.getMagnitude (0, 512) == 0.0f;
        // Clears only after the level has been measured. Otherwise the output would be fed back in
        // as the next input and the tail would not be the filter's own.
        block.clear();
    }
    EXPECT_TRUE (silent);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (f->getChannelState (c), (std::array<float, 2> { 0.0f, 0.0f }));

    // A denormal input counts as 0 inside the filter.
    block.setSample (2, 0, 1.0e-40f);
    f->process (block);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);

#if VANTO_TEST_HAS_MXCSR
    EXPECT_EQ (_mm_getcsr(), modeBefore);
#endif
}

TEST (SmoothIIR, ProcessAndResetAllocateNothing)
{
    auto multi = makeMulti (121, lowPass (1000.0f), 512);
    auto targetObject = juce::dsp::IIR::Coefficients<float>::Ptr (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
    Mono mono (targetObject);
    auto block = noise (121, 512, 18);
    juce::dsp::AudioBlock<float> wholeBlock (block);
    auto monoBlock = wholeBlock.getSingleChannelBlock (0);
    juce::dsp::ProcessContextReplacing<float> monoContext (monoBlock);
    // Designed before counting starts, because each design allocates a coefficient object.
    const auto highPassSet = highPass (500.0f), lowPassSet = lowPass (300.0f);

    // The counter belongs to this thread, and the difference is taken at the end, so the setup
    // above does not count.
    const auto before = vanto::test::allocationsOnThisThread();

    multi->process (block);                                         // steady
    writeTarget (*multi->coefficients, highPassSet);
    multi->process (block);                                         // gliding
    multi->numGroups = 10;
    multi->reset();
    multi->process (block);
    multi->prepare ({ sampleRate, 512, 121 });                      // same sizes again
    multi->process (block);

    // The write lies inside the counted stretch on purpose: changing a target in place must not
    // allocate either.
    writeTarget (*targetObject, lowPassSet);
    mono.processInternal<decltype (monoContext), false> (monoContext);
    mono.reset (0.0f);
    mono.processInternal<decltype (monoContext), false> (monoContext);

    EXPECT_EQ (vanto::test::allocationsOnThisThread() - before, 0);
}

//==============================================================================
// The single-channel filter.

TEST (MonoSmoothIIR, StartsOnTheOwnersSetWithoutAGlide)
{
    const auto set = peak (1200.0f, 2.0f, 3.0f);
    // The constructor takes the set over at once, so currentCoeffs can be checked before anything
    // has been processed.
    Mono f (objectFor (set));
    EXPECT_EQ (f.currentCoeffs, set);

    auto input = noise (1, 300, 19);
    auto output = copyOf (input);
    processMono (f, output, 0, 300);
    EXPECT_FALSE (f.interpolating);

    FloatSection reference;
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (output.getSample (0, i), reference.tick (input.getSample (0, i), set));
}

struct MonoStepsCase
{
    // The last sample filtered with a rebuilt set, which is numSteps itself, or 0 when numSteps is
    // below 1.
    int numSteps, lastRebuiltSample;
};

void PrintTo (const MonoStepsCase& c, std::ostream* os) { *os << "numSteps " << c.numSteps; }

class MonoGlideLength : public ::testing::TestWithParam<MonoStepsCase>
{
};

// At 48 kHz an owner sets 1115 steps: samples 1 .. 1115 use rebuilt sets, sample 1116 the target.
// A length below 1 takes the target on the next sample, without dividing by zero.
TEST_P (MonoGlideLength, EndsAfterNumStepsSamples)
{
    const auto p = GetParam();
    Mono f (objectFor (lowPass (500.0f)));
    f.numSteps = p.numSteps;
    const auto to = highPass (4000.0f);
    writeTarget (*f.coefficients, to);

    // Two samples more than the rebuilt ones, so the buffer still has a sample to process when
    // lastRebuiltSample is 0.
    auto signal = noise (1, p.lastRebuiltSample + 2, 20);
    if (p.lastRebuiltSample > 0)
    {
        processMono (f, signal, 0, p.lastRebuiltSample);
        EXPECT_TRUE (f.interpolating);
        EXPECT_EQ (f.stepCounter, p.lastRebuiltSample);
        EXPECT_TRUE (allFinite (f.currentCoeffs));
    }
    // The sample after the last rebuilt one. For lengths 0 and -5 it is the first sample of all,
    // and the target must apply to it at once.
    processMono (f, signal, p.lastRebuiltSample, 1);
    EXPECT_FALSE (f.interpolating);
    EXPECT_EQ (f.currentCoeffs, to);
    EXPECT_TRUE (std::isfinite (signal.getSample (0, p.lastRebuiltSample)));
}

INSTANTIATE_TEST_SUITE_P (Lengths, MonoGlideLength,
                          ::testing::Values (MonoStepsCase { 1115, 1115 }, MonoStepsCase { 1, 1 },
                                             MonoStepsCase { 0, 0 }, MonoStepsCase { -5, 0 }),
                          [] (const auto& testCase) {
                              const int n = testCase.param.numSteps;
                              // Test names may hold only letters, digits and underscores, so -5
                              // becomes numStepsMinus5.
                              return "numSteps" + std::string (n < 0 ? "Minus" : "") + std::to_string (std::abs (n));
                          });

TEST (MonoSmoothIIR, GlidesLikeTheMultichannelFilter)
{
    const auto from = lowPass (700.0f), to = peak (3000.0f, 1.5f, 0.5f);
    Mono mono (objectFor (from));
    auto multi = makeMulti (1, from);
    // The comparison below makes sense only if both filters glide for the same number of steps by
    // default.
    ASSERT_EQ (mono.numSteps, multi->numSteps);

    writeTarget (*mono.coefficients, to);
    writeTarget (*multi->coefficients, to);

    // The two build their coefficient sets through different code (one sample at a time, and a
    // whole pass at a time), which must agree exactly.
    auto a = noise (1, 2000, 21), b = copyOf (a);
    // Blocks of 250 let the sets be compared at eight points, four during the glide and four after
    // it has ended in the fifth block.
    for (int start = 0; start < 2000; start += 250)
    {
        processMono (mono, a, start, 250);
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 1, start, 250);
        multi->process (view);
        ASSERT_EQ (mono.currentCoeffs, multi->currentCoeffs) << "after sample " << start + 250;
        ASSERT_EQ (mono.currentPolesZeros, multi->currentPolesZeros) << "after sample " << start + 250;
    }
    // The coefficients had to match exactly, but the outputs may differ slightly, since the two
    // filters can round the recursion differently.
    for (int i = 0; i < 2000; ++i)
        ASSERT_NEAR (a.getSample (0, i), b.getSample (0, i), 1e-6f) << "sample " << i;
}

TEST (MonoSmoothIIR, FiltersOnlyChannelZero)
{
    Mono f (objectFor (highPass (1000.0f)));
    auto input = noise (3, 128, 22);
    auto output = copyOf (input);
    juce::dsp::AudioBlock<float> block (output);
    juce::dsp::ProcessContextReplacing<float> context (block);
    f.processInternal<decltype (context), false> (context);

    // One sample is enough to show that channel 0 was filtered, which keeps the test from passing
    // when the call does nothing.
    EXPECT_NE (output.getSample (0, 5), input.getSample (0, 5));
    for (int c = 1; c < 3; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i));
}

struct SnapCase
{
    const char* name;
    // The state is half the input, unless it is snapped to 0.
    float input, expectedState;
};

void PrintTo (const SnapCase& c, std::ostream* os) { *os << c.name; }

class MonoSnap : public ::testing::TestWithParam<SnapCase>
{
};

// With b1 = 0.5 and nothing else but b0, one input sample x leaves 0.5 x in the first state, which
// the next sample (silence) outputs.
TEST_P (MonoSnap, StatesWithinOneHundredMillionthBecomeZero)
{
    auto coefficients = juce::dsp::IIR::Coefficients<float>::Ptr (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f));
    Mono f (coefficients);
    juce::AudioBuffer<float> b (1, 2);
    b.setSample (0, 0, GetParam().input);
    b.setSample (0, 1, 0.0f);

    // The two samples go in separate calls so that the state can be read between them, after the
    // first call has finished.
    processMono (f, b, 0, 1);
    EXPECT_EQ (f.state[0], GetParam().expectedState);
    processMono (f, b, 1, 1);
    EXPECT_EQ (b.getSample (0, 1), GetParam().expectedState);
}

// Halving is exact in binary floating point, so 2.0e-8 leaves exactly 1.0e-8 and shows that the
// limit itself is included. NaN and infinity are not within the limit and need to be caught
// separately. An infinite input even turns the state into NaN, since a1 y is 0 times infinity.
INSTANTIATE_TEST_SUITE_P (Thresholds, MonoSnap,
                          ::testing::Values (SnapCase { "fiveBillionthsBecomesZero", 1.0e-8f, 0.0f },
                                             SnapCase { "exactlyOneHundredMillionthBecomesZero", 2.0e-8f, 0.0f },
                                             SnapCase { "minusTwoHundredMillionthsStays", -4.0e-8f, -2.0e-8f },
                                             SnapCase { "halfStays", 1.0f, 0.5f },
                                             SnapCase { "nanBecomesZero", nan, 0.0f },
                                             SnapCase { "infinityBecomesZero", inf, 0.0f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (MonoSmoothIIR, ResetClearsTheStateAndEndsTheGlide)
{
    Mono f (objectFor (lowPass (300.0f)));
    const auto to = highPass (300.0f);
    writeTarget (*f.coefficients, to);
    auto signal = noise (1, 64, 23);
    processMono (f, signal, 0, 64);
    ASSERT_TRUE (f.interpolating);

    // The argument must not end up in the state: the check below expects zeros although 0.5 is
    // passed.
    f.reset (0.5f);
    EXPECT_EQ (f.state, (std::array<float, 2> { 0.0f, 0.0f }));
    EXPECT_FALSE (f.interpolating);
    EXPECT_EQ (f.currentCoeffs, to);
}

TEST (MonoSmoothIIR, IgnoresNonFiniteTargets)
{
    const auto set = lowPass (2000.0f);
    Mono f (objectFor (set));
    *f.coefficients = std::array<float, 6> { 1.0f, nan, 0.0f, 1.0f, 0.0f, 0.0f };

    auto input = noise (1, 64, 24);
    auto output = copyOf (input);
    processMono (f, output, 0, 64);
    EXPECT_FALSE (f.interpolating);
    EXPECT_EQ (f.targetCoeffs, set);

    FloatSection reference;
    // Exact equality with a recursion on the original set, so the NaN in b1 reached neither the
    // coefficients nor the state.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (output.getSample (0, i), reference.tick (input.getSample (0, i), set));
}
} // namespace
