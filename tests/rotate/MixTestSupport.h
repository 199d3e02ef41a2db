#pragma once

// What the mixing tests share: noise buffers and the instruction sets of the kernels.

#include "MixKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>

namespace rotate_test
{
/** Every channel uniform noise in [-1, 1), the same for the same seed. */
template <typename T>
void fillNoise (juce::AudioBuffer<T>& b, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, static_cast<T> (u (rng)));
}

using vanto::mixkernels::InstructionSet;
constexpr InstructionSet allInstructionSets[] { InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512 };

inline bool processorRuns (InstructionSet set)
{
    return vanto::mixkernels::usableInstructionSet (set, vanto::mixkernels::processorFeatures()) == set;
}

inline const char* nameOf (InstructionSet set)
{
    return set == InstructionSet::avx512 ? "avx512" : set == InstructionSet::avx2 ? "avx2" : "baseline";
}
} // namespace rotate_test
