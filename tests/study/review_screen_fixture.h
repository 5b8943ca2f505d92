#pragma once

// The review screens' tests: a shown window holding the real navigator, on
// Madrid's clock at 10:00 on a fixed day, with a controller over a real
// store in a fresh library folder; and a notebook's study sets made through
// the client's validation.
#include "controller.h"
#include "models.h"
#include "screens/home/shell_parts.h"
#include "storage.h"
#include "screens/study/quiz_game.h"
#include "study/review_fixture.h"
#include "support/test_env.h"
#include "ui/components/answer_tile.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/pressable.h"
#include "ui/navigator.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace review_fixture {

inline const std::vector<Page> &biologyPages()
{
    static const std::vector<Page> pages = {
        {"p1", "Célula", "La mitosis es la división de una célula en dos células hijas idénticas."},
        {"p2", "Energía", "La mitocondria produce la energía de la célula mediante la respiración celular."},
    };
    return pages;
}

// One quiz question of the notebook "Biología" (id "nb-bio").
inline json::Object biologyQuiz()
{
    return studySet("Quiz", "nb-bio", "Biología", biologyPages(),
                    json::Array{quizItem("¿Qué es la mitosis?", {"La división de una célula", "Una proteína", "Un tejido"},
                                         "la división de una célula en dos células hijas", "p1",
                                         "Da dos células hijas idénticas.")});
}

// Up to two flashcards of the same notebook.
inline json::Object biologyCards(int cards = 2)
{
    json::Array items{cardItem("¿Qué produce la mitocondria?", "La energía de la célula",
                               "produce la energía de la célula", "p2"),
                      cardItem("¿Cómo se produce la energía?", "Mediante la respiración celular",
                               "mediante la respiración celular", "p2")};
    items.resize(size_t(cards));
    return studySet("Tarjetas", "nb-bio", "Biología", biologyPages(), items);
}

} // namespace review_fixture

class ReviewScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        clock = std::make_unique<test_env::FakeClock>(now.micros());
        window->resize(760, 1000);
        home = new QWidget;
        nav = new core::Navigator(home);
        auto *fill = new QVBoxLayout(window.get()); // the navigator follows the window's size
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(nav);
        nav->show();
    }
    void TearDown() override
    {
        window.reset(); // the screens go before their controller
        _controller.reset();
        clock.reset();
        UiTest::TearDown();
    }

    NotesController &open(Library library)
    {
        directory = test_env::freshDir(QStringLiteral("library"));
        _controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        return *_controller;
    }
    Library &lib() { return _controller->libraryForTests(); }
    // Makes the library's folder unwritable: a plain file takes its place.
    void breakStore()
    {
        QDir(directory).removeRecursively();
        QFile file(directory);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void mendStore()
    {
        QFile::remove(directory);
        QDir().mkpath(directory);
    }

    // Pushes a screen and waits until it shows.
    template <class S>
    S *push(S *screen)
    {
        nav->pushRoute(screen);
        EXPECT_TRUE(test_env::waitUntil([&] { return screen->isVisible(); }));
        settle();
        return screen;
    }
    void popToHome()
    {
        while (nav->depth() > 1)
            nav->pop();
        EXPECT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1 && !nav->isTransitioning(); }));
        settle();
    }

    template <class W = QWidget>
    W *find(const QString &name)
    {
        return shownChild<W>(window.get(), name);
    }
    void tap(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // The text a view of that name shows (translated texts as shown).
    QString shown(const QString &name)
    {
        if (auto *t = find<AppText>(name))
            return t->shownText();
        if (auto *l = find<ElidedLabel>(name))
            return l->text();
        if (auto *p = find<shell_parts::PlainText>(name))
            return p->text();
        return QString();
    }
    // Taps the answer option with that text in the shown grid.
    void choose(const QString &text)
    {
        auto *grid = find<AnswerGrid>(QStringLiteral("answer-grid"));
        ASSERT_NE(grid, nullptr);
        for (AnswerTile *tile : grid->tiles()) {
            if (tile->fields().text == text) {
                QTest::mouseClick(tile->pressable(), Qt::LeftButton, {}, tile->rect().center());
                settle();
                return;
            }
        }
        FAIL() << "no option " << text.toStdString();
    }

    // A Wednesday in spring, far from any change of clocks.
    const core::DateTime now = core::DateTime::fromLocal(QDate(2026, 5, 13), QTime(10, 0));
    test_env::ScopedTimeZone zone{"Europe/Madrid"};
    std::unique_ptr<test_env::FakeClock> clock;
    QString directory;
    QWidget *home = nullptr;
    core::Navigator *nav = nullptr;
    std::unique_ptr<NotesController> _controller;
};
