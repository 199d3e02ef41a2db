#include "SofaConversion.h"

#include "BinauralEngine.h"
#include "ConversionTables.h"
#include "HrtfSetFolders.h"
#include "SofaReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace SofaConversion
{
namespace
{
using Code = ConversionStatus::Code;

// Thrown inside the conversion to leave it with a status; caught at its edge.
struct Stop
{
    ConversionStatus status;
};

[[noreturn]] void stop (Code code, const juce::String& text) { throw Stop { ConversionStatus::failure (code, text) }; }

// Renames `from` to `to`; false with errno set on failure.
bool renamePath (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

// Puts the folder `staged` in the place of `target` by one rename. When `target` exists it is
// swapped in the same step where the system can (Linux's RENAME_EXCHANGE), so the name never
// points at nothing; elsewhere the old folder is moved aside first and moved back should the new
// one fail to take its place. `displaced` receives what is to be deleted afterwards.
bool replaceFolder (const juce::File& staged, const juce::File& target, juce::File& displaced)
{
    if (! target.exists())
        return renamePath (staged, target);

#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (renameat2 (AT_FDCWD, staged.getFullPathName().toRawUTF8(), AT_FDCWD, target.getFullPathName().toRawUTF8(),
                   RENAME_EXCHANGE)
        == 0)
    {
        displaced = staged;
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif

    const auto aside = staged.getSiblingFile (staged.getFileName() + "-previous");
    if (! renamePath (target, aside))
        return false;
    if (! renamePath (staged, target))
    {
        renamePath (aside, target);
        return false;
    }
    displaced = aside;
    return true;
}

// Writes one set file: the channels as a 32-bit float WAV, checked at every step.
bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, int length, int sampleRate)
{
    juce::MemoryBlock data;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (data, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), sampleRate, static_cast<unsigned> (channels.size()), 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        std::vector<const float*> pointers;
        for (const auto& channel : channels)
            pointers.push_back (channel.data());
        if (! writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()), length))
            return false;
    } // the writer completes the header as it closes

    juce::FileOutputStream out (file);
    if (out.failedToOpen() || ! out.write (data.getData(), data.getSize()))
        return false;
    out.flush();
    return out.getStatus().wasOk();
}

// Whether the path itself is a symbolic link (not what it points to).
bool isLink (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

// Whether the path itself is a folder, not a link to one.
bool isRealFolder (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

/** The folder beside the HRTFs folder where conversions write before their set takes its place. */
juce::File stagingRootFor (const juce::File& hrtfsFolder)
{
    return hrtfsFolder.getSiblingFile (".HRTFs-staging");
}

/** A conversion's staging folder is "conversion-" and a hexadecimal number; the old set moved aside
    in a replacement adds "-previous". */
bool isStagingFolderName (const juce::String& name)
{
    const juce::String prefix ("conversion-"), suffix ("-previous");
    if (! name.startsWith (prefix))
        return false;
    auto number = name.substring (prefix.length());
    if (number.endsWith (suffix))
        number = number.dropLastCharacters (suffix.length());
    return number.isNotEmpty() && number.length() <= 16 && number.containsOnly ("0123456789abcdef");
}

class Conversion
{
public:
    Conversion (const juce::File& sofa, const juce::File& hrtfs, const Options& o, const CancelCheck& cancel,
                const ProgressCallback& progressCallback)
        : sofaFile (sofa), hrtfsFolder (hrtfs), options (o), shouldCancel (cancel), progress (progressCallback)
    {
    }

    ~Conversion()
    {
        if (staging != juce::File())
            staging.deleteRecursively();
        // Only when empty (other conversions may be staging there), and never a link put in its
        // place meanwhile.
        if (stagingRoot != juce::File() && isRealFolder (stagingRoot))
            stagingRoot.deleteFile();
    }

    /** Converts; returns a note for the user when some rates were left out, else an empty text. */
    juce::String run()
    {
        checkOptions();
        const auto name = options.setName.isNotEmpty() ? options.setName : sofaFile.getFileNameWithoutExtension();
        const auto target = HrtfSetFolders::folderForSet (hrtfsFolder, name);
        if (target == juce::File())
            stop (Code::invalidSetName,
                  "\"" + name + "\" cannot name an HRTF set: give the SOFA file a plain name (no \"/\", not \".\" or \"..\", not the built-in set's name, at most 241 bytes).");

        juce::MemoryBlock bytes;
        if (auto read = SofaReader::readFile (sofaFile, bytes); ! read.ok())
            stop (read.code, read.message);

        makeStaging();

        const int numRates = static_cast<int> (options.sampleRates.size());
        juce::StringArray leftOut;
        ConversionStatus tooLong;
        for (int rateIndex = 0; rateIndex < numRates; ++rateIndex)
        {
            checkCancel();
            const int rate = options.sampleRates[static_cast<size_t> (rateIndex)];
            if (auto skipped = convertRate (bytes, name, rate, rateIndex, numRates); ! skipped.ok())
            {
                leftOut.add (juce::String (rate));
                tooLong = skipped;
            }
        }
        checkCancel();
        if (leftOut.size() == numRates)
            stop (tooLong.code, tooLong.message);

        juce::File displaced;
        if (! replaceFolder (staging, target, displaced))
            stop (Code::writeFailed, "The new set could not take the place of the folder " + target.getFullPathName() + ".");
        staging = juce::File();
        if (displaced != juce::File())
            displaced.deleteRecursively();
        report (1.0f);

        if (leftOut.isEmpty())
            return {};
        return "Its responses are longer than the " + juce::String (options.maxResponseLength)
               + " samples that can be played at " + leftOut.joinIntoString (", ")
               + " Hz, so the set has no files for " + (leftOut.size() == 1 ? "that rate." : "those rates.");
    }

private:
    void checkOptions() const
    {
        if (options.maxResponseLength < 1 || options.maxResponseLength > HrtfLimits::maxResponseLength)
            stop (Code::internalError, "The conversion was asked for a response length limit out of range.");
        if (options.sampleRates.empty() || options.firstOrder < ConversionTables::minOrder
            || options.lastOrder > ConversionTables::maxOrder || options.firstOrder > options.lastOrder)
            stop (Code::internalError, "The conversion was asked for no rate or for orders out of range.");
        for (const int rate : options.sampleRates)
            if (rate < 8000 || rate > 768000)
                stop (Code::internalError, "The conversion was asked for a sample rate out of range.");
    }

    void checkCancel() const
    {
        if (shouldCancel && shouldCancel())
            stopCancelled();
    }

    [[noreturn]] static void stopCancelled()
    {
        stop (Code::cancelled, "The conversion was cancelled; the HRTF sets are as they were.");
    }

    void report (float fraction) const
    {
        if (progress)
            progress (fraction);
    }

    void makeStaging()
    {
        const auto root = stagingRootFor (hrtfsFolder);
        removeLeftoverStaging (hrtfsFolder);

        // The staging folder is the plug-in's own: a link found in its place (to a folder
        // elsewhere, or dangling) is removed, not followed, and a real folder made instead, so the
        // set is written nowhere but beside the HRTFs folder. The link itself goes, not what it
        // points to.
        if (isLink (root) && ::unlink (root.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
            stop (Code::writeFailed, "The staging folder " + root.getFullPathName() + " is a link that cannot be removed.");
        if (! root.getParentDirectory().createDirectory().wasOk())
            stop (Code::writeFailed, "The folder for HRTF sets (" + hrtfsFolder.getFullPathName() + ") cannot be written.");
        if (::mkdir (root.getFullPathName().toRawUTF8(), 0755) != 0 && errno != EEXIST)
            stop (Code::writeFailed, "The staging folder " + root.getFullPathName() + " cannot be created.");
        // Checked again after making it: a link that appeared in between is refused.
        if (! isRealFolder (root))
            stop (Code::writeFailed, "The staging folder " + root.getFullPathName() + " is not a folder of its own (a link?); the conversion does not write through it.");
        stagingRoot = root;

        for (int attempt = 0; attempt < 8 && staging == juce::File(); ++attempt)
        {
            const auto candidate = stagingRoot.getChildFile ("conversion-" + juce::String::toHexString (juce::Random().nextInt64()));
            // mkdir makes a new folder or fails; it never follows a link of that name.
            if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0755) == 0)
                staging = candidate;
        }
        if (staging == juce::File() || ! hrtfsFolder.createDirectory().wasOk())
            stop (Code::writeFailed, "The folder for HRTF sets (" + hrtfsFolder.getFullPathName() + ") cannot be written.");
    }

    /** Converts one rate; a failure with Code::responsesTooLong when the set is too long to be
        played at this rate, which leaves the rate out. Any other failure stops the conversion. */
    ConversionStatus convertRate (const juce::MemoryBlock& bytes, const juce::String& name, int rate, int rateIndex, int numRates)
    {
        SofaReader::Options readOptions;
        readOptions.sampleRate = rate;
        readOptions.leftReceiverOnly = true;
        readOptions.maxLength = options.maxResponseLength;

        HrirSet set;
        const auto decoded = SofaReader::decode (bytes, readOptions, set, [this] { return shouldCancel && shouldCancel(); });
        if (decoded.code == Code::cancelled)
            stopCancelled();
        if (decoded.code == Code::responsesTooLong)
        {
            report ((static_cast<float> (rateIndex) + 1.0f) / static_cast<float> (numRates));
            return decoded;
        }
        if (! decoded.ok())
            stop (decoded.code, decoded.message);

        engine.sampleRate = rate;
        engine.blockSize = 1024;
        if (auto loaded = engine.loadMeasurements (std::move (set), false); ! loaded.ok())
            stop (loaded.code, loaded.message);

        const int setLength = engine.filterLength;
        const int length = options.outputLength ? options.outputLength (rate, setLength) : setLength;
        if (length < 1 || length > options.maxResponseLength)
            stop (Code::internalError, "The conversion was asked for a response length out of range.");

        // Responses already interpolated at this rate, by direction: orders share directions.
        std::map<std::pair<float, float>, std::vector<float>> responses;
        std::vector<float> interpolated (static_cast<size_t> (setLength));

        const int numOrders = options.lastOrder - options.firstOrder + 1;
        for (int order = options.firstOrder; order <= options.lastOrder; ++order)
        {
            const auto& layout = ConversionTables::layoutForOrder (order);
            const auto& decoder = ConversionTables::decoderForOrder (order);
            const int numChannels = decoder.numChannels;
            std::vector<std::vector<float>> channels (static_cast<size_t> (numChannels),
                                                      std::vector<float> (static_cast<size_t> (length), 0.0f));

            for (int s = 0; s < decoder.numDirections; ++s)
            {
                checkCancel();
                const auto& direction = layout[static_cast<size_t> (s)];
                auto& response = responses[{ direction.azimuth, direction.elevation }];
                if (response.empty())
                {
                    constexpr float degrees = juce::MathConstants<float>::pi / 180.0f;
                    engine.interpolateResponse (direction.azimuth * degrees, direction.elevation * degrees, 0,
                                                interpolated.data());
                    response.assign (static_cast<size_t> (length), 0.0f);
                    std::copy_n (interpolated.begin(), std::min (length, setLength), response.begin());
                }
                for (int k = 0; k < numChannels; ++k)
                    juce::FloatVectorOperations::addWithMultiply (channels[static_cast<size_t> (k)].data(), response.data(),
                                                                 decoder.gain (s, k), length);
            }

            const auto crossover = crossoverFor (ConversionTables::crossover_freqs[order - 1], rate);
            for (int k = 0; k < numChannels; ++k)
            {
                const int degree = static_cast<int> (std::sqrt (static_cast<double> (k)));
                auto& channel = channels[static_cast<size_t> (k)];
                applyDualBandCorrection (channel.data(), length, crossover, ConversionTables::correction_gains[order - 1][degree]);
                for (const float sample : channel)
                    if (! std::isfinite (sample))
                        stop (Code::invalidData, "The file cannot be used: its responses give values that are not finite numbers.");
            }

            const auto file = staging.getChildFile (HrtfSetFolders::fileNameFor (name, order, rate));
            if (! writeWav (file, channels, length, rate))
                stop (Code::writeFailed, "The file " + file.getFileName() + " could not be written (is the disk full?).");

            report ((static_cast<float> (rateIndex) + static_cast<float> (order - options.firstOrder + 1) / static_cast<float> (numOrders))
                    / static_cast<float> (numRates));
        }
        return ConversionStatus::success();
    }

    const juce::File sofaFile, hrtfsFolder;
    const Options& options;
    const CancelCheck& shouldCancel;
    const ProgressCallback& progress;
    BinauralEngine engine;
    juce::File stagingRoot, staging;
};
} // namespace

int removeLeftoverStaging (const juce::File& hrtfsFolder, juce::Time now)
{
    constexpr juce::int64 leftoverAgeMs = 24 * 60 * 60 * 1000;
    const auto root = stagingRootFor (hrtfsFolder);
    if (root.isSymbolicLink() || ! root.isDirectory())
        return 0;

    int removed = 0;
    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
    {
        if (folder.isSymbolicLink() || ! isStagingFolderName (folder.getFileName()))
            continue;
        if (now.toMilliseconds() - folder.getLastModificationTime().toMilliseconds() < leftoverAgeMs)
            continue; // possibly a conversion still running, in this process or another
        if (folder.deleteRecursively (false))
            ++removed;
    }
    return removed;
}

ConversionStatus convert (const juce::File& sofaFile, const juce::File& hrtfsFolder, const Options& options,
                          const CancelCheck& shouldCancel, const ProgressCallback& progress)
{
    const auto prefix = "Could not convert " + sofaFile.getFileName() + ". ";
    try
    {
        Conversion conversion (sofaFile, hrtfsFolder, options, shouldCancel, progress);
        return { ConversionStatus::Code::ok, conversion.run() };
    }
    catch (const Stop& stopped)
    {
        if (stopped.status.code == Code::cancelled)
            return stopped.status;
        return ConversionStatus::failure (stopped.status.code, prefix + stopped.status.message);
    }
    catch (const std::bad_alloc&)
    {
        return ConversionStatus::failure (Code::outOfMemory, prefix + "There is not enough memory for this SOFA file.");
    }
    catch (const std::exception& e)
    {
        return ConversionStatus::failure (Code::internalError, prefix + "Unexpected error: " + e.what());
    }
    catch (...)
    {
        return ConversionStatus::failure (Code::internalError, prefix + "Unexpected error.");
    }
}

Crossover crossoverFor (float frequency, double sampleRate)
{
    const auto k = static_cast<float> (std::tan (juce::MathConstants<double>::pi * static_cast<double> (frequency) / sampleRate));
    const float k2 = k * k;
    const float d = k2 + 2.0f * k + 1.0f;
    Crossover c {};
    c.lowB0 = c.lowB2 = k2 / d;
    c.lowB1 = 2.0f * k2 / d;
    c.highB0 = c.highB2 = 1.0f / d;
    c.highB1 = -2.0f / d;
    c.a1 = 2.0f * (k2 - 1.0f) / d;
    c.a2 = (k2 - 2.0f * k + 1.0f) / d;
    return c;
}

void applyDualBandCorrection (float* samples, int length, const Crossover& c, float highGain)
{
    double x1 = 0, x2 = 0, low1 = 0, low2 = 0, high1 = 0, high2 = 0;
    for (int n = 0; n < length; ++n)
    {
        const double x = samples[n];
        const double low = c.lowB0 * x + c.lowB1 * x1 + c.lowB2 * x2 - c.a1 * low1 - c.a2 * low2;
        const double high = c.highB0 * x + c.highB1 * x1 + c.highB2 * x2 - c.a1 * high1 - c.a2 * high2;
        x2 = x1;
        x1 = x;
        low2 = low1;
        low1 = low;
        high2 = high1;
        high1 = high;
        samples[n] = static_cast<float> (low + static_cast<double> (highGain) * high);
    }
}
} // namespace SofaConversion
