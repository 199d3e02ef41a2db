/*
 * Plays noise through DuophonAudioProcessor and compares both ears with a direct convolution by
 * the responses HrtfSetReader returns for the same set. Around that check the tests change the set
 * through a restored state or useHrtfSet, try refused names and an unsupported rate, and switch
 * methods. The usual order is to prepare the processor, choose a set, call settle until the
 * processor reports it in use, and only then render and measure.
 */
#include "BinauralTestSignals.h"
#include "HrtfSetTestFiles.h"
#include "MonitorTestSupport.h"
#include "StateBlobBytes.h"

#include <HrtfSetReader.h>

#include <thread>

using namespace monitor_test;

namespace
{
constexpr int block = 256;
const juce::String builtIn (HrtfSetFolders::builtInSetName);

// A 64-channel block with noise in the channels of `order` (so the order scan finds it) and
// silence above.
juce::AudioBuffer<float> fieldOfOrder (int order, unsigned seed, int length = block)
{
    // 64 channels hold fields up to order 7. An order 3 field fills channels 0 to 15, and the
    // clear matters because a new AudioBuffer is not zeroed: leftovers higher up could be taken
    // for a higher order.
    juce::AudioBuffer<float> buffer (64, length);
    buffer.clear();
    const auto noise = binaural_test::noise (vanto::numChannelsForOrder (order), length, seed, 0.0f, 0.3f);
    for (int c = 0; c < noise.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, noise, c, 0, length);
    return buffer;
}

// Plays blocks of a field of `order` until the processor plays the set last asked for at that order.
bool settle (DuophonAudioProcessor& p, int order)
{
    // Gives up after 3000 attempts, at least three seconds of sleeping, so a set that never
    // arrives fails the test instead of hanging it.
    for (int attempt = 0; attempt < 3000; ++attempt)
    {
        auto buffer = fieldOfOrder (order, static_cast<unsigned> (attempt));
        process (p, buffer);
        // All three must hold after the same block. True does not mean the set could be read: a
        // missing order or a refused name settles as well, and hrtfAvailable tells the difference.
        if (p.getWorkingOrder() == order && p.getHrtfOrder() == order && p.isHrtfSettled())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}

// Renders `input` (64 channels) block by block and returns both ears.
binaural_test::Ears render (DuophonAudioProcessor& p, const juce::AudioBuffer<float>& input)
{
    const int length = input.getNumSamples();
    binaural_test::Ears out { std::vector<double> (static_cast<std::size_t> (length)), std::vector<double> (static_cast<std::size_t> (length)) };
    // The length must be a multiple of block, since each turn copies a whole block; 1000 samples
    // would make the fourth turn read beyond the input.
    for (int done = 0; done < length; done += block)
    {
        // process overwrites its buffer with the ears in channels 0 and 1, so it gets a copy and
        // the input stays intact for the reference.
        juce::AudioBuffer<float> buffer (64, block);
        for (int c = 0; c < 64; ++c)
            buffer.copyFrom (c, 0, input, c, done, block);
        process (p, buffer);
        for (int i = 0; i < block; ++i)
        {
            out.left[static_cast<std::size_t> (done + i)] = buffer.getSample (0, i);
            out.right[static_cast<std::size_t> (done + i)] = buffer.getSample (1, i);
        }
    }
    return out;
}

double peak (const std::vector<double>& samples)
{
    double worst = 0.0;
    for (const double s : samples)
        worst = std::max (worst, std::abs (s));
    return worst;
}

// Plays `order` with the set named in the processor until settled, then checks the output against
// direct convolution with the first (order + 1)^2 responses of `set`.
void expectRendersWith (DuophonAudioProcessor& p, int order, const juce::AudioBuffer<float>& set)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries
    // on with its next line.
    ASSERT_TRUE (settle (p, order));
    p.reset(); // afresh, as the reference starts
    // Eight blocks make 2048 samples. The 300-sample test responses are longer than one block, so
    // their tails must carry over block boundaries correctly.
    const auto input = fieldOfOrder (order, 99, 8 * block);
    const auto out = render (p, input);
    const auto expected = binaural_test::directConvolution (input, set, vanto::numChannelsForOrder (order));
    EXPECT_LT (binaural_test::maxDifference (out.left, expected.left), 2e-4);
    EXPECT_LT (binaural_test::maxDifference (out.right, expected.right), 2e-4);
    // Guards against a hollow match, where a silent set would make both the output and the
    // reference zero.
    EXPECT_GT (peak (out.left), 0.01);
}
} // namespace

TEST (MonitorBinaural, AFirstOrderInputPlaysTheFourResponsesOfTheBuiltInSet)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    EXPECT_EQ (p.parameters.getRawParameterValue ("method")->load(), 3.0f) << "binaural is the default";
    p.prepareToPlay (48000.0, block);
    EXPECT_TRUE (p.hrtfAvailable.load());

    expectRendersWith (p, 1, HrtfSetReader::read ({}, builtIn, 1, 48000.0).responses);
    EXPECT_EQ (p.getHrtfOrder(), 1);
    EXPECT_TRUE (p.hrtfAvailable.load());
    // The output is compared sample for sample with the reference, without any shift, so the
    // reported latency has to be zero.
    EXPECT_EQ (p.getLatencySamples(), 0);

    // A third-order field brings the third-order set.
    expectRendersWith (p, 3, HrtfSetReader::read ({}, builtIn, 3, 48000.0).responses);
}

TEST (MonitorBinaural, ARestoredStateThatNamesAnotherSetLoadsIt)
{
    MonitorRig source;
    // The property is written straight into the state tree, so the name is saved without passing
    // through useHrtfSet and the source rig needs no such set on disk.
    const auto blob = [&] {
        source.processor->parameters.state.setProperty (DuophonAudioProcessor::propertyCurrentHRTF, "Mine", nullptr);
        juce::MemoryBlock saved;
        source.processor->getStateInformation (saved);
        return saved;
    }();

    MonitorRig rig;
    auto& p = *rig.processor;
    const auto folder = p.getHrtfSetsFolder().getChildFile ("Mine");
    // Only orders 1 to 3 are written, which leaves order 4 for the missing-file check below.
    for (int order = 1; order <= 3; ++order)
        HrtfSetTestFiles::writeFile (folder, "Mine", order, 48000, vanto::numChannelsForOrder (order), 300, 32, 1.5f);
    p.prepareToPlay (48000.0, block);

    // The state is restored after prepareToPlay, so the new set must replace the one already
    // chosen for the running processor.
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    expectRendersWith (p, 2, HrtfSetReader::read (p.getHrtfSetsFolder(), "Mine", 2, 48000.0).responses);
    EXPECT_TRUE (p.hrtfAvailable.load());

    // An order the set lacks: silence and the warning flag.
    ASSERT_TRUE (settle (p, 4));
    EXPECT_FALSE (p.hrtfAvailable.load());
    // The input is noise, so a peak of exactly zero shows that the output is muted and that
    // neither W nor the previous set still sounds.
    EXPECT_EQ (peak (render (p, fieldOfOrder (4, 5, 4 * block)).left), 0.0);
}

TEST (MonitorBinaural, ANameInStoredStateThatLeavesTheSetsFolderIsRefused)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    // A set where "../Evil" would reach from the sets folder.
    const auto evil = p.getHrtfSetsFolder().getSiblingFile ("Evil");
    // The name goes into the file name too, so this file lands one level above Evil, where joining
    // the raw name twice would look. The next file covers a reader that uses only the last part of
    // the name.
    HrtfSetTestFiles::writeFile (evil, "../Evil", 1, 48000, 4, 100);
    HrtfSetTestFiles::writeFile (evil, "Evil", 1, 48000, 4, 100);
    p.prepareToPlay (48000.0, block);

    const auto blob = vanto::test::stateBlobOf ("<VantoMonitorParams currentHRTF=\"../Evil\"/>");
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    ASSERT_TRUE (settle (p, 1));
    EXPECT_FALSE (p.hrtfAvailable.load());
    EXPECT_EQ (peak (render (p, fieldOfOrder (1, 6, 4 * block)).left), 0.0);
    // The state keeps what it said.
    EXPECT_EQ (p.parameters.state[DuophonAudioProcessor::propertyCurrentHRTF].toString(), "../Evil");
}

TEST (MonitorBinaural, UseHrtfTakesSetNamesOnly)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    HrtfSetTestFiles::writeFile (p.getHrtfSetsFolder().getChildFile ("Mine"), "Mine", 1, 44100, 4, 200, 24, 0.7f);
    p.prepareToPlay (44100.0, block);

    // A refused name must leave the stored property alone, so it still holds the built-in name
    // after each attempt. A different case of that name counts as refused too.
    for (const auto& name : { juce::String(), juce::String ("../Mine"), juce::String ("a/b"), builtIn.toLowerCase() })
    {
        EXPECT_FALSE (p.useHrtfSet (name)) << name;
        EXPECT_EQ (p.parameters.state[DuophonAudioProcessor::propertyCurrentHRTF].toString(), builtIn);
    }

    EXPECT_TRUE (p.useHrtfSet ("Mine"));
    EXPECT_EQ (p.parameters.state[DuophonAudioProcessor::propertyCurrentHRTF].toString(), "Mine");
    expectRendersWith (p, 1, HrtfSetReader::read (p.getHrtfSetsFolder(), "Mine", 1, 44100.0).responses);

    // Going back to the built-in set shows that the user set's responses are really replaced.
    EXPECT_TRUE (p.useHrtfSet (builtIn));
    expectRendersWith (p, 1, HrtfSetReader::read ({}, builtIn, 1, 44100.0).responses);
}

TEST (MonitorBinaural, AnUnsupportedRateSendsWToBothEars)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    p.prepareToPlay (32000.0, block);
    EXPECT_FALSE (p.sampleRateSupported.load());
    const auto input = fieldOfOrder (3, 7, 4 * block);
    // There is no settle call: W must come through from the first block. Channels 1 to 15 carry
    // noise too, so any leak from them would break the comparison.
    const auto out = render (p, input);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        ASSERT_NEAR (out.left[static_cast<std::size_t> (i)], input.getSample (0, i), 1e-5);
        ASSERT_NEAR (out.right[static_cast<std::size_t> (i)], input.getSample (0, i), 1e-5);
    }
}

TEST (MonitorBinaural, RenderingThatResumesAfterAnotherMethodForgetsWhatItHeardBefore)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    p.prepareToPlay (48000.0, block);
    render (p, fieldOfOrder (3, 8, 4 * block));

    setParameter (p, "method", 0.0f);
    auto quiet = fieldOfOrder (3, 9);
    quiet.clear();
    // A block has to run between the two parameter changes so that the other method is really
    // played. It is silent, so it adds nothing that could sound later.
    process (p, quiet);

    // Back to binaural with silence: nothing of the earlier input sounds.
    setParameter (p, "method", 3.0f);
    juce::AudioBuffer<float> silence (64, block);
    silence.clear();
    process (p, silence);
    // Exact zero is required, because even a faint tail of the earlier noise would show that old
    // input was kept.
    EXPECT_EQ (silence.getMagnitude (0, 0, block), 0.0f);
    EXPECT_EQ (silence.getMagnitude (1, 0, block), 0.0f);
}
