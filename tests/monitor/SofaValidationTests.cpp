// SOFA files that are not what they claim: position types and units, silent or too short
// responses, directions that do not surround the listener, and responses too long to be played at
// some rates. Checked against geometry and values worked out here, and on Debian's KEMAR file with
// its attributes rewritten in place.

#include "ConversionTestSets.h"
#include "UniqueFolder.h"

#include <HrtfSetReader.h>
#include <SofaConversion.h>
#include <SofaReader.h>
#include <SofaRequests.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ConversionTestSets;
using Code = ConversionStatus::Code;
using SofaReader::Direction;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** A copy of the KEMAR file with one text of its bytes replaced by another of the same length. */
juce::File patchedKemar (const juce::File& folder, const juce::String& fileName, const char* from, const char* to)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (kemarFile().loadFileAsData (bytes));
    // Both texts must have the same length, so that each byte after the replaced text keeps its
    // offset and only the attribute's wording changes.
    const auto length = std::strlen (from);
    EXPECT_EQ (length, std::strlen (to));
    auto* data = static_cast<char*> (bytes.getData());
    int found = 0;
    // The sum on the left avoids an unsigned subtraction that would wrap for a file shorter than
    // the text. If loading failed, bytes is empty, the loop does not run and found remains 0.
    for (std::size_t i = 0; i + length <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, from, length) == 0)
        {
            std::memcpy (data + i, to, length);
            ++found;
        }
    // No match would leave the caller testing the unchanged file; two or more would mean that some
    // other text was altered too. These are EXPECT checks because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    EXPECT_EQ (found, 1) << from;
    const auto file = folder.getChildFile (fileName);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// Options for a short conversion: one rate and orders up to 1. Tests that need more rates, a
// length limit or a fixed output length overwrite those fields afterwards.
SofaConversion::Options quickOptions (const juce::String& name)
{
    SofaConversion::Options options;
    options.sampleRates = { 44100 };
    options.lastOrder = 1;
    options.setName = name;
    return options;
}

// Spaces count directions evenly in azimuth, starting at 0 and leaving out 360, which would repeat
// the first: ring (30.0, 36) steps by 10 degrees. At 90 degrees of elevation all of them fall on
// the same point.
std::vector<Direction> ring (double elevationDegrees, int count)
{
    std::vector<Direction> directions;
    for (int i = 0; i < count; ++i)
    {
        const auto d = unitVector (360.0 * i / count, elevationDegrees);
        directions.push_back ({ d[0], d[1], d[2] });
    }
    return directions;
}

std::vector<Direction> kemarDirections()
{
    HrirSet set;
    // A failed read is reported here but does not stop the calling test, which then goes on with
    // whatever directions the set holds.
    const auto status = SofaReader::readAndDecode (kemarFile(), {}, set);
    EXPECT_TRUE (status.ok()) << status.message;
    return set.directions;
}
} // namespace

//==============================================================================
TEST (SofaPositions, TypesAndUnitsOfTheSofaConventionsGiveTheRightDirections)
{
    // Each position is (a, b, c) as stored; the expected unit vector is worked out by hand.
    const double s = std::sqrt (0.5);
    struct Row
    {
        const char* type;
        const char* units;
        float a, b, c;
        Direction expected;
    };
    // The axes are x to the front, y at azimuth 90 and z up. Azimuth 180 with elevation 45 gives
    // (cos 45 * cos 180, 0, sin 45) = (-s, 0, s). Distances other than 1 check that the result is
    // still a unit vector: Cartesian (-1, 0, 1) has length sqrt (2) and must also become (-s, 0,
    // s). The fourth row varies capitals and spaces, which must not matter.
    const Row rows[] = {
        { "spherical", "degree, degree, metre", 90.0f, 0.0f, 1.2f, { 0.0, 1.0, 0.0 } },
        { "spherical", "degree, degree, metre", 180.0f, 45.0f, 1.0f, { -s, 0.0, s } },
        { "spherical", "degree, degree, meter", -90.0f, -90.0f, 2.0f, { 0.0, 0.0, -1.0 } },
        { "Spherical", " Degree,Degree , Metre", 0.0f, 0.0f, 1.0f, { 1.0, 0.0, 0.0 } },
        { "spherical", "radian, radian, metre", static_cast<float> (pi / 2), 0.0f, 1.0f, { 0.0, 1.0, 0.0 } },
        { "spherical", "rad, rad, m", static_cast<float> (pi), static_cast<float> (pi / 4), 3.0f, { -s, 0.0, s } },
        { "spherical", "radians, radians, metres", 0.0f, static_cast<float> (-pi / 2), 1.0f, { 0.0, 0.0, -1.0 } },
        { "cartesian", "metre", 0.0f, 2.0f, 0.0f, { 0.0, 1.0, 0.0 } },
        { "cartesian", "meter", -1.0f, 0.0f, 1.0f, { -s, 0.0, s } },
        { "cartesian", "metre, metre, metre", 0.0f, 0.0f, -0.5f, { 0.0, 0.0, -1.0 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.type) + " / " + row.units + " / " + juce::String (row.a) + " " + juce::String (row.b));
        const float values[] = { row.a, row.b, row.c };
        std::vector<Direction> directions;
        const auto status = SofaReader::positionsToDirections (row.type, row.units, values, 1, directions);
        // These two checks stop the test at once, because the loop below reads directions[0].
        ASSERT_TRUE (status.ok()) << status.message;
        ASSERT_EQ (directions.size(), 1u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR (directions[0][static_cast<size_t> (k)], row.expected[static_cast<size_t> (k)], 1.0e-6);
    }
}

TEST (SofaPositions, OtherTypesAndUnitsAreRefusedWithAReason)
{
    struct Row
    {
        const char* type;
        const char* units;
        Code code;
    };
    // Each row pairs a type with units that do not fit it, leaves a unit out, or uses an unknown
    // word. "spherical harmonics" shows that a type which merely begins with a known word is not
    // accepted.
    const Row rows[] = {
        { "cartesian", "degree, degree, metre", Code::unsupportedPositions },
        { "cartesian", "centimetre", Code::unsupportedPositions },
        { "cartesian", "", Code::unsupportedPositions },
        { "spherical", "metre", Code::unsupportedPositions },
        { "spherical", "degree, degree", Code::unsupportedPositions },
        { "spherical", "grad, grad, metre", Code::unsupportedPositions },
        { "spherical", "degree, degree, inch", Code::unsupportedPositions },
        { "spherical harmonics", "degree, degree, metre", Code::unsupportedPositions },
        { "sphericaX", "degree, degree, metre", Code::unsupportedPositions },
        { "", "metre", Code::unsupportedPositions },
    };
    // These numbers make a valid position in degrees and metres, so a refusal can only come from
    // the type or unit text.
    const float values[] = { 30.0f, 10.0f, 1.0f };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("\"") + row.type + "\" / \"" + row.units + "\"");
        std::vector<Direction> directions;
        const auto status = SofaReader::positionsToDirections (row.type, row.units, values, 1, directions);
        EXPECT_EQ (status.code, row.code);
        EXPECT_TRUE (status.message.contains ("position")) << status.message;
        EXPECT_TRUE (directions.empty());
    }

    // A position at the centre of the head, or not a number, has no direction.
    for (const float bad : { 0.0f, std::nanf ("") })
    {
        // The bad number is the distance. Type and units are understood here, so the code is
        // invalidData and not unsupportedPositions.
        const float centre[] = { 30.0f, 10.0f, bad };
        std::vector<Direction> directions;
        EXPECT_EQ (SofaReader::positionsToDirections ("spherical", "degree, degree, metre", centre, 1, directions).code,
                   Code::invalidData);
    }
}

TEST (SofaPositions, AFileStatingRadiansIsReadInRadians)
{
    // KEMAR's positions are spherical in degrees. The same numbers declared in radians must give
    // the directions those numbers make in radians.
    vanto::test::ScopedUniqueFolder folder ("vanto-sofa-positions");
    // Only the unit text differs between the two files; the stored numbers are the same, which is
    // what lets the degree reading serve as the source of the expected values.
    const auto radians = patchedKemar (folder.folder, "radians.sofa", "degree, degree, metre", "radian, radian, metre");

    HrirSet original, asRadians;
    ASSERT_TRUE (SofaReader::readAndDecode (kemarFile(), {}, original).ok());
    const auto status = SofaReader::readAndDecode (radians, {}, asRadians);
    ASSERT_TRUE (status.ok()) << status.message;
    ASSERT_EQ (asRadians.numMeasurements(), original.numMeasurements());

    int checked = 0;
    for (int m = 0; m < original.numMeasurements(); ++m)
    {
        const auto& d = original.directions[static_cast<size_t> (m)];
        // The stored numbers: azimuth and elevation in degrees, recovered from the degree reading.
        double azimuth = std::atan2 (d[1], d[0]) * 180.0 / pi;
        // The difference between 0 and 360 matters once the numbers are taken as radians: cos (0)
        // is 1 but cos (360) is about -0.28. The small margin keeps an azimuth of 0 that comes
        // back as a tiny negative number from being turned into 360, while -90 becomes 270 as
        // stored.
        if (azimuth < -1.0e-9)
            azimuth += 360.0; // KEMAR stores azimuths from 0 to 360
        // Rounding can leave d[2] slightly beyond 1, for which asin would return NaN.
        const double elevation = std::asin (juce::jlimit (-1.0, 1.0, d[2])) * 180.0 / pi;
        // In degrees the azimuth has no effect at a pole, so the direction no longer tells it. In
        // radians it does have one, because cos (90) is about -0.45 and not 0.
        if (std::abs (elevation) > 89.9)
            continue; // at the poles the stored azimuth cannot be recovered
        // The degree numbers go into cos and sin without conversion on purpose: a stored elevation
        // of 10 is taken as 10 radians.
        const auto expected = std::array<double, 3> { std::cos (elevation) * std::cos (azimuth),
                                                      std::cos (elevation) * std::sin (azimuth), std::sin (elevation) };
        const auto& got = asRadians.directions[static_cast<size_t> (m)];
        // The tolerance is wider than in the tests above because recovering the numbers multiplies
        // errors: a direction off by some angle in radians gives a degree number off by 57.3 times
        // as much, and that number is then used as radians.
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR (got[static_cast<size_t> (k)], expected[static_cast<size_t> (k)], 1.0e-4) << "measurement " << m;
        ++checked;
    }
    // Guards against the pole test skipping so many measurements that the loop proves little.
    EXPECT_GT (checked, 300);
}

TEST (SofaPositions, FilesWithPositionsOfAnotherKindAreRefusedAndWriteNothing)
{
    vanto::test::ScopedUniqueFolder folder ("vanto-sofa-positions");
    const auto hrtfs = folder.folder.getChildFile ("HRTFs");
    struct Row
    {
        const char* what;
        const char* from;
        const char* to;
    };
    // Each pair has equal lengths, as patchedKemar requires. The first row changes the type alone,
    // so the file then declares Cartesian positions with units of degree, degree, metre.
    const Row rows[] = {
        { "spherical numbers declared Cartesian", "spherical", "cartesian" },
        { "an unknown type", "spherical", "sphericaX" },
        { "an unknown angle unit", "degree, degree, metre", "dugree, degree, metre" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each row overwrites the same patched file, starting again from the original, so the
        // changes do not add up.
        const auto file = patchedKemar (folder.folder, "patched.sofa", row.from, row.to);
        const auto status = SofaConversion::convert (file, hrtfs, quickOptions ("Patched"));
        EXPECT_EQ (status.code, Code::unsupportedPositions) << status.message;
        EXPECT_TRUE (status.message.contains ("source positions")) << status.message;
        // The shared set name works for all rows only because none of them may leave a folder
        // behind.
        EXPECT_FALSE (hrtfs.getChildFile ("Patched").exists());
    }
}

//==============================================================================
TEST (SofaResponses, SilentOrTooShortResponsesAreRefused)
{
    // Two measurements of two receivers, receiver by receiver.
    const auto responses = [] (int length, std::initializer_list<int> silent) {
        // Response i belongs to measurement i / 2 and receiver i % 2, so 2 is the left ear of the
        // second measurement and 3 its right ear. Each response starts with one sample of 0.5,
        // which makes it audible even at a length of 1, until the silent ones are cleared.
        std::vector<float> data (static_cast<size_t> (4 * length));
        for (int i = 0; i < 4; ++i)
            data[static_cast<size_t> (i * length)] = 0.5f;
        for (const int which : silent)
            std::fill_n (data.begin() + which * length, length, 0.0f);
        return data;
    };
    struct Row
    {
        const char* what;
        int length;
        std::initializer_list<int> silent;
        int receiversChecked;
        Code code;
    };
    // Seven and eight samples lie on either side of the shortest accepted length. The last two
    // rows hold identical data and differ only in how many receivers are checked: a silent right
    // ear does not matter when only the left is read.
    const Row rows[] = {
        { "usable", 64, {}, 2, Code::ok },
        { "one sample", 1, {}, 2, Code::unusableResponses },
        { "seven samples", 7, {}, 2, Code::unusableResponses },
        { "eight samples", 8, {}, 2, Code::ok },
        { "all silent", 64, { 0, 1, 2, 3 }, 2, Code::unusableResponses },
        { "one left ear silent", 64, { 2 }, 2, Code::unusableResponses },
        { "one right ear silent, both read", 64, { 3 }, 2, Code::unusableResponses },
        { "one right ear silent, left read", 64, { 3 }, 1, Code::ok },
    };
    for (const auto& row : rows)
    {
        const auto data = responses (row.length, row.silent);
        const auto status = SofaReader::checkResponses (data.data(), 2, 2, row.receiversChecked, row.length);
        EXPECT_EQ (status.code, row.code) << row.what << ": " << status.message;
        if (! status.ok())
        {
            EXPECT_FALSE (status.message.isEmpty());
        }
    }

    // Below -180 dB counts as silence; a quiet but real response does not.
    std::vector<float> quiet (128, 0.0f);
    // One sample of 1e-10 is 20 * log10 (1e-10) = -200 dB, below the limit; 1e-6 is -120 dB, above
    // it.
    quiet[10] = 1.0e-10f;
    EXPECT_EQ (SofaReader::checkResponses (quiet.data(), 1, 1, 1, 128).code, Code::unusableResponses);
    quiet[10] = 1.0e-6f;
    EXPECT_TRUE (SofaReader::checkResponses (quiet.data(), 1, 1, 1, 128).ok());
}

//==============================================================================
TEST (SofaCoverage, TheWidestGapMatchesTheGeometry)
{
    // Two vertices have a dot product of -1/3, so the antipode of one has 1/3 with the other
    // three: about 70.53 degrees.
    const double tetrahedron = std::acos (1.0 / 3.0) * 180.0 / pi; // from a vertex's antipode to the others
    // The face centre (1, 1, 1) / sqrt (3) has a dot product of 1 / sqrt (3) with each of its
    // three corners: about 54.74 degrees.
    const double octahedron = std::acos (1.0 / std::sqrt (3.0)) * 180.0 / pi; // from a face's centre

    // A full circle through front, top, back and bottom in steps of 10 degrees. Every y is 0, so
    // the points straight to the left and right are 90 degrees from all of them.
    std::vector<Direction> medianPlane;
    for (int i = 0; i < 36; ++i)
        medianPlane.push_back ({ std::cos (i * pi / 18), 0.0, std::sin (i * pi / 18) });
    const double t = 1.0 / std::sqrt (3.0);

    struct Row
    {
        const char* what;
        std::vector<Direction> directions;
        double gap;
    };
    // For the ring at 30 degrees the farthest point is straight down, 30 + 90 = 120 degrees from
    // every member; straight up is only 60 away.
    const Row rows[] = {
        { "median plane", medianPlane, 90.0 },
        { "one ring at 30 degrees", ring (30.0, 36), 120.0 },
        { "regular tetrahedron", { { t, t, t }, { t, -t, -t }, { -t, t, -t }, { -t, -t, t } }, tetrahedron },
        { "octahedron", { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } }, octahedron },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (SofaReader::measureCoverage (row.directions).gapDegrees, row.gap, 0.05) << row.what;

    // An even spread of 500 directions leaves gaps of a few degrees.
    std::vector<Direction> even;
    for (const auto& d : sphere (500))
        even.push_back ({ d[0], d[1], d[2] });
    // The sphere has about 41253 square degrees, so each of 500 directions has some 82 to itself,
    // a disc of about 5 degrees radius. The bound leaves room for an uneven spread.
    EXPECT_LT (SofaReader::measureCoverage (even).gapDegrees, 8.0);

    // KEMAR is measured from -40 degrees up, in full rings: its gap is the cap below, centred on
    // the lowest point, 50 degrees from the lowest ring.
    const auto kemar = SofaReader::measureCoverage (kemarDirections());
    EXPECT_NEAR (kemar.gapDegrees, 50.0, 0.05);
    // A z below -0.99 puts the centre within about 8 degrees of straight down.
    EXPECT_LT (kemar.centre[2], -0.99) << "below the listener";
}

TEST (SofaCoverage, SetsThatDoNotSurroundTheListenerAreRefusedSayingSo)
{
    // Steps of 5 degrees are finer than in the test above, which does not help: the gap to either
    // side is still 90 degrees. Many measurements do not make up for a missing region.
    std::vector<Direction> medianPlane;
    for (int i = 0; i < 72; ++i)
        medianPlane.push_back ({ std::cos (i * pi / 36), 0.0, std::sin (i * pi / 36) });
    std::vector<Direction> four;
    // All four lie on the horizon, which leaves straight up and straight down 90 degrees from the
    // nearest one.
    for (const double az : { 0.0, 90.0, 180.0, 270.0 })
    {
        const auto d = unitVector (az, 0.0);
        four.push_back ({ d[0], d[1], d[2] });
    }
    // The ring at 90 degrees adds the top 24 times, so repeated directions occur here as well.
    // Straight down is 90 degrees from the horizon ring.
    std::vector<Direction> upperHalf;
    for (const double el : { 0.0, 30.0, 60.0, 90.0 })
        for (const auto& d : ring (el, 24))
            upperHalf.push_back (d);

    const std::pair<const char*, std::vector<Direction>> refused[] = {
        { "median plane", medianPlane },
        { "one ring at 30 degrees", ring (30.0, 72) },
        { "four directions", four },
        { "upper half only", upperHalf },
    };
    for (const auto& [what, directions] : refused)
    {
        const auto status = SofaReader::checkCoverage (directions);
        EXPECT_EQ (status.code, Code::uncoveredDirections) << what;
        EXPECT_TRUE (status.message.contains ("uncovered")) << what << ": " << status.message;
    }

    // KEMAR's gap of 50 degrees below the listener is accepted, whereas the smallest gap refused
    // above is 90.
    EXPECT_TRUE (SofaReader::checkCoverage (kemarDirections()).ok());
    std::vector<Direction> even;
    for (const auto& d : sphere (100))
        even.push_back ({ d[0], d[1], d[2] });
    // A coarse set passes as long as it is even: 100 directions have about 412 square degrees
    // each, a disc of some 11 degrees radius.
    EXPECT_TRUE (SofaReader::checkCoverage (even).ok());
}

//==============================================================================
TEST (SofaLength, EachRateIsCheckedOnItsOwnAndWhatConvertsPlays)
{
    // KEMAR's responses are 512, 558, 1024, 1115 and 2230 samples long at the five rates. With a
    // limit of 1100 samples the first three rates convert and play; the others are left out, and
    // the outcome says so.
    vanto::test::ScopedUniqueFolder folder ("vanto-sofa-length");
    const auto hrtfs = folder.folder.getChildFile ("HRTFs");
    auto options = quickOptions ("Head");
    options.sampleRates = { 44100, 48000, 88200, 96000, 192000 };
    // Lengths grow with the rate: 512 * 96000 / 44100 is 1114.6, rounded up to 1115 and so over
    // the limit, while 1024 at 88200 is under it.
    options.maxResponseLength = 1100;
    const auto status = SofaConversion::convert (kemarFile(), hrtfs, options);
    // Leaving out some rates still counts as success, so the message is what tells the user that
    // the set is incomplete.
    ASSERT_TRUE (status.ok()) << status.message;
    EXPECT_TRUE (status.message.contains ("96000, 192000")) << status.message;
    // Built by hand from the source path, the set name and the status, to check that describe()
    // passes the list of omitted rates on.
    const SofaRequests::Outcome outcome { kemarFile().getFullPathName(), "Head", status };
    EXPECT_TRUE (outcome.describe().startsWith ("Converted ")) << outcome.describe();
    EXPECT_TRUE (outcome.describe().contains ("96000, 192000")) << "the HRTF panel shows which rates were left out";
    // File names are made of set name, order and rate, such as Head_1_44100.wav; the 1 is the
    // order set by quickOptions.
    for (const int rate : { 44100, 48000, 88200 })
        EXPECT_TRUE (hrtfs.getChildFile ("Head").getChildFile ("Head_1_" + juce::String (rate) + ".wav").existsAsFile()) << rate;
    for (const int rate : { 96000, 192000 })
        EXPECT_FALSE (hrtfs.getChildFile ("Head").getChildFile ("Head_1_" + juce::String (rate) + ".wav").exists()) << rate;

    // Too long at every rate: refused, nothing written.
    options.maxResponseLength = 500;
    options.setName = "Long";
    const auto refused = SofaConversion::convert (kemarFile(), hrtfs, options);
    EXPECT_EQ (refused.code, Code::responsesTooLong) << refused.message;
    EXPECT_FALSE (hrtfs.getChildFile ("Long").exists());
}

TEST (SofaLength, TheConversionsLimitIsThePlaybackLimit)
{
    // Responses of the longest length a conversion may write play; one sample more is not written.
    vanto::test::ScopedUniqueFolder folder ("vanto-sofa-length");
    const auto hrtfs = folder.folder.getChildFile ("HRTFs");
    for (const int extra : { 0, 1 })
    {
        SCOPED_TRACE (extra);
        auto options = quickOptions ("Head" + juce::String (extra));
        const int length = HrtfSetReader::maxResponseLength + extra;
        // Forces the length whatever the two arguments are. options.maxResponseLength keeps its
        // default, so the test fails if that default and the reader's limit ever drift apart.
        options.outputLength = [length] (int, int) { return length; };
        const auto status = SofaConversion::convert (kemarFile(), hrtfs, options);
        const auto played = HrtfSetReader::read (hrtfs, options.setName, 1, 44100.0);
        if (extra == 0)
        {
            ASSERT_TRUE (status.ok()) << status.message;
            EXPECT_EQ (played.kind, binaural::ResponseKind::available) << played.problem;
            // The length must come back unchanged, which rules out a reader that accepts the file
            // but cuts it short.
            EXPECT_EQ (played.responses.getNumSamples(), length);
        }
        else
        {
            EXPECT_FALSE (status.ok()) << "a set that would not play is not written";
            EXPECT_FALSE (hrtfs.getChildFile (options.setName).exists());
        }
    }
}

//==============================================================================
// A set read at another rate than the file's keeps the measured frequency response: the level of
// the low band (DFTs at 125 and 160 Hz, summed over every measured response) equals that of the
// file's own 44.1 kHz responses at every playback rate.
TEST (SofaResampling, ResponsesKeepTheirLevelAtEveryRate)
{
    // The transform is evaluated directly at each frequency in Hz, because the bins of an FFT
    // would fall on different frequencies for each rate and length.
    const auto lowBandPower = [] (const HrirSet& set) {
        double power = 0.0;
        for (const double f : { 125.0, 160.0 })
            for (int m = 0; m < set.numMeasurements(); ++m)
                for (int r = 0; r < set.numReceivers; ++r)
                {
                    const float* h = set.response (m, r);
                    double re = 0.0, im = 0.0;
                    for (int k = 0; k < set.length; ++k)
                    {
                        // Dividing by the set's own rate keeps f in Hz: 125 Hz advances about
                        // 0.0178 radians per sample at 44100 and half that at 88200.
                        const double phase = 2.0 * juce::MathConstants<double>::pi * f * k / set.sampleRate;
                        re += h[k] * std::cos (phase);
                        im -= h[k] * std::sin (phase);
                    }
                    // Squared magnitudes ignore delay and phase, and they cannot cancel when
                    // summed over responses.
                    power += re * re + im * im;
                }
        return power;
    };

    HrirSet measured;
    ASSERT_TRUE (SofaReader::readAndDecode (kemarFile(), {}, measured).ok());
    // Default options must leave the file's own rate in place, otherwise the reference would
    // itself be a resampled set.
    ASSERT_EQ (measured.sampleRate, 44100.0);
    const double reference = lowBandPower (measured);
    ASSERT_GT (reference, 0.0);

    for (const double rate : { 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SofaReader::Options options;
        options.sampleRate = rate;
        HrirSet set;
        const auto status = SofaReader::readAndDecode (kemarFile(), options, set);
        ASSERT_TRUE (status.ok()) << rate << ": " << status.message;
        // Twice the rate means twice as many samples in the sum, so interpolating without
        // rescaling would raise the level by 6.02 dB at 88200. At 48000 the same mistake gives
        // only 0.74 dB, which the 0.25 dB tolerance still catches.
        EXPECT_NEAR (10.0 * std::log10 (lowBandPower (set) / reference), 0.0, 0.25) << rate;
    }
}
