#include "BinauralConvolver.h"

#include "BuiltInHrtfSet.h"

#include <fftw3.h>

#include <mutex>
#include <stdexcept>

namespace binaural
{
namespace
{
// FFTW's planner is not thread-safe, and JUCE's FFT (also on FFTW here) plans behind a lock of its
// own. Making the planner itself thread-safe covers every planner in the process, ours and JUCE's.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

constexpr int roundUpTo (int value, int multiple) noexcept { return (value + multiple - 1) / multiple * multiple; }

// sums += x * h over n complex bins, split parts.
void multiplyAccumulate (float* __restrict sumRe, float* __restrict sumIm, const float* __restrict xRe,
                         const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                         int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        sumRe[i] += xRe[i] * hRe[i] - xIm[i] * hIm[i];
        sumIm[i] += xRe[i] * hIm[i] + xIm[i] * hRe[i];
    }
}
} // namespace

int partitionSizeFor (int maxBlockSize, double sampleRate) noexcept
{
    const int longest = juce::nextPowerOfTwo (BuiltInHrtfSet::responseLength (static_cast<int> (sampleRate)));
    return juce::jlimit (16, longest, juce::nextPowerOfTwo (juce::jmax (1, maxBlockSize)));
}

//==============================================================================
AlignedFloats::AlignedFloats (std::size_t n) : data (fftwf_alloc_real (std::max<std::size_t> (n, 1))), count (n)
{
    if (data == nullptr)
        throw std::bad_alloc();
    std::fill_n (data.get(), n, 0.0f);
}

void AlignedFloats::Free::operator() (float* p) const noexcept { fftwf_free (p); }

//==============================================================================
SpectralTransforms::SpectralTransforms (int partition)
    : partitionSize (partition), fftSize (2 * partition), numBins (partition + 1), binStride (roundUpTo (partition + 1, 16))
{
    if (partition < 4 || ! juce::isPowerOfTwo (partition))
        throw std::invalid_argument ("partition size must be a power of two of at least 4");

    makePlannerThreadSafe();
    // Plans are executed on other arrays later; FFTW then needs the same alignment and the same
    // distance between real and imaginary parts as here: binStride, as everywhere they are used.
    AlignedFloats time (static_cast<std::size_t> (fftSize)), bins (2 * static_cast<std::size_t> (binStride));
    float* re = bins.get();
    float* im = re + binStride;
    fftwf_iodim dimension { fftSize, 1, 1 };
    forwardPlan = fftwf_plan_guru_split_dft_r2c (1, &dimension, 0, nullptr, time.get(), re, im, FFTW_MEASURE);
    inversePlan = fftwf_plan_guru_split_dft_c2r (1, &dimension, 0, nullptr, re, im, time.get(), FFTW_MEASURE);
    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        destroyPlans();
        throw std::runtime_error ("FFTW could not plan the transforms");
    }
}

SpectralTransforms::~SpectralTransforms() { destroyPlans(); }

void SpectralTransforms::destroyPlans() noexcept
{
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    forwardPlan = inversePlan = nullptr;
}

void SpectralTransforms::forward (const float* time, float* spectrum) const noexcept
{
    // An out-of-place real transform leaves its input as it was.
    fftwf_execute_split_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (time), spectrum, spectrum + binStride);
}

void SpectralTransforms::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_split_dft_c2r (static_cast<fftwf_plan> (inversePlan), spectrum, spectrum + binStride, time);
}

//==============================================================================
ConvolverResponses::ConvolverResponses (std::shared_ptr<const SpectralTransforms> t, const juce::AudioBuffer<float>& responses,
                                        int channels, ResponseKind k, int o)
    : transforms (std::move (t)),
      numChannels (juce::jlimit (0, responses.getNumChannels(), channels)),
      numPartitions (numChannels > 0 ? juce::jmax (1, (responses.getNumSamples() + transforms->partitionSize - 1) / transforms->partitionSize) : 0),
      kind (k),
      order (o),
      spectra (static_cast<std::size_t> (numChannels) * static_cast<std::size_t> (numPartitions) * 2
               * static_cast<std::size_t> (transforms->binStride))
{
    const int partition = transforms->partitionSize;
    const int length = responses.getNumSamples();
    // The inverse transform is unscaled: the responses carry its 1 / fftSize.
    const float scale = 1.0f / static_cast<float> (transforms->fftSize);
    AlignedFloats frame (static_cast<std::size_t> (transforms->fftSize));

    for (int c = 0; c < numChannels; ++c)
        for (int p = 0; p < numPartitions; ++p)
        {
            const int start = p * partition;
            const int count = juce::jmin (partition, length - start);
            std::fill_n (frame.get(), transforms->fftSize, 0.0f);
            if (count > 0)
                juce::FloatVectorOperations::copyWithMultiply (frame.get(), responses.getReadPointer (c, start), scale, count);
            transforms->forward (frame.get(), const_cast<float*> (spectrum (c, p)));
        }
}

//==============================================================================
void BinauralConvolver::prepare (std::shared_ptr<const SpectralTransforms> t, int channels, int maxPartitions)
{
    transforms = std::move (t);
    maxChannels = juce::jmax (0, channels);
    depth = juce::jmax (1, maxPartitions) + 1; // one more: a new set's overlap needs the block before the oldest

    const auto partition = static_cast<std::size_t> (transforms->partitionSize);
    const auto fft = static_cast<std::size_t> (transforms->fftSize);
    const auto stride = static_cast<std::size_t> (transforms->binStride);
    const auto numChannels = static_cast<std::size_t> (maxChannels);

    inputBlocks = AlignedFloats (numChannels * partition);
    spectra = AlignedFloats (numChannels * static_cast<std::size_t> (depth) * 2 * stride);
    validPast.assign (numChannels, 0);
    frame = AlignedFloats (fft);
    sums = AlignedFloats (8 * stride); // two ear groups, then the two ears, each re and im
    leftTime = AlignedFloats (fft);
    rightTime = AlignedFloats (fft);
    streamOut = AlignedFloats (4 * partition);
    for (auto& stream : streams)
    {
        stream.tail = AlignedFloats (4 * stride);
        stream.overlap = AlignedFloats (2 * partition);
    }
    reset();
}

void BinauralConvolver::reset() noexcept
{
    std::fill (validPast.begin(), validPast.end(), 0);
    if (inputBlocks.get() != nullptr)
        std::fill_n (inputBlocks.get(), inputBlocks.size(), 0.0f);
    for (auto& stream : streams)
        if (stream.overlap.get() != nullptr)
            std::fill_n (stream.overlap.get(), stream.overlap.size(), 0.0f);
    current = 0;
    position = 0;
    activeChannels = 0;
}

void BinauralConvolver::release (const ConvolverResponses* responses) noexcept
{
    if (responses == nullptr)
        return;
    jassert (numReleased < maxReleased);
    if (numReleased < maxReleased)
        released[numReleased++] = responses;
}

void BinauralConvolver::setResponses (const ConvolverResponses* responses) noexcept
{
    for (auto* old : { streams[0].responses, streams[1].responses, pending })
        if (old != responses)
            release (old);
    streams[0].responses = streams[1].responses = nullptr;
    pending = nullptr;
    fading = false;
    live = 0;
    streams[live].responses = responses;
    reset();
}

bool BinauralConvolver::startCrossfade (const ConvolverResponses* next, int length) noexcept
{
    if (next == nullptr || pending != nullptr || fading || numReleased > 0 || next->transforms != transforms
        || next->numPartitions > depth - 1)
        return false;
    pending = next;
    pendingFadeLength = juce::jmax (1, length);
    return true;
}

const ConvolverResponses* BinauralConvolver::takeReleased() noexcept
{
    return numReleased > 0 ? released[--numReleased] : nullptr;
}

float* BinauralConvolver::history (int channel, int slot) const noexcept
{
    return spectra.get()
           + (static_cast<std::size_t> (channel) * static_cast<std::size_t> (depth) + static_cast<std::size_t> (slot)) * 2
                 * static_cast<std::size_t> (transforms->binStride);
}

// Sums, per ear group, the products of the input spectra and the responses' partitions from
// firstPartition on, partition p meeting the input of (p + age) blocks ago; only the blocks a
// channel's history holds take part. sums holds the m >= 0 group's re and im, then the m < 0 group's.
void BinauralConvolver::accumulate (const Stream& stream, int firstPartition, int age, float* out) const noexcept
{
    const int stride = transforms->binStride;
    const int bins = transforms->numBins;
    std::fill_n (out, 4 * stride, 0.0f);
    const auto* responses = stream.responses;
    if (responses == nullptr)
        return;

    const int channels = juce::jmin (responses->numChannels, maxChannels);
    for (int c = 0; c < channels; ++c)
    {
        float* group = out + (rightEarSign (c) < 0.0f ? 2 * stride : 0);
        const int lastPartition = juce::jmin (responses->numPartitions - 1, validPast[static_cast<std::size_t> (c)] - age);
        for (int p = firstPartition; p <= lastPartition; ++p)
        {
            const int slot = (current - (p + age) % depth + depth) % depth;
            const float* x = history (c, slot);
            multiplyAccumulate (group, group + stride, x, x + stride, responses->re (c, p), responses->im (c, p), bins);
        }
    }
}

// Turns the two ear groups' sums into the two ears' spectra and transforms them back.
static void earsFromGroups (const SpectralTransforms& transforms, float* sums, float* leftTime, float* rightTime) noexcept
{
    const int stride = transforms.binStride;
    const int bins = transforms.numBins;
    float* evenRe = sums;
    float* evenIm = sums + stride;
    const float* oddRe = sums + 2 * stride;
    const float* oddIm = sums + 3 * stride;
    float* rightRe = sums + 4 * stride;
    float* rightIm = sums + 5 * stride;
    for (int i = 0; i < bins; ++i)
    {
        rightRe[i] = evenRe[i] - oddRe[i];
        rightIm[i] = evenIm[i] - oddIm[i];
        evenRe[i] += oddRe[i];
        evenIm[i] += oddIm[i];
    }
    transforms.inverse (evenRe, leftTime);
    transforms.inverse (rightRe, rightTime);
}

void BinauralConvolver::primeOverlap (Stream& stream) noexcept
{
    const int partition = transforms->partitionSize;
    accumulate (stream, 0, 1, sums.get());
    earsFromGroups (*transforms, sums.get(), leftTime.get(), rightTime.get());
    std::copy_n (leftTime.get() + partition, partition, stream.overlap.get());
    std::copy_n (rightTime.get() + partition, partition, stream.overlap.get() + partition);
}

void BinauralConvolver::beginBlock (int numInputs) noexcept
{
    if (pending != nullptr)
    {
        auto& next = streams[1 - live];
        next.responses = pending;
        pending = nullptr;
        primeOverlap (next);
        fading = true;
        fadeLength = pendingFadeLength;
        fadePosition = 0;
    }

    int wanted = 0;
    for (int s = 0; s < (fading ? 2 : 1); ++s)
        if (const auto* responses = streams[s == 0 ? live : 1 - live].responses)
            wanted = juce::jmax (wanted, responses->numChannels);
    activeChannels = juce::jmin (juce::jmax (0, numInputs), wanted, maxChannels);

    accumulate (streams[live], 1, 0, streams[live].tail.get());
    if (fading)
        accumulate (streams[1 - live], 1, 0, streams[1 - live].tail.get());
}

void BinauralConvolver::endBlock() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        auto& past = validPast[static_cast<std::size_t> (c)];
        past = c < activeChannels ? juce::jmin (past + 1, depth - 1) : 0;
    }
    current = (current + 1) % depth;
    position = 0;
}

void BinauralConvolver::renderStream (Stream& stream, int start, int count, bool blockComplete, float* left, float* right) noexcept
{
    const int partition = transforms->partitionSize;
    const int stride = transforms->binStride;
    const auto* responses = stream.responses;
    float* overlapLeft = stream.overlap.get();
    float* overlapRight = overlapLeft + partition;

    if (responses == nullptr || responses->numChannels == 0)
    {
        juce::FloatVectorOperations::clear (left, count);
        juce::FloatVectorOperations::clear (right, count);
        if (blockComplete)
            juce::FloatVectorOperations::clear (overlapLeft, 2 * partition);
        return;
    }

    float* s = sums.get();
    std::copy_n (stream.tail.get(), 4 * stride, s);
    const int channels = juce::jmin (activeChannels, responses->numChannels);
    for (int c = 0; c < channels; ++c)
    {
        float* group = s + (rightEarSign (c) < 0.0f ? 2 * stride : 0);
        const float* x = history (c, current);
        multiplyAccumulate (group, group + stride, x, x + stride, responses->re (c, 0), responses->im (c, 0), transforms->numBins);
    }
    earsFromGroups (*transforms, s, leftTime.get(), rightTime.get());

    juce::FloatVectorOperations::add (left, leftTime.get() + start, overlapLeft + start, count);
    juce::FloatVectorOperations::add (right, rightTime.get() + start, overlapRight + start, count);
    if (blockComplete)
    {
        std::copy_n (leftTime.get() + partition, partition, overlapLeft);
        std::copy_n (rightTime.get() + partition, partition, overlapRight);
    }
}

void BinauralConvolver::process (const float* const* inputs, int numInputs, float* left, float* right, int numSamples) noexcept
{
    if (transforms == nullptr)
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        return;
    }

    const int partition = transforms->partitionSize;
    float* time = frame.get();

    for (int done = 0; done < numSamples;)
    {
        if (position == 0)
            beginBlock (numInputs);

        const int count = juce::jmin (numSamples - done, partition - position);
        const int filled = position + count;

        // The spectrum of the block so far, zero-padded, for every channel in use.
        for (int c = 0; c < activeChannels; ++c)
        {
            float* block = inputBlocks.get() + static_cast<std::size_t> (c) * static_cast<std::size_t> (partition);
            if (c < numInputs && inputs[c] != nullptr)
                std::copy_n (inputs[c] + done, count, block + position);
            else
                std::fill_n (block + position, count, 0.0f);
            std::copy_n (block, filled, time);
            std::fill_n (time + filled, transforms->fftSize - filled, 0.0f);
            transforms->forward (time, history (c, current));
        }

        const bool blockComplete = filled == partition;
        if (! fading)
        {
            renderStream (streams[live], position, count, blockComplete, left + done, right + done);
        }
        else
        {
            float* oldLeft = streamOut.get();
            float* oldRight = oldLeft + partition;
            float* newLeft = oldRight + partition;
            float* newRight = newLeft + partition;
            renderStream (streams[live], position, count, blockComplete, oldLeft, oldRight);
            renderStream (streams[1 - live], position, count, blockComplete, newLeft, newRight);

            const float step = 1.0f / static_cast<float> (fadeLength);
            for (int i = 0; i < count; ++i)
            {
                const float g = juce::jmin (1.0f, static_cast<float> (fadePosition + i + 1) * step);
                left[done + i] = oldLeft[i] + g * (newLeft[i] - oldLeft[i]);
                right[done + i] = oldRight[i] + g * (newRight[i] - oldRight[i]);
            }
            fadePosition += count;
            if (fadePosition >= fadeLength)
            {
                release (streams[live].responses);
                streams[live].responses = nullptr;
                live = 1 - live;
                fading = false;
            }
        }

        position = filled;
        done += count;
        if (blockComplete)
            endBlock();
    }
}
} // namespace binaural
