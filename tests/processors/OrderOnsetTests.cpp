// A higher order arriving in a lower-order field, through every sound-field processor: seventh-order
// noise for 0.3 s, first-order noise for about a second, then seventh-order noise again. From the
// onset's first block the processor's output must be what it gives for the same input when it
// works at order 7 from the start: the channels above the old order processed at once and from
// silence (not from what they held when the order fell), and the running channels (W among them)
// going on without a break.
//
// One table of processors. Each plug-in's processor is its own library with its own plug-in entry
// point, so no two can be linked into one program: this file is built once per plug-in, and each
// build runs the rows of its plug-in (ONSET_DEESSER, ONSET_EQUALIZER, ONSET_DYNAMICS, ONSET_DELAY,
// ONSET_MONITOR).

#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "UniqueFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 64;
/** The end of the first seventh-order passage (0.3 s), and the onset's block 1.003 s later, between
    two scans of every processor's schedule (blocks 0, 9, 18 ... at 100 ms, 0, 18, 36 ... at 200 ms). */
constexpr int firstPassageBlocks = 28;
constexpr int onsetBlock = firstPassageBlocks + 94;
/** 340 ms after the onset: past the next scans and the delay's first echo (50 ms). */
constexpr int numBlocks = onsetBlock + 32;
/** Float rounding of samples within +-0.5, with room for a few operations. */
constexpr float tolerance = 1.0e-6f;

struct Row
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    /** Makes the processor work at order 7 whatever its input carries (the reference). */
    std::function<void (juce::AudioProcessor&)> holdSeventhOrder;
};

void setParameter (juce::AudioProcessor& p, const juce::String& id, float value)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
            return;
        }
    FAIL() << "no parameter " << id;
}

/** A processor as a VST3 host makes it (64-channel buses, highest order 7), with the settings. */
template <typename Processor, typename... Args>
std::unique_ptr<juce::AudioProcessor> make (std::initializer_list<std::pair<const char*, float>> settings, Args&&... args)
{
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<Processor> (std::forward<Args> (args)...);
    for (const auto& [id, value] : settings)
        setParameter (*p, id, value);
    return p;
}

template <typename Processor>
void holdAtSeven (juce::AudioProcessor& p)
{
    dynamic_cast<Processor&> (p).holdWorkingOrder (7);
}

std::vector<Row> rows()
{
    std::vector<Row> r;
#if defined(ONSET_DEESSER)
    // Default band and detector; the omnidirectional microphone (focus 0) hears W alone.
    r.push_back ({ "de-esser", [] { return make<OrvelDeesserAudioProcessor> ({}); },
                   holdAtSeven<OrvelDeesserAudioProcessor> });
#endif
#if defined(ONSET_EQUALIZER)
    // Three bands that change the noise audibly: +12 dB at 125 Hz (narrow, so it rings for a
    // while), -12 dB at 1 kHz, +9 dB at 5 kHz.
    r.push_back ({ "equaliser",
                   [] {
                       return make<TonalisAudioProcessor> (
                           { { "EQ1_dBgain", 12.0f }, { "EQ1_Q", 8.0f }, { "EQ4_dBgain", -12.0f }, { "EQ6_dBgain", 9.0f } });
                   },
                   holdAtSeven<TonalisAudioProcessor> });
#endif
#if defined(ONSET_DYNAMICS)
    // The noise (RMS -16.8 dBFS) is compressed by about 6.6 dB over the -30 dB threshold, and
    // expanded by about 6.8 dB below the gate's -10 dB threshold.
    r.push_back ({ "compressor", [] { return make<SqueezoAudioProcessor> ({}); }, holdAtSeven<SqueezoAudioProcessor> });
    r.push_back ({ "gate", [] { return make<FloorixAudioProcessor> ({ { "threshold", -10.0f } }); },
                   holdAtSeven<FloorixAudioProcessor> });
#endif
#if defined(ONSET_DELAY)
    // The default tap: 50 ms at -6 dB.
    r.push_back ({ "delay", [] { return make<EchonaAudioProcessor> ({}); }, holdAtSeven<EchonaAudioProcessor> });
#endif
#if defined(ONSET_MONITOR)
    // Stereo decoding, whose two outputs are compared whole.
    r.push_back ({ "monitor",
                   [] {
                       static const vanto::test::ScopedUniqueFolder data ("vanto-onset-monitor");
                       return make<DuophonAudioProcessor> ({ { "method", 0.0f } }, data.folder);
                   },
                   holdAtSeven<DuophonAudioProcessor> });
#endif
    return r;
}

/** Uniform noise of RMS -16.8 dBFS: on channels 0 to 3 throughout, on channels 4 to 63 in the first
    passage and from the onset's block on. */
juce::AudioBuffer<float> onsetInput()
{
    juce::AudioBuffer<float> in (numChannels, numBlocks * blockSize);
    in.clear();
    std::mt19937 random (20261218);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            if (ch < 4 || i < firstPassageBlocks * blockSize || i >= onsetBlock * blockSize)
                in.setSample (ch, i, noise (random));
    return in;
}

/** The processor's output channels for the whole input, block by block, and its working order
    in each block. */
std::pair<juce::AudioBuffer<float>, std::vector<int>> run (juce::AudioProcessor& p, const juce::AudioBuffer<float>& in,
                                                            const std::function<int()>& workingOrder)
{
    const int ins = p.getTotalNumInputChannels(), outs = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> out (outs, in.getNumSamples());
    std::vector<int> orders;

    p.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> block (juce::jmax (ins, outs), blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        block.clear();
        for (int ch = 0; ch < ins; ++ch)
            block.copyFrom (ch, 0, in, ch, b * blockSize, blockSize);
        p.processBlock (block, midi);
        for (int ch = 0; ch < outs; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        orders.push_back (workingOrder());
    }
    return { std::move (out), orders };
}

struct Difference
{
    float largest = 0.0f;
    double errorDb = -400.0; // error energy relative to the reference's
};

Difference differenceOf (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& ref, int firstChannel,
                         int endChannel, int firstSample, int endSample)
{
    Difference d;
    double error = 0.0, energy = 0.0;
    for (int ch = firstChannel; ch < endChannel; ++ch)
        for (int i = firstSample; i < endSample; ++i)
        {
            const double e = (double) out.getSample (ch, i) - ref.getSample (ch, i);
            d.largest = std::max (d.largest, (float) std::abs (e));
            error += e * e;
            energy += (double) ref.getSample (ch, i) * ref.getSample (ch, i);
        }
    if (error > 0.0 && energy > 0.0)
        d.errorDb = 10.0 * std::log10 (error / energy);
    return d;
}

int workingOrderOf (juce::AudioProcessor& p)
{
    if (auto* frame = dynamic_cast<vanto::SoundFieldProcessor*> (&p))
        return frame->getWorkingOrder();
#if defined(ONSET_MONITOR)
    if (auto* monitor = dynamic_cast<DuophonAudioProcessor*> (&p))
        return monitor->getWorkingOrder();
#endif
    return -1;
}
} // namespace

TEST (OrderOnset, ProcessedFromTheFirstBlockAsAtOrderSevenFromTheStart)
{
    const auto in = onsetInput();
    const int onset = onsetBlock * blockSize;

    for (const auto& row : rows())
    {
        SCOPED_TRACE (row.name);

        auto reference = row.make();
        row.holdSeventhOrder (*reference);
        const auto [ref, refOrders] = run (*reference, in, [&] { return workingOrderOf (*reference); });

        auto processor = row.make();
        const auto [out, orders] = run (*processor, in, [&] { return workingOrderOf (*processor); });

        // Else the comparison would show nothing: before the onset the processor works at order 1.
        ASSERT_EQ (orders[onsetBlock - 1], 1) << "first-order material before the onset";
        EXPECT_EQ (orders[onsetBlock], 7) << "the order the editor shows rises in the onset's block";

        // The channels above the old order; a decoder to fewer channels (the monitor's two
        // outputs) draws every output from the whole field, so all of them are compared.
        const int outs = out.getNumChannels();
        const int first = outs > 4 ? 4 : 0;
        const auto firstBlocks = differenceOf (out, ref, first, outs, onset, onset + 10 * blockSize);
        const auto after = differenceOf (out, ref, first, outs, onset, out.getNumSamples());
        EXPECT_LE (after.largest, tolerance)
            << "channels " << first << " to " << outs - 1 << " from the onset: error energy in the first 10 blocks "
            << firstBlocks.errorDb << " dB, over all " << after.errorDb << " dB of the reference's";

        // W (or the first output) as at order 7 throughout: no step where the order changes.
        const auto w = differenceOf (out, ref, 0, 1, 0, out.getNumSamples());
        const auto wAtOnset = differenceOf (out, ref, 0, 1, onset, onset + 2 * blockSize);
        EXPECT_LE (w.largest, tolerance) << "channel 0 departs from the reference by up to " << w.largest
                                         << " (in the onset's two blocks " << wAtOnset.largest << ")";
    }
}
