// The de-esser's processor end to end: parameters and state, the three-band split against its
// analytic response, sibilant bursts from plane waves with the microphone steered, block-size
// invariance, recovery from non-finite input, order changes, an unprepared processor, no
// allocation in processBlock, and the order-10 signal path.

#include "AllocationCounter.h"
#include "DeesserTestSupport.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "StateBlobBytes.h"

#include <AmbisonicsBase.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

using namespace deesser_test;
using deesser::AmbiMic;

namespace
{
constexpr double fs = 48000.0;
// At 48 kHz a block of 512 samples lasts about 10.7 ms. Tests that pass other sizes to
// processBlock still prepare with this one, so it is the size the prepared processor expects.
constexpr int blockSize = 512;

// The wrapper type is in force while the constructor runs: the return expression is evaluated
// before the scope object is destroyed, and the scope has ended by the time the caller gets the
// processor.
std::unique_ptr<OrvelDeesserAudioProcessor> makeProcessor()
{
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
    return std::make_unique<OrvelDeesserAudioProcessor>();
}

// Takes the value in the parameter's own units, such as Hz or dB, and normalises it, since
// setValueNotifyingHost expects 0 to 1. The id must exist: the pointer is used without a check, so
// a misspelt id crashes the test instead of failing it.
void set (OrvelDeesserAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** A sound field of order 3 from one direction on a bus of numChannels: a 300 Hz tone of
    amplitude 0.3 all along and, between burstStart and burstEnd, a 6 kHz "s" of amplitude 0.5. */
struct SibilantScene
{
    double azimuth = 0.0, elevation = 0.0;
    int numChannels = 64;
    int order = 3;
    // In samples at 48 kHz: 0.3 s of tone alone, 1.2 s of burst and 1.5 s of tone alone, 144000
    // samples in all. Both burst edges fall on whole cycles of the 6 kHz sine (8 samples each, so
    // 14400 is cycle 1800), and the burst therefore starts and stops at a zero crossing, without a
    // click.
    int burstStart = 14400, burstEnd = 14400 + 57600, length = 14400 + 57600 + 72000;
    double toneAmplitude = 0.3, burstAmplitude = 0.5;

    // Up to order 3 the gains come from the closed forms in the test support, cut to (order + 1)^2
    // entries, for instance 4 at order 1. Above that the closed forms end and the library's own
    // harmonics are used, so only the lower orders are checked against an independent source.
    std::vector<double> gains() const
    {
        if (order <= 3)
        {
            auto y = sn3dUpToThird (azimuth, elevation);
            y.resize (static_cast<size_t> ((order + 1) * (order + 1)));
            return y;
        }
        std::vector<float> y;
        AmbisonicsBase::ambiChannelsSN3D (static_cast<float> (azimuth), static_cast<float> (elevation), order, y);
        return { y.begin(), y.end() };
    }

    // The index counts from the start of the scene, not of the block, so the phase runs on across
    // block borders and the signal is the same however it is cut into blocks.
    double signal (int i) const
    {
        double s = toneAmplitude * std::sin (2.0 * pi * 300.0 * i / fs);
        if (i >= burstStart && i < burstEnd)
            s += burstAmplitude * std::sin (2.0 * pi * 6000.0 * i / fs);
        return s;
    }

    void fill (juce::AudioBuffer<float>& b, int first) const
    {
        // Clearing first leaves the channels above the field's order at exact zero, which the
        // tests of silent channels and of the working order rely on. The loop below stops at
        // whichever is smaller, the field's channel count or the buffer's.
        b.clear();
        const auto y = gains();
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double s = signal (first + i);
            for (size_t ch = 0; ch < y.size() && static_cast<int> (ch) < b.getNumChannels(); ++ch)
                b.setSample (static_cast<int> (ch), i, static_cast<float> (y[ch] * s));
        }
    }
};

/** The whole output of a run, and what was seen along the way. */
struct Run
{
    juce::AudioBuffer<float> output;
    // Stays empty when the scene stops before burstEnd, as in the runs that shorten length; meanDb
    // must not be called on it then.
    std::vector<float> gainAtBurstEnd;  // the gains of the block that ends the burst
    float gainLevelAtBurstEnd = 0.0f, bandLevelAtBurstEnd = 0.0f;
    std::vector<float> lastGains;
};

/** Runs a scene through a processor block by block; sizes() gives the size of each block. */
Run runScene (OrvelDeesserAudioProcessor& p, const SibilantScene& scene, const std::function<int (int)>& sizes,
              const std::function<void (juce::AudioBuffer<float>&, int, int)>& tamper = {})
{
    // Steps of each round: fill the block, let tamper spoil it, process it in place, store the
    // result. The index counts blocks, empty ones included, while start moves only by the samples
    // processed, so sizes() may return 0 now and then but must not do so for ever, or the loop
    // does not end.
    Run run;
    run.output.setSize (scene.numChannels, scene.length);
    juce::AudioBuffer<float> block (scene.numChannels, 4096);
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start < scene.length; ++index)
    {
        const int n = std::min (sizes (index), scene.length - start);
        // The last argument keeps the storage already allocated, so blocks of up to 4096 samples
        // reuse one buffer. The old content is not kept, which does no harm because fill() clears
        // the block.
        block.setSize (scene.numChannels, n, false, false, true);
        scene.fill (block, start);
        if (tamper)
            tamper (block, start, index);
        p.processBlock (block, midi);
        for (int ch = 0; ch < scene.numChannels; ++ch)
            if (n > 0)
                run.output.copyFrom (ch, start, block, ch, 0, n);

        // True for the one block that holds the burst's last sample. With blocks of 512 and the
        // burst ending at 72000, that is block 140, samples 71680 to 72191, so 192 of its 512
        // gains already belong to the time after the burst. The values are copied here because
        // later blocks go on changing the meters and gains.
        if (start < scene.burstEnd && start + n >= scene.burstEnd && n > 0)
        {
            const float* g = p.signalPath.lastGains();
            run.gainAtBurstEnd.assign (g, g + p.signalPath.numLastGains());
            run.gainLevelAtBurstEnd = p.gainLevel.load();
            run.bandLevelAtBurstEnd = p.bandLevel.load();
        }
        start += n;
    }
    const float* g = p.signalPath.lastGains();
    run.lastGains.assign (g, g + p.signalPath.numLastGains());
    return run;
}

// Averages the decibel values, not the linear gains, so the result can be set directly against a
// reduction predicted in dB. Reduction comes out negative. An empty vector would give 0 / 0, and a
// gain of 0 minus infinity.
double meanDb (const std::vector<float>& gains)
{
    double sum = 0.0;
    for (float g : gains)
        sum += toDb (g);
    return sum / static_cast<double> (gains.size());
}

double maxAbs (const juce::AudioBuffer<float>& b, int ch, int start, int n)
{
    return static_cast<double> (b.getMagnitude (ch, start, n));
}
} // namespace

//==============================================================================
TEST (DeesserProcessor, DeclaresItsParametersAndIdentity)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "OrvelDeesser");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->parameters.state.getType().toString(), "VantoDeesserParams");
    EXPECT_EQ (p->maxOrder, 7);
    EXPECT_EQ (p->getTotalNumInputChannels(), 64);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 64);
    // The meters' resting values before any audio: a gain of 1 means no reduction. The working
    // order likewise starts at the highest order, 7, whose (7 + 1)^2 = 64 channels fill the bus.
    EXPECT_EQ (p->gainLevel.load(), 1.0f);
    EXPECT_EQ (p->bandLevel.load(), 0.0f);
    EXPECT_EQ (p->getWorkingOrder(), 7);

    struct Row
    {
        const char* id;
        const char* name;
        float min, max, step, defaultValue;
        const char* label;
    };
    // Compared with the parameter list by index, so the order of the rows is part of what is
    // checked, as are exact strings like the leading space in the ratio's label.
    const Row rows[] = {
        { "virtualMicAzimuth", "Virtual Mic Azimuth", -180, 180, 0.1f, 0, "deg" },
        { "virtualMicElevation", "Virtual Mic Elevation", -90, 90, 0.1f, 0, "deg" },
        { "virtualMicFocus", "Virtual Mic Focus", 0, 100, 1, 0, "%" },
        { "bandCentre", "Band Centre Frequency", 1000, 14000, 1, 5000, "Hz" },
        { "bandWidth", "Band Width", 0.1f, 3, 0.1f, 1, "Octaves" },
        { "threshold", "Threshold", -90, 0, 0.1f, -25, "dB" },
        { "ratio", "Ratio", 1, 20, 0.1f, 4, " : 1" },
        { "attackTime", "Attack Time", 5, 250, 0.1f, 40, "ms" },
        { "releaseTime", "Release Time", 5, 250, 0.1f, 40, "ms" },
    };
    const auto& params = p->getParameters();
    // Nine float parameters and the monitor switch at index 9. The assertion has to stop the test
    // on a mismatch, because the indices below rely on this size.
    ASSERT_EQ (params.size(), 10);
    for (int i = 0; i < 9; ++i)
    {
        const auto& r = rows[i];
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (f, nullptr) << r.id;
        EXPECT_EQ (f->paramID, r.id);
        EXPECT_EQ (f->getName (100), r.name);
        EXPECT_EQ (f->getVersionHint(), 0);
        EXPECT_EQ (f->range.start, r.min) << r.id;
        EXPECT_EQ (f->range.end, r.max) << r.id;
        EXPECT_EQ (f->range.interval, r.step) << r.id;
        EXPECT_EQ (f->range.skew, 1.0f) << r.id;
        EXPECT_EQ (f->get(), r.defaultValue) << r.id;
        EXPECT_EQ (f->getLabel(), r.label) << r.id;
    }
    auto* monitor = dynamic_cast<juce::AudioParameterBool*> (params[9]);
    ASSERT_NE (monitor, nullptr);
    EXPECT_EQ (monitor->paramID, "monitorBand");
    EXPECT_EQ (monitor->getName (100), "Monitor");
    EXPECT_FALSE (monitor->get());
}

TEST (DeesserProcessor, StateRoundTripsAndIgnoresAnotherPlugInsState)
{
    auto p = makeProcessor();
    // Each value differs from its default, for instance a ratio of 12.5 against 4, so a restore
    // that did nothing would be noticed. The parameters left alone are compared as well and must
    // come back at their defaults.
    set (*p, "virtualMicAzimuth", -35.5f);
    set (*p, "virtualMicFocus", 70.0f);
    set (*p, "bandCentre", 7300.0f);
    set (*p, "ratio", 12.5f);
    set (*p, "monitorBand", 1.0f);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);

    auto restored = makeProcessor();
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (int i = 0; i < p->getParameters().size(); ++i)
        EXPECT_EQ (restored->getParameters()[i]->getValue(), p->getParameters()[i]->getValue()) << i;

    // Another plug-in's state changes nothing; the root tag in another letter case is ours.
    const auto foreign = vanto::test::stateBlobOf (R"(<VantoEqualizerParams><PARAM id="ratio" value="2"/></VantoEqualizerParams>)");
    restored->setStateInformation (foreign.getData(), static_cast<int> (foreign.getSize()));
    // The foreign blob holds a ratio of 2, which must not get through. The blob after it has the
    // same form apart from the root tag and does set the ratio to 2, which shows that the first
    // was turned down for its tag and not because it could not be read.
    EXPECT_FLOAT_EQ (restored->parameters.getRawParameterValue ("ratio")->load(), 12.5f);

    const auto otherCase = vanto::test::stateBlobOf (R"(<vantodeesserparams><PARAM id="ratio" value="2"/></vantodeesserparams>)");
    restored->setStateInformation (otherCase.getData(), static_cast<int> (otherCase.getSize()));
    EXPECT_FLOAT_EQ (restored->parameters.getRawParameterValue ("ratio")->load(), 2.0f);
}

TEST (DeesserProcessor, PreparationSetsMeterCoefficientAndDetectorGlides)
{
    // The coefficient is 1 - exp(-4 * block / rate): 4 * 512 / 48000 = 0.0426667 here, and 4 *
    // 1024 / 44100 = 0.09288 gives the 0.088697 of the next line. A rate of 0 cannot be divided by
    // and yields that same 44.1 kHz value.
    EXPECT_NEAR (OrvelDeesserAudioProcessor::meterCoefficientFor (48000.0, 512), 1.0 - std::exp (-0.0426667), 1.0e-6);
    EXPECT_NEAR (OrvelDeesserAudioProcessor::meterCoefficientFor (44100.0, 1024), 0.088697, 1.0e-6);
    EXPECT_EQ (OrvelDeesserAudioProcessor::meterCoefficientFor (0.0, 512), 0.088697f);

    auto p = makeProcessor();
    p->prepareToPlay (96000.0, 256);
    EXPECT_EQ (p->signalPath.detectorHighpass->numSteps, 2229);
    EXPECT_NEAR (p->getMeterCoefficient(), 1.0 - std::exp (-4.0 * 256 / 96000.0), 1.0e-6);
    EXPECT_EQ (p->signalPath.getSampleRate(), 96000.0);
}

//==============================================================================
TEST (DeesserProcessor, AtUnityGainTheBandsSumToTheAnalyticSplitAndMonitorGivesTheMiddleBand)
{
    struct Row
    {
        double rate;
        float centre, width;
    };
    // The rows go from a narrow band of 0.1 octaves to a wide one of 3. In the last row the centre
    // of 14000 Hz lies above half the sample rate, 11025 Hz, so the edges that bandEdgesFor
    // returns for such a request must still give the analytic response.
    for (const auto& r : { Row { 48000.0, 5000.0f, 1.0f }, Row { 48000.0, 2000.0f, 0.1f }, Row { 44100.0, 8000.0f, 3.0f },
                           Row { 96000.0, 12000.0f, 0.5f }, Row { 22050.0, 14000.0f, 0.1f } })
        for (bool monitor : { false, true })
        {
            auto p = makeProcessor();
            set (*p, "threshold", 0.0f); // an impulse never reaches 0 dB RMS: the gain stays exactly 1
            set (*p, "bandCentre", r.centre);
            set (*p, "bandWidth", r.width);
            set (*p, "monitorBand", monitor ? 1.0f : 0.0f);
            // Prepared after the parameters are set: the measured response is compared with one
            // fixed pair of edges, so the filters must stand at these settings when the impulse
            // arrives in the first block.
            p->prepareToPlay (r.rate, blockSize);

            // 8192 samples, long enough for the impulse response to die away. Because the input is
            // a single 1 at sample 0, the DFT of channel 0 is the frequency response itself and
            // needs no division by the input's spectrum.
            const int length = 16 * blockSize;
            std::vector<float> response;
            juce::AudioBuffer<float> block (64, blockSize);
            juce::MidiBuffer midi;
            for (int start = 0; start < length; start += blockSize)
            {
                block.clear();
                if (start == 0)
                    block.setSample (0, 0, 1.0f);
                p->processBlock (block, midi);
                response.insert (response.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
            }
            // Only channel 0 carries a signal, yet the expected order is 1 and not 0. The bus
            // starts at order 7, so the processor must have come down to it within these sixteen
            // blocks.
            ASSERT_EQ (p->getWorkingOrder(), 1);
            for (float g : std::vector<float> (p->signalPath.lastGains(), p->signalPath.lastGains() + blockSize))
                ASSERT_EQ (g, 1.0f);

            const auto edges = deesser::bandEdgesFor (r.centre, r.width, r.rate);
            // The starting values let the first frequencies replace them: the minimum records dips
            // below 0 dB only, and the maximum starts far below any level the split reaches.
            double lowestDb = 0.0, highestDb = -100.0;
            // Stops at 0.49 of the rate because the analytic formulas use tan(pi f / fs), which
            // grows without bound at half the rate.
            for (double f : logSpacedFrequencies (30.0, 0.49 * r.rate, 60))
            {
                // The comparison is between complex values, so phase and polarity count as well as
                // level. The middle band carries a minus sign, -LP2 HP1, and a monitor output of
                // the opposite sign would fail here.
                const auto split = analyticSplit (f, edges.lower, edges.upper, r.rate);
                const auto expected = monitor ? split.mid : split.sum();
                const auto measured = dft (response.data(), length, f, r.rate);
                ASSERT_LT (std::abs (measured - expected), 2.0e-4)
                    << f << " Hz; " << r.centre << " Hz, " << r.width << " oct @ " << r.rate << (monitor ? ", monitor" : "");
                lowestDb = std::min (lowestDb, toDb (std::abs (expected)));
                highestDb = std::max (highestDb, toDb (std::abs (expected)));
            }

            // The split as built is not flat: the default band dips about 0.66 dB near its lower edge.
            if (! monitor && r.centre == 5000.0f && r.rate == 48000.0)
            {
                // Both figures are taken from the analytic curve, not from the measured one. They
                // pin down the shape of the formulas; the assertion inside the loop ties the
                // processor to that curve.
                EXPECT_NEAR (lowestDb, -0.66, 0.05);
                EXPECT_NEAR (highestDb, 0.19, 0.05);
            }
        }
}

//==============================================================================
TEST (DeesserProcessor, ASibilantBurstIsReducedAsPredictedWhereTheMicrophoneListens)
{
    struct Row
    {
        double sourceAz, sourceEl;
        float micAz, micEl, focus;
    };
    const Row rows[] = {
        { 0, 0, 0, 0, 100 },       // on axis
        { 90, 0, 0, 0, 100 },      // 90 degrees off with full focus: -18 dB, below the threshold
        { -120, 30, 0, 0, 0 },     // focus 0 hears every direction alike
        { 135, -40, 135, -40, 100 }, // steered at the source
        { 0, 0, 0, 90, 100 },      // steered 90 degrees away
        { 30, 0, 0, 0, 100 },      // 30 degrees off: ((1 + cos 30) / 2)^3
        { 170, 0, 0, 0, 50 },      // fractional order 1.5, almost behind
    };

    for (const auto& r : rows)
    {
        auto p = makeProcessor();
        set (*p, "virtualMicAzimuth", r.micAz);
        set (*p, "virtualMicElevation", r.micEl);
        set (*p, "virtualMicFocus", r.focus);
        p->prepareToPlay (fs, blockSize);

        SibilantScene scene;
        scene.azimuth = r.sourceAz;
        scene.elevation = r.sourceEl;
        const auto run = runScene (*p, scene, [] (int) { return blockSize; });
        const std::string where = std::to_string (r.sourceAz) + ", " + std::to_string (r.sourceEl) + " heard at "
                                  + std::to_string (r.micAz) + ", " + std::to_string (r.micEl) + " focus "
                                  + std::to_string (r.focus);
        ASSERT_EQ (p->getWorkingOrder(), 3) << where;

        // The microphone's gain towards the source, from its own weights (the in-phase pattern).
        AmbiMic reference (7);
        // Focus from 0 to 100 maps onto a microphone order from 0 to the field's order of 3, so a
        // focus of 50 gives 1.5.
        const float x = 3.0f * r.focus / 100.0f;
        std::vector<float> wave;
        for (double v : scene.gains())
            wave.push_back (static_cast<float> (v));
        // Priming with the same direction and order that render() is given means the microphone
        // has nothing to glide to, and a single sample is enough. Each input channel is one
        // constant, its harmonic's gain, so the one output sample is the gain towards the source.
        reference.prime (r.micAz, r.micEl, x);
        std::vector<float> one (1);
        std::vector<std::vector<float>> constant;
        std::vector<const float*> inputs;
        for (float v : wave)
            constant.emplace_back (1, v);
        for (auto& c : constant)
            inputs.push_back (c.data());
        reference.render (inputs.data(), 16, one.data(), 1, r.micAz, r.micEl, x);
        const double pattern = one[0];
        if (r.focus == 100.0f)
        {
            // At full focus the pattern has a closed form, which checks the reference microphone
            // itself before the prediction leans on it: at 30 degrees ((1 + 0.866) / 2)^3 = 0.812,
            // at 90 degrees 0.125. Lower focus values are not covered by this formula.
            EXPECT_NEAR (pattern, std::pow ((1.0 + cosAngleBetween (r.sourceAz, r.sourceEl, r.micAz, r.micEl)) / 2.0, 3),
                         1.0e-5) << where;
        }

        // The detector's level at the end of the burst, and the reduction the curve gives it.
        const auto edges = deesser::bandEdgesFor (5000.0f, 1.0f, fs);
        // The detector hears the band between the two edges: a high-pass at the lower one followed
        // by a low-pass at the upper one. Only the magnitude matters for a level.
        const auto detector = [&] (double f) {
            return std::abs (analyticHighpass (f, edges.lower, fs) * analyticLowpass (f, edges.upper, fs));
        };
        const double s = scene.burstAmplitude * detector (6000.0) * pattern;
        const double t = scene.toneAmplitude * detector (300.0) * pattern;
        // One-pole averaging of the squared signal over 200 ms, or 9600 samples. The burst lasts
        // 57600 samples, six time constants, so its power has grown to 1 - exp(-6) = 0.9975 of the
        // final value. The tone has been running since sample 0 and is taken as settled.
        const double alphaRms = std::exp (-1000.0 / (fs * 200.0));
        const double grown = 1.0 - std::pow (alphaRms, scene.burstEnd - scene.burstStart);
        // A sine of amplitude A has the mean square A^2 / 2, and the powers of the two tones add
        // because their frequencies differ.
        const double level = 10.0 * std::log10 ((s * s * grown + t * t) / 2.0);
        // With the default threshold of -25 dB and ratio of 4, three quarters of the excess is
        // taken away: a level of -17 dB is 8 dB over and gives 6 dB of reduction. At or below the
        // threshold nothing is reduced.
        const double predicted = level > -25.0 ? (level - -25.0) * (1.0 - 1.0 / 4.0) : 0.0;

        const double measured = -meanDb (run.gainAtBurstEnd);
        EXPECT_NEAR (measured, predicted, 0.2) << where << ", level " << level;
        if (predicted == 0.0)
        {
            // Below the threshold the gain must stay practically at 1, so this bound is much
            // tighter than the 0.2 dB allowed above.
            EXPECT_LT (measured, 0.01) << where;
        }
        else
        {
            EXPECT_LT (run.gainLevelAtBurstEnd, 0.9f) << where;
        }
        EXPECT_GT (run.bandLevelAtBurstEnd, 0.0f) << where;

        // The 6 kHz and 300 Hz parts of channel 0 over the burst's last 100 ms: the split with the
        // gain applied to its middle band.
        const int window = 4800, from = scene.burstEnd - window;
        // Uses the measured gain and not the predicted one, so an error in the detector is
        // reported by the check above and this one judges the split alone.
        const double g = std::pow (10.0, -measured / 20.0);
        for (auto [f, amplitude] : { std::pair { 6000.0, scene.burstAmplitude }, std::pair { 300.0, scene.toneAmplitude } })
        {
            const auto expected = amplitude * std::abs (analyticSplit (f, edges.lower, edges.upper, fs).sum (g));
            const auto got = 2.0 * std::abs (dft (run.output.getReadPointer (0, from), window, f, fs)) / window;
            EXPECT_NEAR (got, expected, 0.02 * expected) << where << " at " << f << " Hz";
        }

        // One gain for the whole field: every channel of the order is its harmonic times channel 0,
        // and the channels above it stay exactly silent.
        const auto y = scene.gains();
        // The first SN3D gain is 1, so channel 0 is the plain signal and channel ch must equal
        // y[ch] times it. This is checked over the whole run, attack and release included, where a
        // gain that differed between channels would show.
        for (int ch = 1; ch < 16; ++ch)
        {
            double worst = 0.0;
            for (int i = 0; i < scene.length; ++i)
                worst = std::max (worst, std::abs (run.output.getSample (ch, i) - y[static_cast<size_t> (ch)] * run.output.getSample (0, i)));
            EXPECT_LT (worst, 2.0e-5) << where << ", channel " << ch;
        }
        for (int ch = 16; ch < 64; ++ch)
            ASSERT_EQ (maxAbs (run.output, ch, 0, scene.length), 0.0) << where << ", channel " << ch;

        // 1.5 s after the burst the gain is back at 1.
        for (float gain : run.lastGains)
            ASSERT_GT (gain, 0.999f) << where;
        EXPECT_GT (p->gainLevel.load(), 0.97f) << where;
    }
}

//==============================================================================
TEST (DeesserProcessor, BlockSizesDoNotChangeTheResult)
{
    SibilantScene scene;
    scene.azimuth = 20.0;
    scene.length = 96000;
    scene.burstEnd = 60000;

    auto processorAt = [] {
        auto p = makeProcessor();
        set (*p, "virtualMicFocus", 60.0f);
        // Ten dB below the default threshold, so the gain is moving for a good part of the run.
        // With a constant gain of 1, differences in how detector and gain follow the block borders
        // would stay hidden.
        set (*p, "threshold", -35.0f);
        p->prepareToPlay (fs, blockSize);
        return p;
    };

    auto reference = processorAt();
    const auto expected = runScene (*reference, scene, [] (int) { return blockSize; });

    // The first block equal to the reference's, so the microphone leaves its primed order the same
    // way; then sizes from 0 to beyond the prepared block.
    std::mt19937 rng (5);
    const int sizes[] = { 0, 1, 7, 64, 100, 333, 511, 512, 1300 };
    std::uniform_int_distribution<size_t> pick (0, std::size (sizes) - 1);
    auto p = processorAt();
    const auto got = runScene (*p, scene, [&] (int index) { return index == 0 ? blockSize : sizes[pick (rng)]; });

    for (int ch = 0; ch < 16; ++ch)
    {
        double worst = 0.0;
        for (int i = 0; i < scene.length; ++i)
            worst = std::max (worst, static_cast<double> (std::abs (got.output.getSample (ch, i) - expected.output.getSample (ch, i))));
        EXPECT_LT (worst, 2.0e-5) << ch;
    }
}

TEST (DeesserProcessor, RecoversFromNonFiniteInputWithinABlock)
{
    SibilantScene scene;
    auto reference = makeProcessor();
    reference->prepareToPlay (fs, blockSize);
    const auto expected = runScene (*reference, scene, [] (int) { return blockSize; });

    // A NaN in channel 0 and an infinity in channel 5, in the middle of the burst.
    const int badBlock = 60;
    auto p = makeProcessor();
    p->prepareToPlay (fs, blockSize);
    const auto got = runScene (*p, scene, [] (int) { return blockSize; }, [&] (juce::AudioBuffer<float>& b, int, int index) {
        if (index == badBlock)
        {
            b.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
            b.setSample (5, 200, std::numeric_limits<float>::infinity());
        }
    });

    // From the next block on every output is a number again.
    for (int ch = 0; ch < 64; ++ch)
        for (int i = (badBlock + 1) * blockSize; i < scene.length; ++i)
            ASSERT_TRUE (std::isfinite (got.output.getSample (ch, i))) << ch << " " << i;

    // The de-essing goes on (the gain at the burst's end is reduced as without the fault) and after
    // the burst the output is the reference's again.
    EXPECT_NEAR (meanDb (got.gainAtBurstEnd), meanDb (expected.gainAtBurstEnd), 0.3);
    // The comparison above would also pass if neither run reduced anything; this makes sure that
    // there is a reduction to compare.
    EXPECT_LT (meanDb (got.gainAtBurstEnd), -5.0);
    EXPECT_TRUE (std::isfinite (p->bandLevel.load()));
    EXPECT_TRUE (std::isfinite (p->gainLevel.load()));
    for (int ch = 0; ch < 16; ++ch)
        for (int i = scene.length - 4800; i < scene.length; ++i)
            ASSERT_NEAR (got.output.getSample (ch, i), expected.output.getSample (ch, i), 1.0e-4) << ch << " " << i;
}

//==============================================================================
TEST (DeesserProcessor, AFirstOrderFieldOnTheFullBusProcessesFourChannels)
{
    auto p = makeProcessor();
    p->prepareToPlay (fs, blockSize);
    SibilantScene scene;
    scene.order = 1;
    scene.azimuth = 60.0;
    // 10240 samples end before the burst starts at 14400, so the field is the 300 Hz tone alone.
    scene.length = 20 * blockSize;
    const auto run = runScene (*p, scene, [] (int) { return blockSize; });

    EXPECT_EQ (p->getWorkingOrder(), 1);
    // One filter group serves the four channels of order 1; the 121 channels of order 10 need 31,
    // so a group holds four channels.
    EXPECT_EQ (p->signalPath.bandHighpass->numGroups, 1);
    for (int ch = 4; ch < 64; ++ch)
        ASSERT_EQ (maxAbs (run.output, ch, 0, scene.length), 0.0) << ch;
    // Guards against an output that is silent everywhere. Channel 1 has the gain sin 60 = 0.866,
    // so the tone enters it at about 0.26.
    EXPECT_GT (maxAbs (run.output, 1, 0, scene.length), 0.1);
}

TEST (DeesserProcessor, AChangeOfWorkingOrderLeavesTheRunningChannelsUndisturbed)
{
    // At threshold 0 the gain is 1, so the output is the split alone. When the order falls from 3
    // to 1, channels 0 to 3 go on exactly as in a processor that stays at order 3 (no restart,
    // no click), and the channels above leave silent.
    auto preparedProcessor = [] {
        auto p = makeProcessor();
        set (*p, "threshold", 0.0f);
        p->prepareToPlay (fs, blockSize);
        return p;
    };
    auto p = preparedProcessor();
    auto staying = preparedProcessor();
    // Without the hold this processor would follow the field down to order 1 as well, and there
    // would be nothing undisturbed to compare with.
    staying->holdWorkingOrder (3);

    SibilantScene third, first;
    first.order = 1;
    juce::AudioBuffer<float> block (64, blockSize), copy (64, blockSize);
    juce::MidiBuffer midi;
    int start = 0;
    for (int i = 0; i < 20; ++i, start += blockSize)
    {
        third.fill (block, start);
        // processBlock overwrites its input, so the second processor needs its own copy, taken
        // before the first one runs.
        copy.makeCopyOf (block);
        p->processBlock (block, midi);
        staying->processBlock (copy, midi);
    }
    ASSERT_EQ (p->getWorkingOrder(), 3);

    int blocksAtOrder1 = 0;
    // The order may take some blocks to fall, so up to 20 are allowed and those still at the old
    // order are skipped. The sample position runs on from the first loop, which keeps the tone's
    // phase unbroken over the change.
    for (int i = 0; i < 20 && blocksAtOrder1 < 2; ++i, start += blockSize)
    {
        first.fill (block, start);
        copy.makeCopyOf (block);
        p->processBlock (block, midi);
        staying->processBlock (copy, midi);
        ASSERT_EQ (staying->getWorkingOrder(), 3);
        if (p->getWorkingOrder() != 1)
            continue;
        ++blocksAtOrder1; // the block of the change and the one after it

        for (int ch = 0; ch < 4; ++ch)
            for (int k = 0; k < blockSize; ++k)
                ASSERT_EQ (block.getSample (ch, k), copy.getSample (ch, k)) << ch << " " << k;
        for (int ch = 4; ch < 64; ++ch)
            for (int k = 0; k < blockSize; ++k)
                ASSERT_EQ (block.getSample (ch, k), 0.0f) << ch << " " << k;
    }
    // If the order never fell, every comparison in the loop would have been skipped and the test
    // would pass without checking anything.
    EXPECT_EQ (blocksAtOrder1, 2);
}

TEST (DeesserProcessor, UnpreparedOrPreparedWithoutRateOrBlockPassesAudioThrough)
{
    SibilantScene scene;
    juce::AudioBuffer<float> in (64, 256), block (64, 256);
    // Taken from the start of the burst, so the block contains both the tone and the "s" that a
    // working de-esser would act on.
    scene.fill (in, scene.burstStart);
    juce::MidiBuffer midi;

    auto expectPassThrough = [&] (OrvelDeesserAudioProcessor& p, const char* what) {
        block.makeCopyOf (in);
        p.processBlock (block, midi);
        for (int ch = 0; ch < 64; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (block.getSample (ch, i), in.getSample (ch, i)) << what << " " << ch << " " << i;
        EXPECT_EQ (p.gainLevel.load(), 1.0f) << what;
    };

    auto p = makeProcessor();
    p->reset(); // a host may reset before it prepares
    expectPassThrough (*p, "never prepared");
    p->prepareToPlay (0.0, 256);
    expectPassThrough (*p, "sample rate 0");
    p->prepareToPlay (48000.0, 0);
    expectPassThrough (*p, "block size 0");

    // The same processor has been through two unusable preparations by now, and a valid one must
    // still bring it to life. The changed sample shows that the pass-through checks before were
    // not met by a processor that does nothing at all.
    p->prepareToPlay (48000.0, 256);
    block.makeCopyOf (in);
    p->processBlock (block, midi);
    EXPECT_NE (block.getSample (0, 100), in.getSample (0, 100));
}

TEST (DeesserProcessor, AnEmptyBlockLeavesTheMetersAsTheyAre)
{
    auto p = makeProcessor();
    p->prepareToPlay (fs, blockSize);
    SibilantScene scene;
    // The run stops 40 blocks into the burst, at sample 34880, so the meters are caught while the
    // gain is reduced. At their resting values a reset by the empty block could not be seen.
    scene.length = scene.burstStart + 40 * blockSize;
    runScene (*p, scene, [] (int) { return blockSize; });
    const float band = p->bandLevel.load(), gain = p->gainLevel.load();
    ASSERT_LT (gain, 1.0f);

    juce::AudioBuffer<float> empty (64, 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);
    EXPECT_EQ (p->bandLevel.load(), band);
    EXPECT_EQ (p->gainLevel.load(), gain);
}

//==============================================================================
TEST (DeesserProcessor, ProcessBlockAllocatesNothingWhileFocusOrderAndBandChange)
{
    auto p = makeProcessor();
    p->prepareToPlay (fs, blockSize);

    SibilantScene third, first;
    first.order = 1;
    third.azimuth = 45.0;
    juce::AudioBuffer<float> block (64, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    long long allocations = 0;
    for (int index = 0, start = 0; index < 400; ++index)
    {
        // Parameter changes come from the host between blocks (the listeners may allocate there).
        if (index % 3 == 0)
        {
            set (*p, "virtualMicFocus", 100.0f * unit (rng));
            set (*p, "virtualMicAzimuth", 360.0f * unit (rng) - 180.0f);
            set (*p, "virtualMicElevation", 180.0f * unit (rng) - 90.0f);
            set (*p, "bandCentre", 1000.0f + 13000.0f * unit (rng));
            set (*p, "bandWidth", 0.1f + 2.9f * unit (rng));
            set (*p, "threshold", -60.0f * unit (rng));
            set (*p, "monitorBand", unit (rng) < 0.2f ? 1.0f : 0.0f);
        }
        // Between 1 and blockSize samples, so a block never exceeds the size given to
        // prepareToPlay. The field then alternates every 25 blocks between order 3 and order 1,
        // which makes the working order change in both directions.
        const int n = 1 + static_cast<int> (unit (rng) * (blockSize - 1));
        block.setSize (64, n, false, false, true);
        ((index / 25) % 2 == 0 ? third : first).fill (block, start);

        // Counted on this thread and around processBlock alone: filling the block allocates a
        // vector of gains, and setting parameters may allocate too, and neither is to be charged
        // to the audio path.
        const auto before = vanto::test::allocationsOnThisThread();
        p->processBlock (block, midi);
        allocations += vanto::test::allocationsOnThisThread() - before;
        start += n;
    }
    EXPECT_EQ (allocations, 0);
}

TEST (DeesserSignalPath, DeEssesAnOrderTenFieldOnAllItsChannels)
{
    // Used directly because the processor's own bus ends at order 7. An order-10 field needs (10 +
    // 1)^2 = 121 channels.
    deesser::DeesserSignalPath path (10);
    deesser::DeesserSettings settings;
    settings.focus = 100.0f;
    settings.azimuth = -60.0f;
    settings.elevation = 25.0f;
    path.prepare (fs, blockSize);
    path.reset (settings, 10);
    EXPECT_EQ (path.getNumChannels(), 121);
    EXPECT_EQ (path.bandHighpass->numGroups, 31);

    SibilantScene scene;
    scene.order = 10;
    scene.numChannels = 121;
    scene.azimuth = -60.0;
    scene.elevation = 25.0;
    // Ends at sample 63552, before the burst does, and the last full block reaches 64000, still
    // under 72000. The gains read after the loop are therefore those of a running burst, more than
    // five detector time constants old.
    scene.length = scene.burstStart + 96 * blockSize;
    const auto y = scene.gains();

    juce::AudioBuffer<float> block (121, blockSize);
    for (int start = 0; start < scene.length; start += blockSize)
    {
        scene.fill (block, start);
        path.process (block, 121, 10, settings);
        for (int ch = 1; ch < 121; ++ch)
            for (int i = 0; i < blockSize; i += 7)
                ASSERT_NEAR (block.getSample (ch, i), y[static_cast<size_t> (ch)] * block.getSample (0, i), 2.0e-5) << ch;
    }

    // On axis the order-10 beam hears the burst at full level: the same reduction as on axis at order 3.
    const double measured = -meanDb ({ path.lastGains(), path.lastGains() + path.numLastGains() });
    // A range instead of a prediction: the exact curve is tested at order 3 in the processor, and
    // here it is enough that the beam hears the source at about full level.
    EXPECT_GT (measured, 5.5);
    EXPECT_LT (measured, 7.0);
}
