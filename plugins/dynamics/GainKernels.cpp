// The baseline build of the gain kernels, and the choice among the builds at run time.

#define VANTO_GAIN_KERNEL_NAMESPACE baseline
#define VANTO_GAIN_VECTOR_BYTES 16
#include "GainKernelBodies.h"

#include "ProcessorFeatures.h"

namespace vanto::dynamics::kernels
{
namespace avx2
{
    const GainKernels& kernels() noexcept;
} // namespace avx2
namespace avx512
{
    const GainKernels& kernels() noexcept;
} // namespace avx512

const GainKernels* baselineGainKernels() noexcept
{
    return &baseline::kernels();
}

const GainKernels* avx2GainKernels() noexcept
{
    return vanto::runsAvx2() ? &avx2::kernels() : nullptr;
}

const GainKernels* avx512GainKernels() noexcept
{
    return vanto::runsAvx512() ? &avx512::kernels() : nullptr;
}

const GainKernels& gainKernels() noexcept
{
    return vanto::runsAvx512() ? avx512::kernels() : vanto::runsAvx2() ? avx2::kernels() : baseline::kernels();
}
} // namespace vanto::dynamics::kernels
