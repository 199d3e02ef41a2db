#include "SofaReader.h"

#include <mysofa.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
ConversionStatus decodeHere (const juce::MemoryBlock& bytes, const Options& options, HrirSet& set)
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


// libmysofa's reader is not safe on damaged files: truncated copies of a valid file make it
// overrun a stack buffer or read outside its memory. So files are decoded in a child process, which
// sends the result back through a pipe; a crash, a hang or garbage there costs the child, never the
// host. The child's result is checked again here like any outside input.

constexpr std::int32_t resultMagic = 0x53465231; // "SFR1"
constexpr int maxMessageBytes = 4096;
constexpr int decodeTimeoutMs = 300000;

struct ResultHeader
{
    std::int32_t magic = resultMagic;
    std::int32_t code = 0;
    std::int32_t messageBytes = 0;
    std::int32_t numMeasurements = 0;
    std::int32_t length = 0;
    std::int32_t numReceivers = 0;
    std::int32_t hasDelays = 0;
    double sampleRate = 0.0;
};

bool writeAll (int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, p, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        size -= static_cast<std::size_t> (written);
    }
    return true;
}

// Runs in the child: decode, then send status and set.
[[noreturn]] void decodeInChild (int fd, const juce::MemoryBlock& bytes, const Options& options)
{
    // A crash here must end the child quietly, not run a crash handler the host installed.
    for (const int sig : { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGPIPE })
        std::signal (sig, SIG_DFL);
    const rlimit noCore { 0, 0 };
    setrlimit (RLIMIT_CORE, &noCore);
    // Nor print into the host's terminal or log: a session of its own has no terminal, and the
    // error output goes nowhere.
    ::setsid();
    if (const int nowhere = ::open ("/dev/null", O_WRONLY); nowhere >= 0)
        ::dup2 (nowhere, STDERR_FILENO);

    HrirSet set;
    const auto status = decodeHere (bytes, options, set);
    const auto message = status.message.toStdString().substr (0, maxMessageBytes);

    ResultHeader header;
    header.code = static_cast<std::int32_t> (status.code);
    header.messageBytes = static_cast<std::int32_t> (message.size());
    header.numMeasurements = set.numMeasurements();
    header.length = set.length;
    header.numReceivers = set.numReceivers;
    header.hasDelays = set.delays.empty() ? 0 : 1;
    header.sampleRate = set.sampleRate;

    const bool sent = writeAll (fd, &header, sizeof (header)) && writeAll (fd, message.data(), message.size())
                      && writeAll (fd, set.directions.data(), set.directions.size() * sizeof (set.directions[0]))
                      && writeAll (fd, set.responses.data(), set.responses.size() * sizeof (float))
                      && writeAll (fd, set.delays.data(), set.delays.size() * sizeof (double));
    ::_exit (sent ? 0 : 1);
}

// Reads the child's result, giving up on cancellation or after the time limit.
class ChildReader
{
public:
    ChildReader (int readEnd, const std::function<bool()>& cancel)
        : fd (readEnd), shouldCancel (cancel), deadline (juce::Time::getMillisecondCounter() + decodeTimeoutMs)
    {
    }

    enum class Result { complete, ended, cancelled, timedOut };

    Result read (void* data, std::size_t size)
    {
        auto* p = static_cast<char*> (data);
        while (size > 0)
        {
            if (shouldCancel && shouldCancel())
                return Result::cancelled;
            if (juce::Time::getMillisecondCounter() > deadline)
                return Result::timedOut;

            pollfd waiting { fd, POLLIN, 0 };
            const int ready = ::poll (&waiting, 1, 50);
            if (ready < 0 && errno != EINTR)
                return Result::ended;
            if (ready <= 0)
                continue;

            const auto got = ::read (fd, p, size);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return Result::ended;
            p += got;
            size -= static_cast<std::size_t> (got);
        }
        return Result::complete;
    }

private:
    int fd;
    const std::function<bool()>& shouldCancel;
    juce::uint32 deadline;
};

ConversionStatus receive (ChildReader& reader, const Options& options, HrirSet& set)
{
    const auto broken = [] {
        return failure (Code::notSofa, "The file cannot be used: reading it failed, so it is damaged or not a SOFA file.");
    };
    const auto interrupted = [&] (ChildReader::Result result) {
        if (result == ChildReader::Result::cancelled)
            return failure (Code::cancelled, "The conversion was cancelled.");
        if (result == ChildReader::Result::timedOut)
            return failure (Code::notSofa, "The file cannot be used: reading it did not finish in time.");
        return broken();
    };

    ResultHeader header;
    if (const auto r = reader.read (&header, sizeof (header)); r != ChildReader::Result::complete)
        return interrupted (r);
    if (header.magic != resultMagic || header.code < 0 || header.code > static_cast<int> (Code::internalError)
        || header.messageBytes < 0 || header.messageBytes > maxMessageBytes)
        return broken();

    std::string message (static_cast<std::size_t> (header.messageBytes), '\0');
    if (const auto r = reader.read (message.data(), message.size()); r != ChildReader::Result::complete)
        return interrupted (r);
    if (header.code != static_cast<int> (Code::ok))
        return failure (static_cast<Code> (header.code), juce::String::fromUTF8 (message.data(), static_cast<int> (message.size())));

    if (header.numMeasurements < 1 || header.numMeasurements > maxMeasurements || header.length < 1
        || header.length > maxResponseLength || (header.numReceivers != 1 && header.numReceivers != 2)
        || header.sampleRate != options.sampleRate)
        return broken();

    const auto m = static_cast<std::size_t> (header.numMeasurements), r = static_cast<std::size_t> (header.numReceivers);
    set.sampleRate = header.sampleRate;
    set.length = header.length;
    set.numReceivers = header.numReceivers;
    set.directions.resize (m);
    set.responses.resize (m * r * static_cast<std::size_t> (header.length));
    if (header.hasDelays != 0)
        set.delays.resize (m * r);

    for (const auto& [data, size] : { std::pair<void*, std::size_t> { set.directions.data(), m * sizeof (set.directions[0]) },
                                      { set.responses.data(), set.responses.size() * sizeof (float) },
                                      { set.delays.data(), set.delays.size() * sizeof (double) } })
        if (const auto result = reader.read (data, size); result != ChildReader::Result::complete)
            return interrupted (result);
    return ConversionStatus::success();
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

ConversionStatus decode (const juce::MemoryBlock& bytes, const Options& options, HrirSet& set,
                         const std::function<bool()>& shouldCancel)
{
    set = HrirSet();
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return failure (Code::internalError, "The file could not be read: no pipe to the reading process.");

    const pid_t child = ::fork();
    if (child == 0)
    {
        // The child never returns into the caller's code, whatever happens.
        ::close (ends[0]);
        try
        {
            decodeInChild (ends[1], bytes, options);
        }
        catch (...)
        {
        }
        ::_exit (1);
    }
    ::close (ends[1]);
    if (child < 0)
    {
        ::close (ends[0]);
        return failure (Code::internalError, "The file could not be read: no process could be started to read it.");
    }

    ConversionStatus status;
    try
    {
        ChildReader reader (ends[0], shouldCancel);
        status = receive (reader, options, set);
    }
    catch (const std::bad_alloc&)
    {
        status = failure (Code::outOfMemory, "There is not enough memory to convert this SOFA file.");
    }
    ::close (ends[0]);

    if (! status.ok())
    {
        set = HrirSet();
        ::kill (child, SIGKILL); // a child that finished or died is not harmed by this
    }
    int childStatus = 0;
    while (::waitpid (child, &childStatus, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

ConversionStatus readAndDecode (const juce::File& file, const Options& options, HrirSet& set)
{
    juce::MemoryBlock bytes;
    if (auto read = readFile (file, bytes); ! read.ok())
        return read;
    return decode (bytes, options, set);
}
} // namespace SofaReader
