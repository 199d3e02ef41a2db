/*
 * Connects the host to the de-esser's signal path: parameter values go in once per block, and two
 * smoothed levels come out for display. The constructor caches a pointer to the atomic value
 * behind each parameter, readSettings turns these into a plain snapshot, and processBlock hands
 * that snapshot to the signal path along with the detected order. prepareToPlay has to run before
 * blocks are processed, since it prepares the path, sets the meter smoothing and ends in a reset.
 * Saved state passes through the same parameter tree.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
juce::ParameterID pid (const char* id) { return { id, 0 }; }

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name, float min, float max,
                                                           float step, float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (pid (id), name, juce::NormalisableRange<float> (min, max, step),
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

// Loads the atomic once, so the value tested is the value returned even if another thread changes
// it in between. NaN and infinities give the fallback; the pointer itself must not be null.
float readOr (const std::atomic<float>* value, float fallback) noexcept
{
    const float v = value->load();
    return std::isfinite (v) ? v : fallback;
}
} // namespace

juce::Identifier OrvelDeesserAudioProcessor::stateType()
{
    // The pieces join to VantoDeesserParams, which differs from the name given to the base class.
    return juce::Identifier ("Vanto" + juce::String ("De") + juce::String ("esser") + "Params");
}

juce::AudioProcessorValueTreeState::ParameterLayout OrvelDeesserAudioProcessor::createParameterLayout()
{
    // Each numeric entry gives minimum, maximum, step and default in the unit of its label: the
    // threshold runs from -90 to 0 dB in steps of 0.1 and starts at -25.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (floatParameter ("virtualMicAzimuth", "Virtual Mic Azimuth", -180.0f, 180.0f, 0.1f, 0.0f, "deg"));
    layout.add (floatParameter ("virtualMicElevation", "Virtual Mic Elevation", -90.0f, 90.0f, 0.1f, 0.0f, "deg"));
    layout.add (floatParameter ("virtualMicFocus", "Virtual Mic Focus", 0.0f, 100.0f, 1.0f, 0.0f, "%"));
    layout.add (floatParameter ("bandCentre", "Band Centre Frequency", 1000.0f, 14000.0f, 1.0f, 5000.0f, "Hz"));
    layout.add (floatParameter ("bandWidth", "Band Width", 0.1f, 3.0f, 0.1f, 1.0f, "Octaves"));
    layout.add (floatParameter ("threshold", "Threshold", -90.0f, 0.0f, 0.1f, -25.0f, "dB"));
    layout.add (floatParameter ("ratio", "Ratio", 1.0f, 20.0f, 0.1f, 4.0f, " : 1"));
    layout.add (floatParameter ("attackTime", "Attack Time", 5.0f, 250.0f, 0.1f, 40.0f, "ms"));
    layout.add (floatParameter ("releaseTime", "Release Time", 5.0f, 250.0f, 0.1f, 40.0f, "ms"));
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("monitorBand"), "Monitor", false));
    return layout;
}

OrvelDeesserAudioProcessor::OrvelDeesserAudioProcessor()
    : SoundFieldProcessor ("OrvelDeesser"),
      parameters (*this, nullptr, stateType(), createParameterLayout()),
      signalPath (maxOrder)
{
    // getRawParameterValue returns null for an ID the layout lacks, and readOr dereferences
    // without a check, so these strings must match createParameterLayout exactly. The pointers
    // stay valid as long as the parameter tree, which this object owns.
    virtualMicAzimuth = parameters.getRawParameterValue ("virtualMicAzimuth");
    virtualMicElevation = parameters.getRawParameterValue ("virtualMicElevation");
    virtualMicFocus = parameters.getRawParameterValue ("virtualMicFocus");
    bandCentre = parameters.getRawParameterValue ("bandCentre");
    bandWidth = parameters.getRawParameterValue ("bandWidth");
    threshold = parameters.getRawParameterValue ("threshold");
    ratio = parameters.getRawParameterValue ("ratio");
    attackTime = parameters.getRawParameterValue ("attackTime");
    releaseTime = parameters.getRawParameterValue ("releaseTime");
    monitorBand = parameters.getRawParameterValue ("monitorBand");
}

OrvelDeesserAudioProcessor::~OrvelDeesserAudioProcessor() = default;

deesser::DeesserSettings OrvelDeesserAudioProcessor::readSettings() const noexcept
{
    // A fresh settings object supplies the fallbacks: a field whose parameter is not finite keeps
    // its initial value.
    deesser::DeesserSettings s;
    s.azimuth = readOr (virtualMicAzimuth, s.azimuth);
    s.elevation = readOr (virtualMicElevation, s.elevation);
    s.focus = readOr (virtualMicFocus, s.focus);
    s.bandCentre = readOr (bandCentre, s.bandCentre);
    s.bandWidth = readOr (bandWidth, s.bandWidth);
    s.threshold = readOr (threshold, s.threshold);
    s.ratio = readOr (ratio, s.ratio);
    s.attackTime = readOr (attackTime, s.attackTime);
    s.releaseTime = readOr (releaseTime, s.releaseTime);
    // The switch is stored as a float like the others; anything but 0 means on, and a non-finite
    // value reads as off.
    s.monitorBand = readOr (monitorBand, 0.0f) != 0.0f;
    return s;
}

float OrvelDeesserAudioProcessor::meterCoefficientFor (double sampleRate, int samplesPerBlock) noexcept
{
    // Written as a negation so that a NaN rate is caught too.
    if (! (sampleRate > 0.0) || samplesPerBlock <= 0)
        return 0.088697f;
    // 1024 samples at 44100 Hz give an exponent of about -0.0929 and a coefficient of about
    // 0.0887; 512 samples at 48000 Hz give about 0.0418, a smaller step for a shorter block.
    return 1.0f - std::exp (static_cast<float> (-4.0 * samplesPerBlock / sampleRate));
}

//==============================================================================
void OrvelDeesserAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    signalPath.prepare (sampleRate, samplesPerBlock);
    meterCoefficient = meterCoefficientFor (sampleRate, samplesPerBlock);
    prepareOrderDetection (sampleRate, samplesPerBlock);
    // Comes after the path is prepared, and gives it the current parameter values and working
    // order to start from.
    reset();
}

void OrvelDeesserAudioProcessor::reset()
{
    // The meters are left alone, so they carry on from the values they show.
    signalPath.reset (readSettings(), getWorkingOrder());
}

void OrvelDeesserAudioProcessor::stepMeter (std::atomic<float>& meter, float blockLevel) noexcept
{
    const float previous = meter.load();
    // With a coefficient of 0.0887, a meter at 1 and a block level of 0.5 give about 0.956.
    const float next = std::isfinite (previous) ? meterCoefficient * blockLevel + (1.0f - meterCoefficient) * previous
                                                : blockLevel;
    // A non-finite result is stored as 0. Load and exchange are separate steps, which works as
    // long as a single thread writes the meter.
    meter.exchange (std::isfinite (next) ? next : 0.0f);
}

void OrvelDeesserAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int ins = getTotalNumInputChannels();

    // Outputs without an input carry whatever the host left in them.
    for (int ch = ins; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // Runs after the clearing, so leftovers in channels without an input reach neither the
    // detection nor the signal path.
    const int order = detectInputOrder (buffer);
    const auto levels = signalPath.process (buffer, ins, order, readSettings());

    // An empty block (or an unprepared one) measures nothing: the meters keep what they show.
    if (levels.numSamples > 0)
    {
        stepMeter (bandLevel, levels.detectorRms());
        stepMeter (gainLevel, levels.gainRms());
    }
}

//==============================================================================
juce::AudioProcessorEditor* OrvelDeesserAudioProcessor::createEditor()
{
    return new OrvelDeesserAudioProcessorEditor (*this, parameters);
}

void OrvelDeesserAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    vanto::StateBlob::write (parameters, destData);
}

void OrvelDeesserAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    vanto::StateBlob::load (parameters, data, sizeInBytes);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plugin wrapper calls this for each instance and takes ownership of the result.
    return new OrvelDeesserAudioProcessor();
}
