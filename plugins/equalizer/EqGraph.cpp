/*
 * Draws the equaliser's response and spectra, and lets the user move bands with handles laid over
 * them. A drag writes to the parameter; the change comes back through the parameter tree to the
 * handle's juce::Value objects, whose callback places the handle again, and a timer repeats that
 * placement. The curves take a separate path: updateCurves() rebuilds them from the processor's
 * data and paint() only strokes what is there. The tree lock guards the handles' access to the
 * shared values, but it must not be held while a parameter is set.
 */
#include "EqGraph.h"

#include "Palette.h"
#include "PluginProcessor.h"

namespace eqgraph
{
// The three vectors are read in parallel, and the shortest sets the number of points. The
// frequencies must ascend, because the loop ends at the first one above maxFrequencyShown.
void buildResponsePath (juce::Path& path, const std::vector<double>& magnitudes, const std::vector<float>& logFrequencies,
                        const std::vector<double>& frequencies, double maxFrequencyShown, float width, float height)
{
    path.clear();
    const size_t points = std::min ({ magnitudes.size(), logFrequencies.size(), frequencies.size() });
    for (size_t i = 0; i < points && frequencies[i] <= maxFrequencyShown; ++i)
    {
        // gainToDecibels() stops at -100 dB, so a magnitude of 0 still gives a finite point.
        const float decibels = juce::Decibels::gainToDecibels (static_cast<float> (magnitudes[i]));
        const juce::Point<float> p (xForLogFrequency (logFrequencies[i], width), yForGain (decibels, height));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
}

void buildSpectrumPath (juce::Path& path, const std::vector<float>& spectrumDb, double sampleRate, float width, float height)
{
    path.clear();
    // A rate of 0, as before playback is prepared, or NaN leaves the path empty instead of showing
    // an old spectrum.
    if (! (sampleRate > 0.0))
        return;

    // Bins up to half the sample rate; above it the transform only mirrors them.
    const int bins = std::min (static_cast<int> (spectrumDb.size()), static_cast<int> (spectrumDb.size()) / 2 + 1);
    // With 1024 entries at 48 kHz a bin is 46.875 Hz wide, and the loop covers 513 bins, up to 24
    // kHz. An empty spectrum gives 0 bins, so this quotient is then not used.
    const float binWidth = static_cast<float> (sampleRate) / static_cast<float> (spectrumDb.size());
    for (int i = 0; i < bins; ++i)
    {
        // Bin 0 is 0 Hz, whose logarithm is minus infinity; it is placed at ln 1 = 0, the position
        // of 1 Hz.
        const float logFrequency = i == 0 ? 0.0f : std::log (static_cast<float> (i) * binWidth);
        const juce::Point<float> p (xForLogFrequency (logFrequency, width), yForSpectrum (spectrumDb[static_cast<size_t> (i)], height));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
}
} // namespace eqgraph

//==============================================================================
DragHandle::DragHandle (TonalisAudioProcessor& p, juce::TabbedComponent& t, int bandIndex)
    : band (bandIndex), processor (p), tabs (t)
{
    // Bound before the listeners are added, because referTo() calls attached listeners at once and
    // would run updatePosition() in the middle of construction.
    checkValueConnection();
    {
        const juce::ScopedLock lock (processor.getTreeLock());
        // Only frequency and gain decide where the handle sits, so Q needs no listener.
        freqValue.addListener (this);
        gainValue.addListener (this);
    }
    setSize (size, size);
}

DragHandle::~DragHandle()
{
    // A handle destroyed in mid-drag still closes its gesture, so the host is not left with an
    // open one.
    endGesture();
    const juce::ScopedLock lock (processor.getTreeLock());
    freqValue.removeListener (this);
    gainValue.removeListener (this);
    // The listeners are gone by now, so pointing the values at empty ones calls nothing back. It
    // happens under the lock because it lets go of sources that belong to the shared tree.
    freqValue.referTo (juce::Value());
    gainValue.referTo (juce::Value());
    qValue.referTo (juce::Value());
}

juce::RangedAudioParameter& DragHandle::parameter (TonalisAudioProcessor::BandParameter kind) const
{
    // The result is dereferenced unchecked: kind and band must name a parameter that exists.
    return *processor.parameters.getParameter (TonalisAudioProcessor::parameterID (kind, band));
}

void DragHandle::setParameterValue (TonalisAudioProcessor::BandParameter kind, float value)
{
    // Straight to the parameter, which tells the host at once and reaches the tree (and so the
    // values this handle shows) on the parameters' next flush. Never under the tree lock: the host
    // hears the change inside this call, and a host that waits there for a thread of its own that
    // is saving or loading a state (which takes the tree lock) would wait for ever.
    auto& p = parameter (kind);
    // The host interface works in 0 to 1, so the value in Hz, dB or Q is converted first.
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

void DragHandle::checkValueConnection()
{
    // A state load on another thread leaves the mirrors to the message thread: bind them first.
    processor.rebindMirrorsIfPending();
    const juce::ScopedLock lock (processor.getTreeLock());

    using BandParameter = TonalisAudioProcessor::BandParameter;
    auto& mirrors = processor.valueMirrors;
    auto mirror = [&] (BandParameter kind) -> juce::Value& {
        return mirrors[static_cast<size_t> (TonalisAudioProcessor::mirrorIndex (kind, band))];
    };

    // The usual case, since this runs on each placement: the handle already shares the mirrors'
    // sources and nothing is written.
    if (freqValue.refersToSameSourceAs (mirror (BandParameter::frequency))
        && gainValue.refersToSameSourceAs (mirror (BandParameter::gain)) && qValue.refersToSameSourceAs (mirror (BandParameter::q)))
        return;

    // The tree may not hold the parameters' latest values yet; the handle starts from those.
    for (auto kind : { BandParameter::frequency, BandParameter::gain, BandParameter::q })
    {
        const auto id = TonalisAudioProcessor::parameterID (kind, band);
        processor.parameters.getParameterAsValue (id) = static_cast<double> (processor.parameters.getRawParameterValue (id)->load());
    }

    // With listeners attached, referTo() calls valueChanged(), which comes back into this method
    // through updatePosition(). That ends because a value already bound is not bound again, and
    // the lock may be taken again by the thread that holds it.
    freqValue.referTo (mirror (BandParameter::frequency));
    gainValue.referTo (mirror (BandParameter::gain));
    qValue.referTo (mirror (BandParameter::q));
}

void DragHandle::beginGesture (bool forQ)
{
    using BandParameter = TonalisAudioProcessor::BandParameter;
    // A gesture still open is closed first, so each begin the host hears has its end.
    endGesture();
    if (forQ)
        gestureParameters = { &parameter (BandParameter::q) };
    else
        gestureParameters = { &parameter (BandParameter::frequency), &parameter (BandParameter::gain) };
    // A plain drag moves two parameters together, so both are opened before the first value is
    // sent.
    for (auto* p : gestureParameters)
        p->beginChangeGesture();
}

void DragHandle::endGesture()
{
    for (auto* p : gestureParameters)
        p->endChangeGesture();
    // Emptying the list makes a second call do nothing, so mouseUp() and the destructor can both
    // call this.
    gestureParameters.clear();
}

void DragHandle::mouseDown (const juce::MouseEvent& e)
{
    checkValueConnection();
    // The mode is fixed for the whole drag; pressing or releasing Ctrl later does not switch it.
    draggingQ = e.mods.isCtrlDown();
    if (draggingQ)
    {
        // The parameter itself: the tree may not have caught up with the last change yet.
        qAtMouseDown = processor.parameters.getRawParameterValue (
                                              TonalisAudioProcessor::parameterID (TonalisAudioProcessor::BandParameter::q, band))
                           ->load();
        beginGesture (true);
    }
    else
    {
        dragger.startDraggingComponent (this, e);
        beginGesture (false);
    }
    // Selecting the band's tab also decides which handle paint() shows in white.
    tabs.setCurrentTabIndex (band);
}

void DragHandle::mouseDrag (const juce::MouseEvent& e)
{
    if (getParentComponent() == nullptr)
        return;
    const auto w = static_cast<float> (getParentWidth()), h = static_cast<float> (getParentHeight());
    const float halfSize = 0.5f * static_cast<float> (getWidth());

    if (draggingQ)
    {
        const auto dy = static_cast<float> (juce::roundToInt (e.getDistanceFromDragStartY()));
        // Dragging up raises Q, and one graph height is worth 24. At height 400, moving up 100
        // pixels from Q 1 gives 1 + 100 / 400 * 24 = 7. Working from the value at mouse down keeps
        // rounding from adding up.
        const float q = juce::jmax (0.1f, juce::jmin (24.0f, qAtMouseDown - dy / h * 24.0f));
        setParameterValue (TonalisAudioProcessor::BandParameter::q, q);
        return;
    }

    // The component moves first, within the constrainer's limits; frequency and gain are then read
    // from where its centre ended up.
    dragger.dragComponent (this, e, &constrainer);
    const float f = juce::jmin (eqgraph::maxFrequency,
                                juce::jmax (eqgraph::minFrequency, eqgraph::frequencyForX (static_cast<float> (getX()) + halfSize, w)));
    const float d = eqgraph::gainForY (static_cast<float> (getY()) + halfSize, h);
    setParameterValue (TonalisAudioProcessor::BandParameter::frequency, f);
    setParameterValue (TonalisAudioProcessor::BandParameter::gain, d);
}

void DragHandle::mouseUp (const juce::MouseEvent&)
{
    endGesture();
}

void DragHandle::mouseDoubleClick (const juce::MouseEvent&)
{
    // Gestures must not nest: inside an open one the reset joins it and leaves the closing to
    // whoever opened it, otherwise it gets its own.
    const bool inGesture = ! gestureParameters.empty();
    if (! inGesture)
        beginGesture (false);
    setParameterValue (TonalisAudioProcessor::BandParameter::gain, 0.0f);
    if (! inGesture)
        endGesture();
}

void DragHandle::paint (juce::Graphics& g)
{
    g.setColour (tabs.getCurrentTabIndex() == band ? juce::Colours::white : vanto::customBlue);
    g.fillEllipse (getLocalBounds().toFloat());
}

void DragHandle::resized()
{
    // At most half the handle may leave the graph: its centre stays inside.
    const int half = getWidth() / 2;
    // For a handle 20 pixels wide, 10 must stay visible, so its left edge can go no further than
    // -10 and its centre no further than 0.
    constrainer.setMinimumOnscreenAmounts (half, half, half, half);
}

void DragHandle::updatePosition()
{
    checkValueConnection();
    if (getParentComponent() == nullptr)
        return;

    const auto w = static_cast<float> (getParentWidth()), h = static_cast<float> (getParentHeight());
    const float halfSize = 0.5f * static_cast<float> (size);
    float frequency, gain;
    {
        // The lock covers just the two reads; moving the component below runs other component code
        // and needs no tree access.
        const juce::ScopedLock lock (processor.getTreeLock());
        frequency = static_cast<float> (freqValue.getValue());
        gain = static_cast<float> (gainValue.getValue());
    }

    // The same limit as the constrainer's, for positions that come from parameters: in a graph 600
    // wide, a centre computed at 650 is put at 600.
    const float x = juce::jmax (-halfSize, juce::jmin (w - halfSize, eqgraph::xForFrequency (frequency, w) - halfSize));
    const float y = juce::jmax (-halfSize, juce::jmin (h - halfSize, eqgraph::yForGain (gain, h) - halfSize));
    setBounds (juce::roundToInt (x), juce::roundToInt (y), size, size);
}

void DragHandle::valueChanged (juce::Value&)
{
    updatePosition();
    repaint();
}

//==============================================================================
EqGraph::EqGraph (TonalisAudioProcessor& p, juce::TabbedComponent& tabs) : processor (p)
{
    // The band index is also the handle's tab index, so the tabs must be in band order.
    for (int b = 0; b < TonalisAudioProcessor::numBands; ++b)
        addAndMakeVisible (handles.add (new DragHandle (p, tabs, b)));

    // Room for every point of a spectrum, so rebuilding allocates nothing.
    prePath.preallocateSpace (3 * 1024);
    postPath.preallocateSpace (3 * 1024);
    responsePath.preallocateSpace (3 * TonalisAudioProcessor::gridSize);

    // About 30 ticks a second, started last so that the handles exist by the first one.
    startTimer (33);
}

EqGraph::~EqGraph()
{
    stopTimer();
}

void EqGraph::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto lineColour = juce::Colours::grey;
    const auto textColour = juce::Colours::grey.brighter (0.8f);

    g.fillAll (juce::Colours::black);

    for (size_t i = 0; i < lineFrequencies.size(); ++i)
    {
        // Grid, handles and curves share the same mapping functions, so a handle's centre can be
        // read against the lines.
        const float x = eqgraph::xForFrequency (lineFrequencies[i], w);
        g.setColour (lineColour);
        g.drawLine (x, 0.0f, x, h, 1.0f);
        g.setColour (textColour);
        // The 25 pixel box starts 12 to the left of the line, which centres the label on it: for x
        // = 100 it spans 88 to 113.
        g.drawText (lineLabels[i], static_cast<int> (x) - 12, static_cast<int> (h) - 25, 25, 25, juce::Justification::centred, false);
    }

    for (float d : gainLines)
    {
        const float y = eqgraph::yForGain (d, h);
        g.setColour (lineColour);
        g.drawLine (0.0f, y, w, y, 1.0f);
        g.setColour (textColour);
        g.drawText (juce::String (juce::roundToInt (d)), 0, static_cast<int> (y) - 12, 25, 25, juce::Justification::centred, false);
    }

    g.setColour (textColour);
    // The spectra have a decibel scale of their own, labelled at the right edge; the labels at the
    // left belong to the gain.
    for (float s : spectrumLabels)
    {
        const float y = eqgraph::yForSpectrum (s, h);
        g.drawText (juce::String (juce::roundToInt (s)), static_cast<int> (w) - 25, static_cast<int> (y) - 12, 25, 25,
                    juce::Justification::centred, false);
    }

    // Later strokes cover earlier ones: the spectrum before the filters lies lowest, then the one
    // after them, with the response on top.
    g.setColour (juce::Colours::green.darker (0.4f));
    g.strokePath (prePath, juce::PathStrokeType (1.25f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    g.setColour (juce::Colours::red.darker (0.4f));
    g.strokePath (postPath, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    g.setColour (vanto::customBlue);
    g.strokePath (responsePath, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (vanto::customBlue.brighter (0.75f));
    g.drawRect (getLocalBounds(), 1);
}

void EqGraph::resized()
{
    // Handle positions are pixels computed from the graph's size, so a new size means placing each
    // one again.
    for (auto* handle : handles)
        handle->updatePosition();
}

// The paths hold pixel coordinates for the size at the time of the call, so a later change of size
// needs another call.
void EqGraph::updateCurves()
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    // The response stops at half the rate the bands were designed for: at 44.1 kHz no point above
    // 22050 Hz is drawn.
    eqgraph::buildResponsePath (responsePath, processor.responseMagnitudes, processor.gridLogFrequencies,
                                processor.gridFrequencies, 0.5 * processor.getDesignSampleRate(), w, h);

    const double rate = processor.getSampleRate();
    eqgraph::buildSpectrumPath (prePath, processor.preSpectrum, rate, w, h);
    eqgraph::buildSpectrumPath (postPath, processor.postSpectrum, rate, w, h);
}

// Each tick also checks the value bindings through updatePosition(), so handles find their new
// sources after a state load.
void EqGraph::timerCallback()
{
    // Handles follow automation that arrives without a value notification.
    for (auto* handle : handles)
        handle->updatePosition();
}
