/*
 * Turns the bytes of a SOFA file into an HrirSet at one requested sample rate, with libmysofa's
 * parsing and resampling done in a forked child. readFile loads the bytes after cheap checks;
 * decode then forks, the child runs decodeHere and writes header, message and arrays to a pipe,
 * and receive rebuilds the set in the parent through a ChildReader. Both ends of the pipe must
 * agree on the order and sizes of those blocks. Failures travel as ConversionStatus values; the
 * check functions give bare clauses that decodeHere wraps into sentences. When decode fails, the
 * set it hands back is empty.
 */
#include "SofaReader.h"

#include <mysofa.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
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

// The handle's memory belongs to libmysofa, so it has to go back through mysofa_free rather than
// delete. unique_ptr calls this only for a non-null handle, on every way out of decodeHere.
struct HrtfDeleter
{
    void operator() (MYSOFA_HRTF* hrtf) const noexcept { mysofa_free (hrtf); }
};

using HrtfPointer = std::unique_ptr<MYSOFA_HRTF, HrtfDeleter>;

ConversionStatus failure (Code code, const juce::String& text) { return ConversionStatus::failure (code, text); }

// Gives a clause without capital or full stop, because libraryFailure sets it between "The file
// cannot be used: " and the error number.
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
        // Codes not listed get the broadest wording; the number that libraryFailure appends still
        // tells them apart.
        default:
            return "it is not a SOFA file that can be read";
    }
}

ConversionStatus libraryFailure (int error)
{
    // Only a shortage of memory keeps a code of its own. Every other library error becomes
    // notSofa, and the finer distinction lives in the text alone.
    const auto code = error == MYSOFA_NO_MEMORY ? Code::outOfMemory : Code::notSofa;
    return failure (code, "The file cannot be used: " + describeLibraryError (error) + " (libmysofa error "
                              + juce::String (error) + ").");
}

bool allFinite (const float* values, std::size_t count) noexcept
{
    // An empty range counts as finite.
    for (std::size_t i = 0; i < count; ++i)
        if (! std::isfinite (values[i]))
            return false;
    return true;
}

// The code matters more than the text: convertRate in SofaConversion leaves a rate out on
// responsesTooLong, but stops the whole conversion on other failures. Callers pass sums of whole
// numbers, so the cast to an integer drops nothing.
ConversionStatus tooLongAt (double length, const Options& options)
{
    return failure (Code::responsesTooLong, "its responses would be " + juce::String (static_cast<juce::int64> (length))
                                                + " samples long at " + juce::String (options.sampleRate, 0)
                                                + " Hz, more than the " + juce::String (options.maxLength)
                                                + " that can be played");
}

// The text of an attribute of a variable, or an empty string when it has none.
juce::String attributeOf (MYSOFA_ATTRIBUTE* attributes, const char* name)
{
    // Walks the library's linked list; the first attribute of that name wins, and the name must
    // match in case.
    for (auto* a = attributes; a != nullptr; a = a->next)
        if (a->name != nullptr && std::strcmp (a->name, name) == 0)
            return a->value != nullptr ? juce::String::fromUTF8 (a->value) : juce::String();
    return {};
}

// Compares exactly, so the unit must already be trimmed and in lower case, as
// positionsToDirections makes it. The same holds for radiansPer.
bool isMetres (const juce::String& unit)
{
    for (const char* name : { "metre", "meter", "metres", "meters", "m" })
        if (unit == name)
            return true;
    return false;
}

// Radians per unit of an angle unit, or 0 for one that is not an angle unit.
double radiansPer (const juce::String& unit)
{
    // The caller tests the result against exactly 0.0, so no real angle unit may ever map to that
    // value.
    for (const char* name : { "degree", "degrees", "deg" })
        if (unit == name)
            return juce::MathConstants<double>::pi / 180.0;
    for (const char* name : { "radian", "radians", "rad" })
        if (unit == name)
            return 1.0;
    return 0.0;
}

// The angle from `probe` to the nearest direction, in radians.
double nearestAngle (const Direction& probe, const std::vector<Direction>& directions) noexcept
{
    // Between unit vectors the largest dot product belongs to the smallest angle, so one acos at
    // the end replaces one per direction. With no directions the start value gives pi, the widest
    // angle there is.
    double largestDot = -1.0;
    for (const auto& d : directions)
        largestDot = std::max (largestDot, probe[0] * d[0] + probe[1] * d[1] + probe[2] * d[2]);
    // Rounding can lift the dot product of two equal unit vectors just above 1, where acos would
    // return NaN.
    return std::acos (juce::jlimit (-1.0, 1.0, largestDot));
}

// The length libmysofa's resampler gives a response of `length` samples at `from` Hz resampled to `to` Hz.
double resampledLength (unsigned length, double from, double to)
{
    // Rounds up to whole samples: 256 samples taken from 44100 to 48000 Hz give 278.6, so 279.
    return std::ceil (static_cast<double> (length) * to / from);
}

// Checks the set libmysofa has read before anything is allocated for it or resampled: dimensions,
// element counts, rate, delays and samples. Positions, responses and lengths are checked after.
ConversionStatus checkLoaded (const MYSOFA_HRTF& hrtf, double& sourceRate,
                              double& longestDelay)
{
    const auto invalid = [] (const juce::String& what) {
        return failure (Code::invalidData, "The file cannot be used: " + what + ".");
    };

    // Comes first because the counts below are products of these dimensions. C is the number of
    // coordinates per position, hence 3.
    if (hrtf.M == 0 || hrtf.N == 0 || hrtf.R == 0 || hrtf.C != 3)
        return invalid ("its dimensions are empty or not those of an HRTF set");
    // Bounds M before decodeHere casts it to int and sizes arrays by it.
    if (hrtf.M > static_cast<unsigned> (maxMeasurements))
        return failure (Code::tooLarge, "The file cannot be used: it holds " + juce::String (hrtf.M)
                                            + " measurements, more than the " + juce::String (maxMeasurements)
                                            + " that can be converted.");
    if (hrtf.R != 2)
        return invalid ("it does not hold two receivers");

    // Widened before multiplying, so m * r * n is formed in size_t and not in unsigned int.
    const auto m = static_cast<std::size_t> (hrtf.M), r = static_cast<std::size_t> (hrtf.R),
               n = static_cast<std::size_t> (hrtf.N);
    // The later loops index by the dimensions alone, so the element counts must match them exactly
    // here.
    if (hrtf.DataIR.values == nullptr || static_cast<std::size_t> (hrtf.DataIR.elements) != m * r * n)
        return invalid ("its impulse responses do not match its dimensions");
    if (hrtf.SourcePosition.values == nullptr || static_cast<std::size_t> (hrtf.SourcePosition.elements) != m * 3)
        return invalid ("its source positions do not match its dimensions");
    if (hrtf.DataSamplingRate.values == nullptr || hrtf.DataSamplingRate.elements < 1)
        return invalid ("it states no sampling rate");

    sourceRate = static_cast<double> (hrtf.DataSamplingRate.values[0]);
    // NaN passes both range comparisons as false, so it needs the explicit test.
    if (! std::isfinite (sourceRate) || sourceRate < 8000.0 || sourceRate > 768000.0)
        return invalid ("its sampling rate is not between 8 and 768 kHz");

    const auto delayCount = static_cast<std::size_t> (hrtf.DataDelay.elements);
    // Stays 0 for a file without delays, which decodeHere takes as nothing to add.
    longestDelay = 0.0;
    if (delayCount != 0)
    {
        // Delays come either one per receiver, shared by all measurements, or one per measurement
        // and receiver. With 1000 measurements and two receivers that means 2 or 2000 values; any
        // other count is refused.
        if (hrtf.DataDelay.values == nullptr || (delayCount != r && delayCount != m * r))
            return invalid ("its delays do not match its dimensions");
        for (std::size_t i = 0; i < delayCount; ++i)
        {
            const double delay = hrtf.DataDelay.values[i];
            if (! std::isfinite (delay) || delay < 0.0 || delay > static_cast<double> (maxResponseLength))
                return invalid ("it holds a delay that is negative, not a number or too long");
            // Taken over both receivers, even when only the left one is wanted, so the early
            // length check in decodeHere counts the right ear's delay too.
            longestDelay = std::max (longestDelay, delay);
        }
    }

    // Left to the end because it reads every sample, and may do so only once the element count is
    // known to match. The resampler would spread one bad sample over its neighbours.
    if (! allFinite (hrtf.DataIR.values, m * r * n))
        return invalid ("an impulse response holds a sample that is not a finite number");

    return ConversionStatus::success();
}

// Keeps only the first receiver's responses, in place, so resampling and copying skip the second.
void keepFirstReceiver (MYSOFA_HRTF& hrtf)
{
    // Measurement m's first response moves from m * R * n to m * n: with R = 2 and n = 256,
    // measurement 3 goes from 1536 to 768. Going upwards, each block is overwritten only after its
    // own content has been copied down, and measurement 0 is already in place.
    const auto n = static_cast<std::size_t> (hrtf.N);
    for (std::size_t m = 1; m < hrtf.M; ++m)
        std::copy_n (hrtf.DataIR.values + m * hrtf.R * n, n, hrtf.DataIR.values + m * n);
    // R and the element count must change together with the data, since resampling and the later
    // size check go by them. The delays are not compacted, so they have to be read before this
    // call.
    hrtf.R = 1;
    hrtf.DataIR.elements = hrtf.M * hrtf.N;
}
// Does the whole decoding in the calling process; decodeInChild is its caller. Checks that hold
// for every rate come before the one that depends on the rate, so a file unfit at all rates is not
// mistaken for one that is merely too long at this one. The set is filled only after the last
// check.
ConversionStatus decodeHere (const juce::MemoryBlock& bytes, const Options& options, HrirSet& set)
{
    // Emptied first, so that after any early return the child's header describes a set of zero
    // measurements.
    set = HrirSet();
    if (bytes.getSize() == 0 || bytes.getSize() > static_cast<std::size_t> (maxFileBytes))
        return failure (Code::notSofa, "The file cannot be used: it is not a SOFA file.");
    if (! std::isfinite (options.sampleRate) || options.sampleRate < 8000.0 || options.sampleRate > 768000.0)
        return failure (Code::internalError, "The sample rate to convert to is out of range.");

    int error = MYSOFA_OK;
    HrtfPointer hrtf (mysofa_load_data (static_cast<const char*> (bytes.getData()), bytes.getSize(), &error));
    // A null handle without an error code is reported as an invalid format, so the message is
    // never built from MYSOFA_OK.
    if (hrtf == nullptr || error != MYSOFA_OK)
        return libraryFailure (error == MYSOFA_OK ? MYSOFA_INVALID_FORMAT : error);

    error = mysofa_check (hrtf.get());
    if (error != MYSOFA_OK)
        return libraryFailure (error);

    // Makes a sentence of the clauses returned by the position, response, coverage and length
    // checks. checkLoaded and libraryFailure already return full sentences and skip it.
    const auto cannotUse = [] (const ConversionStatus& status) {
        return failure (status.code, "The file cannot be used: " + status.message + ".");
    };

    double sourceRate = 0.0, longestDelay = 0.0;
    if (auto checked = checkLoaded (*hrtf, sourceRate, longestDelay); ! checked.ok())
        return checked;

    const int numMeasurements = static_cast<int> (hrtf->M);
    // The layout of everything written to the set follows this count, while the file's own arrays
    // keep two receivers until keepFirstReceiver runs.
    const int numReceivers = options.leftReceiverOnly ? 1 : 2;
    const double rateRatio = options.sampleRate / sourceRate;

    try
    {
        // Directions as the positions' type and units say, before anything else is done with them.
        std::vector<Direction> directions;
        if (auto positions = positionsToDirections (attributeOf (hrtf->SourcePosition.attributes, "Type"),
                                                    attributeOf (hrtf->SourcePosition.attributes, "Units"),
                                                    hrtf->SourcePosition.values, static_cast<std::size_t> (numMeasurements),
                                                    directions);
            ! positions.ok())
            return cannotUse (positions);
        // R is passed as the stride and numReceivers as how many to look at, so a silent right ear
        // does not refuse a file when only the left is wanted.
        if (auto responses = checkResponses (hrtf->DataIR.values, numMeasurements, static_cast<int> (hrtf->R), numReceivers,
                                             static_cast<int> (hrtf->N));
            ! responses.ok())
            return cannotUse (responses);
        if (auto coverage = checkCoverage (directions); ! coverage.ok())
            return cannotUse (coverage);

        // Last, as the one check that depends on the rate: the caller may go on with another.
        const double length = resampledLength (hrtf->N, sourceRate, options.sampleRate)
                              + std::ceil (longestDelay * options.sampleRate / sourceRate);
        // For example, 256 samples with a delay of 30 from 44100 to 96000 Hz need 558 + 66 = 624.
        // Refusing here saves the resampling of a set that could not be used.
        if (length > static_cast<double> (options.maxLength))
            return cannotUse (tooLongAt (length, options));

        // Delays, read before resampling and scaled to the new rate here.
        std::vector<double> delays;
        // When all delays are zero the vector stays empty, and the header then says that none
        // follow.
        if (hrtf->DataDelay.elements != 0 && longestDelay > 0.0)
        {
            delays.resize (static_cast<std::size_t> (numMeasurements * numReceivers));
            // The source index always steps by two receivers and the target by numReceivers: for
            // measurement 5 with the left ear only, value 10 is stored at 5. This needs the file's
            // original R, so it must run before keepFirstReceiver.
            const bool perMeasurement = hrtf->DataDelay.elements == hrtf->M * hrtf->R;
            for (int m = 0; m < numMeasurements; ++m)
                for (int r = 0; r < numReceivers; ++r)
                    delays[static_cast<std::size_t> (m * numReceivers + r)] =
                        static_cast<double> (hrtf->DataDelay.values[perMeasurement ? m * 2 + r : r]) * rateRatio;
        }

        // Done after the delays and the silence check have used the two-receiver layout, and
        // before resampling, which then has half the work.
        if (options.leftReceiverOnly)
            keepFirstReceiver (*hrtf);

        // At equal rates the samples pass through untouched, neither resampled nor scaled.
        if (options.sampleRate != sourceRate)
        {
            error = mysofa_resample (hrtf.get(), static_cast<float> (options.sampleRate));
            if (error != MYSOFA_OK)
                return libraryFailure (error);
        }

        // Read again because resampling changes N; numMeasurements and numReceivers still hold.
        const auto n = static_cast<std::size_t> (hrtf->N);
        const auto total = static_cast<std::size_t> (numMeasurements * numReceivers) * n;
        // The loops below run to total, so the array has to be confirmed against the new
        // dimensions first.
        if (hrtf->N == 0 || hrtf->DataIR.values == nullptr || static_cast<std::size_t> (hrtf->DataIR.elements) != total)
            return failure (Code::invalidData, "The file cannot be used: its responses could not be resampled.");

        // The resampler keeps the responses' sample values, so a response taken to a higher rate
        // would have its gain (the sum of its samples at low frequencies) grow with the ratio of
        // the rates: +6 dB at twice the rate. Scaled back, a response has the same frequency
        // response at every rate.
        if (options.sampleRate != sourceRate)
        {
            // The inverse of rateRatio: 0.5 from 48000 to 96000 Hz, 2 from 96000 to 48000 Hz.
            const auto scale = static_cast<float> (sourceRate / options.sampleRate);
            for (std::size_t i = 0; i < total; ++i)
                hrtf->DataIR.values[i] *= scale;
        }
        // Now measured on the receivers that are kept. A fractional delay takes up the next whole
        // sample, so 65.3 counts as 66.
        double delayed = 0.0;
        for (const double delay : delays)
            delayed = std::max (delayed, std::ceil (delay));
        // Repeats the early check with the length the resampler really produced, since the first
        // one was only a forecast.
        if (static_cast<double> (hrtf->N) + delayed > static_cast<double> (options.maxLength))
            return cannotUse (tooLongAt (static_cast<double> (hrtf->N) + delayed, options));
        // Finite input can still overflow a float while it is filtered.
        if (! allFinite (hrtf->DataIR.values, total))
            return failure (Code::invalidData, "The file cannot be used: its responses are not finite once resampled.");

        // The length excludes the delays, which are stored beside the responses in samples at the
        // new rate.
        set.sampleRate = options.sampleRate;
        set.length = static_cast<int> (n);
        set.numReceivers = numReceivers;
        set.directions = std::move (directions);
        set.responses.assign (hrtf->DataIR.values, hrtf->DataIR.values + total);
        set.delays = std::move (delays);
    }
    catch (const std::bad_alloc&)
    {
        // The directions may already have moved in when copying the responses runs out of memory,
        // so a part-filled set is dropped.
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
// Shared by both ends: the child cuts its message to this size, and the parent refuses a longer
// one.
constexpr int maxMessageBytes = 4096;
// Five minutes for the whole result, not for each read.
constexpr int decodeTimeoutMs = 300000;

// Sent as raw memory, which works because the child is a fork of the same program and shares its
// layout. The message, directions, responses and delays follow in that order, with sizes that the
// parent works out from these fields, so a change here needs decodeInChild and receive changed
// together.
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

// A pipe may take fewer bytes than offered, so this goes on until all are written. A size of zero
// succeeds without touching the pointer, which lets empty vectors be sent.
bool writeAll (int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, p, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, as retrying without progress could loop forever.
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
    // Zero for the soft and the hard limit asks for no core file, which for a forked copy of the
    // host could be large.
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

    // Sent on failure as well: the set is then empty, the arrays add no bytes, and the parent
    // stops after the message.
    ResultHeader header;
    header.code = static_cast<std::int32_t> (status.code);
    header.messageBytes = static_cast<std::int32_t> (message.size());
    header.numMeasurements = set.numMeasurements();
    header.length = set.length;
    header.numReceivers = set.numReceivers;
    header.hasDelays = set.delays.empty() ? 0 : 1;
    header.sampleRate = set.sampleRate;

    // Each block goes out only if the one before it did. The child then leaves by _exit, which
    // skips the exit handlers and static destructors it inherited from the host.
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
    // Keeps a reference to the cancel function, which must outlive the reader. The clock starts
    // here, so one reader has to serve the whole result.
    ChildReader (int readEnd, const std::function<bool()>& cancel)
        : fd (readEnd), shouldCancel (cancel), deadline (juce::Time::getMillisecondCounter() + decodeTimeoutMs)
    {
    }

    // "ended" stands for both a pipe closed too early and a failed read.
    enum class Result { complete, ended, cancelled, timedOut };

    // Returns complete only when all the bytes have arrived, however many pieces they come in. A
    // size of zero is complete at once, so the data pointer of an empty vector may be passed.
    Result read (void* data, std::size_t size)
    {
        auto* p = static_cast<char*> (data);
        while (size > 0)
        {
            // Asked before every wait, and a wait lasts at most 50 ms, so a child that sends
            // nothing cannot hold up cancellation or the time limit.
            if (shouldCancel && shouldCancel())
                return Result::cancelled;
            if (juce::Time::getMillisecondCounter() > deadline)
                return Result::timedOut;

            pollfd waiting { fd, POLLIN, 0 };
            const int ready = ::poll (&waiting, 1, 50);
            if (ready < 0 && errno != EINTR)
                return Result::ended;
            // Nothing has arrived yet, or a signal cut the wait short: go round again through the
            // two checks above.
            if (ready <= 0)
                continue;

            // poll has reported the pipe ready, so this takes what is there and does not wait for
            // the full size.
            const auto got = ::read (fd, p, size);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the pipe's write end is closed: the child ended, perhaps by a crash,
            // before it sent everything.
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

// Reads the blocks in the order in which decodeInChild writes them, and checks the header's
// numbers before they size an allocation or become a Code. A failure midway can leave the set
// part-filled; decode empties it.
ConversionStatus receive (ChildReader& reader, const Options& options, HrirSet& set)
{
    const auto broken = [] {
        return failure (Code::notSofa, "The file cannot be used: reading it failed, so it is damaged or not a SOFA file.");
    };
    // Cancellation keeps its own code, since convertRate looks for it; a timeout is reported as
    // notSofa like a broken file, with its own text.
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
    // Codes above internalError are refused, so an enumerator placed after it would need this
    // limit raised.
    if (header.magic != resultMagic || header.code < 0 || header.code > static_cast<int> (Code::internalError)
        || header.messageBytes < 0 || header.messageBytes > maxMessageBytes)
        return broken();

    std::string message (static_cast<std::size_t> (header.messageBytes), '\0');
    if (const auto r = reader.read (message.data(), message.size()); r != ChildReader::Result::complete)
        return interrupted (r);
    // The child's own code and text are passed on, which is how responsesTooLong reaches the
    // conversion. No arrays follow that need reading.
    if (header.code != static_cast<int> (Code::ok))
        return failure (static_cast<Code> (header.code), juce::String::fromUTF8 (message.data(), static_cast<int> (message.size())));

    // Keeps the sizes below within the limits. The rate can be compared exactly because the child
    // copies it from the same options and it crosses the pipe bit for bit.
    if (header.numMeasurements < 1 || header.numMeasurements > maxMeasurements || header.length < 1
        || header.length > options.maxLength || header.length > maxResponseLength || (header.numReceivers != 1 && header.numReceivers != 2)
        || header.sampleRate != options.sampleRate)
        return broken();

    // For 1000 measurements, one receiver and 256 samples this makes 256000 floats, and 1000
    // delays if the header announces them.
    const auto m = static_cast<std::size_t> (header.numMeasurements), r = static_cast<std::size_t> (header.numReceivers);
    set.sampleRate = header.sampleRate;
    set.length = header.length;
    set.numReceivers = header.numReceivers;
    set.directions.resize (m);
    set.responses.resize (m * r * static_cast<std::size_t> (header.length));
    if (header.hasDelays != 0)
        set.delays.resize (m * r);

    // Without delays the last entry has size zero and is complete without a read.
    for (const auto& [data, size] : { std::pair<void*, std::size_t> { set.directions.data(), m * sizeof (set.directions[0]) },
                                      { set.responses.data(), set.responses.size() * sizeof (float) },
                                      { set.delays.data(), set.delays.size() * sizeof (double) } })
        if (const auto result = reader.read (data, size); result != ChildReader::Result::complete)
            return interrupted (result);
    return ConversionStatus::success();
}
} // namespace

// Settles the type and units before it looks at a single value, then reduces each position to a
// unit vector. The distance is checked but not kept.
ConversionStatus positionsToDirections (const juce::String& type, const juce::String& units, const float* values,
                                        std::size_t count, std::vector<Direction>& directions)
{
    directions.clear();
    const auto unsupported = [&] (const juce::String& why) {
        return failure (Code::unsupportedPositions, "its source positions " + why);
    };

    // Only commas separate units, so "Degree, degree, metre" gives three, while the same words
    // with only spaces between them stay one unit and are refused.
    juce::StringArray unitList;
    unitList.addTokens (units.toLowerCase(), ",", "");
    unitList.trim();
    unitList.removeEmptyStrings();

    const auto kind = type.trim().toLowerCase();
    bool spherical = false;
    double azimuthScale = 0.0, elevationScale = 0.0;
    if (kind == "cartesian")
    {
        // One unit may stand for all three axes, or each axis has its own.
        if (unitList.isEmpty() || (unitList.size() != 1 && unitList.size() != 3))
            return unsupported ("are Cartesian but their units are \"" + units + "\", not metres");
        for (const auto& unit : unitList)
            if (! isMetres (unit))
                return unsupported ("are Cartesian but their units are \"" + units + "\", not metres");
    }
    else if (kind == "spherical")
    {
        // The count is tested first, so the indexing behind it is valid, and the two scales are
        // set along the way. Azimuth and elevation may use different angle units.
        if (unitList.size() != 3 || (azimuthScale = radiansPer (unitList[0])) == 0.0
            || (elevationScale = radiansPer (unitList[1])) == 0.0 || ! isMetres (unitList[2]))
            return unsupported ("are spherical but their units are \"" + units
                                + "\", not degrees or radians for the angles and metres for the radius");
        spherical = true;
    }
    else if (kind.isEmpty())
        return unsupported ("state no type (Cartesian or spherical)");
    else
        return unsupported ("are of the type \"" + type + "\", which is neither Cartesian nor spherical");

    if (values == nullptr && count > 0)
        return failure (Code::invalidData, "it holds no source positions");
    directions.resize (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Three values per position are read without a bound, so the caller must supply 3 * count
        // of them; checkLoaded has compared that count with the file.
        const double a = values[3 * i], b = values[3 * i + 1], c = values[3 * i + 2];
        Direction d;
        double radius;
        if (spherical)
        {
            // Azimuth 90 and elevation 0 degrees give (0, 1, 0).
            const double azimuth = a * azimuthScale, elevation = b * elevationScale;
            d = { std::cos (elevation) * std::cos (azimuth), std::cos (elevation) * std::sin (azimuth), std::sin (elevation) };
            radius = c;
        }
        else
        {
            // A point at the origin divides zero by zero here; the test after the branch catches
            // it.
            radius = std::sqrt (a * a + b * b + c * c);
            d = { a / radius, b / radius, c / radius };
        }
        // Written as "not greater than zero" so that NaN fails as well. The components are tested
        // separately because an infinite angle can come with a sound radius.
        if (! std::isfinite (radius) || ! (radius > 0.0) || ! std::isfinite (d[0]) || ! std::isfinite (d[1]) || ! std::isfinite (d[2]))
        {
            // Leaves no half-converted list behind.
            directions.clear();
            return failure (Code::invalidData, "a source position is not a number, infinite or at the centre of the head");
        }
        directions[i] = d;
    }
    return ConversionStatus::success();
}

Coverage measureCoverage (const std::vector<Direction>& directions)
{
    Coverage coverage;
    if (directions.empty())
        return coverage;

    // Probes spread evenly over the sphere (a Fibonacci spiral, about 4 degrees apart) find the
    // widest gap roughly; a search around the worst probe then finds its centre to a hundredth of
    // a degree.
    constexpr int numProbes = 2562;
    // The golden angle, about 137.5 degrees: turning by it from probe to probe keeps neighbouring
    // rings from lining up.
    const double golden = juce::MathConstants<double>::pi * (3.0 - std::sqrt (5.0));
    // Below every possible angle, so the first probe always sets the centre.
    double worst = -1.0;
    for (int i = 0; i < numProbes; ++i)
    {
        // Equal steps in z cut the sphere into bands of equal area, and the half step puts each
        // probe in the middle of its band: z runs from about 0.9996 to -0.9996 and never hits a
        // pole.
        const double z = 1.0 - 2.0 * (i + 0.5) / numProbes;
        const double r = std::sqrt (1.0 - z * z);
        const Direction probe { r * std::cos (golden * i), r * std::sin (golden * i), z };
        const double gap = nearestAngle (probe, directions);
        if (gap > worst)
        {
            worst = gap;
            coverage.centre = probe;
        }
    }

    const auto moved = [] (const Direction& d, double azimuthStep, double elevationStep) {
        // An elevation pushed past 90 degrees needs no special case: its cosine turns negative and
        // the point comes down on the far side of the pole, still a unit vector.
        const double elevation = std::asin (juce::jlimit (-1.0, 1.0, d[2])) + elevationStep;
        const double azimuth = std::atan2 (d[1], d[0]) + azimuthStep;
        return Direction { std::cos (elevation) * std::cos (azimuth), std::cos (elevation) * std::sin (azimuth), std::sin (elevation) };
    };
    // The step halves only when none of the eight moves widens the gap. From 4 degrees (0.0698
    // rad) ten halvings bring it under 1.0e-4, so the last moves tried are about 0.008 degrees.
    for (double step = 4.0 * juce::MathConstants<double>::pi / 180.0; step > 1.0e-4;)
    {
        bool improved = false;
        // The diagonals use 0.7, close to 1 / sqrt(2), so that they are about as long as the
        // straight moves. A better point is taken at once, and the remaining moves start from it.
        for (const auto& [da, de] : { std::pair { 1.0, 0.0 }, { -1.0, 0.0 }, { 0.0, 1.0 }, { 0.0, -1.0 },
                                      { 0.7, 0.7 }, { -0.7, 0.7 }, { 0.7, -0.7 }, { -0.7, -0.7 } })
        {
            // An azimuth step shrinks towards the poles: scaled so the point moves by about `step`.
            const double cosElevation = std::max (0.05, std::sqrt (1.0 - coverage.centre[2] * coverage.centre[2]));
            // At 60 degrees of elevation the cosine is 0.5, so the azimuth step doubles. The floor
            // of 0.05 avoids a division by zero at a pole and limits the stretch to 20 times.
            const auto candidate = moved (coverage.centre, da * step / cosElevation, de * step);
            const double gap = nearestAngle (candidate, directions);
            if (gap > worst)
            {
                worst = gap;
                coverage.centre = candidate;
                improved = true;
            }
        }
        if (! improved)
            step *= 0.5;
    }
    coverage.gapDegrees = worst * 180.0 / juce::MathConstants<double>::pi;
    return coverage;
}

ConversionStatus checkCoverage (const std::vector<Direction>& directions)
{
    const auto coverage = measureCoverage (directions);
    // A gap of exactly the limit still passes.
    if (coverage.gapDegrees <= maxUncoveredDegrees)
        return ConversionStatus::success();

    const auto& c = coverage.centre;
    // Turns the centre back into angles for the message; azimuth comes out between -180 and 180
    // degrees, so (0, -1, 0) reads as -90.
    const double azimuth = std::atan2 (c[1], c[0]) * 180.0 / juce::MathConstants<double>::pi;
    const double elevation = std::asin (juce::jlimit (-1.0, 1.0, c[2])) * 180.0 / juce::MathConstants<double>::pi;
    return failure (Code::uncoveredDirections,
                    "its measurement directions leave part of the sphere uncovered: no measurement lies within "
                        + juce::String (juce::roundToInt (coverage.gapDegrees)) + " degrees of azimuth "
                        + juce::String (juce::roundToInt (azimuth)) + ", elevation " + juce::String (juce::roundToInt (elevation))
                        + " (gaps of up to " + juce::String (juce::roundToInt (maxUncoveredDegrees))
                        + " degrees are interpolated)");
}

// Expects the samples ordered by measurement, then receiver, then time. numReceivers sets the
// stride and receiversChecked how many of them are looked at.
ConversionStatus checkResponses (const float* responses, int numMeasurements, int numReceivers, int receiversChecked,
                                 int length)
{
    // Judged at the file's own rate, as decodeHere calls this before resampling.
    if (length < minResponseLength)
        return failure (Code::unusableResponses, "its responses are " + juce::String (length) + " sample"
                                                     + (length == 1 ? "" : "s") + " long, too short to hold an HRTF (at least "
                                                     + juce::String (minResponseLength) + " are needed)");

    // A response below -180 dB is silence: a direction that would render nothing.
    constexpr float silence = 1.0e-9f;
    // Counts all silent responses instead of stopping at the first, so that the message can say
    // how many there are.
    int silent = 0;
    for (int m = 0; m < numMeasurements; ++m)
        for (int r = 0; r < std::min (receiversChecked, numReceivers); ++r)
        {
            // With two receivers and 256 samples, measurement 2 and receiver 1 start at (2 * 2 +
            // 1) * 256 = 1280.
            const auto range = juce::FloatVectorOperations::findMinAndMax (
                responses + (static_cast<std::size_t> (m) * static_cast<std::size_t> (numReceivers) + static_cast<std::size_t> (r))
                                * static_cast<std::size_t> (length),
                length);
            // Both ends of the range count, since the peak of a response may be negative.
            if (std::max (std::abs (range.getStart()), std::abs (range.getEnd())) <= silence)
                ++silent;
        }
    if (silent > 0)
        return failure (Code::unusableResponses, juce::String (silent) + " of its "
                                                     + juce::String (numMeasurements * std::min (receiversChecked, numReceivers))
                                                     + " impulse responses are silent");
    return ConversionStatus::success();
}

// On any failure the block is left empty. Folders are tested first to get a message of their own.
ConversionStatus readFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();
    if (file.isDirectory())
        return failure (Code::fileNotFound, "The chosen path is a folder, not a SOFA file.");
    if (! file.existsAsFile())
        return failure (Code::fileNotFound, "The SOFA file does not exist.");

    const auto size = file.getSize();
    // Refused before memory is set aside for it; the limit also bounds the size cast to int for
    // the read below. The shift by 20 turns bytes into MB.
    if (size > maxFileBytes)
        return failure (Code::tooLarge, "The file is larger than " + juce::String (maxFileBytes >> 20)
                                            + " MB, more than a SOFA HRTF set needs.");

    // The HDF5 signature that every SOFA file starts with.
    static const unsigned char signature[] = { 0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n' };
    // Also makes sure that the eight bytes of the signature are there to compare.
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

    // A file that shrinks between the size query and the read comes up short and is refused.
    if (stream.read (bytes.getData(), static_cast<int> (size)) != static_cast<int> (size))
    {
        bytes.reset();
        return failure (Code::unreadable, "The file could not be read to its end.");
    }

    // Turns other kinds of file away before decode starts a process for them.
    if (std::memcmp (bytes.getData(), signature, sizeof (signature)) != 0)
    {
        bytes.reset();
        return failure (Code::notSofa, "The file cannot be used: it is not a SOFA file.");
    }
    return ConversionStatus::success();
}

// Blocks the calling thread until the child is done. The child sees the bytes through the memory
// it shares by fork, so only the result crosses the pipe.
ConversionStatus decode (const juce::MemoryBlock& bytes, const Options& options, HrirSet& set,
                         const std::function<bool()>& shouldCancel)
{
    set = HrirSet();
    int ends[2];
    // O_CLOEXEC keeps programs the host starts meanwhile from inheriting the write end, which
    // would hold the pipe open after the child has gone.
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
    // The parent's write end is closed by now. Were it still open, the pipe of a dead child would
    // never report its end, and the reader would wait for the time limit.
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
        // This is the parent running out while it sizes the set; a shortage in the child arrives
        // as a status through the pipe.
        status = failure (Code::outOfMemory, "There is not enough memory to convert this SOFA file.");
    }
    ::close (ends[0]);

    if (! status.ok())
    {
        // receive may have filled part of the set. After a cancellation or timeout the child may
        // still be working, so it has to be killed before the wait below, which would otherwise
        // last as long as it does.
        set = HrirSet();
        ::kill (child, SIGKILL); // a child that finished or died is not harmed by this
    }
    // Waits on success too, so that no finished child stays behind as a zombie. Its exit status is
    // not consulted: what came through the pipe decides the outcome.
    int childStatus = 0;
    while (::waitpid (child, &childStatus, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

// Does both steps for a single rate and passes no cancel function. A caller with several rates
// reads the file once and calls decode for each, as SofaConversion does.
ConversionStatus readAndDecode (const juce::File& file, const Options& options, HrirSet& set)
{
    juce::MemoryBlock bytes;
    if (auto read = readFile (file, bytes); ! read.ok())
        return read;
    return decode (bytes, options, set);
}
} // namespace SofaReader
