// The AVX-512 build of the gain kernels (see DynamicsProcessorLibrary.cmake), used on processors
// that have it.

#define VANTO_GAIN_KERNEL_NAMESPACE avx512
#define VANTO_GAIN_VECTOR_BYTES 64
#include "GainKernelBodies.h"
