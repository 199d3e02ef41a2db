// Build-time tool: converts a SOFA file into the plug-in's built-in SH-HRTF set and writes it as a C++
// source file that holds every order and rate as a WAV file in memory (see BuiltInHrtfSet.h).
//
//   vanto_monitor_hrtf_generator <sofa file> <work folder> <output .cpp>
//
// The conversion is the one users run on their own files, under a neutral set name (no user set may
// take the built-in set's name); the responses are cut to the built-in lengths and end in a fade-out.
// The output is written beside its final name and renamed into place, so an interrupted run leaves
// no half-written source behind.

#include "BuiltInHrtfSet.h"
#include "HrtfSetFolders.h"
#include "SofaConversion.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
int fail (const juce::String& text)
{
    std::fprintf (stderr, "vanto_monitor_hrtf_generator: %s\n", text.toRawUTF8());
    return 1;
}

// A half Hann window over the last `fadeLength` samples: 1 just before the fade, near 0 at the end.
void fadeOut (float* samples, int length, int fadeLength)
{
    for (int i = 0; i < fadeLength; ++i)
    {
        const double phase = juce::MathConstants<double>::pi * (i + 1) / (fadeLength + 1);
        samples[length - fadeLength + i] *= static_cast<float> (0.5 * (1.0 + std::cos (phase)));
    }
}

// Reads a converted file, checks its shape, fades it and encodes it again as a 32-bit float WAV.
bool makeResource (const juce::File& file, int order, int rate, juce::MemoryBlock& wav, juce::String& error)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    const int channels = (order + 1) * (order + 1);
    const int length = BuiltInHrtfSet::responseLength (rate);
    if (reader == nullptr || static_cast<int> (reader->numChannels) != channels || reader->lengthInSamples != length)
    {
        error = file.getFileName() + " is missing or not " + juce::String (channels) + " channels of " + juce::String (length) + " samples";
        return false;
    }

    juce::AudioBuffer<float> responses (channels, length);
    reader->read (&responses, 0, length, 0, true, true);
    for (int k = 0; k < channels; ++k)
    {
        fadeOut (responses.getWritePointer (k), length, BuiltInHrtfSet::fadeLength (rate));
        for (int i = 0; i < length; ++i)
            if (! std::isfinite (responses.getSample (k, i)))
            {
                error = file.getFileName() + " holds samples that are not finite";
                return false;
            }
    }

    wav.reset();
    auto stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned> (channels), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "no WAV writer for " + juce::String (channels) + " channels";
        return false;
    }
    stream.release();
    if (! writer->writeFromAudioSampleBuffer (responses, 0, length))
    {
        error = "could not encode " + file.getFileName();
        return false;
    }
    writer.reset(); // completes the header
    return true;
}

// Bytes as string literals of octal escapes: compilers read these far faster than number lists.
void writeBytes (juce::OutputStream& out, const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    constexpr std::size_t perLine = 64;
    for (std::size_t start = 0; start < bytes.getSize(); start += perLine)
    {
        juce::String line ("    \"");
        for (std::size_t i = start; i < std::min (bytes.getSize(), start + perLine); ++i)
        {
            char escape[8];
            std::snprintf (escape, sizeof (escape), "\\%o", static_cast<unsigned> (data[i]));
            line << escape;
        }
        out << line << "\"\n";
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 4)
        return fail ("usage: vanto_monitor_hrtf_generator <sofa file> <work folder> <output .cpp>");

    const juce::File sofaFile (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    const juce::File workFolder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2])));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[3])));

    workFolder.deleteRecursively();
    if (! workFolder.createDirectory().wasOk())
        return fail ("cannot create " + workFolder.getFullPathName());
    const auto hrtfsFolder = workFolder.getChildFile ("HRTFs");
    const juce::String setName ("BuiltIn");

    SofaConversion::Options options;
    options.sampleRates.assign (std::begin (BuiltInHrtfSet::sampleRates), std::end (BuiltInHrtfSet::sampleRates));
    options.firstOrder = BuiltInHrtfSet::firstOrder;
    options.lastOrder = BuiltInHrtfSet::lastOrder;
    options.outputLength = [] (int rate, int) { return BuiltInHrtfSet::responseLength (rate); };
    options.setName = setName;

    const auto status = SofaConversion::convert (sofaFile, hrtfsFolder, options);
    if (! status.ok())
        return fail (status.message);

    const auto setFolder = HrtfSetFolders::folderForSet (hrtfsFolder, setName);
    juce::MemoryOutputStream source;
    source << "// Made by vanto_monitor_hrtf_generator from " << sofaFile.getFileName() << " while building. Do not edit.\n"
           << "#include \"BuiltInHrtfSet.h\"\n\nnamespace\n{\n";

    juce::String table;
    std::size_t total = 0;
    int count = 0;
    for (int order = BuiltInHrtfSet::firstOrder; order <= BuiltInHrtfSet::lastOrder; ++order)
        for (const int rate : BuiltInHrtfSet::sampleRates)
        {
            juce::MemoryBlock wav;
            juce::String error;
            if (! makeResource (setFolder.getChildFile (HrtfSetFolders::fileNameFor (setName, order, rate)), order, rate, wav, error))
                return fail (error);

            const auto name = "order" + juce::String (order) + "_" + juce::String (rate);
            source << "const char " << name << "[] =\n";
            writeBytes (source, wav);
            source << "    ;\n";
            table << "    { " << order << ", " << rate << ", " << name << ", " << static_cast<juce::int64> (wav.getSize()) << " },\n";
            total += wav.getSize();
            ++count;
        }

    source << "\nstruct Entry\n{\n    int order, rate;\n    const char* data;\n    std::size_t size;\n};\n\n"
           << "const Entry entries[] = {\n" << table << "};\n} // namespace\n\n"
           << "namespace BuiltInHrtfSet\n{\n"
           << "Resource find (int order, int sampleRate) noexcept\n{\n"
           << "    for (const auto& entry : entries)\n"
           << "        if (entry.order == order && entry.rate == sampleRate)\n"
           << "            return { entry.data, entry.size };\n"
           << "    return {};\n}\n\n"
           << "std::size_t totalBytes() noexcept { return " << static_cast<juce::int64> (total) << "; }\n"
           << "} // namespace BuiltInHrtfSet\n";

    const auto temporary = output.getSiblingFile (output.getFileName() + ".partial");
    if (! temporary.replaceWithData (source.getData(), source.getDataSize()) || ! temporary.moveFileTo (output))
        return fail ("cannot write " + output.getFullPathName());

    workFolder.deleteRecursively();
    std::printf ("Built-in SH-HRTF set: %d WAV resources, %lld bytes\n", count, static_cast<long long> (total));
    return 0;
}
