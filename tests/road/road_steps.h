#pragma once

// What the stand-in driver library does on the real program's window, by the
// widgets' identifiers: waiting for them, pressing and typing, screenshots,
// and reporting "key=value" lines (road_driver.cpp and road_study.cpp).
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <stdexcept>
#include <string>

namespace road_steps {

// The program's main window, once it shows.
extern QPointer<QWidget> mainWindow;

// A line "key=value" for the test, in the file VELORA_ROAD_REPORT names.
void report(const QString &line);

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
    using namespace std::chrono_literals;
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
QCoro::Task<QWidget *> shown(const char *key, int timeoutMs = 20000);

template <typename T>
QCoro::Task<T *> shownAs(const char *key)
{
    auto *w = qobject_cast<T *>(co_await shown(key));
    if (!w)
        throw Failure(std::string("not of the expected kind: ") + key);
    co_return w;
}

// Waits until the widget stays put (pages slide in), then clicks it at a point.
QCoro::Task<> click(QWidget *w, QPoint at = QPoint(-1, -1));

// Scrolls every area that holds the widget until it is in view, as a person
// scrolls to what lies below the fold.
void reveal(QWidget *w);

QCoro::Task<> tap(const char *key);
QCoro::Task<> type(const char *key, const char *utf8);

// The window as it looks, under VELORA_ROAD_SHOTS.
QCoro::Task<> shot(const QString &name);

// Whether the whole widget can be seen: nothing of it clipped by the views
// around it or covered by a widget drawn over it.
bool whole(QWidget *w);

// The visible widgets with the identifier, top row first, then left to right.
QList<QWidget *> visibleNamed(const char *key);
QCoro::Task<QWidget *> firstNamed(const char *key);

// A person's hand on the X server: the pointer and the keyboard go through
// the display as real input does.
void xdo(const QStringList &arguments);
void pointAt(QWidget *w);
// A click of the pointer's button on the widget once it has stopped moving.
QCoro::Task<> press(QWidget *w, int button = 1);
QCoro::Task<> pressNamed(const char *key);
void keys(const QString &combination);
// Clicks into the field and types on the keyboard.
QCoro::Task<> typeInto(const char *key, const QByteArray &text);

// The pointer and keys sent to the program's window as the platform sends
// them: the window finds the widget under the point (or with the focus).
// A click at a point of the widget, once it has stopped moving.
QCoro::Task<> clickInWindow(QWidget *w, QPoint at = QPoint(-1, -1));
QCoro::Task<> clickInWindow(const char *key);
// Keys typed into the window (ASCII), one press and release each.
void typeInWindow(const QString &text);

} // namespace road_steps

// The road of road_study.cpp: typing on a page, asking the notes, the text
// review, the mind map and the language switch.
QCoro::Task<> studyRoad();
