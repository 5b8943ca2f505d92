#pragma once

#include "app_language.h"
#include "ui/app_motion.h"
#include "ui/theme.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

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
    }
    void TearDown() override
    {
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
};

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

inline ::testing::AssertionResult colorNear(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    if (near(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "painted " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}
