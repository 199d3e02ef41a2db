/*
 * Exercises HrtfSetReader::read, which takes a sets folder, a set name, an order and a rate, and
 * returns a kind, the responses and a problem text. Three kinds are covered: available with (order
 * + 1)^2 channels, unavailable with no channels and a reason, and passThrough with a single unit
 * sample. User sets are real WAV files that HrtfSetTestFiles writes to a temporary folder, so that
 * object is created before any read and stays in scope until the last one.
 */
#include "HrtfSetTestFiles.h"

#include <BuiltInHrtfSet.h>
#include <HrtfSetReader.h>

#include <gtest/gtest.h>

using binaural::ResponseKind;

namespace
{
const juce::String builtIn (HrtfSetFolders::builtInSetName);
} // namespace

TEST (HrtfSetReader, BuiltInSetIsAvailableAtEveryOrderAndRate)
{
    for (int order = 1; order <= 10; ++order)
        for (const int rate : BuiltInHrtfSet::sampleRates)
        {
            // The folder argument is an empty juce::File, so the built-in set has to be found
            // without any sets folder.
            const auto result = HrtfSetReader::read ({}, builtIn, order, rate);
            ASSERT_EQ (result.kind, ResponseKind::available) << order << " " << rate << ": " << result.problem;
            EXPECT_EQ (result.responses.getNumChannels(), (order + 1) * (order + 1));
            EXPECT_EQ (result.responses.getNumSamples(), BuiltInHrtfSet::responseLength (rate));
            EXPECT_TRUE (result.problem.isEmpty());
        }
}

TEST (HrtfSetReader, UserSetsReadWholeInTheFormatsTheyCome)
{
    HrtfSetTestFiles files;
    const auto folder = files.hrtfs().getChildFile ("Mine");
    HrtfSetTestFiles::writeFile (folder, "Mine", 1, 48000, 4, 300, 32);
    HrtfSetTestFiles::writeFile (folder, "Mine", 2, 48000, 9, 300, 24);
    HrtfSetTestFiles::writeFile (folder, "Mine", 3, 48000, 25, 300, 32); // more channels than order 3 needs

    // Order 3 expects 16 channels although its file holds 25: the reader must keep the first (3 +
    // 1)^2 and drop the rest.
    for (const auto& [order, channels] : { std::pair { 1, 4 }, std::pair { 2, 9 }, std::pair { 3, 16 } })
    {
        const auto result = HrtfSetReader::read (files.hrtfs(), "Mine", order, 48000.0);
        ASSERT_EQ (result.kind, ResponseKind::available) << result.problem;
        ASSERT_EQ (result.responses.getNumChannels(), channels);
        ASSERT_EQ (result.responses.getNumSamples(), 300);
        // Every 37th sample is compared, nine per channel from 0 to 296. The tolerance of 1e-6
        // leaves room for the 24-bit file, whose step is about 1.2e-7.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 300; i += 37)
                ASSERT_NEAR (result.responses.getSample (c, i), HrtfSetTestFiles::sample (c, i, 0.0f), 1e-6f);
    }
}

TEST (HrtfSetReader, MissingShortUnreadableAndNonFiniteSetsAreUnavailable)
{
    HrtfSetTestFiles files;
    // These seven files are sound. The spoilt ones below use order 8 or 9, or 96000 Hz, so none of
    // them replaces a good file and order 7 at 48000 Hz can serve as the control at the end.
    const auto folder = files.writeSet ("Partial", { 1, 2, 3, 4, 5, 6, 7 }, 48000);
    HrtfSetTestFiles::writeFile (folder, "Partial", 8, 48000, 80, 200);                              // one channel short
    // writeFile puts the last argument into one sample only, here channel 99 at index 100, so the
    // reader has to look at every sample to notice it.
    HrtfSetTestFiles::writeFile (folder, "Partial", 9, 48000, 100, 200, 32, 0.0f, std::nanf (""));   // a NaN
    HrtfSetTestFiles::writeFile (folder, "Partial", 5, 96000, 36, HrtfSetReader::maxResponseLength + 1);
    HrtfSetTestFiles::writeFile (folder, "Partial", 6, 96000, 49, 200, 32, 0.0f, INFINITY);
    folder.getChildFile ("Partial_7_96000.wav").replaceWithText ("RIFF but not really a wave file at all");
    const auto truncated = HrtfSetTestFiles::writeFile (folder, "Partial", 4, 96000, 25, 200);
    {
        juce::MemoryBlock bytes;
        truncated.loadFileAsData (bytes);
        // Half the bytes keep the header intact, which still announces 200 samples while the data
        // ends early.
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }
    folder.getChildFile ("Partial_3_96000.wav").createDirectory(); // a folder, not a file

    struct Case
    {
        int order;
        double rate;
        const char* what;
        const char* reason; // in the text the panel shows
    };
    // Each reason is a fragment of the problem text, so a file refused on the wrong grounds fails
    // too. "8193 samples" also ties the length limit to 8192, and orders 0 and 11 sit just outside
    // the range 1 to 10.
    const Case cases[] = {
        { 10, 48000, "missing order", "no file for order 10 at 48000 Hz" },
        { 1, 44100, "missing rate", "no file for order 1 at 44100 Hz" },
        { 8, 48000, "one channel short", "has 80 channels; order 8 needs 81" },
        { 9, 48000, "a NaN", "not finite" },
        { 5, 96000, "too long", "8193 samples" },
        { 6, 96000, "an infinity", "not finite" },
        { 7, 96000, "not a wave file", "not an audio file" },
        { 4, 96000, "cut short", "cut short" },
        { 3, 96000, "a folder", "no file for order 3" },
        { 0, 48000, "order 0", "order 0" },
        { 11, 48000, "order 11", "order 11" },
    };
    for (const auto& test : cases)
    {
        const auto result = HrtfSetReader::read (files.hrtfs(), "Partial", test.order, test.rate);
        EXPECT_EQ (result.kind, ResponseKind::unavailable) << test.what;
        EXPECT_TRUE (result.problem.isNotEmpty()) << test.what;
        EXPECT_EQ (result.responses.getNumChannels(), 0) << test.what;
        EXPECT_TRUE (result.problem.contains (test.reason)) << test.what << ": " << result.problem;
    }
    // The control: bad neighbours in the same folder do not spoil a good file.
    EXPECT_EQ (HrtfSetReader::read (files.hrtfs(), "Partial", 7, 48000).kind, ResponseKind::available);
    EXPECT_EQ (HrtfSetReader::read (files.hrtfs(), "Nobody", 1, 48000).kind, ResponseKind::unavailable);
}

TEST (HrtfSetReader, NamesThatAreNotOnePlainFolderAreRefusedWhateverTheyPointAt)
{
    HrtfSetTestFiles files;
    // Sets placed where path tricks would reach them.
    const auto outside = files.rootFolder().getChildFile ("outside");
    HrtfSetTestFiles::writeFile (outside, "outside", 1, 48000, 4, 100);
    // Joining ".." to the sets folder leads to the root folder, and this file is named after "..",
    // so a plain path join would find a usable first-order set there. The next line does the same
    // for ".".
    HrtfSetTestFiles::writeFile (files.rootFolder(), "..", 1, 48000, 4, 100);
    HrtfSetTestFiles::writeFile (files.hrtfs(), ".", 1, 48000, 4, 100);

    for (const auto& name : { juce::String ("../outside"), juce::String (".."), juce::String ("."), juce::String(),
                              outside.getFullPathName(), juce::String ("a/b"), juce::String ("a\\b"),
                              juce::String ("line\nbreak"), builtIn.toUpperCase() })
    {
        const auto result = HrtfSetReader::read (files.hrtfs(), name, 1, 48000);
        EXPECT_EQ (result.kind, ResponseKind::unavailable) << name;
        EXPECT_EQ (result.responses.getNumChannels(), 0) << name;
    }
}

TEST (HrtfSetReader, AnUnsupportedRatePassesWOnly)
{
    HrtfSetTestFiles files;
    // A complete third-order file exists at 32000 Hz, yet the rate alone must decide the result.
    files.writeSet ("Mine", { 3 }, 32000);
    // Even "../x" gives passThrough here and not unavailable, so the rate takes precedence over
    // the name check. 48000.5 must not be rounded to a supported rate.
    for (const auto& name : { builtIn, juce::String ("Mine"), juce::String ("../x") })
        for (const double rate : { 32000.0, 22050.0, 48000.5 })
        {
            const auto result = HrtfSetReader::read (files.hrtfs(), name, 3, rate);
            ASSERT_EQ (result.kind, ResponseKind::passThrough);
            // Convolving with one sample of 1.0 leaves a signal unchanged, so a single such
            // channel passes W through and nothing else.
            ASSERT_EQ (result.responses.getNumChannels(), 1);
            ASSERT_EQ (result.responses.getNumSamples(), 1);
            EXPECT_EQ (result.responses.getSample (0, 0), 1.0f);
        }
}
