#pragma once

#include "ConversionStatus.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** Measured head-related impulse responses as the interpolation engine takes them: one unit vector
    per measurement (x to the front, y to the left, z up), the responses of one or two receivers
    (the first is the left ear), and per measurement and receiver a delay that the responses are to be
    shifted by (samples, possibly fractional; 0 where the set stores none). */
struct HrirSet
{
    double sampleRate = 0.0;
    int length = 0;       // samples per response
    int numReceivers = 0; // 1 (left ear only) or 2
    std::vector<std::array<double, 3>> directions;
    std::vector<float> responses; // measurement m, receiver r at offset (m * numReceivers + r) * length
    std::vector<double> delays;   // measurement m, receiver r at m * numReceivers + r; empty for none

    int numMeasurements() const noexcept { return static_cast<int> (directions.size()); }

    const float* response (int measurement, int receiver) const noexcept
    {
        return responses.data()
               + static_cast<std::size_t> (measurement * numReceivers + receiver) * static_cast<std::size_t> (length);
    }

    double delay (int measurement, int receiver) const noexcept
    {
        return delays.empty() ? 0.0 : delays[static_cast<std::size_t> (measurement * numReceivers + receiver)];
    }
};

/** Interpolates head-related impulse responses between measured directions.

    The measurement directions are triangulated by their convex hull (qhull); a direction is located in
    the hull triangle whose cone holds it, by barycentric weights from the triangle's inverse vertex
    matrix (double precision), and the three measured responses are blended in the frequency domain,
    magnitude and unwrapped phase apart, then truncated to the set's response length. Where no
    triangle holds a direction (a set that covers part of the sphere), the nearest measured direction
    is used. Spectra are computed only for the measurements and receivers that are asked for, and only
    their non-negative frequencies.

    Not thread-safe: one thread uses an engine at a time. */
class BinauralEngine
{
public:
    /** A direction slot: its direction (radians, azimuth from the front towards the left, elevation
        upwards) and, after `updateHRTF`, the spectra of both receivers' interpolated responses,
        fftSize complex bins interleaved (real, imaginary) as juce::dsp::FFT's real transform gives them. */
    struct hrtfContainer
    {
        float azimuth = 0.0f;
        float elevation = 0.0f;
        std::vector<float> leftSpectrum;
        std::vector<float> rightSpectrum;
    };

    /** Where a direction falls: three measurements and their weights (non-negative, summing to 1), or,
        when no triangle holds it, the nearest measurement with weight 1 in vertex 0. */
    struct Location
    {
        std::array<int, 3> measurements {};
        std::array<double, 3> weights {};
        bool nearest = false;
    };

    static constexpr int numSlots = 64;

    BinauralEngine();
    ~BinauralEngine();

    /** Opens, validates and loads the SOFA file at `path` (UTF-8) resampled to `sampleRate`. A null or
        empty path, or one that names no file, changes nothing. Otherwise the engine holds the new set
        (`sofaLoaded`) or, on any failure, nothing; `getStatus` says which. */
    void initialiseEngine (const char* path);

    /** Loads measurements from elsewhere (a SOFA file read by the caller, or a set made in code).
        Validates them as a file's would be and builds the hull; with `updateSlots` also the slots'
        spectra (a caller that only asks for interpolateResponse skips them). */
    ConversionStatus loadMeasurements (HrirSet set, bool updateSlots = true);

    /** Forgets the loaded set; the slots keep their directions. */
    void closeSofa();

    /** Recomputes both spectra of a slot for its direction. */
    void updateHRTF (int slot);

    /** The interpolated response of one receiver for a direction (radians), `filterLength` samples. */
    void interpolateResponse (float azimuth, float elevation, int receiver, float* destination);

    /** Finds the measurements and weights for a unit direction. */
    Location locate (const std::array<double, 3>& direction) const;

    /** The inverse of a 3 x 3 matrix, or all zeros when it is singular: when its determinant is at
        most 1e-10 of the product of its rows' lengths (which also catches the sliver triangles a
        hull of nearly coplanar points can have). */
    static std::array<std::array<double, 3>, 3> inverseMatrix (const double m[3][3]);

    /** The smallest power of two at least filterLength + blockSize - 1. */
    static int fftSizeFor (int filterLength, int blockSize);

    const ConversionStatus& getStatus() const noexcept { return status; }
    int numTriangles() const noexcept { return static_cast<int> (triangles.size()); }
    const HrirSet& measurements() const noexcept { return set; }

    double sampleRate = 44100.0; // the rate initialiseEngine resamples to
    int blockSize = 1024;        // enters the transform size
    bool sofaLoaded = false;
    int filterLength = 0;        // samples per interpolated response
    int fftSize = 0;
    std::vector<hrtfContainer> hrtfContainers;

private:
    struct Triangle
    {
        std::array<int, 3> measurements;
        std::array<std::array<double, 3>, 3> inverse;
    };

    // Magnitudes and unwrapped phases of one measurement's receiver, bins 0 to fftSize / 2.
    struct Spectrum
    {
        std::vector<float> magnitude, phase;
    };

    ConversionStatus fail (ConversionStatus failure);
    const Spectrum& spectrumOf (int measurement, int receiver);

    HrirSet set;
    std::vector<Triangle> triangles;
    std::vector<Spectrum> spectra; // measurement m, receiver r at m * numReceivers + r; filled on demand
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> work;
    ConversionStatus status;
};
