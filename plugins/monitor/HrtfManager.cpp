/*
 * Shows the list of SH-HRTF sets, starts conversions of SOFA files and asks the processor to play
 * the selected set. The processor owns the conversion and the playback; this panel polls both from
 * a timer and redraws its controls from what it finds. A finished conversion is taken by
 * collectOutcome, which reports it, adds or finds its row and selects that row. The selection is
 * remembered as a set name, which is what the use button hands to the processor.
 */
#include "HrtfManager.h"

#include "HrtfSetFolders.h"

namespace
{
// Used for the panel and for the ground of the warning label, so the two always match.
const juce::Colour surfaceColour = vanto::customGrey.darker (0.3f);
// About 30 refreshes a second, which also sets how smoothly the progress moves.
constexpr int refreshPeriodMs = 33;
constexpr int rowHeight = 20;
constexpr float statusFontHeight = 11.5f;

/** Whether two set names name the same folder on this system's file names. */
bool sameSetName (const juce::String& a, const juce::String& b)
{
    // Where file names ignore case, "Kemar" and "KEMAR" are one folder and must share one row.
    return juce::File::areFileNamesCaseSensitive() ? a == b : a.equalsIgnoreCase (b);
}
} // namespace

std::vector<HrtfManager::Entry> HrtfManager::scanSets (const juce::File& hrtfsFolder)
{
    // A missing folder is no error: the list then holds just the built-in set, so it is never
    // empty.
    std::vector<Entry> sets;
    if (hrtfsFolder.isDirectory())
        for (const auto& folder : hrtfsFolder.findChildFiles (juce::File::findDirectories, false, "*"))
        {
            const auto name = folder.getFileName();
            // Only names that can name a set: the others could not be loaded, or would resolve to
            // a folder elsewhere.
            if (HrtfSetFolders::folderForSet (hrtfsFolder, name) == folder)
                sets.push_back ({ name, name });
        }

    const juce::String builtIn (HrtfSetFolders::builtInSetName);
    // The built-in set comes last, and it is the entry whose shown name is looked up separately
    // from its set name.
    sets.push_back ({ builtIn, HrtfSetFolders::displayNameFor (builtIn) });
    return sets;
}

HrtfManager::HrtfManager (DuophonAudioProcessor& p, vanto::OrvelLookAndFeel& editorLook)
    : processor (p), look (editorLook), entries (scanSets (p.getHrtfSetsFolder()))
{
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    // Closing only hides the panel. The timer keeps running, so outcomes are still collected
    // meanwhile.
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);

    loadButton.onClick = [this] { chooseSofaFile(); };
    addAndMakeVisible (loadButton);
    useButton.onClick = [this] { useSelectedSet(); };
    addAndMakeVisible (useButton);

    hrtfList.setRowHeight (rowHeight);
    hrtfList.setModel (this);
    hrtfList.setColour (juce::ListBox::textColourId, vanto::customBrightGrey);
    hrtfList.setColour (juce::ListBox::backgroundColourId, vanto::customGrey);
    addAndMakeVisible (hrtfList);

    // Added hidden; refreshControls shows it while a conversion runs, above the other controls.
    addChildComponent (pleaseWait);
    pleaseWait.setAlwaysOnTop (true);

    // The warning lies over the title strip: an opaque ground keeps its text readable there.
    availabilityWarning.setColour (juce::Label::backgroundColourId, surfaceColour);
    availabilityWarning.setColour (juce::Label::textColourId, juce::Colours::red);
    availabilityWarning.setJustificationType (juce::Justification::centredTop);
    addChildComponent (availabilityWarning);

    conversionStatus.setFont (juce::Font (statusFontHeight));
    conversionStatus.setJustificationType (juce::Justification::centred);
    conversionStatus.setMinimumHorizontalScale (0.8f);
    addChildComponent (conversionStatus);

    // Fills in the state at once instead of one period later. It may add and select a row, so it
    // has to follow the setup of the list and labels.
    timerCallback();
    startTimer (refreshPeriodMs);
}

HrtfManager::~HrtfManager()
{
    // The timer stops and the list lets go of its model while all members still exist, so neither
    // can call into a half-destroyed panel.
    stopTimer();
    hrtfList.setModel (nullptr);
}

void HrtfManager::paint (juce::Graphics& g)
{
    g.fillAll (surfaceColour);
    look.drawLogoArea (g, getLocalBounds(), "OrvelMonitor", false);
    g.setColour (vanto::customBlue);
    g.drawRoundedRectangle (getLocalBounds().toFloat(), 4.0f, 2.0f);
}

void HrtfManager::resized()
{
    const int w = getWidth(), h = getHeight();
    closeButton.setBounds (5, 5, 20, 20);

    auto inner = getLocalBounds().reduced (30);
    // Half the panel's height, but no more than the margins leave: at a height of 300 the list
    // gets 150 of 240 pixels, at 100 it gets all 40.
    const auto listArea = inner.removeFromTop (juce::jmin (h / 2, inner.getHeight()));
    hrtfList.setBounds (listArea);
    inner.removeFromTop (5);
    auto buttonRow = inner.removeFromTop (25);
    // The second button takes what remains, so an odd width loses no pixel: 341 splits into 170
    // and 171.
    loadButton.setBounds (buttonRow.removeFromLeft (buttonRow.getWidth() / 2));
    useButton.setBounds (buttonRow);

    availabilityWarning.setBounds (listArea.getX(), h - look.logoAreaHeight, listArea.getWidth(), look.logoAreaHeight - 5);
    // The line between the close button's row and the list.
    conversionStatus.setBounds (listArea.getX(), 2, listArea.getWidth(), listArea.getY() - 3);

    // Centred by its fractions, 0.2 + 0.6 + 0.2 across and 0.3 + 0.4 + 0.3 down: in a 400 by 300
    // panel it is 240 by 120 at (80, 90).
    pleaseWait.setBounds (juce::roundToInt (0.2 * w), juce::roundToInt (0.3 * h), juce::roundToInt (0.6 * w),
                          juce::roundToInt (0.4 * h));
}

//==============================================================================
int HrtfManager::getNumRows()
{
    return static_cast<int> (entries.size());
}

void HrtfManager::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (vanto::customBlue);

    // A ListBox may also paint rows past the last entry; those get an empty text.
    const auto text = juce::isPositiveAndBelow (row, getNumRows()) ? entries[static_cast<size_t> (row)].shownName
                                                                   : juce::String();
    g.setColour (juce::Colours::white);
    g.drawText (text, 4, 0, width - 6, height, juce::Justification::centred, true);
}

void HrtfManager::selectedRowsChanged (int lastRowSelected)
{
    // The row is -1 when nothing is selected, which clears the name and so disables the use
    // button. Keeping the name rather than the row means the choice does not depend on positions
    // in the list.
    selectedSet = juce::isPositiveAndBelow (lastRowSelected, getNumRows())
                      ? entries[static_cast<size_t> (lastRowSelected)].setName
                      : juce::String();
    refreshControls();
}

int HrtfManager::rowOf (const juce::String& setName) const
{
    for (size_t row = 0; row < entries.size(); ++row)
        if (sameSetName (entries[row].setName, setName))
            return static_cast<int> (row);
    return -1;
}

//==============================================================================
void HrtfManager::chooseSofaFile()
{
    // The button is only disabled at a refresh, so a click can still arrive just after a
    // conversion began.
    if (processor.sofaRequests.isBusy())
        return;

    // Kept as a member because the chooser has to outlive this method while its dialog is open.
    fileChooser = std::make_unique<juce::FileChooser> (chooserTitle,
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*.sofa", true);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis = juce::Component::SafePointer<HrtfManager> (this)] (const juce::FileChooser& chooser) {
                                  // The panel may be deleted before the dialog answers; the safe
                                  // pointer is then null and the result is dropped.
                                  if (safeThis != nullptr)
                                      safeThis->sofaFileChosen (chooser.getResult());
                              });
}

void HrtfManager::sofaFileChosen (const juce::File& sofaFile)
{
    if (sofaFile.getFullPathName().isEmpty())
        return; // the dialog was cancelled

    // An outcome nobody collected yet (a conversion that ended while no panel was open) is shown
    // first; the processor takes no new request before it is collected.
    collectOutcome();

    // An accepted request clears the previous message. After a refusal, isBusy tells a running
    // conversion from a request that failed to start.
    if (processor.requestSofaConversion (sofaFile))
        conversionStatus.setVisible (false);
    else if (processor.sofaRequests.isBusy())
        showStatus ("Another .SOFA file is being converted. Please wait until it is done.", true);
    else
        showStatus ("The conversion of " + sofaFile.getFileName() + " could not be started.", true);

    // Shows the progress and disables the load button now, without waiting for the next tick.
    refreshControls();
}

void HrtfManager::useSelectedSet()
{
    // Passes the set name, not the shown one, which differs for the built-in set.
    if (selectedSet.isNotEmpty())
        processor.useHrtfSet (selectedSet);
}

void HrtfManager::collectOutcome()
{
    const auto outcome = processor.sofaRequests.takeOutcome();
    if (! outcome.has_value())
        return;

    showStatus (outcome->describe(), ! outcome->status.ok());
    // A failure leaves the list and the selection as they were.
    if (! outcome->status.ok() || outcome->setName.isEmpty())
        return;

    // A set converted again keeps its row; a new one is added at the end. Either is selected, so
    // "Use HRTF" applies it.
    int row = rowOf (outcome->setName);
    if (row < 0)
    {
        entries.push_back ({ outcome->setName, outcome->setName });
        // The list has to learn its new row count first, or selectRow would ignore a row beyond
        // the old end.
        hrtfList.updateContent();
        // A new set thus stands below the built-in one until the folder is scanned again for a new
        // panel.
        row = static_cast<int> (entries.size()) - 1;
    }
    // The selection reaches selectedSet through selectedRowsChanged.
    hrtfList.selectRow (row);
}

void HrtfManager::showStatus (const juce::String& text, bool isFailure)
{
    conversionStatus.setColour (juce::Label::textColourId, isFailure ? juce::Colours::red : vanto::customBrightGrey);
    conversionStatus.setText (text, juce::dontSendNotification);
    // The message stays until another replaces it or a new conversion is accepted.
    conversionStatus.setVisible (true);
}

void HrtfManager::refreshControls()
{
    // Read once, so the overlay and the load button agree even if the conversion ends during this
    // call.
    const bool busy = processor.sofaRequests.isBusy();
    pleaseWait.setVisible (busy);
    if (busy)
        pleaseWait.setProgress (processor.sofaRequests.getProgress());
    loadButton.setEnabled (! busy);
    // Depends on the selection alone, so a running conversion does not disable it.
    useButton.setEnabled (selectedSet.isNotEmpty());
}

void HrtfManager::timerCallback()
{
    // Collected first, so the controls refreshed next already reflect a newly selected row.
    collectOutcome();
    refreshControls();

    const bool available = processor.hrtfAvailable.load();
    availabilityWarning.setVisible (! available);
    if (! available)
    {
        // Rebuilt at every tick while the set is unavailable, so the text follows a change of set
        // or order.
        const auto current = processor.getStateProperty (DuophonAudioProcessor::propertyCurrentHRTF).toString();
        availabilityWarning.setText (HrtfSetFolders::displayNameFor (current) + " not available for order "
                                         + juce::String (processor.getWorkingOrder())
                                         + ". Output silenced. Reload .sofa file or load another HRTF.",
                                     juce::dontSendNotification);
    }
}
