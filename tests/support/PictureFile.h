#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <iostream>

namespace vanto::test
{
/** Writes a picture (of an editor, as a test drew it) to a PNG file for a person to look at,
    replacing an older one, and says where. Fails the test when the file cannot be written. */
inline void writePicture (const juce::Image& picture, const juce::File& file)
{
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, stream)) << file.getFullPathName();
    }
    std::cout << "Picture: " << file.getFullPathName() << std::endl;
}
} // namespace vanto::test
