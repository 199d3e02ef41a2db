/*
 * Converts the KEMAR SOFA file into sets of WAV files in temporary folders and checks the files,
 * the set names and the state of the folders afterwards. Storage lays out a store with its HRTFs
 * folder, and its snapshot before and after a conversion shows whether anything in the store
 * changed. KemarSet shares one full conversion among tests that only read it, while the other
 * conversion tests use quickOptions or small variations to stay short. HostileInputs first
 * installs a good set named Head, then feeds damaged files under the same name and expects that
 * set to survive each failure.
 */
#include "UniqueFolder.h"
#include "ConversionTestSets.h"

#include <AmbisonicsBase.h>
#include <HrtfSetFolders.h>
#include <SofaConversion.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <random>

using namespace ConversionTestSets;
using Code = ConversionStatus::Code;

namespace
{
// The position in this list matters: the KemarSet test pairs each rate with the expected length at
// the same index.
const int allRates[] = { 44100, 48000, 88200, 96000, 192000 };

/** A temporary folder standing for the plug-in's storage, with an HRTFs folder in it. */
struct Storage
{
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of declaration.
    vanto::test::ScopedUniqueFolder temporary { "vanto-conversion-test" };
    juce::File root = temporary.folder;
    juce::File store = root.getChildFile ("store");
    juce::File hrtfs = store.getChildFile ("HRTFs");
    // Lies outside the store, so writing or deleting an input file does not change a snapshot.
    juce::File inputs = root.getChildFile ("inputs");

    Storage()
    {
        // Also creates the store folder above it. The checks are EXPECT because gtest's ASSERT
        // macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE (hrtfs.createDirectory().wasOk());
        EXPECT_TRUE (inputs.createDirectory().wasOk());
    }

    /** Every file of the store (HRTFs and staging) with its size and content hash. */
    juce::StringArray snapshot() const
    {
        juce::StringArray entries;
        // Recursive and with folders included, so even an empty folder left behind changes the
        // result.
        for (const auto& entry : juce::RangedDirectoryIterator (store, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto file = entry.getFile();
            juce::String line = file.getRelativePathFrom (store);
            if (file.existsAsFile())
            {
                juce::MemoryBlock data;
                file.loadFileAsData (data);
                // The bytes are turned into Base64 text because the 64-bit hash is taken from a
                // string; the size and the hash together stand for the content.
                line << " " << data.getSize() << " " << juce::String::toHexString (static_cast<juce::int64> (data.toBase64Encoding().hashCode64()));
            }
            entries.add (line);
        }
        // The order of directory iteration is not guaranteed; sorting makes two snapshots of the
        // same content compare equal.
        entries.sort (false);
        return entries;
    }
};

// Returns null when no registered format can read the file, so callers assert on the reader before
// using it.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// One rate and orders 1 to 2 give a set of two files. With an empty name the set is named after
// the SOFA file.
SofaConversion::Options quickOptions (const juce::String& name = {})
{
    SofaConversion::Options options;
    options.sampleRates = { 44100 };
    options.lastOrder = 2;
    options.setName = name;
    return options;
}

juce::File copyOfKemar (const juce::File& folder, const juce::String& fileName)
{
    // The copy's file name matters: it becomes the set's name when the options give none.
    const auto copy = folder.getChildFile (fileName);
    EXPECT_TRUE (kemarFile().copyFileTo (copy));
    return copy;
}

/** The KEMAR file converted once for the tests that only read the result. */
class KemarSet : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        storage = std::make_unique<Storage>();
        const auto sofa = copyOfKemar (storage->inputs, "MyHead.sofa");
        // Default options convert every rate and order. The status is kept rather than asserted
        // here, so each test checks it before relying on the files.
        status = SofaConversion::convert (sofa, storage->hrtfs, {}, {}, [] (float fraction) { progress.push_back (fraction); });
    }
    // Static members last until the program ends, so the storage is released as soon as the last
    // test of the suite has run.
    static void TearDownTestSuite() { storage.reset(); }

    static inline std::unique_ptr<Storage> storage;
    static inline ConversionStatus status;
    static inline std::vector<float> progress;
};
} // namespace

TEST (SofaConversion, CrossoverCoefficientsOfOrderOneAt44100)
{
    // The values can be checked by hand. The low band has gain 1 at DC: 4 * 0.0021984 / (1 -
    // 1.8124510 + 0.8212447) = 1. The high band has gain 0 there, because its numerator 0.9084239
    // - 1.8168478 + 0.9084239 is 0.
    const auto c = SofaConversion::crossoverFor (690.0f, 44100.0);
    EXPECT_NEAR (c.lowB0, 0.0021984f, 5e-7f);
    EXPECT_NEAR (c.lowB1, 0.0043968f, 5e-7f);
    EXPECT_EQ (c.lowB2, c.lowB0);
    EXPECT_NEAR (c.highB0, 0.9084239f, 5e-7f);
    EXPECT_NEAR (c.highB1, -1.8168478f, 5e-7f);
    EXPECT_EQ (c.highB2, c.highB0);
    EXPECT_NEAR (c.a1, -1.8124510f, 5e-7f);
    EXPECT_NEAR (c.a2, 0.8212447f, 5e-7f);
}

TEST (SofaConversion, DualBandCorrectionKeepsTheLowBandAndWeightsTheHighBand)
{
    const auto crossover = SofaConversion::crossoverFor (1250.0f, 48000.0);
    std::vector<float> impulse (8192, 0.0f);

    // Low band alone: unit gain at DC.
    impulse[0] = 1.0f;
    // The buffer is filtered in place, and the last argument is the gain of the high band, here
    // switched off.
    SofaConversion::applyDualBandCorrection (impulse.data(), 8192, crossover, 0.0f);
    // The sum of an impulse response is its gain at DC, where the low band should pass unchanged.
    double sum = 0.0;
    for (const float v : impulse)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1e-4);

    // The two halves with the high band inverted form an all-pass: the response keeps the energy.
    std::fill (impulse.begin(), impulse.end(), 0.0f);
    // The first call left its response in the buffer, so the second needs a fresh unit impulse.
    impulse[0] = 1.0f;
    SofaConversion::applyDualBandCorrection (impulse.data(), 8192, crossover, -1.0f);
    // By Parseval's theorem a response with magnitude 1 at every frequency has a sum of squares of
    // 1. The 8192 samples leave room for the tail to die away.
    double energy = 0.0;
    for (const float v : impulse)
        energy += static_cast<double> (v) * v;
    EXPECT_NEAR (energy, 1.0, 1e-4);
}

TEST (SofaConversion, SetNamesMustBeOnePlainPathComponent)
{
    const juce::File hrtfs ("/tmp/some/HRTFs");
    struct Case { juce::String name; bool valid; };
    // The longest suffix, "_10_192000.wav", has 14 characters, so a name of 241 gives a file name
    // of 255, the usual limit for one path component. One more letter must be refused.
    const juce::String longest = juce::String::repeatedString ("a", 241);
    // Two leading dots are fine when more follows, as in "..x"; only the exact names "." and ".."
    // are refused. A backslash is refused on every platform, and the reserved set name whatever
    // its case.
    const Case cases[] = {
        { "MyHead", true }, { "KEMAR normal pinna", true }, { "..x", true }, { juce::CharPointer_UTF8 ("Kopf \xc3\xa4"), true },
        { longest, true }, { longest + "a", false },
        { "", false }, { ".", false }, { "..", false }, { "a/b", false }, { "/etc", false }, { "..\\x", false },
        { "tab\tname", false }, { "line\nfeed", false }, { juce::String::charToString (0x7f), false },
        { "Google Resonance (YouTube360)", false }, { "google resonance (youtube360)", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (HrtfSetFolders::isValidSetName (c.name), c.valid) << c.name;
        // An invalid name yields an empty File instead of a path, so a name with separators or
        // dots can never lead out of the HRTFs folder.
        const auto folder = HrtfSetFolders::folderForSet (hrtfs, c.name);
        if (c.valid)
        {
            EXPECT_EQ (folder.getParentDirectory(), hrtfs) << c.name;
            EXPECT_EQ (folder.getFileName(), c.name);
        }
        else
        {
            EXPECT_EQ (folder, juce::File()) << c.name;
        }
    }
    EXPECT_EQ (HrtfSetFolders::fileNameFor ("MyHead", 10, 192000), "MyHead_10_192000.wav");
}

TEST_F (KemarSet, GivesAllFiftyFilesWithTheRightNamesChannelsAndLengths)
{
    ASSERT_TRUE (status.ok()) << status.message;
    const auto folder = storage->hrtfs.getChildFile ("MyHead");
    ASSERT_TRUE (folder.isDirectory());
    // 5 rates times 10 orders; folders are counted too, so nothing else may lie in the set.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 50);

    // The KEMAR responses are 512 samples at 44.1 kHz; libmysofa's resampler scales the length.
    const int lengths[] = { 512, 558, 1024, 1115, 2230 };
    // The scaled lengths are rounded up: 512 * 48000 / 44100 = 557.3 becomes 558, and 512 * 192000
    // / 44100 = 2229.1 becomes 2230.
    for (int r = 0; r < 5; ++r)
    {
        for (int order = 1; order <= 10; ++order)
        {
            const auto file = folder.getChildFile ("MyHead_" + juce::String (order) + "_" + juce::String (allRates[r]) + ".wav");
            SCOPED_TRACE (file.getFileName());
            const auto reader = openWav (file);
            ASSERT_NE (reader, nullptr);
            // A full set of order N has (N + 1) squared channels: 4 for order 1 and 121 for order
            // 10.
            EXPECT_EQ (reader->numChannels, static_cast<unsigned> ((order + 1) * (order + 1)));
            EXPECT_EQ (reader->lengthInSamples, lengths[r]);
            EXPECT_EQ (reader->sampleRate, allRates[r]);
            EXPECT_EQ (reader->bitsPerSample, 32u);
            EXPECT_TRUE (reader->usesFloatingPointData);
        }
    }

    // No staging folder is left behind.
    EXPECT_FALSE (storage->store.getChildFile (".HRTFs-staging").exists());

    // Progress rose to 1.
    ASSERT_FALSE (progress.empty());
    // Equal neighbours count as sorted, so progress may repeat a value but must not fall.
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_EQ (progress.back(), 1.0f);
}

TEST_F (KemarSet, ASourceOnTheLeftIsLouderInTheLeftEar)
{
    ASSERT_TRUE (status.ok()) << status.message;
    for (const int order : { 1, 3, 7, 10 })
    {
        SCOPED_TRACE (order);
        const auto reader = openWav (storage->hrtfs.getChildFile ("MyHead/MyHead_" + juce::String (order) + "_48000.wav"));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> set (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        ASSERT_TRUE (reader->read (&set, 0, set.getNumSamples(), 0, true, true));

        // Encode a plane wave from 90 degrees left; the right ear takes the channels with m < 0 negated.
        std::vector<float> harmonics;
        AmbisonicsBase::ambiChannelsSN3D (90.0f, 0.0f, order, harmonics);
        double left = 0.0, right = 0.0;
        for (int i = 0; i < set.getNumSamples(); ++i)
        {
            double l = 0.0, r = 0.0;
            for (int k = 0; k < set.getNumChannels(); ++k)
            {
                // Channel k is n * n + n + m for degree n, so the whole part of its square root is
                // n, and k below n * n + n means m < 0. For k = 5, n is 2 and 5 < 6, so m is -1
                // and the term is negated for the right ear.
                const int degree = static_cast<int> (std::sqrt (k));
                const double term = harmonics[static_cast<size_t> (k)] * set.getSample (k, i);
                l += term;
                r += k < degree * degree + degree ? -term : term;
            }
            // Squares are summed over the whole response, so the comparison is one of energy and
            // does not depend on when the sound reaches each ear.
            left += l * l;
            right += r * r;
        }
        // Four times the energy is a difference of about 6 dB.
        EXPECT_GT (left, 4.0 * right);
    }
}

TEST (SofaConversion, OutputLengthsAreAParameter)
{
    Storage storage;
    auto options = quickOptions ("Short");
    options.sampleRates = { 48000, 192000 };
    // Called with the rate; the second argument is not used here. Both results are shorter than
    // the resampled responses, which run to 558 and 2230 samples.
    options.outputLength = [] (int rate, int) { return rate == 192000 ? 512 : 256; };
    ASSERT_TRUE (SofaConversion::convert (kemarFile(), storage.hrtfs, options).ok());
    for (const auto& [rate, length] : { std::pair { 48000, 256 }, std::pair { 192000, 512 } })
    {
        const auto reader = openWav (storage.hrtfs.getChildFile ("Short/Short_2_" + juce::String (rate) + ".wav"));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, length);
    }
}

TEST (SofaConversion, ASecondConversionOfTheSameNameReplacesTheSetWhole)
{
    Storage storage;
    auto options = quickOptions ("Head");
    options.sampleRates = { 44100, 48000 };
    ASSERT_TRUE (SofaConversion::convert (kemarFile(), storage.hrtfs, options).ok());
    const auto folder = storage.hrtfs.getChildFile ("Head");
    ASSERT_TRUE (folder.getChildFile ("stray.txt").replaceWithText ("left from before"));
    // Two rates times two orders, plus the stray file.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 5);

    options.sampleRates = { 44100 };
    const auto status = SofaConversion::convert (kemarFile(), storage.hrtfs, options);
    ASSERT_TRUE (status.ok()) << status.message;
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    // Only the second conversion's files may remain. A 48000 file or the stray text would mean
    // that the new set had been merged into the old folder.
    EXPECT_EQ (names.joinIntoString (" "), "Head_1_44100.wav Head_2_44100.wav");
    EXPECT_FALSE (storage.store.getChildFile (".HRTFs-staging").exists());
}

TEST (SofaConversion, LeftoversOfInterruptedConversionsAreRemovedAndNothingElse)
{
    // What a host that crashed mid-conversion leaves beside the HRTFs folder, among things that
    // are not leftovers: a recent staging folder (a conversion may still be running), other names,
    // a plain file and a link to a folder elsewhere.
    Storage storage;
    const auto staging = storage.store.getChildFile (".HRTFs-staging");
    const auto elsewhere = storage.root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.getChildFile ("keep.wav").create().wasOk());
    // An hour more than a day, so these folders count as old, while one created during the test
    // does not.
    const auto dayAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (25);

    struct Entry
    {
        const char* name;
        bool old, removed;
    };
    // Of the old folders only those with hexadecimal digits after "conversion-", optionally
    // followed by "-previous", are to go. The name without digits and the one with other letters
    // stay, however old.
    const Entry folders[] = {
        { "conversion-1f2e3d4c5b6a7980", true, true }, { "conversion-9a-previous", true, true },
        { "conversion-77", false, false },             { "conversion-xyz", true, false },
        { "conversion-", true, false },                { "notes", true, false },
    };
    for (const auto& f : folders)
    {
        const auto folder = staging.getChildFile (f.name);
        ASSERT_TRUE (folder.getChildFile ("HRIR_1_48000.wav").create().wasOk());
        if (f.old)
        {
            // Set after the file inside was created, because adding a file renews the folder's
            // modification time.
            ASSERT_TRUE (folder.setLastModificationTime (dayAgo));
        }
    }
    // This name and the link's below fit the leftover pattern and both are old, so only their kind
    // can spare them.
    const auto plainFile = staging.getChildFile ("conversion-ee");
    ASSERT_TRUE (plainFile.create().wasOk() && plainFile.setLastModificationTime (dayAgo));
    const auto link = staging.getChildFile ("conversion-dd");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));
    // The link's target is made old as well, so a check that read the age through the link would
    // not keep it by accident.
    ASSERT_TRUE (elsewhere.setLastModificationTime (dayAgo));

    // A conversion clears the leftovers before it stages its own set.
    const auto status = SofaConversion::convert (kemarFile(), storage.hrtfs, quickOptions ("Head"));
    ASSERT_TRUE (status.ok()) << status.message;
    // Exactly one of the two must hold: the folder is still there or it was due for removal.
    for (const auto& f : folders)
        EXPECT_NE (staging.getChildFile (f.name).isDirectory(), f.removed) << f.name;
    EXPECT_TRUE (plainFile.existsAsFile());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (elsewhere.getChildFile ("keep.wav").existsAsFile());
    EXPECT_TRUE (storage.hrtfs.getChildFile ("Head").isDirectory());

    // The same rule when called alone: a day later the recent folder is a leftover too.
    EXPECT_EQ (SofaConversion::removeLeftoverStaging (storage.hrtfs, juce::Time::getCurrentTime() + juce::RelativeTime::hours (25)), 1);
    // The count of 1 above is this folder alone; the plain file, the link and the other names are
    // passed over again.
    EXPECT_FALSE (staging.getChildFile ("conversion-77").exists());
    EXPECT_TRUE (elsewhere.getChildFile ("keep.wav").existsAsFile());
    // A store that does not exist is no error and simply has nothing to remove.
    EXPECT_EQ (SofaConversion::removeLeftoverStaging (storage.store.getChildFile ("nowhere").getChildFile ("HRTFs")), 0);
}

TEST (SofaConversion, ALinkAtTheStagingFolderIsNeverFollowed)
{
    // A link in place of the staging folder, to a folder elsewhere or to nothing: the conversion
    // writes only beside the HRTFs folder, touches nothing the link points to, and succeeds.
    for (const bool dangling : { false, true })
    {
        SCOPED_TRACE (dangling ? "dangling link" : "link to a folder elsewhere");
        Storage storage;
        const auto staging = storage.store.getChildFile (".HRTFs-staging");
        const auto elsewhere = storage.root.getChildFile ("elsewhere");
        if (! dangling)
        {
            ASSERT_TRUE (elsewhere.getChildFile ("keep.wav").create().wasOk());
        }
        ASSERT_TRUE (elsewhere.createSymbolicLink (staging, true));
        ASSERT_TRUE (staging.isSymbolicLink());

        bool sawStagingAsFolder = false;
        int writtenElsewhere = 0;
        const auto status = SofaConversion::convert (kemarFile(), storage.hrtfs, quickOptions ("Head"), {}, [&] (float) {
            // The staging folder is gone once the conversion ends, so the progress callback is the
            // chance to see it as a real folder.
            sawStagingAsFolder = sawStagingAsFolder || (staging.isDirectory() && ! staging.isSymbolicLink());
            // One child is subtracted for keep.wav. The maximum is kept, so a file that was
            // written there and deleted again still counts.
            if (elsewhere.isDirectory())
                writtenElsewhere = std::max (writtenElsewhere, elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories) - 1);
            else if (elsewhere.exists())
                writtenElsewhere = 1;
        });
        ASSERT_TRUE (status.ok()) << status.message;
        EXPECT_TRUE (sawStagingAsFolder) << "the set is staged in a real folder beside the HRTFs folder";
        EXPECT_EQ (writtenElsewhere, 0);
        EXPECT_TRUE (storage.hrtfs.getChildFile ("Head").getChildFile ("Head_2_44100.wav").existsAsFile());
        if (dangling)
            EXPECT_FALSE (elsewhere.exists());
        else
            EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        // The link itself must be gone too, not merely left unused.
        EXPECT_FALSE (staging.isSymbolicLink());
    }
}

TEST (SofaConversion, ANameThatIsNoPlainComponentWritesNothing)
{
    Storage storage;
    // Without the extension these become ".", ".." and the reserved name, none of which may name a
    // set.
    for (const auto* fileName : { "..sofa", "...sofa", "Google Resonance (YouTube360).sofa" })
    {
        const auto sofa = copyOfKemar (storage.inputs, fileName);
        const auto before = storage.snapshot();
        const auto status = SofaConversion::convert (sofa, storage.hrtfs, quickOptions());
        EXPECT_EQ (status.code, Code::invalidSetName) << fileName;
        EXPECT_FALSE (status.message.isEmpty());
        EXPECT_EQ (storage.snapshot(), before) << fileName;
        sofa.deleteFile();
    }
}

TEST (SofaConversion, CancellingReturnsAtOnceAndLeavesNoPartialSet)
{
    Storage storage;
    ASSERT_TRUE (SofaConversion::convert (kemarFile(), storage.hrtfs, quickOptions ("Head")).ok());
    const auto before = storage.snapshot();

    // Cancel at several points: before the first rate, among the directions, and between rates.
    for (const int cancelAt : { 1, 2, 40, 400, 900 })
    {
        SCOPED_TRACE (cancelAt);
        int checks = 0;
        auto options = quickOptions ("Head");
        // Two rates and all ten orders make the conversion long enough to reach the 900th check.
        options.sampleRates = { 44100, 48000 };
        options.lastOrder = 10;
        const auto status = SofaConversion::convert (kemarFile(), storage.hrtfs, options, [&] { return ++checks >= cancelAt; });
        EXPECT_EQ (status.code, Code::cancelled);
        // The check answers true at call number cancelAt, so a higher count would mean that it was
        // asked again after saying stop.
        EXPECT_EQ (checks, cancelAt) << "the conversion went on after it was told to stop";
        // A set named Head already exists, so this also shows that a cancelled replacement leaves
        // the old one unchanged.
        EXPECT_EQ (storage.snapshot(), before);
    }
}

// Hostile and broken inputs: each gives a failure status, leaves the existing set of the same name
// exactly as it was and crashes nothing.
class HostileInputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test, so every test starts with its own intact set of two files.
        ASSERT_TRUE (SofaConversion::convert (kemarFile(), storage.hrtfs, quickOptions ("Head")).ok());
        original = storage.snapshot();
        ASSERT_TRUE (kemarFile().loadFileAsData (kemar));
    }

    // Converts `file` under the existing set's name; returns its status after checking the set.
    ConversionStatus convertAsHead (const juce::File& file)
    {
        const auto status = SofaConversion::convert (file, storage.hrtfs, quickOptions ("Head"));
        // A failure must carry a message; a success may have none.
        EXPECT_FALSE (status.message.isEmpty() && ! status.ok());
        if (! status.ok())
        {
            EXPECT_EQ (storage.snapshot(), original) << status.message;
        }
        return status;
    }

    juce::File write (const void* data, size_t size)
    {
        const auto file = storage.inputs.getChildFile ("input.sofa");
        file.deleteFile();
        EXPECT_TRUE (file.create().wasOk());
        // An empty input keeps the file just created: JUCE's replaceWithData deletes the file when
        // it is given no bytes.
        EXPECT_TRUE (size == 0 || file.replaceWithData (data, size));
        return file;
    }

    Storage storage;
    juce::StringArray original;
    juce::MemoryBlock kemar;
};

TEST_F (HostileInputs, MissingEmptyFolderRandomAndTruncatedFilesFail)
{
    EXPECT_EQ (convertAsHead (storage.inputs.getChildFile ("missing.sofa")).code, Code::fileNotFound);
    // A folder in place of a file gets the same status as a missing file.
    EXPECT_EQ (convertAsHead (storage.inputs).code, Code::fileNotFound);
    EXPECT_EQ (convertAsHead (write ("", 0)).code, Code::notSofa);

    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random (11);
    std::vector<char> noise (4096);
    for (auto& c : noise)
        c = static_cast<char> (random());
    EXPECT_EQ (convertAsHead (write (noise.data(), noise.size())).code, Code::notSofa);

    // Random bytes behind a valid HDF5 signature reach libmysofa itself.
    std::memcpy (noise.data(), kemar.getData(), 8);
    // Only failure is required, not a particular code, since it depends on how far the parser
    // gets.
    EXPECT_FALSE (convertAsHead (write (noise.data(), noise.size())).ok());

    // From the bare 8-byte signature up to a file that lacks just its last 1000 bytes.
    for (const size_t size : { size_t (8), size_t (100), size_t (2048), kemar.getSize() / 3, kemar.getSize() - 1000 })
        EXPECT_FALSE (convertAsHead (write (kemar.getData(), size)).ok()) << size;
}

// Mutated copies of the KEMAR file: bytes flipped in the headers, anywhere, and whole runs
// overwritten. A copy whose mutation only touched bytes that do not matter may still convert; every
// other one must fail cleanly.
class MutatedKemar : public HostileInputs, public ::testing::WithParamInterface<int>
{
};

TEST_P (MutatedKemar, FailCleanlyOrConvertWhole)
{
    // Each parameter has its own fixed seed, 1000 to 1003, so a failing instance can be run again
    // with the same mutations.
    std::mt19937 random (static_cast<unsigned> (1000 + GetParam()));
    int failures = 0;
    // Nine copies go through the three kinds of damage three times each.
    for (int copy = 0; copy < 9; ++copy)
    {
        juce::MemoryBlock mutated (kemar);
        auto* bytes = static_cast<unsigned char*> (mutated.getData());
        const auto size = mutated.getSize();
        switch (copy % 3)
        {
            case 0: // the superblock and object headers
                // Each pass flips one bit within bytes 8 to 4007; starting at 8 keeps the
                // signature, so the file gets past that first check.
                for (int i = 0; i < 8; ++i)
                    bytes[8 + random() % 4000] ^= static_cast<unsigned char> (1u << (random() % 8));
                break;
            case 1: // anywhere
                // Here the signature may be hit as well.
                for (int i = 0; i < 40; ++i)
                    bytes[random() % size] = static_cast<unsigned char> (random());
                break;
            default: // a run of 64 bytes
            {
                // The run stays between the signature and the end: for 1000 bytes, start lies in 8
                // to 935, and the last byte written is at most 998.
                const auto start = 8 + random() % (size - 72);
                for (size_t i = 0; i < 64; ++i)
                    bytes[start + i] = static_cast<unsigned char> (random());
                break;
            }
        }
        const auto status = convertAsHead (write (mutated.getData(), size));
        if (status.ok())
        {
            EXPECT_EQ (storage.hrtfs.getChildFile ("Head").getNumberOfChildFiles (juce::File::findFiles), 2);
            // The converted copy has replaced the set, so later failures must be compared with
            // this new state.
            original = storage.snapshot();
        }
        else
        {
            ++failures;
        }
    }
    // Recorded but not asserted, because a harmless mutation may convert.
    RecordProperty ("failures", failures);
}

INSTANTIATE_TEST_SUITE_P (Seeds, MutatedKemar, ::testing::Range (0, 4));
