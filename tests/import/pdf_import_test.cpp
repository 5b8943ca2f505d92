// The PDF and photo roads of the import pipeline on a real store, real import
// folders and the runner's real PDF channel (helper program and Tesseract).
#include "controller.h"
#include "core/errors.h"
#include "core/files.h"
#include "import/office_package.h"
#include "file_dialogs.h"
#include "page_layout.h"
#include "pdf_service.h"
#include "storage.h"
#include "support/runner_ink.h"
#include "support/scanned_pdfs.h"
#include "support/test_env.h"
#include "support/test_pdfs.h"
#include "support/wait_task.h"
#include "build_paths.h"
#include "import/importer.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using test_pdfs::makePdf;
using wait_task::wait;

namespace {

// These sentences are compared word for word with what the importer reports, so a change of
// wording there has to be made here as well. kImportMessage is also expected from DevicePdfService
// itself, and kPrepared is looked for as UTF-8 in the output of the child program.
const QString kImportMessage =
    QStringLiteral("No se pudo importar el PDF. Comprueba que no esté dañado ni protegido con contraseña.");
const QString kPrepared = QStringLiteral("PDF preparado. Revisa el texto antes de analizarlo.");
const QString kSomeFailed = QStringLiteral("Algunas páginas no se pudieron convertir. Puedes reintentarlo.");
const QString kNothingRead =
    QStringLiteral("Cuaderno importado, pero no se reconoció texto en sus imágenes. Puedes escribir encima o importar "
                   "una copia más nítida.");

// What a lecture PDF holds: pages whose text is in the file (lines of text,
// an equation among them) and pages that are scans (pictures of text).
struct LecturePage {
    QStringList lines; // a page with a text layer
    QImage scan;       // else a scanned page
};

// Draws the pages with one painter and gives the path back, so a call can stand inside `f.picked =
// {...}`. The painter is declared after the writer and therefore ends before it; both are gone
// when the caller gets the path, which is what makes the file complete by then.
QString lecturePdf(const QString &path, const std::vector<LecturePage> &pages)
{
    fonts::ensureLoaded();
    QPdfWriter writer(path);
    // At 72 dpi with no margins one painter unit is one PDF point and the origin is the corner of
    // the sheet. A4 is then 595 by 842 units, the rectangle that a scan fills from edge to edge.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(fonts::textFamily());
    font.setPixelSize(14);
    // Glyphs as the font maps characters, no contextual alternates: the
    // writer's text layer names only glyphs that the font's map gives.
    font.setStyleStrategy(QFont::PreferNoShaping);
    painter.setFont(font);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The writer opens with a first page ready, so a new page is asked for from the second on;
        // asking at i = 0 would put a blank page in front and shift every index.
        if (i > 0)
            writer.newPage();
        // Lines win over the picture: a page given both would show its lines alone. The point
        // given to drawText is the baseline, so four lines stand at 100, 130, 160 and 190.
        if (!pages[i].lines.isEmpty()) {
            for (int line = 0; line < pages[i].lines.size(); ++line)
                painter.drawText(QPointF(72, 100 + 30 * line), pages[i].lines[line]);
        } else {
            painter.drawImage(QRectF(0, 0, 595, 842), pages[i].scan);
        }
    }
    return path;
}

// A scanned page of a few sentences at 200 dpi, in large type.
QImage scannedSentences(const QString &text) { return scanned_pdfs::page(text, 200, 16); }

// The device's PDF service, with a look at every page asked for.
class WatchedPdf : public PdfService {
public:
    QCoro::Task<std::optional<PdfImportSource>> pick() const override { return device.pick(); }
    // Notes the request, runs the hook and then hands over to the device. The arguments come by
    // value because they must still be there after the coroutine suspends. As the hook runs before
    // the rendering starts, a test can look at the library, or change it, between the importer's
    // request and the picture.
    QCoro::Task<PdfPageResult> page(QString importId, qint64 index, QStringList languages) const override
    {
        asked.push_back(index);
        askedIn = languages;
        // An empty std::function throws when called, and most tests set no hook.
        if (before)
            before(index);
        QCoro::Task<PdfPageResult> rendering = device.page(importId, index, languages);
        co_return co_await rendering;
    }
    // Says yes without asking the device, so the tests don't hang on its own answer.
    bool available() const override { return true; }

    DevicePdfService device;
    // Gets the page index, counted from zero. It runs inside the importer's request, so what it
    // captures by reference must live until the import ends.
    std::function<void(qint64)> before;
    // Page indexes in the order of the requests, repeats included; a test clears it to see the
    // requests of a later step alone. Mutable because page() is const.
    mutable std::vector<qint64> asked;
    mutable QStringList askedIn; // the languages of the last page asked for
};

// One controller with its importer over a fresh library, the open dialog replaced by `picked`.
// Members are destroyed from the last to the first, so the controller goes before the store, and
// both go before the runner that was there first.
struct Fixture {
    RunnerInk runner;
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> c;
    // Not owned: it points at the importer that belongs to `c`.
    Importer *importer = nullptr;
    std::shared_ptr<WatchedPdf> pdf = std::make_shared<WatchedPdf>();
    QStringList picked; // what the open dialog answers
    QString dir;

    explicit Fixture(const QString &name) : dir(test_env::freshDir(name))
    {
        // The import root doesn't depend on the fixture's name, so folders left by an earlier test
        // would show up in importFolders() and break the checks that expect it empty or with one
        // entry.
        QDir(ImportFiles::root()).removeRecursively();
        store = FileLibraryStore::at(dir + QStringLiteral("/library"));
        // The controller takes a library that is already loaded, so the load is waited for before
        // it is made.
        c = std::make_unique<NotesController>(store, wait(store->load()));
        importer = &Importer::of(*c);
        importer->setPdfService(pdf);
        // The answer is read when the dialog is asked, not now, so a test may set `picked` again
        // before each import.
        file_dialogs::setForTests([this](const file_dialogs::Request &) { return picked; });
    }
    // The dialog hook holds a pointer to this fixture and would outlive it otherwise.
    ~Fixture() { file_dialogs::setForTests({}); }

    // Bare folder names, not paths; each is the pdfId that the pages of that import carry, which
    // is how the tests compare them.
    QStringList importFolders() const { return QDir(ImportFiles::root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
    // Returns when the whole import has ended, page preparation included, so the checks that
    // follow see final states. The limit is large because pages may go through rendering and text
    // recognition.
    void import(ImportKind kind, AskImportOptions ask, std::optional<QString> folder = std::nullopt)
    {
        wait(importer->importFile(kind, std::move(ask), std::move(folder)), 180000);
    }
    // The file is closed as the function returns, so its bytes are written out before anyone opens
    // the path. EXPECT is used because a gtest ASSERT can't stand in a function that returns a
    // value.
    QString file(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

// Stands in for the user who accepts the options dialog. The options are copied into the callback,
// but `shown` is a plain pointer: the preview it points to must outlive the import.
AskImportOptions answer(ImportOptions options, ImportPreview *shown = nullptr)
{
    return [options, shown](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
        if (shown)
            *shown = preview;
        co_return options;
    };
}

// Stands in for the user who closes the options dialog: nullopt means no import. `shown` still
// gets the preview, which tells a cancelled dialog from one that was not reached.
AskImportOptions cancel(ImportPreview *shown = nullptr)
{
    return [shown](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
        if (shown)
            *shown = preview;
        co_return std::nullopt;
    };
}

// A missing key or a value that is not a string gives an empty QString, so a check against it
// fails with a readable difference instead of a crash.
QString remembered(const NotesController &c, const char *key)
{
    const json::Value *v = c.library().importChoices.if_contains(key);
    return v && v->is_string() ? json::qstr(v->get_string()) : QString();
}

} // namespace

// Follows one import from the dialog to the disk. It is started without waiting, so that the busy
// state and a second import can be tried while it runs; the progress pairs and the page hook
// record what happens on the way.
TEST(PdfImport, APdfBecomesTheFirstNotebookAndItsPagesBecomeReadyOneByOne)
{
    Fixture f(QStringLiteral("pdf-three"));
    const NotebookFolder course = f.c->addFolder(QStringLiteral("Biología"), std::nullopt);
    // A notebook that was there before, so that finding the import at the front shows it was put
    // first.
    f.c->addNotebook(QStringLiteral("Antes"), 0xFF336699, std::nullopt);
    wait(f.c->flush()); // no autosave notifies in between
    const QStringList words{"Garden", "Window", "Letter"};
    // The extension is in capitals and the title is still expected as "Tema 1". Two tall pages
    // (600 / 800 = 0.75) and a wide one (800 / 600 = 4/3) let the later checks tell the shape
    // taken from the first page from a page's own.
    f.picked = {makePdf(f.dir + QStringLiteral("/Tema 1.PDF"),
                        {{{600, 800}, words[0]}, {{600, 800}, words[1]}, {{800, 600}, words[2]}})};

    std::vector<std::pair<int, int>> progress;
    QObject scope; // disconnects before `progress` goes, though the controller lives on
    QObject::connect(f.c.get(), &NotesController::updated, &scope, [&] {
        const std::pair<int, int> now{f.importer->progressDone(), f.importer->progressTotal()};
        // `updated` may come several times with the same numbers, so a pair is kept when it
        // differs from the one before. The total drops from 3 to 1 at the end because the second
        // stretch counts just the page still waiting after the options.
        if (progress.empty() || progress.back() != now)
            progress.push_back(now);
    });
    // When the last page is asked for, the notebook is on disk with it waiting.
    bool savedWithPageWaiting = false;
    f.pdf->before = [&](qint64 index) {
        // The check for an empty library comes first because front() on an empty list is
        // undefined.
        if (index == 2 && !f.c->library().notebooks.empty())
            savedWithPageWaiting = f.c->saved() && f.c->library().notebooks.front()->pages.size() == 3
                                   && f.c->library().notebooks.front()->pages[2]->pdfStatus == "pending";
    };

    ImportPreview shown;
    // The outcome is shared between the running task and this test, which polls `done` further
    // down instead of blocking here.
    auto out = std::make_shared<wait_task::Outcome<bool>>();
    (void)wait_task::captureVoid(f.importer->importFile(ImportKind::pdf, answer({PageLayout::top, PaperStyle::grid, {}, {}}, &shown),
                                                 course.id),
                                 out);
    // A QCoro task runs at once up to its first suspension, so the importer is already busy when
    // the call returns.
    EXPECT_TRUE(f.importer->busy());
    // A second import while one runs does nothing at all.
    const int changes = f.c->changeCount();
    wait(f.importer->importFile(ImportKind::images, cancel(), std::nullopt), 1000);
    EXPECT_EQ(f.c->changeCount(), changes);
    // Both checks stop the test on failure: the lines below read the imported notebook, which may
    // not be there after an error or a timeout.
    ASSERT_TRUE(test_env::waitUntil([&] { return out->done; }, 180000));
    ASSERT_FALSE(out->error);

    EXPECT_EQ(shown.kind, ImportKind::pdf);
    EXPECT_EQ(shown.title, QStringLiteral("Tema 1"));
    EXPECT_EQ(shown.pages, 3);
    // The preview holds pictures of the first two pages, not of all three, and its aspect is width
    // over height of the first.
    ASSERT_EQ(shown.images.size(), 2);
    EXPECT_NEAR(shown.aspect.value_or(0), 0.75, 1e-9);
    // Each page is asked for once: the two made for the options are used again and not rendered a
    // second time.
    EXPECT_EQ(f.pdf->asked, (std::vector<qint64>{0, 1, 2}));
    EXPECT_TRUE(savedWithPageWaiting);

    const Library &library = f.c->library();
    ASSERT_EQ(library.notebooks.size(), 2u);
    const Notebook &book = *library.notebooks.front();
    EXPECT_EQ(f.importer->lastImportedId(), book.id);
    EXPECT_EQ(book.title, QStringLiteral("Tema 1"));
    EXPECT_EQ(book.folderId, course.id);
    ASSERT_EQ(book.pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const NotePage &page = *book.pages[i];
        // Titles count from 1, while pdfPage and the picture's file name count from 0: the first
        // page is "Página 1", pdfPage 0 and page-0.png.
        EXPECT_EQ(page.title, QStringLiteral("Página %1").arg(i + 1));
        EXPECT_EQ(page.pdfPage, i);
        EXPECT_EQ(page.pdfStatus, QStringLiteral("ready"));
        EXPECT_EQ(page.pdfText, words[i]);
        EXPECT_FALSE(page.pdfOcr) << "the word is the page's own text, not recognised";
        EXPECT_EQ(page.pdfImage,
                  ImportFiles::root() + QLatin1Char('/') + *page.pdfId + QStringLiteral("/page-%1.png").arg(i));
        // The long side comes out at 2000 pixels whichever way the page lies: 600 by 800 is scaled
        // by 2.5 to 1500 by 2000, and 800 by 600 to 2000 by 1500.
        EXPECT_EQ(QImage(*page.pdfImage).size(), i < 2 ? QSize(1500, 2000) : QSize(2000, 1500));
        EXPECT_EQ(page.layout, QStringLiteral("top"));
        EXPECT_EQ(page.paper, PaperStyle::grid);
    }
    // Pages take the first page's shape; the wide third page is fitted again
    // once its image shows its own.
    EXPECT_NEAR(book.pages[1]->materialAspect.value_or(0), 0.75, 1e-9);
    EXPECT_NEAR(book.pages[2]->materialAspect.value_or(0), 4.0 / 3.0, 1e-9);
    EXPECT_EQ(book.pages[2]->size(), page_layout::pageSizeFor(PageLayout::top, 4.0 / 3.0));
    // Never opened, it resumes at its first page (not the one read last by the import).
    EXPECT_EQ(book.resumePage(), book.pages[0]);
    // The first two pages were made for the options, the third afterwards.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}, {2, 3}, {1, 1}}));
    EXPECT_EQ(f.importer->message(), kPrepared);
    EXPECT_FALSE(f.importer->busy());
    EXPECT_FALSE(f.c->importFailed());
    // The layout is kept under a key for the shape of the material, here "tall" as 0.75 is below
    // 1; the paper has a single key for both shapes.
    EXPECT_EQ(remembered(*f.c, "tall"), QStringLiteral("top"));
    EXPECT_EQ(remembered(*f.c, "paper"), QStringLiteral("grid"));
    // The three pages share one folder, named by their pdfId.
    EXPECT_EQ(f.importFolders(), QStringList{*book.pages[0]->pdfId});
    EXPECT_TRUE(f.c->saved());
    // Loaded again through the store, so this looks at what is on disk and not at the controller's
    // memory.
    const Library reloaded = wait(f.store->load());
    EXPECT_EQ(reloaded.notebooks.front()->pages[2]->pdfStatus, QStringLiteral("ready"));
}

// The range is given as the user sees it, counted from 1 with both ends included: 3 to 7 is five
// pages, stored as pdfPage 2 to 6.
TEST(PdfImport, APageRangeTakesThosePagesAndMarksTheTitle)
{
    Fixture f(QStringLiteral("pdf-range"));
    std::vector<test_pdfs::PdfPage> pages;
    for (int i = 1; i <= 10; ++i)
        pages.push_back({{800, 600}, QStringLiteral("P%1").arg(i)});
    f.picked = {makePdf(f.dir + QStringLiteral("/Apuntes.pdf"), pages)};
    f.import(ImportKind::pdf, answer({PageLayout::full, PaperStyle::lines, 3, 7}));

    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const Notebook &book = *f.c->library().notebooks.front();
    EXPECT_EQ(book.title, QStringLiteral("Apuntes (págs. 3\u20137)"));
    std::vector<qint64> numbers;
    QStringList titles;
    for (const NotePagePtr &page : book.pages) {
        numbers.push_back(page->pdfPage);
        titles << page->title;
        EXPECT_EQ(page->pdfStatus, QStringLiteral("ready"));
    }
    EXPECT_EQ(numbers, (std::vector<qint64>{2, 3, 4, 5, 6}));
    EXPECT_EQ(titles.front(), QStringLiteral("Página 3"));
    // Wide material: the layout is remembered for wide pages.
    EXPECT_EQ(remembered(*f.c, "wide"), QStringLiteral("full"));
    // The first two pages were made for the options and stay in the folder.
    const QString folder = ImportFiles::root() + QLatin1Char('/') + *book.pages[0]->pdfId;
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/page-0.png")));
    EXPECT_EQ(f.importer->message(), kPrepared);
}

// Runs four photo imports on one fixture: a readable and a broken file, one readable file, nothing
// readable, and nothing picked. Each leans on the state left by the one before, above all the
// count of notebooks and the list of folders.
TEST(PdfImport, PhotosBecomeAPictureNotebookAndUnreadableOnesAreLeftOut)
{
    Fixture f(QStringLiteral("photos"));
    QImage board(1200, 900, QImage::Format_RGB32);
    board.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved below.
        QPainter p(&board);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(200);
        p.setFont(font);
        p.drawText(board.rect(), Qt::AlignCenter, QStringLiteral("MITOSIS"));
    }
    const QString photo = f.dir + QStringLiteral("/pizarra.jpg");
    ASSERT_TRUE(board.save(photo, "JPG"));
    // Begins with the two bytes of a JPEG and goes on as plain text, so neither the name nor the
    // start of the file gives it away; decoding it does.
    const QString broken = f.file(QStringLiteral("rota.jpg"), "\xFF\xD8 not really a photo");

    // Two picked, one readable: one page, titled with the date.
    f.picked = {photo, broken};
    ImportPreview shown;
    f.import(ImportKind::images, answer({PageLayout::full, PaperStyle::blank, {}, {}}, &shown));
    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const Notebook &photos = *f.c->library().notebooks.front();
    EXPECT_EQ(photos.title, QStringLiteral("Fotos ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(shown.kind, ImportKind::images);
    // The preview counts the pictures that could be read, 1 of the 2 picked.
    EXPECT_EQ(shown.pages, 1);
    EXPECT_NEAR(shown.aspect.value_or(0), 4.0 / 3.0, 0.01);
    ASSERT_EQ(photos.pages.size(), 1u);
    // Looks for the word inside the text instead of comparing all of it, since recognition may add
    // a stray character.
    EXPECT_TRUE(photos.pages[0]->pdfText.contains(QStringLiteral("MITOSIS"))) << photos.pages[0]->pdfText.toStdString();
    // Photos are kept as a document too: their folder holds an original.pdf, as that of a PDF
    // import does.
    EXPECT_TRUE(QFileInfo::exists(ImportFiles::root() + QLatin1Char('/') + *photos.pages[0]->pdfId
                                  + QStringLiteral("/original.pdf")));

    // One photo: titled after its file.
    f.picked = {photo};
    f.import(ImportKind::images, answer({PageLayout::full, PaperStyle::blank, {}, {}}));
    EXPECT_EQ(f.c->library().notebooks.front()->title, QStringLiteral("pizarra"));

    // Nothing readable: a message, nothing added, no folder left.
    const QStringList folders = f.importFolders();
    f.picked = {broken, f.dir + QStringLiteral("/missing.png")};
    f.import(ImportKind::images, answer({}));
    EXPECT_EQ(f.importer->message(), QStringLiteral("No se pudieron leer esas imágenes. Prueba con fotos JPG o PNG."));
    EXPECT_EQ(f.c->library().notebooks.size(), 2u);
    EXPECT_EQ(f.importFolders(), folders);

    // Picking nothing ends quietly.
    f.picked = {};
    f.import(ImportKind::images, answer({}));
    // The message of the failed import just before is cleared as well, not left standing.
    EXPECT_EQ(f.importer->message(), std::nullopt);
    EXPECT_FALSE(f.importer->busy());
}

// Runs each case through the same import on one fixture. After every round the library must still
// have its one notebook and the import root must be empty, so the rounds don't affect each other
// and a folder left behind shows in the case that left it.
TEST(PdfImport, BadPdfsGiveAClearMessageAndLeaveTheLibraryAsItWas)
{
    Fixture f(QStringLiteral("pdf-bad"));
    const QString good = makePdf(f.dir + QStringLiteral("/good.pdf"), {{{300, 400}, "OK"}, {{300, 400}, "OK"}});
    // Read inside a lambda so that the file is closed again before qpdf opens it.
    const QByteArray bytes = [&] {
        QFile file(good);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const QString encrypted = f.dir + QStringLiteral("/locked.pdf");
    // Needs the qpdf program on the path. A user password is set, so the copy can't be opened
    // without one.
    ASSERT_EQ(QProcess::execute("qpdf", {"--encrypt", "user", "owner", "256", "--", good, encrypted}), 0);

    // An empty `message` means that none is expected. Two limits meet here: a document of more
    // than 2000 pages is refused before the options are shown, while the limit of 500 applies to
    // the pages chosen in them. That is why the document of 2000 pages gets as far as the options.
    const struct {
        const char *name;
        QString path;
        QString message;
        bool asked; // the options were shown (and cancelled)
    } cases[] = {
        {"encrypted", encrypted, kImportMessage, false},
        {"truncated", f.file(QStringLiteral("cut.pdf"), bytes.left(bytes.size() / 3)), kImportMessage, false},
        {"no pages", f.file(QStringLiteral("empty.pdf"), test_pdfs::handmadePdf(0, 0)), kImportMessage, false},
        {"not a PDF", f.file(QStringLiteral("notes.pdf"), "just some text\n"), kImportMessage, false},
        {"2001 pages", f.file(QStringLiteral("huge.pdf"), test_pdfs::handmadePdf(2001, 2001)),
         QStringLiteral("Importa un PDF de 1 a 500 páginas."), false},
        {"2000 pages, options cancelled", f.file(QStringLiteral("long.pdf"), test_pdfs::handmadePdf(2000, 2000)),
         QString(), true},
        {"a range of 501 pages", f.file(QStringLiteral("long2.pdf"), test_pdfs::handmadePdf(600, 600)),
         QStringLiteral("Elige de 1 a 500 páginas para importar."), true},
    };
    // With a notebook already there, a size of 1 after each round says that nothing was added and
    // nothing was lost.
    f.c->addNotebook(QStringLiteral("Mío"), 0xFF336699, std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.picked = {c.path};
        // Made anew in each round: `pages` stays 0 unless the options callback ran, and the check
        // against `asked` rests on that.
        ImportPreview shown;
        // The range case is the one that accepts the options: pages 1 to 501 of 600 are 501 pages,
        // one over the limit. The others would cancel if they were asked.
        const bool range = QLatin1String(c.name).startsWith(QLatin1String("a range"));
        f.import(ImportKind::pdf, range ? answer({PageLayout::full, PaperStyle::lines, 1, 501}, &shown) : cancel(&shown));
        EXPECT_EQ(f.importer->message().value_or(QString()), c.message);
        EXPECT_EQ(shown.pages > 0, c.asked);
        EXPECT_EQ(f.c->library().notebooks.size(), 1u);
        EXPECT_TRUE(f.importFolders().isEmpty());
        EXPECT_FALSE(f.importer->busy());
    }
}

// Imports a document with a page that can't be rendered, then puts a whole document in its place
// inside the import folder and retries. `book` refers to the notebook in the library, so the later
// checks see the retried page through the same reference.
TEST(PdfImport, APageTheEngineCannotRenderIsMarkedAndARetryRendersIt)
{
    Fixture f(QStringLiteral("pdf-retry"));
    // Three pages declared, the third missing from the file.
    f.picked = {f.file(QStringLiteral("roto.pdf"), test_pdfs::handmadePdf(3, 2))};
    f.import(ImportKind::pdf, answer({PageLayout::full, PaperStyle::lines, {}, {}}));
    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const Notebook &book = *f.c->library().notebooks.front();
    ASSERT_EQ(book.pages.size(), 3u);
    // A page that rendered but holds no text is "empty"; one that could not be rendered is "error"
    // and has no picture.
    EXPECT_EQ(book.pages[0]->pdfStatus, QStringLiteral("empty"));
    EXPECT_EQ(book.pages[2]->pdfStatus, QStringLiteral("error"));
    EXPECT_FALSE(book.pages[2]->pdfImage);
    EXPECT_EQ(f.importer->message(), kSomeFailed);
    EXPECT_TRUE(f.c->importFailed());

    // Without the flag nothing is retried.
    f.pdf->asked.clear();
    wait(f.importer->resumePdfImports());
    EXPECT_TRUE(f.pdf->asked.empty());

    // The document mended: the retry renders the failed page alone.
    const QString original = ImportFiles::root() + QLatin1Char('/') + *book.pages[0]->pdfId + "/original.pdf";
    QFile::remove(original);
    makePdf(original, {{{300, 400}, "UNO"}, {{300, 400}, "DOS"}, {{300, 400}, "TRES"}});
    wait(f.importer->resumePdfImports(true), 120000);
    // Pages 0 and 1 are "empty", which is a finished state: they are not rendered again although
    // the new document has text on them.
    EXPECT_EQ(f.pdf->asked, std::vector<qint64>{2});
    EXPECT_EQ(book.pages[2]->pdfStatus, QStringLiteral("ready"));
    EXPECT_TRUE(book.pages[2]->pdfText.contains(QStringLiteral("TRES")));
    EXPECT_FALSE(f.c->importFailed());
    EXPECT_EQ(f.importer->message(), kPrepared);
    EXPECT_TRUE(f.c->saved());
}

// The hook deletes page 2 after the importer has asked for it and before the device renders it, so
// the result comes back for a page that is no longer in the notebook.
TEST(PdfImport, APageDeletedWhileItIsRenderedIsLeftAlone)
{
    Fixture f(QStringLiteral("pdf-deleted"));
    f.picked = {f.file(QStringLiteral("cuatro.pdf"), test_pdfs::handmadePdf(4, 4))};
    f.pdf->before = [&](qint64 index) {
        if (index == 2) {
            // The notebook is there by now: pages 0 and 1 are made for the options, and page 2 is
            // asked for after the notebook has been added.
            Notebook &book = *f.c->library().notebooks.front();
            f.c->deletePage(book, *book.pages[2]);
        }
    };
    f.import(ImportKind::pdf, answer({PageLayout::full, PaperStyle::lines, {}, {}}));
    const Notebook &book = *f.c->library().notebooks.front();
    // Page 3 is still asked for, so the deletion does not stop the rest of the import.
    EXPECT_EQ(f.pdf->asked, (std::vector<qint64>{0, 1, 2, 3}));
    ASSERT_EQ(book.pages.size(), 3u);
    // With page 2 gone the notebook holds the pages 0, 1 and 3 of the document, so its third entry
    // is pdfPage 3.
    EXPECT_EQ(book.pages[2]->pdfPage, 3);
    EXPECT_EQ(book.pages[2]->pdfStatus, QStringLiteral("empty"));
    // Pages 2 and 3 were left after the options; one was deleted, so one is counted.
    EXPECT_EQ(f.importer->progressDone(), 1) << "the deleted page counts for nothing";
    EXPECT_EQ(f.importer->message(), kNothingRead) << "blank pages, nothing read";
}

// Layouts are remembered apart for wide and tall material, the paper once for both. The checks go
// from nothing remembered, through remembered choices, to values that name nothing.
TEST(PdfImport, DefaultOptionsFollowTheRememberedChoices)
{
    Fixture f(QStringLiteral("pdf-defaults"));
    const auto options = [&](std::optional<double> aspect) {
        const ImportOptions o = f.importer->defaultImportOptions(aspect);
        return std::make_pair(o.layout, o.paper);
    };
    using P = std::pair<PageLayout, PaperStyle>;
    // With nothing remembered, wide material gets the top layout; tall material and an unknown
    // aspect get the full page. An aspect of exactly 1 counts as wide.
    EXPECT_EQ(options(1.5), P(PageLayout::top, PaperStyle::lines));
    EXPECT_EQ(options(0.7), P(PageLayout::full, PaperStyle::lines));
    EXPECT_EQ(options(std::nullopt), P(PageLayout::full, PaperStyle::lines));
    EXPECT_EQ(options(1.0), P(PageLayout::top, PaperStyle::lines));

    // The first call stores "right" for wide material, as 1.0 is wide; the second has no usable
    // aspect and stores "bottom" for tall. Its paper replaces the dots of the first, which is why
    // the wide options below come back as right with grid.
    f.importer->_rememberImport({PageLayout::right, PaperStyle::dots, {}, {}}, 1.0);
    f.importer->_rememberImport({PageLayout::bottom, PaperStyle::grid, {}, {}}, std::nan(""));
    EXPECT_EQ(options(2.0), P(PageLayout::right, PaperStyle::grid));
    EXPECT_EQ(options(std::nan("")), P(PageLayout::bottom, PaperStyle::grid));

    // A key that names no layout, or the centred one, is offered as full.
    Library &library = f.c->libraryForTests();
    // An unknown name for wide material gives the full page, not the top layout that is offered
    // when nothing is remembered. An unknown paper falls back to lines.
    library.importChoices["wide"] = "sideways";
    library.importChoices["tall"] = "";
    library.importChoices["paper"] = "papyrus";
    EXPECT_EQ(options(2.0), P(PageLayout::full, PaperStyle::lines));
    EXPECT_EQ(options(0.5), P(PageLayout::full, PaperStyle::lines));
}

// Calls the device's service directly, without the importer, to see the exceptions themselves and
// not the messages made of them. The fixture still supplies the runner and the answer of the open
// dialog.
TEST(PdfImport, ThePdfSizeLimitAndRefusedPages)
{
    Fixture f(QStringLiteral("pdf-limit"));
    const DevicePdfService service;
    // Sparse files of exactly the limit and one byte more.
    const auto sized = [&](const char *name, qint64 size) {
        const QString path = f.dir + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing a file by resize sets its length without writing the bytes, so a test of the
        // size limit stays quick.
        EXPECT_TRUE(file.resize(size));
        return path;
    };
    f.picked = {sized("limit.pdf", DevicePdfService::maxPdfBytes + 1)};
    try {
        wait(service.pick());
        // Reached when nothing was thrown; without it the test would pass if the limit were
        // ignored.
        ADD_FAILURE() << "a PDF over the limit is refused";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El PDF supera el límite de 100 MB."));
    }
    EXPECT_TRUE(f.importFolders().isEmpty());
    // At the limit the file is taken; these zeros are no PDF, which the
    // runner says, and the copy goes again.
    QFile::resize(f.picked.front(), DevicePdfService::maxPdfBytes);
    try {
        wait(service.pick(), 120000);
        ADD_FAILURE() << "zeros are no PDF";
    } catch (const PlatformError &e) {
        // A PlatformError and not a FormatError: the file passed the size check and was refused
        // further on, by the runner.
        EXPECT_EQ(e.code(), QStringLiteral("pdf_import"));
        EXPECT_EQ(e.message(), kImportMessage);
    }
    EXPECT_TRUE(f.importFolders().isEmpty());
    // The file has a nominal size of the full limit, so it is not left for later tests.
    QFile::remove(f.picked.front());

    // Ids of another form and negative pages fail before any channel call.
    app_channels::setMessenger(nullptr);
    // The first entry has an id of the accepted form, so it is the negative index that fails. The
    // others have a valid index and fail by their id: one that climbs out of the folder, a UUID
    // and an empty one.
    for (const auto &[id, index] : std::vector<std::pair<QString, qint64>>{
             {"1-2", -1}, {"../1-2", 0}, {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", 0}, {"", 0}}) {
        SCOPED_TRACE(id.toStdString());
        try {
            wait(service.page(id, index, {}));
            ADD_FAILURE();
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Página PDF inválida."));
        }
    }
}

// Runs the import in a child program, because a kill has to end the whole process. This test makes
// no Fixture of its own: its controller would hold a library while the child works.
TEST(PdfImport, AnImportKilledMidwayGoesOnAtTheNextStart)
{
    const QString dir = test_env::freshDir(QStringLiteral("pdf-killed"));
    // The child uses the application's own library folder, not one below `dir`, so the library and
    // the import folders are emptied by hand first.
    const QString libraryDir = core::files::appSupportDir() + QStringLiteral("/library");
    QDir(libraryDir).removeRecursively();
    QDir(ImportFiles::root()).removeRecursively();
    // Enough pages that some still wait when the first waiting one is ready,
    // though several are made ready side by side.
    const QStringList words{"ALPHA", "BRAVO", "DELTA", "EAGLE", "FANCY", "GIANT",
                            "HOTEL", "INDIA", "JOKER", "KAYAK", "LEMON", "MANGO"};
    std::vector<test_pdfs::PdfPage> pages;
    for (const QString &word : words)
        pages.push_back({{600, 800}, word});
    const QString pdf = makePdf(dir + QStringLiteral("/doce.pdf"), pages);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/import_child");

    // Killed once the first waiting page is ready (the first two came with the options).
    QProcess first;
    first.start(program, {QStringLiteral("import"), pdf});
    // Collects all the output so far, since a line may arrive in two pieces and is searched for in
    // the whole.
    QByteArray said;
    QDeadlineTimer deadline(120000);
    // Ends when the line is seen, when the child exits or when the time is up; the checks below
    // tell these apart and print what was said. The line counts to 10 because two of the twelve
    // pages came with the options.
    while (!said.contains("ready 1/10\n") && first.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        first.waitForReadyRead(1000);
        said += first.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("inserted\n")) << said.constData();
    ASSERT_TRUE(said.contains("ready 1/10\n")) << said.constData();
    ::kill(pid_t(first.processId()), SIGKILL);
    // Waits until the process is really gone before its library is opened here.
    first.waitForFinished();
    EXPECT_FALSE(said.contains("finished"));

    auto store = FileLibraryStore::at(libraryDir);
    const Library killed = wait(store->load());
    ASSERT_EQ(killed.notebooks.size(), 1u);
    ASSERT_EQ(killed.notebooks.front()->pages.size(), 12u);
    int waiting = 0;
    // Each comparison adds 1 when true, so this counts the pages still pending.
    for (const NotePagePtr &page : killed.notebooks.front()->pages)
        waiting += page->pdfStatus == QLatin1String("pending");
    EXPECT_GE(waiting, 2);
    EXPECT_EQ(killed.notebooks.front()->pages[0]->pdfStatus, QStringLiteral("ready"));

    // Started again: the waiting pages are made ready (by a program of its
    // own, which takes the library once this one lets it go).
    store->close();
    QProcess again;
    again.start(program, {QStringLiteral("resume")});
    ASSERT_TRUE(again.waitForFinished(180000));
    // The message has accents or not depending on its wording, so it is turned into UTF-8 before
    // it is searched for in the raw bytes of the output.
    EXPECT_TRUE(again.readAllStandardOutput().contains(("finished " + kPrepared).toUtf8()));
    const Library resumed = wait(FileLibraryStore::at(libraryDir)->load());
    ASSERT_EQ(resumed.notebooks.size(), 1u);
    const Notebook &book = *resumed.notebooks.front();
    ASSERT_EQ(book.pages.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(book.pages[i]->pdfStatus, QStringLiteral("ready"));
        EXPECT_TRUE(book.pages[i]->pdfText.contains(words[i])) << book.pages[i]->pdfText.toStdString();
    }
}

// Takes a Word document that can be read and then a file that merely has the name of one, on the
// same library, so that the second can be seen to leave the first import untouched.
TEST(PdfImport, WordDocumentsGoThroughTheOfficeRoadAndItsMessages)
{
    Fixture f(QStringLiteral("word-entry"));
    f.picked = {(QString::fromUtf8(WORD_TEST_DATA) + QStringLiteral("/apuntes.docx"))};
    ImportPreview shown;
    f.import(ImportKind::document, answer({PageLayout::full, PaperStyle::lines, {}, {}}, &shown));
    EXPECT_EQ(shown.kind, ImportKind::document);
    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    EXPECT_EQ(f.c->library().notebooks.front()->title, QStringLiteral("apuntes"));
    EXPECT_EQ(f.importer->lastImportedId(), f.c->library().notebooks.front()->id);
    EXPECT_EQ(f.importer->message(), QStringLiteral("Documento importado. Revisa el texto antes de estudiarlo."));

    // The reader's own sentence reaches the user.
    f.picked = {f.file(QStringLiteral("falso.docx"), "not a zip at all")};
    f.import(ImportKind::document, answer({}));
    EXPECT_EQ(f.importer->message(), QString::fromUtf8(office::notOfficeMessage));
    // The failed import clears the id of the one before, so the user is not sent to the wrong
    // notebook.
    EXPECT_EQ(f.importer->lastImportedId(), std::nullopt);
    EXPECT_EQ(f.c->library().notebooks.size(), 1u);
    // One folder, that of the first import; the failed one left none.
    EXPECT_EQ(f.importFolders().size(), 1);
}

// Pages with text and scanned pages take turns, so each kind appears once among the two pages made
// for the options and once among those prepared afterwards.
TEST(PdfImport, TextInTheFileIsTakenAsItIsAndScansAreRecognised)
{
    Fixture f(QStringLiteral("pdf-text-layer"));
    // Set before the import, because the languages for recognition are handed over with each page
    // request.
    f.c->libraryForTests().studyLanguage = QStringLiteral("en");
    const QStringList theory{QStringLiteral("Tema 3: energía y masa"),
                             QStringLiteral("La equivalencia de Einstein: E = mc²"),
                             QStringLiteral("Circunferencia: x² + y² = r², con r > 0"),
                             QStringLiteral("Velocidad media: v = (x₁ − x₀) / t")};
    const QStringList exercises{QStringLiteral("Ejercicios"), QStringLiteral("1. Calcula (a + b)² − (a − b)² = 4ab")};
    // One paragraph in Spanish and one in English: the words looked for below come from both, so
    // reading in a single language is put to the test.
    const QString scanText =
        QStringLiteral("La mitosis reparte los cromosomas entre dos núcleos hijos.\n\nThe cell cycle ends here.");
    f.picked = {lecturePdf(f.dir + QStringLiteral("/Física.pdf"), {{theory, {}},
                                                                   {{}, scannedSentences(scanText)},
                                                                   {exercises, {}},
                                                                   {{}, scannedSentences(scanText)}})};
    f.import(ImportKind::pdf, answer({PageLayout::full, PaperStyle::lines, {}, {}}));

    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const Notebook &book = *f.c->library().notebooks.front();
    ASSERT_EQ(book.pages.size(), 4u);
    // The pages with text in the file give exactly that text, in reading
    // order, and are not marked as recognised.
    EXPECT_EQ(book.pages[0]->pdfText, theory.join(u'\n'));
    EXPECT_EQ(book.pages[2]->pdfText, exercises.join(u'\n'));
    for (int i : {0, 2}) {
        EXPECT_FALSE(book.pages[i]->pdfOcr) << i;
        EXPECT_EQ(book.pages[i]->pdfStatus, QStringLiteral("ready")) << i;
    }
    // The scans are read by recognition, in the application's language and
    // the study language together.
    for (int i : {1, 3}) {
        SCOPED_TRACE(i);
        const NotePage &scan = *book.pages[i];
        EXPECT_TRUE(scan.pdfOcr);
        EXPECT_EQ(scan.pdfStatus, QStringLiteral("ready"));
        for (const char *word : {"mitosis", "cromosomas", "núcleos", "cycle"})
            EXPECT_TRUE(scan.pdfText.contains(QString::fromUtf8(word))) << word << ": " << scan.pdfText.toStdString();
    }
    // The combination of both languages comes first, followed by each one alone with the
    // application's language ahead. This is the list of the last page asked for.
    EXPECT_EQ(f.pdf->askedIn, (QStringList{"es+en", "es", "en"}));
    EXPECT_EQ(f.importer->message(), kPrepared);
}

// The bullet and the dash at the start of a line are dropped from the text, while the number "1."
// stays, since it says something about the order.
TEST(PdfImport, ListMarkersOfATextLayerStayOnThePictureAndOutOfTheText)
{
    Fixture f(QStringLiteral("pdf-list-markers"));
    const QStringList slide{QStringLiteral("Fotosíntesis"), QStringLiteral("• Fase luminosa en los tilacoides"),
                            QStringLiteral("- Fase oscura en el estroma"), QStringLiteral("1. Ciclo de Calvin")};
    f.picked = {lecturePdf(f.dir + QStringLiteral("/Fotosíntesis.pdf"), {{slide, {}}})};
    f.import(ImportKind::pdf, answer({PageLayout::full, PaperStyle::lines, {}, {}}));

    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const NotePage &page = *f.c->library().notebooks.front()->pages.front();
    EXPECT_EQ(page.pdfText, QStringLiteral("Fotosíntesis\nFase luminosa en los tilacoides\nFase oscura en el estroma\n"
                                           "1. Ciclo de Calvin"));
    EXPECT_FALSE(page.pdfOcr);
}

// Blank scans are a finished import and not a failure: the notebook stays, is saved and counts as
// the last imported one, and just the message tells the user that no text was found.
TEST(PdfImport, AScanWhereNothingIsReadSaysSoAndKeepsTheNotebook)
{
    Fixture f(QStringLiteral("pdf-nothing-read"));
    const QImage blank = scanned_pdfs::page(QString());
    f.picked = {f.file(QStringLiteral("Pizarra.pdf"), scanned_pdfs::pdf({blank, blank, blank}))};
    f.import(ImportKind::pdf, answer({PageLayout::full, PaperStyle::lines, {}, {}}));
    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const Notebook &book = *f.c->library().notebooks.front();
    ASSERT_EQ(book.pages.size(), 3u);
    for (const NotePagePtr &page : book.pages) {
        EXPECT_EQ(page->pdfStatus, QStringLiteral("empty"));
        // Marked as recognised though no text came out: the flag tells which road the page took,
        // not whether it gave words.
        EXPECT_TRUE(page->pdfOcr);
    }
    EXPECT_EQ(f.importer->message(), kNothingRead);
    EXPECT_EQ(f.importer->lastImportedId(), book.id);
    EXPECT_FALSE(f.c->importFailed());
    EXPECT_TRUE(f.c->saved());

    // A single scanned page (made for the options, nothing left to prepare)
    // says the same; one whose scan is read does not.
    f.picked = {f.file(QStringLiteral("Una.pdf"), scanned_pdfs::pdf({blank}))};
    f.import(ImportKind::pdf, answer({PageLayout::full, PaperStyle::lines, {}, {}}));
    EXPECT_EQ(f.importer->message(), kNothingRead);
    // One blank page and one that can be read: a single page with text is enough for the usual
    // message.
    f.picked = {f.file(QStringLiteral("Leída.pdf"),
                       scanned_pdfs::pdf({blank, scannedSentences(QStringLiteral("Fotosíntesis en las hojas."))}))};
    f.import(ImportKind::pdf, answer({PageLayout::full, PaperStyle::lines, {}, {}}));
    EXPECT_EQ(f.importer->message(), kPrepared);
}

// Imports the same file in two child processes that differ in LANG and compares the texts they
// stored. A process each is needed because the runner takes its locale from the process.
TEST(PdfImport, AScanReadsTheSameWhateverTheProcessLocale)
{
    // The program's import in a process of its own, its runner made as the
    // program makes it (from the locale of the process), under two locales.
    const QString dir = test_env::freshDir(QStringLiteral("pdf-locale"));
    const QString pdf = dir + QStringLiteral("/Biología.pdf");
    {
        QFile file(pdf);
        // The block closes the file before a child opens it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(scanned_pdfs::pdf({scannedSentences(QStringLiteral("La célula es la unidad de la vida.")),
                                      scannedSentences(QStringLiteral("El núcleo guarda el material genético."))}));
    }
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/import_child");
    std::vector<QStringList> texts;
    for (const char *locale : {"C.UTF-8", "es_ES.UTF-8"}) {
        SCOPED_TRACE(locale);
        const QString home = dir + QStringLiteral("/home-") + QString::fromLatin1(locale);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These variables take precedence over LANG. If one were inherited from the machine that
        // runs the tests, both children could end up with the same locale and the comparison would
        // prove nothing.
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
        // A home for each locale, so that each child starts with an empty library and leaves one
        // notebook in it.
        environment.insert(QStringLiteral("VELORA_HOME"), home);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(program, {QStringLiteral("import"), pdf});
        ASSERT_TRUE(child.waitForFinished(180000));
        EXPECT_TRUE(child.readAllStandardOutput().contains(("finished " + kPrepared).toUtf8()));

        // The temporary store lives to the end of this full expression, so it is still there while
        // the load is waited for.
        const Library library = wait(FileLibraryStore::at(home + QStringLiteral("/library"))->load());
        ASSERT_EQ(library.notebooks.size(), 1u);
        QStringList pages;
        for (const NotePagePtr &page : library.notebooks.front()->pages)
            pages << page->pdfText;
        texts.push_back(pages);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], texts[1]);
    ASSERT_EQ(texts[0].size(), 2);
    // Equal texts could also be equally wrong or empty, so a word with an accent is looked for on
    // each page.
    EXPECT_TRUE(texts[0][0].contains(QStringLiteral("célula"))) << texts[0][0].toStdString();
    EXPECT_TRUE(texts[0][1].contains(QStringLiteral("núcleo"))) << texts[0][1].toStdString();
}
