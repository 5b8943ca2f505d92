// Screenshots of the library screen on the semester library, in both themes
// and both languages: the top level, a folder, a search with its hits, the
// notebook menu, the new-notebook dialog, the folder chooser and the first
// start's empty state.
#include "screens/library/library_screen.h"

#include "controller.h"
#include "screens/library/library_cards.h"
#include "storage.h"
#include "support/semester_library.h"
#include "support/test_env.h"
#include "ui/components/app_text_field.h"
#include "ui/components/icon_button.h"
#include "ui/components/pressable.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollArea>

#include <functional>

namespace {

// The controllers live as long as the test, while each shot builds and drops its own window and
// screen over one of them.
class LibraryScreenshots : public UiTest {
protected:
    void TearDown() override
    {
        // The screen in the window refers to a controller, so it must go first. A finished shot
        // has already dropped its window; this matters when an ASSERT leaves the test halfway.
        window.reset();
        for (auto &c : controllers)
            c->dispose();
        controllers.clear();
        UiTest::TearDown();
    }

    // The reference stays valid when a later call grows the vector: only the pointers move, not
    // the controllers.
    NotesController &controllerFor(Library library)
    {
        controllers.push_back(std::make_unique<NotesController>(
            FileLibraryStore::at(test_env::freshDir(QStringLiteral("library"))), std::move(library)));
        return *controllers.back();
    }

    std::vector<std::unique_ptr<NotesController>> controllers;
};

TEST_F(LibraryScreenshots, SemesterLibraryInBothThemesAndLanguages)
{
    // VELORA_TEST_BIN has to be set: when unset it reads as an empty string and the path starts at
    // the file system's root.
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/library");
    ASSERT_TRUE(QDir().mkpath(dir));
    // The time is fixed before the libraries and screens are made, so text reckoned from this
    // clock doesn't change from run to run.
    test_env::FakeClock clock(core::DateTime::fromLocal(QDate(2025, 11, 20), QTime(17, 30)).micros());
    NotesController &semester = controllerFor(semester::makeLibrary({.notebooks = 12, .pagesPerNotebook = 25}));
    NotesController &empty = controllerFor(Library::empty());
    const QString firstFolder = semester.library().folders.front().id;

    // The lambdas below capture this pointer by reference and so act on the screen of the current
    // shot.
    LibraryScreen *screen = nullptr;
    // A failed ASSERT in these lambdas leaves only the lambda; the shot goes on and its picture is
    // still taken.
    const auto openFolder = [&] {
        auto *card = qobject_cast<FolderCard *>(screen->grid()->card(firstFolder));
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card->cover(), Qt::LeftButton, {}, card->cover()->rect().center());
    };
    const auto search = [&](const char *text) {
        auto *field = shownChild<AppTextField>(window.get(), QStringLiteral("tour-search"));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(qobject_cast<QLineEdit *>(field->editor()), QString::fromUtf8(text));
        // The search starts some time after the last key, so the picture has to wait for it to
        // run.
        ASSERT_TRUE(test_env::waitUntil([&] { return screen->searchCount() > 0; }));
    };
    const auto press = [&](const char *name) {
        QWidget *w = shownChild(window.get(), QLatin1String(name));
        ASSERT_NE(w, nullptr) << name;
        // mouseClick delivers to exactly the widget it is given, so the child under the middle is
        // looked up and the point moved into its coordinates. In a 100 by 40 widget the middle is
        // (49, 19); a child at (10, 5) gets (39, 14).
        QWidget *target = w->childAt(w->rect().center());
        if (!target)
            target = w;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w, w->rect().center()));
    };
    struct Shot {
        const char *name;
        QSize size;
        NotesController *controller;
        // Runs once the screen has settled; left empty, the screen is shown as it opens.
        std::function<void()> after;
    } shots[] = {
        {"top", {1000, 1000}, &semester, {}},
        {"top_narrow", {420, 900}, &semester, {}},
        {"folder", {1000, 1000}, &semester, openFolder},
        {"search", {1000, 1100}, &semester, [&] { search("membrana"); }},
        {"notebook_menu", {1000, 1000}, &semester,
         [&] {
             openFolder();
             // The grid must show the folder's contents before its first item is read, and that
             // item must be a notebook or the cast gives null.
             settle();
             auto *card = qobject_cast<NotebookCard *>(
                 screen->grid()->card(screen->grid()->items().front().notebook.id));
             ASSERT_NE(card, nullptr);
             QTest::mouseClick(card->optionsButton(), Qt::LeftButton, {},
                               card->optionsButton()->rect().center());
         }},
        {"new_notebook", {1000, 1000}, &semester,
         [&] {
             press("tour-new-notebook");
             settle();
             press("notebook-kind");
         }},
        {"import_sheet", {1000, 1000}, &semester, [&] { press("tour-import"); }},
        {"empty", {1000, 900}, &empty, {}},
    };
    // Two themes, two languages and eight shots make 32 pictures.
    for (const bool dark : {false, true}) {
        for (const char *lang : {"es", "en"}) {
            // Theme and language are set before the screen is built.
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            for (const Shot &shot : shots) {
                SCOPED_TRACE(shot.name);
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                window->resize(shot.size);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                screen = new LibraryScreen(*shot.controller, false);
                place(new core::Navigator(screen), window->rect());
                settle();
                if (shot.after)
                    shot.after();
                settle();
                // For example top_narrow_dark_es.png.
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, QLatin1String(shot.name),
                                              dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QLatin1String(lang));
                EXPECT_TRUE(nothingCutOff(window.get()));
                EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
                // Every card made lies inside the screen's width.
                for (const LibraryGrid::Item &item : screen->grid()->items())
                    if (QWidget *card = screen->grid()->card(item.id())) {
                        // Measured in window coordinates. QRect::right() is left + width - 1, so a
                        // card at 800 that is 200 wide ends at 999 and still fits a width of 1000.
                        const QRect r(card->mapTo(window.get(), QPoint()), card->size());
                        EXPECT_TRUE(r.left() >= 0 && r.right() < window->width()) << item.id().toStdString();
                    }
                window.reset();
            }
        }
    }
}

} // namespace
