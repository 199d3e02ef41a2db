#pragma once

#include <cstddef>
#include <vector>

/** The constant tables of the SOFA to SH-HRTF conversion: for each Ambisonic order 1 to 10 a layout
    of virtual loudspeaker directions, the mode-matching decoder from the order's channels to that
    layout, the crossover frequency of the dual-band correction and its high-band gains per degree.

    Directions are in degrees, azimuth from the front towards the left, elevation upwards; channels
    are ACN with SN3D normalisation. The decoders are not stored: they are derived from the layouts
    the first time they are asked for (the pseudo-inverse of the layout's harmonics, computed in double
    precision, singular values below 1e-6 of the largest dropped, rounded to six decimals) and then
    kept for the life of the process. Every accessor is safe to call from any thread. */
namespace ConversionTables
{
constexpr int minOrder = 1;
constexpr int maxOrder = 10;

/** Number of virtual loudspeakers of order N at index N - 1. */
extern const int nArrayLdspkrs[maxOrder];

/** Crossover frequency (Hz) of the dual-band correction of order N at index N - 1. */
extern const float crossover_freqs[maxOrder];

/** High-band gains of order N for the degrees 0 to N in row N - 1; the rest of each row is 0. */
extern const float correction_gains[maxOrder][maxOrder + 1];

struct Direction
{
    float azimuth;   // degrees
    float elevation; // degrees
};

/** The virtual loudspeaker layout of an order (1 to 10; order 6 shares order 7's), in table order:
    every direction off the median plane is followed by its mirror image, the median-plane ones last. */
const std::vector<Direction>& layoutForOrder (int order);

/** A decoder: one row of (order + 1)^2 gains per layout direction, row-major. */
struct Decoder
{
    int numDirections = 0;
    int numChannels = 0;
    std::vector<float> gains;

    float gain (int direction, int channel) const noexcept
    {
        return gains[static_cast<std::size_t> (direction * numChannels + channel)];
    }
};

/** The decoder of an order (1 to 10). */
const Decoder& decoderForOrder (int order);

/** How many singular values of the order's layout harmonics the decoder keeps: (order + 1)^2 for a
    layout that determines every harmonic, fewer where the layout cannot tell some apart. */
int decoderRank (int order);
} // namespace ConversionTables
