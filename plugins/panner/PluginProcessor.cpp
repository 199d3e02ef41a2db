#include "PluginProcessor.h"

#include <cmath>

namespace
{
const juce::Identifier topDownViewId ("topDownView"), isFirstLoadId ("isFirstLoad"),
    overlayScreenPosXId ("overlayScreenPosX"), overlayScreenPosYId ("overlayScreenPosY"),
    overlayWidthId ("overlayWidth"), overlayHeightId ("overlayHeight"), overlayOpenId ("overlayOpen"),
    hasCustomColourId ("hasCustomColour"), customOverlayColourId ("customOverlayColour");

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (int maxOrder)
{
    using Float = juce::AudioParameterFloat;
    auto degrees = juce::AudioParameterFloatAttributes().withLabel ("deg");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID { "azimuth", 0 }, "Azimuth",
                                         juce::NormalisableRange<float> (-180.0f, 180.0f, 0.5f), 0.0f, degrees));
    layout.add (std::make_unique<Float> (juce::ParameterID { "elevation", 0 }, "Elevation",
                                         juce::NormalisableRange<float> (-90.0f, 90.0f, 0.5f), 0.0f, degrees));
    layout.add (std::make_unique<Float> (juce::ParameterID { "width", 0 }, "Width",
                                         juce::NormalisableRange<float> (0.0f, 180.0f, 0.5f), 0.0f, degrees));
    layout.add (std::make_unique<Float> (juce::ParameterID { "order", 0 }, "Order",
                                         juce::NormalisableRange<float> (1.0f, (float) maxOrder, 1.0f),
                                         (float) maxOrder, juce::AudioParameterFloatAttributes()));
    return layout;
}

/** A stored number as an int within limits; text that is not a finite number gives the fallback. */
int storedInt (const juce::var& v, int fallback, int lowest, int highest)
{
    double value = fallback;
    if (v.isString())
    {
        if (vanto::isFiniteNumberText (v.toString()))
            value = v.toString().getDoubleValue();
    }
    else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        value = static_cast<double> (v);
    }
    if (! std::isfinite (value))
        value = fallback;
    return static_cast<int> (juce::jlimit ((double) lowest, (double) highest, value));
}
} // namespace

namespace vanto
{
BusSetSpec pannerOutputBuses (juce::AudioProcessor::WrapperType clientWrapper, const HostIdentity& host,
                              int maxDescribableOrder)
{
    BusSetSpec spec;
    if (clientWrapper != juce::AudioProcessor::wrapperType_VST3)
        return spec;

    if (tenthOrderMode (host, maxDescribableOrder))
        for (int order : { 7, 3, 3, 3, 2 })
            spec.outputs.push_back ({ "10th Order Output", order });
    else
        for (int i = 0; i < 4; ++i)
            spec.outputs.push_back ({ "7th Order Output", 3 });
    return spec;
}

bool isPannerLayoutSupported (const juce::AudioProcessor::BusesLayout& layout, bool isReaper, bool isAax)
{
    const auto mainIn = layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                    : layout.inputBuses.getReference (0);
    const auto mainOut = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                      : layout.outputBuses.getReference (0);

    if (mainIn != juce::AudioChannelSet::mono() && mainIn != juce::AudioChannelSet::stereo())
        return false;

    bool ambisonicOut = false;
    for (int order = 1; order <= 7 && ! ambisonicOut; ++order)
        if (const auto set = ambisonicSet (order))
            ambisonicOut = mainOut == *set;

    if (isAax)
        return ambisonicOut;

    if (! ambisonicOut && mainOut != juce::AudioChannelSet::discreteChannels (64))
        return false;

    if (isReaper && layout.outputBuses.size() == 5)
    {
        const int orders[] = { 7, 3, 3, 3, 2 };
        for (int i = 0; i < 5; ++i)
        {
            const auto expected = ambisonicSet (orders[i]);
            if (! expected || layout.outputBuses[i] != *expected)
                return false;
        }
        return true;
    }

    for (const auto& bus : layout.outputBuses)
        if (bus != mainOut)
            return false;
    return true;
}
} // namespace vanto

LocatrixAudioProcessor::LocatrixAudioProcessor()
    : ProcessorFrame (createBusLayout(), "OrvelPanner"),
      parameters (*this, nullptr, juce::Identifier ("Vanto" + juce::String ("Panner") + "Params"),
                  createParameterLayout (maxOrder)),
      encoder (maxOrder)
{
    auto& root = parameters.state;
    root.setProperty (topDownViewId, false, nullptr);
    root.setProperty (isFirstLoadId, true, nullptr);
    root.setProperty (overlayScreenPosXId, 100, nullptr);
    root.setProperty (overlayScreenPosYId, 100, nullptr);
    root.setProperty (overlayWidthId, 500, nullptr);
    root.setProperty (overlayHeightId, 250, nullptr);
    root.setProperty (overlayOpenId, false, nullptr);
    root.setProperty (hasCustomColourId, false, nullptr);
    root.setProperty (customOverlayColourId, false, nullptr);

    updateOverlayDimensions (500, 250, false);
    updateOverlayPosition ({ 100, 100 }, false);
    updateOverlayVisibility (false, false);
    overlayProperties.overlayOwner = "none";

    azimuthParam = parameters.getRawParameterValue ("azimuth");
    elevationParam = parameters.getRawParameterValue ("elevation");
    widthParam = parameters.getRawParameterValue ("width");
    orderParam = parameters.getRawParameterValue ("order");

    // The own record starts from the parameters, so it is never announced empty.
    ownSourceProperties.uuid = juce::Uuid().toString();
    ownSourceProperties.azimuth = azimuthParam->load();
    ownSourceProperties.elevation = elevationParam->load();
    ownSourceProperties.width = widthParam->load();

    for (auto* id : { "azimuth", "elevation", "width" })
        parameters.addParameterListener (id, this);

    startTimer (20);
}

LocatrixAudioProcessor::~LocatrixAudioProcessor()
{
    stopTimer();
    for (auto* id : { "azimuth", "elevation", "width" })
        parameters.removeParameterListener (id, this);
}

juce::AudioProcessor::BusesProperties LocatrixAudioProcessor::createBusLayout()
{
    const auto client = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    auto props = vanto::toBusesProperties (vanto::pannerOutputBuses (client, vanto::hostIdentity()));
    if (client == wrapperType_VST3)
        props.inputLayouts.insert (0, { "Stereo Input", juce::AudioChannelSet::stereo(), true });
    return props;
}

bool LocatrixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return vanto::isPannerLayoutSupported (layout, isReaper, wrapperType == wrapperType_AAX);
}

void LocatrixAudioProcessor::prepareToPlay (double, int samplesPerBlock)
{
    encoder.prepare (samplesPerBlock, azimuthParam->load(), elevationParam->load(), widthParam->load(),
                     orderParam->load());
}

void LocatrixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    encoder.process (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels(), azimuthParam->load(),
                     elevationParam->load(), widthParam->load(), orderParam->load());
}

void LocatrixAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    encoder.process (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels(), azimuthParam->load(),
                     elevationParam->load(), widthParam->load(), orderParam->load());
}

juce::AudioProcessorEditor* LocatrixAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void LocatrixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    vanto::StateBlob::write (parameters, destData);
}

void LocatrixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto loaded = vanto::StateBlob::load (parameters, data, sizeInBytes);
    if (loaded.element == nullptr)
        return;

    // The following steps run whether or not the stored state was this plug-in's.
    const auto& element = *loaded.element;
    auto& root = parameters.state;

    // Under AAX the first load takes the order from the main output's layout.
    if (wrapperType == wrapperType_AAX && element.hasAttribute ("isFirstLoad") && (bool) root[isFirstLoadId])
    {
        const auto out = getBus (false, 0) != nullptr ? getBus (false, 0)->getCurrentLayout()
                                                      : juce::AudioChannelSet::disabled();
        for (int k = 1; k <= 7; ++k)
            if (const auto set = vanto::ambisonicSet (k); set && out == *set && maxOrder > 1)
                if (auto* order = parameters.getParameter ("order"))
                {
                    order->setValue ((float) (k - 1) / (float) (maxOrder - 1));
                    order->sendValueChangedMessageToListeners (order->getValue());
                }
    }

    // The overlay's geometry: from the state when it has any, else what this instance already had.
    const bool stateHasGeometry = element.hasAttribute ("overlayScreenPosX") || element.hasAttribute ("overlayScreenPosY")
                                  || element.hasAttribute ("overlayWidth") || element.hasAttribute ("overlayHeight");
    int x = overlayProperties.x, y = overlayProperties.y;
    int w = overlayProperties.width, h = overlayProperties.height;
    bool open = overlayProperties.open;
    if (stateHasGeometry)
    {
        constexpr int limit = 1 << 20;
        x = storedInt (root[overlayScreenPosXId], x, -limit, limit);
        y = storedInt (root[overlayScreenPosYId], y, -limit, limit);
        w = storedInt (root[overlayWidthId], w, 0, limit);
        h = storedInt (root[overlayHeightId], h, 0, limit);
        open = (bool) root[overlayOpenId];
    }
    updateOverlayPosition ({ x, y }, false);
    updateOverlayDimensions (w, h, false);
    updateOverlayVisibility (open, true);

    root.setProperty (isFirstLoadId, false, nullptr);

    // The source record follows the restored parameters.
    ownSourceDirty = true;
}

void LocatrixAudioProcessor::updateOverlayPosition (juce::Point<int> position, bool broadcast)
{
    overlayProperties.x = position.x;
    overlayProperties.y = position.y;
    parameters.state.setProperty (overlayScreenPosXId, position.x, nullptr);
    parameters.state.setProperty (overlayScreenPosYId, position.y, nullptr);
    juce::ignoreUnused (broadcast); // the link announces the overlay once it is connected
}

void LocatrixAudioProcessor::updateOverlayDimensions (int width, int height, bool broadcast)
{
    overlayProperties.width = width;
    overlayProperties.height = height;
    parameters.state.setProperty (overlayWidthId, width, nullptr);
    parameters.state.setProperty (overlayHeightId, height, nullptr);
    juce::ignoreUnused (broadcast);
}

void LocatrixAudioProcessor::updateOverlayVisibility (bool open, bool broadcast)
{
    overlayProperties.open = open;
    parameters.state.setProperty (overlayOpenId, open, nullptr);
    juce::ignoreUnused (broadcast);
}

void LocatrixAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID == "azimuth" || parameterID == "elevation" || parameterID == "width")
        ownSourceDirty = true;
}

void LocatrixAudioProcessor::timerCallback()
{
    publishPendingSourceChange();
}

void LocatrixAudioProcessor::publishPendingSourceChange()
{
    if (! ownSourceDirty.exchange (false))
        return;

    // Non-finite values never leave the instance: the last finite ones stay.
    auto take = [] (double& field, float value) {
        if (std::isfinite (value))
            field = value;
    };
    take (ownSourceProperties.azimuth, azimuthParam->load());
    take (ownSourceProperties.elevation, elevationParam->load());
    take (ownSourceProperties.width, widthParam->load());

    if (onOwnSourceChanged)
        onOwnSourceChanged (ownSourceProperties);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LocatrixAudioProcessor();
}
