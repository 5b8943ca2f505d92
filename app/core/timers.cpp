/*
 * Implements one-shot timers that run either on a QTimer or on a virtual clock. start() picks the
 * mode by whether g_manual is set: without it the QTimer is started, with it the timer joins the
 * pending list and waits for advance(). The list holds plain pointers, so a timer leaves it when
 * it fires, is stopped or is destroyed.
 */
#include "core/timers.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace core::timers {

namespace {
struct Manual {
    qint64 now = 0;
    std::vector<OneShot::Impl *> pending;
};
Manual *g_manual = nullptr;
} // namespace

struct OneShot::Impl {
    QTimer timer;
    std::function<void()> fire;
    qint64 deadline = -1; // under ManualTimers
    bool manual = false;

    void unregister()
    {
        if (manual && g_manual) {
            auto &v = g_manual->pending;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
        manual = false;
        deadline = -1;
    }
};

OneShot::OneShot() : d(std::make_unique<Impl>())
{
    d->timer.setSingleShot(true);
    QObject::connect(&d->timer, &QTimer::timeout, [impl = d.get()] {
        // The callable runs from a copy because it may call start() on this same timer, which
        // replaces fire.
        auto f = impl->fire;
        if (f)
            f();
    });
}

OneShot::~OneShot() { stop(); }

void OneShot::start(int ms, std::function<void()> fire)
{
    // Stopping first removes an earlier entry from the pending list, so a restarted timer is never
    // listed twice.
    stop();
    d->fire = std::move(fire);
    if (g_manual) {
        d->manual = true;
        d->deadline = g_manual->now + std::max(0, ms);
        g_manual->pending.push_back(d.get());
    } else {
        d->timer.start(std::max(0, ms));
    }
}

void OneShot::stop()
{
    d->timer.stop();
    d->unregister();
}

bool OneShot::isActive() const { return d->manual ? d->deadline >= 0 : d->timer.isActive(); }

ManualTimers::ManualTimers()
{
    Q_ASSERT(!g_manual);
    g_manual = new Manual;
}

ManualTimers::~ManualTimers()
{
    // Timers still waiting are dropped without firing; with manual cleared they report inactive
    // and no longer look for the clock.
    for (OneShot::Impl *t : g_manual->pending)
        t->manual = false, t->deadline = -1;
    delete g_manual;
    g_manual = nullptr;
}

void ManualTimers::advance(qint64 ms)
{
    const qint64 target = g_manual->now + ms;
    // The list is searched afresh each round because callbacks may start or stop timers. From now
    // 0, advance(100) fires a timer due at 30; if that starts another for 50 ms, it is due at 80
    // and fires in the same call.
    for (;;) {
        auto &v = g_manual->pending;
        auto next = std::min_element(v.begin(), v.end(),
                                     [](auto *a, auto *b) { return a->deadline < b->deadline; });
        if (next == v.end() || (*next)->deadline > target)
            break;
        OneShot::Impl *t = *next;
        g_manual->now = std::max(g_manual->now, t->deadline);
        // Unlisted before its callback runs, so the timer already counts as inactive there and can
        // be started again.
        v.erase(next);
        t->manual = false;
        t->deadline = -1;
        auto f = t->fire; // the callback may destroy the timer
        if (f)
            f();
    }
    g_manual->now = target;
}

qint64 ManualTimers::now() const { return g_manual->now; }

int ManualTimers::pending() const { return int(g_manual->pending.size()); }

} // namespace core::timers
