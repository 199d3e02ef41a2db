#pragma once

namespace vanto
{
/** Whether this processor runs AVX2 code. The compiler's check includes the operating system's
    support for the wider registers. Worked out once. */
inline bool runsAvx2() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2 = __builtin_cpu_supports ("avx2");
    return avx2;
#else
    return false;
#endif
}

/** Whether this processor runs AVX2 code with fused multiply-add (kernels that contract their
    products and sums). Worked out once. */
inline bool runsAvx2AndFma() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2AndFma = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return avx2AndFma;
#else
    return false;
#endif
}

/** Whether this processor runs the AVX-512 code of the kernel builds (F, DQ, VL and BW). */
inline bool runsAvx512() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx512 = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                               && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512bw");
    return avx512;
#else
    return false;
#endif
}
} // namespace vanto
