#pragma once

#include "OrvelLookAndFeel.h"
#include "PleaseWaitComponent.h"
#include "PluginProcessor.h"

#include <memory>
#include <vector>

/** The panel in which the user picks the SH-HRTF set of the binaural method and turns a SOFA file
    into a new set. It lies over the whole editor while shown.

    The list holds the user's sets found in the HRTFs folder when the panel was made (one row per
    subfolder whose name can name a set), then the built-in set, then the sets converted while the
    panel lives. "Use HRTF" asks the processor for the selected set; "Load New .SOFA" picks a file
    and asks the processor's worker to convert it, while the panel shows its wait box. When the
    conversion ends the panel shows what became of it: a converted set is listed (once, whether
    new or replaced) and selected, a failed one only described.

    The 33 ms timer follows the worker (the box, the buttons that must wait, the outcome) and the
    processor's availability of a set for the working order. Message thread only. */
class HrtfManager : public juce::Component, private juce::ListBoxModel, private juce::Timer
{
public:
    /** `look` is the editor's: the panel draws its title strip with it. */
    HrtfManager (DuophonAudioProcessor& processor, vanto::OrvelLookAndFeel& look);
    ~HrtfManager() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** One listed set: the name the processor knows it by and the text its row shows. */
    struct Entry
    {
        juce::String setName;
        juce::String shownName;
        bool operator== (const Entry& other) const { return setName == other.setName && shownName == other.shownName; }
    };

    /** The sets a panel lists for the HRTFs folder: its direct subfolders in the order the scan
        returns them, hidden ones included, leaving out every name that cannot name a set (see
        HrtfSetFolders::isValidSetName), then the built-in set. A missing folder, or a file in its
        place, gives the built-in set alone. */
    static std::vector<Entry> scanSets (const juce::File& hrtfsFolder);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** The set of the row last selected; empty while no row is. */
    const juce::String& getSelectedSet() const noexcept { return selectedSet; }

    /** What the file dialog hands back: a file to convert, or an empty one when it was cancelled. */
    void sofaFileChosen (const juce::File& sofaFile);

    static constexpr const char* chooserTitle = "Please select the HRTF file you want to load...";

    // The controls; public so tests can reach them.
    juce::TextButton closeButton { "X" };
    juce::ListBox hrtfList;
    juce::TextButton loadButton { "Load New .SOFA" }, useButton { "Use HRTF" };
    PleaseWaitComponent pleaseWait;
    juce::Label availabilityWarning;
    /** What became of the last conversion, or why it could not start. */
    juce::Label conversionStatus;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void chooseSofaFile();
    void useSelectedSet();
    /** Lists and describes the worker's last outcome, when there is one to collect. */
    void collectOutcome();
    /** The box and the buttons that depend on the worker and the selection. */
    void refreshControls();
    void showStatus (const juce::String& text, bool isFailure);
    int rowOf (const juce::String& setName) const;

    DuophonAudioProcessor& processor;
    vanto::OrvelLookAndFeel& look;
    std::vector<Entry> entries;
    juce::String selectedSet;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HrtfManager)
};
