#include "road/road_steps.h"

#include "ui/components/app_text_field.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include <algorithm>

namespace road_steps {

using namespace std::chrono_literals;

QPointer<QWidget> mainWindow;

void report(const QString &line)
{
    QFile f(qEnvironmentVariable("VELORA_ROAD_REPORT"));
    if (f.open(QIODevice::Append))
        f.write(line.toUtf8() + '\n');
}

// The one visible widget with the identifier, waiting for it.
QCoro::Task<QWidget *> shown(const char *key, int timeoutMs)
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

namespace {

// Waits until the widget stays put (pages slide in); whether it is still
// there, and shown when it must be.
QCoro::Task<bool> settled(QPointer<QWidget> target, bool mustShow)
{
    QPoint where = target->mapToGlobal(QPoint());
    for (int i = 0; i < 60 && target; ++i) {
        co_await QCoro::sleepFor(80ms);
        if (!target)
            break;
        const QPoint now = target->mapToGlobal(QPoint());
        if (now == where && (!mustShow || target->isVisible()))
            break;
        where = now;
    }
    co_return target && (!mustShow || target->isVisible());
}

} // namespace

// Waits until the widget stays put, then clicks it at a point.
QCoro::Task<> click(QWidget *w, QPoint at)
{
    QPointer<QWidget> target(w);
    if (!co_await settled(target, false))
        throw Failure("gone before the click");
    QTest::mouseClick(target, Qt::LeftButton, {}, at.x() < 0 ? target->rect().center() : at);
}

// Scrolls every area that holds the widget until it is in view, as a person
// scrolls to what lies below the fold.
void reveal(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            area->ensureWidgetVisible(w, 0, 24);
}

QCoro::Task<> tap(const char *key)
{
    QWidget *w = co_await shown(key);
    co_await click(w);
}

QCoro::Task<> type(const char *key, const char *utf8)
{
    auto *field = co_await shownAs<AppTextField>(key);
    // Key by key, as a keyboard sends them (the test library's own typing
    // knows ASCII only).
    for (const QChar c : QString::fromUtf8(utf8)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field->editor(), &press);
        QApplication::sendEvent(field->editor(), &release);
    }
}

QCoro::Task<> shot(const QString &name)
{
    const QString file = qEnvironmentVariable("VELORA_ROAD_SHOTS") + QLatin1Char('/') + name + QStringLiteral(".png");
    co_await QCoro::sleepFor(900ms); // the end of any cross-fade and theme change
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!mainWindow->grab().save(file))
        throw Failure("screenshot not saved: " + file.toStdString());
}

bool whole(QWidget *w) { return w && w->isVisible() && w->visibleRegion().boundingRect() == w->rect(); }

// The visible widgets with the identifier, top row first, then left to right.
QList<QWidget *> visibleNamed(const char *key)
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

QCoro::Task<QWidget *> firstNamed(const char *key)
{
    const auto any = [key] { return !visibleNamed(key).isEmpty(); };
    if (!co_await until(any, 20000))
        throw Failure(std::string("none shown: ") + key);
    co_return visibleNamed(key).first();
}

// A person's hand on the X server: the pointer and the keyboard go through
// the display as real input does.
void xdo(const QStringList &arguments)
{
    if (QProcess::execute(QStringLiteral("xdotool"), arguments) != 0)
        throw Failure("xdotool failed: " + arguments.join(u' ').toStdString());
}

void pointAt(QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

// A click of the pointer's button on the widget once it has stopped moving.
QCoro::Task<> press(QWidget *w, int button)
{
    QPointer<QWidget> target(w);
    const std::string name = w->objectName().toStdString();
    if (!co_await settled(target, true))
        throw Failure("gone before the click: " + name);
    pointAt(target);
    xdo({QStringLiteral("click"), QString::number(button)});
}

QCoro::Task<> pressNamed(const char *key) { co_await press(co_await shown(key)); }

void keys(const QString &combination) { xdo({QStringLiteral("key"), combination}); }

// Clicks into the field and types on the keyboard.
QCoro::Task<> typeInto(const char *key, const QByteArray &text)
{
    auto *field = co_await shownAs<AppTextField>(key);
    reveal(field);
    co_await press(field->editor());
    const auto focused = [field] { return field->editor()->hasFocus(); };
    if (!co_await until(focused, 10000))
        throw Failure(std::string("no focus in ") + key);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), QString::fromUtf8(text)});
    const auto typed = [field, text] { return field->text() == QString::fromUtf8(text); };
    if (!co_await until(typed, 10000))
        throw Failure(std::string("not typed into ") + key);
}


QCoro::Task<> clickInWindow(QWidget *w, QPoint at)
{
    QPointer<QWidget> target(w);
    const std::string name = w->objectName().toStdString();
    if (!co_await settled(target, true))
        throw Failure("gone before the click: " + name);
    const QPoint point = target->mapTo(mainWindow.data(), at.x() < 0 ? target->rect().center() : at);
    QTest::mouseClick(mainWindow->windowHandle(), Qt::LeftButton, {}, point);
}

QCoro::Task<> clickInWindow(const char *key)
{
    QWidget *w = co_await shown(key);
    reveal(w);
    co_await clickInWindow(w);
}

void typeInWindow(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(mainWindow->windowHandle(), c.toLatin1());
}

} // namespace road_steps
