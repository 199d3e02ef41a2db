// The steady mixing kernel the rotator had before its register-blocked kernels, kept here only as
// the benchmark's reference: one output at a time, each input sample loaded for one multiply-add.
// Built, as the rotator chose it then, for AVX with fused multiply-add (see CMakeLists.txt).

#include "BenchKernels.h"

#include <cstring>

namespace rotate_bench
{
namespace
{
#if defined(__AVX__)
constexpr int vectorBytes = 32;
#else
constexpr int vectorBytes = 16;
#endif
typedef float Vector __attribute__ ((vector_size (vectorBytes)));
constexpr int width = vectorBytes / static_cast<int> (sizeof (float));
constexpr int lanes = 8;

Vector load (const float* p) noexcept
{
    Vector v;
    std::memcpy (&v, p, sizeof (Vector));
    return v;
}

void store (float* p, const Vector& v) noexcept { std::memcpy (p, &v, sizeof (Vector)); }
} // namespace

void previousMixBandSteady (float* const* y, const float* const* x, const float* const* m, int count, int numSamples) noexcept
{
    int t = 0;
    for (; t + lanes * width <= numSamples; t += lanes * width)
        for (int i = 0; i < count; ++i)
        {
            Vector acc[lanes] = {};
            for (int j = 0; j < count; ++j)
            {
                const Vector c = Vector {} + m[i][j];
                const float* xj = x[j] + t;
                for (int v = 0; v < lanes; ++v)
                    acc[v] += c * load (xj + v * width);
            }
            for (int v = 0; v < lanes; ++v)
                store (y[i] + t + v * width, acc[v]);
        }
    for (; t + width <= numSamples; t += width)
        for (int i = 0; i < count; ++i)
        {
            Vector acc = {};
            for (int j = 0; j < count; ++j)
                acc += (Vector {} + m[i][j]) * load (x[j] + t);
            store (y[i] + t, acc);
        }
    for (; t < numSamples; ++t)
        for (int i = 0; i < count; ++i)
        {
            float acc = 0;
            for (int j = 0; j < count; ++j)
                acc += m[i][j] * x[j][t];
            y[i][t] = acc;
        }
}
} // namespace rotate_bench
