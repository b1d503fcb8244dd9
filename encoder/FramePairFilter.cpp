#include "encoder/FramePairFilter.h"

namespace {

// Doubles computed side by side: eight frames of both channels, enough
// independent sums to keep the adders busy.
constexpr int stepWidth = 16;

}

void FilterFramePairs(const double* window, const double* pairCoefficients, int taps, int frames,
                      double* out)
{
    const int total = 2 * frames;
    int m = 0;
    for (; m + stepWidth <= total; m += stepWidth) {
        double sum[stepWidth] = {};
        for (int j = 0; j < taps; ++j) {
            const double* h = pairCoefficients + 2 * j;
            const double* x = window + m + 2 * j;
            for (int w = 0; w < stepWidth; ++w)
                sum[w] += h[w & 1] * x[w];
        }
        for (int w = 0; w < stepWidth; ++w)
            out[m + w] = sum[w];
    }
    for (; m < total; ++m) {
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
            sum += pairCoefficients[2 * j + (m & 1)] * window[m + 2 * j];
        out[m] = sum;
    }
}
