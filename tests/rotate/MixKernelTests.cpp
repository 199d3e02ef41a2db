// The mixing kernels by matrix structure (dense, a rotation about the vertical axis alone, the
// identity) and instruction set, each against the same products computed in double precision, for
// random and structured matrices of every band up to order 10, steady and fading, in place and not;
// the rotator's choice among them, read from its matrices, through fades from one structure to
// another; and the choice of instruction set.

#include "Gyrex.h"
#include "MixTestSupport.h"
#include "RotationReference.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace rotate_test;

namespace
{

/** One band's matrix, count x count, row-major. */
struct BandMatrix
{
    int count = 0;
    std::vector<float> values;

    float& at (int i, int j) { return values[static_cast<size_t> (i * count + j)]; }
    float at (int i, int j) const { return values[static_cast<size_t> (i * count + j)]; }

    std::vector<const float*> rows() const
    {
        std::vector<const float*> r;
        for (int i = 0; i < count; ++i)
            r.push_back (values.data() + i * count);
        return r;
    }
};

enum class Structure
{
    identity,
    axial, // entries at (k, k) and (k, count - 1 - k) only
    dense
};

BandMatrix makeMatrix (int count, Structure structure, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    BandMatrix m { count, std::vector<float> (static_cast<size_t> (count * count), 0.0f) };
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
        {
            const bool onPair = j == i || j == count - 1 - i;
            if (structure == Structure::dense || (structure == Structure::axial && onPair))
                m.at (i, j) = u (rng);
            else if (structure == Structure::identity && i == j)
                m.at (i, j) = 1.0f;
        }
    return m;
}

/** count channels of numSamples samples, with guard samples after the end that must stay. */
template <typename T>
struct Channels
{
    static constexpr int guard = 5;
    static constexpr T guardValue = T (123);
    int numSamples;
    std::vector<std::vector<T>> data;

    Channels (int count, int n, unsigned seed) : numSamples (n)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> u (-1.0, 1.0);
        for (int c = 0; c < count; ++c)
        {
            std::vector<T> channel (static_cast<size_t> (n + guard), guardValue);
            for (int t = 0; t < n; ++t)
                channel[static_cast<size_t> (t)] = static_cast<T> (u (rng));
            data.push_back (std::move (channel));
        }
    }

    std::vector<T*> pointers()
    {
        std::vector<T*> p;
        for (auto& c : data)
            p.push_back (c.data());
        return p;
    }
    T sample (int c, int t) const { return data[static_cast<size_t> (c)][static_cast<size_t> (t)]; }
    bool guardsIntact() const
    {
        for (const auto& c : data)
            for (int g = 0; g < guard; ++g)
                if (c[static_cast<size_t> (numSamples + g)] != guardValue)
                    return false;
        return true;
    }
};

/** Output i at sample t of a fade from `from` to `to` (null: identity) at position s, in double,
    with the largest term's size for the tolerance. */
template <typename T>
std::pair<double, double> reference (const BandMatrix* from, const BandMatrix* to, const Channels<T>& x, int i, int t, double s)
{
    double sum = 0.0, size = 0.0;
    for (int j = 0; j < static_cast<int> (x.data.size()); ++j)
    {
        const double p = from != nullptr ? from->at (i, j) : (i == j ? 1.0 : 0.0);
        const double c = to != nullptr ? to->at (i, j) : (i == j ? 1.0 : 0.0);
        const double term = (p + s * (c - p)) * static_cast<double> (x.sample (j, t));
        sum += term;
        size += std::abs (p * x.sample (j, t)) + std::abs (c * x.sample (j, t));
    }
    return { sum, size };
}

/** Float rounding of a band's sums, with room for the two products of a fade. */
template <typename T>
double tolerance (int count, double size)
{
    return 8.0 * std::numeric_limits<T>::epsilon() * (count + 2) * size + 1.0e-30;
}

/** Checks out against the fade from `from` to `to` (steady when both are the same matrix) over
    fadeLength samples, rendered from fadeOffset on, added to addedTo when there is one; the worst
    error in units of the tolerance. */
template <typename T>
double worstError (const Channels<T>& out, const Channels<T>& in, const BandMatrix* from, const BandMatrix* to,
                   bool fading, int fadeOffset, int fadeLength, const Channels<T>* addedTo = nullptr)
{
    double worst = 0.0;
    const int count = static_cast<int> (in.data.size());
    for (int i = 0; i < count; ++i)
        for (int t = 0; t < in.numSamples; ++t)
        {
            const double s = fading ? static_cast<double> (fadeOffset + t) / fadeLength : 1.0;
            auto [expected, size] = reference (fading ? from : to, to, in, i, t, s);
            if (addedTo != nullptr)
            {
                expected += static_cast<double> (addedTo->sample (i, t));
                size += std::abs (static_cast<double> (addedTo->sample (i, t)));
            }
            worst = worseOf (worst, std::abs (out.sample (i, t) - expected) / tolerance<T> (count, size));
        }
    return worst;
}

template <typename T>
class MixKernels : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (MixKernels, SampleTypes);
} // namespace

//==============================================================================
// Every kernel of every instruction set against the double-precision product: random dense,
// axial and identity matrices in every band up to order 10, lengths that hit the vector tiles,
// single vectors and single samples, steady and fading (both ends real, either end the identity),
// fades rendered from an offset into a longer fade, axial kernels in place and not, and every
// form that adds its result to what the outputs hold. No kernel writes past its samples.
TYPED_TEST (MixKernels, MatchTheProductForEveryStructure)
{
    using T = TypeParam;
    int ran = 0;
    for (const auto set : allInstructionSets)
    {
        if (! processorRuns (set))
        {
            std::cout << "[ note ] " << nameOf (set) << " kernels not run: the processor lacks the instructions\n";
            continue;
        }
        ++ran;
        const auto& k = vanto::mixkernels::kernelsFor<T> (set);
        std::mt19937 rng (17);
        for (int l = 0; l <= 10; ++l)
            for (const int n : { 1, 7, 16, 33, 100, 515 })
            {
                const int count = 2 * l + 1;
                const auto seed = static_cast<unsigned> (l * 1000 + n);
                const Channels<T> in (count, n, seed);
                const auto dense = makeMatrix (count, Structure::dense, rng), dense2 = makeMatrix (count, Structure::dense, rng);
                const auto axial = makeMatrix (count, Structure::axial, rng), axial2 = makeMatrix (count, Structure::axial, rng);
                const auto identity = makeMatrix (count, Structure::identity, rng);
                const std::string where = std::string (nameOf (set)) + " band " + std::to_string (l) + " n " + std::to_string (n);

                // Where a kernel writes: outputs of their own, the inputs themselves, or outputs
                // holding noise that the result is added to.
                enum class Output
                {
                    separate,
                    inPlace,
                    added
                };
                const Channels<T> before (count, n, seed + 1);
                auto run = [&] (auto kernel, Output output) {
                    Channels<T> out = output == Output::inPlace ? in : before;
                    auto y = out.pointers();
                    auto x = const_cast<Channels<T>&> (in).pointers();
                    kernel (y.data(), output == Output::inPlace ? y.data() : x.data());
                    EXPECT_TRUE (out.guardsIntact()) << where;
                    return out;
                };
                auto check = [&] (const Channels<T>& out, const BandMatrix* from, const BandMatrix* to, bool fading,
                                  int offset, int length, Output output, const char* what) {
                    EXPECT_LT (worstError (out, in, from, to, fading, offset, length, output == Output::added ? &before : nullptr), 1.0)
                        << where << " " << what << " " << offset << ", output " << static_cast<int> (output);
                };
                auto writes = [] (auto written, auto added) { return [=] (bool add) { return add ? added : written; }; };
                const auto denseSteady = writes (k.denseSteady, k.denseSteadyAdd);
                const auto axialSteady = writes (k.axialSteady, k.axialSteadyAdd);
                const auto denseFading = writes (k.denseFading, k.denseFadingAdd);
                const auto axialFading = writes (k.axialFading, k.axialFadingAdd);

                // Steady: the dense kernel on every structure, the axial one on axial and identity.
                for (const auto* m : { &dense, &axial, &identity })
                    for (const auto output : { Output::separate, Output::added })
                    {
                        const auto rows = m->rows();
                        const auto kernel = denseSteady (output == Output::added);
                        const auto out = run ([&] (T* const* y, const T* const* x) { kernel (y, x, rows.data(), count, n); }, output);
                        check (out, m, m, false, 0, n, output, "dense steady");
                    }
                for (const auto* m : { &axial, &identity })
                    for (const auto output : { Output::separate, Output::inPlace, Output::added })
                    {
                        const auto rows = m->rows();
                        const auto kernel = axialSteady (output == Output::added);
                        const auto out = run ([&] (T* const* y, const T* const* x) { kernel (y, x, rows.data(), count, n); }, output);
                        check (out, m, m, false, 0, n, output, "axial steady");
                    }

                // Fading, over the whole fade and as a piece of a longer one.
                struct Fade
                {
                    const BandMatrix *from, *to;
                };
                auto fade = [&] (const auto& kernels, const Fade& f, int offset, int length, Output output, const char* what) {
                    const auto fromRows = f.from != nullptr ? f.from->rows() : std::vector<const float*> {};
                    const auto toRows = f.to != nullptr ? f.to->rows() : std::vector<const float*> {};
                    const auto kernel = kernels (output == Output::added);
                    const auto out = run (
                        [&] (T* const* y, const T* const* x) {
                            kernel (y, x, f.from != nullptr ? fromRows.data() : nullptr, f.to != nullptr ? toRows.data() : nullptr,
                                    count, n, offset, length);
                        },
                        output);
                    check (out, f.from, f.to, true, offset, length, output, what);
                };
                for (const auto& range : { std::pair { 0, n }, std::pair { 9, n + 40 } })
                {
                    const int offset = range.first, length = range.second;
                    for (const Fade f : { Fade { &dense, &dense2 }, Fade { nullptr, &dense }, Fade { &dense, nullptr },
                                          Fade { &axial, &dense }, Fade { &dense, &axial } })
                        for (const auto output : { Output::separate, Output::added })
                            fade (denseFading, f, offset, length, output, "dense fade");
                    for (const Fade f : { Fade { &axial, &axial2 }, Fade { nullptr, &axial }, Fade { &axial, nullptr } })
                        for (const auto output : { Output::separate, Output::inPlace, Output::added })
                            fade (axialFading, f, offset, length, output, "axial fade");
                }
                if (::testing::Test::HasFailure())
                    return;
            }
    }
    EXPECT_GE (ran, 1);
}

//==============================================================================
namespace
{
/** The rotator's step against the product of its matrices in double: a fade from prevRotMat to
    rotMat over the block, or rotMat alone; channels above the order silent. */
template <typename T>
double worstAgainstMatrices (const vanto::Gyrex<T>& g, const juce::AudioBuffer<T>& in, const juce::AudioBuffer<T>& out,
                             int order, bool fading)
{
    double worst = 0.0;
    const int n = vanto::numChannelsForOrder (order);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int t = 0; t < out.getNumSamples(); ++t)
        {
            double expected = 0.0;
            if (ch < n)
            {
                const int l = static_cast<int> (std::floor (std::sqrt (static_cast<double> (ch))));
                for (int j = l * l; j <= l * l + 2 * l; ++j)
                {
                    const double cur = g.rotMat[ch][j], prev = g.prevRotMat[ch][j];
                    const double c = fading ? prev + t * (cur - prev) / out.getNumSamples() : cur;
                    expected += c * static_cast<double> (in.getSample (j, t));
                }
            }
            worst = worseOf (worst, std::abs (out.getSample (ch, t) - expected));
        }
    return worst;
}
} // namespace

// The rotator reads each band's structure from its matrices and fades between structures: the
// identity to a yaw to a full rotation and back, in every instruction set, orders 1 to 10.
// Whatever kernel each block takes, the samples are those of the matrices. A steady identity
// block leaves the audio untouched, bit for bit.
TYPED_TEST (MixKernels, RotatorFadesBetweenStructures)
{
    using T = TypeParam;
    struct Step
    {
        float yaw, pitch, roll;
    };
    const Step steps[] = { { 0, 0, 0 },   { 30, 0, 0 },  { 30, 0, 0 },  { 30, 20, -10 }, { 30, 20, -10 },
                           { -50, 0, 0 }, { 0, 0, 0 },   { 0, 0, 0 },   { 60, 45, 0 },   { 0, 0, 0 },
                           { 0, 0, 0 },   { 0, 180, 180 } };
    for (const auto set : allInstructionSets)
    {
        if (! processorRuns (set))
            continue;
        for (const int order : { 1, 2, 4, 7, 10 })
        {
            vanto::Gyrex<T> g;
            g.setInstructionSet (set);
            g.prepareToPlay (10, 64);
            g.rotOrder = order;
            juce::AudioBuffer<T> in (121, 100);
            int block = 0;
            for (const auto& step : steps)
            {
                g.yawDeg = step.yaw;
                g.pitchDeg = step.pitch;
                g.rollDeg = step.roll;
                const bool fading = g.yawDeg != g.lastYawDeg || g.pitchDeg != g.lastPitchDeg || g.rollDeg != g.lastRollDeg;
                fillNoise (in, static_cast<unsigned> (++block));
                juce::AudioBuffer<T> out (in);
                g.process (out, 100); // longer than the work buffer: the dense bands go in pieces
                const std::string where = std::string (nameOf (set)) + " order " + std::to_string (order) + " block "
                                        + std::to_string (block);
                EXPECT_LT (worstAgainstMatrices (g, in, out, order, fading), 2.0e-6) << where;

                if (step.yaw == 0 && step.pitch == 0 && step.roll == 0 && ! fading)
                {
                    for (int ch = 0; ch < vanto::numChannelsForOrder (order); ++ch)
                        EXPECT_EQ (std::memcmp (in.getReadPointer (ch), out.getReadPointer (ch), 100 * sizeof (T)), 0)
                            << where << " channel " << ch;
                }
            }
        }
    }
}

// Rotating a source into a sum gives exactly the samples of rotating it in place and adding it
// to the sum, through the same fades between structures, order changes and calls without
// samples, in every instruction set; leavesUnrotated holds exactly for the blocks that are a
// steady identity.
TYPED_TEST (MixKernels, RotatorIntoASumEqualsTheStepInPlaceAdded)
{
    using T = TypeParam;
    struct Step
    {
        float yaw, pitch, roll;
        int order;
    };
    const Step steps[] = { { 0, 0, 0, 3 },    { 0, 0, 0, 3 },  { 30, 0, 0, 3 },  { 30, 0, 0, 3 },  { 30, 20, -10, 3 },
                           { 30, 20, -10, 3 }, { -50, 0, 0, 3 }, { 0, 0, 0, 3 },   { 0, 0, 0, 3 },   { 0, 0, 0, 7 },
                           { 60, 45, 0, 7 },  { 60, 45, 0, 1 }, { 0, 0, 0, 1 },   { 0, 0, 0, 1 },   { 0, 180, 180, 10 } };
    for (const auto set : allInstructionSets)
    {
        if (! processorRuns (set))
            continue;
        vanto::Gyrex<T> inPlace, into;
        for (auto* g : { &inPlace, &into })
        {
            g->setInstructionSet (set);
            g->prepareToPlay (10, 100);
        }
        juce::AudioBuffer<T> source (121, 100), sum (121, 100), expected (121, 100), empty (121, 0);
        int block = 0;
        for (const auto& step : steps)
        {
            for (auto* g : { &inPlace, &into })
            {
                g->yawDeg = step.yaw;
                g->pitchDeg = step.pitch;
                g->rollDeg = step.roll;
                g->rotOrder = step.order;
            }
            const std::string where = std::string (nameOf (set)) + " block " + std::to_string (++block);
            const int channels = vanto::numChannelsForOrder (step.order);
            fillNoise (source, static_cast<unsigned> (block));
            fillNoise (sum, static_cast<unsigned> (block + 100));
            expected.makeCopyOf (sum);

            // The step in place, then the sum.
            juce::AudioBuffer<T> rotated (source);
            inPlace.process (rotated, 100);
            for (int ch = 0; ch < channels; ++ch)
                expected.addFrom (ch, 0, rotated, ch, 0, 100);

            // Into the sum, after calls without samples that must change nothing.
            into.processInto (source.getArrayOfReadPointers(), sum.getArrayOfWritePointers(), 121, 0, true);
            into.processInto (empty.getArrayOfReadPointers(), sum.getArrayOfWritePointers(), 121, -1, true);
            const bool fading = into.beginSubBlock();
            const bool unrotated = into.leavesUnrotated (121, fading);
            into.mixInto (sum.getArrayOfWritePointers(), source.getArrayOfReadPointers(), 121, 100, fading, true);
            into.endSubBlock();

            const bool identityStep = step.yaw == 0 && step.pitch == 0 && step.roll == 0;
            const bool previousIdentity = block == 1 || (steps[block - 2].yaw == 0 && steps[block - 2].pitch == 0
                                                         && steps[block - 2].roll == 0);
            const bool orderChanged = block == 1 || steps[block - 2].order != step.order;
            EXPECT_EQ (unrotated, identityStep && (previousIdentity || orderChanged)) << where;

            for (int ch = 0; ch < 121; ++ch)
                ASSERT_EQ (std::memcmp (sum.getReadPointer (ch), expected.getReadPointer (ch), 100 * sizeof (T)), 0)
                    << where << " channel " << ch;

            // Written rather than added: the rotated block itself.
            if (block == 5)
            {
                juce::AudioBuffer<T> written (121, 100);
                written.clear();
                into.yawDeg = step.yaw + 1;
                inPlace.yawDeg = step.yaw + 1;
                rotated.makeCopyOf (source);
                inPlace.process (rotated, 100);
                into.processInto (source.getArrayOfReadPointers(), written.getArrayOfWritePointers(), 121, 100, false);
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ (std::memcmp (written.getReadPointer (ch), rotated.getReadPointer (ch), 100 * sizeof (T)), 0)
                        << where << " written, channel " << ch;
                into.yawDeg = inPlace.yawDeg = step.yaw;
            }
        }
    }
}

// The mix out of the work buffer gives the samples of the block step in place, for each structure,
// steady and fading.
TYPED_TEST (MixKernels, MixOutOfPlaceEqualsTheStepInPlace)
{
    using T = TypeParam;
    for (const auto& angles : { std::array<float, 3> { 0, 0, 0 }, std::array<float, 3> { 75, 0, 0 },
                                std::array<float, 3> { 75, -30, 12 } })
        for (const bool fading : { false, true })
        {
            vanto::Gyrex<T> g;
            g.prepareToPlay (10, 128);
            g.rotOrder = 10;
            juce::AudioBuffer<T> settle (121, 128);
            settle.clear();
            g.process (settle, 128);
            g.yawDeg = angles[0];
            g.pitchDeg = angles[1];
            g.rollDeg = angles[2];
            if (! fading)
                g.process (settle, 128);

            juce::AudioBuffer<T> in (121, 128);
            fillNoise (in, 3);
            for (int ch = 0; ch < 121; ++ch)
                g.workBuffer.copyFrom (ch, 0, in, ch, 0, 128);
            auto inPlace = in;
            g.process (inPlace, 128); // fades when the angles changed
            juce::AudioBuffer<T> outOfPlace (121, 128);
            const bool fades = fading && (angles[0] != 0 || angles[1] != 0 || angles[2] != 0);
            g.mix (outOfPlace.getArrayOfWritePointers(), 121, 0, 128, fades);
            for (int ch = 0; ch < 121; ++ch)
                for (int t = 0; t < 128; ++t)
                    ASSERT_NEAR (outOfPlace.getSample (ch, t), inPlace.getSample (ch, t), 1.0e-6) << ch << " " << t;
        }
}

//==============================================================================
// The instruction set: the one asked for when the processor runs it, else the widest narrower
// one it runs; the rotator starts with the widest. (Where the processor lacks AVX-512, the
// 512-bit kernels are chosen by this rule but cannot run: the kernel tests above say so.)
TEST (MixKernelChoice, WidestSetTheProcessorRuns)
{
    using Features = vanto::mixkernels::ProcessorFeatures;
    struct Row
    {
        InstructionSet wanted;
        Features features;
        InstructionSet expected;
    };
    const Row rows[] = {
        { InstructionSet::avx512, { true, true }, InstructionSet::avx512 },
        { InstructionSet::avx512, { true, false }, InstructionSet::avx2 },
        { InstructionSet::avx512, { false, false }, InstructionSet::baseline },
        { InstructionSet::avx2, { true, true }, InstructionSet::avx2 },
        { InstructionSet::avx2, { false, false }, InstructionSet::baseline },
        { InstructionSet::baseline, { true, true }, InstructionSet::baseline },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (vanto::mixkernels::usableInstructionSet (r.wanted, r.features), r.expected)
            << nameOf (r.wanted) << " " << r.features.avx2 << r.features.avx512;
    }

    const auto features = vanto::mixkernels::processorFeatures();
    const auto widest = vanto::mixkernels::widestInstructionSet();
    EXPECT_EQ (widest, features.avx512 ? InstructionSet::avx512 : features.avx2 ? InstructionSet::avx2 : InstructionSet::baseline);
    vanto::Gyrex<float> g;
    EXPECT_EQ (g.getInstructionSet(), widest);
    g.setInstructionSet (InstructionSet::baseline);
    EXPECT_EQ (g.getInstructionSet(), InstructionSet::baseline);
    g.setInstructionSet (InstructionSet::avx512);
    EXPECT_EQ (g.getInstructionSet(), widest);
    std::cout << "[ note ] this processor's widest kernels: " << nameOf (widest) << "\n";

    // Each set has kernels of its own.
    EXPECT_NE (&vanto::mixkernels::kernelsFor<float> (InstructionSet::baseline), &vanto::mixkernels::kernelsFor<float> (InstructionSet::avx2));
    EXPECT_NE (&vanto::mixkernels::kernelsFor<float> (InstructionSet::avx2), &vanto::mixkernels::kernelsFor<float> (InstructionSet::avx512));
}
