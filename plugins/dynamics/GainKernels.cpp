// The baseline build of the gain kernels, and the choice among the builds at run time.

#define VANTO_GAIN_KERNEL_NAMESPACE baseline
#define VANTO_GAIN_VECTOR_BYTES 16
#include "GainKernelBodies.h"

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

namespace
{
bool runsAvx2() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // The compiler's check includes the operating system's support for the wider registers.
    static const bool avx2 = __builtin_cpu_supports ("avx2");
    return avx2;
#else
    return false;
#endif
}

bool runsAvx512() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx512 = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                               && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512bw");
    return avx512;
#else
    return false;
#endif
}
} // namespace

const GainKernels* baselineGainKernels() noexcept
{
    return &baseline::kernels();
}

const GainKernels* avx2GainKernels() noexcept
{
    return runsAvx2() ? &avx2::kernels() : nullptr;
}

const GainKernels* avx512GainKernels() noexcept
{
    return runsAvx512() ? &avx512::kernels() : nullptr;
}

const GainKernels& gainKernels() noexcept
{
    return runsAvx512() ? avx512::kernels() : runsAvx2() ? avx2::kernels() : baseline::kernels();
}
} // namespace vanto::dynamics::kernels
