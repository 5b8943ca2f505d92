// The road "study" of the stand-in driver library (road_driver.cpp loads the
// program): a student types on a page of handwriting, asks her notes two
// questions, reviews the pages of a notebook before studying it, reads the
// notebook's mind map in every look and switches the program to English.
// The pointer and the keys go to the program's window. What the student saw
// is reported as "key=value" lines.
#include "road/road_steps.h"

#include "account_service.h"
#include "app_language.h"
#include "controller.h"
#include "mind_map.h"
#include "screens/editor/editor_screen.h"
#include "screens/editor/page_viewer.h"
#include "screens/home/home_screen.h"
#include "screens/library/library_cards.h"
#include "screens/study/mind_map_view.h"
#include "screens/study/study_screen.h"
#include "screens/home/shell_parts.h"
#include "storage.h"
#include "study/preparation_jobs.h"
#include "study_repository.h"
#include "text/text_analysis.h"
#include "ui/appearance.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/inline_message.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTest>

#include <atomic>
#include <cmath>
#include <optional>

using namespace road_steps;
using namespace std::chrono_literals;

namespace {

// Looks the view up anew on each call and throws instead of returning null, so callers can chain
// straight into its controller.
HomeScreen &home()
{
    auto *h = mainWindow->findChild<HomeScreen *>();
    if (!h)
        throw Failure("no home view");
    return *h;
}

// The title must match exactly and the first match wins. A missing notebook ends the road with a
// named failure, so callers use the returned pointer without a null check.
NotebookPtr notebookTitled(const QString &title)
{
    for (const NotebookPtr &book : home().controller().library().notebooks)
        if (book->title == title)
            return book;
    throw Failure("no notebook " + title.toStdString());
}

// The top of the page's ink, its bottom, in page units.
double inkBottom(const NotePage &page)
{
    // Starting from 0 makes a page without strokes report 0. For the page the test writes by hand,
    // the sixth line starts at y 280 and wavers by up to 12, so the result is 292.
    double bottom = 0;
    for (const InkStrokePtr &stroke : page.strokes)
        for (const QPointF &point : stroke->points)
            bottom = std::max(bottom, point.y());
    return bottom;
}

// Typing on a page written by hand at its top: the keyboard tool, a click
// well below the ink, a few words.
QCoro::Task<> typing()
{
    const NotebookPtr book = notebookTitled(QStringLiteral("Biología"));
    co_await clickInWindow("home-tab-notes");
    NotebookCard *card = nullptr;
    // Runs on each poll. The pointer is cleared first, so a card found on an earlier poll that has
    // since gone is not kept.
    const auto cardShown = [&card] {
        card = nullptr;
        for (NotebookCard *c : mainWindow->findChildren<NotebookCard *>())
            if (c->isVisible() && c->look().title == QLatin1String("Biología"))
                card = c;
        return card != nullptr;
    };
    if (!co_await until(cardShown, 20000))
        throw Failure("no card of Biología");
    reveal(card);
    co_await clickInWindow(card->findChild<QWidget *>(QStringLiteral("notebook-open")));
    EditorScreen *editor = nullptr;
    // The page is part of the condition because it is read right after the wait; a visible editor
    // that has no page yet is not enough.
    const auto opened = [&editor] {
        editor = mainWindow->findChild<EditorScreen *>();
        return editor && editor->isVisible() && editor->_page;
    };
    if (!co_await until(opened, 20000))
        throw Failure("the editor did not open");
    const NotePagePtr page = editor->_page;
    report(QStringLiteral("typing-page=") + page->id);
    co_await shot(QStringLiteral("typing-1-page"));

    co_await clickInWindow("toolbar-page-text");
    const auto field = [&editor] { return editor->pageTextField() && editor->pageTextField()->isVisible(); };
    if (!co_await until(field, 10000))
        throw Failure("no page text field");
    co_await QCoro::sleepFor(600ms); // the view settles
    // The ink is measured in page units and the click is made in frame pixels, so both coordinates
    // are multiplied by this ratio. With a frame half as wide as the page's units, y 390 would
    // become pixel 195.
    QWidget *frame = editor->viewer()->frame();
    const double scale = frame->width() / page->width;
    // Three lines and a half under the ink's bottom.
    const double clickY = inkBottom(*page) + 98;
    const QPoint at(int(120 * scale), int(clickY * scale));
    report(QStringLiteral("typing-click-line=%1").arg(int((clickY - 40) / 28)));
    report(QStringLiteral("typing-ink-line=%1").arg(int((inkBottom(*page) - 40) / 28)));
    // The point is mapped from the frame to the viewer before the check, so 0 means that it lies
    // outside the viewer's visible rectangle and the press could not stand for one the student
    // makes.
    report(QStringLiteral("typing-click-shown=%1")
               .arg(editor->viewer()->rect().contains(frame->mapTo(editor->viewer(), at))));
    co_await clickInWindow(frame, at);
    typeInWindow(QStringLiteral("Hola apuntes"));
    // Polls the page's stored text and not the field, so success means that the keys went all the
    // way into the notebook's data.
    const auto typed = [page] { return page->recognizedText.contains(QLatin1String("Hola apuntes")); };
    // Running out of time is reported as 0 and not thrown, so the later lines of the report are
    // still written for the test to show.
    report(QStringLiteral("typing-typed=%1").arg(co_await until(typed, 10000)));
    // QFontInfo describes the font really used on screen, which can differ from the one the field
    // asked for.
    report(QStringLiteral("typing-font-px=%1").arg(QFontInfo(editor->pageTextField()->font()).pixelSize()));
    co_await shot(QStringLiteral("typing-2-typed"));
    co_await clickInWindow("toolbar-page-text");
    co_await QCoro::sleepFor(300ms);
    const QString text = page->recognizedText;
    report(QStringLiteral("typing-lines-before=%1").arg(text.indexOf(QLatin1String("Hola")) < 0
                                                            ? -1
                                                            : int(text.left(text.indexOf(QLatin1String("Hola"))).count(u'\n'))));
    co_await shot(QStringLiteral("typing-3-after"));
    co_await clickInWindow("editor-back");
    // Waits for the notebook to be written before the next part of the road starts.
    co_await home().controller().flush();
}

// Two questions to the notes, the second about something else.
QCoro::Task<> asking()
{
    co_await clickInWindow("tour-study-tab");
    co_await clickInWindow("tool-forum");
    co_await shown("ask-input");
    // The question is taken by value because the coroutine is suspended several times before
    // typing it; the copy in its frame lives as long as the coroutine does.
    const auto askOne = [](QString question) -> QCoro::Task<> {
        QWidget *input = co_await shown("ask-input");
        co_await clickInWindow(input);
        typeInWindow(question);
        co_await clickInWindow("ask-send");
        // Both halves matter: an earlier answer still on show would satisfy the second half alone
        // while the new question is being worked on.
        const auto answered = [] {
            return visibleNamed("ask-progress").isEmpty() && !visibleNamed("ask-answer").isEmpty();
        };
        if (!co_await until(answered, 60000))
            throw Failure("no answer");
        co_await QCoro::sleepFor(300ms);
    };
    const QString first = QStringLiteral("Que es la mitocondria?");
    co_await askOne(first);
    const QString second = QStringLiteral("Que es la Revolucion Industrial?");
    co_await askOne(second);
    QStringList consulted;
    // Gathered after both questions, so the labels of all visible answers are joined in one line.
    // Widgets of that name that aren't plain text are passed over.
    for (QWidget *w : visibleNamed("ask-consulted"))
        if (auto *text = qobject_cast<shell_parts::PlainText *>(w))
            consulted << text->text();
    report(QStringLiteral("ask-consulted=") + consulted.join(QStringLiteral(" | ")));
    // Counts the labels that contain the phrase, not its occurrences. The phrase is Spanish, so
    // this count means something only while the program is in Spanish.
    report(QStringLiteral("ask-with-context=%1")
               .arg(consulted.filter(QStringLiteral("con tu pregunta anterior")).size()));
    co_await shot(QStringLiteral("ask-two-questions"));
    if (core::Navigator *nav = core::Navigator::of(mainWindow->findChild<HomeScreen *>()))
        nav->pop();
    co_await QCoro::sleepFor(400ms);
}

// The notebook's pages reviewed before studying them: the page written by
// hand alone comes with an empty text.
QCoro::Task<> reviewing()
{
    const NotebookPtr book = notebookTitled(QStringLiteral("Biología"));
    co_await clickInWindow("tour-study-tab");
    co_await clickInWindow("format-Quiz");
    StudyScreen *screen = nullptr;
    const auto opened = [&screen] {
        screen = mainWindow->findChild<StudyScreen *>();
        return screen && screen->isVisible();
    };
    if (!co_await until(opened, 20000))
        throw Failure("no study screen");
    // The encoded name is kept in a local variable because the click takes a bare pointer into it,
    // which must stay valid until the awaited click ends.
    const QByteArray cover = ("study-cover-" + book->id).toUtf8();
    co_await clickInWindow(cover.constData());
    co_await QCoro::sleepFor(400ms);
    co_await clickInWindow("study-primary");
    // Step 1 alone is not enough: the page is read right after the wait and its id is reported, so
    // it must be there already.
    const auto reviewing = [&screen] { return screen->step() == 1 && screen->pageUnderReview(); };
    if (!co_await until(reviewing, 20000))
        throw Failure("no review");
    const NotePagePtr page = screen->pageUnderReview();
    report(QStringLiteral("review-page=") + page->id);
    report(QStringLiteral("review-queue=%1").arg(screen->reviewQueue().size()));
    co_await QCoro::sleepFor(300ms);
    const QList<QWidget *> notes = visibleNamed("study-review-empty");
    // A missing note, or a widget of another type, becomes a null pointer. It is then reported as
    // an empty text and a 0 for the button, and the test fails on those values instead of the road
    // stopping here.
    auto *note = notes.isEmpty() ? nullptr : qobject_cast<InlineMessage *>(notes.first());
    report(QStringLiteral("review-empty-note=") + (note ? note->messageText()->text() : QString()));
    report(QStringLiteral("review-offers-conversion=%1")
               .arg(note && note->actionButton() && note->actionButton()->isVisible()));
    co_await shot(QStringLiteral("review-empty-text"));
    co_await clickInWindow("study-review-accept");
    // A fixed pause, because the expected outcome is that nothing changes, which leaves no
    // condition to poll for.
    co_await QCoro::sleepFor(500ms);
    // Gives 1 only if all four hold: the review is still open, it shows the same page, no text was
    // accepted for that page, and the page is still selected.
    report(QStringLiteral("review-kept=%1").arg(screen->step() == 1 && screen->pageUnderReview() == page
                                                && !screen->acceptedTexts().contains(page->id)
                                                && screen->selectedIds().contains(page->id)));
    co_await shot(QStringLiteral("review-after-use"));
    if (core::Navigator *nav = core::Navigator::of(screen))
        nav->pop();
    co_await QCoro::sleepFor(400ms);
}

// The notebook's pages of text prepared as a mind map, then opened from the
// study tab and read in every look.
QCoro::Task<> readingTheMap()
{
    NotesController &controller = home().controller();
    const NotebookPtr book = notebookTitled(QStringLiteral("Biología"));
    std::vector<NotePagePtr> written;
    json::Array pages;
    // The two lists grow together, so their entries match by position. The stroke check keeps out
    // the handwritten page, which has had words typed on it by now and would pass the text check
    // alone; the three course pages and the page of one concept remain.
    for (const NotePagePtr &page : book->pages)
        if (!page->allText().trimmed().isEmpty() && page->strokes.empty()) {
            written.push_back(page);
            pages.push_back(StudyRepository::source(*page, page->allText()));
        }
    const StudySource source(book->id, book->title, written);
    StudyRepository &repository = StudyRepository::of(controller);
    PreparationJobs &jobs = PreparationJobs::of(controller);
    // Static, so the running task outlives this coroutine, also when the wait below throws.
    static std::optional<QCoro::Task<PreparationJobPtr>> run;
    run.emplace(jobs.start(QStringLiteral("Mapa mental"), repository, 0, source, pages));
    // The job's own status is polled instead of awaiting the task, which puts a limit of 240
    // seconds on the preparation.
    const auto done = [&jobs] { return jobs.job() && jobs.job()->status == JobStatus::done; };
    if (!co_await until(done, 240000))
        throw Failure("the map was not prepared");
    // The id is taken before the job is dismissed; the tile to open further down is found by it.
    const QString setId = json::qstr(jobs.job()->result->at("id").as_string());
    jobs.job()->dismissed = true;
    jobs.dismiss();

    co_await clickInWindow("tour-study-tab");
    const QByteArray bucket = ("bucket-book:" + book->id).toUtf8();
    co_await clickInWindow(bucket.constData());
    const QByteArray tile = ("material-" + setId).toUtf8();
    QWidget *tileWidget = co_await shown(tile.constData());
    reveal(tileWidget);
    auto *tileCard = tileWidget->findChild<AppCard *>();
    // A tile that holds a card is pressed on the card's own pressable widget, any other on itself.
    // The cast gives both branches one pointer type.
    co_await clickInWindow(tileCard ? static_cast<QWidget *>(tileCard->pressable()) : tileWidget);
    auto *view = co_await shownAs<MindMapView>("material-mind-map");
    const MindMapModel &model = view->model();
    QStringList labels, keys;
    int pageNodes = 0;
    // The root is left out of the labels and the counts. Keys are added in step with labels, so
    // equal keys reveal two nodes for the same concept even if their labels are spelled
    // differently.
    for (const MindNode *n : model.nodes()) {
        if (n->depth == 0)
            continue;
        labels << n->label;
        keys << text_analysis::conceptKey(n->label);
        pageNodes += n->label.contains(QStringLiteral(" › "));
    }
    // Going through the distinct keys counts each repeated concept once: a, b, a, a gives 1. Going
    // through the list itself would give 3.
    int repeated = 0;
    for (const QString &key : QSet<QString>(keys.begin(), keys.end()))
        repeated += keys.count(key) > 1;
    report(QStringLiteral("map-labels=") + labels.join(u'|'));
    report(QStringLiteral("map-page-nodes=%1").arg(pageNodes));
    report(QStringLiteral("map-repeated-concepts=%1").arg(repeated));
    // The word looked for goes through the same key function as the labels, so the comparison is
    // by concept and not by spelling.
    report(QStringLiteral("map-osmosis=%1").arg(keys.contains(text_analysis::conceptKey(QStringLiteral("Ósmosis")))));
    report(QStringLiteral("map-links=%1").arg(model.links().size()));

    // Each look: the map in its place, then full screen.
    const QString size = QStringLiteral("%1x%2").arg(mainWindow->width()).arg(mainWindow->height());
    // Four rounds: light then dark in Spanish, then the same in English. The size, theme and
    // language go into the names of the pictures, as in "map-1280x720-dark-es", so no round
    // overwrites another's.
    for (const char *language : {"es", "en"})
        for (const bool dark : {false, true}) {
            appearance::appAppearance().setValue(dark ? appearance::ThemeMode::dark : appearance::ThemeMode::light);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            const QString look = QStringLiteral("%1-%2-%3").arg(size, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                               QLatin1String(language));
            // The view is looked up again after each change of theme and language instead of
            // relying on the pointer found before the loop.
            auto *shownView = co_await shownAs<MindMapView>("material-mind-map");
            reveal(shownView);
            co_await shot(QStringLiteral("map-") + look);
            co_await clickInWindow("mind-map-expand");
            co_await shown("mind-map-page");
            co_await shot(QStringLiteral("map-full-") + look);
            // Leaves the full-screen page, since the next round starts from the map in its place.
            if (core::Navigator *nav = core::Navigator::of(shownView))
                nav->pop();
            co_await QCoro::sleepFor(400ms);
        }
    // The last round ends in English. Without this reset, the language step that follows would
    // find "en" already set and its wait would pass whether or not the press worked.
    appearance::appAppearance().setValue(appearance::ThemeMode::light);
    app_language::appLanguage().setValue(QStringLiteral("es"));
    if (core::Navigator *nav = core::Navigator::of(view))
        nav->pop();
    co_await QCoro::sleepFor(400ms);
}

// The program switched to English from the profile: the files written.
QCoro::Task<> switchingLanguage()
{
    NotesController &controller = home().controller();
    // Writes whatever the earlier parts left pending before counting starts, so that page files
    // from those parts aren't put down to the language change.
    co_await controller.flush();
    // Static, so the hook can use them without capturing anything and they still exist if a
    // failure leaves the hook installed. Atomic, so counting doesn't depend on which thread saves.
    static std::atomic<int> pages{0}, files{0};
    FileLibraryStore::setStepHookForTests([](int, FileLibraryStore::SaveStep kind, const QString &path) {
        if (kind != FileLibraryStore::SaveStep::writeFile)
            return;
        // A page file adds to both counters, any other file only to the first.
        ++files;
        pages += path.contains(QLatin1String("/pages/"));
    });
    co_await clickInWindow("tour-profile-tab");
    auto *languages = co_await shownAs<SegmentedPillsBase>("profile-language");
    reveal(languages);
    co_await clickInWindow(languages->segment(1));
    const auto english = [] { return app_language::appLanguage().value() == QLatin1String("en"); };
    if (!co_await until(english, 10000))
        throw Failure("still in Spanish");
    // The hook stays in place through this flush, because the writes that the change causes may
    // still be waiting for it. It is removed only afterwards.
    co_await controller.flush();
    FileLibraryStore::setStepHookForTests({});
    report(QStringLiteral("language-files-written=%1").arg(files.load()));
    report(QStringLiteral("language-page-files-written=%1").arg(pages.load()));
    co_await shot(QStringLiteral("language-english"));
}

} // namespace

// The order matters. Login comes before anything is asked, typing gives the handwritten page its
// text before the map's pages are chosen, and the language changes last because the earlier parts
// look for Spanish wording.
QCoro::Task<> studyRoad()
{
    co_await shown("main-pages", 30000);
    const QStringList user = qEnvironmentVariable("VELORA_ROAD_USER").split(u':');
    co_await AccountService::instance().login(user.value(0), user.value(1));
    co_await typing();
    co_await asking();
    co_await reviewing();
    co_await readingTheMap();
    co_await switchingLanguage();
}
