// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Equiripple.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>

namespace {

constexpr int gridDensity = 16;
constexpr int maxExchanges = 200;
constexpr double settled = 1e-6;

// The bands sampled: every point's frequency, its cosine (the variable the
// interpolation runs in), D and W, and whether it ends a band (no neighbour
// beyond it to compare with).
struct Grid {
    std::vector<double> omega, x, desired, weight;
    std::vector<bool> bandStart, bandEnd;
};

Grid MakeGrid(int cosines, std::span<const EquirippleBand> bands)
{
    const double spacing = std::numbers::pi / (gridDensity * cosines);
    Grid grid;
    for (const EquirippleBand& band : bands) {
        const int points = std::max(2, static_cast<int>(std::ceil((band.to - band.from) / spacing)) + 1);
        for (int i = 0; i < points; ++i) {
            const double omega = i == points - 1 ? band.to : band.from + (band.to - band.from) * i / (points - 1);
            grid.omega.push_back(omega);
            grid.x.push_back(std::cos(omega));
            grid.desired.push_back(band.desired(omega));
            grid.weight.push_back(band.weight(omega));
            grid.bandStart.push_back(i == 0);
            grid.bandEnd.push_back(i == points - 1);
        }
    }
    return grid;
}

// The cosine polynomial of degree r − 1 through (x[i], value[i]) for the r
// points, in barycentric form: A(x) = Σ βᵢ vᵢ / (x − xᵢ) / Σ βᵢ / (x − xᵢ).
class Interpolant {
public:
    Interpolant(std::vector<double> x, std::vector<double> value, std::vector<double> beta)
        : x(std::move(x)), value(std::move(value)), beta(std::move(beta))
    {
    }

    double operator()(double at) const
    {
        double numerator = 0.0, denominator = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double d = at - x[i];
            if (d == 0.0)
                return value[i];
            const double t = beta[i] / d;
            numerator += t * value[i];
            denominator += t;
        }
        return numerator / denominator;
    }

private:
    std::vector<double> x, value, beta;
};

// 1 / Π_{j ≠ i} (xᵢ − xⱼ) over the first `count` points, scaled to a
// largest magnitude of 1 (the scale cancels in the interpolant).
std::vector<long double> BarycentricWeights(const std::vector<double>& x, std::size_t count)
{
    std::vector<long double> w(count);
    long double largest = 0.0L;
    for (std::size_t i = 0; i < count; ++i) {
        long double product = 1.0L;
        for (std::size_t j = 0; j < count; ++j) {
            if (j != i)
                product *= static_cast<long double>(x[i]) - x[j];
        }
        w[i] = 1.0L / product;
        largest = std::max(largest, std::fabs(w[i]));
    }
    for (long double& v : w)
        v /= largest;
    return w;
}

// One exchange's equioscillation on the extremal set: δ, and the
// interpolant through D − (−1)ⁱ δ / W at all but the last extremal point
// (the last one holds by the choice of δ).
struct Oscillation {
    double delta;
    Interpolant response;
};

Oscillation Oscillate(const Grid& grid, const std::vector<int>& extremals)
{
    const std::size_t n = extremals.size();
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = grid.x[extremals[i]];
    const std::vector<long double> b = BarycentricWeights(x, n);
    long double numerator = 0.0L, denominator = 0.0L;
    for (std::size_t i = 0; i < n; ++i) {
        const long double sign = i % 2 ? -1.0L : 1.0L;
        numerator += b[i] * grid.desired[extremals[i]];
        denominator += sign * b[i] / grid.weight[extremals[i]];
    }
    const long double delta = numerator / denominator;

    const std::size_t r = n - 1;
    std::vector<double> value(r), beta(r);
    const std::vector<long double> w = BarycentricWeights(x, r);
    for (std::size_t i = 0; i < r; ++i) {
        const long double sign = i % 2 ? -1.0L : 1.0L;
        value[i] = static_cast<double>(grid.desired[extremals[i]] - sign * delta / grid.weight[extremals[i]]);
        beta[i] = static_cast<double>(w[i]);
    }
    x.pop_back();
    return {static_cast<double>(delta), Interpolant(std::move(x), std::move(value), std::move(beta))};
}

// The new extremal set: the error's local extrema of at least |δ|, one per
// run of a sign (the largest), trimmed at the ends to `count` points.
std::vector<int> Extrema(const Grid& grid, const std::vector<double>& error, double delta, std::size_t count)
{
    const double floor = std::fabs(delta) * (1.0 - 1e-6);
    std::vector<int> found;
    const int size = static_cast<int>(error.size());
    for (int k = 0; k < size; ++k) {
        const double e = std::fabs(error[k]);
        if (e < floor)
            continue;
        // A maximum of a positive error or a minimum of a negative one.
        const double sign = error[k] > 0 ? 1.0 : -1.0;
        const bool beyondLeft = grid.bandStart[k] || sign * error[k] > sign * error[k - 1];
        const bool beyondRight = grid.bandEnd[k] || sign * error[k] >= sign * error[k + 1];
        if (!beyondLeft || !beyondRight)
            continue;
        if (!found.empty() && (error[found.back()] > 0) == (error[k] > 0)) {
            if (e > std::fabs(error[found.back()]))
                found.back() = k;
            continue;
        }
        found.push_back(k);
    }
    while (found.size() > count) {
        if (std::fabs(error[found.front()]) < std::fabs(error[found.back()]))
            found.erase(found.begin());
        else
            found.pop_back();
    }
    return found;
}

}

EquirippleFilter DesignEquiripple(int taps, std::span<const EquirippleBand> bands)
{
    if (taps < 3 || taps > 4095 || taps % 2 == 0)
        throw std::invalid_argument("equiripple design: the taps must be odd, 3 to 4095");
    if (bands.empty())
        throw std::invalid_argument("equiripple design: no band");
    double previous = 0.0;
    for (const EquirippleBand& band : bands) {
        if (!(band.from >= previous && band.to >= band.from && band.to <= std::numbers::pi))
            throw std::invalid_argument("equiripple design: bands out of order or outside 0 to pi");
        previous = band.to;
    }

    const int centre = (taps - 1) / 2;
    const std::size_t extremalCount = centre + 2;
    const Grid grid = MakeGrid(centre + 1, bands);
    const std::size_t size = grid.x.size();
    if (size < extremalCount)
        throw std::invalid_argument("equiripple design: bands too narrow for the taps");

    std::vector<int> extremals(extremalCount);
    for (std::size_t i = 0; i < extremalCount; ++i)
        extremals[i] = static_cast<int>(i * (size - 1) / (extremalCount - 1));

    std::vector<double> error(size);
    for (int exchange = 1; exchange <= maxExchanges; ++exchange) {
        const Oscillation oscillation = Oscillate(grid, extremals);
        double largest = 0.0;
        for (std::size_t k = 0; k < size; ++k) {
            error[k] = grid.weight[k] * (grid.desired[k] - oscillation.response(grid.x[k]));
            largest = std::max(largest, std::fabs(error[k]));
        }
        std::vector<int> next = Extrema(grid, error, oscillation.delta, extremalCount);
        if (next.size() < extremalCount)
            throw std::runtime_error("equiripple design: the error lost its alternation");
        // Settled when the error's extrema are where they were, or all of
        // one size (to the rounding of D − δ / W where δ / W is small).
        const bool unchanged = next == extremals;
        extremals = std::move(next);
        double smallestExtremum = largest;
        for (int k : extremals)
            smallestExtremum = std::min(smallestExtremum, std::fabs(error[k]));
        if (!unchanged && largest - smallestExtremum > settled * largest)
            continue;

        // The response sampled at taps frequencies, 2πk / taps, and
        // transformed back to the coefficients.
        std::vector<long double> samples(centre + 1);
        for (int k = 0; k <= centre; ++k)
            samples[k] = oscillation.response(std::cos(2.0 * std::numbers::pi * k / taps));
        EquirippleFilter filter;
        filter.coefficients.resize(taps);
        for (int n = 0; n <= centre; ++n) {
            long double sum = samples[0];
            for (int k = 1; k <= centre; ++k)
                sum += 2.0L * samples[k] *
                       std::cos(2.0L * std::numbers::pi_v<long double> * static_cast<long double>((k * n) % taps) / taps);
            filter.coefficients[centre + n] = filter.coefficients[centre - n] = static_cast<double>(sum / taps);
        }
        filter.deviation = largest;
        filter.exchanges = exchange;
        return filter;
    }
    throw std::runtime_error("equiripple design: the exchange did not settle");
}
