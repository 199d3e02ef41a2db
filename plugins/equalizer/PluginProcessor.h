#pragma once

#include "BandChain.h"
#include "BandDesign.h"
#include "ProcessorFrame.h"
#include "SpectrumAnalyser.h"

#include <array>
#include <atomic>
#include <vector>

/** The equaliser: eight bands of seven filter types in series on every channel of the working
    Ambisonic order, then a ramped output gain on every channel.

    Band changes glide: each band is a smoothed state-variable filter (equalizer::BandChain) that
    moves from its old to its new design over 1024 samples, never louder than the louder of the
    two designs. Only the audio thread designs the filters and decides
    which bands are bypassed (updateCoefficients, once per block, and from prepareToPlay while the
    host does not process); the editor draws its response curve from its own designs of the same
    parameter values (equalizer::designBandInDouble), so it never touches a filter.

    41 juce::Value mirrors of the parameters let the editor's band handles follow them; a state load
    binds them to the new parameter tree, on the message thread (a load on another thread leaves it
    to the message thread). The equaliser's own uses of the tree and the mirrors take the tree lock,
    so a host may save and load state on any thread while the editor is open. Two spectrum analysers see channel 0 before and after the
    equaliser, fed only while an editor exists. */
class TonalisAudioProcessor : public vanto::SoundFieldProcessor, private juce::AsyncUpdater
{
public:
    TonalisAudioProcessor();
    ~TonalisAudioProcessor() override;

    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Loads a stored state through the frame's reader (a malformed blob or another plug-in's
        state changes nothing), then binds the mirrors to the tree as it now is, loaded or not. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    static constexpr int numBands = equalizer::BandChain::numBands;
    static constexpr int numParameters = 1 + 5 * numBands;
    /** dB above and below 0 that the response display spans. */
    static constexpr float gainRange = 24.0f;
    /** A scan of the input order every 200 ms. */
    static constexpr float orderScanPeriodMs = 200.0f;

    /** The five parameters of a band, in the order of their mirrors. */
    enum class BandParameter
    {
        frequency = 0,
        q = 1,
        gain = 2,
        type = 3,
        bypass = 4
    };

    /** "EQ", the band index from 0 and the parameter's suffix: "EQ0_freq", "EQ7_bypass". */
    static juce::String parameterID (BandParameter, int band);
    static inline const juce::String outputGainID { "outputGain" };

    /** Mirror index of a band parameter: band, 8 + band (Q), 16 + band (gain), 24 + band (type),
        32 + band (bypass); outputGainMirror for the output gain. */
    static constexpr int mirrorIndex (BandParameter p, int band) noexcept { return numBands * static_cast<int> (p) + band; }
    static constexpr int outputGainMirror = 5 * numBands;

    /** The state type of the parameter tree and the root tag of a saved state. */
    static juce::Identifier stateType();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Makes every mirror refer to its parameter in the current tree. Message thread. */
    void attachParametersToValues();

    /** Guards what the equaliser itself does with the parameter tree and the values that refer to
        it: state loads and saves, which hosts may call on any thread, and the editor's reads and
        writes through the mirrors on the message thread. Never taken by the audio thread. */
    juce::CriticalSection& getTreeLock() noexcept { return treeLock; }

    /** Message thread: binds the mirrors now if a state load on another thread left that to the
        message thread and it has not happened yet. */
    void rebindMirrorsIfPending();

    /** A band's settings as its parameters hold them at this moment; any thread. */
    equalizer::BandSettings readBandSettings (int band) const noexcept;

    /** The rate the bands are designed for: 44100 until prepareToPlay gives the host's. */
    double getDesignSampleRate() const noexcept { return sampleRate.load(); }

    /** Takes over changed band parameters and, when anything changed (or the sample rate is new),
        designs all eight targets. Audio thread, or while the host does not process. */
    void updateCoefficients() noexcept;

    /** Groups of four channels an order's channels take: ceil((order + 1)^2 / 4). */
    static int groupsForOrder (int order) noexcept { return (vanto::numChannelsForOrder (order) + 3) / 4; }

    //==============================================================================
    /** The response grid: 200 log-spaced frequencies from 20 Hz to 20 kHz, their natural
        logarithms, and the combined response magnitude on them (written by the editor). */
    static constexpr int gridSize = 200;
    std::vector<double> gridFrequencies;
    std::vector<float> gridLogFrequencies;
    std::vector<double> responseMagnitudes;

    juce::AudioProcessorValueTreeState parameters;

    /** Message-thread mirrors of the 41 parameters (see mirrorIndex). */
    std::array<juce::Value, numParameters> valueMirrors;

    /** Channel 0 before and after the equaliser. */
    SpectrumAnalyser preAnalyser, postAnalyser;
    /** The editor's copies of the two smoothed spectra in dB (message thread). */
    std::vector<float> preSpectrum, postSpectrum;
    /** Set while an editor exists: the analysers are fed only then. */
    std::atomic<bool> analyserEnabled { false };

    /** Audio thread (and prepareToPlay / reset); tests read it between blocks. */
    equalizer::BandChain bands;

    /** The band's bypass value as last taken over: 1 bypassed, 0 active. Audio thread. */
    std::array<int, numBands> bypassState {};

private:
    /** Binds the mirrors after a state load made off the message thread. */
    void handleAsyncUpdate() override;

    juce::CriticalSection treeLock;
    std::atomic<double> sampleRate { 44100.0 };
    /** Set by prepareToPlay: the next updateCoefficients designs every band for the new rate. */
    bool designPending = true;

    std::array<float, numBands> lastFreq {}, lastQ {}, lastGainDb {}, lastGainLinear {};
    std::array<int, numBands> lastType {};
    std::array<bool, numBands> lastBypassOn {};

    /** The working order the filters' group counts were last set for; -1 makes the next block
        set them. */
    int lastOrder = -1;
    float lastOutputGain = 1.0f;

    std::array<std::atomic<float>*, numBands> freqParams {}, qParams {}, gainParams {}, typeParams {}, bypassParams {};
    std::atomic<float>* outputGainParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonalisAudioProcessor)
};
