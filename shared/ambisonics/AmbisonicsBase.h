#pragma once

#include <vector>

/** Real spherical harmonics in ACN channel order and the per-order in-phase weights.

    The class holds no data and has no virtual functions: every operation is a static member, and a
    class may derive from it only to call them unqualified.

    Directions are given in degrees: azimuth in the horizontal plane (90 is the direction of ACN 1),
    elevation upwards from it (90 is the direction of ACN 2). Orders run from 0 to 10; an order
    outside that range is clamped into it. Both operations resize the caller's vector to the exact
    length they fill, so nothing is allocated once the vector has the capacity. */
class AmbisonicsBase
{
public:
    /** The highest order the helpers evaluate; its normalisation needs factorials up to 20!. */
    static constexpr int maxSupportedOrder = 10;

    /** Every real spherical harmonic up to `order` for one direction, N3D-normalised (the squares of
        degree l sum to 2l + 1), in ACN order: `out` becomes (order + 1)^2 values, out[0] = 1. */
    static void ambiChannelsN3D (float azimuthDegrees, float elevationDegrees, int order,
                                 std::vector<float>& out);

    /** Every real spherical harmonic up to `order` for one direction, SN3D-normalised (the squares of
        degree l sum to 1), in ACN order without the Condon-Shortley phase (the AmbiX convention):
        `out` becomes (order + 1)^2 values, out[0] = 1. */
    static void ambiChannelsSN3D (float azimuthDegrees, float elevationDegrees, int order,
                                  std::vector<float>& out);

    /** The same SN3D harmonics evaluated in double precision throughout, for tables that are derived
        from them (decoders) rather than applied at audio rate. */
    static void ambiChannelsSN3D (double azimuthDegrees, double elevationDegrees, int order,
                                  std::vector<double>& out);

    /** The in-phase weights of a beam of the given order: `out` becomes order + 1 values,
        w[m] = N! (N + 1)! / ((N + m + 1)! (N - m)!) with w[0] = 1, which gives a pattern without
        side lobes. */
    static void getInPhaseWeights3D (int order, std::vector<float>& out);

protected:
    /** Fills `out` with the harmonics up to `order` without the degree factor sqrt(2l + 1), that is
        with the semi-normalisation common to N3D and SN3D. `out` must hold (order + 1)^2 values. */
    static void fillSemiNormalisedHarmonics (float azimuthDegrees, float elevationDegrees, int order,
                                             float* out);

    static int clampOrder (int order) noexcept;
};
