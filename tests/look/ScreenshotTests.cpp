// The screenshot key, with the desktop redirected to a temporary folder.

#include "DesktopFolder.h"
#include "EditorFrameFixture.h"
#include "LookTestSupport.h"
#include "Screenshots.h"
#include "UniqueFolder.h"

using namespace vanto;
using namespace vanto::test;

namespace
{
// Takes screenshots through the editor's key and through saveScreenshots directly, then checks the
// files, the messages and the return value. The fixture redirects the desktop to a folder of its
// own, so a key press writes below that folder and not on the real desktop. The key reports
// success and failure alike on the standard error stream, which is why the tests capture it around
// each press. Failures are brought about by an opener, a function that supplies the output stream
// for each image. The last test checks the redirection by itself.
const juce::KeyPress altS ('s', juce::ModifierKeys::altModifier, 0);

// Members are built in the order written, and each needs those before it: the folder, its path,
// the redirection, then the processor and editor. They are destroyed in reverse, so the
// redirection outlasts the editor.
struct ScreenshotFixture : ::testing::Test
{
    ScopedUniqueFolder desktopHolder { "vanto-desktop" };
    juce::File desktop = desktopHolder.folder;
    ScopedDesktopFolderOverride redirect { desktop };
    // Only a path so far; nothing creates the folder until a screenshot is saved.
    juce::File folder = desktop.getChildFile ("PluginScreenshots");

    FrameTestProcessor processor;
    FrameTestEditor editor { processor };

    // The name joins the processor's name and the scale, so scale 2 gives OrvelFrameTest_2.png.
    juce::File file (int scale) const { return folder.getChildFile ("OrvelFrameTest_" + juce::String (scale) + ".png"); }

    // The exact text of a successful save, in the order the images are reported: 2, 4, 8.
    // Comparing the whole text also catches any extra message.
    std::string expectedSuccessLines() const
    {
        return "Screenshot saved at double resolution to: " + file (2).getFullPathName().toStdString() + "\n"
             + "Screenshot saved at quadruple resolution to: " + file (4).getFullPathName().toStdString() + "\n"
             + "Screenshot saved at eight-times resolution to: " + file (8).getFullPathName().toStdString() + "\n";
    }
};

// A missing or unreadable file gives an invalid image of width 0, not an error, so callers check
// validity or size.
juce::Image decode (const juce::File& f)
{
    return juce::PNGImageFormat::loadFrom (f);
}

/** A stream that accepts a number of bytes and then fails every write. */
class FailingStream : public juce::OutputStream
{
public:
    explicit FailingStream (size_t bytesBeforeFailure) : remaining (bytesBeforeFailure) {}

    void flush() override {}
    // Seeking is refused, so the data can only be written from front to back.
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }
    bool write (const void*, size_t n) override
    {
        // A block that does not fit is refused whole and changes neither count. With 1000 bytes
        // allowed, a first write of 600 leaves 400; a second of 600 fails and the position stays
        // at 600.
        if (n > remaining)
            return false;
        remaining -= n;
        written += (juce::int64) n;
        return true;
    }

private:
    size_t remaining;
    juce::int64 written = 0;
};
} // namespace

TEST_F (ScreenshotFixture, OnlyAltSIsTheKey)
{
    using M = juce::ModifierKeys;
    // The modifiers must be exactly Alt, so an added Shift, Control or held mouse button makes it
    // a different key, while the letter's case does not matter. JUCE's command modifier is Control
    // except on Apple systems, where the two rows differ.
    const struct
    {
        const char* name;
        juce::KeyPress key;
        bool handled;
    } cases[] {
        { "Alt+s", altS, true },
        { "Alt+S", juce::KeyPress ('S', M::altModifier, 0), true },
        { "Alt+Shift+S", juce::KeyPress ('S', M::altModifier | M::shiftModifier, 0), false },
        { "Control+S", juce::KeyPress ('s', M::ctrlModifier, 0), false },
        { "Command+S", juce::KeyPress ('s', M::commandModifier, 0), false },
        { "Alt+Control+S", juce::KeyPress ('s', M::altModifier | M::ctrlModifier, 0), false },
        { "plain s", juce::KeyPress ('s'), false },
        { "Alt+d", juce::KeyPress ('d', M::altModifier, 0), false },
        { "Alt+s with a mouse button held", juce::KeyPress ('s', M::altModifier | M::leftButtonModifier, 0), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the images of the row before. Otherwise the rows that must save nothing would
        // still find the files from Alt+s.
        folder.deleteRecursively();
        CapturedStandardError err;
        // The return value tells JUCE whether the key was used; false lets it travel on to other
        // components.
        EXPECT_EQ (editor.keyPressed (c.key), c.handled);
        EXPECT_EQ (isScreenshotKey (c.key), c.handled);
        EXPECT_EQ (file (2).existsAsFile(), c.handled);
        EXPECT_EQ (file (8).existsAsFile(), c.handled);
        if (! c.handled)
        {
            EXPECT_EQ (err.text(), "");
        }
    }
}

TEST_F (ScreenshotFixture, ThreeImagesAtTwoFourAndEightTimesTheSize)
{
    // The press has to create the folder itself, so it must not exist beforehand.
    ASSERT_FALSE (folder.exists());
    CapturedStandardError err;
    EXPECT_TRUE (editor.keyPressed (altS));

    EXPECT_TRUE (folder.isDirectory()); // made on the first press
    EXPECT_EQ (err.text(), expectedSuccessLines());

    const struct
    {
        // The editor is 350 by 410, so twice the size is 700 by 820 and eight times is 2800 by
        // 3280.
        int scale, width, height;
    } sizes[] { { 2, 700, 820 }, { 4, 1400, 1640 }, { 8, 2800, 3280 } };
    for (const auto& s : sizes)
    {
        SCOPED_TRACE (s.scale);
        const auto image = decode (file (s.scale));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), s.width);
        EXPECT_EQ (image.getHeight(), s.height);
        // The editor's own pixels, children included: its fill in an empty corner.
        EXPECT_EQ (image.getPixelAt (s.width - 4, 4).getARGB(), editor.fill.getARGB());
    }

    // Nothing else is left in the folder, hidden temporary files included.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 3);
}

TEST_F (ScreenshotFixture, ASecondPressReplacesTheImages)
{
    {
        // This capture ends with its scope, which keeps the first press's messages out of the text
        // checked below.
        CapturedStandardError err;
        ASSERT_TRUE (editor.keyPressed (altS));
    }
    const auto firstSize = file (2).getSize();

    // A new fill colour tells the new images from the old ones.
    editor.fill = juce::Colour (0xffaa3311);
    editor.repaint();
    CapturedStandardError err;
    EXPECT_TRUE (editor.keyPressed (altS));
    EXPECT_EQ (err.text(), expectedSuccessLines());

    // Only the new image: an appended second PNG would leave the old one in front.
    for (const int scale : { 2, 4, 8 })
    {
        SCOPED_TRACE (scale);
        const auto image = decode (file (scale));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 4, 4).getARGB(), 0xffaa3311u);
    }
    // Only the fill has changed, so both images take about the same space, and a file holding both
    // would be about twice the first size.
    EXPECT_LT (file (2).getSize(), 2 * firstSize);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 3);
}

TEST_F (ScreenshotFixture, AFolderThatCannotBeMadeIsReportedAndTheKeyStillCounts)
{
    // A file where the folder should be: nothing can be written below it (permissions would not
    // stop a test running as root).
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    CapturedStandardError err;
    // The key counts as handled because it was recognised, even though nothing could be saved.
    EXPECT_TRUE (editor.keyPressed (altS));
    EXPECT_EQ (err.text(), "Failed to save screenshot.\n");
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    // Searches the whole redirected desktop, in case an image landed beside the blocked folder.
    EXPECT_EQ (desktop.findChildFiles (juce::File::findFiles, true, "*.png").size(), 0);
}

TEST_F (ScreenshotFixture, AWriteThatFailsKeepsTheOldImagesAndLeavesNothingBehind)
{
    {
        CapturedStandardError err;
        ASSERT_TRUE (editor.keyPressed (altS));
    }
    // Holds the raw bytes of the three files, so that even a rewrite of the same picture with
    // other bytes would be noticed. The shift 2 << i turns 0, 1 and 2 into the scales 2, 4 and 8.
    juce::MemoryBlock before[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (file (2 << i).loadFileAsData (before[i]));

    const struct
    {
        const char* name;
        int failingScale;
        bool partWay; // else the stream cannot be opened at all
    } cases[] {
        { "the 4x image cannot be opened", 4, false },
        { "the 2x image fails part-way", 2, true },
        { "the 8x image fails part-way", 8, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int opened = 0;
        const auto opener = [&] (const juce::File& f) -> std::unique_ptr<juce::OutputStream> {
            // The scale is worked out from the number of calls, so this relies on the streams
            // being opened once per image in the order 2, 4, 8.
            const int scale = 2 << opened++;
            if (scale != c.failingScale)
                return f.createOutputStream();
            // 1000 bytes are more than a PNG's signature and header, so the encoder gets going
            // before a write fails.
            if (c.partWay)
                return std::make_unique<FailingStream> (1000);
            return nullptr;
        };

        // With another colour, an image that was replaced by mistake would no longer match the
        // saved bytes.
        editor.fill = juce::Colours::orange;
        CapturedStandardError err;
        // When the 8x image fails, the 2x and 4x images have already been written in full. They
        // must be dropped too, so that the folder never holds a mix of old and new. The capture
        // swaps the buffer inside std::cerr, so the message still ends up in err.
        EXPECT_FALSE (saveScreenshots (editor, "OrvelFrameTest", folder, std::cerr, opener));
        EXPECT_EQ (err.text(), "Failed to save screenshot.\n");

        // The earlier screenshots are untouched and no temporary file is left.
        for (int i = 0; i < 3; ++i)
        {
            juce::MemoryBlock now;
            ASSERT_TRUE (file (2 << i).loadFileAsData (now));
            EXPECT_TRUE (now == before[i]) << "scale " << (2 << i);
        }
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 3);
    }
}

TEST_F (ScreenshotFixture, AFailedFirstSaveLeavesNoEmptyFiles)
{
    const auto opener = [] (const juce::File& f) -> std::unique_ptr<juce::OutputStream> {
        // This opener goes by file name, so the name it is handed must contain the scale. A limit
        // of 0 refuses the very first byte.
        if (f.getFileName().contains ("_8"))
            return std::make_unique<FailingStream> (0);
        return f.createOutputStream();
    };

    CapturedStandardError err;
    EXPECT_FALSE (saveScreenshots (editor, "OrvelFrameTest", folder, std::cerr, opener));
    EXPECT_EQ (err.text(), "Failed to save screenshot.\n");
    // The 2x and 4x images could be written, yet neither stays: either all three are kept or none.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 0);
}

TEST_F (ScreenshotFixture, SavesAnyComponentIntoAnyFolder)
{
    juce::Label label ({}, "text");
    label.setSize (30, 10);
    // Neither a nor b exists yet, so both levels have to be created.
    const auto elsewhere = desktop.getChildFile ("a/b");

    std::ostringstream log;
    // Without an opener the files are opened in the normal way, and the messages go to the given
    // log, not to the standard error stream.
    EXPECT_TRUE (saveScreenshots (label, "Label", elsewhere, log));
    // The label is 30 wide, and 30 times 8 is 240.
    EXPECT_EQ (decode (elsewhere.getChildFile ("Label_8.png")).getWidth(), 240);
    EXPECT_EQ (log.str(), "Screenshot saved at double resolution to: " + elsewhere.getChildFile ("Label_2.png").getFullPathName().toStdString()
                              + "\nScreenshot saved at quadruple resolution to: "
                              + elsewhere.getChildFile ("Label_4.png").getFullPathName().toStdString()
                              + "\nScreenshot saved at eight-times resolution to: "
                              + elsewhere.getChildFile ("Label_8.png").getFullPathName().toStdString() + "\n");
}

//==================================================================================================
TEST (DesktopFolder, RealFolderUnlessRedirected)
{
    // Read before any redirection, to have the real location to compare with at the end.
    const auto real = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    EXPECT_EQ (desktopFolder(), real);
    {
        ScopedDesktopFolderOverride outer (juce::File ("/tmp/outer-desktop"));
        EXPECT_EQ (desktopFolder(), juce::File ("/tmp/outer-desktop"));
        {
            ScopedDesktopFolderOverride inner (juce::File ("/tmp/inner-desktop"));
            EXPECT_EQ (desktopFolder(), juce::File ("/tmp/inner-desktop"));
        }
        // Ending the inner redirection must bring back the outer one, not the real desktop, so
        // each one has to remember what it replaced.
        EXPECT_EQ (desktopFolder(), juce::File ("/tmp/outer-desktop"));
    }
    EXPECT_EQ (desktopFolder(), real);
}
