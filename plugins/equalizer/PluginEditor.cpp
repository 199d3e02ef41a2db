/*
 * Assembles the equaliser window and refreshes its curves. The constructor binds the controls to
 * the parameter tree and switches the processor's analysers on; the destructor switches them off
 * again. On each timer tick the response and any new spectra are written to arrays in the
 * processor, from which the graph then rebuilds its paths.
 */
#include "PluginEditor.h"

#include <algorithm>

namespace
{
/** Draws an analyser's new frame, if one waits, into the processor's copy of its spectrum. */
void takeNewFrame (SpectrumAnalyser& analyser, std::vector<float>& copy)
{
    // Without a new frame the copy keeps the last one, so the curve stays where it was.
    if (! analyser.drawNextFrameOfSpectrum())
        return;
    const auto& spectrum = analyser.getSpectrumDb();
    std::copy (spectrum.begin(), spectrum.end(), copy.begin());
}
} // namespace

// bandSection starts as a pass-through section (b0 and a0 are 1, the rest 0), so updateResponse()
// has an object to assign each design into.
TonalisAudioProcessorEditor::TonalisAudioProcessorEditor (TonalisAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : EditorFrame (p, { "OrvelEqualizer", "1.4.2", vanto::LookScope::editorOnly, 33, true, {} }),
      processor (p),
      bandSection (new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)),
      bandMagnitudes (static_cast<size_t> (TonalisAudioProcessor::gridSize))
{
    graph = std::make_unique<EqGraph> (p, tabs);
    addAndMakeVisible (*graph);
    addAndMakeVisible (tabs);

    addAndMakeVisible (outputGainSlider);
    outputGainSlider.setLookAndFeel (&look);
    outputGainSlider.setTextValueSuffix (" dB");
    outputGainSlider.getProperties().set ("FromCentre", true);
    addAndMakeVisible (outputGainLabel);
    outputGainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        vts, TonalisAudioProcessor::outputGainID, outputGainSlider);
    outputGainLabel.setText ("Gain", juce::dontSendNotification);
    outputGainLabel.setJustificationType (juce::Justification::centred);
    outputGainLabel.setFont (look.labelFont);
    bindControlToParameter (outputGainSlider, TonalisAudioProcessor::outputGainID);

    using BandParameter = TonalisAudioProcessor::BandParameter;
    for (int b = 0; b < TonalisAudioProcessor::numBands; ++b)
    {
        auto* page = tabPages.add (new EqTabPage (vts, b));
        // The false leaves ownership of the page with tabPages. Tabs count from 1 and bands from
        // 0, so tab 1 edits the parameters that begin with EQ0.
        tabs.addTab (juce::String (b + 1), vanto::customGrey.withAlpha (0.0f), page, false);

        auto id = [b] (BandParameter kind) { return TonalisAudioProcessor::parameterID (kind, b); };
        bindControlToParameter (page->freqSlider, id (BandParameter::frequency));
        bindControlToParameter (page->gainSlider, id (BandParameter::gain));
        bindControlToParameter (page->qSlider, id (BandParameter::q));
        bindControlToParameter (page->typeBox, id (BandParameter::type));
        bindControlToParameter (page->bypassButton, id (BandParameter::bypass));
    }

    p.preAnalyser.setTimeConstant (0.2f);
    p.postAnalyser.setTimeConstant (0.2f);
    p.analyserEnabled = true;

    finishSetUp (editorWidth, editorHeight);
}

TonalisAudioProcessorEditor::~TonalisAudioProcessorEditor()
{
    outputGainSlider.setLookAndFeel (nullptr);
    // Lowered before the clearing, so blocks that start from here on push nothing into the emptied
    // analysers.
    processor.analyserEnabled = false;
    processor.preAnalyser.clear();
    processor.postAnalyser.clear();
}

void TonalisAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawSurface (g);
    drawPanels (g, { tabArea });
}

void TonalisAudioProcessorEditor::resized()
{
    auto area = getLocalBounds();
    area.removeFromBottom (look.logoAreaHeight);
    area.removeFromLeft (10);
    area.removeFromRight (10);
    area.removeFromTop (10);

    auto gainRow = area.removeFromBottom (25);
    outputGainLabel.setBounds (gainRow.removeFromLeft (50));
    outputGainSlider.setBounds (gainRow);

    area.removeFromBottom (5);
    // Of these 200 pixels the top 5 stay free as a gap, leaving a panel 195 high; the graph gets
    // whatever height remains.
    tabArea = area.removeFromBottom (200).withTrimmedTop (5);
    tabs.setBounds (tabArea);

    graph->setBounds (area);
    placeOrderDisplay();
}

void TonalisAudioProcessorEditor::updateResponse()
{
    auto& total = processor.responseMagnitudes;
    // Magnitudes multiply, so the neutral start is 1, which is 0 dB; with every band bypassed the
    // curve is flat.
    std::fill (total.begin(), total.end(), 1.0);

    // Only frequencies up to half the rate have a response.
    const double rate = processor.getDesignSampleRate();
    const auto& frequencies = processor.gridFrequencies;
    // Counts the grid frequencies up to and including half the rate, which relies on the grid
    // rising. At 44100 Hz the limit is 22050 Hz and the whole grid counts; at 32000 Hz it stops at
    // 16 kHz.
    const auto shown = static_cast<size_t> (std::upper_bound (frequencies.begin(), frequencies.end(), 0.5 * rate) - frequencies.begin());

    for (int b = 0; b < TonalisAudioProcessor::numBands; ++b)
    {
        const auto band = processor.readBandSettings (b);
        if (band.bypassed)
            continue;

        // The design in double precision, as the band's filter runs it.
        *bandSection = equalizer::designBandInDouble (rate, band);
        bandSection->getMagnitudeForFrequencyArray (frequencies.data(), bandMagnitudes.data(), shown, rate);
        // Multiplying magnitudes adds their decibels: a band at 2.0 (about +6 dB) and one at 0.5
        // (about -6 dB) cancel to 1.0.
        for (size_t i = 0; i < shown; ++i)
            total[i] *= bandMagnitudes[i];
    }
}

void TonalisAudioProcessorEditor::timerCallback()
{
    EditorFrame::timerCallback();

    updateResponse();
    takeNewFrame (processor.preAnalyser, processor.preSpectrum);
    takeNewFrame (processor.postAnalyser, processor.postSpectrum);

    // Reads what the steps above have just written; called earlier, it would draw the previous
    // tick's data.
    graph->updateCurves();
    graph->repaint();
}
