#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

// The discrete Fourier transform of one fixed power-of-two size, in place:
// X[k] = Σ x[n]·e^(−2πi·k·n/size). Decimation in time on input in
// bit-reversed order: one radix-2 stage when log2(size) is odd, then radix-4
// stages (three complex products per four values), the short ones block by
// block within the first-level cache. Bit-reversal order and every stage's
// twiddle factors are worked out once. Costs about 3/8·size·log2(size)
// complex products per transform.
class Fft {
public:
    // size: a power of two, at least 2.
    explicit Fft(std::size_t size);

    std::size_t Size() const { return size; }
    // x.size() == Size(), in natural order.
    void Forward(std::span<std::complex<double>> x) const;
    // The same for input already placed in bit-reversed order, value n at
    // ReversedIndex(n): saves a pass for a caller that fills x anyway.
    void ForwardReversed(std::span<std::complex<double>> x) const;
    std::size_t ReversedIndex(std::size_t n) const { return reversed[n]; }

private:
    // The stages up to this many values (16 KB) run one block at a time.
    static constexpr std::size_t cachedBlock = 1024;

    // One radix-4 stage over count values: groups of four transforms of
    // `quarter` values each become one of 4·quarter.
    void RadixFour(std::complex<double>* x, std::size_t count, std::size_t quarter, const std::complex<double>* factors) const;

    std::size_t size;
    std::vector<std::size_t> reversed;
    struct Stage {
        std::size_t quarter;
        std::size_t factors;   // offset into twiddles: W^k, W^2k, W^3k for k < quarter
    };
    std::vector<Stage> stages;
    std::vector<std::complex<double>> twiddles;
};
