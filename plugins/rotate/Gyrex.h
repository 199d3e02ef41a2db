#pragma once

#include "AmbisonicOrder.h"
#include "MixKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vanto
{
/** Square row-major matrix of floats with [row][column] access. The storage is one contiguous
    block so that a row is a plain pointer for the mixing loops. */
class SquareMatrix
{
public:
    int size() const noexcept { return n; }

    /** Resizes to newSize x newSize; elements keep their [row][column] place, new ones are 0. */
    void resize (int newSize)
    {
        if (newSize == n)
            return;
        std::vector<float> next (static_cast<size_t> (newSize * newSize), 0.0f);
        const int keep = juce::jmin (n, newSize);
        for (int r = 0; r < keep; ++r)
            std::memcpy (next.data() + r * newSize, data.data() + r * n, static_cast<size_t> (keep) * sizeof (float));
        data.swap (next);
        n = newSize;
    }

    float* operator[] (int row) noexcept { return data.data() + row * n; }
    const float* operator[] (int row) const noexcept { return data.data() + row * n; }

private:
    std::vector<float> data;
    int n = 0;
};

/** Rotation of a real spherical-harmonic sound field (ACN order; SN3D and N3D alike, as the
    matrix never mixes degrees) by yaw, pitch and roll in degrees.

    Builds the block-diagonal rotation matrix band by band (band 1 from the Cartesian rotation,
    higher bands by the Ivanic-Ruedenberg recursion with the corrections of their 1998 errata),
    keeps the matrix it built before, and mixes audio through them with a linear crossfade from the
    previous to the current matrix whenever the angles change.

    T is the audio sample type and only sets the type of the work buffer; matrices and angles are
    single precision for every T, so float and double instances build identical matrices.

    Not thread-safe, with one exception: setTrackerResetMatrix may be called from any thread. */
template <typename T>
class Gyrex
{
public:
    using Matrix3 = std::array<std::array<float, 3>, 3>;

    Gyrex()
    {
        prepareToPlay (1, 512);
        updateRotMat (0.0f, 0.0f, 0.0f, rotOrder);
    }

    /** Sizes the matrices and the work buffer for orders up to `order` and sub-blocks of up to
        blockSize samples, then rebuilds the matrix from the stored angles and rotOrder. The order
        is kept within 1 .. 10 (band 1 is always built); allocates, so call it off the audio path. */
    void prepareToPlay (int order, int blockSize)
    {
        preparedOrder = juce::jlimit (1, kHighestSupportedOrder, order);
        const int n = numChannelsForOrder (preparedOrder);
        rotMat.resize (n);
        prevRotMat.resize (n);

        const int bandSize = 2 * preparedOrder + 1;
        bandMatrix.assign (static_cast<size_t> (bandSize), std::vector<float> (static_cast<size_t> (bandSize), 0.0f));
        previousBandMatrix = bandMatrix;

        blockSize = juce::jmax (1, blockSize);
        if (workBuffer.getNumChannels() != n || workBuffer.getNumSamples() != blockSize)
        {
            // Channels start on cache lines (vectors that straddle two lines cost twice), an odd
            // number of lines apart: at a power-of-two stride the 21 inputs of the widest band
            // would compete for a couple of cache sets.
            constexpr int lineSamples = static_cast<int> (cacheLineBytes / sizeof (T));
            int stride = (blockSize + lineSamples - 1) / lineSamples * lineSamples;
            if ((stride / lineSamples) % 2 == 0)
                stride += lineSamples;
            workStorage.assign (static_cast<size_t> (stride) * static_cast<size_t> (n) + lineSamples, T (0));
            const auto misaligned = reinterpret_cast<std::uintptr_t> (workStorage.data()) % cacheLineBytes;
            T* const first = workStorage.data() + (misaligned == 0 ? 0 : (cacheLineBytes - misaligned) / sizeof (T));
            workChannels.resize (static_cast<size_t> (n));
            for (int ch = 0; ch < n; ++ch)
                workChannels[static_cast<size_t> (ch)] = first + ch * stride;
            workBuffer.setDataToReferTo (workChannels.data(), n, blockSize);
        }
        workBuffer.clear();

        for (int row = 0; row < n; ++row)
            rotMat[row][0] = prevRotMat[row][0] = 0.0f;
        for (int l = 0; l <= preparedOrder; ++l)
        {
            prevRotForms[static_cast<size_t> (l)] = formOf (prevRotMat, l);
            readBandForm (l);
        }

        updateRotMat (yawDeg, pitchDeg, rollDeg, rotOrder);
    }

    int getPreparedOrder() const noexcept { return preparedOrder; }
    int getPreparedBlockSize() const noexcept { return workBuffer.getNumSamples(); }

    /** Shifts the current matrix into prevRotMat and rebuilds rotMat for the given angles in
        degrees up to band `order` (kept at or below the prepared order). Does not store the angles
        or the order. Allocates nothing. */
    void updateRotMat (float yaw, float pitch, float roll, int order) noexcept
    {
        order = juce::jmin (order, preparedOrder);

        // Only the diagonal blocks are ever non-zero, so copying them copies the matrix.
        for (int l = 0; l <= order; ++l)
        {
            const int first = l * l, count = 2 * l + 1;
            for (int row = first; row < first + count; ++row)
                std::memcpy (prevRotMat[row] + first, rotMat[row] + first, static_cast<size_t> (count) * sizeof (float));
            prevRotForms[static_cast<size_t> (l)] = rotForms[static_cast<size_t> (l)];
        }

        const auto cartesianRotation = cartesianRotationFor (yaw / 180.0f * 3.1415927f, pitch / 180.0f * 3.1415927f,
                                                             roll / 180.0f * 3.1415927f);

        // Band 1 in ACN order y, z, x (Cartesian 1, 2, 0).
        static constexpr int acnToCartesian[3] = { 1, 2, 0 };
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                band1Matrix[i][j] = cartesianRotation[acnToCartesian[i]][acnToCartesian[j]];

        rotMat[0][0] = 1.0f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                rotMat[1 + i][1 + j] = band1Matrix[i][j];
                previousBandMatrix[i][j] = band1Matrix[i][j];
            }
        readBandForm (0);
        readBandForm (1);

        for (int l = 2; l <= order; ++l)
        {
            const auto lf = static_cast<float> (l);
            for (int m = -l; m <= l; ++m)
            {
                const auto mf = static_cast<float> (m), absM = static_cast<float> (std::abs (m));
                const float d0 = m == 0 ? 1.0f : 0.0f;
                for (int n = -l; n <= l; ++n)
                {
                    const auto nf = static_cast<float> (n);
                    const float denominator = std::abs (n) == l ? 2.0f * lf * (2.0f * lf - 1.0f) : lf * lf - nf * nf;

                    float u = std::sqrt ((lf * lf - mf * mf) / denominator);
                    float v = std::sqrt ((1.0f + d0) * (lf + absM) * (lf + absM - 1.0f) / denominator) * (1.0f - 2.0f * d0) * 0.5f;
                    float w = std::sqrt ((lf - absM) * (lf - absM - 1.0f) / denominator) * (1.0f - d0) * -0.5f;

                    // A zero coefficient's term would read rows outside band l - 1: skip it.
                    if (u != 0.0f)
                        u *= P (0, l, m, n, band1Matrix, previousBandMatrix);
                    if (v != 0.0f)
                        v *= V (l, m, n, band1Matrix, previousBandMatrix);
                    if (w != 0.0f)
                        w *= W (l, m, n, band1Matrix, previousBandMatrix);

                    bandMatrix[static_cast<size_t> (m + l)][static_cast<size_t> (n + l)] = (u + v) + w;
                }
            }

            const int first = l * l, count = 2 * l + 1;
            for (int row = 0; row < count; ++row)
                for (int col = 0; col < count; ++col)
                {
                    const float value = bandMatrix[static_cast<size_t> (row)][static_cast<size_t> (col)];
                    rotMat[first + row][first + col] = value;
                    previousBandMatrix[static_cast<size_t> (row)][static_cast<size_t> (col)] = value;
                }
            readBandForm (l);
        }
    }

    /** C = A x B for 3 x 3 matrices, each element summed in ascending inner index. */
    static void matrixMultiply (const Matrix3& A, const Matrix3& B, Matrix3& C) noexcept
    {
        for (auto& row : C)
            row.fill (0.0f);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    C[k][i] = A[k][j] * B[j][i] + C[k][i];
    }

    /** The Cartesian rotation R = Rx(roll) Ry(pitch) Rz(yaw) for angles in radians: yaw acts
        first, then pitch, then roll, each about a fixed axis (x front, y left, z up). Every
        rotation matrix and tracker zero is built here. */
    static Matrix3 cartesianRotationFor (float yaw, float pitch, float roll) noexcept
    {
        Matrix3 rollMatrix {}, pitchMatrix {}, yawMatrix {};
        const float sr = std::sin (roll), cr = std::cos (roll);
        rollMatrix[0][0] = 1.0f;
        rollMatrix[1][1] = cr;
        rollMatrix[1][2] = -sr;
        rollMatrix[2][1] = sr;
        rollMatrix[2][2] = cr;

        const float sp = std::sin (pitch), cp = std::cos (pitch);
        pitchMatrix[1][1] = 1.0f;
        pitchMatrix[0][0] = cp;
        pitchMatrix[0][2] = sp;
        pitchMatrix[2][0] = -sp;
        pitchMatrix[2][2] = cp;

        const float sy = std::sin (yaw), cy = std::cos (yaw);
        yawMatrix[2][2] = 1.0f;
        yawMatrix[0][0] = cy;
        yawMatrix[0][1] = -sy;
        yawMatrix[1][0] = sy;
        yawMatrix[1][1] = cy;

        Matrix3 rollPitch, rotation;
        matrixMultiply (rollMatrix, pitchMatrix, rollPitch);
        matrixMultiply (rollPitch, yawMatrix, rotation);
        return rotation;
    }

    using BandMatrix = std::vector<std::vector<float>>;

    /** The recursion's building block: row a + l - 1 of band l - 1 combined with row i + 1 of band 1. */
    static float P (int i, int l, int a, int b, const Matrix3& band1, const BandMatrix& prev) noexcept
    {
        const auto& r1 = band1[static_cast<size_t> (i + 1)];
        const auto& row = prev[static_cast<size_t> (a + l - 1)];
        const float cPlus = r1[2], cMinus = r1[0], cZero = r1[1];
        if (b == -l)
            return cPlus * row[0] + cMinus * row[static_cast<size_t> (2 * l - 2)];
        if (b == l)
            return cPlus * row[static_cast<size_t> (2 * l - 2)] - cMinus * row[0];
        return cZero * row[static_cast<size_t> (b + l - 1)];
    }

    static float V (int l, int m, int n, const Matrix3& band1, const BandMatrix& prev) noexcept
    {
        if (m == 0)
            return P (-1, l, -1, n, band1, prev) + P (1, l, 1, n, band1, prev);
        if (m > 0)
        {
            const float d1 = m == 1 ? 1.0f : 0.0f;
            return std::sqrt (1.0f + d1) * P (1, l, m - 1, n, band1, prev) - (1.0f - d1) * P (-1, l, -m + 1, n, band1, prev);
        }
        const float d1 = m == -1 ? 1.0f : 0.0f;
        return (1.0f - d1) * P (1, l, m + 1, n, band1, prev) + std::sqrt (1.0f + d1) * P (-1, l, -m - 1, n, band1, prev);
    }

    static float W (int l, int m, int n, const Matrix3& band1, const BandMatrix& prev) noexcept
    {
        if (m == 0)
            return 0.0f;
        if (m > 0)
            return P (-1, l, -m - 1, n, band1, prev) + P (1, l, m + 1, n, band1, prev);
        return P (1, l, m - 1, n, band1, prev) - P (-1, l, -m + 1, n, band1, prev);
    }

    /** Hands a new head-tracker zero over from any thread. The audio thread never waits for it:
        it picks the matrix up whole at its next getResetYawPitchRoll, or keeps the previous one
        while a write is in progress. */
    void setTrackerResetMatrix (const Matrix3& m) noexcept
    {
        const juce::SpinLock::ScopedLockType writer (resetWriterLock); // writers only; the reader never waits
        const auto s = resetSequence.load (std::memory_order_relaxed);
        resetSequence.store (s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        for (int i = 0; i < 9; ++i)
            pendingReset[static_cast<size_t> (i)].store (m[static_cast<size_t> (i / 3)][static_cast<size_t> (i % 3)], std::memory_order_relaxed);
        resetSequence.store (s + 2, std::memory_order_release);
    }

    /** The tracker zero for a head pose in degrees: the transpose of the head's orientation.
        A tracker reports yaw, pitch and roll as successive turns about the head's own axes, so
        the orientation is Rz(yaw) Ry(pitch) Rx(roll), whose transpose is the rotator's own
        rotation for the negated angles. */
    static Matrix3 trackerZeroMatrix (float yawDeg, float pitchDeg, float rollDeg) noexcept
    {
        return cartesianRotationFor (-yawDeg * 0.017453292f, -pitchDeg * 0.017453292f, -rollDeg * 0.017453292f);
    }

    /** The rotation in degrees that keeps the sound field where it was when the zero was taken,
        for the head pose yaw, pitch, roll (degrees, as the tracker reports them): the inverse of
        the head's rotation relative to the zero, as the rotator's angles. With the zero at the
        tracker's origin these are the negated angles; all 0 until a zero has been handed over. */
    std::array<float, 3> getResetYawPitchRoll (float yaw, float pitch, float roll) noexcept
    {
        pickUpTrackerResetMatrix();

        // The head relative to the zero is Z H with H the head's orientation and Z the zero
        // (the transpose of the head's orientation then); the field turns the other way:
        // (Z H)^T = H^T Z^T, where H^T is the rotator's rotation for the negated angles.
        const auto headInverse = trackerZeroMatrix (yaw, pitch, roll);
        Matrix3 zeroTransposed;
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j)
                zeroTransposed[i][j] = trackerResetMatrix[j][i];
        matrixMultiply (headInverse, zeroTransposed, resetRotation);

        // Read back in the rotator's convention, G = Rx(roll) Ry(pitch) Rz(yaw):
        // G[0][2] = sin(pitch), G[0][1] / G[0][0] = -tan(yaw), G[1][2] / G[2][2] = -tan(roll).
        const auto& G = resetRotation;
        const float y = std::atan2 (-G[0][1], G[0][0]);
        const float p = std::atan2 (G[0][2], std::sqrt (G[1][2] * G[1][2] + G[2][2] * G[2][2]));
        const float r = std::atan2 (-G[1][2], G[2][2]);
        return { y / 3.1415927f * 180.0f, p / 3.1415927f * 180.0f, r / 3.1415927f * 180.0f };
    }

    //==============================================================================
    /** Chooses the instruction set of the mixing kernels: the one asked for when the processor
        runs it, else the widest narrower one it runs. By default the widest it runs. Every set
        computes the same sums; roundings differ. */
    void setInstructionSet (mixkernels::InstructionSet wanted) noexcept
    {
        instructionSet = mixkernels::usableInstructionSet (wanted, mixkernels::processorFeatures());
        kernels = &mixkernels::kernelsFor<T> (instructionSet);
    }

    mixkernels::InstructionSet getInstructionSet() const noexcept { return instructionSet; }

    /** Before a sub-block: brings rotMat up to date with yawDeg, pitchDeg, rollDeg and rotOrder
        and returns whether the sub-block fades from prevRotMat to rotMat.

        A non-finite angle is replaced by the last one used, so it never reaches a matrix. A new
        order starts at once with the new matrix (no fade), as the bands it adds have no previous
        matrix to fade from. Allocates nothing. */
    bool beginSubBlock() noexcept
    {
        if (! std::isfinite (yawDeg))
            yawDeg = lastYawDeg;
        if (! std::isfinite (pitchDeg))
            pitchDeg = lastPitchDeg;
        if (! std::isfinite (rollDeg))
            rollDeg = lastRollDeg;

        const int order = juce::jmin (rotOrder, preparedOrder);
        const bool changed = yawDeg != lastYawDeg || pitchDeg != lastPitchDeg || rollDeg != lastRollDeg;

        if (order != lastRotOrder)
        {
            // Twice, so that prevRotMat equals rotMat.
            updateRotMat (yawDeg, pitchDeg, rollDeg, order);
            updateRotMat (yawDeg, pitchDeg, rollDeg, order);
            return false;
        }

        if (changed)
            updateRotMat (yawDeg, pitchDeg, rollDeg, order);
        return changed;
    }

    /** After a sub-block: its angles and order become the previous ones. */
    void endSubBlock() noexcept
    {
        lastYawDeg = yawDeg;
        lastPitchDeg = pitchDeg;
        lastRollDeg = rollDeg;
        lastRotOrder = juce::jmin (rotOrder, preparedOrder);
    }

    /** Channels the mixing writes for an output of numChannels channels: those of the highest
        order at or below rotOrder, the prepared order and what numChannels carries. */
    int mixedChannels (int numChannels) const noexcept
    {
        return numChannelsForOrder (juce::jmin (rotOrder, preparedOrder, orderForNumChannels (numChannels)));
    }

    /** The mixing routine out of the work buffer. Reads numSamples samples from its start and writes
        output channels 0 .. mixedChannels(numOutputs) - 1 from startSample on; other channels are
        not touched. Each output sample is the sum over the input channels of its band.

        When fading, the coefficient of sample t is prev + (fadeOffset + t) x (cur - prev) / fadeLength:
        a linear crossfade from prevRotMat (first sample) towards rotMat over fadeLength samples,
        of which this call renders those from fadeOffset on (so a long sub-block can be mixed in
        pieces of the work buffer's length). The sample after the fade uses rotMat exactly.
        numSamples must not exceed the work buffer's length. Allocates nothing. */
    void mix (T* const* outputs, int numOutputs, int startSample, int numSamples,
              bool fading, int fadeOffset = 0, int fadeLength = 0) const noexcept
    {
        numSamples = juce::jmin (numSamples, workBuffer.getNumSamples());
        if (numSamples <= 0)
            return;
        if (fadeLength <= 0)
            fadeLength = numSamples;

        const int numChannels = mixedChannels (numOutputs);
        for (int l = 0; l * l < numChannels; ++l)
        {
            T* y[maxBandSize];
            for (int k = 0; k < 2 * l + 1; ++k)
                y[k] = outputs[l * l + k] + startSample;
            mixBand (l, planBand (l, fading), y, workBuffer.getArrayOfReadPointers() + l * l, numSamples, fadeOffset,
                     fadeLength);
        }
    }

    /** Rotates a block in place (the delay's per-block step): one sub-block over the whole block,
        fading when the angles changed since the last call with samples. Channels at or above the
        working order's channel count come out silent. */
    void process (juce::AudioBuffer<T>& buffer, int numSamples) noexcept
    {
        processSubBlock (buffer, 0, numSamples);
    }

    /** Rotates samples startSample .. startSample + numSamples - 1 of a buffer in place as one
        sub-block, fading when the angles changed since the last sub-block; channels at or above
        the working order's channel count come out silent there. Only dense bands are copied (into
        the work buffer, in pieces of its length for a longer sub-block, still with one fade over
        the whole sub-block); the others are mixed where they are, and a steady identity band is
        not touched at all. */
    void processSubBlock (juce::AudioBuffer<T>& buffer, int startSample, int numSamples) noexcept
    {
        // A call without samples (hosts make them, for example while listing buses) changes
        // nothing: new angles or a new order wait for the next samples, which then fade.
        numSamples = juce::jmin (numSamples, buffer.getNumSamples() - startSample);
        if (numSamples <= 0)
            return;

        const bool fading = beginSubBlock();
        const int channels = rotOrder >= 0 ? mixedChannels (buffer.getNumChannels()) : 0;

        for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, startSample, numSamples);

        auto* const* io = buffer.getArrayOfWritePointers();
        const int pieceLength = workBuffer.getNumSamples();
        for (int l = 0; l * l < channels; ++l)
        {
            const int first = l * l, count = 2 * l + 1;
            const auto plan = planBand (l, fading);
            T* y[maxBandSize];
            for (int k = 0; k < count; ++k)
                y[k] = io[first + k] + startSample;

            if (plan.form != BandPlan::dense)
            {
                mixBand (l, plan, y, y, numSamples, 0, numSamples);
                continue;
            }

            // Every output of a dense band reads every input: mix from a copy.
            for (int offset = 0; offset < numSamples; offset += pieceLength)
            {
                const int n = juce::jmin (pieceLength, numSamples - offset);
                for (int k = 0; k < count; ++k)
                {
                    workBuffer.copyFrom (first + k, 0, buffer, first + k, startSample + offset, n);
                    y[k] = io[first + k] + startSample + offset;
                }
                mixBand (l, plan, y, workBuffer.getArrayOfReadPointers() + first, n, offset, numSamples);
            }
        }

        endSubBlock();
    }

    /** Whether a sub-block begun with this fading flag (what beginSubBlock returned) leaves the
        channels mixedChannels(numChannels) covers exactly as they are: every band they touch is
        the identity and steady. A caller may then use its signal unrotated and skip the mixing. */
    bool leavesUnrotated (int numChannels, bool fading) const noexcept
    {
        const int channels = rotOrder >= 0 ? mixedChannels (numChannels) : 0;
        for (int l = 0; l * l < channels; ++l)
        {
            const auto plan = planBand (l, fading);
            if (plan.fading || plan.form != BandPlan::identity)
                return false;
        }
        return true;
    }

    /** The mixing routine on the caller's buffers, between beginSubBlock and endSubBlock: reads
        numSamples samples of source channels 0 .. mixedChannels(numChannels) - 1 from their
        pointers and writes the rotated sub-block to the same channels of destination, or with
        `accumulate` adds it to what they hold. When fading, the coefficients move linearly from
        prevRotMat (first sample) towards rotMat over the numSamples samples. Each band's sum is
        formed whole before it is added, so adding gives the samples of mixing into a buffer of
        its own and adding that. A steady identity band is copied, or added, without a product;
        no band is copied first. Other channels are not touched. Source and destination must not
        overlap. Allocates nothing. */
    void mixInto (T* const* destination, const T* const* source, int numChannels, int numSamples, bool fading,
                  bool accumulate) const noexcept
    {
        if (numSamples <= 0 || rotOrder < 0)
            return;
        const int channels = mixedChannels (numChannels);
        for (int l = 0; l * l < channels; ++l)
            mixBand (l, planBand (l, fading), destination + l * l, source + l * l, numSamples, 0, numSamples, accumulate);
    }

    /** One sub-block of mixInto: rotates numSamples samples of source into destination (written,
        or added with `accumulate`), fading when the angles changed since the last sub-block. A
        call without samples changes nothing: new angles or a new order wait for the next samples. */
    void processInto (const T* const* source, T* const* destination, int numChannels, int numSamples, bool accumulate) noexcept
    {
        if (numSamples <= 0)
            return;
        const bool fading = beginSubBlock();
        mixInto (destination, source, numChannels, numSamples, fading, accumulate);
        endSubBlock();
    }

    //==============================================================================
    // The angles and order the caller chose for the next sub-block, and those of the last one.
    float yawDeg = 0.0f, pitchDeg = 0.0f, rollDeg = 0.0f;
    float lastYawDeg = 0.0f, lastPitchDeg = 0.0f, lastRollDeg = 0.0f;
    int rotOrder = 1;
    int lastRotOrder = 0;

    /** The current and the previous full matrix: band l occupies rows and columns l^2 .. l^2 + 2l;
        everything outside those blocks stays 0. Only prepareToPlay and updateRotMat write them. */
    SquareMatrix rotMat, prevRotMat;

    /** What mix() reads; processSubBlock copies the dense bands of a sub-block here. */
    juce::AudioBuffer<T> workBuffer;

private:
    std::vector<T> workStorage; // workBuffer's samples
    std::vector<T*> workChannels;

    static constexpr int maxBandSize = 2 * kHighestSupportedOrder + 1;
    static constexpr std::uintptr_t cacheLineBytes = 64;

    /** How one band of a sub-block is mixed, read from the matrices themselves (their exact zeros
        and ones, noted whenever a band is built): the identity (no arithmetic), a rotation about
        the vertical axis alone (two coefficients per output) or dense. A fade takes the more
        general form of its two ends, and an end that is the identity costs nothing; a fade
        between equal matrices is steady. */
    struct BandPlan
    {
        enum Form
        {
            identity,
            axial,
            dense
        };
        Form form = identity;
        bool fading = false, fromIdentity = false, toIdentity = false;
    };

    BandPlan planBand (int l, bool fading) const noexcept
    {
        const auto band = static_cast<size_t> (l);
        const auto to = rotForms[band];
        if (! fading || bandUnchanged[band])
            return { to, false, to == BandPlan::identity, to == BandPlan::identity };
        const auto from = prevRotForms[band];
        return { juce::jmax (from, to), true, from == BandPlan::identity, to == BandPlan::identity };
    }

    /** The structure of band l of a matrix, from its exact zeros and ones. */
    static typename BandPlan::Form formOf (const SquareMatrix& m, int l) noexcept
    {
        const int first = l * l, count = 2 * l + 1;
        bool identity = true;
        for (int i = 0; i < count; ++i)
        {
            // Row i may hold entries in columns i and q alone (index m and -m of the band).
            const float* row = m[first + i] + first;
            const int q = count - 1 - i;
            int nonZero = 0;
            for (int j = 0; j < count; ++j)
                nonZero += row[j] != 0.0f ? 1 : 0;
            const bool diagonal = row[i] != 0.0f, partner = q != i && row[q] != 0.0f;
            if (nonZero != int (diagonal) + int (partner))
                return BandPlan::dense;
            identity = identity && row[i] == 1.0f && ! partner;
        }
        return identity ? BandPlan::identity : BandPlan::axial;
    }

    /** Notes the structure of band l of rotMat and whether it equals that of prevRotMat. */
    void readBandForm (int l) noexcept
    {
        rotForms[static_cast<size_t> (l)] = formOf (rotMat, l);
        bandUnchanged[static_cast<size_t> (l)] = sameBand (l);
    }

    /** Whether band l of the current and the previous matrix are equal. */
    bool sameBand (int l) const noexcept
    {
        const int first = l * l, count = 2 * l + 1;
        for (int i = first; i < first + count; ++i)
            for (int j = first; j < first + count; ++j)
                if (rotMat[i][j] != prevRotMat[i][j])
                    return false;
        return true;
    }

    /** Mixes band l from inputs x into outputs y (which may be x unless the band is dense or the
        result is added), written or, with `accumulate`, added to what y holds. */
    void mixBand (int l, const BandPlan& plan, T* const* y, const T* const* x, int numSamples, int fadeOffset,
                  int fadeLength, bool accumulate = false) const noexcept
    {
        const int first = l * l, count = 2 * l + 1;
        const float* cur[maxBandSize];
        const float* prev[maxBandSize];
        for (int k = 0; k < count; ++k)
        {
            cur[k] = rotMat[first + k] + first;
            prev[k] = prevRotMat[first + k] + first;
        }

        if (! plan.fading)
        {
            if (plan.form == BandPlan::identity)
            {
                for (int k = 0; k < count; ++k)
                    if (accumulate)
                        juce::FloatVectorOperations::add (y[k], x[k], numSamples);
                    else if (y[k] != x[k])
                        std::memcpy (y[k], x[k], static_cast<size_t> (numSamples) * sizeof (T));
            }
            else if (plan.form == BandPlan::axial)
                (accumulate ? kernels->axialSteadyAdd : kernels->axialSteady) (y, x, cur, count, numSamples);
            else
                (accumulate ? kernels->denseSteadyAdd : kernels->denseSteady) (y, x, cur, count, numSamples);
            return;
        }

        const auto* from = plan.fromIdentity ? nullptr : prev;
        const auto* to = plan.toIdentity ? nullptr : cur;
        if (plan.form == BandPlan::axial)
            (accumulate ? kernels->axialFadingAdd : kernels->axialFading) (y, x, from, to, count, numSamples, fadeOffset,
                                                                           fadeLength);
        else
            (accumulate ? kernels->denseFadingAdd : kernels->denseFading) (y, x, from, to, count, numSamples, fadeOffset,
                                                                           fadeLength);
    }

    void pickUpTrackerResetMatrix() noexcept
    {
        const auto before = resetSequence.load (std::memory_order_acquire);
        if (before == pickedSequence || (before & 1u) != 0)
            return; // nothing new, or a write in progress: keep the matrix we have

        Matrix3 m;
        for (int i = 0; i < 9; ++i)
            m[static_cast<size_t> (i / 3)][static_cast<size_t> (i % 3)] = pendingReset[static_cast<size_t> (i)].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (resetSequence.load (std::memory_order_relaxed) != before)
            return; // overwritten while we read: try again next time

        trackerResetMatrix = m;
        pickedSequence = before;
    }

    //==============================================================================
    BandMatrix bandMatrix, previousBandMatrix;
    Matrix3 band1Matrix {};
    Matrix3 trackerResetMatrix {}, resetRotation {};

    std::array<std::atomic<float>, 9> pendingReset {};
    std::atomic<juce::uint32> resetSequence { 0 };
    juce::uint32 pickedSequence = 0;
    juce::SpinLock resetWriterLock;

    // The structure of each band of rotMat and prevRotMat, and whether the two are equal.
    std::array<typename BandPlan::Form, kHighestSupportedOrder + 1> rotForms {}, prevRotForms {};
    std::array<bool, kHighestSupportedOrder + 1> bandUnchanged {};

    int preparedOrder = 1;
    mixkernels::InstructionSet instructionSet = mixkernels::widestInstructionSet();
    const mixkernels::Kernels<T>* kernels = &mixkernels::kernelsFor<T> (instructionSet);
};
} // namespace vanto
