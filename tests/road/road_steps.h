#pragma once

// What the stand-in driver library's roads share: the main window, the
// report, waiting on the program's own event loop, and finding, clicking and
// photographing widgets by their identifiers.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace road_steps {

using namespace std::chrono_literals;

// The program's main window, known once the real application has started.
inline QPointer<QWidget> mainWindow;

// Adds a "key=value" line to the report the test reads.
inline void report(const QString &line)
{
    QFile f(qEnvironmentVariable("VELORA_ROAD_REPORT"));
    if (f.open(QIODevice::Append))
        f.write(line.toUtf8() + '\n');
}

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every wait goes back to the program's own event loop: the driver never runs
// a loop of its own inside one of the program's events. (Names are passed as
// plain pointers or named values, never as temporaries: g++ 12 can destroy a
// temporary argument of an awaited coroutine twice.)
template <typename Condition>
QCoro::Task<bool> until(const Condition &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            co_return condition();
        co_await QCoro::sleepFor(20ms);
    }
    co_return true;
}

// The one visible widget with the identifier, waiting for it.
inline QCoro::Task<QWidget *> shown(const char *key, int timeoutMs = 20000)
{
    const QString name = QString::fromLatin1(key);
    QWidget *found = nullptr;
    const auto one = [&found, &name] {
        found = nullptr;
        int count = 0;
        for (QWidget *w : mainWindow->findChildren<QWidget *>(name))
            if (w->isVisible() && !w->testAttribute(Qt::WA_TransparentForMouseEvents)) {
                found = w;
                ++count;
            }
        return count == 1;
    };
    if (!co_await until(one, timeoutMs))
        throw Failure(std::string("not shown: ") + key);
    co_return found;
}

template <typename T>
QCoro::Task<T *> shownAs(const char *key)
{
    auto *w = qobject_cast<T *>(co_await shown(key));
    if (!w)
        throw Failure(std::string("not of the expected kind: ") + key);
    co_return w;
}

// Waits until the widget stays put (pages slide in), then clicks it at a point.
inline QCoro::Task<> click(QWidget *w, QPoint at = QPoint(-1, -1))
{
    QPointer<QWidget> target(w);
    QPoint where = w->mapTo(mainWindow.data(), QPoint());
    for (int i = 0; i < 60 && target; ++i) {
        co_await QCoro::sleepFor(80ms);
        if (!target)
            break;
        const QPoint now = target->mapTo(mainWindow.data(), QPoint());
        if (now == where)
            break;
        where = now;
    }
    if (!target)
        throw Failure("gone before the click");
    QTest::mouseClick(target, Qt::LeftButton, {}, at.x() < 0 ? target->rect().center() : at);
}

// Scrolls every area that holds the widget until it is in view, as a person
// scrolls to what lies below the fold.
inline void reveal(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            area->ensureWidgetVisible(w, 0, 24);
}

// Clicks the one visible widget with the identifier.
inline QCoro::Task<> tap(const char *key)
{
    QWidget *w = co_await shown(key);
    co_await click(w);
}

// Runs xdotool on the program's X server.
inline void xdo(const QStringList &arguments)
{
    if (QProcess::execute(QStringLiteral("xdotool"), arguments) != 0)
        throw Failure("xdotool failed: " + arguments.join(u' ').toStdString());
}

// The window given another size through the X server, as a window manager
// does when a person drags its corner or fills the screen with it.
inline QCoro::Task<> resizeWindow(QSize size)
{
    // The X server counts in its own pixels, the window in scaled ones.
    const qreal ratio = mainWindow->window()->devicePixelRatioF();
    xdo({QStringLiteral("windowsize"), QString::number(mainWindow->window()->winId()),
         QString::number(qRound(size.width() * ratio)), QString::number(qRound(size.height() * ratio))});
    const auto resized = [size] { return mainWindow->window()->size() == size; };
    if (!co_await until(resized, 10000))
        throw Failure("the window kept its size");
}

// Saves a picture of the window under VELORA_ROAD_SHOTS.
inline QCoro::Task<> shot(const QString &name)
{
    const QString file = qEnvironmentVariable("VELORA_ROAD_SHOTS") + QLatin1Char('/') + name + QStringLiteral(".png");
    co_await QCoro::sleepFor(900ms); // the end of any cross-fade and theme change
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!mainWindow->grab().save(file))
        throw Failure("screenshot not saved: " + file.toStdString());
}

// Whether the whole widget can be seen: nothing of it clipped by the views
// around it or covered by a widget drawn over it.
inline bool whole(QWidget *w) { return w && w->isVisible() && w->visibleRegion().boundingRect() == w->rect(); }

// The visible widgets with the identifier, top row first, then left to right.
inline QList<QWidget *> visibleNamed(const char *key)
{
    QList<QWidget *> out;
    for (QWidget *w : mainWindow->findChildren<QWidget *>(QString::fromLatin1(key)))
        if (w->isVisible())
            out.append(w);
    std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapTo(mainWindow.data(), QPoint()), pb = b->mapTo(mainWindow.data(), QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return out;
}

// The first of the visible widgets with the identifier, waiting for one.
inline QCoro::Task<QWidget *> firstNamed(const char *key)
{
    const auto any = [key] { return !visibleNamed(key).isEmpty(); };
    if (!co_await until(any, 20000))
        throw Failure(std::string("none shown: ") + key);
    co_return visibleNamed(key).first();
}

// The roads defined in files of their own.
QCoro::Task<> laptopRoad();

} // namespace road_steps
