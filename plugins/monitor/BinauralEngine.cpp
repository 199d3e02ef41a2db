/*
 * Turns a measured set of head-related responses into responses for directions between the
 * measurements. Loading validates the set, triangulates its directions and keeps an inverse vertex
 * matrix per usable triangle. A query then locates its direction in a triangle, blends the
 * magnitudes and unwrapped phases of the three corners, and transforms the result back to samples.
 * Measurement spectra are cached on first use and dropped when the set is closed. One scratch
 * buffer, `work`, serves both the caching and the blending, so the corner spectra must be fetched
 * before blending begins. Queries need a successful load first.
 */
#include "BinauralEngine.h"

#include "SofaReader.h"

#include <libqhull_r/qhull_ra.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
using Code = ConversionStatus::Code;
using Vector = std::array<double, 3>;

constexpr double twoPi = 6.283185307179586476925;

double dot (const Vector& a, const Vector& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Checks an HrirSet the way a SOFA file's contents are checked, for sets that come from elsewhere.
ConversionStatus validate (const HrirSet& set)
{
    const auto invalid = [] (Code code, const juce::String& what) {
        return ConversionStatus::failure (code, "The HRTF set cannot be used: " + what + ".");
    };
    const auto m = static_cast<std::size_t> (set.numMeasurements());
    if (set.numMeasurements() > SofaReader::maxMeasurements)
        return invalid (Code::tooLarge, "it holds too many measurements");
    if (set.length < 1 || set.length > SofaReader::maxResponseLength)
        return invalid (Code::tooLarge, "its responses are empty or too long");
    if (set.numReceivers < 1 || set.numReceivers > 2 || ! std::isfinite (set.sampleRate) || set.sampleRate <= 0.0)
        return invalid (Code::invalidData, "it has no receivers or no sampling rate");
    // The range checks above must come first: a negative length or receiver count would become a
    // huge unsigned factor here. For example, 100 measurements of 2 receivers and 256 samples need
    // 51200 values. An empty set passes, with 0 on both sides, and is turned down later by the
    // hull.
    if (set.responses.size() != m * static_cast<std::size_t> (set.numReceivers) * static_cast<std::size_t> (set.length))
        return invalid (Code::invalidData, "its responses do not match its measurements");
    if (! set.delays.empty() && set.delays.size() != m * static_cast<std::size_t> (set.numReceivers))
        return invalid (Code::invalidData, "its delays do not match its measurements");

    // The finiteness tests are needed beside the length test, because a NaN length compares false
    // and would pass it. Unit length matters to `locate`, which ranks directions by their dot
    // products.
    for (const auto& d : set.directions)
        if (! std::isfinite (d[0]) || ! std::isfinite (d[1]) || ! std::isfinite (d[2])
            || std::abs (std::sqrt (dot (d, d)) - 1.0) > 1.0e-6)
            return invalid (Code::invalidData, "a direction is not a unit vector");
    for (const float sample : set.responses)
        if (! std::isfinite (sample))
            return invalid (Code::invalidData, "a response holds a sample that is not a finite number");
    for (const double delay : set.delays)
        if (! std::isfinite (delay) || delay < 0.0 || delay > SofaReader::maxResponseLength)
            return invalid (Code::invalidData, "a delay is negative, not a number or too long");
    return ConversionStatus::success();
}

struct HullFacet
{
    std::array<int, 3> vertices;
    double offset; // signed distance of the origin from the facet's plane (negative: inside)
};

// The triangles of the convex hull of unit vectors, from qhull's reentrant library ("Qt":
// triangulated output). Returns false when qhull builds no hull (fewer than four points, or all in
// one plane); `error` then holds qhull's reason.
bool convexHull (const std::vector<Vector>& points, std::vector<HullFacet>& facets, juce::String& error)
{
    facets.clear();
    if (points.size() < 4)
    {
        error = "fewer than four directions";
        return false;
    }

    // qhull reads one flat x, y, z array and its vertices keep pointing into it, so the array must
    // outlive the facet loop, where `qh_pointid` turns those pointers back into indices.
    std::vector<coordT> coordinates;
    coordinates.reserve (points.size() * 3);
    for (const auto& p : points)
        coordinates.insert (coordinates.end(), p.begin(), p.end());

    // qhull reports into a stream; keep its text in memory instead of on the host's error output.
    char* errorText = nullptr;
    std::size_t errorSize = 0;
    FILE* errorStream = open_memstream (&errorText, &errorSize);

    qhT qhullState;
    qhT* qh = &qhullState;
    qh_zero (qh, errorStream);
    char options[] = "qhull Qt";
    const int exitCode = qh_new_qhull (qh, 3, static_cast<int> (points.size()), coordinates.data(), False, options,
                                       nullptr, errorStream);
    if (exitCode == 0)
    {
        // qhull's loop macros expect variables with exactly these names: `qh`, `facet`, `vertex`
        // and `vertexp`.
        facetT* facet;
        FORALLfacets
        {
            if (facet->upperdelaunay || qh_setsize (qh, facet->vertices) != 3)
                continue;
            HullFacet triangle { {}, facet->offset };
            int corner = 0;
            vertexT *vertex, **vertexp;
            FOREACHvertex_ (facet->vertices)
                triangle.vertices[static_cast<std::size_t> (corner++)] = qh_pointid (qh, vertex->point);
            facets.push_back (triangle);
        }
    }
    // Runs after a failure too: the first call frees the long memory blocks, the second the short
    // ones, after which no facet or vertex may be touched.
    qh_freeqhull (qh, ! qh_ALL);
    int currentLong = 0, totalLong = 0;
    qh_memfreeshort (qh, &currentLong, &totalLong);

    // Closing the stream flushes it and settles `errorText` and `errorSize`, so this has to come
    // before they are read.
    if (errorStream != nullptr)
        std::fclose (errorStream);
    if (exitCode != 0)
        error = errorText != nullptr && errorSize > 0 ? juce::String (errorText, errorSize).upToFirstOccurrenceOf ("\n", false, false)
                                                      : "qhull error " + juce::String (exitCode);
    std::free (errorText);
    return exitCode == 0;
}
} // namespace

BinauralEngine::BinauralEngine() : hrtfContainers (numSlots) {}

BinauralEngine::~BinauralEngine() = default;

int BinauralEngine::fftSizeFor (int length, int block)
{
    // Linear convolution of a filter with a block yields length + block - 1 samples; a smaller
    // transform would wrap the tail onto the start. A filter of 256 samples and a block of 1024
    // give 1279, hence 2048. Zero or negative sums are raised to 1.
    return juce::nextPowerOfTwo (juce::jmax (1, length + block - 1));
}

std::array<std::array<double, 3>, 3> BinauralEngine::inverseMatrix (const double m[3][3])
{
    std::array<std::array<double, 3>, 3> result {};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) + m[0][1] * (m[1][2] * m[2][0] - m[2][2] * m[1][0])
                       + m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);

    // The product of the row lengths bounds |det|, so the test below does not depend on how the
    // rows are scaled. A zero row makes both sides 0, which the negated comparison also counts as
    // singular.
    double scale = 1.0;
    for (int row = 0; row < 3; ++row)
        scale *= std::sqrt (m[row][0] * m[row][0] + m[row][1] * m[row][1] + m[row][2] * m[row][2]);
    if (! std::isfinite (det) || ! (std::abs (det) > 1.0e-10 * scale))
        return result;

    // Cofactors over the determinant: column j is the cross product of the other two rows divided
    // by det, so a direction's product with it is zero on the edge opposite vertex j and positive
    // on that vertex's side.
    result[0] = { (m[1][1] * m[2][2] - m[2][1] * m[1][2]) / det, (m[2][1] * m[0][2] - m[0][1] * m[2][2]) / det,
                  (m[0][1] * m[1][2] - m[1][1] * m[0][2]) / det };
    result[1] = { (m[1][2] * m[2][0] - m[2][2] * m[1][0]) / det, (m[2][2] * m[0][0] - m[0][2] * m[2][0]) / det,
                  (m[0][2] * m[1][0] - m[1][2] * m[0][0]) / det };
    result[2] = { (m[1][0] * m[2][1] - m[2][0] * m[1][1]) / det, (m[2][0] * m[0][1] - m[0][0] * m[2][1]) / det,
                  (m[0][0] * m[1][1] - m[1][0] * m[0][1]) / det };
    return result;
}

ConversionStatus BinauralEngine::fail (ConversionStatus failure)
{
    // Emptying the engine first means a failed load leaves no half-built set behind.
    closeSofa();
    status = failure;
    return failure;
}

void BinauralEngine::closeSofa()
{
    sofaLoaded = false;
    set = HrirSet();
    triangles.clear();
    // The cached spectra belong to the old set and its transform size. `fft`, `fftSize`,
    // `filterLength` and `work` keep their values until the next load.
    spectra.clear();
    for (auto& slot : hrtfContainers)
    {
        slot.leftSpectrum.clear();
        slot.rightSpectrum.clear();
    }
}

void BinauralEngine::initialiseEngine (const char* path)
{
    if (path == nullptr || *path == 0)
        return;
    const juce::File file (juce::String::fromUTF8 (path));
    if (! file.existsAsFile())
        return;

    SofaReader::Options options;
    options.sampleRate = sampleRate;
    HrirSet loaded;
    closeSofa();
    if (auto read = SofaReader::readAndDecode (file, options, loaded); ! read.ok())
    {
        fail (read);
        return;
    }
    loadMeasurements (std::move (loaded));
}

ConversionStatus BinauralEngine::loadMeasurements (HrirSet newSet, bool updateSlots)
{
    closeSofa();
    if (auto valid = validate (newSet); ! valid.ok())
        return fail (valid);

    try
    {
        set = std::move (newSet);

        double longestDelay = 0.0;
        for (const double delay : set.delays)
            longestDelay = std::max (longestDelay, delay);
        // Leaves room for the latest response to finish after its shift: 256 samples with a
        // longest delay of 12.4 give 256 + 13 = 269.
        filterLength = set.length + static_cast<int> (std::ceil (longestDelay));
        if (filterLength > SofaReader::maxResponseLength)
            return fail (ConversionStatus::failure (Code::tooLarge, "The HRTF set cannot be used: its delayed responses are too long."));

        // A changed `blockSize` takes effect here, at the next load.
        const int newSize = fftSizeFor (filterLength, blockSize);
        if (fft == nullptr || newSize != fftSize)
            fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (newSize)));
        fftSize = newSize;
        work.assign (static_cast<std::size_t> (2 * fftSize), 0.0f);

        std::vector<HullFacet> facets;
        juce::String hullError;
        if (! convexHull (set.directions, facets, hullError))
            return fail (ConversionStatus::failure (
                Code::flatDirections, "The HRTF set cannot be used: its measurement directions do not span the space around the head ("
                                          + hullError + ")."));

        // A triangle serves only when the origin lies inside its plane: the cones of such triangles
        // tile the directions the set surrounds. Triangles facing the origin (the flat side of a set
        // that covers part of the sphere) or through it, and slivers, would blend far-apart
        // measurements and are dropped.
        for (const auto& facet : facets)
        {
            if (! (facet.offset < -1.0e-9))
                continue;
            // Row i holds corner i, so direction = g * matrix and the weights follow as g =
            // direction * inverse, as `locate` computes them.
            double vertexMatrix[3][3];
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    vertexMatrix[row][column] =
                        set.directions[static_cast<std::size_t> (facet.vertices[static_cast<std::size_t> (row)])]
                                      [static_cast<std::size_t> (column)];
            const auto inverse = inverseMatrix (vertexMatrix);
            if (inverse[0][0] == 0.0 && inverse[0][1] == 0.0 && inverse[0][2] == 0.0)
                continue; // singular
            triangles.push_back ({ facet.vertices, inverse });
        }

        // An empty entry means not computed yet. The entries must exist before the slots are
        // updated below, as `spectrumOf` indexes into them.
        spectra.assign (static_cast<std::size_t> (set.numMeasurements() * set.numReceivers), Spectrum());

        if (updateSlots)
        {
            // Slots run in order, so the previous one is already up to date and can be copied when
            // its direction is equal. With fresh slots, all at azimuth 0 and elevation 0, slot 0
            // is computed and the other 63 are copies.
            for (int slot = 0; slot < numSlots; ++slot)
            {
                const auto& previous = hrtfContainers[static_cast<std::size_t> (juce::jmax (0, slot - 1))];
                auto& container = hrtfContainers[static_cast<std::size_t> (slot)];
                if (slot > 0 && container.azimuth == previous.azimuth && container.elevation == previous.elevation)
                {
                    container.leftSpectrum = previous.leftSpectrum;
                    container.rightSpectrum = previous.rightSpectrum;
                }
                else
                {
                    updateHRTF (slot);
                }
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return fail (ConversionStatus::failure (Code::outOfMemory, "There is not enough memory to load this HRTF set."));
    }

    sofaLoaded = true;
    status = ConversionStatus::success();
    return status;
}

BinauralEngine::Location BinauralEngine::locate (const Vector& direction) const
{
    Location location;
    // The first pass takes only a triangle that holds the direction. The second forgives a small
    // miss, such as rounding at a shared edge or the gap left by a dropped sliver, and runs only
    // after every triangle has failed the strict test.
    for (const double tolerance : { 0.0, -0.01 })
    {
        for (const auto& triangle : triangles)
        {
            std::array<double, 3> g;
            for (int j = 0; j < 3; ++j)
                g[static_cast<std::size_t> (j)] = direction[0] * triangle.inverse[0][static_cast<std::size_t> (j)]
                                                  + direction[1] * triangle.inverse[1][static_cast<std::size_t> (j)]
                                                  + direction[2] * triangle.inverse[2][static_cast<std::size_t> (j)];
            if (g[0] >= tolerance && g[1] >= tolerance && g[2] >= tolerance)
            {
                // Dividing by the sum makes the weights add up to 1. With corners on the three
                // axes, direction (0.6, 0.8, 0) gives g = (0.6, 0.8, 0), a sum of 1.4, and weights
                // of about 0.43, 0.57 and 0.
                const double sum = g[0] + g[1] + g[2];
                if (! (sum > 0.0))
                    continue;
                location.measurements = triangle.measurements;
                for (std::size_t j = 0; j < 3; ++j)
                    location.weights[j] = g[j] / sum;
                return location;
            }
        }
    }

    // No triangle holds the direction: the nearest measured direction.
    int nearest = 0;
    // This lies below -1, the smallest dot product of unit vectors, so the first measurement is
    // taken at once. A larger dot product means a smaller angle, and ties keep the lower index.
    double best = -2.0;
    for (int m = 0; m < set.numMeasurements(); ++m)
    {
        const double d = dot (direction, set.directions[static_cast<std::size_t> (m)]);
        if (d > best)
        {
            best = d;
            nearest = m;
        }
    }
    location.measurements = { nearest, nearest, nearest };
    location.weights = { 1.0, 0.0, 0.0 };
    location.nearest = true;
    return location;
}

const BinauralEngine::Spectrum& BinauralEngine::spectrumOf (int measurement, int receiver)
{
    // The returned reference stays valid until the set is closed or replaced, as the cache is not
    // resized between loads. Filling an entry overwrites `work`.
    auto& spectrum = spectra[static_cast<std::size_t> (measurement * set.numReceivers + receiver)];
    if (! spectrum.magnitude.empty())
        return spectrum;

    const int bins = fftSize / 2 + 1;
    std::fill (work.begin(), work.end(), 0.0f);
    std::copy_n (set.response (measurement, receiver), set.length, work.begin());
    fft->performRealOnlyForwardTransform (work.data(), true);

    // A stored delay adds a linear phase: a shift by that many samples, fractions included.
    const double delayPerBin = -twoPi * set.delay (measurement, receiver) / fftSize;

    spectrum.magnitude.resize (static_cast<std::size_t> (bins));
    spectrum.phase.resize (static_cast<std::size_t> (bins));
    double previousPhase = 0.0, unwrapped = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        const double re = work[static_cast<std::size_t> (2 * k)], im = work[static_cast<std::size_t> (2 * k + 1)];
        const double phase = std::atan2 (im, re);
        if (k == 0)
        {
            unwrapped = phase;
        }
        else
        {
            // Neighbouring bins are taken to differ by at most pi. From 3.0 to -3.0 the step is
            // -6.0, which becomes 0.283, so the phase continues at 3.283. Without this, blending
            // phases from either side of the wrap would average to a wrong angle.
            double delta = phase - previousPhase;
            if (delta > juce::MathConstants<double>::pi)
                delta -= twoPi;
            else if (delta < -juce::MathConstants<double>::pi)
                delta += twoPi;
            unwrapped += delta;
        }
        // The raw phase is kept, since the next step compares two raw angles. The delay's slope
        // joins just the stored value: a long delay added earlier could turn the phase by more
        // than pi per bin and defeat the unwrapping.
        previousPhase = phase;
        spectrum.magnitude[static_cast<std::size_t> (k)] = static_cast<float> (std::sqrt (re * re + im * im));
        spectrum.phase[static_cast<std::size_t> (k)] = static_cast<float> (unwrapped + delayPerBin * k);
    }
    return spectrum;
}

void BinauralEngine::interpolateResponse (float azimuth, float elevation, int receiver, float* destination)
{
    jassert (! set.directions.empty() && receiver >= 0 && receiver < set.numReceivers);
    const Vector direction { std::cos (static_cast<double> (azimuth)) * std::cos (static_cast<double> (elevation)),
                             std::sin (static_cast<double> (azimuth)) * std::cos (static_cast<double> (elevation)),
                             std::sin (static_cast<double> (elevation)) };
    const auto location = locate (direction);

    // The three spectra are fetched before `work` is written below, because a cache miss in
    // `spectrumOf` uses the same buffer.
    const Spectrum* sources[3];
    for (std::size_t j = 0; j < 3; ++j)
        sources[j] = &spectrumOf (location.measurements[j], receiver);

    const int bins = fftSize / 2 + 1;
    for (int k = 0; k < bins; ++k)
    {
        const auto i = static_cast<std::size_t> (k);
        double magnitude = 0.0, phase = 0.0;
        for (std::size_t j = 0; j < 3; ++j)
        {
            magnitude += location.weights[j] * sources[j]->magnitude[i];
            phase += location.weights[j] * sources[j]->phase[i];
        }
        work[2 * i] = static_cast<float> (magnitude * std::cos (phase));
        work[2 * i + 1] = static_cast<float> (magnitude * std::sin (phase));
    }
    std::fill (work.begin() + 2 * bins, work.end(), 0.0f);
    fft->performRealOnlyInverseTransform (work.data());
    // The inverse transform yields fftSize samples; blending can spread energy beyond the filter's
    // length, and that part is cut off.
    std::copy_n (work.begin(), filterLength, destination);
}

void BinauralEngine::updateHRTF (int slot)
{
    auto& container = hrtfContainers[static_cast<std::size_t> (slot)];
    std::vector<float> response (static_cast<std::size_t> (filterLength));
    for (int receiver = 0; receiver < 2; ++receiver)
    {
        auto& spectrum = receiver == 0 ? container.leftSpectrum : container.rightSpectrum;
        // A set with one receiver leaves the right spectrum empty, not zero-filled, so a reader
        // has to check its size.
        if (receiver >= set.numReceivers)
        {
            spectrum.clear();
            continue;
        }
        interpolateResponse (container.azimuth, container.elevation, receiver, response.data());
        // The zeros past `filterLength` pad the response for linear convolution, and the doubled
        // size is what the full complex result needs.
        spectrum.assign (static_cast<std::size_t> (2 * fftSize), 0.0f);
        std::copy (response.begin(), response.end(), spectrum.begin());
        fft->performRealOnlyForwardTransform (spectrum.data());
    }
}
