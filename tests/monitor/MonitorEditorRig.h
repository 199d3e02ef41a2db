#pragma once

#include "MonitorTestSupport.h"
#include "PictureFile.h"
#include "PluginEditor.h"

namespace monitor_test
{
/** A monitor with its editor, made as a host makes it but without a window. Pictures go to this
    test's build folder. */
struct EditorRig
{
    /** `beforeEditor` may lay out the HRTFs folder before the editor's panel scans it. */
    explicit EditorRig (const std::function<void (const juce::File& hrtfsFolder)>& beforeEditor = {})
    {
        if (beforeEditor)
            beforeEditor (rig.processor->getHrtfSetsFolder());
        open();
    }
    ~EditorRig() { close(); }

    void open()
    {
        editor.reset (dynamic_cast<DuophonAudioProcessorEditor*> (rig.processor->createEditorIfNeeded()));
    }
    void close()
    {
        if (editor != nullptr)
            rig.processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    DuophonAudioProcessor& processor() { return *rig.processor; }
    HrtfManager& panel() { return editor->hrtfManager; }

    /** One tick of the editor's timer and of the panel's. */
    void tick()
    {
        editor->timerCallback();
        editor->hrtfManager.timerCallback();
    }

    void savePicture (const char* name)
    {
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
        vanto::test::writePicture (picture, juce::File (VANTO_MONITOR_TEST_OUTPUT_DIR).getChildFile (name));
    }

    MonitorRig rig;
    std::unique_ptr<DuophonAudioProcessorEditor> editor;
};

/** A block of `channels` channels of the processor's input width, every channel up to that count
    carrying a tone, so the order scan finds the order they make up. */
inline void processOrder (DuophonAudioProcessor& p, int order)
{
    juce::AudioBuffer<float> buffer (juce::jmax (2, p.getTotalNumInputChannels()), 256);
    buffer.clear();
    for (int ch = 0; ch < vanto::numChannelsForOrder (order); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.03f * static_cast<float> (i + 7 * ch)));
    process (p, buffer);
}
} // namespace monitor_test
