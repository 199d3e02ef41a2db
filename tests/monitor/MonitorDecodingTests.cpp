// The monitor's signal path for the stereo and UHJ methods: the cardioid decode, the two UHJ phase
// networks against each other, the FIR pair's responses, the reported latency, the output gain
// ramp, and what the not-yet-built binaural method gives.

#include "MonitorTestSupport.h"

#include <complex>
#include <limits>
#include <thread>

using namespace monitor_test;
using vanto::monitor::DecodingMethod;

namespace
{
using Complex = std::complex<double>;

/** Feeds a cosine of frequency f (a whole number of cycles per second) into the first-order
    channels with the given gains, lets the method settle, and returns the complex amplitudes of
    the left and right outputs over one second. */
std::pair<Complex, Complex> steadyResponse (DuophonAudioProcessor& p, double sampleRate, double frequency,
                                            FirstOrderGains gains)
{
    constexpr int blockSize = 512;
    const int settle = 1 << 16;
    const int analysed = static_cast<int> (sampleRate);

    juce::AudioBuffer<float> buffer (64, blockSize);
    Complex left, right;
    const double omega = 2.0 * pi * frequency / sampleRate;
    for (int start = 0; start < settle + analysed; start += blockSize)
    {
        buffer.clear();
        for (int i = 0; i < blockSize; ++i)
        {
            const auto s = static_cast<float> (std::cos (omega * (start + i)));
            buffer.setSample (0, i, gains.w * s);
            buffer.setSample (1, i, gains.y * s);
            buffer.setSample (2, i, gains.z * s);
            buffer.setSample (3, i, gains.x * s);
        }
        process (p, buffer);
        for (int i = 0; i < blockSize; ++i)
        {
            const int n = start + i;
            if (n < settle || n >= settle + analysed)
                continue;
            const Complex e = std::polar (2.0 / analysed, -omega * n);
            left += e * static_cast<double> (buffer.getSample (0, i));
            right += e * static_cast<double> (buffer.getSample (1, i));
        }
    }
    return { left, right };
}

std::unique_ptr<MonitorRig> preparedMonitor (DecodingMethod method, double sampleRate, int blockSize = 512)
{
    auto rig = std::make_unique<MonitorRig>();
    setParameter (*rig->processor, "method", static_cast<float> (method));
    rig->processor->setPlayConfigDetails (64, 2, sampleRate, blockSize);
    rig->processor->prepareToPlay (sampleRate, blockSize);
    return rig;
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

double wrappedDegrees (double radians)
{
    return std::remainder (radians, 2.0 * pi) * 180.0 / pi;
}
} // namespace

//==============================================================================
TEST (MonitorStereoDecode, OpposedCardioids)
{
    auto rig = preparedMonitor (DecodingMethod::stereo, 48000.0);
    auto& p = *rig->processor;

    for (double azimuth : { 90.0, -90.0, 0.0, 30.0 })
    {
        const auto g = planeWaveFrom (azimuth);
        juce::AudioBuffer<float> buffer (64, 256);
        for (int ch = 0; ch < 64; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                const float s = 0.8f * std::sin (0.03f * static_cast<float> (i));
                const float gain = ch == 0 ? g.w : ch == 1 ? g.y : ch == 2 ? g.z : ch == 3 ? g.x : 0.3f; // higher orders play no part
                buffer.setSample (ch, i, gain * s);
            }
        process (p, buffer);

        for (int i = 0; i < 256; ++i)
        {
            const float s = 0.8f * std::sin (0.03f * static_cast<float> (i));
            if (azimuth == 90.0)
            {
                ASSERT_EQ (buffer.getSample (1, i), 0.0f) << "a source at the left gives nothing on the right, sample " << i;
                ASSERT_EQ (buffer.getSample (0, i), s) << i;
            }
            else if (azimuth == -90.0)
            {
                ASSERT_EQ (buffer.getSample (0, i), 0.0f) << i;
                ASSERT_EQ (buffer.getSample (1, i), s) << i;
            }
            else
            {
                ASSERT_NEAR (buffer.getSample (0, i), 0.5f * (g.w + g.y) * s, 1.0e-6f) << azimuth << " " << i;
                ASSERT_NEAR (buffer.getSample (1, i), 0.5f * (g.w - g.y) * s, 1.0e-6f) << azimuth << " " << i;
            }
        }
    }
    EXPECT_EQ (p.getLatencySamples(), 0);
}

//==============================================================================
TEST (MonitorUhjFir, QuadratureResponseIsALeadingHilbertTransformer)
{
    const auto& h = vanto::monitor::uhjFirQuadratureResponse();
    const auto& d = vanto::monitor::uhjFirInPhaseResponse();
    constexpr int c = vanto::monitor::uhjFirDelay;
    ASSERT_EQ (h.size(), 257u);

    for (int n = 0; n < 257; ++n)
        EXPECT_EQ (d[static_cast<size_t> (n)], n == c ? 1.0f : 0.0f) << n;

    EXPECT_EQ (h[c], 0.0f);
    EXPECT_EQ (h[0], 0.0f);
    EXPECT_EQ (h[256], 0.0f);
    for (int n = 1; n <= c; ++n)
    {
        const float after = h[static_cast<size_t> (c + n)], before = h[static_cast<size_t> (c - n)];
        EXPECT_EQ (after, -before) << "antisymmetric at offset " << n;
        if (n % 2 == 0)
            EXPECT_EQ (after, 0.0f) << n;
        else
            EXPECT_LT (after, 0.0f) << n; // leads: the negated -2 / (pi n) taper
    }
    EXPECT_NEAR (h[c + 1], -0.6366, 5.0e-4);
    EXPECT_NEAR (h[c + 3], -2.0 / (3.0 * pi), 1.0e-3);
    EXPECT_LT (std::abs (h[c + 127]), 1.0e-3f) << "tapers towards the ends";

    // Against the delay it leads by exactly 90 degrees, and its magnitude is within 1 % of unity
    // from 0.02 to 0.45 of the sample rate.
    for (double f = 0.02; f <= 0.45; f += 0.0025)
    {
        Complex response;
        for (int n = 0; n < 257; ++n)
            response += static_cast<double> (h[static_cast<size_t> (n)]) * std::polar (1.0, -2.0 * pi * f * (n - c));
        EXPECT_NEAR (std::abs (response), 1.0, 0.01) << f;
        EXPECT_NEAR (response.real(), 0.0, 1.0e-6) << f;
        EXPECT_GT (response.imag(), 0.0) << f;
    }
}

TEST (MonitorUhj, NetworksHoldNinetyDegreesBetweenTheirPaths)
{
    // W alone: left = (0.9397 P - 0.342 Q) / 2, right = (0.9397 P + 0.342 Q) / 2, so the sum and the
    // difference of the outputs give the in-phase (P) and quadrature (Q) paths' responses.
    auto pathResponses = [] (DuophonAudioProcessor& p, double rate, double f) {
        const auto [l, r] = steadyResponse (p, rate, f, { 1.0f, 0.0f, 0.0f, 0.0f });
        return std::pair<Complex, Complex> { (l + r) / 0.9397, (r - l) / 0.342 };
    };

    auto iir = preparedMonitor (DecodingMethod::uhjIir, 44100.0);
    for (double f : { 20.0, 50.0, 200.0, 1000.0, 5000.0, 15000.0, 21000.0 })
    {
        const auto [in, quadrature] = pathResponses (*iir->processor, 44100.0, f);
        EXPECT_NEAR (std::abs (in), 1.0, 1.0e-3) << f;
        EXPECT_NEAR (std::abs (quadrature), 1.0, 1.0e-3) << f;
        EXPECT_NEAR (wrappedDegrees (std::arg (quadrature / in)), 90.0, 0.75) << f << " Hz";
    }

    auto fir = preparedMonitor (DecodingMethod::uhjFir, 44100.0);
    for (double f : { 882.0, 2000.0, 10000.0, 19845.0 })
    {
        const auto [in, quadrature] = pathResponses (*fir->processor, 44100.0, f);
        EXPECT_NEAR (std::abs (in), 1.0, 1.0e-4) << f;
        EXPECT_NEAR (std::abs (quadrature), 1.0, 0.01) << f;
        EXPECT_NEAR (wrappedDegrees (std::arg (quadrature / in)), 90.0, 0.01) << f << " Hz";
        // The in-phase path is the pure 128-sample delay.
        EXPECT_NEAR (wrappedDegrees (std::arg (in) + 2.0 * pi * f * 128.0 / 44100.0), 0.0, 0.01) << f;
    }
}

TEST (MonitorUhj, IirAndFirGiveTheSameImage)
{
    const double frequencies[] = { 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 16000.0 };
    const double azimuths[] = { 0.0, 45.0, 90.0, 135.0, 180.0, -90.0 };

    for (double rate : { 44100.0, 48000.0 })
    {
        auto iir = preparedMonitor (DecodingMethod::uhjIir, rate);
        auto fir = preparedMonitor (DecodingMethod::uhjFir, rate);

        for (double f : frequencies)
        {
            // The decode is linear: measure W, Y and X on their own and combine them per source.
            std::pair<Complex, Complex> iirParts[3], firParts[3];
            const FirstOrderGains unit[3] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 0, 1 } };
            for (int k = 0; k < 3; ++k)
            {
                iirParts[k] = steadyResponse (*iir->processor, rate, f, unit[k]);
                firParts[k] = steadyResponse (*fir->processor, rate, f, unit[k]);
            }

            for (double azimuth : azimuths)
            {
                const auto g = planeWaveFrom (azimuth);
                auto combine = [&g] (const std::pair<Complex, Complex> (&parts)[3]) {
                    return std::pair<Complex, Complex> {
                        double (g.w) * parts[0].first + double (g.y) * parts[1].first + double (g.x) * parts[2].first,
                        double (g.w) * parts[0].second + double (g.y) * parts[1].second + double (g.x) * parts[2].second
                    };
                };
                const auto [li, ri] = combine (iirParts);
                const auto [lf, rf] = combine (firParts);
                SCOPED_TRACE (testing::Message() << rate << " Hz rate, " << f << " Hz, source at " << azimuth);

                // The sense of the image: the phase of D = L - R against S = L + R, in both the
                // same, and as UHJ has it (D leads by the weight of the quadrature part).
                const double az = azimuth * pi / 180.0;
                const double quadratureWeight = -0.342 + 0.7211074 * std::cos (az);
                const double iirPhase = wrappedDegrees (std::arg ((li - ri) / (li + ri)));
                const double firPhase = wrappedDegrees (std::arg ((lf - rf) / (lf + rf)));
                EXPECT_GT (iirPhase * quadratureWeight, 0.0) << iirPhase;
                EXPECT_GT (firPhase * quadratureWeight, 0.0) << firPhase;

                // Magnitudes: each channel agrees where the FIR pair is flat (from 0.02 of the rate
                // up). Below that its quadrature path rolls off, as 257 taps cannot reach lower:
                // each channel stays within 0.5 dB down to 200 Hz, and at 100 Hz the weaker channel
                // loses up to 4.5 dB while the total output level stays within 3 dB.
                const double tolerance = f >= 0.02 * rate ? 0.1 : f >= 200.0 ? 0.5 : 4.5;
                EXPECT_NEAR (dB (std::abs (lf) / std::abs (li)), 0.0, tolerance);
                EXPECT_NEAR (dB (std::abs (rf) / std::abs (ri)), 0.0, tolerance);
                const double powerIir = std::norm (li) + std::norm (ri), powerFir = std::norm (lf) + std::norm (rf);
                EXPECT_NEAR (10.0 * std::log10 (powerFir / powerIir), 0.0, 3.0);

                if (azimuth == 90.0)
                {
                    EXPECT_GT (dB (std::abs (li) / std::abs (ri)), 10.0) << "a left source lands left (IIR)";
                    EXPECT_GT (dB (std::abs (lf) / std::abs (rf)), 10.0) << "a left source lands left (FIR)";
                }
            }
        }
    }
}

TEST (MonitorUhjFir, FirstBlockIsAlreadyFilteredAtAnyRate)
{
    // The pair is in place before the engines run, so an impulse in W comes out as the responses
    // themselves from the very first block, 128 samples late, also at a rate no SH-HRTF set has.
    const auto& h = vanto::monitor::uhjFirQuadratureResponse();
    for (double rate : { 48000.0, 32000.0 })
    {
        auto rig = preparedMonitor (DecodingMethod::uhjFir, rate);
        auto& p = *rig->processor;
        EXPECT_EQ (p.sampleRateSupported.load(), rate == 48000.0);
        EXPECT_EQ (p.getLatencySamples(), 128);

        juce::AudioBuffer<float> buffer (64, 512);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        process (p, buffer);
        for (int n = 0; n < 512; ++n)
        {
            const double q = n < 257 ? static_cast<double> (h[static_cast<size_t> (n)]) : 0.0;
            const double s = n == 128 ? 0.9397 : 0.0;
            ASSERT_NEAR (buffer.getSample (0, n), 0.5 * (s - 0.342 * q), 1.0e-5) << rate << " sample " << n;
            ASSERT_NEAR (buffer.getSample (1, n), 0.5 * (s + 0.342 * q), 1.0e-5) << rate << " sample " << n;
        }
    }
}

TEST (MonitorUhj, LongBlocksAreDecodedInChunks)
{
    // A host that sends more samples than it prepared for gets the same signal as in short blocks.
    for (auto method : { DecodingMethod::uhjIir, DecodingMethod::uhjFir })
    {
        auto whole = preparedMonitor (method, 48000.0, 64);
        auto chunked = preparedMonitor (method, 48000.0, 64);
        juce::AudioBuffer<float> input (64, 300);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 300; ++i)
                input.setSample (ch, i, std::sin (0.01f * static_cast<float> ((ch + 1) * i)));
        input.clear (2, 0, 300);

        juce::AudioBuffer<float> long_ (input);
        process (*whole->processor, long_);
        for (int start = 0; start < 300; start += 64)
        {
            const int n = juce::jmin (64, 300 - start);
            juce::AudioBuffer<float> chunk (64, n);
            for (int ch = 0; ch < 64; ++ch)
                chunk.copyFrom (ch, 0, input, ch, start, n);
            process (*chunked->processor, chunk);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR (chunk.getSample (ch, i), long_.getSample (ch, start + i), 1.0e-5f) << ch << " " << start + i;
        }
    }
}

TEST (MonitorUhj, OneNonFiniteSampleDoesNotLastBeyondItsBlock)
{
    // An infinity or NaN from upstream reaches the outputs in its own block (and, through the FIR
    // pair's history, for at most its length); after that the decode is finite and silent again.
    for (auto method : { DecodingMethod::uhjIir, DecodingMethod::uhjFir })
        for (float bad : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        {
            auto rig = preparedMonitor (method, 48000.0, 64);
            juce::AudioBuffer<float> buffer (64, 64);
            buffer.clear();
            buffer.setSample (1, 10, bad); // Y
            process (*rig->processor, buffer);
            for (int block = 0; block < 20; ++block)
            {
                buffer.clear();
                process (*rig->processor, buffer);
                if (block < 5)
                    continue; // the FIR pair's 257 samples of history
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 64; ++i)
                        ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << static_cast<int> (method) << " " << bad << " block " << block;
            }
        }
}

TEST (MonitorUhj, NothingPlayedBeforeAResetOrPreparationComesOutAfterIt)
{
    // A loud burst, then reset() or a new preparation (at the same or another rate), then silence
    // in: silence out, from the first sample, so a render does not depend on what was played before.
    enum class Action { reset, prepareSameRate, prepareOtherRate };
    for (auto method : { DecodingMethod::uhjIir, DecodingMethod::uhjFir })
        for (auto action : { Action::reset, Action::prepareSameRate, Action::prepareOtherRate })
        {
            SCOPED_TRACE (::testing::Message() << "method " << static_cast<int> (method) << ", action " << static_cast<int> (action));
            auto rig = preparedMonitor (method, 48000.0, 256);
            auto& p = *rig->processor;
            juce::AudioBuffer<float> buffer (64, 256);
            juce::Random random (7);
            for (int block = 0; block < 8; ++block)
            {
                buffer.clear();
                for (int ch : { 0, 1, 3 })
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                process (p, buffer);
            }
            ASSERT_GT (buffer.getMagnitude (0, 0, 256), 0.1f) << "the burst is heard";

            if (action == Action::reset)
                p.reset();
            else
                p.prepareToPlay (action == Action::prepareSameRate ? 48000.0 : 96000.0, 256);

            for (int block = 0; block < 40; ++block)
            {
                buffer.clear();
                process (p, buffer);
                ASSERT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f) << "block " << block;
                ASSERT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f) << "block " << block;
            }
        }
}

TEST (MonitorUhj, SilentBeforeTheFirstPreparation)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    for (float method : { 1.0f, 2.0f })
    {
        setParameter (p, "method", method);
        juce::AudioBuffer<float> buffer (64, 128);
        for (int ch = 0; ch < 64; ++ch)
            for (int i = 0; i < 128; ++i)
                buffer.setSample (ch, i, 0.5f);
        process (p, buffer);
        EXPECT_EQ (buffer.getMagnitude (0, 0, 128), 0.0f) << method;
        EXPECT_EQ (buffer.getMagnitude (1, 0, 128), 0.0f) << method;
    }
}

//==============================================================================
TEST (MonitorLatency, OneHundredTwentyEightSamplesOnlyWhileFirIsSelected)
{
    auto rig = preparedMonitor (DecodingMethod::stereo, 48000.0);
    auto& p = *rig->processor;
    EXPECT_EQ (p.getLatencySamples(), 0);

    const std::pair<DecodingMethod, int> steps[] = {
        { DecodingMethod::uhjFir, 128 }, { DecodingMethod::uhjIir, 0 },  { DecodingMethod::uhjFir, 128 },
        { DecodingMethod::binaural, 0 }, { DecodingMethod::uhjFir, 128 }, { DecodingMethod::stereo, 0 },
    };
    for (const auto& [method, latency] : steps)
    {
        setParameter (p, "method", static_cast<float> (method));
        juce::AudioBuffer<float> buffer (64, 512);
        buffer.clear();
        process (p, buffer);
        EXPECT_EQ (p.methodIndex.load(), static_cast<int> (method));
        // The host hears of it from the message thread.
        EXPECT_TRUE (runUntil ([&] { return p.getLatencySamples() == latency; }))
            << "method " << static_cast<int> (method) << ": " << p.getLatencySamples();
    }

    // reset() may come on the host's processing thread: it takes up the method but leaves telling
    // the host to the message thread; a new preparation tells it at once.
    setParameter (p, "method", 2.0f);
    p.reset();
    EXPECT_EQ (p.methodIndex.load(), 2);
    EXPECT_EQ (p.getLatencySamples(), 0);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 128);
}

TEST (MonitorGain, RampsOverOneBlockThenHolds)
{
    auto rig = preparedMonitor (DecodingMethod::stereo, 48000.0);
    auto& p = *rig->processor;
    constexpr int n = 480;

    // A source at the left with W = Y = 1: left is 1 before the gain.
    auto block = [&p] {
        juce::AudioBuffer<float> buffer (64, n);
        buffer.clear();
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, 1.0f);
            buffer.setSample (1, i, 1.0f);
        }
        process (p, buffer);
        return buffer;
    };

    auto unchanged = block();
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (unchanged.getSample (0, i), 1.0f) << "0 dB leaves samples untouched, " << i;

    setParameter (p, "gain_dB", -6.0f);
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    EXPECT_NEAR (g, 0.501187f, 1.0e-6f);
    auto ramp = block();
    for (int i = 0; i < n; ++i)
    {
        ASSERT_NEAR (ramp.getSample (0, i), 1.0f + static_cast<float> (i) * (g - 1.0f) / n, 1.0e-5f) << i;
        ASSERT_EQ (ramp.getSample (1, i), 0.0f) << i;
    }
    auto held = block();
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (held.getSample (0, i), g) << i;

    // Back up to +24 dB, across a block of no samples: the ramp waits for real samples.
    setParameter (p, "gain_dB", 24.0f);
    juce::AudioBuffer<float> empty (64, 0);
    process (p, empty);
    auto up = block();
    const float top = juce::Decibels::decibelsToGain (24.0f);
    EXPECT_NEAR (up.getSample (0, 0), g, 1.0e-6f);
    EXPECT_NEAR (up.getSample (0, n - 1), g + (n - 1) * (top - g) / n, 1.0e-4f);
}

//==============================================================================
TEST (MonitorOutputs, ExtraOutputsAreSilentWhereTheHostGivesAsManyAsInputs)
{
    // Cubase may run the monitor with its output as wide as its input.
    MonitorRig rig (vanto::HostIdentity { false, 0, true });
    auto& p = *rig.processor;
    auto layout = p.getBusesLayout();
    layout.outputBuses.getReference (0) = layout.inputBuses[0];
    ASSERT_TRUE (p.setBusesLayout (layout));
    ASSERT_EQ (p.getTotalNumOutputChannels(), 64);

    setParameter (p, "method", 1.0f);
    p.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (64, 128);
    for (int ch = 0; ch < 64; ++ch)
        for (int i = 0; i < 128; ++i)
            buffer.setSample (ch, i, std::sin (0.1f * static_cast<float> (i + ch)));
    process (p, buffer);
    EXPECT_GT (buffer.getMagnitude (0, 0, 128), 0.0f);
    for (int ch = 2; ch < 64; ++ch)
        ASSERT_EQ (buffer.getMagnitude (ch, 0, 128), 0.0f) << ch;
}

//==============================================================================
TEST (MonitorMethodSwitch, FadesWithoutAStepBeyondTheSteadyOutputs)
{
    // A 1 kHz plane wave from 60 degrees to the left at first order. Each method first plays it
    // steadily, then the method switches: around the switch no sample-to-sample step of either
    // output may exceed the larger steady step of the two methods by more than a quarter (a fade
    // of 20 ms adds at most 1/960 of the two outputs' difference per sample).
    constexpr double rate = 48000.0, frequency = 1000.0;
    constexpr int blockSize = 256;
    const auto gains = planeWaveFrom (60.0);
    const double omega = 2.0 * pi * frequency / rate;

    for (int from = 0; from < 4; ++from)
        for (int to = 0; to < 4; ++to)
        {
            if (from == to)
                continue;
            SCOPED_TRACE (::testing::Message() << "from method " << from << " to method " << to);
            auto rig = preparedMonitor (DecodingMethod::binaural, rate, blockSize);
            auto& p = *rig->processor;

            long sample = 0;
            std::vector<float> left, right;
            const auto play = [&] (int blocks) {
                juce::AudioBuffer<float> buffer (64, blockSize);
                for (int b = 0; b < blocks; ++b)
                {
                    buffer.clear();
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto s = static_cast<float> (0.5 * std::sin (omega * static_cast<double> (sample + i)));
                        buffer.setSample (0, i, gains.w * s);
                        buffer.setSample (1, i, gains.y * s);
                        buffer.setSample (3, i, gains.x * s);
                    }
                    sample += blockSize;
                    process (p, buffer);
                    for (int i = 0; i < blockSize; ++i)
                    {
                        left.push_back (buffer.getSample (0, i));
                        right.push_back (buffer.getSample (1, i));
                    }
                }
            };
            // The binaural set of the first order is in place before anything is measured.
            for (int attempt = 0; attempt < 3000 && ! (p.getHrtfOrder() == 1 && p.isHrtfSettled()); ++attempt)
            {
                play (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            ASSERT_EQ (p.getHrtfOrder(), 1);

            setParameter (p, "method", static_cast<float> (from));
            play (75); // 0.4 s
            const auto largestStep = [&] (size_t begin, size_t end) {
                double largest = 0.0;
                for (size_t i = begin + 1; i < end; ++i)
                    largest = std::max ({ largest, std::abs (static_cast<double> (left[i]) - left[i - 1]),
                                          std::abs (static_cast<double> (right[i]) - right[i - 1]) });
                return largest;
            };
            const size_t switchAt = left.size();
            const double steadyFrom = largestStep (switchAt - 9600, switchAt);

            setParameter (p, "method", static_cast<float> (to));
            play (75);
            const size_t end = left.size();
            const double steadyTo = largestStep (end - 9600, end);
            const double atSwitch = largestStep (switchAt - 1, switchAt + 2400); // 50 ms

            ASSERT_GT (std::min (steadyFrom, steadyTo), 0.01) << "both methods play the wave";
            EXPECT_LE (atSwitch, 1.25 * std::max (steadyFrom, steadyTo))
                << "steady steps " << steadyFrom << " and " << steadyTo;
        }
}
