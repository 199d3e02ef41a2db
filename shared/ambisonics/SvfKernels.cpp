// The baseline build of the state-variable filter kernels, and the choice among the builds at run
// time.

#define VANTO_SVF_KERNEL_NAMESPACE baseline
#define VANTO_SVF_MAX_LANES 4
#define VANTO_SVF_VECTORS_PER_BATCH 4
#define VANTO_SVF_PAIRED_UP_TO 2
#include "SvfKernelBodies.h"

#include "ProcessorFeatures.h"

namespace vanto::svfkernels
{
namespace avx2
{
    // Only declared here: the definition comes from a unit compiled for the wider instruction set.
    const SvfKernels& kernels() noexcept;
} // namespace avx2
namespace avx512
{
    const SvfKernels& kernels() noexcept;
} // namespace avx512

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 // SvfKernelsAvx512.cpp compiles its body under this same condition, so the two must change
 // together or the link fails.
 #define VANTO_SVF_WIDER_BUILDS 1
#else
 #define VANTO_SVF_WIDER_BUILDS 0
#endif

const SvfKernels* baselineSvfKernels() noexcept
{
    return &baseline::kernels();
}

const SvfKernels* avx2SvfKernels() noexcept
{
#if VANTO_SVF_WIDER_BUILDS
    // The processor test comes first, so code built for AVX2 is not entered where it cannot run.
    return vanto::runsAvx2() ? &avx2::kernels() : nullptr;
#else
    return nullptr;
#endif
}

const SvfKernels* avx512SvfKernels() noexcept
{
#if VANTO_SVF_WIDER_BUILDS
    return vanto::runsAvx512() ? &avx512::kernels() : nullptr;
#else
    return nullptr;
#endif
}

const SvfKernels& svfKernels() noexcept
{
    // Initialised once, on the first call, and thread-safely. The order is widest first, and the
    // baseline pointer is never null, so the last dereference always holds.
    static const SvfKernels& chosen = avx512SvfKernels() != nullptr ? *avx512SvfKernels()
                                      : avx2SvfKernels() != nullptr ? *avx2SvfKernels()
                                                                    : *baselineSvfKernels();
    return chosen;
}
} // namespace vanto::svfkernels
