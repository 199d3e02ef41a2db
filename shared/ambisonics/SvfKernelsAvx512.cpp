// The AVX-512 build of the state-variable filter kernels (see CMakeLists.txt), used on processors
// that have it.

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #define VANTO_SVF_KERNEL_NAMESPACE avx512
 #define VANTO_SVF_MAX_LANES 16
 #define VANTO_SVF_VECTORS_PER_BATCH 4
 #define VANTO_SVF_PAIRED_UP_TO 2
 #include "SvfKernelBodies.h"
#endif
