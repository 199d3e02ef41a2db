// The baseline build of the mixing kernels, and the choice among the builds at run time.

// 16 registers, and no fused multiply-add: a product needs a register of its own.
#define VANTO_MIX_KERNEL_NAMESPACE baseline
#define VANTO_MIX_VECTOR_BYTES 16
#define VANTO_MIX_STEADY_ROWS 4
#define VANTO_MIX_STEADY_VECTORS 2
#define VANTO_MIX_FADING_ROWS 2
#define VANTO_MIX_FADING_VECTORS 2
#include "MixKernelBodies.h"

#include "ProcessorFeatures.h"

#include <type_traits>

namespace vanto::mixkernels
{
// The wider builds, each in a file of its own compiled for its instructions.
namespace avx2
{
    const Kernels<float>& floatKernels() noexcept;
    const Kernels<double>& doubleKernels() noexcept;
} // namespace avx2
namespace avx512
{
    const Kernels<float>& floatKernels() noexcept;
    const Kernels<double>& doubleKernels() noexcept;
} // namespace avx512

ProcessorFeatures processorFeatures() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // The compiler's checks include the operating system's support for the wider registers.
    static const ProcessorFeatures features { vanto::runsAvx2AndFma(), __builtin_cpu_supports ("avx512f") && vanto::runsAvx2AndFma() };
    return features;
#else
    return {};
#endif
}

InstructionSet usableInstructionSet (InstructionSet wanted, ProcessorFeatures features) noexcept
{
    if (wanted == InstructionSet::avx512 && features.avx512)
        return InstructionSet::avx512;
    if (wanted != InstructionSet::baseline && features.avx2)
        return InstructionSet::avx2;
    return InstructionSet::baseline;
}

InstructionSet widestInstructionSet() noexcept
{
    return usableInstructionSet (InstructionSet::avx512, processorFeatures());
}

template <typename T>
const Kernels<T>& kernelsFor (InstructionSet set) noexcept
{
    constexpr bool isFloat = std::is_same_v<T, float>;
    switch (set)
    {
        case InstructionSet::avx512:
            if constexpr (isFloat) return avx512::floatKernels(); else return avx512::doubleKernels();
        case InstructionSet::avx2:
            if constexpr (isFloat) return avx2::floatKernels(); else return avx2::doubleKernels();
        case InstructionSet::baseline:
            break;
    }
    if constexpr (isFloat)
        return baseline::floatKernels();
    else
        return baseline::doubleKernels();
}

template const Kernels<float>& kernelsFor<float> (InstructionSet) noexcept;
template const Kernels<double>& kernelsFor<double> (InstructionSet) noexcept;
} // namespace vanto::mixkernels
