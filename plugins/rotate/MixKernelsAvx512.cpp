// The mixing kernels for processors with AVX-512. This file is compiled with those instructions
// enabled (see RotateProcessorLibrary.cmake); the rotator calls into it only when the processor
// runs them. Built without them (another architecture) it holds the kernels of the generic vector
// width, which are never chosen there.

#if defined(__AVX512F__)
 #define VANTO_MIX_VECTOR_BYTES 64
#else
 #define VANTO_MIX_VECTOR_BYTES 16
#endif
// 32 registers: 24 accumulators, 3 input vectors and a coefficient, for a fade as for steady mixing.
#define VANTO_MIX_KERNEL_NAMESPACE avx512
#define VANTO_MIX_STEADY_ROWS 8
#define VANTO_MIX_STEADY_VECTORS 3
#define VANTO_MIX_FADING_ROWS 4
#define VANTO_MIX_FADING_VECTORS 3
#include "MixKernelBodies.h"
