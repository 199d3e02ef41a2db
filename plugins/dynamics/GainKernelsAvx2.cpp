// The AVX2 build of the gain kernels (see DynamicsProcessorLibrary.cmake), used on processors
// that have it.

#define VANTO_GAIN_KERNEL_NAMESPACE avx2
#define VANTO_GAIN_VECTOR_BYTES 32
#include "GainKernelBodies.h"
