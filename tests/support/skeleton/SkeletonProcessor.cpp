/*
 * Applies one gain, set in decibels, to the channels of the detected order, with a shared template
 * serving float and double buffers. The constructor builds the parameter tree and keeps a pointer
 * to the gain's atomic value, which process loads once per block. The same tree is written and
 * loaded as the host's state, and the editor's dial attaches to it.
 */
#include "SkeletonProcessor.h"

#include "SkeletonEditor.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain_dB", 1 }, "Gain",
                                                             juce::NormalisableRange<float> (-60.0f, 12.0f, 0.1f),
                                                             0.0f, juce::AudioParameterFloatAttributes().withLabel ("dB")));
    return layout;
}
} // namespace

SkeletonAudioProcessor::SkeletonAudioProcessor()
    : SoundFieldProcessor ("VantoSkeleton"),
      parameters (*this, nullptr, juce::Identifier ("Vanto" + juce::String ("Skeleton") + "Params"),
                  createParameterLayout())
{
    // The ID must match the one in createParameterLayout: an unknown ID gives a null pointer,
    // which process would then dereference.
    gainDb = parameters.getRawParameterValue ("gain_dB");
}

void SkeletonAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    prepareOrderDetection (sampleRate, samplesPerBlock);
}

template <typename SampleType>
void SkeletonAudioProcessor::process (juce::AudioBuffer<SampleType>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    const int order = detectInputOrder (buffer);

    const int inputs = getTotalNumInputChannels();
    // Output channels beyond the inputs can arrive holding leftover data, so they are silenced.
    for (int ch = inputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // The lowest setting, -60 dB, is a factor of 0.001 and not silence; 0 dB is a factor of 1.
    const auto gain = static_cast<SampleType> (juce::Decibels::decibelsToGain (gainDb->load()));
    // The buffer's channel count is the cap, in case the order calls for more channels than there
    // are. Channels above the order get no gain.
    const int channels = juce::jmin (vanto::numChannelsForOrder (order), buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        buffer.applyGain (ch, 0, buffer.getNumSamples(), gain);
}

void SkeletonAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer);
}

void SkeletonAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    process (buffer);
}

juce::AudioProcessorEditor* SkeletonAudioProcessor::createEditor()
{
    return new SkeletonEditor (*this);
}

void SkeletonAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    vanto::StateBlob::write (parameters, destData);
}

void SkeletonAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    vanto::StateBlob::load (parameters, data, sizeInBytes);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SkeletonAudioProcessor();
}
