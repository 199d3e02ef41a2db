/*
 * Stores the conversion's loudspeaker layouts in a short notation and computes a decoder for every
 * order from them. The notation names one direction of each left-right pair, and expand turns it
 * into the full list. deriveDecoder samples the harmonics at those directions and inverts the
 * resulting matrix by singular value decomposition. Both results sit in function-local statics, so
 * the first caller builds them and later callers only read. Building the decoders asks for the
 * layouts, never the other way round, so the two initialisations cannot wait on each other.
 */
#include "ConversionTables.h"

#include <AmbisonicsBase.h>

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <stdexcept>

namespace ConversionTables
{
// Written by hand, so an entry has to change together with its layout: order 2 has four P pairs
// and four S entries, 4 * 2 + 4 = 12, and order 6 repeats 98 because it borrows order 7's layout.
// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope would stay private to this file.
const int nArrayLdspkrs[maxOrder] = { 8, 12, 26, 32, 42, 98, 98, 82, 128, 184 };

const float crossover_freqs[maxOrder] = { 690.0f, 1250.0f, 1831.0f, 2423.0f, 3022.0f,
                                          3610.0f, 4203.0f, 4877.0f, 5481.0f, 6086.0f };

// Row N - 1 writes N + 1 gains and the language zero-fills the other columns: order 1 sets columns
// 0 and 1 and leaves nine zeros. A gain left out by mistake would therefore still compile and read
// as 0.
const float correction_gains[maxOrder][maxOrder + 1] = {
    { -1.414153f, -0.816532f },
    { -1.581129f, -1.224742f, -0.632464f },
    { -1.668386f, -1.436647f, -1.021452f, -0.50819f },
    { -1.72075f, -1.559344f, -1.259241f, -0.862311f, -0.423065f },
    { -1.755704f, -1.637194f, -1.412173f, -1.10329f, -0.741301f, -0.361642f },
    { -1.781253f, -1.690587f, -1.516178f, -1.271283f, -0.974372f, -0.647571f, -0.314808f },
    { -1.799584f, -1.72814f, -1.589508f, -1.391914f, -1.147015f, -0.86913f, -0.574302f, -0.279249f },
    { -1.813166f, -1.755507f, -1.64294f, -1.480819f, -1.276821f, -1.040538f, -0.782971f, -0.51596f,
      -0.251561f },
    { -1.826031f, -1.778372f, -1.684919f, -1.549323f, -1.376861f, -1.174206f, -0.949141f, -0.710222f,
      -0.466412f, -0.226697f },
    { -1.836391f, -1.796358f, -1.717601f, -1.602689f, -1.455363f, -1.280394f, -1.083413f, -0.87071f,
      -0.649004f, -0.425208f, -0.206179f },
};

namespace
{
// One entry of a written layout: a direction, or with `mirrored` the pair (a, e), (-a, e).
struct LayoutEntry
{
    float azimuth, elevation;
    bool mirrored;
};

// Only for directions off the median plane. At azimuth 0 or 180, or at a pole, the mirror image is
// the same direction, so P would enter it twice and add a duplicate row to the matrix of
// harmonics.
constexpr LayoutEntry P (float azimuth, float elevation) { return { azimuth, elevation, true }; }
// For directions that are their own mirror image: azimuth 0 or 180, and the poles.
constexpr LayoutEntry S (float azimuth, float elevation) { return { azimuth, elevation, false }; }

// clang-format off
const LayoutEntry layout1[] = {
    P(45, -35), P(135, -35), P(45, 35), P(135, 35)
};

// Each direction has its opposite in this table: (62, -16) faces (-118, 16), the mirror half of
// P(118, 16), and S(0, -63) faces S(180, 63). Moving one entry alone breaks that balance.
const LayoutEntry layout2[] = {
    P(62, -16), P(130, -46), P(118, 16), P(50, 46), S(0, -63), S(0, 0), S(180, 0), S(180, 63)
};

const LayoutEntry layout3[] = {
    P(45, -35), P(135, -35), P(90, -45), P(45, 0), P(90, 0), P(135, 0), P(45, 35), P(135, 35), P(90, 45),
    S(0, -45), S(180, -45), S(0, -90), S(0, 0), S(180, 0), S(0, 45), S(180, 45), S(0, 90)
};

const LayoutEntry layout4[] = {
    P(90, -32), P(45, -35), P(135, -35), P(90, -69), P(32, 0), P(69, 0), P(111, 0), P(148, 0), P(90, 32),
    P(45, 35), P(135, 35), P(90, 69), S(0, -21), S(180, -21), S(0, -58), S(180, -58), S(0, 21), S(180, 21),
    S(0, 58), S(180, 58)
};

const LayoutEntry layout5[] = {
    P(58, -18), P(122, -18), P(21, -30), P(159, -30), P(90, -32), P(58, -54), P(122, -54), P(32, 0), P(90, 0),
    P(148, 0), P(58, 18), P(122, 18), P(21, 30), P(159, 30), P(90, 32), P(58, 54), P(122, 54), S(0, -58),
    S(180, -58), S(0, -90), S(0, 0), S(180, 0), S(0, 58), S(180, 58), S(0, 90)
};

// Serves orders 6 and 7: 41 pairs and 16 single directions make 98, against 49 and 64 channels.
const LayoutEntry layout7[] = {
    P(45, -17.63), P(135, -17.63), P(23.24, -21.53), P(66.76, -21.53), P(113.24, -21.53), P(156.76, -21.53),
    P(90, -22.5), P(45, -35.26), P(135, -35.26), P(24.2, -42.37), P(65.8, -42.37), P(114.2, -42.37),
    P(155.8, -42.37), P(90, -45), P(45, -58.73), P(135, -58.73), P(90, -67.5), P(22.5, 0), P(45, 0), P(67.5, 0),
    P(90, 0), P(112.5, 0), P(135, 0), P(157.5, 0), P(45, 17.63), P(135, 17.63), P(23.24, 21.53),
    P(66.76, 21.53), P(113.24, 21.53), P(156.76, 21.53), P(90, 22.5), P(45, 35.26), P(135, 35.26),
    P(24.2, 42.37), P(65.8, 42.37), P(114.2, 42.37), P(155.8, 42.37), P(90, 45), P(45, 58.73), P(135, 58.73),
    P(90, 67.5), S(0, -22.5), S(180, -22.5), S(0, -45), S(180, -45), S(0, -67.5), S(180, -67.5), S(0, -90),
    S(0, 0), S(180, 0), S(0, 22.5), S(180, 22.5), S(0, 45), S(180, 45), S(0, 67.5), S(180, 67.5), S(0, 90)
};

// 33 pairs and 16 single directions make 82, one more than the 81 channels of order 8. Removing a
// single pair would leave 80 directions, too few to determine every harmonic.
const LayoutEntry layout8[] = {
    P(22.5, 0), P(45, 0), P(67.5, 0), P(90, 0), P(112.5, 0), P(157.05, -11.07), P(133.82, -11.49),
    P(78.3, -19.35), P(101.7, -19.35), P(24.39, -22.07), P(49.93, -22.48), P(123.22, -32.3), P(152.89, -32.89),
    P(67.44, -40.03), P(31.76, -43.36), P(98.1, -44.42), P(140.36, -53.14), P(53.28, -61.48), P(104.16, -66.75),
    P(157.05, 11.07), P(133.82, 11.49), P(78.3, 19.35), P(101.7, 19.35), P(24.39, 22.07), P(49.93, 22.48),
    P(123.22, 32.3), P(152.89, 32.89), P(67.44, 40.03), P(31.76, 43.36), P(98.1, 44.42), P(140.36, 53.14),
    P(53.28, 61.48), P(104.16, 66.75), S(0, 0), S(180, 0), S(0, -22.5), S(180, -22.5), S(0, -45), S(180, -45),
    S(0, -67.5), S(180, -67.5), S(0, -90), S(0, 22.5), S(180, 22.5), S(0, 45), S(180, 45), S(0, 67.5),
    S(180, 67.5), S(180, 90)
};

const LayoutEntry layout9[] = {
    P(18, 0), P(36, 0), P(54, 0), P(72, 0), P(90, 0), P(108, 0), P(126, 0), P(144, 0), P(80.77, -15.52),
    P(99.23, -15.52), P(57.82, -17.09), P(122.18, -17.09), P(18.96, -17.99), P(38.18, -18.03),
    P(141.82, -18.03), P(159.72, -26.91), P(70.04, -30.6), P(109.96, -30.6), P(45.78, -34.89),
    P(134.22, -34.89), P(22.38, -35.74), P(90, -36), P(154.37, -44.4), P(62.22, -48.37), P(117.78, -48.37),
    P(30.71, -52.77), P(90, -54), P(141.03, -60.57), P(52.93, -67.21), P(104.26, -71.41), P(161.77, -9.01),
    P(161.77, 9.01), P(80.77, 15.52), P(99.23, 15.52), P(57.82, 17.09), P(122.18, 17.09), P(18.96, 17.99),
    P(38.18, 18.03), P(141.82, 18.03), P(159.72, 26.91), P(70.04, 30.6), P(109.96, 30.6), P(45.78, 34.89),
    P(134.22, 34.89), P(22.38, 35.74), P(90, 36), P(154.37, 44.4), P(62.22, 48.37), P(117.78, 48.37),
    P(30.71, 52.77), P(90, 54), P(141.03, 60.57), P(52.93, 67.21), P(104.26, 71.41), S(0, 0), S(180, 0),
    S(0, -18), S(180, -18), S(0, -36), S(180, -36), S(0, -54), S(180, -54), S(0, -72), S(180, -72), S(0, -90),
    S(0, 18), S(180, 18), S(0, 36), S(180, 36), S(0, 54), S(180, 54), S(0, 72), S(180, 72), S(180, 90)
};

const LayoutEntry layout10[] = {
    P(15, 0), P(30, 0), P(45, 0), P(60, 0), P(75, 0), P(90, 0), P(105, 0), P(120, 0), P(82.37, -12.95),
    P(97.63, -12.95), P(63.43, -14.48), P(116.57, -14.48), P(31.14, -14.79), P(47, -14.8), P(15.55, -15.11),
    P(130.37, -21.85), P(147.35, -22.07), P(163.72, -22.63), P(73.9, -25.66), P(106.1, -25.66),
    P(53.54, -28.45), P(34.94, -29.2), P(90, -30), P(17.41, -30.12), P(121.07, -34.35), P(141.78, -36.09),
    P(160.94, -37.56), P(65.98, -39.27), P(42.8, -42.62), P(105.31, -42.85), P(84.73, -44.76), P(21.43, -44.9),
    P(130.89, -48.59), P(155.08, -52.1), P(57.67, -53.72), P(111.08, -57.6), P(30.22, -59.05), P(82.62, -59.72),
    P(141.34, -65.53), P(149.72, -7.42), P(134.51, -7.47), P(164.87, -7.56), P(52.79, -71.04),
    P(104.29, -74.51), P(149.72, 7.42), P(134.51, 7.47), P(164.87, 7.56), P(82.37, 12.95), P(97.63, 12.95),
    P(63.43, 14.48), P(116.57, 14.48), P(31.14, 14.79), P(47, 14.8), P(15.55, 15.11), P(130.37, 21.85),
    P(147.35, 22.07), P(163.72, 22.63), P(73.9, 25.66), P(106.1, 25.66), P(53.54, 28.45), P(34.94, 29.2),
    P(90, 30), P(17.41, 30.12), P(121.07, 34.35), P(141.78, 36.09), P(160.94, 37.56), P(65.98, 39.27),
    P(42.8, 42.62), P(105.31, 42.85), P(84.73, 44.76), P(21.43, 44.9), P(130.89, 48.59), P(155.08, 52.1),
    P(57.67, 53.72), P(111.08, 57.6), P(30.22, 59.05), P(82.62, 59.72), P(141.34, 65.53), P(52.79, 71.04),
    P(104.29, 74.51), S(0, 0), S(180, 0), S(0, -15), S(180, -15), S(0, -30), S(180, -30), S(0, -45),
    S(180, -45), S(0, -60), S(180, -60), S(0, -75), S(180, -75), S(0, -90), S(0, 15), S(180, 15), S(0, 30),
    S(180, 30), S(0, 45), S(180, 45), S(0, 60), S(180, 60), S(0, 75), S(180, 75), S(180, 90)
};

// clang-format on

template <size_t size>
std::vector<Direction> expand (const LayoutEntry (&entries)[size])
{
    std::vector<Direction> directions;
    for (const auto& entry : entries)
    {
        // The order of these two calls fixes the row order of the decoder: P(45, -35) becomes (45,
        // -35) and then (-45, -35), and row s of the gains belongs to entry s of this list.
        directions.push_back ({ entry.azimuth, entry.elevation });
        if (entry.mirrored)
            directions.push_back ({ -entry.azimuth, entry.elevation });
    }
    return directions;
}

// Indexed by order - 1; order 6 has no table of its own and reads order 7's.
struct Layouts
{
    // The empty vector holds order 6's place, so that layout7 lands at index 6. Only
    // layoutForOrder should read this array, because it redirects order 6 before indexing.
    std::array<std::vector<Direction>, maxOrder> byOrder {
        expand (layout1), expand (layout2), expand (layout3), expand (layout4), expand (layout5),
        std::vector<Direction>(), expand (layout7), expand (layout8), expand (layout9), expand (layout10)
    };
};

const Layouts& layouts()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait until it is complete.
    static const Layouts instance;
    return instance;
}

int checkedIndex (int order)
{
    // Throws instead of clamping, so an order of 0 or 11 can never index outside the arrays.
    if (order < minOrder || order > maxOrder)
        throw std::out_of_range ("conversion order out of range");
    return order - 1;
}

// The rank is known only during the decomposition, so it is kept beside the decoder for
// decoderRank to return later.
struct DerivedDecoder
{
    Decoder decoder;
    int rank = 0;
};

// The mode-matching decoder of a layout: the transposed Moore-Penrose pseudo-inverse of its matrix
// of harmonics Y (one row per direction), from Eigen's singular value decomposition in double
// precision. Singular values below 1e-6 of the largest count as zero, so a layout that cannot
// separate some harmonics gets a decoder of lower rank instead of gains that explode.
DerivedDecoder deriveDecoder (int order)
{
    // For order 6 this is order 7's layout, while the channel count below stays order 6's own: the
    // matrix is 98 by 49.
    const auto& layout = layoutForOrder (order);
    const int numDirections = static_cast<int> (layout.size());
    const int numChannels = (order + 1) * (order + 1);

    Eigen::MatrixXd y (numDirections, numChannels);
    std::vector<double> harmonics;
    for (int s = 0; s < numDirections; ++s)
    {
        const auto& direction = layout[static_cast<size_t> (s)];
        // The vector is reused for every direction, and its first numChannels values become row s.
        // Azimuth and elevation are passed in the order and the degrees of the layout.
        AmbisonicsBase::ambiChannelsSN3D (static_cast<double> (direction.azimuth),
                                          static_cast<double> (direction.elevation), order, harmonics);
        for (int k = 0; k < numChannels; ++k)
            y (s, k) = harmonics[static_cast<size_t> (k)];
    }

    // The thin form is enough because each layout has at least as many directions as channels: for
    // order 1, U is 8 by 4, V is 4 by 4 and there are four singular values.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd (y, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const auto& singular = svd.singularValues();
    // Eigen sorts singular values in decreasing order, so the first is the largest and the limit
    // scales with the matrix.
    const double threshold = 1.0e-6 * singular (0);

    Eigen::VectorXd inverted = Eigen::VectorXd::Zero (singular.size());
    int rank = 0;
    for (Eigen::Index i = 0; i < singular.size(); ++i)
    {
        // A value below the limit keeps its 0 in inverted, which removes that combination of
        // harmonics. With a largest value of 2 the limit is 2e-6; a leftover of 1e-12 would
        // otherwise become a factor of 1e12.
        if (singular (i) >= threshold)
        {
            inverted (i) = 1.0 / singular (i);
            ++rank;
        }
    }

    // pinv(Y) = V S+ U^T has channels as rows; the decoder is its transpose: U S+ V^T.
    const Eigen::MatrixXd decoder = svd.matrixU() * inverted.asDiagonal() * svd.matrixV().transpose();

    DerivedDecoder result;
    result.rank = rank;
    result.decoder.numDirections = numDirections;
    result.decoder.numChannels = numChannels;
    result.decoder.gains.resize (static_cast<size_t> (numDirections * numChannels));
    // Stored by rows, as Decoder::gain reads them: for order 1, direction 2 and channel 3 go to 2
    // * 4 + 3 = 11. Rounding turns 0.12345678 into 0.123457 and numerical noise such as 1e-16 into
    // 0.
    for (int s = 0; s < numDirections; ++s)
        for (int k = 0; k < numChannels; ++k)
            result.decoder.gains[static_cast<size_t> (s * numChannels + k)] =
                static_cast<float> (std::round (decoder (s, k) * 1.0e6) / 1.0e6);
    return result;
}

struct Decoders
{
    std::array<DerivedDecoder, maxOrder> byOrder;

    Decoders()
    {
        // All ten orders are derived together, so the first request for any decoder or rank pays
        // for ten decompositions and later ones only index.
        for (int order = minOrder; order <= maxOrder; ++order)
            byOrder[static_cast<size_t> (order - 1)] = deriveDecoder (order);
    }
};

const Decoders& decoders()
{
    // If a derivation throws, the static stays uninitialised and the next call tries again.
    static const Decoders instance;
    return instance;
}
} // namespace

const std::vector<Direction>& layoutForOrder (int order)
{
    // Order 6 is redirected before the range check and reads index 6; other values pass unchanged,
    // so invalid ones still throw.
    return layouts().byOrder[static_cast<size_t> (checkedIndex (order == 6 ? 7 : order))];
}

const Decoder& decoderForOrder (int order)
{
    // No redirection here: order 6 shares a layout but has its own decoder at index 5, with 49
    // gains per direction instead of order 7's 64.
    return decoders().byOrder[static_cast<size_t> (checkedIndex (order))].decoder;
}

int decoderRank (int order)
{
    // Comes from the same decomposition as the gains, so comparing it with numChannels tells
    // whether that decoder separates every harmonic.
    return decoders().byOrder[static_cast<size_t> (checkedIndex (order))].rank;
}
} // namespace ConversionTables
