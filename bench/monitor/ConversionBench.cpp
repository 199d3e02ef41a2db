// Converting Debian's KEMAR SOFA file into a whole SH-HRTF set (five rates, orders 1 to 10), against
// the part of it that is libmysofa's alone (reading and resampling at the five rates).
#include <SofaConversion.h>
#include <SofaReader.h>

#include <benchmark/benchmark.h>

namespace
{
const juce::File kemar ("/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa");

void wholeConversion (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("vanto-conversion-bench", "", false);
    for (auto _ : state)
    {
        const auto status = SofaConversion::convert (kemar, folder.getChildFile ("HRTFs"));
        if (! status.ok())
            state.SkipWithError (status.message.toRawUTF8());
    }
    folder.deleteRecursively();
}

void readingAndResamplingOnly (benchmark::State& state)
{
    juce::MemoryBlock bytes;
    if (! SofaReader::readFile (kemar, bytes).ok())
        state.SkipWithError ("no KEMAR file");
    for (auto _ : state)
    {
        for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        {
            SofaReader::Options options;
            options.sampleRate = rate;
            options.leftReceiverOnly = true;
            HrirSet set;
            if (! SofaReader::decode (bytes, options, set).ok())
                state.SkipWithError ("decode failed");
            benchmark::DoNotOptimize (set.responses.data());
        }
    }
}
} // namespace

BENCHMARK (wholeConversion)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (readingAndResamplingOnly)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK_MAIN();
