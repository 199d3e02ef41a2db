/*
 * Times two AmbisonicsBase calls that fill a caller-owned vector: the N3D channel gains of one
 * direction at several orders, and the in-phase weights for order 10.
 */
#include <AmbisonicsBase.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// One evaluation per audio block is the de-esser's use; the vector keeps its capacity.
void BM_AmbiChannelsN3D (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    std::vector<float> harmonics;
    // Order 10 has (10 + 1)² = 121 channels, the most any argument below asks for.
    harmonics.reserve (121);
    float azimuth = 0.0f;

    for (auto _ : state)
    {
        AmbisonicsBase::ambiChannelsN3D (azimuth, 23.0f, order, harmonics);
        benchmark::DoNotOptimize (harmonics.data());
        // Moves the direction so that successive calls don't get identical input.
        azimuth += 0.37f;
    }
}
BENCHMARK (BM_AmbiChannelsN3D)->Arg (1)->Arg (3)->Arg (7)->Arg (10);

void BM_InPhaseWeights3D (benchmark::State& state)
{
    std::vector<float> weights;
    weights.reserve (11);
    for (auto _ : state)
    {
        AmbisonicsBase::getInPhaseWeights3D (10, weights);
        benchmark::DoNotOptimize (weights.data());
    }
}
BENCHMARK (BM_InPhaseWeights3D);
} // namespace
