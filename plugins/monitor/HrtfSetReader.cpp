/*
 * Loads the responses of one set for an order and sample rate and turns every problem into a
 * result with a reason. The rate is judged first, then the order, then the name selects embedded
 * data or a file on disk. Both sources end in the same shape and sample checks, so built-in and
 * user data obey the same limits. Nothing is cached: each call opens its source anew and returns a
 * buffer of its own.
 */
#include "HrtfSetReader.h"

#include "BuiltInHrtfSet.h"
#include "HrtfSetFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace HrtfSetReader
{
namespace
{
using binaural::ResponseKind;

Result unavailable (const juce::String& problem)
{
    // Built from a fresh Result, so a failure after samples were read still hands back an empty
    // buffer.
    Result result;
    result.kind = ResponseKind::unavailable;
    result.problem = problem;
    return result;
}

// Reads the first `channels` channels of a whole file after checking its shape, its size against
// `bytesAvailable` (0 for data in memory) and its samples.
Result readResponses (juce::AudioFormatReader& reader, int channels, juce::int64 bytesAvailable, const juce::String& what)
{
    const auto length = reader.lengthInSamples;
    if (static_cast<int> (reader.numChannels) < channels)
        return unavailable (what + " has " + juce::String (reader.numChannels) + " channels; order "
                            + juce::String (juce::roundToInt (std::sqrt (channels)) - 1) + " needs " + juce::String (channels) + ".");
    // This must precede the narrowing casts to int and the allocation below: the length comes from
    // the file's header and may be any 64-bit value.
    if (length < 1 || length > maxResponseLength)
        return unavailable (what + " holds responses of " + juce::String (length) + " samples; at most "
                            + juce::String (maxResponseLength) + " are played.");
    // The sum is done in 64 bits. For example, 16 channels of 256 samples at 24 bits need 16 * 256
    // * 3 = 12288 bytes, and a file smaller than that is refused before anything is allocated.
    const auto dataBytes = static_cast<juce::int64> (reader.numChannels) * length * juce::jmax (1u, reader.bitsPerSample / 8u);
    if (bytesAvailable > 0 && bytesAvailable < dataBytes)
        return unavailable (what + " is cut short: it is smaller than the samples it declares.");

    Result result;
    result.responses.setSize (channels, static_cast<int> (length));
    // Only the channels in use are read.
    if (! reader.read (result.responses.getArrayOfWritePointers(), channels, 0, static_cast<int> (length)))
        return unavailable (what + " could not be read.");

    // One NaN or infinity in a channel in use rejects the whole set; channels beyond those are not
    // looked at.
    for (int c = 0; c < channels; ++c)
    {
        const float* samples = result.responses.getReadPointer (c);
        for (int i = 0; i < static_cast<int> (length); ++i)
            if (! std::isfinite (samples[i]))
                return unavailable (what + " holds samples that are not finite numbers.");
    }
    result.kind = ResponseKind::available;
    return result;
}

Result readBuiltIn (int order, int sampleRate)
{
    const auto resource = BuiltInHrtfSet::find (order, sampleRate);
    if (! resource.exists())
        return unavailable ("The built-in set has no order " + juce::String (order) + " at " + juce::String (sampleRate) + " Hz.");
    // The stream reads the resource in place without copying it, and the reader deletes the
    // stream.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (resource.data, resource.size, false), true));
    if (reader == nullptr)
        return unavailable ("The built-in set's data cannot be read.");
    // Order 3 asks for 4 * 4 = 16 channels. The size of 0 skips the comparison with a file size.
    return readResponses (*reader, (order + 1) * (order + 1), 0, "The built-in set");
}

Result readUserSet (const juce::File& hrtfsFolder, const juce::String& name, int order, int sampleRate)
{
    // A name from stored state is outside input: it names a folder only when it is one plain name
    // inside the HRTFs folder.
    const auto folder = HrtfSetFolders::folderForSet (hrtfsFolder, name);
    if (folder == juce::File())
        return unavailable ("\"" + name + "\" is not the name of an HRTF set.");

    const auto file = folder.getChildFile (HrtfSetFolders::fileNameFor (name, order, sampleRate));
    if (! file.existsAsFile())
        return unavailable ("The set " + name + " has no file for order " + juce::String (order) + " at "
                            + juce::String (sampleRate) + " Hz.");
    // Checked before a reader is opened, and handed on for the comparison with the declared
    // samples.
    const auto size = file.getSize();
    if (size > maxFileBytes)
        return unavailable (file.getFileName() + " is too large for an SH-HRTF set.");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return unavailable (file.getFileName() + " is not an audio file that can be read.");
    return readResponses (*reader, (order + 1) * (order + 1), size, file.getFileName());
}
} // namespace

bool isSupportedSampleRate (double sampleRate) noexcept
{
    // The comparison is exact, so 44100.5 counts as unsupported and is not rounded.
    for (const int rate : BuiltInHrtfSet::sampleRates)
        if (sampleRate == static_cast<double> (rate))
            return true;
    return false;
}

Result read (const juce::File& hrtfsFolder, const juce::String& name, int order, double sampleRate)
{
    try
    {
        // Comes before the order and name checks, so at such a rate even an unknown set or order
        // gives the pass-through.
        if (! isSupportedSampleRate (sampleRate))
        {
            Result passThrough;
            passThrough.responses.setSize (1, 1);
            passThrough.responses.setSample (0, 0, 1.0f);
            passThrough.kind = ResponseKind::passThrough;
            return passThrough;
        }
        if (order < BuiltInHrtfSet::firstOrder || order > BuiltInHrtfSet::lastOrder)
            return unavailable ("There are no SH-HRTF sets of order " + juce::String (order) + ".");

        const int rate = static_cast<int> (sampleRate);
        // An exact match must be caught here, because the folder rules refuse this name; another
        // letter case of it goes on to the user sets and is refused there.
        if (name == HrtfSetFolders::builtInSetName)
            return readBuiltIn (order, rate);
        return readUserSet (hrtfsFolder, name, order, rate);
    }
    catch (const std::exception&)
    {
        return unavailable ("There is not enough memory to read the HRTF set.");
    }
}
} // namespace HrtfSetReader
