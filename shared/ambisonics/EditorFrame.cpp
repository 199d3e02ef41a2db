#include "EditorFrame.h"

#include "ProcessorFrame.h"
#include "Screenshots.h"

#include <algorithm>

namespace vanto
{
namespace
{
/** The looks of the open editors that installed theirs process-wide, oldest first. JUCE holds the
    default look only weakly: when the editor that provided it closes, the default passes to the
    newest editor still open instead of dropping to JUCE's own look. */
std::vector<OrvelLookAndFeel*>& processWideLooks()
{
    static std::vector<OrvelLookAndFeel*> looks;
    return looks;
}
} // namespace

int parameterIndexFor (const juce::AudioProcessor& processor, const juce::String& parameterID)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withID->paramID == parameterID)
                return parameter->getParameterIndex();

    return -1;
}

EditorFrame::EditorFrame (juce::AudioProcessor& p, Settings s)
    : juce::AudioProcessorEditor (p), settings (std::move (s))
{
    if (settings.title.isEmpty())
        settings.title = p.getName();

    if (! settings.workingOrder)
        if (auto* soundField = dynamic_cast<SoundFieldProcessor*> (&p))
            settings.workingOrder = [soundField] { return soundField->getWorkingOrder(); };

    look.versionText = settings.versionText;

    // Installed before any control is configured, so the controls pick up its colours. An editor
    // that makes its look the process default also installs it on itself: the default follows
    // whichever editor opened last, and this editor must keep its look when that one closes.
    if (settings.lookScope == LookScope::processWide)
    {
        processWideLooks().push_back (&look);
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }
    setLookAndFeel (&look);

    if (settings.hasOrderDisplay)
    {
        orderDisplay.useSuiteBadge (look);
        addAndMakeVisible (orderDisplay);
    }
}

EditorFrame::~EditorFrame()
{
    stopTimer();
    setLookAndFeel (nullptr);

    if (settings.lookScope == LookScope::processWide)
    {
        auto& looks = processWideLooks();
        looks.erase (std::remove (looks.begin(), looks.end(), &look), looks.end());

        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
            juce::LookAndFeel::setDefaultLookAndFeel (looks.empty() ? nullptr : looks.back());
    }
}

bool EditorFrame::keyPressed (const juce::KeyPress& key)
{
    return handleScreenshotKey (key, *this, processor.getName());
}

int EditorFrame::getControlParameterIndex (juce::Component& component)
{
    for (const auto& [control, index] : controlParameters)
        if (control == &component)
            return index;

    return -1;
}

void EditorFrame::timerCallback()
{
    refreshOrderDisplay();
}

bool EditorFrame::refreshOrderDisplay()
{
    if (! settings.hasOrderDisplay || ! settings.workingOrder)
        return false;

    return orderDisplay.showOrder (settings.workingOrder());
}

void EditorFrame::bindControlToParameter (juce::Component& control, const juce::String& parameterID)
{
    const int index = parameterIndexFor (processor, parameterID);
    jassert (index >= 0); // no parameter with this ID

    controlParameters.emplace_back (&control, index);
}

void EditorFrame::finishSetUp (int width, int height)
{
    // Controls built as members took their colours from the default look when they were made;
    // an editor that installs its look on itself only hands it to them here.
    sendLookAndFeelChange();

    setSize (width, height);
    startTimer (settings.refreshPeriodMs);
}

void EditorFrame::drawTitleStrip (juce::Graphics& g)
{
    look.drawLogoArea (g, getLocalBounds(), settings.title, false);
}

void EditorFrame::drawSurface (juce::Graphics& g)
{
    g.fillAll (customGrey.darker (0.3f));
    drawTitleStrip (g);
}

void EditorFrame::drawPanels (juce::Graphics& g, std::initializer_list<juce::Rectangle<int>> areas)
{
    for (const auto& area : areas)
    {
        if (area.isEmpty())
            continue;
        juce::Path shape;
        shape.addRoundedRectangle (area.toFloat(), panelCornerSize);
        look.panelShadow.drawForPath (g, shape);
    }

    g.setColour (customGrey);
    for (const auto& area : areas)
        if (! area.isEmpty())
            g.fillRoundedRectangle (area.toFloat(), panelCornerSize);
}

void EditorFrame::placeOrderDisplay()
{
    orderDisplay.setBounds (OrderDisplay::boundsInEditor (getHeight(), look.logoAreaHeight));
}
} // namespace vanto
