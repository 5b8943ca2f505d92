/*
 * Supplies the time and bounded random integers, each through a replaceable function, and joins
 * both into ids. Each replacement sits in a function-local static that starts empty and is tested
 * on every call, so installing one also decides what newId returns.
 */
#include "core/clock.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <chrono>

namespace core::clock {
namespace {
std::function<qint64()> &override()
{
    static std::function<qint64()> f;
    return f;
}
} // namespace

qint64 nowMicros()
{
    if (override())
        return override()();
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void setNowForTests(std::function<qint64()> now) { override() = std::move(now); }
} // namespace core::clock

namespace core::random {
namespace {
std::function<std::uint32_t(std::uint32_t)> &override()
{
    static std::function<std::uint32_t(std::uint32_t)> f;
    return f;
}
} // namespace

std::uint32_t nextInt(std::uint32_t bound)
{
    // The replacement's result is returned unchecked; shuffle uses it as an index, so it must stay
    // below bound.
    if (override())
        return override()(bound);
    return QRandomGenerator::global()->bounded(bound);
}

void setForTests(std::function<std::uint32_t(std::uint32_t)> next) { override() = std::move(next); }
} // namespace core::random

namespace core {
QString newId()
{
    return QString::number(clock::nowMicros()) + QLatin1Char('-') + QString::number(random::nextInt(1u << 30));
}
} // namespace core
