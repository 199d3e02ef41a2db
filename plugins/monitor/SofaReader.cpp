#include "SofaReader.h"

#include <mysofa.h>

#include <cmath>
#include <memory>

namespace SofaReader
{
namespace
{
using Code = ConversionStatus::Code;

struct HrtfDeleter
{
    void operator() (MYSOFA_HRTF* hrtf) const noexcept { mysofa_free (hrtf); }
};

using HrtfPointer = std::unique_ptr<MYSOFA_HRTF, HrtfDeleter>;

ConversionStatus failure (Code code, const juce::String& text) { return ConversionStatus::failure (code, text); }

juce::String describeLibraryError (int error)
{
    switch (error)
    {
        case MYSOFA_INVALID_FORMAT:
        case MYSOFA_UNSUPPORTED_FORMAT:
            return "it is not a SOFA file that can be read";
        case MYSOFA_NO_MEMORY:
            return "there is not enough memory to read it";
        case MYSOFA_READ_ERROR:
            return "it could not be read";
        case MYSOFA_INVALID_ATTRIBUTES:
        case MYSOFA_INVALID_DIMENSIONS:
        case MYSOFA_INVALID_DIMENSION_LIST:
        case MYSOFA_INVALID_COORDINATE_TYPE:
        case MYSOFA_INVALID_RECEIVER_POSITIONS:
            return "it is not a valid HRTF set";
        case MYSOFA_ONLY_EMITTER_WITH_ECI_SUPPORTED:
        case MYSOFA_ONLY_DELAYS_WITH_IR_OR_MR_SUPPORTED:
        case MYSOFA_ONLY_THE_SAME_SAMPLING_RATE_SUPPORTED:
        case MYSOFA_RECEIVERS_WITH_RCI_SUPPORTED:
        case MYSOFA_RECEIVERS_WITH_CARTESIAN_SUPPORTED:
        case MYSOFA_ONLY_SOURCES_WITH_MC_SUPPORTED:
            return "it is a kind of SOFA file that is not supported (only free-field HRIR sets with two receivers are)";
        default:
            return "it is not a SOFA file that can be read";
    }
}

ConversionStatus libraryFailure (int error)
{
    const auto code = error == MYSOFA_NO_MEMORY ? Code::outOfMemory : Code::notSofa;
    return failure (code, "The file cannot be used: " + describeLibraryError (error) + " (libmysofa error "
                              + juce::String (error) + ").");
}

bool allFinite (const float* values, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (! std::isfinite (values[i]))
            return false;
    return true;
}

// The length libmysofa's resampler gives a response of `length` samples at `from` Hz resampled to `to` Hz.
double resampledLength (unsigned length, double from, double to)
{
    return std::ceil (static_cast<double> (length) * to / from);
}

// Checks the set libmysofa has read before anything is allocated for it or resampled: dimensions,
// element counts, rate, delays, positions and samples.
ConversionStatus checkLoaded (const MYSOFA_HRTF& hrtf, const Options& options, double& sourceRate,
                              double& longestDelay)
{
    const auto invalid = [] (const juce::String& what) {
        return failure (Code::invalidData, "The file cannot be used: " + what + ".");
    };

    if (hrtf.M == 0 || hrtf.N == 0 || hrtf.R == 0 || hrtf.C != 3)
        return invalid ("its dimensions are empty or not those of an HRTF set");
    if (hrtf.M > static_cast<unsigned> (maxMeasurements))
        return failure (Code::tooLarge, "The file cannot be used: it holds " + juce::String (hrtf.M)
                                            + " measurements, more than the " + juce::String (maxMeasurements)
                                            + " that can be converted.");
    if (hrtf.R != 2)
        return invalid ("it does not hold two receivers");

    const auto m = static_cast<std::size_t> (hrtf.M), r = static_cast<std::size_t> (hrtf.R),
               n = static_cast<std::size_t> (hrtf.N);
    if (hrtf.DataIR.values == nullptr || static_cast<std::size_t> (hrtf.DataIR.elements) != m * r * n)
        return invalid ("its impulse responses do not match its dimensions");
    if (hrtf.SourcePosition.values == nullptr || static_cast<std::size_t> (hrtf.SourcePosition.elements) != m * 3)
        return invalid ("its source positions do not match its dimensions");
    if (hrtf.DataSamplingRate.values == nullptr || hrtf.DataSamplingRate.elements < 1)
        return invalid ("it states no sampling rate");

    sourceRate = static_cast<double> (hrtf.DataSamplingRate.values[0]);
    if (! std::isfinite (sourceRate) || sourceRate < 8000.0 || sourceRate > 768000.0)
        return invalid ("its sampling rate is not between 8 and 768 kHz");

    const auto delayCount = static_cast<std::size_t> (hrtf.DataDelay.elements);
    longestDelay = 0.0;
    if (delayCount != 0)
    {
        if (hrtf.DataDelay.values == nullptr || (delayCount != r && delayCount != m * r))
            return invalid ("its delays do not match its dimensions");
        for (std::size_t i = 0; i < delayCount; ++i)
        {
            const double delay = hrtf.DataDelay.values[i];
            if (! std::isfinite (delay) || delay < 0.0 || delay > static_cast<double> (maxResponseLength))
                return invalid ("it holds a delay that is negative, not a number or too long");
            longestDelay = std::max (longestDelay, delay);
        }
    }

    for (const double rate : { options.sampleRate, std::max (options.sampleRate, options.longestRate) })
    {
        const double length = resampledLength (hrtf.N, sourceRate, rate) + std::ceil (longestDelay * rate / sourceRate);
        if (length > static_cast<double> (maxResponseLength))
            return failure (Code::tooLarge, "The file cannot be used: its responses would be "
                                                + juce::String (static_cast<juce::int64> (length))
                                                + " samples long at " + juce::String (rate, 0) + " Hz, more than the "
                                                + juce::String (maxResponseLength) + " that can be converted.");
    }

    for (std::size_t i = 0; i < m; ++i)
    {
        const float* p = hrtf.SourcePosition.values + 3 * i;
        const double x = p[0], y = p[1], z = p[2];
        const double radius = std::sqrt (x * x + y * y + z * z);
        if (! std::isfinite (radius) || ! (radius > 0.0))
            return invalid ("a source position is not a number, infinite or at the centre of the head");
    }

    if (! allFinite (hrtf.DataIR.values, m * r * n))
        return invalid ("an impulse response holds a sample that is not a finite number");

    return ConversionStatus::success();
}

// Keeps only the first receiver's responses, in place, so resampling and copying skip the second.
void keepFirstReceiver (MYSOFA_HRTF& hrtf)
{
    const auto n = static_cast<std::size_t> (hrtf.N);
    for (std::size_t m = 1; m < hrtf.M; ++m)
        std::copy_n (hrtf.DataIR.values + m * hrtf.R * n, n, hrtf.DataIR.values + m * n);
    hrtf.R = 1;
    hrtf.DataIR.elements = hrtf.M * hrtf.N;
}
} // namespace

ConversionStatus readFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();
    if (file.isDirectory())
        return failure (Code::fileNotFound, "The chosen path is a folder, not a SOFA file.");
    if (! file.existsAsFile())
        return failure (Code::fileNotFound, "The SOFA file does not exist.");

    const auto size = file.getSize();
    if (size > maxFileBytes)
        return failure (Code::tooLarge, "The file is larger than " + juce::String (maxFileBytes >> 20)
                                            + " MB, more than a SOFA HRTF set needs.");

    // The HDF5 signature that every SOFA file starts with.
    static const unsigned char signature[] = { 0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n' };
    if (size < 64)
        return failure (Code::notSofa, "The file cannot be used: it is not a SOFA file.");

    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return failure (Code::unreadable, "The file cannot be opened for reading.");

    try
    {
        bytes.setSize (static_cast<std::size_t> (size));
    }
    catch (const std::bad_alloc&)
    {
        return failure (Code::outOfMemory, "There is not enough memory to read the file.");
    }

    if (stream.read (bytes.getData(), static_cast<int> (size)) != static_cast<int> (size))
    {
        bytes.reset();
        return failure (Code::unreadable, "The file could not be read to its end.");
    }

    if (std::memcmp (bytes.getData(), signature, sizeof (signature)) != 0)
    {
        bytes.reset();
        return failure (Code::notSofa, "The file cannot be used: it is not a SOFA file.");
    }
    return ConversionStatus::success();
}

ConversionStatus decode (const juce::MemoryBlock& bytes, const Options& options, HrirSet& set)
{
    set = HrirSet();
    if (bytes.getSize() == 0 || bytes.getSize() > static_cast<std::size_t> (maxFileBytes))
        return failure (Code::notSofa, "The file cannot be used: it is not a SOFA file.");
    if (! std::isfinite (options.sampleRate) || options.sampleRate < 8000.0 || options.sampleRate > 768000.0)
        return failure (Code::internalError, "The sample rate to convert to is out of range.");

    int error = MYSOFA_OK;
    HrtfPointer hrtf (mysofa_load_data (static_cast<const char*> (bytes.getData()), bytes.getSize(), &error));
    if (hrtf == nullptr || error != MYSOFA_OK)
        return libraryFailure (error == MYSOFA_OK ? MYSOFA_INVALID_FORMAT : error);

    error = mysofa_check (hrtf.get());
    if (error != MYSOFA_OK)
        return libraryFailure (error);

    // Positions become Cartesian (x front, y left, z up) before they are checked.
    if (hrtf->SourcePosition.values != nullptr && hrtf->SourcePosition.elements == hrtf->M * 3)
        mysofa_tocartesian (hrtf.get());

    double sourceRate = 0.0, longestDelay = 0.0;
    if (auto checked = checkLoaded (*hrtf, options, sourceRate, longestDelay); ! checked.ok())
        return checked;

    const int numMeasurements = static_cast<int> (hrtf->M);
    const int numReceivers = options.leftReceiverOnly ? 1 : 2;
    const double rateRatio = options.sampleRate / sourceRate;

    try
    {
        // Delays, read before resampling and scaled to the new rate here.
        std::vector<double> delays;
        if (hrtf->DataDelay.elements != 0 && longestDelay > 0.0)
        {
            delays.resize (static_cast<std::size_t> (numMeasurements * numReceivers));
            const bool perMeasurement = hrtf->DataDelay.elements == hrtf->M * hrtf->R;
            for (int m = 0; m < numMeasurements; ++m)
                for (int r = 0; r < numReceivers; ++r)
                    delays[static_cast<std::size_t> (m * numReceivers + r)] =
                        static_cast<double> (hrtf->DataDelay.values[perMeasurement ? m * 2 + r : r]) * rateRatio;
        }

        if (options.leftReceiverOnly)
            keepFirstReceiver (*hrtf);

        if (options.sampleRate != sourceRate)
        {
            error = mysofa_resample (hrtf.get(), static_cast<float> (options.sampleRate));
            if (error != MYSOFA_OK)
                return libraryFailure (error);
        }

        const auto n = static_cast<std::size_t> (hrtf->N);
        const auto total = static_cast<std::size_t> (numMeasurements * numReceivers) * n;
        if (hrtf->N == 0 || hrtf->N > static_cast<unsigned> (maxResponseLength) || hrtf->DataIR.values == nullptr
            || static_cast<std::size_t> (hrtf->DataIR.elements) != total)
            return failure (Code::invalidData, "The file cannot be used: its responses could not be resampled.");
        if (! allFinite (hrtf->DataIR.values, total))
            return failure (Code::invalidData, "The file cannot be used: its responses are not finite once resampled.");

        set.sampleRate = options.sampleRate;
        set.length = static_cast<int> (n);
        set.numReceivers = numReceivers;
        set.directions.resize (static_cast<std::size_t> (numMeasurements));
        for (int m = 0; m < numMeasurements; ++m)
        {
            const float* p = hrtf->SourcePosition.values + 3 * m;
            const double x = p[0], y = p[1], z = p[2];
            const double radius = std::sqrt (x * x + y * y + z * z);
            set.directions[static_cast<std::size_t> (m)] = { x / radius, y / radius, z / radius };
        }
        set.responses.assign (hrtf->DataIR.values, hrtf->DataIR.values + total);
        set.delays = std::move (delays);
    }
    catch (const std::bad_alloc&)
    {
        set = HrirSet();
        return failure (Code::outOfMemory, "There is not enough memory to convert this SOFA file.");
    }
    return ConversionStatus::success();
}

ConversionStatus readAndDecode (const juce::File& file, const Options& options, HrirSet& set)
{
    juce::MemoryBlock bytes;
    if (auto read = readFile (file, bytes); ! read.ok())
        return read;
    return decode (bytes, options, set);
}
} // namespace SofaReader
