/*
 * Checks how BinauralEngine turns a set of measured directions into filters. A synthetic set goes
 * in through loadMeasurements, or a real file through initialiseEngine; locate then finds the
 * triangle around a direction, and interpolateResponse blends the responses of its corners. The
 * tests compare that blend with the responses still held in measurements(), so an engine must be
 * loaded before either is asked. Two static helpers, the FFT size and the matrix inverse, need no
 * loaded set. Refused input has to show up as a status code with sofaLoaded left false.
 */
#include "ConversionTestSets.h"

#include <BinauralEngine.h>
#include <SofaReader.h>

#include <gtest/gtest.h>

#include <random>

using namespace ConversionTestSets;
using Code = ConversionStatus::Code;

namespace
{
// Loads a set into a fresh engine and checks that it loaded.
std::unique_ptr<BinauralEngine> loadedEngine (HrirSet set)
{
    // The checks are EXPECT because gtest's ASSERT macros return without a value, which a function
    // returning a pointer can't do. A failed load therefore still hands back an engine, and the
    // calling test goes on with it.
    auto engine = std::make_unique<BinauralEngine>();
    const auto status = engine->loadMeasurements (std::move (set), false);
    EXPECT_TRUE (status.ok()) << status.message;
    EXPECT_TRUE (engine->sofaLoaded);
    return engine;
}

// Every measured direction gives back its own responses (both receivers), shifted by its delay.
void expectMeasuredDirectionsReproduced (BinauralEngine& engine, int step = 1)
{
    const auto& set = engine.measurements();
    std::vector<float> interpolated (static_cast<size_t> (engine.filterLength));
    std::vector<float> expected (static_cast<size_t> (engine.filterLength));
    for (int m = 0; m < set.numMeasurements(); m += step)
    {
        const auto [az, el] = anglesOf (set.directions[static_cast<size_t> (m)]);
        for (int r = 0; r < set.numReceivers; ++r)
        {
            const int shift = static_cast<int> (set.delay (m, r));
            std::fill (expected.begin(), expected.end(), 0.0f);
            // The copy stops where the filter ends: with length 64, filterLength 76 and shift 12
            // there is room for 76 - 12 = 64 samples, the whole response.
            std::copy_n (set.response (m, r), std::min (set.length, engine.filterLength - shift), expected.begin() + shift);
            engine.interpolateResponse (az, el, r, interpolated.data());
            // The tolerance is 1e-4 for quiet responses and grows with the peak once that exceeds
            // 1. ASSERT ends only this helper at the first mismatch; the calling test carries on.
            ASSERT_LT (largestDifference (interpolated.data(), expected.data(), engine.filterLength),
                       1.0e-4f * std::max (1.0f, peak (expected.data(), engine.filterLength)))
                << "measurement " << m << ", receiver " << r;
        }
    }
}
} // namespace

TEST (BinauralEngine, FftSizeIsTheSmallestPowerOfTwoThatHoldsResponseAndBlock)
{
    // Linear convolution of a response with a block gives length + block - 1 samples, and the FFT
    // must hold them all or the tail wraps onto the start. 1025 + 1024 - 1 = 2048 just fits; one
    // sample more gives 2049 and needs 4096.
    struct Case { int length, block, fftSize; };
    for (const auto& c : { Case { 256, 1024, 2048 }, Case { 1025, 1024, 2048 }, Case { 1026, 1024, 4096 },
                           Case { 512, 1024, 2048 }, Case { 2230, 1024, 4096 }, Case { 1, 1, 1 } })
        EXPECT_EQ (BinauralEngine::fftSizeFor (c.length, c.block), c.fftSize) << c.length << " + " << c.block;

    BinauralEngine engine;
    ASSERT_TRUE (engine.loadMeasurements (makeSet (sphere (50), 256), false).ok());
    EXPECT_EQ (engine.fftSize, 2048);
    EXPECT_EQ (engine.filterLength, 256);
}

TEST (BinauralEngine, InverseMatrixCases)
{
    const auto product = [] (const double m[3][3], const std::array<std::array<double, 3>, 3>& inverse, int i, int j) {
        return m[i][0] * inverse[0][static_cast<size_t> (j)] + m[i][1] * inverse[1][static_cast<size_t> (j)]
               + m[i][2] * inverse[2][static_cast<size_t> (j)];
    };
    // inverseMatrix reports a singular matrix by returning all zeros, so an exact comparison is
    // right here: no true inverse is all zeros.
    const auto isZero = [] (const std::array<std::array<double, 3>, 3>& inverse) {
        for (const auto& row : inverse)
            for (const double v : row)
                if (v != 0.0)
                    return false;
        return true;
    };

    const double identity[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    const auto inverseOfIdentity = BinauralEngine::inverseMatrix (identity);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (inverseOfIdentity[static_cast<size_t> (i)][static_cast<size_t> (j)], i == j ? 1.0 : 0.0);

    const double equalRows[3][3] = { { 0.3, 0.4, 0.5 }, { 0.3, 0.4, 0.5 }, { 0.1, 0.9, 0.2 } };
    EXPECT_TRUE (isZero (BinauralEngine::inverseMatrix (equalRows)));

    // Three directions in one plane through the centre (a ring), and a sliver a hull of nearly
    // coplanar points can produce: both count as singular.
    const double ring[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { -0.6, 0.8, 0 } };
    EXPECT_TRUE (isZero (BinauralEngine::inverseMatrix (ring)));
    const double sliver[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0.6, 0.8, 1.0e-13 } };
    EXPECT_TRUE (isZero (BinauralEngine::inverseMatrix (sliver)));

    // A small but well-conditioned triangle of neighbouring directions, and a scaled matrix: the
    // threshold is relative, so both invert.
    const double small[3][3] = { { 1, 0, 0 }, { 0.9998, 0.02, 0 }, { 0.9998, 0, 0.02 } };
    // The determinant here is about 1e-24, far below the 1e-13 of the sliver above, yet the rows
    // are well apart. A fixed limit on the determinant would refuse this matrix or accept the
    // sliver.
    const double scaled[3][3] = { { 1e-8, 2e-8, 0 }, { 0, 1e-8, 0 }, { 3e-8, 0, 1e-8 } };
    for (const auto* m : { small, scaled })
    {
        const auto inverse = BinauralEngine::inverseMatrix (m);
        ASSERT_FALSE (isZero (inverse));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR (product (m, inverse, i, j), i == j ? 1.0 : 0.0, 1.0e-9);
    }
}

TEST (BinauralEngine, MeasuredDirectionsReproduceTheirResponsesAndWeightsStayInTheTriangle)
{
    auto engine = loadedEngine (makeSet (sphere (240)));
    EXPECT_GT (engine->numTriangles(), 400);
    expectMeasuredDirectionsReproduced (*engine);

    // The fixed seed repeats the directions from run to run. Three independent normal values,
    // scaled to length 1, spread evenly over the sphere, whereas evenly drawn angles would crowd
    // the poles.
    std::mt19937 random (7);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 2000; ++i)
    {
        std::array<double, 3> d { normal (random), normal (random), normal (random) };
        const double length = std::sqrt (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (auto& c : d)
            c /= length;
        const auto location = engine->locate (d);
        ASSERT_FALSE (location.nearest) << "a full sphere covers every direction";
        EXPECT_NEAR (location.weights[0] + location.weights[1] + location.weights[2], 1.0, 1.0e-12);
        std::array<double, 3> blended {};
        for (size_t j = 0; j < 3; ++j)
        {
            // Weights that are non-negative and add up to 1 put the blend inside the triangle; a
            // negative one would mean that locate chose a triangle the direction misses.
            EXPECT_GE (location.weights[j], 0.0);
            for (size_t c = 0; c < 3; ++c)
                blended[c] += location.weights[j] * engine->measurements().directions[static_cast<size_t> (location.measurements[j])][c];
        }
        // The weights point along the direction: the blend of the vertices is a multiple of it.
        const double alongDirection = blended[0] * d[0] + blended[1] * d[1] + blended[2] * d[2];
        // The blend itself is shorter than 1 inside a triangle, because the flat face cuts beneath
        // the sphere: halves of two directions 90 degrees apart give length 0.71. So the check is
        // against its projection on d, not d itself.
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR (blended[c], alongDirection * d[c], 1.0e-9);
    }
}

TEST (BinauralEngine, HemisphereUsesTheNearestMeasurementWhereNoTriangleHoldsTheDirection)
{
    std::vector<std::array<double, 3>> upper;
    for (const auto& d : sphere (300))
        if (d[2] > 0.1)
            upper.push_back (d);
    auto engine = loadedEngine (makeSet (upper));
    expectMeasuredDirectionsReproduced (*engine, 7);

    // Upwards: inside a triangle of the dome, never of its flat underside.
    EXPECT_FALSE (engine->locate (unitVector (30, 60)).nearest);

    // Downwards: the nearest measured direction and its response.
    const auto below = unitVector (30, -60);
    const auto location = engine->locate (below);
    ASSERT_TRUE (location.nearest);
    int nearest = 0;
    // Any cosine is at least -1, so the first measurement always replaces this start value.
    double best = -2;
    for (int m = 0; m < engine->measurements().numMeasurements(); ++m)
    {
        const auto& d = engine->measurements().directions[static_cast<size_t> (m)];
        const double cosine = d[0] * below[0] + d[1] * below[1] + d[2] * below[2];
        if (cosine > best)
        {
            best = cosine;
            nearest = m;
        }
    }
    EXPECT_EQ (location.measurements[0], nearest);

    std::vector<float> response (static_cast<size_t> (engine->filterLength));
    const auto [az, el] = anglesOf (below);
    engine->interpolateResponse (az, el, 1, response.data());
    // The nearest response is expected as stored, with no blend and no shift, which holds only
    // while its delay is zero.
    EXPECT_LT (largestDifference (response.data(), engine->measurements().response (nearest, 1), engine->filterLength), 1.0e-4f);
}

TEST (BinauralEngine, DirectionsInOnePlaneOrTooFewAreRefused)
{
    // The first ring's plane passes through the centre and the raised one's lies at height sin 30
    // = 0.5, so being off centre doesn't help. Three points always share a plane. None of these
    // sets encloses a volume, so no hull can be built.
    std::vector<std::array<double, 3>> ring, raisedRing;
    for (int a = 0; a < 360; a += 15)
    {
        ring.push_back (unitVector (a, 0));
        raisedRing.push_back (unitVector (a, 30));
    }
    const std::vector<std::array<double, 3>> three { unitVector (0, 0), unitVector (90, 0), unitVector (0, 90) };

    for (const auto& directions : { ring, raisedRing, three })
    {
        BinauralEngine engine;
        const auto status = engine.loadMeasurements (makeSet (directions), false);
        EXPECT_EQ (status.code, Code::flatDirections) << status.message;
        EXPECT_FALSE (engine.sofaLoaded);
        EXPECT_FALSE (status.message.isEmpty());
    }
}

TEST (BinauralEngine, DuplicateDirectionsStillTriangulate)
{
    auto directions = sphere (120);
    // insert must not be given iterators into the vector it grows, so the first 60 directions come
    // from a copy.
    const auto copies = directions;
    directions.insert (directions.end(), copies.begin(), copies.begin() + 60);
    auto engine = loadedEngine (makeSet (directions));

    // Each measured direction reproduces the response of one of its copies; makeSet gives copies
    // of a direction the same responses.
    expectMeasuredDirectionsReproduced (*engine);
}

TEST (BinauralEngine, StoredDelaysShiftTheResponses)
{
    auto set = makeSet (sphere (80), 64);
    // Delays are stored per measurement with the two receivers side by side, at index 2 * m + r.
    set.delays.resize (static_cast<size_t> (set.numMeasurements() * 2));
    for (int m = 0; m < set.numMeasurements(); ++m)
    {
        set.delays[static_cast<size_t> (2 * m)] = 3.0 + m % 5;
        set.delays[static_cast<size_t> (2 * m + 1)] = 12.0;
    }
    auto engine = loadedEngine (std::move (set));
    // The filter is lengthened by the largest delay of the whole set, 12, so that the latest
    // response still fits: 64 + 12 = 76.
    EXPECT_EQ (engine->filterLength, 64 + 12);
    expectMeasuredDirectionsReproduced (*engine);
}

TEST (BinauralEngine, InvalidSetsAreRefusedWithAStatus)
{
    struct Case
    {
        const char* what;
        std::function<void (HrirSet&)> spoil;
        Code expected;
    };
    // Each spoil function breaks one thing in a set that is otherwise valid. The length of 20000
    // also leaves the responses too short for the set, yet tooLarge is expected, so the length
    // limit has to be reported ahead of the sample count.
    const std::vector<Case> cases {
        { "non-finite direction", [] (HrirSet& s) { s.directions[3][1] = std::nan (""); }, Code::invalidData },
        { "direction not a unit vector", [] (HrirSet& s) { s.directions[3] = { 0, 0, 0 }; }, Code::invalidData },
        { "non-finite sample", [] (HrirSet& s) { s.responses[100] = INFINITY; }, Code::invalidData },
        { "responses too short for the set", [] (HrirSet& s) { s.responses.pop_back(); }, Code::invalidData },
        { "negative delay", [] (HrirSet& s) { s.delays.assign (s.directions.size() * 2, -1.0); }, Code::invalidData },
        { "too long", [] (HrirSet& s) { s.length = 20000; }, Code::tooLarge },
        { "no receiver", [] (HrirSet& s) { s.numReceivers = 0; }, Code::invalidData },
    };
    for (const auto& c : cases)
    {
        auto set = makeSet (sphere (40));
        c.spoil (set);
        BinauralEngine engine;
        const auto status = engine.loadMeasurements (std::move (set));
        EXPECT_EQ (status.code, c.expected) << c.what;
        EXPECT_FALSE (engine.sofaLoaded) << c.what;
    }
}

TEST (BinauralEngine, KemarFileLoadsAndEveryDirectionLiesInATriangle)
{
    ASSERT_TRUE (kemarFile().existsAsFile()) << "libmysofa1 ships the KEMAR file";
    BinauralEngine engine;
    engine.sampleRate = 44100.0;
    engine.initialiseEngine (kemarFile().getFullPathName().toRawUTF8());
    ASSERT_TRUE (engine.sofaLoaded) << engine.getStatus().message;
    EXPECT_EQ (engine.filterLength, 512);
    EXPECT_EQ (engine.fftSize, 2048);
    EXPECT_EQ (engine.measurements().numMeasurements(), 710);
    // A closed surface of triangles over 710 points has 2 * 710 - 4 = 1416 of them by Euler's
    // formula; the lower limit leaves some room.
    EXPECT_GT (engine.numTriangles(), 1300);
    EXPECT_EQ (engine.hrtfContainers[0].leftSpectrum.size(), static_cast<size_t> (2 * engine.fftSize));

    expectMeasuredDirectionsReproduced (engine, 5);

    // The set reaches down to -40 degrees; its flat cap below still holds every direction.
    for (int el = -90; el <= 90; el += 10)
        for (int az = -180; az < 180; az += 10)
            ASSERT_FALSE (engine.locate (unitVector (az, el)).nearest) << az << "/" << el;

    // Opening a missing file changes nothing.
    engine.initialiseEngine ("/nonexistent/file.sofa");
    EXPECT_TRUE (engine.sofaLoaded);
    engine.closeSofa();
    EXPECT_FALSE (engine.sofaLoaded);
}
