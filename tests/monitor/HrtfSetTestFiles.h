#pragma once

#include "UniqueFolder.h"
#include <HrtfSetFolders.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

/** User SH-HRTF sets written in a temporary HRTFs folder for the loading tests. */
class HrtfSetTestFiles
{
public:
    HrtfSetTestFiles() { hrtfs().createDirectory(); }

    juce::File hrtfs() const { return temporary.folder.getChildFile ("HRTFs"); }
    juce::File rootFolder() const { return temporary.folder; }

    /** Response k of a test set: a decaying oscillation that differs per channel and set. */
    static float sample (int channel, int index, float seed)
    {
        return 0.5f * std::exp (-0.05f * static_cast<float> (index)) * std::sin (0.3f * static_cast<float> (index) + seed + 0.7f * static_cast<float> (channel));
    }

    /** Writes name_order_rate.wav into `folder` with `channels` channels of `length` samples. */
    static juce::File writeFile (const juce::File& folder, const juce::String& name, int order, int rate, int channels,
                                 int length, int bits = 32, float seed = 0.0f, float overwrite = 1.0f)
    {
        folder.createDirectory();
        const auto file = folder.getChildFile (HrtfSetFolders::fileNameFor (name, order, rate));
        file.deleteFile();
        juce::AudioBuffer<float> data (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                data.setSample (c, i, sample (c, i, seed));
        if (overwrite != 1.0f)
            data.setSample (channels - 1, length / 2, overwrite);

        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), rate, static_cast<unsigned> (channels), bits, {}, 0));
        writer->writeFromAudioSampleBuffer (data, 0, length);
        return file;
    }

    /** A set of (order + 1)^2 channels per order, for the given orders at one rate. */
    juce::File writeSet (const juce::String& name, std::initializer_list<int> orders, int rate, int length = 200, float seed = 0.0f) const
    {
        const auto folder = hrtfs().getChildFile (name);
        for (const int order : orders)
            writeFile (folder, name, order, rate, (order + 1) * (order + 1), length, 32, seed);
        return folder;
    }

private:
    vanto::test::ScopedUniqueFolder temporary { "vanto-hrtf-sets" };
};
