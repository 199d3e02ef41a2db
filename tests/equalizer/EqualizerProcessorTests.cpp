// The equaliser's processor as the host and the editor see it: parameters with their texts and
// host indices, the mirrors, preparation, the response grid, and stored state (round trips,
// rejected blobs, mirrors bound again after every load).

#include "EqualizerTestSupport.h"
#include "StateBlobBytes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace equalizer_test;
using vanto::test::loadState;
using vanto::test::savedState;

namespace
{
std::vector<float> allValues (TonalisAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter&> (*parameter).convertFrom0to1 (parameter->getValue()));
    return values;
}

/** Random values every parameter can hold exactly: on its step, within its range. */
void randomiseAll (TonalisAudioProcessor& p, std::mt19937& rng)
{
    for (auto* parameter : p.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const float v = ranged.convertFrom0to1 (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
        ranged.setValueNotifyingHost (ranged.convertTo0to1 (v));
    }
}
} // namespace

//==============================================================================
TEST (EqualizerParameters, DeclaredAsTheHostSeesThem)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "OrvelEqualizer");
    EXPECT_EQ (p->parameters.state.getType().toString(), "VantoEqualizerParams");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getTotalNumInputChannels(), 64);

    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 41);

    struct Row
    {
        int index;
        const char* id;
        const char* name;
        float min, max, step, defaultValue;
        const char* label;
    };
    const Row rows[] = {
        { 0, "outputGain", "Output Gain", -24, 24, 0.1f, 0, "dB" },
        { 1, "EQ0_freq", "EQ 1 frequency", 20, 20000, 0.001f, 50, "Hz" },
        { 2, "EQ0_dBgain", "EQ 1 gain", -24, 24, 0.01f, 0, "" },
        { 3, "EQ0_Q", "EQ 1 Q", 0.1f, 24, 0.00001f, 1, "" },
        { 4, "EQ0_type", "EQ1 type", 0, 6, 1, 2, "" },
        { 5, "EQ0_bypass", "EQ1 bypass", 0, 1, 1, 0, "" },
        { 6, "EQ1_freq", "EQ 2 frequency", 20, 20000, 0.001f, 125, "Hz" },
        { 12, "EQ2_dBgain", "EQ 3 gain", -24, 24, 0.01f, 0, "" },
        { 18, "EQ3_Q", "EQ 4 Q", 0.1f, 24, 0.00001f, 1, "" },
        { 21, "EQ4_freq", "EQ 5 frequency", 20, 20000, 0.001f, 1000, "Hz" },
        { 31, "EQ6_freq", "EQ 7 frequency", 20, 20000, 0.001f, 5000, "Hz" },
        { 36, "EQ7_freq", "EQ 8 frequency", 20, 20000, 0.001f, 10000, "Hz" },
        { 39, "EQ7_type", "EQ8 type", 0, 6, 1, 2, "" },
        { 40, "EQ7_bypass", "EQ8 bypass", 0, 1, 1, 0, "" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[r.index]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, r.id);
        EXPECT_EQ (param->getParameterID().toStdString(), r.id);
        EXPECT_EQ (param->getName (100), r.name);
        EXPECT_EQ (param->range.start, r.min);
        EXPECT_EQ (param->range.end, r.max);
        EXPECT_EQ (param->range.interval, r.step);
        EXPECT_FLOAT_EQ (param->get(), r.defaultValue);
        EXPECT_EQ (param->getLabel(), r.label);
        EXPECT_EQ (p->parameters.getParameter (r.id)->getParameterIndex(), r.index);
    }

    // The skews of frequency and Q: the middle of the control travel.
    EXPECT_NEAR (p->parameters.getParameter ("EQ0_freq")->convertFrom0to1 (0.5f), 20.0f + 19980.0f * std::pow (0.5f, 2.5f), 0.01f);
    EXPECT_NEAR (p->parameters.getParameter ("EQ0_Q")->convertFrom0to1 (0.5f), 0.1f + 23.9f * 0.25f, 1.0e-4f);

    // Every ID follows "EQ", the band from 0, and the suffix; host index 1 + 5n onwards.
    for (int n = 0; n < 8; ++n)
        for (auto [kind, offset] : { std::pair { BandParameter::frequency, 1 }, { BandParameter::gain, 2 }, { BandParameter::q, 3 },
                                     { BandParameter::type, 4 }, { BandParameter::bypass, 5 } })
            EXPECT_EQ (p->parameters.getParameter (TonalisAudioProcessor::parameterID (kind, n))->getParameterIndex(), offset + 5 * n);
}

TEST (EqualizerParameters, BypassAndValueTexts)
{
    auto p = makeProcessor();
    auto* bypass = p->parameters.getParameter ("EQ3_bypass");
    EXPECT_EQ (bypass->getText (0.0f, 100), "Active");
    EXPECT_EQ (bypass->getText (1.0f, 100), "Bypass");
    EXPECT_EQ (bypass->getText (0.49f, 100), "Active");
    EXPECT_EQ (bypass->getText (std::nanf (""), 100), "Bypass");
    EXPECT_EQ (bypass->getValueForText ("Bypass"), 1.0f);
    EXPECT_EQ (bypass->getValueForText ("Active"), 0.0f);
    EXPECT_EQ (bypass->getValueForText ("bypass"), 0.0f);
    EXPECT_EQ (bypass->getValueForText ("1"), 0.0f);

    // The others keep JUCE's texts: decimals from the step.
    EXPECT_EQ (p->parameters.getParameter ("outputGain")->getCurrentValueAsText(), "0.0");
    EXPECT_EQ (p->parameters.getParameter ("EQ4_freq")->getCurrentValueAsText(), "1000.000");
    EXPECT_EQ (p->parameters.getParameter ("EQ4_type")->getCurrentValueAsText(), "2");
}

TEST (EqualizerParameters, MirrorsFollowAndSetTheirParameters)
{
    auto p = makeProcessor();
    const auto check = [&] (int mirror, const juce::String& id) {
        SCOPED_TRACE (id);
        set (*p, id, get (*p, id) == 1.0f ? 0.0f : 1.0f);
        p->parameters.copyState(); // carries parameter changes into the tree, as JUCE's timer does
        EXPECT_EQ (static_cast<float> (p->valueMirrors[static_cast<size_t> (mirror)].getValue()), get (*p, id));

        // Writing a mirror sets the parameter.
        auto* parameter = p->parameters.getParameter (id);
        const float target = parameter->convertFrom0to1 (0.75f);
        p->valueMirrors[static_cast<size_t> (mirror)] = target;
        EXPECT_NEAR (get (*p, id), target, 1.0e-3f);
    };

    for (int b = 0; b < 8; ++b)
    {
        check (b, "EQ" + juce::String (b) + "_freq");
        check (8 + b, "EQ" + juce::String (b) + "_Q");
        check (16 + b, "EQ" + juce::String (b) + "_dBgain");
        check (24 + b, "EQ" + juce::String (b) + "_type");
        check (32 + b, "EQ" + juce::String (b) + "_bypass");
    }
    check (40, "outputGain");
}

TEST (EqualizerPreparation, InputOrderIsScannedEveryTwoHundredMilliseconds)
{
    auto p = makeProcessor();

    // After a first block of a full seventh-order field, only the first-order channels carry
    // signal: the next scan finds order 1. Scans run in the first block after preparation and
    // then once per period.
    struct Row
    {
        double rate;
        int block, period;
    };
    for (const auto& r : { Row { 48000, 512, 18 }, Row { 44100, 32, 275 }, Row { 48000, 9600, 1 } })
    {
        SCOPED_TRACE (juce::String (r.rate) + " Hz, " + juce::String (r.block));
        p->prepareToPlay (r.rate, r.block);
        std::mt19937 rng (3);
        juce::AudioBuffer<float> buffer (64, r.block);
        fillWithNoise (buffer, rng);
        process (*p, buffer);
        ASSERT_EQ (p->getWorkingOrder(), 7);

        int blocks = 0;
        while (p->getWorkingOrder() == 7 && blocks < 1000)
        {
            fillWithNoise (buffer, rng);
            for (int ch = 4; ch < 64; ++ch)
                buffer.clear (ch, 0, r.block);
            process (*p, buffer);
            ++blocks;
        }
        // A period of 1 still scans only every second block.
        EXPECT_EQ (blocks, juce::jmax (2, r.period));
        EXPECT_EQ (p->getWorkingOrder(), 1);
    }
}

TEST (EqualizerPreparation, FiltersAreSizedForTheHighestOrder)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000, 512);
    EXPECT_EQ (p->bands.getNumPreparedGroups(), 16);
    EXPECT_EQ (p->bands.getNumGroups(), 16);
    EXPECT_EQ (p->getDesignSampleRate(), 48000.0);

    // A host that reports no rate keeps the designs at the last one.
    p->prepareToPlay (0.0, 512);
    EXPECT_EQ (p->getDesignSampleRate(), 48000.0);
}

TEST (EqualizerPreparation, ResponseGridSpansTwentyHertzToTwentyKilohertz)
{
    auto p = makeProcessor();
    ASSERT_EQ (p->gridFrequencies.size(), 200u);
    ASSERT_EQ (p->gridLogFrequencies.size(), 200u);
    ASSERT_EQ (p->responseMagnitudes.size(), 200u);

    EXPECT_NEAR (p->gridFrequencies.front(), 20.0, 20.0 * 1.0e-6);
    EXPECT_NEAR (p->gridFrequencies.back(), 20000.0, 20000.0 * 1.0e-5);
    EXPECT_NEAR (p->gridLogFrequencies[1] - p->gridLogFrequencies[0], 0.0347123f, 1.0e-6f);
    for (size_t i = 0; i < 200; ++i)
    {
        EXPECT_EQ (p->gridFrequencies[i], static_cast<double> (std::exp (p->gridLogFrequencies[i])));
        EXPECT_EQ (p->responseMagnitudes[i], 1.0);
        if (i > 0)
        {
            EXPECT_GT (p->gridFrequencies[i], p->gridFrequencies[i - 1]);
        }
    }
}

//==============================================================================
TEST (EqualizerState, RandomRoundTripsRestoreEveryParameter)
{
    std::mt19937 rng (7);
    for (int round = 0; round < 20; ++round)
    {
        auto source = makeProcessor();
        randomiseAll (*source, rng);
        const auto expected = allValues (*source);
        const auto blob = savedState (*source);

        auto restored = makeProcessor();
        randomiseAll (*restored, rng);
        loadState (*restored, blob);
        // Equal up to one step of the parameter: a value read from the text goes through the
        // normalised (skewed) range again, where single precision can land on the next step.
        const auto values = allValues (*restored);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& range = dynamic_cast<juce::RangedAudioParameter&> (*restored->getParameters()[(int) i]).getNormalisableRange();
            ASSERT_NEAR (values[i], expected[i], range.interval + 1.0e-6f * std::abs (expected[i]))
                << "round " << round << ", " << restored->getParameters()[(int) i]->getName (100);
        }
    }
}

// Save, load into a fresh instance, save again: every parameter holds exactly the saved value
// (the frequencies' fine steps on a skewed range included) and the second state is the first.
TEST (EqualizerState, RoundTripsAreExact)
{
    std::mt19937 rng (11);
    int moved = 0;
    for (int round = 0; round < 200; ++round)
    {
        auto source = makeProcessor();
        randomiseAll (*source, rng);
        const auto blob = savedState (*source);

        auto restored = makeProcessor();
        loadState (*restored, blob);
        for (auto* parameter : source->getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
            const float saved = get (*source, id), loaded = get (*restored, id);
            moved += saved != loaded ? 1 : 0;
            EXPECT_EQ (loaded, saved) << "round " << round << ", " << id;
        }
        EXPECT_EQ (savedState (*restored), blob) << "round " << round;
    }
    RecordProperty ("valuesMoved", moved);
}

TEST (EqualizerState, MirrorsAreBoundToTheLoadedTree)
{
    auto p = makeProcessor();
    set (*p, "EQ2_freq", 777.0f);
    const auto blob = savedState (*p);
    set (*p, "EQ2_freq", 300.0f);

    loadState (*p, blob);
    EXPECT_NEAR (get (*p, "EQ2_freq"), 777.0f, 1.0e-3f);
    EXPECT_NEAR (static_cast<float> (p->valueMirrors[2].getValue()), 777.0f, 1.0e-3f);

    // The mirrors refer to the new tree: writing one moves the parameter, and the tree's value
    // is what they share.
    p->valueMirrors[2] = 1234.0f;
    EXPECT_NEAR (get (*p, "EQ2_freq"), 1234.0f, 1.0e-3f);
    p->valueMirrors[40] = -6.0f;
    EXPECT_EQ (get (*p, "outputGain"), -6.0f);
}

TEST (EqualizerState, RejectedBlobsChangeNothingAndKeepTheMirrorsWorking)
{
    using vanto::test::stateBlobAround;
    using vanto::test::stateBlobOf;

    auto p = makeProcessor();
    std::mt19937 rng (11);
    randomiseAll (*p, rng);
    const auto good = savedState (*p);
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    std::vector<std::pair<const char*, juce::MemoryBlock>> rejected = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "count 0", stateBlobAround (goodText, 0) },
        { "count -1", stateBlobAround (goodText, -1) },
        { "cut short", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "another plug-in", stateBlobOf ("<VantoDeesserParams><PARAM id=\"EQ0_freq\" value=\"99\"/></VantoDeesserParams>") },
        { "not XML", stateBlobAround ("EQ0_freq=99") },
        { "non-finite value only", stateBlobOf ("<VantoEqualizerParams><PARAM id=\"EQ0_freq\" value=\"nan\"/></VantoEqualizerParams>") },
    };

    for (auto& [name, blob] : rejected)
    {
        SCOPED_TRACE (name);
        const auto current = allValues (*p);
        loadState (*p, blob);
        EXPECT_EQ (allValues (*p), current);
        // Still bound: a mirror write reaches its parameter.
        p->valueMirrors[0] = 440.0f;
        EXPECT_NEAR (get (*p, "EQ0_freq"), 440.0f, 1.0e-3f);
    }
}

TEST (EqualizerState, RootTagInAnotherCaseIsAccepted)
{
    auto p = makeProcessor();
    loadState (*p, vanto::test::stateBlobOf ("<vantoequalizerparams><PARAM id=\"EQ5_dBgain\" value=\"-7.25\"/></vantoequalizerparams>"));
    EXPECT_EQ (get (*p, "EQ5_dBgain"), -7.25f);
    // Parameters the state does not mention keep their values.
    EXPECT_FLOAT_EQ (get (*p, "EQ5_freq"), 2000.0f);
    p->valueMirrors[16 + 5] = 3.0f;
    EXPECT_EQ (get (*p, "EQ5_dBgain"), 3.0f);
}
