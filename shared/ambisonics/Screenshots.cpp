#include "Screenshots.h"

#include "DesktopFolder.h"

#include <iostream>
#include <vector>

namespace vanto
{
namespace
{
struct Scale
{
    float factor;
    const char* suffix;
    const char* message;
};

constexpr Scale scales[] {
    { 2.0f, "_2.png", "Screenshot saved at double resolution to: " },
    { 4.0f, "_4.png", "Screenshot saved at quadruple resolution to: " },
    { 8.0f, "_8.png", "Screenshot saved at eight-times resolution to: " },
};

void writeLine (std::ostream& log, const juce::String& line)
{
    log << line.toStdString() << '\n';
    log.flush();
}

/** Passes writes on and remembers whether any of them failed: JUCE's PNG writer does not look at
    the results of its writes. */
class FailureTrackingStream : public juce::OutputStream
{
public:
    explicit FailureTrackingStream (juce::OutputStream& destination) : target (destination) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return note (target.setPosition (position)); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return note (target.write (data, numBytes)); }

    bool anyWriteFailed() const noexcept { return failed; }

private:
    bool note (bool ok) noexcept
    {
        failed = failed || ! ok;
        return ok;
    }

    juce::OutputStream& target;
    bool failed = false;
};

bool writeSnapshot (juce::Component& component, float scale, const juce::File& file,
                    const ScreenshotStreamOpener& openStream)
{
    std::unique_ptr<juce::OutputStream> stream = openStream ? openStream (file) : file.createOutputStream();
    if (stream == nullptr)
        return false;

    bool ok = false;
    {
        const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), false, scale);
        FailureTrackingStream tracked (*stream);
        ok = snapshot.isValid() && juce::PNGImageFormat().writeImageToStream (snapshot, tracked);
        tracked.flush();
        ok = ok && ! tracked.anyWriteFailed();
    }

    if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()))
        ok = ok && fileStream->getStatus().wasOk();

    stream.reset(); // closes the file before it is moved into place or deleted
    return ok;
}
} // namespace

bool isScreenshotKey (const juce::KeyPress& key)
{
    return key == juce::KeyPress ('s', juce::ModifierKeys::altModifier, 0);
}

bool saveScreenshots (juce::Component& component, const juce::String& pluginName, const juce::File& folder,
                      std::ostream& log, const ScreenshotStreamOpener& openStream)
{
    auto fail = [&log] {
        writeLine (log, "Failed to save screenshot.");
        return false;
    };

    // A folder that cannot be made (or a file in its place) shows up as "not a folder" here.
    if (! folder.isDirectory())
        folder.createDirectory();
    if (! folder.isDirectory())
        return fail();

    // Everything is written aside first; a temporary file that is not moved into place deletes
    // itself when it goes out of scope.
    std::vector<std::unique_ptr<juce::TemporaryFile>> written;
    for (const auto& scale : scales)
    {
        const auto target = folder.getChildFile (pluginName + scale.suffix);
        auto temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);

        if (! writeSnapshot (component, scale.factor, temporary->getFile(), openStream))
            return fail();

        written.push_back (std::move (temporary));
    }

    for (size_t i = 0; i < written.size(); ++i)
    {
        if (! written[i]->overwriteTargetFileWithTemporary())
            return fail();

        writeLine (log, scales[i].message + written[i]->getTargetFile().getFullPathName());
    }

    return true;
}

bool handleScreenshotKey (const juce::KeyPress& key, juce::Component& editor, const juce::String& pluginName)
{
    if (! isScreenshotKey (key))
        return false;

    saveScreenshots (editor, pluginName, desktopFolder().getChildFile (screenshotFolderName), std::cerr);
    return true;
}
} // namespace vanto
