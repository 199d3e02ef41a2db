/*
 * Builds the panner's editor and keeps two drawing surfaces, one in the editor and one in a
 * separate overlay window, in step with the processor. Angles travel through parameter
 * attachments, while overlay changes go through the processor's update calls, which store and
 * share them. Changes from the link are found by polling: the timer compares the link's overlay
 * and sources with the copies last shown and acts on a difference. Both surfaces read sources
 * through the same context object. Broadcasts are blocked while the editor sets itself up, and the
 * destructor detaches whatever could still call back.
 */
#include "PluginEditor.h"

#include "Palette.h"

namespace
{
// The sign takes two bytes in UTF-8, so it goes through fromUTF8; juce::String's plain char
// constructor expects ASCII.
const juce::String degreeSign = juce::String::fromUTF8 ("\xc2\xb0");

// The owner counts as well as the geometry: when an owner lets go, nothing but that field may
// change, and the timer still has to run the visibility rule again.
bool sameOverlay (const OverlayProperties& a, const OverlayProperties& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.open == b.open
           && a.overlayOwner == b.overlayOwner;
}

// Order matters: the same records in another order count as different, which costs no more than a
// repaint. The angles are copies and not results of arithmetic, so exact comparison is enough.
bool sameSources (const std::vector<PannedSource>& a, const std::vector<PannedSource>& b)
{
    // Checked first, because the loop below indexes b with a's size.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].uuid != b[i].uuid || a[i].azimuth != b[i].azimuth || a[i].elevation != b[i].elevation
            || a[i].width != b[i].width || a[i].trackName != b[i].trackName || a[i].trackColour != b[i].trackColour)
            return false;
    return true;
}
} // namespace

//==================================================================================================
RightClickMenuTextButton::~RightClickMenuTextButton() = default;

void RightClickMenuTextButton::internalClickCallback (const juce::ModifierKeys& modifiers)
{
    if (modifiers.isLeftButtonDown())
        juce::TextButton::internalClickCallback (modifiers);
    else if (modifiers.isRightButtonDown() || modifiers.isCtrlDown())
    {
        // A right click stays away from TextButton's own callback, so listeners get no
        // buttonClicked and the overlay isn't toggled. The test is needed because calling an empty
        // std::function throws, and the editor's destructor empties this one.
        if (rightClickCallback)
            rightClickCallback();
    }
}

//==================================================================================================
ProcessorPannerContext::ProcessorPannerContext (LocatrixAudioProcessor& p) : processor (p) {}

// The link state is built with this same identifier, so it can be compared with the uuid of a
// record to find this instance's own.
juce::String ProcessorPannerContext::getOwnUuid() const
{
    return processor.interPluginCommunication.connectUuid;
}

juce::String ProcessorPannerContext::getOwnTrackName() const
{
    return processor.linkState.getOwnSource().trackName;
}

juce::Colour ProcessorPannerContext::getMarkerColour() const
{
    return processor.getMarkerColour();
}

// Gives the caller a snapshot: later changes in the link state don't reach the returned vector,
// which is why the editor can keep one and compare it with the next. The angles are narrowed from
// double to float on the way.
std::vector<PannedSource> ProcessorPannerContext::getLinkedSources() const
{
    const auto records = processor.linkState.getLinkedSources();
    std::vector<PannedSource> sources;
    sources.reserve (records.size());
    for (const auto& record : records)
        sources.push_back ({ record.uuid, (float) record.azimuth, (float) record.elevation, (float) record.width,
                             record.trackName, record.trackColour });
    return sources;
}

// Changes the link state's copy first and broadcasts the record that comes back, so what is sent
// is what was stored. Without a record nothing is sent and the result is false. This instance's
// parameters are not touched here; the moved instance sets its own in updateSourceProperties.
bool ProcessorPannerContext::moveLinkedSource (const juce::String& uuid, double azimuth, double elevation)
{
    const auto record = processor.linkState.moveLinkedSource (uuid, azimuth, elevation);
    if (! record)
        return false;
    processor.interPluginCommunication.broadcastSourceProperties (*record);
    return true;
}

// Asks for a broadcast on each call. The constructor and createOverlayWindow therefore block
// broadcasts while they size things, or restoring a stored size would be shared as if it were new.
void ProcessorPannerContext::overlaySurfaceResized (int width, int height)
{
    processor.updateOverlayDimensions (width, height, true);
}

//==================================================================================================
LocatrixAudioProcessorEditor::LocatrixAudioProcessorEditor (LocatrixAudioProcessor& p,
                                                            juce::AudioProcessorValueTreeState& state)
    : EditorFrame (p, { "OrvelPanner", "1.3.0", vanto::LookScope::processWide, 33, false, {} }),
      audioProcessor (p),
      valueTreeState (state),
      pannerContext (p),
      sourcePanner (pannerContext, false),
      overlaySourcePanner (pannerContext, true)
{
    // The menu arrives as const and showMenuAsync is not a const method, so a copy is shown. The
    // call returns at once; the result comes later, and is 0 when the menu is dismissed.
    showMenu = [] (const juce::PopupMenu& menu, std::function<void (int)> onResult) {
        juce::PopupMenu shown (menu);
        shown.showMenuAsync (juce::PopupMenu::Options(), std::move (onResult));
    };

    // Nothing this constructor causes (the overlay's sizing, a window shown at once) goes on the link.
    const bool wasBlocked = audioProcessor.linkState.setBroadcastsBlocked (true);

    // Dereferenced without a check, so these ids have to match the ones createParameterLayout
    // adds.
    auto& azimuth = *valueTreeState.getParameter ("azimuth");
    auto& elevation = *valueTreeState.getParameter ("elevation");
    auto& width = *valueTreeState.getParameter ("width");

    addAndMakeVisible (sourcePanner);
    // The stored view has to be set before the first timer tick, since each tick writes the
    // surface's view back into the state and would replace the stored one with the default.
    sourcePanner.setView (audioProcessor.isTopDownView() ? SourcePanner::topDownView : SourcePanner::rectangularViewId);
    sourcePanner.backgroundColour = juce::Colour (0xff000000);
    sourcePanner.repaint();
    sourcePanner.attachToParameters (azimuth, elevation, width);

    // One row per angle slider, holding references to the editor's members. The table lives only
    // during construction; what the loop makes through it stays in the members.
    struct AngleSlider
    {
        juce::Slider& slider;
        juce::Label& label;
        const char* id;
        juce::Slider::SliderStyle style;
        bool fromCentre;
        const char* caption;
        juce::Font font;
        std::unique_ptr<SliderAttachment>& attachment;
    };
    const AngleSlider angleSliders[] = {
        { azimuthSlider, azimuthLabel, "azimuth", juce::Slider::LinearHorizontal, true, "Azimuth",
          juce::Font (15.0f, juce::Font::bold), azimuthAttachment },
        { elevationSlider, elevationLabel, "elevation", juce::Slider::LinearVertical, true, "Elevation", look.boldFont,
          elevationAttachment },
        { widthSlider, widthLabel, "width", juce::Slider::LinearHorizontal, false, "Width", look.boldFont,
          widthAttachment },
    };
    for (const auto& s : angleSliders)
    {
        addAndMakeVisible (s.slider);
        // Range and starting value come from the parameter, so none is set here. The attachments
        // are declared after the sliders and so are destroyed before them, which they need, as
        // they hold references to them.
        s.attachment = std::make_unique<SliderAttachment> (valueTreeState, s.id, s.slider);
        s.slider.setSliderStyle (s.style);
        s.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);
        // Azimuth and elevation reach to both sides of 0, while width starts at 0 and has no
        // centre to fill from.
        if (s.fromCentre)
            s.slider.getProperties().set ("FromCentre", true);
        s.slider.setTextValueSuffix (degreeSign);
        bindControlToParameter (s.slider, s.id);

        addAndMakeVisible (s.label);
        s.label.setText (s.caption, juce::dontSendNotification);
        s.label.setFont (s.font);
        s.label.setJustificationType (juce::Justification::centred);
        s.label.setEditable (false);
    }
    azimuthSlider.setTooltip (TRANS ("Azimuth"));

    // The overlay's surface, sized from the state. Its window is made when it is first shown: a
    // top-level window made with the editor would reach the display while the host has only
    // asked for the editor, and some displays refuse it.
    const auto overlay = audioProcessor.linkState.getOverlay();
    overlaySourcePanner.setSize (overlay.width, overlay.height);
    // The overlay starts in the rectangular view whatever was stored; the timer keeps only the
    // editor surface's choice.
    overlaySourcePanner.setView (SourcePanner::rectangularViewId);
    // The alpha 0x1a is 26 of 255, about a tenth, so the desktop shows through; the editor's own
    // surface uses 0xff and is opaque.
    overlaySourcePanner.backgroundColour = juce::Colour (0x1affffff);
    overlaySourcePanner.repaint();
    // Both surfaces are attached to the same three parameters, so a drag on one moves the source
    // on the other.
    overlaySourcePanner.attachToParameters (azimuth, elevation, width);

    // The logo first, so the see-through button lies above it.
    addAndMakeVisible (overlayLogo);
    addAndMakeVisible (overlayButton);
    overlayButton.setButtonText ({});
    overlayButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    overlayButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    overlayButton.addListener (this);
    // The callback holds a plain pointer to the editor, which is why the destructor clears it.
    overlayButton.rightClickCallback = [this] { showMarkerMenu(); };

    // referTo shares the link state's value source instead of copying the number, so a change of
    // the count there reaches valueChanged here.
    numLinkedSourcesValue.referTo (audioProcessor.linkState.getNumLinkedSourcesValue());
    numLinkedSourcesValue.addListener (this);

    // Set up apart from the angle sliders: the order is a small whole number, with no degree sign
    // and a narrower text box.
    addAndMakeVisible (orderSlider);
    orderAttachment = std::make_unique<SliderAttachment> (valueTreeState, "order", orderSlider);
    orderSlider.setSliderStyle (juce::Slider::LinearVertical);
    orderSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 25, 15);
    bindControlToParameter (orderSlider, "order");
    addAndMakeVisible (orderLabel);
    orderLabel.setText ("Order", juce::dontSendNotification);
    orderLabel.setFont (look.boldFont);
    orderLabel.setJustificationType (juce::Justification::centred);
    orderLabel.setEditable (false);

    // Comes after the children have been set up, because the layout in resized() places them and
    // reads their sizes.
    finishSetUp (editorWidth, editorHeight);

    // Puts back the earlier setting and not simply false, so a block that was already in force
    // stays.
    audioProcessor.linkState.setBroadcastsBlocked (wasBlocked);

    // Has to follow the unblocking above: attemptOverlayOwnership does nothing while broadcasts
    // are blocked. The copies of what is shown are taken last, so the first tick doesn't apply the
    // same values again.
    audioProcessor.attemptOverlayOwnership();
    tryMakeOverlayVisible();
    shownOverlay = audioProcessor.linkState.getOverlay();
    overlayShownOnce = true;
    shownSources = pannerContext.getLinkedSources();
}

LocatrixAudioProcessorEditor::~LocatrixAudioProcessorEditor()
{
    stopTimer();

    // An owner that closes frees the overlay for the other instances' editors.
    audioProcessor.interPluginCommunication.releaseOverlayOwnership();

    closeColourSelector();
    numLinkedSourcesValue.removeListener (this);
    overlayButton.removeListener (this);
    overlayButton.rightClickCallback = nullptr;
    // The window only borrows the surface, which is a member of the editor, so it gives it up here
    // and doesn't delete it.
    if (overlayWindow != nullptr)
        overlayWindow->clearContentComponent();
}

void LocatrixAudioProcessorEditor::createOverlayWindow()
{
    // Placing the new window at the stored geometry is no change to share.
    const bool wasBlocked = audioProcessor.linkState.setBroadcastsBlocked (true);
    const auto overlay = audioProcessor.linkState.getOverlay();
    overlayWindow = std::make_unique<OverlayPanner> (audioProcessor);
    overlayWindow->setTopLeftPosition (overlay.x, overlay.y);
    // The content is not owned, and true makes the window fit itself around it. The stored width
    // and height are therefore those of the surface, without the window's frame.
    overlayWindow->setContentNonOwned (&overlaySourcePanner, true);
    overlayWindow->setAlwaysOnTop (true);
    audioProcessor.linkState.setBroadcastsBlocked (wasBlocked);
}

// Also called before a new selector is opened, so the editor listens to one at a time. The safe
// pointers give null once the user has closed the box, and then there is nothing to do.
void LocatrixAudioProcessorEditor::closeColourSelector()
{
    // The call-out box may outlive the editor: it must not report to it afterwards.
    if (auto* selector = colourSelector.getComponent())
        selector->removeChangeListener (this);
    if (auto* box = colourCallOut.getComponent())
        box->dismiss();
}

void LocatrixAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawSurface (g);
    drawPanels (g, { topPanelArea, slidersPanelArea, orderPanelArea });
}

// Cuts the panels out of the bounds from the outside in. With a width of 490 the margins leave
// 470: the sliders' panel gets 390, and the order panel 75 after a gap of 5. The strip of height T
// at the bottom is kept for the overlay button.
void LocatrixAudioProcessorEditor::resized()
{
    const int T = look.logoAreaHeight;
    auto area = getLocalBounds();
    area.removeFromBottom (T);
    area.removeFromTop (10);
    area.removeFromLeft (10);
    area.removeFromRight (10);

    topPanelArea = area.removeFromTop (210);
    auto top = topPanelArea;
    auto elevationArea = top.removeFromRight (80).reduced (5);
    elevationLabel.setBounds (elevationArea.removeFromBottom (20));
    elevationSlider.setBounds (elevationArea);
    auto surface = top.reduced (5);
    // Twice as wide as high, like 360 degrees of azimuth against 180 of elevation: 380 wide gives
    // 190 high.
    sourcePanner.setBounds (surface.withHeight (surface.getWidth() / 2));

    area.removeFromTop (5);
    auto orderArea = area;
    orderPanelArea = orderArea.removeFromRight (80).withTrimmedLeft (5);
    auto orderInner = orderPanelArea;
    orderLabel.setBounds (orderInner.removeFromBottom (20));
    orderSlider.setBounds (orderInner);

    // The limit keeps the width from going negative when less than 80 is left.
    slidersPanelArea = area.withTrimmedRight (juce::jmin (80, area.getWidth()));
    auto sliders = slidersPanelArea.reduced (5);
    azimuthSlider.setBounds (sliders.removeFromTop (30));
    azimuthLabel.setBounds (sliders.removeFromTop (20));
    widthSlider.setBounds (sliders.removeFromTop (30));
    widthLabel.setBounds (sliders.removeFromTop (20));

    // Centres the surface over the azimuth slider and in the height of its panel. At a width of
    // 490 the slider starts at 15 and is 380 wide, so cx is 205; cy is 10 + 5 + 100 = 115. This
    // needs the slider's bounds, so it comes after them.
    const int cx = static_cast<int> (azimuthSlider.getX() + azimuthSlider.getWidth() * 0.5);
    const int cy = topPanelArea.getY() + 5 + (topPanelArea.getHeight() - 10) / 2;
    sourcePanner.setCentrePosition (cx, cy);

    overlayButton.setBounds (10, getHeight() - T + 5, 40, T - 10);
    overlayLogo.setBounds (overlayButton.getBounds().reduced (4));
}

void LocatrixAudioProcessorEditor::timerCallback()
{
    // The view chosen on the surface's menu is kept with the state.
    audioProcessor.setTopDownView (sourcePanner.getView() == SourcePanner::topDownView);

    if (! sameOverlay (shownOverlay, audioProcessor.linkState.getOverlay()))
        applyOverlayState();

    // The new list replaces the old one only on a difference, so an unchanged list causes no
    // repaint of the overlay.
    auto sources = pannerContext.getLinkedSources();
    if (! sameSources (sources, shownSources))
    {
        shownSources = std::move (sources);
        overlaySourcePanner.repaint();
    }
}

void LocatrixAudioProcessorEditor::applyOverlayState()
{
    shownOverlay = audioProcessor.linkState.getOverlay();
    if (overlayWindow != nullptr)
        overlayWindow->setTopLeftPosition (shownOverlay.x, shownOverlay.y);
    // Sized even when there is no window yet, so one made later fits itself around the current
    // size.
    overlaySourcePanner.setSize (shownOverlay.width, shownOverlay.height);
    tryMakeOverlayVisible();
    audioProcessor.attemptOverlayOwnership();
    // Anything the placement itself stored is what is shown now.
    shownOverlay = audioProcessor.linkState.getOverlay();
}

void LocatrixAudioProcessorEditor::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (numLinkedSourcesValue))
    {
        // The copy is renewed here too, so the next tick finds no difference and doesn't repaint a
        // second time.
        shownSources = pannerContext.getLinkedSources();
        overlaySourcePanner.repaint();
    }
}

// Open alone is not enough: while another instance owns an open overlay, this one's window stays
// hidden, so linked editors don't each show one. Hiding keeps the window, and it can be shown
// again without being rebuilt.
void LocatrixAudioProcessorEditor::tryMakeOverlayVisible()
{
    const auto overlay = audioProcessor.linkState.getOverlay();
    const bool open = overlay.open;
    const bool mayShow = audioProcessor.linkState.ownsOverlay() || overlay.overlayOwner == "none";
    const bool show = open && mayShow;
    if (show && overlayWindow == nullptr)
        createOverlayWindow();
    if (overlayWindow != nullptr)
        overlayWindow->setVisible (show);
}

void LocatrixAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button != &overlayButton)
        return;

    // Flips the stored open flag, not this window's visibility. If another instance owns the open
    // overlay, a click here marks it closed and shares that, although no window was showing here.
    audioProcessor.updateOverlayVisibility (! audioProcessor.linkState.getOverlay().open, true);
    tryMakeOverlayVisible();
}

void LocatrixAudioProcessorEditor::showMarkerMenu()
{
    // handleMarkerMenuResult relies on these numbers. They start at 1 because JUCE reports 0 for a
    // dismissed menu.
    juce::PopupMenu menu;
    menu.addItem (1, "Set Marker Colour");
    menu.addItem (2, "Reset Marker Colour");

    // The menu may be answered after the editor has gone.
    juce::Component::SafePointer<LocatrixAudioProcessorEditor> safeThis (this);
    showMenu (menu, [safeThis] (int result) {
        if (auto* self = safeThis.getComponent())
            self->handleMarkerMenuResult (result);
    });
}

void LocatrixAudioProcessorEditor::handleMarkerMenuResult (int result)
{
    if (result == 1)
    {
        closeColourSelector();

        auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop
                                                                 | juce::ColourSelector::editableColour
                                                                 | juce::ColourSelector::showSliders
                                                                 | juce::ColourSelector::showColourspace);
        selector->setName ("Marker Colour");
        // Set before listening, so opening the selector reports nothing.
        selector->setCurrentColour (audioProcessor.getMarkerColour(), juce::dontSendNotification);
        selector->addChangeListener (this);
        selector->setColour (juce::ColourSelector::backgroundColourId, vanto::customGrey);
        selector->setSize (300, 400);

        // Taken before the move below, which leaves the unique_ptr empty. The call-out box then
        // owns the selector, and the safe pointer turns null when it is deleted. With no parent
        // component given, the box is placed in screen coordinates.
        colourSelector = selector.get();
        colourCallOut = &juce::CallOutBox::launchAsynchronously (std::move (selector), overlayButton.getScreenBounds(),
                                                                 nullptr);
    }
    else if (result == 2)
    {
        audioProcessor.resetMarkerColour();
    }
}

// Runs for changes made while the selector is open, so the marker's colour is stored and shared as
// the user tries colours, without a closing confirmation.
void LocatrixAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
        audioProcessor.setCustomMarkerColour (selector->getCurrentColour());
}
