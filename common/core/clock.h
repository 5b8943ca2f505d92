#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>

// Seams for time and randomness: production reads the system clock and a
// non-cryptographic generator; tests install their own.
namespace core::clock {
qint64 nowMicros();
void setNowForTests(std::function<qint64()> now); // empty function restores the system clock
} // namespace core::clock

namespace core::random {
// A uniformly drawn integer from 0 to bound - 1 (bound > 0).
std::uint32_t nextInt(std::uint32_t bound);
void setForTests(std::function<std::uint32_t(std::uint32_t)> next);

// Fisher-Yates over nextInt: any list with size() and operator[].
template <class List>
void shuffle(List &list)
{
    for (auto i = list.size(); i > 1; --i) {
        using std::swap;
        swap(list[i - 1], list[nextInt(std::uint32_t(i))]);
    }
}
} // namespace core::random

namespace core {
// "<microseconds since the epoch>-<random below 2^30>", the system's id form.
QString newId();
} // namespace core
