// The cost of one OSC datagram to the rotator's receiver thread, valid and hostile, per kilobyte:
// the bounded reader alone, the whole handling (reader, angle rules, parameter writes, the log
// queue), and as the reference in the same run one plain pass over the same bytes (a sum of
// them), which no reader can beat. Reading shows as "per_kB" (time per kilobyte); the ratio of the reader's time
// to the reference's is the goal (a small constant factor for every kind of bytes).

#include "OSCLogListBox.h"
#include "OscReader.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

struct Writer
{
    Bytes data;
    Writer& raw (const void* p, size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*> (p);
        data.insert (data.end(), b, b + n);
        return *this;
    }
    Writer& str (const std::string& s)
    {
        raw (s.data(), s.size());
        do
            data.push_back (0);
        while (data.size() % 4 != 0);
        return *this;
    }
    Writer& i32 (std::uint32_t v)
    {
        const std::uint8_t b[4] = { std::uint8_t (v >> 24), std::uint8_t (v >> 16), std::uint8_t (v >> 8), std::uint8_t (v) };
        return raw (b, 4);
    }
    Writer& f32 (float f)
    {
        std::uint32_t v = 0;
        std::memcpy (&v, &f, 4);
        return i32 (v);
    }
    Writer& bundleHeader() { return str ("#bundle").i32 (0).i32 (1); }
    Writer& element (const Bytes& e)
    {
        i32 (static_cast<std::uint32_t> (e.size()));
        return raw (e.data(), e.size());
    }
};

Bytes floats (const std::string& address, std::initializer_list<float> values)
{
    Writer w;
    w.str (address).str ("," + std::string (values.size(), 'f'));
    for (float v : values)
        w.f32 (v);
    return w.data;
}

Bytes nested (int depth, const Bytes& inner)
{
    Writer w;
    for (int level = 0; level < depth; ++level)
        w.bundleHeader().i32 (static_cast<std::uint32_t> (static_cast<size_t> (depth - level - 1) * 20 + inner.size()));
    return w.raw (inner.data(), inner.size()).data;
}

/** The datagrams measured: what trackers send, the largest valid ones, and hostile ones. */
Bytes datagram (int kind)
{
    switch (kind)
    {
        case 0: return floats ("/ypr", { 10, 20, 30 });
        case 1:
        {
            Writer w;
            w.bundleHeader().element (floats ("/yaw", { 10 })).element (floats ("/pitch", { 20 })).element (floats ("/roll", { 30 }));
            return w.data;
        }
        case 2:
        {
            Writer w;
            w.bundleHeader();
            for (int i = 0; i < vanto::osc::maxElements - 1; ++i)
                w.element (floats ("/ypr", { 1, 2, 3 }));
            return w.data;
        }
        case 3: return Writer().str ("/text").str (",s").str (std::string (65480, 'x')).data;
        case 4: return nested (3274, floats ("/yaw", { 1 }));
        case 5:
        {
            const std::uint8_t crash[] = { 0x2f, 0x80, 0x80, 0x80, 0xaf, 0, 0, 0 };
            return Writer().raw (crash, 8).str (",f").f32 (1).data;
        }
        case 6:
        {
            Writer w;
            w.str ("/many").str ("," + std::string (13098, 'i'));
            for (int i = 0; i < 13098; ++i)
                w.i32 (static_cast<std::uint32_t> (i));
            return w.data;
        }
        case 7: return Writer().str ("/b").str (",b").i32 (0x7fffffffu).i32 (0).data;
        default:
        {
            std::mt19937 random (7);
            Bytes b (1500);
            for (auto& x : b)
                x = static_cast<std::uint8_t> (random());
            std::memcpy (b.data(), "#bundle", 8);
            return b;
        }
    }
}

const char* kindName (int kind)
{
    static const char* const names[] = { "valid_ypr",        "valid_bundle_of_3",    "valid_127_messages",
                                         "valid_64kB_string", "hostile_3274_deep",    "hostile_utf8_address",
                                         "hostile_13098_args", "hostile_blob_size",   "hostile_random_1500" };
    return names[kind];
}
constexpr int numKinds = 9;

void perKilobyte (benchmark::State& state, size_t size)
{
    state.SetLabel (kindName (static_cast<int> (state.range (0))) + std::string (", ") + std::to_string (size) + " bytes");
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations()) * static_cast<std::int64_t> (size));
    // Time per kilobyte, shown with its unit (for instance "1.3us").
    state.counters["per_kB"] = benchmark::Counter (static_cast<double> (state.iterations()) * static_cast<double> (size) / 1024.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The reference: one pass over the bytes, summing them. */
void BM_OscReferenceByteSum (benchmark::State& state)
{
    const auto bytes = datagram (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (bytes.data());
        unsigned sum = std::accumulate (bytes.begin(), bytes.end(), 0u);
        benchmark::DoNotOptimize (sum);
    }
    perKilobyte (state, bytes.size());
}

void BM_OscReader (benchmark::State& state)
{
    const auto bytes = datagram (static_cast<int> (state.range (0)));
    auto out = std::make_unique<vanto::osc::Datagram>();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (bytes.data());
        benchmark::DoNotOptimize (vanto::osc::read (bytes.data(), bytes.size(), *out));
        benchmark::ClobberMemory();
    }
    perKilobyte (state, bytes.size());
}

/** The receiver thread's whole work per datagram: the reader, the angle rules and the parameter
    writes (with the log hidden, as while no editor shows it). */
void BM_OscHandleDatagram (benchmark::State& state)
{
    const auto bytes = datagram (static_cast<int> (state.range (0)));
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
    GyrexAudioProcessor processor (std::make_unique<vanto::NoHeadTracker>());
    for (auto _ : state)
        processor.handleOscDatagram (bytes.data(), bytes.size());
    perKilobyte (state, bytes.size());
}
/** One tick of the editor's timer with the log shown, in the worst case: the queue full of
    messages of the largest kind the log keeps (256 long strings each, long addresses), moved into a
    log that is already full, as the editor's timer moves them. Against the timer's 33 ms period: "of_tick" is the share of it. */
void BM_OscLogDrainFullQueue (benchmark::State& state)
{
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
    GyrexAudioProcessor processor (std::make_unique<vanto::NoHeadTracker>());
    processor.oscLogEnabled = true;
    OSCLogListBox log;

    Writer w;
    w.str ("/" + std::string (200, 'a')).str ("," + std::string (vanto::osc::maxArguments, 's'));
    for (int i = 0; i < vanto::osc::maxArguments; ++i)
        w.str (std::string (200, 'x'));
    const auto bytes = w.data;

    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < GyrexAudioProcessor::oscLogCapacity; ++i)
            processor.handleOscDatagram (bytes.data(), bytes.size());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        processor.takeOscLogWithCounts ([&log] (const juce::OSCMessage& m, int n) { log.addMessage (m, n); },
                                        [] (int n) { return oscLogLinesFor (n); }, log.getMaxLines());
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    state.counters["of_tick"] = seconds / static_cast<double> (state.iterations()) / 0.033;
    state.counters["log_bytes"] = static_cast<double> (log.getTotalBytes());
}
} // namespace

BENCHMARK (BM_OscReferenceByteSum)->DenseRange (0, numKinds - 1);
BENCHMARK (BM_OscReader)->DenseRange (0, numKinds - 1);
BENCHMARK (BM_OscHandleDatagram)->DenseRange (0, numKinds - 1);
BENCHMARK (BM_OscLogDrainFullQueue)->Unit (benchmark::kMillisecond);
