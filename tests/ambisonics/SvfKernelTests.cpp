// The state-variable filter kernels, every build this processor runs, against a lane-by-lane model
// of the section computed here one float at a time: outputs and states must agree bit for bit,
// for every way a run can go (steady with each form of the core, gliding, crossfading), for group
// counts that fill the wide vectors and counts that leave them part empty, and for every length
// of a call.

#include "SmoothIIR.h"
#include "SvfKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using vanto::svfkernels::SvfKernels;
using vanto::svfkernels::SvfRun;

// One kernel table and the label that names it in failure messages.
struct Build
{
    std::string name;
    const SvfKernels* kernels;
};

// Order matters to the callers: the baseline comes first because the band test takes front() as
// its reference, and the widest comes last because back() is what the dispatcher must have chosen.
// A build whose getter returns null is left out, so on some machines the list holds the baseline
// alone.
std::vector<Build> builds()
{
    std::vector<Build> result { { "baseline", vanto::svfkernels::baselineSvfKernels() } };
    if (auto* k = vanto::svfkernels::avx2SvfKernels())
        result.push_back ({ "avx2", k });
    if (auto* k = vanto::svfkernels::avx512SvfKernels())
        result.push_back ({ "avx512", k });
    return result;
}

/** One sample of one lane, in single precision, term by term as the section is defined. */
float modelTick (const float* k, float x, float& s1, float& s2)
{
    const float g = k[0], a = k[1], h = k[2], c = k[3], m0 = k[4], m1 = k[5], m2 = k[6];
    // Float addition is not associative, so the order of operations here is part of the expected
    // result: regrouping a sum, or fusing a product with its addition, may change the last bit.
    // From zero states with g = 1, a = 0.5 and x = 1, v1, e and v2 are all 0.5 and both states
    // become 1.
    const float u = x - s2;
    const float hs1 = h * s1;
    const float d = a * (u - hs1);
    const float cs1 = c * s1;
    const float v1 = cs1 + d;
    const float e = g * v1;
    const float v2 = s2 + e;
    // The old s1 is needed for hs1, cs1 and this subtraction, so it may only be overwritten here.
    s1 = (v1 + v1) - s1;
    s2 = v2 + e;
    const float p0 = m0 * x, p1 = m1 * v1, p2 = m2 * v2;
    return (p0 + p1) + p2;
}

/** A filter of the test: its run, with the storage the run points at. */
struct TestFilter
{
    SvfRun::Mode mode = SvfRun::steady;
    std::vector<float> state, fadeState;
    std::array<float, 7> coefficients {}, fadeTo {};
    std::vector<float> table;

    // The run holds bare pointers into this object. Take it from the copy that is to be filtered,
    // and neither resize the vectors nor move the filter while the run is in use.
    SvfRun run()
    {
        SvfRun r;
        r.mode = mode;
        r.state = state.data();
        r.fadeState = fadeState.data();
        r.coefficients = coefficients.data();
        r.fadeTo = fadeTo.data();
        r.table = table.data();
        return r;
    }
};

/** Coefficients of a plausible section (g from far below to above a quarter of the rate); `form`
    0 has c = 1 (a low core), 1 has h = 0 (a high core), 2 has neither. */
std::array<float, 7> randomCoefficients (std::mt19937& rng, int form)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // Log-uniform draws: g lies between 1e-4 and 3, k between 0.05 and 20. A draw of 0.5 gives g
    // of about 0.017 and k = 1, so small values turn up as often as large ones.
    const double g = std::exp (std::log (1.0e-4) + unit (rng) * std::log (3.0e4));
    const double k = std::exp (std::log (0.05) + unit (rng) * std::log (400.0));
    const double gk = g * (g + k), c = 1.0 / (1.0 + gk);
    // Form 0 takes the share of s1 in v1 as 1 - a * h. With g = k = 1, c and a are 1/3 and h is 2,
    // so that share is 1 - 2/3 = 1/3, which is c itself.
    std::array<float, 7> out { static_cast<float> (g), static_cast<float> (g * c), static_cast<float> (g + k), 1.0f,
                               static_cast<float> (unit (rng) * 4 - 2), static_cast<float> (unit (rng) * 4 - 2),
                               static_cast<float> (unit (rng) * 4 - 2) };
    // Form 1 therefore describes the same section, with c applied directly and no h term; only the
    // rounding differs.
    if (form == 1)
    {
        out[2] = 0.0f;
        out[3] = static_cast<float> (c);
    }
    else if (form == 2)
    {
        // Neither h nor c now has the value that makes its product with s1 drop out, so a kernel
        // must compute both.
        out[3] = static_cast<float> (c * (1.0 + 0.1 * unit (rng)));
    }
    return out;
}

TestFilter randomFilter (std::mt19937& rng, int numGroups, int numSamples, int kind)
{
    std::uniform_real_distribution<float> state (-2.0f, 2.0f), unit (0.0f, 1.0f);
    TestFilter f;
    // Each group of four lanes owns eight floats: four s1 values, then four s2 values.
    f.state.resize (static_cast<size_t> (8 * numGroups));
    f.fadeState.resize (f.state.size());
    for (auto* area : { &f.state, &f.fadeState })
        for (auto& s : *area)
            s = state (rng);

    if (kind <= 2)
    {
        f.mode = SvfRun::steady;
        f.coefficients = randomCoefficients (rng, kind);
    }
    else if (kind == 3)
    {
        f.mode = SvfRun::gliding;
        // One row of 28 floats per sample: seven coefficients, each repeated for the four lanes of
        // a group. The form is drawn anew for each sample, so a glide cannot rely on the shortcuts
        // of a single core.
        for (int i = 0; i < numSamples; ++i)
            for (float v : randomCoefficients (rng, static_cast<int> (rng() % 3)))
                for (int l = 0; l < 4; ++l)
                    f.table.push_back (v);
    }
    else
    {
        f.mode = SvfRun::fading;
        f.coefficients = randomCoefficients (rng, static_cast<int> (rng() % 3));
        f.fadeTo = randomCoefficients (rng, static_cast<int> (rng() % 3));
        // One row of eight floats per sample: the old section's weight four times, then the new
        // one's. The weights are random instead of a ramp, so using a neighbouring sample's row
        // would show in the output.
        for (int i = 0; i < numSamples; ++i)
        {
            const float w = unit (rng);
            for (float v : { 1.0f - w, w })
                for (int l = 0; l < 4; ++l)
                    f.table.push_back (v);
        }
    }
    // Steady runs leave the table empty; one element makes data() point at real storage.
    f.table.resize (std::max<size_t> (f.table.size(), 1));
    return f;
}

/** The model over lanes laid out as channels: every filter in turn, sample by sample. */
void runModel (std::vector<std::vector<float>>& lanes, std::vector<TestFilter>& filters, int numSamples)
{
    // Lanes are overwritten in place, so each filter reads what the one before it wrote. Filters
    // must stay the outer loop for the series to be in order.
    for (auto& f : filters)
        for (size_t lane = 0; lane < lanes.size(); ++lane)
        {
            // Lane 6 is lane 2 of group 1: its s1 is at 8 + 2 = 10 and its s2 at 14.
            const size_t base = 8 * (lane / 4) + lane % 4;
            float& s1 = f.state[base];
            float& s2 = f.state[base + 4];
            float& t1 = f.fadeState[base];
            float& t2 = f.fadeState[base + 4];
            for (int i = 0; i < numSamples; ++i)
            {
                float& x = lanes[lane][static_cast<size_t> (i)];
                if (f.mode == SvfRun::steady)
                    x = modelTick (f.coefficients.data(), x, s1, s2);
                else if (f.mode == SvfRun::gliding)
                {
                    float k[7];
                    // Reads the first of the four equal copies; coefficient 3 of sample 2 is at 56
                    // + 12 = 68.
                    for (int j = 0; j < 7; ++j)
                        k[j] = f.table[static_cast<size_t> (28 * i + 4 * j)];
                    x = modelTick (k, x, s1, s2);
                }
                else
                {
                    const float wOld = f.table[static_cast<size_t> (8 * i)], wNew = f.table[static_cast<size_t> (8 * i + 4)];
                    // Both sections must hear the same input, so x is replaced only after the two
                    // have run, each on its own states.
                    const float yOld = modelTick (f.coefficients.data(), x, s1, s2);
                    const float yNew = modelTick (f.fadeTo.data(), x, t1, t2);
                    const float pOld = wOld * yOld, pNew = wNew * yNew;
                    x = pOld + pNew;
                }
            }
        }
}

// Stricter than comparing floats with ==: 0 and -0 count as different, while NaNs with equal bits
// count as the same.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (SvfKernels, EveryBuildGivesTheModelsBitsForEveryRunGroupCountAndLength)
{
    const auto available = builds();
    std::mt19937 rng (20261218);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);

    int cases = 0;
    // A vector of 8 floats holds two groups and one of 16 holds four, so 16 groups fill both, 17
    // leave one group over and 47 leave three over for the wider.
    for (int numGroups : { 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 20, 31, 32, 33, 47 })
        for (int numSamples : { 1, 3, 4, 5, 17, 63, 64 })
        {
            // A series of up to eight filters of random kinds, all five kinds turning up.
            const int numFilters = 1 + static_cast<int> (rng() % 8);
            std::vector<TestFilter> start;
            // The first kind moves on by one with each case, so short series also meet different
            // kinds: case 7 with four filters gets kinds 2, 3, 4 and 0.
            for (int f = 0; f < numFilters; ++f)
                start.push_back (randomFilter (rng, numGroups, numSamples, static_cast<int> ((cases + f) % 5)));

            std::vector<std::vector<float>> input (static_cast<size_t> (4 * numGroups));
            for (auto& lane : input)
                for (int i = 0; i < numSamples; ++i)
                    lane.push_back (signal (rng));

            auto expected = input;
            auto expectedFilters = start;
            runModel (expected, expectedFilters, numSamples);

            for (const auto& build : available)
            {
                SCOPED_TRACE (build.name + ", groups " + std::to_string (numGroups) + ", samples " + std::to_string (numSamples));
                // Filtering advances the states, so each build starts from a fresh copy, and the
                // runs are taken from that copy once it is in place.
                auto filters = start;
                std::vector<SvfRun> runs;
                for (auto& f : filters)
                    runs.push_back (f.run());

                // Odd lanes are filtered in place, even ones from the input to a separate output.
                auto lanes = input;
                std::vector<std::vector<float>> separate (lanes.size(), std::vector<float> (static_cast<size_t> (numSamples), 0.0f));
                std::vector<const float*> in;
                std::vector<float*> out;
                for (size_t l = 0; l < lanes.size(); ++l)
                {
                    in.push_back (lanes[l].data());
                    out.push_back (l % 2 == 1 ? lanes[l].data() : separate[l].data());
                }

                build.kernels->filterSeries (in.data(), out.data(), numGroups, numSamples, runs.data(), static_cast<int> (runs.size()));

                for (size_t l = 0; l < lanes.size(); ++l)
                {
                    const auto& got = l % 2 == 1 ? lanes[l] : separate[l];
                    ASSERT_TRUE (sameBits (got, expected[l])) << "lane " << l;
                    if (l % 2 == 0)
                    {
                        ASSERT_TRUE (sameBits (lanes[l], input[l])) << "input of lane " << l << " changed";
                    }
                }
                for (size_t f = 0; f < filters.size(); ++f)
                {
                    ASSERT_TRUE (sameBits (filters[f].state, expectedFilters[f].state)) << "state of filter " << f;
                    // The model touches the fade states only when fading, so nothing is asked of
                    // them in the other modes.
                    if (filters[f].mode == SvfRun::fading)
                    {
                        ASSERT_TRUE (sameBits (filters[f].fadeState, expectedFilters[f].fadeState)) << "fade state of filter " << f;
                    }
                }
            }
            ++cases;
        }

    // 17 group counts times 7 lengths; change it together with the lists above.
    EXPECT_EQ (cases, 17 * 7);
}

TEST (SvfKernels, TheChosenBuildIsTheWidestThisProcessorRuns)
{
    const auto available = builds();
    // Compares addresses, so the dispatcher must return the very table its getter hands out.
    EXPECT_EQ (&vanto::svfkernels::svfKernels(), available.back().kernels);
}

TEST (SvfKernels, EveryBuildFiltersASeriesOfChangingBandsAsTheBaselineDoes)
{
    // Eight bands over 121 channels and a buffer of 64, in blocks of uneven length, while bands
    // glide (small moves) and crossfade (moves of two octaves), with a band that keeps its design.
    const auto available = builds();
    constexpr int numBands = 8;

    // The generator is seeded anew on each call and its draws never depend on the filtered output,
    // so builds given the same channel count see identical signals, block lengths and target
    // changes.
    auto runWith = [] (const SvfKernels& build, int numChannels) {
        std::mt19937 rng (7);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        std::array<MultiSmoothSVF<float>, numBands> bands;
        std::array<MultiSmoothSVF<float>*, numBands> series {};
        for (int b = 0; b < numBands; ++b)
        {
            auto& band = bands[static_cast<size_t> (b)];
            vanto::SvfDesign d;
            d.g = 0.002 * std::pow (2.5, b);
            d.k = 0.3 + 0.2 * b;
            d.m0 = 1.0;
            d.m1 = 0.5 - 0.1 * b;
            d.m2 = b % 2 == 0 ? 0.0 : -0.4;
            band.setTarget (d);
            band.numSteps = 300;
            band.prepare ({ 48000.0, 700, static_cast<juce::uint32> (numChannels) });
            band.useKernels (build);
            series[static_cast<size_t> (b)] = &band;
        }

        juce::AudioBuffer<float> buffer (numChannels, 700);
        std::vector<float> output;
        for (int block = 0; block < 24; ++block)
        {
            // At most 699 samples, within the 700 that the bands were prepared for and the buffer
            // holds.
            const int n = 1 + static_cast<int> (unit (rng) * 699);
            // The view shares the buffer's memory, so processing it allocates no second copy of
            // the samples.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, n);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample (c, i, static_cast<float> (unit (rng) - 0.5));

            // Starting at 1 leaves band 0 on its first design throughout.
            for (int b = 1; b < numBands; ++b)
            {
                auto& band = bands[static_cast<size_t> (b)];
                const double r = unit (rng);
                // About a fifth of the draws give the small move, a fifth the large one, and the
                // rest leave the target alone.
                if (r < 0.4)
                {
                    auto d = band.getTarget();
                    d.g *= r < 0.2 ? 1.2 : 4.0;
                    // Keeps g bounded over the 24 blocks: band 7 starts near 1.22, and a move by 4
                    // would take it to 4.88, so it restarts at 0.001.
                    if (d.g > 1.5)
                        d.g = 0.001;
                    band.setTarget (d);
                }
            }

            MultiSmoothSVF<float>::processInSeries (series.data(), numBands, view);
            for (int c = 0; c < numChannels; ++c)
                output.insert (output.end(), view.getReadPointer (c), view.getReadPointer (c) + n);
        }
        return output;
    };

    // 64 channels make 16 full groups of four; 121 make 30 groups with one channel over.
    for (int numChannels : { 64, 121 })
    {
        const auto reference = runWith (*available.front().kernels, numChannels);
        for (size_t b = 1; b < available.size(); ++b)
            EXPECT_TRUE (sameBits (runWith (*available[b].kernels, numChannels), reference))
                << available[b].name << ", " << numChannels << " channels";
    }
}
