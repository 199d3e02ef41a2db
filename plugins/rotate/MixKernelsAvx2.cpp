// The mixing kernels for processors with AVX2 and fused multiply-add. This file is compiled with
// those instructions enabled (see RotateProcessorLibrary.cmake); the rotator calls into it only
// when the processor runs them. Built without them (another architecture) it holds the kernels of
// the generic vector width, which are never chosen there.

#if defined(__AVX2__) && defined(__FMA__)
 #define VANTO_MIX_VECTOR_BYTES 32
#else
 #define VANTO_MIX_VECTOR_BYTES 16
#endif
// 16 registers: 12 accumulators, 3 input vectors and a coefficient; a fade 12, 2 and 1.
#define VANTO_MIX_KERNEL_NAMESPACE avx2
#define VANTO_MIX_STEADY_ROWS 4
#define VANTO_MIX_STEADY_VECTORS 3
#define VANTO_MIX_FADING_ROWS 3
#define VANTO_MIX_FADING_VECTORS 2
#include "MixKernelBodies.h"
