#pragma once

#include "app_language.h"
#include "ui/app_motion.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QStringList>
#include <QWindow>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// A shown window in the light theme, Spanish, animations off; restores them.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppMotion::setAnimationsDisabled(true);
        app_language::appLanguage().setValue(QStringLiteral("es"));
        theme::install(theme::buildLightTheme(), false);
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->setAutoFillBackground(true);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // A widget shown before it has a parent opens as a window of its own.
        _strayWatch = std::make_unique<StrayWindows>(this);
    }
    void TearDown() override
    {
        if (_strayWatch) {
            EXPECT_TRUE(_strayWatch->shown.isEmpty()) << "views opened as windows of their own: "
                                                      << _strayWatch->shown.join(QStringLiteral(", ")).toStdString();
        }
        _strayWatch.reset();
        window.reset();
        AppMotion::setAnimationsDisabled(true);
        app_language::appLanguage().setValue(QStringLiteral("es"));
        theme::install(theme::buildLightTheme(), false);
    }

    // Puts w into the window at a position and size.
    template<class W>
    W *place(W *w, QRect geometry)
    {
        w->setParent(window.get());
        w->setGeometry(geometry);
        w->show();
        return w;
    }

    // Lets queued work (coalesced refreshes, layouts) and the deletion of
    // replaced widgets run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The shown widget of that name inside root, after settle(): views that
    // rebuild keep their replaced children hidden until they are deleted.
    template<class W = QWidget>
    static W *shownChild(QWidget *root, const QString &name)
    {
        settle();
        for (W *w : root->findChildren<W *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // The colour of a pixel of the window as it is painted now.
    QColor pixel(QPoint windowPos) const { return window->grab().toImage().pixelColor(windowPos); }
    QColor pixel(QWidget *w, QPoint pos) const { return pixel(w->mapTo(window.get(), pos)); }

    std::unique_ptr<QWidget> window;

private:
    // Notes every window shown besides the test's own (popup menus and tool
    // tips are windows of their own by design).
    struct StrayWindows : QObject {
        explicit StrayWindows(UiTest *test) : test(test) { qApp->installEventFilter(this); }
        bool eventFilter(QObject *obj, QEvent *e) override
        {
            if (e->type() == QEvent::Show && obj->isWidgetType()) {
                auto *w = static_cast<QWidget *>(obj);
                const Qt::WindowType type = w->windowType();
                if (w->isWindow() && w != test->window.get() && type != Qt::Popup && type != Qt::ToolTip)
                    shown << QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName());
            }
            return false;
        }
        UiTest *test;
        QStringList shown;
    };
    std::unique_ptr<StrayWindows> _strayWatch;
};

// Pointer and keys as the platform sends them: to the window that holds a
// view, at a point of that view, so that the window finds the view under the
// pointer (or with the focus) and every view on the way sees the event.
namespace through_window {

inline QWindow *handle(const QWidget *view) { return view->window()->windowHandle(); }
inline QPoint at(const QWidget *view, QPoint p) { return view->mapTo(view->window(), p); }

inline void click(QWidget *view, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(handle(view), button, {}, at(view, view->rect().center()));
}

// A drag in small steps from one point of view to another.
inline void drag(QWidget *view, QPoint from, QPoint to, int steps = 8)
{
    QWindow *w = handle(view);
    const QPoint a = at(view, from), b = at(view, to);
    QTest::mousePress(w, Qt::LeftButton, {}, a);
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(w, a + (b - a) * i / steps);
    QTest::mouseRelease(w, Qt::LeftButton, {}, b);
}

inline void key(QWidget *inWindow, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(handle(inWindow), key, modifiers);
}

} // namespace through_window

// The visible views of window that are cut off: reaching beyond the window
// or beyond the view that holds them (which clips them), as "Class name
// (x,y w×h in the window)". Content scrolled inside a scroll area's viewport,
// and the editor's zoomed page inside its viewer, which clip them on
// purpose, are left out.
inline QStringList viewsOutside(QWidget *window)
{
    auto scrolled = [window](const QWidget *w) {
        for (; w && w != window; w = w->parentWidget()) {
            if (auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget()))
                if (area->viewport() == w)
                    return true;
            // The editor's page, zoomed in, reaches past its viewer, which clips it.
            if (w->objectName() == QLatin1String("page-frame") && w->parentWidget()
                && w->parentWidget()->objectName() == QLatin1String("page-viewer"))
                return true;
        }
        return false;
    };
    QStringList out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->size().isEmpty() || scrolled(w))
            continue;
        if (!w->parentWidget()->rect().contains(w->geometry())) {
            const QRect r(w->mapTo(window, QPoint()), w->size());
            out << QStringLiteral("%1 %2 (%3,%4 %5×%6)")
                       .arg(QLatin1String(w->metaObject()->className()), w->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
        }
    }
    return out;
}

// Passes when no visible view of window is cut off (see viewsOutside); the
// check every screenshot sample makes before it is saved.
inline ::testing::AssertionResult nothingCutOff(QWidget *window)
{
    const QStringList outside = viewsOutside(window);
    if (outside.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cut off: " << outside.join(QStringLiteral("; ")).toStdString();
}

// Colour closeness for painted pixels (antialiasing and blending round).
inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QColor blend(const QColor &over, const QColor &under, qreal alpha)
{
    auto mix = [alpha](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// The contrast ratio of two opaque colours (1 .. 21), from their relative luminance.
inline double contrastRatio(const QColor &a, const QColor &b)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto luminance = [&](const QColor &c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast with under of any pixel of the area of a picture:
// how well whatever is drawn there stands out from it.
inline double strongestContrast(const QImage &picture, const QRect &area, const QColor &under)
{
    double best = 1;
    const QRect inside = area & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrastRatio(picture.pixelColor(x, y), under));
    return best;
}

inline ::testing::AssertionResult colorNear(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    if (near(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "painted " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}
