// The import options screen, driven as a person would on a navigator.
#include "import/import_options.h"

#include "controller.h"
#include "page_preview.h"
#include "pdf_service.h"
#include "storage.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/fonts.h"
#include "ui/navigator.h"
#include "ui/widget_fixture.h"
#include "import/importer.h"

#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <map>

namespace {

// Two material pages (wide slides) in an import folder.
QStringList previewImages()
{
    // The folder name has the digits-hyphen-digits form of an import id.
    const QString folder = test_env::freshDir(QStringLiteral("pdf-imports/1-1"));
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        QImage image(900, 600, QImage::Format_RGB32);
        image.fill(QColor(0xF4, 0xF1, 0xEA));
        QPainter p(&image);
        p.fillRect(QRect(60, 60, 780, 90), QColor(0x33, 0x66, 0x99));
        for (int line = 0; line < 6; ++line)
            p.fillRect(QRect(60, 200 + line * 60, 600 - line * 50, 22), QColor(0x55, 0x55, 0x55));
        // The box is red on the first page and green on the second, so the two can be told apart
        // in a screenshot.
        p.fillRect(QRect(700, 420, 140, 120), i == 0 ? QColor(0xB7, 0x48, 0x48) : QColor(0x19, 0x75, 0x6B));
        // The painter must let go of the image before it is saved; it would otherwise still be
        // active on it at that point.
        p.end();
        paths << folder + QStringLiteral("/page-%1.png").arg(i);
        image.save(paths.back());
    }
    return paths;
}

// The aspect 1.5 matches the 900 × 600 images of previewImages. Without images there is no aspect
// either, so such a preview tells the screen nothing about the pages' shape.
ImportPreview pdfPreview(int pages, QStringList images = {})
{
    return {ImportKind::pdf, QStringLiteral("Biología celular: apuntes del primer parcial"), pages, images,
            images.isEmpty() ? std::nullopt : std::optional<double>(1.5)};
}

// A PDF of `pages` wide pages, picked at once into a new import folder; each
// page renders as a plain PNG whose text names it.
class PagesPdf : public PdfService {
public:
    explicit PagesPdf(int pages) : _pages(pages) {}
    QCoro::Task<std::optional<PdfImportSource>> pick() const override
    {
        // Uses the real ImportFiles, so a pick leaves a folder on disk, and the cancelled import
        // can be checked for having removed it.
        QCoro::Task<std::pair<QString, QString>> creating = ImportFiles::instance().create();
        const auto [id, folder] = co_await std::move(creating);
        folders[id] = folder;
        co_return PdfImportSource{id, QStringLiteral("Tema 2"), _pages};
    }
    // The index counts from 0 and the text from 1, so index 0 gives "Página 1". The parameters are
    // taken by value and therefore live in the coroutine's frame across the co_await. An id that
    // pick() did not hand out makes folders.at throw.
    QCoro::Task<PdfPageResult> page(QString importId, qint64 index, QStringList) const override
    {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QCoro::Task<QString> writing = ImportFiles::instance().writePage(folders.at(importId), int(index), png);
        const QString path = co_await std::move(writing);
        co_return PdfPageResult{QStringLiteral("Página %1").arg(index + 1), path, QStringLiteral("ready"), false};
    }
    bool available() const override { return true; }

    // Mutable because pick() is const and still has to record its folder. It keeps the ids of
    // cancelled imports as well, which lets a test look for folders left behind.
    mutable std::map<QString, QString> folders;

private:
    int _pages;
};

// Puts a navigator in the test window and drives the options screen on it through mouse and key
// events. open() starts the question and returns while it is still unanswered; the test then taps
// and types, and waits for `done` before it reads `chosen`. The helpers look widgets up by object
// name on the screen that is on top, so they need an open screen.
class ImportOptionsTest : public UiTest {
public:
    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(900, 760);
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the screen is as wide as the window, which the test of the 719 and 720
        // widths relies on.
        layout->setContentsMargins(0, 0, 0, 0);
        // The plain widget is the home screen, so a depth of 1 means that no other screen is open.
        navigator = new core::Navigator(new QWidget);
        layout->addWidget(navigator);
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("options-library")));
        controller = std::make_unique<NotesController>(store, Library{});
    }
    void TearDown() override
    {
        // The controller goes first, before the base fixture takes down what its own SetUp made.
        controller.reset();
        UiTest::TearDown();
    }

    // Opens the screen through chooseImportOptions; the outcome lands in `chosen`.
    ImportOptionsScreen *open(ImportPreview preview)
    {
        // Clears the previous outcome. In tests that open the screen several times, the wait for
        // `done` would otherwise end at once with the old answer.
        done = false;
        chosen.reset();
        (void)run(std::move(preview));
        // Waits for an options screen on top. The previous one has to be closed by then, or the
        // wait would be satisfied by it and the old screen returned.
        test_env::waitUntil([&] { return screen() != nullptr; });
        QTest::qWait(10);
        return screen();
    }
    // A QCoro task starts when it is called and goes on after its handle is dropped, which is why
    // open() can discard it. `chosen` is written before `done`, so a test that sees `done` can
    // read the result; an empty `chosen` then means the screen was left without options.
    QCoro::Task<void> run(ImportPreview preview)
    {
        QCoro::Task<std::optional<ImportOptions>> asking =
            import_options::chooseImportOptions(navigator->home(), *controller, std::move(preview));
        chosen = co_await asking;
        done = true;
    }
    // Null when the top widget is of another class, for example the home screen after closing;
    // open() relies on this to tell whether the screen has appeared.
    ImportOptionsScreen *screen() const { return qobject_cast<ImportOptionsScreen *>(navigator->top()); }
    template <class W = QWidget>
    W *find(const char *key) const
    {
        // Null both when no options screen is on top and when no child of class W has this name.
        // Hidden children are found too, so visibility needs a check of its own.
        return screen() ? screen()->findChild<W *>(QString::fromUtf8(key)) : nullptr;
    }
    void tap(const char *key)
    {
        auto *w = find<Pressable>(key);
        // On failure this leaves tap() only, and the test goes on with its next line.
        ASSERT_TRUE(w) << key;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void type(const char *key, const QString &text)
    {
        auto *field = find<AppTextField>(key);
        ASSERT_TRUE(field) << key;
        auto *edit = qobject_cast<QLineEdit *>(field->editor());
        // Selecting first makes the typed keys replace the old text instead of adding to it.
        edit->selectAll();
        // An empty text sends no keys at all, so the selected text is deleted with Backspace
        // below. Real key events are used so that the screen reacts as it does to typing.
        QTest::keyClicks(edit, text.isEmpty() ? QString() : text);
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
    }
    bool importEnabled() const { return find<AppButton>("import-confirm")->isActive(); }
    QString rangeError() const
    {
        auto *message = find<InlineMessage>("import-range-error");
        // The message widget exists even when there is no error, so its text counts only while it
        // is visible; an empty result means no error is shown.
        return message->isVisible() ? message->messageText()->shownText() : QString();
    }
    QString rangeNote() const
    {
        auto *note = find<AppText>("import-range-note");
        return note->isVisible() ? note->shownText() : QString();
    }

    // Belongs to the window through its layout; the fixture does not delete it.
    core::Navigator *navigator = nullptr;
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    bool done = false;
    std::optional<ImportOptions> chosen;
};

} // namespace

TEST_F(ImportOptionsTest, ChoicesGiveTheLayoutPaperAndRange)
{
    // Remembered choices must be in the library before the screen opens, as they decide its
    // starting state: "top" stored under "wide" shows as the arrangement below for this 1.5
    // aspect, and "grid" as the paper.
    controller->libraryForTests().importChoices["wide"] = "top";
    controller->libraryForTests().importChoices["paper"] = "grid";
    ImportOptionsScreen *s = open(pdfPreview(10, previewImages()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->choice(), _Choice::below);
    EXPECT_EQ(s->paper(), PaperStyle::grid);
    EXPECT_TRUE(find<_Chip>("import-paper-grid")->isSelected());
    EXPECT_EQ(find<AppText>("import-count")->shownText(), QStringLiteral("10 páginas"));

    // Beside, material on the right, dotted paper: the previews follow at once.
    tap("import-choice-beside");
    // Beside starts with the material on the left; the switch turns that into PageLayout::right.
    tap("import-swap");
    tap("import-paper-dots");
    tap("import-paper-dots"); // tapping the chosen chip keeps it
    EXPECT_EQ(s->_layout(), PageLayout::right);
    EXPECT_EQ(find<_Switch>("import-swap")->label(), QStringLiteral("Material a la derecha"));
    // Read directly after the taps, with no wait, so the previews have to be updated within the
    // click itself.
    for (PagePreview *preview : s->shownPreviews()) {
        EXPECT_EQ(preview->page()->layout, QStringLiteral("right"));
        EXPECT_EQ(preview->page()->paper, PaperStyle::dots);
    }
    // Only the material: no switch and no paper, but the paper is still given.
    tap("import-choice-material");
    // The widgets are still there and merely hidden, hence a check of visibility and not of
    // presence.
    EXPECT_FALSE(find("import-swap")->isVisible());
    EXPECT_FALSE(find("import-paper-dots")->isVisible());

    tap("import-some-pages");
    type("import-first-page", "3");
    type("import-last-page", "7");
    EXPECT_EQ(rangeError(), QString());
    tap("import-confirm");
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    ASSERT_TRUE(chosen);
    // Material alone gives the full layout whatever the switch said before, while the dotted paper
    // chosen earlier is still handed over.
    EXPECT_EQ(chosen->layout, PageLayout::full);
    EXPECT_EQ(chosen->paper, PaperStyle::dots);
    EXPECT_EQ(chosen->first, 3);
    EXPECT_EQ(chosen->last, 7);
    // The options screen has been taken off the navigator and only the home screen remains.
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(ImportOptionsTest, TheRangeIsCheckedAsItIsTyped)
{
    // 600 pages exceed the 500 allowed at a time, so the whole document is barred and the fields
    // start at 1 and 500.
    ImportOptionsScreen *s = open(pdfPreview(600));
    ASSERT_TRUE(s);
    // A long PDF opens on a few pages: the whole document cannot be taken.
    EXPECT_TRUE(s->somePages());
    EXPECT_TRUE(find<_Chip>("import-some-pages")->isSelected());
    EXPECT_FALSE(find<_Chip>("import-all-pages")->isChipEnabled());
    EXPECT_EQ(find<_Chip>("import-all-pages")->label(), QStringLiteral("Todas (600)"));
    EXPECT_EQ(find<AppTextField>("import-first-page")->text(), QStringLiteral("1"));
    EXPECT_EQ(find<AppTextField>("import-last-page")->text(), QStringLiteral("500"));
    EXPECT_TRUE(rangeNote().startsWith(QStringLiteral("Este PDF es muy largo")));
    EXPECT_TRUE(importEnabled());

    const QString between = QStringLiteral("Escribe páginas entre 1 y 600.");
    // Pages 1 to 501 are one too many, whereas 101 to 600 are exactly 500 and pass, spaces around
    // the number included. From 1 to 700 is also too many, but the answer is the bounds message,
    // so bounds are checked before the count. Text that is no number gets that message as well.
    // The valid row has to stay last, because the range left in the fields is imported after the
    // loop.
    const struct {
        QString first, last, error;
    } cases[] = {
        {"10", "5", QStringLiteral("La primera página va antes que la última.")},
        {"1", "501", QStringLiteral("Elige hasta 500 páginas cada vez.")},
        {"0", "5", between},
        {"", "5", between},
        {"1", "700", between},
        {"x", "5", between},
        {" 101 ", "600", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.first + "–" + c.last).toStdString());
        type("import-first-page", c.first);
        type("import-last-page", c.last);
        EXPECT_EQ(rangeError(), c.error);
        EXPECT_EQ(importEnabled(), c.error.isEmpty());
        // Note and error take turns: one of them is shown, not both and not neither.
        EXPECT_EQ(rangeNote().isEmpty(), !c.error.isEmpty());
    }
    tap("import-confirm");
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(chosen->first, 101);
    EXPECT_EQ(chosen->last, 600);

    // 200 pages: all of them, with the shorter note; no fields.
    open(pdfPreview(200));
    EXPECT_TRUE(find<_Chip>("import-all-pages")->isSelected());
    EXPECT_TRUE(find<_Chip>("import-all-pages")->isChipEnabled());
    EXPECT_FALSE(find("import-first-page")->isVisible());
    EXPECT_TRUE(rangeNote().startsWith(QStringLiteral("Las páginas se preparan poco a poco")));
    tap("import-confirm");
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    // The whole document is expressed by leaving both ends unset, not as 1 to 200.
    EXPECT_EQ(chosen->first, std::nullopt);
    EXPECT_EQ(chosen->last, std::nullopt);
}

TEST_F(ImportOptionsTest, WhatEachKindOfImportShows)
{
    // The page section is expected in none of these rows: a PDF of one page leaves nothing to
    // choose, and the other kinds do not offer it even with 30 photos. The Word preview has 0
    // pages, for which the count is hidden instead of reading zero.
    const struct {
        const char *name;
        ImportPreview preview;
        QString count; // "" for none
        bool pages;    // the page section is offered
        bool officeNote;
    } cases[] = {
        {"one-page PDF", pdfPreview(1), QStringLiteral("1 página"), false, false},
        {"30 photos", {ImportKind::images, QStringLiteral("Fotos"), 30, {}, 1.3}, QStringLiteral("30 páginas"), false,
         false},
        {"Word", {ImportKind::document, QStringLiteral("Tema"), 0, {}, 0.77}, QString(), false, true},
        {"one slide", {ImportKind::slides, QStringLiteral("Clase"), 1, {}, 1.77}, QStringLiteral("1 diapositiva"),
         false, true},
        {"twelve slides", {ImportKind::slides, QStringLiteral("Clase"), 12, {}, 1.77},
         QStringLiteral("12 diapositivas"), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.preview);
        auto *count = find<AppText>("import-count");
        EXPECT_EQ(count->isVisible() ? count->shownText() : QString(), c.count);
        EXPECT_EQ(find("import-all-pages")->isVisible(), c.pages);
        // Tests whether the note exists, not whether it is visible, so the screen must not even
        // create it for PDFs and photos.
        EXPECT_EQ(find("import-office-note") != nullptr, c.officeNote);
        tap("import-confirm");
        ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
        EXPECT_EQ(chosen->first, std::nullopt);
    }
}

TEST_F(ImportOptionsTest, DefaultsPickTheirArrangementAndTheScreenClosesWithNothing)
{
    // Each layout splits into an arrangement and a switch: bottom is below with the switch on,
    // right is beside with it on. Blank paper stays blank when there is room for notes, but with
    // the full layout the screen shows lines instead.
    const struct {
        PageLayout layout;
        PaperStyle paper;
        _Choice choice;
        bool swapped;
        PaperStyle shownPaper;
    } cases[] = {
        {PageLayout::full, PaperStyle::blank, _Choice::material, false, PaperStyle::lines},
        {PageLayout::top, PaperStyle::blank, _Choice::below, false, PaperStyle::blank},
        {PageLayout::bottom, PaperStyle::dots, _Choice::below, true, PaperStyle::dots},
        {PageLayout::left, PaperStyle::grid, _Choice::beside, false, PaperStyle::grid},
        {PageLayout::right, PaperStyle::lines, _Choice::beside, true, PaperStyle::lines},
    };
    for (const auto &c : cases) {
        // Built directly, without navigator or library, so the defaults passed in are the only
        // source of the starting state.
        ImportOptionsScreen s(pdfPreview(3), {c.layout, c.paper, {}, {}});
        EXPECT_EQ(s.choice(), c.choice);
        EXPECT_EQ(s.swapped(), c.swapped);
        EXPECT_EQ(s.paper(), c.shownPaper);
        // Putting arrangement and switch together again must give back the layout that came in.
        EXPECT_EQ(s._layout(), c.layout);
    }

    // "Cancelar", the close button and the back key all leave without options.
    for (const char *key : {"import-cancel", "import-close", ""}) {
        SCOPED_TRACE(key);
        open(pdfPreview(3));
        // Tests the first character: the empty last entry has no button and stands for the Escape
        // key.
        if (*key)
            tap(key);
        else
            QTest::keyClick(screen(), Qt::Key_Escape);
        ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
        EXPECT_FALSE(chosen);
        EXPECT_EQ(navigator->depth(), 1);
    }
}

TEST_F(ImportOptionsTest, NarrowScreensShowOnePreviewInALowerPanel)
{
    const QStringList images = previewImages();
    // The two sides of the border: 719 gives one preview in a panel 260 high, 720 gives two in one
    // 360 high.
    for (const int width : {719, 720}) {
        SCOPED_TRACE(width);
        window->resize(width, 760);
        ImportOptionsScreen *s = open(pdfPreview(10, images));
        QTest::qWait(10);
        // Without this the case could pass or fail at some other width than the one meant.
        ASSERT_EQ(s->width(), width);
        EXPECT_EQ(s->shownPreviews().size(), width < 720 ? 1 : 2);
        EXPECT_EQ(s->previewPanelHeight(), width < 720 ? 260 : 360);
        tap("import-cancel");
        ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    }
}

// The library's entry point: the picked PDF's first pages on this screen, then
// the notebook made with the options chosen, or nothing left when cancelled.
TEST_F(ImportOptionsTest, TheImportEntryPointAsksOverTheScreenAndImports)
{
    // Shared with the importer, so that the test can still read the recorded folders after the
    // imports.
    auto pdf = std::make_shared<PagesPdf>(3);
    Importer &importer = Importer::of(*controller);
    importer.setPdfService(pdf);
    const NotebookFolder course = controller->addFolder(QStringLiteral("Química"), std::nullopt);
    // An older notebook, so that finding the import at the front of the list means something.
    controller->addNotebook(QStringLiteral("Antes"), 0xFF336699, std::nullopt);
    bool ended = false;
    // The lambda is a coroutine and reaches its captures through the closure, so it must stay a
    // named object that outlives the run. Calling a temporary lambda here would leave the captures
    // dangling after the first suspension.
    const auto start = [&]() -> QCoro::Task<void> {
        ended = false;
        QCoro::Task<void> importing =
            import_options::importFile(navigator->home(), *controller, ImportKind::pdf, course.id);
        co_await std::move(importing);
        ended = true;
    };

    (void)start();
    ASSERT_TRUE(test_env::waitUntil([&] { return screen() != nullptr; }));
    // The importer counts as busy while the screen is still waiting for an answer, before any
    // notebook exists.
    EXPECT_TRUE(importer.busy());
    EXPECT_EQ(screen()->preview().pages, 3);
    // Only two of the three pages are rendered for the preview.
    EXPECT_EQ(screen()->preview().images.size(), 2);
    EXPECT_EQ(find<AppText>("import-count")->shownText(), QStringLiteral("3 páginas"));
    tap("import-paper-grid");
    tap("import-confirm");
    ASSERT_TRUE(test_env::waitUntil([&] { return ended; }));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_FALSE(importer.busy());
    EXPECT_EQ(importer.message(), QStringLiteral("PDF preparado. Revisa el texto antes de analizarlo."));
    // The new notebook comes before "Antes". The reference is used again after the cancelled run,
    // which must leave the library alone.
    const Notebook &made = *controller->library().notebooks.front();
    EXPECT_EQ(importer.lastImportedId(), made.id);
    EXPECT_EQ(made.title, QStringLiteral("Tema 2"));
    EXPECT_EQ(made.folderId, course.id);
    ASSERT_EQ(made.pages.size(), 3u);
    for (const NotePagePtr &page : made.pages) {
        EXPECT_EQ(page->pdfStatus, QStringLiteral("ready"));
        EXPECT_EQ(page->paper, PaperStyle::grid);
        // pdfPage counts from 0 while the text written by PagesPdf counts from 1; a match shows
        // that each page got its own text.
        EXPECT_EQ(page->pdfText, QStringLiteral("Página %1").arg(page->pdfPage + 1));
    }

    // Cancelled: no notebook and no import folder left.
    (void)start();
    ASSERT_TRUE(test_env::waitUntil([&] { return screen() != nullptr; }));
    tap("import-cancel");
    ASSERT_TRUE(test_env::waitUntil([&] { return ended; }));
    // "Antes" and the first import; the cancelled run adds none.
    EXPECT_EQ(controller->library().notebooks.size(), 2u);
    EXPECT_EQ(importer.message(), std::nullopt);
    // Both runs picked a PDF and so made a folder. Only the one whose id the kept notebook's pages
    // carry may still exist.
    ASSERT_EQ(pdf->folders.size(), 2u);
    for (const auto &[id, folder] : pdf->folders)
        EXPECT_EQ(QDir(folder).exists(), id == made.pages.front()->pdfId) << id.toStdString();
}

TEST(LayoutGlyph, WritingLinesGoWhereTheNotesGo)
{
    const QColor material(0x33, 0x66, 0x99), line(0xAA, 0x11, 0x11);
    const auto draw = [&](PageLayout layout) {
        QImage image(440, 440, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        _LayoutGlyph::paintGlyph(p, QRectF(0, 0, 440, 440), layout, material, line);
        return image;
    };
    // Reddish pixels (the lines and outline) and bluish ones (the material) by region.
    const auto count = [](const QImage &image, QRect region, bool red) {
        int n = 0;
        // QRect::bottom() is the last row inside the rectangle, so <= covers the region exactly.
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += red ? c.red() - c.blue() > 40 : c.blue() - c.red() > 40;
            }
        return n;
    };
    // Full: the material fills the page, no writing lines.
    const QImage full = draw(PageLayout::full);
    // The region has 140 × 140 = 19600 pixels, so more than three quarters must be material.
    EXPECT_GT(count(full, QRect(150, 150, 140, 140), false), 15000);
    EXPECT_EQ(count(full, QRect(150, 150, 140, 140), true), 0);
    // Top: material above, lines below it.
    const QImage top = draw(PageLayout::top);
    EXPECT_GT(count(top, QRect(150, 40, 140, 40), false), 2000);
    // The region has 14000 pixels, but the lines cover only part of it, hence the low bound of
    // 500.
    EXPECT_GT(count(top, QRect(150, 300, 140, 100), true), 500);
    EXPECT_EQ(count(top, QRect(150, 300, 140, 100), false), 0);
    // Left: material on the left, lines to its right and beneath it.
    const QImage left = draw(PageLayout::left);
    EXPECT_GT(count(left, QRect(20, 150, 40, 40), false), 500);
    EXPECT_GT(count(left, QRect(300, 150, 100, 100), true), 500);
}

// The screen in both themes and both languages, under
// <build>/screenshots/import_options/ for review.
TEST_F(ImportOptionsTest, Screenshots)
{
    // Loaded before a screen is built, so that text is measured and drawn with the program's
    // fonts.
    fonts::ensureLoaded();
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/import_options");
    QDir().mkpath(dir);
    const QStringList images = previewImages();
    struct Shot {
        const char *name;
        QSize window;
        ImportPreview preview;
        // Runs on the open screen just before the picture is taken, and brings it into the state
        // to be shown.
        std::function<void(ImportOptionsTest &)> arrange;
    };
    const std::vector<Shot> shots = {
        {"pdf_beside", {900, 900}, pdfPreview(10, images),
         [](ImportOptionsTest &t) {
             t.tap("import-choice-beside");
             t.tap("import-paper-grid");
         }},
        {"pdf_long_range_error", {900, 1400}, pdfPreview(600, images),
         [](ImportOptionsTest &t) { t.type("import-first-page", "0"); }},
        {"word", {900, 900}, {ImportKind::document, "Tema 3. Genética mendeliana", 0, images.mid(0, 1), 1.5},
         [](ImportOptionsTest &) {}},
        {"narrow_photos", {480, 900}, {ImportKind::images, "Fotos 2025-03-14", 3, images, 1.5},
         [](ImportOptionsTest &) {}},
    };
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            // Theme and language are set before open(), so each screen is built with them from the
            // start.
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            for (const Shot &shot : shots) {
                SCOPED_TRACE(shot.name);
                window->resize(shot.window);
                open(shot.preview);
                shot.arrange(*this);
                QTest::qWait(30);
                EXPECT_TRUE(nothingCutOff(window.get())) << shot.name << " " << language;
                // Gives names such as pdf_beside_dark_es.png. All four values go into one arg()
                // call, so a percent sign in the folder's path is not taken for a placeholder.
                const QString file =
                    QStringLiteral("%1/%2_%3_%4.png").arg(dir, shot.name, dark ? "dark" : "light", language);
                ASSERT_TRUE(screen()->grab().toImage().save(file));
                ++written;
                // Each screen is closed before the next is opened; open() would otherwise find
                // this one still on top.
                tap("import-cancel");
                ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
            }
        }
    }
    // Four shots in two themes and two languages make 4 × 2 × 2 = 16.
    EXPECT_EQ(written, 16);
}
