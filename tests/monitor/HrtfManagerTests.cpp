// The HRTF panel: the sets it lists for what lies in the HRTFs folder, the conversion requests it
// makes and the states of its controls meanwhile, what it shows when a conversion ends, and what
// "Use HRTF" asks of the processor. The worker runs a stand-in conversion that the test releases.
// A picture of the panel over the editor with its wait box goes to this test's build folder as
// monitor-hrtf-panel.png.

#include "HrtfSetFolders.h"
#include "MonitorEditorRig.h"

#include <sys/stat.h>

using namespace monitor_test;
using Code = ConversionStatus::Code;

namespace
{
const juce::String builtInSet = "Google Resonance (YouTube360)";
const juce::String builtInRow = "Built-in (MIT KEMAR)";

/** A folder by its raw name: JUCE's File would take some of these names apart. */
void makeFolder (const juce::File& parent, const std::string& name)
{
    ASSERT_EQ (::mkdir ((parent.getFullPathName().toStdString() + "/" + name).c_str(), 0755), 0) << name;
}

std::vector<juce::String> rowsOf (HrtfManager& panel)
{
    std::vector<juce::String> rows;
    for (const auto& entry : panel.getEntries())
        rows.push_back (entry.shownName);
    EXPECT_EQ (panel.hrtfList.getModel()->getNumRows(), static_cast<int> (rows.size()));
    return rows;
}

juce::String currentSet (DuophonAudioProcessor& p)
{
    return p.parameters.state.getProperty (DuophonAudioProcessor::propertyCurrentHRTF).toString();
}

/** The worker's conversion, held until the test releases it; it reports 40 % while held, leaves
    the set's folder behind when it succeeds, and gives way when the worker is asked to exit. */
struct HeldConversion
{
    SofaRequests::Converter converter()
    {
        return [this] (const juce::File& sofa, const juce::File& hrtfs, const SofaConversion::Options&,
                       const SofaConversion::CancelCheck& cancelled, const SofaConversion::ProgressCallback& progress) {
            ++runs;
            progress (0.4f);
            while (! release.wait (5))
                if (cancelled())
                    return ConversionStatus::failure (Code::cancelled, "cancelled");
            if (result.ok())
                hrtfs.getChildFile (sofa.getFileNameWithoutExtension()).createDirectory();
            return result;
        };
    }

    juce::WaitableEvent release;
    std::atomic<int> runs { 0 };
    ConversionStatus result; // set before release
};

/** An editor whose processor's worker runs a held conversion. The conversion is declared first,
    so it outlives the worker. */
struct ConversionRig
{
    ConversionRig() { e.processor().sofaRequests.converter = held.converter(); }

    /** Lets the running conversion end with `result` and ticks until the panel has shown it. */
    bool finish (const ConversionStatus& result)
    {
        held.result = result;
        held.release.signal();
        return runUntil ([this] {
            e.tick();
            return ! e.processor().sofaRequests.isBusy() && e.panel().conversionStatus.isVisible();
        });
    }

    HeldConversion held;
    EditorRig e;
    HrtfManager& panel = e.panel();
    DuophonAudioProcessor& p = e.processor();
};
} // namespace

TEST (HrtfManager, ListsTheSetFoldersThenTheBuiltInSet)
{
    using Layout = std::function<void (const juce::File&)>;
    const struct
    {
        const char* what;
        Layout layout;
        std::vector<juce::String> userSets; // in any order, before the built-in set
    } table[] = {
        { "no HRTFs folder", [] (const juce::File&) {}, {} },
        { "a file where the folder should be", [] (const juce::File& hrtfs) {
              hrtfs.getParentDirectory().createDirectory();
              hrtfs.replaceWithText ("not a folder");
          },
          {} },
        { "an empty folder", [] (const juce::File& hrtfs) { hrtfs.createDirectory(); }, {} },
        { "sets among other things", [] (const juce::File& hrtfs) {
              hrtfs.createDirectory();
              for (const char* name : { "MyHead", "KU100", ".hidden set" })
                  makeFolder (hrtfs, name);
              // Names that cannot name a set, so could not be loaded.
              for (const char* name : { "back\\slash", "line\nbreak", "tab\tbed", "Google Resonance (YouTube360)",
                                        "google resonance (youtube360)" })
                  makeFolder (hrtfs, name);
              // Files are not sets, nor is the conversions' staging folder beside the HRTFs folder.
              hrtfs.getChildFile ("Loose").replaceWithText ("a file");
              hrtfs.getChildFile ("Other.sofa").replaceWithText ("a file");
              hrtfs.getSiblingFile (".HRTFs-staging").getChildFile ("conversion-1").createDirectory();
          },
          { "MyHead", "KU100", ".hidden set" } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        EditorRig e (row.layout);
        auto rows = rowsOf (e.panel());
        ASSERT_FALSE (rows.empty());
        EXPECT_EQ (rows.back(), builtInRow);
        EXPECT_EQ (e.panel().getEntries().back().setName, builtInSet) << "stored by its own name";
        rows.pop_back();
        auto expected = row.userSets;
        std::sort (rows.begin(), rows.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (rows, expected);
        for (const auto& entry : e.panel().getEntries())
            if (entry.setName != builtInSet)
            {
                EXPECT_EQ (entry.shownName, entry.setName);
            }
    }
}

TEST (HrtfManager, UseHrtfAsksTheProcessorForTheSelectedSet)
{
    EditorRig e ([] (const juce::File& hrtfs) {
        hrtfs.createDirectory();
        makeFolder (hrtfs, "MyHead");
    });
    auto& panel = e.panel();
    auto& p = e.processor();
    e.tick();

    // Nothing selected: nothing to ask for.
    EXPECT_FALSE (panel.useButton.isEnabled());
    panel.useButton.onClick();
    EXPECT_EQ (currentSet (p), builtInSet);

    ASSERT_EQ (rowsOf (panel), (std::vector<juce::String> { "MyHead", builtInRow }));
    panel.hrtfList.selectRow (0);
    EXPECT_TRUE (panel.useButton.isEnabled());
    panel.useButton.onClick();
    EXPECT_EQ (currentSet (p), "MyHead");
    e.tick();
    EXPECT_EQ (e.editor->currentHrtfLabel.getText(), "Current HRTF: \nMyHead");

    // The built-in row asks for the set by the name sessions store.
    panel.hrtfList.selectRow (1);
    panel.useButton.onClick();
    EXPECT_EQ (currentSet (p), builtInSet);
    e.tick();
    EXPECT_EQ (e.editor->currentHrtfLabel.getText(), "Current HRTF: \nBuilt-in (MIT KEMAR)");

    // The selected row is drawn in blue.
    const auto picture = panel.hrtfList.createComponentSnapshot (panel.hrtfList.getLocalBounds());
    EXPECT_EQ (picture.getPixelAt (2, 30), vanto::customBlue);
    EXPECT_EQ (picture.getPixelAt (2, 10), vanto::customGrey);

    panel.hrtfList.deselectAllRows();
    EXPECT_TRUE (panel.getSelectedSet().isEmpty());
    EXPECT_FALSE (panel.useButton.isEnabled());
}

TEST (HrtfManager, AConversionRequestWaitsWithTheLoadButtonDisabledAndListsTheSetOnce)
{
    ConversionRig c;
    auto& [held, e, panel, p] = c;
    e.editor->hrtfButton.onClick();
    e.tick();
    ASSERT_TRUE (panel.isVisible());
    EXPECT_TRUE (panel.loadButton.isEnabled());
    EXPECT_FALSE (panel.pleaseWait.isVisible());
    EXPECT_FALSE (panel.conversionStatus.isVisible());

    // A cancelled dialog asks for nothing and starts no thread.
    panel.sofaFileChosen (juce::File());
    EXPECT_FALSE (p.sofaRequests.isBusy());
    EXPECT_FALSE (p.isThreadRunning());

    const auto sofa = e.rig.appData.folder.getChildFile ("MyHead.sofa");
    panel.sofaFileChosen (sofa);
    EXPECT_TRUE (p.sofaRequests.isBusy());
    EXPECT_FALSE (panel.loadButton.isEnabled()) << "disabled as soon as the request is made";
    EXPECT_TRUE (panel.pleaseWait.isVisible());
    ASSERT_TRUE (runUntil ([&] {
        e.tick();
        return p.sofaRequests.isProcessing() && panel.pleaseWait.progressText() == "40 %";
    }));
    EXPECT_FALSE (panel.loadButton.isEnabled());
    EXPECT_TRUE (panel.pleaseWait.isVisible());
    e.savePicture ("monitor-hrtf-panel.png");

    // A second file while the first converts is refused, and said so.
    panel.sofaFileChosen (e.rig.appData.folder.getChildFile ("Other.sofa"));
    EXPECT_EQ (panel.conversionStatus.getText(), "Another .SOFA file is being converted. Please wait until it is done.");
    EXPECT_TRUE (panel.conversionStatus.isVisible());

    ASSERT_TRUE (c.finish (ConversionStatus::success()));
    EXPECT_EQ (held.runs.load(), 1);
    EXPECT_FALSE (panel.pleaseWait.isVisible());
    EXPECT_TRUE (panel.loadButton.isEnabled());
    EXPECT_EQ (panel.conversionStatus.getText(), "Converted MyHead.sofa into the HRTF set MyHead.");
    EXPECT_EQ (rowsOf (panel), (std::vector<juce::String> { builtInRow, "MyHead" }));
    EXPECT_EQ (panel.getSelectedSet(), "MyHead") << "selected, not applied";
    EXPECT_EQ (currentSet (p), builtInSet);
    EXPECT_TRUE (panel.useButton.isEnabled());

    // The same file again replaces the set: still one row.
    panel.hrtfList.selectRow (0);
    panel.sofaFileChosen (sofa);
    EXPECT_FALSE (panel.conversionStatus.isVisible()) << "the last outcome's text goes with a new request";
    ASSERT_TRUE (c.finish (ConversionStatus::success()));
    EXPECT_EQ (held.runs.load(), 2);
    EXPECT_EQ (rowsOf (panel), (std::vector<juce::String> { builtInRow, "MyHead" }));
    EXPECT_EQ (panel.getSelectedSet(), "MyHead");
}

TEST (HrtfManager, AFailedConversionIsDescribedAndAddsNoRow)
{
    ConversionRig c;
    auto& panel = c.panel;
    const juce::String reason = "The file cannot be used: reading it failed, so it is damaged or not a SOFA file.";
    panel.sofaFileChosen (c.e.rig.appData.folder.getChildFile ("Broken.sofa"));
    ASSERT_TRUE (c.finish (ConversionStatus::failure (Code::notSofa, reason)));
    EXPECT_EQ (panel.conversionStatus.getText(), reason);
    EXPECT_EQ (panel.conversionStatus.findColour (juce::Label::textColourId), juce::Colours::red);
    EXPECT_EQ (rowsOf (panel), (std::vector<juce::String> { builtInRow }));
    EXPECT_TRUE (panel.getSelectedSet().isEmpty());
    EXPECT_TRUE (panel.loadButton.isEnabled()) << "another file may be tried at once";
}

TEST (HrtfManager, AConversionThatEndsWhileTheEditorIsClosedIsShownByTheNextPanel)
{
    ConversionRig c;
    auto& [held, e, oldPanel, p] = c;
    held.result = ConversionStatus::success();

    oldPanel.sofaFileChosen (e.rig.appData.folder.getChildFile ("Late.sofa"));
    e.close();
    held.release.signal();
    ASSERT_TRUE (p.sofaRequests.waitForOutcome (10000));

    // The new panel finds the set on disk and collects the outcome on its first tick, listing the
    // set once.
    e.open();
    auto& panel = e.panel();
    EXPECT_EQ (rowsOf (panel), (std::vector<juce::String> { "Late", builtInRow }));
    EXPECT_EQ (panel.conversionStatus.getText(), "Converted Late.sofa into the HRTF set Late.");
    EXPECT_EQ (panel.getSelectedSet(), "Late");
}

TEST (HrtfManager, WarnsWhenNoSetIsAvailableForTheWorkingOrder)
{
    const struct
    {
        juce::String current;
        bool available;
        int order;
        juce::String warning; // empty: hidden
    } table[] = {
        { "MyHead", false, 3, "MyHead not available for order 3. Output silenced. Reload .sofa file or load another HRTF." },
        { builtInSet, false, 1,
          "Built-in (MIT KEMAR) not available for order 1. Output silenced. Reload .sofa file or load another HRTF." },
        { "MyHead", true, 3, {} },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.current + " at order " + juce::String (row.order));
        EditorRig e;
        auto& p = e.processor();
        p.prepareToPlay (48000.0, 256);
        processOrder (p, row.order);
        p.useHrtfSet (row.current);
        p.hrtfAvailable = row.available;
        e.tick();
        EXPECT_EQ (e.panel().availabilityWarning.isVisible(), row.warning.isNotEmpty());
        if (row.warning.isNotEmpty())
        {
            EXPECT_EQ (e.panel().availabilityWarning.getText(), row.warning);
        }
    }
}
