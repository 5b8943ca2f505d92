// The Word road of the import pipeline on a real store and real import folders.
#include "app_language.h"
#include "controller.h"
#include "import/office_package.h"
#include "storage.h"
#include "support/office_zip.h"
#include "support/slide_deck.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/fonts.h"
#include "build_paths.h"
#include "import/importer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using wait_task::wait;

namespace {

// Sets up one import run. The import root is a static location shared by the tests rather than
// part of the store's folder, so the constructor empties it; otherwise folders from an earlier
// test would show up in importFolders(). The importer is looked up from the controller and held as
// a bare pointer, so it is used only while c is alive.
struct Fixture {
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> c;
    Importer *importer = nullptr;
    explicit Fixture(const QString &name)
    {
        fonts::ensureLoaded();
        QDir(ImportFiles::root()).removeRecursively();
        // The store gets a fresh folder and is loaded before the controller exists, because the
        // controller takes the loaded library as its starting state.
        store = FileLibraryStore::at(test_env::freshDir(name) + QStringLiteral("/library"));
        c = std::make_unique<NotesController>(store, wait(store->load()));
        importer = &Importer::of(*c);
    }
    QStringList importFolders() const { return QDir(ImportFiles::root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

QString fixture(const char *name) { return (QString::fromUtf8(WORD_TEST_DATA) + QStringLiteral("/")) + QLatin1String(name); }

// Writes bytes as a picked file.
PickedFile picked(const QString &name, const QByteArray &bytes)
{
    const QString path = test_env::freshDir(QStringLiteral("picked")) + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return {name, path};
}

// Runs an import that is expected to be refused and gives back the refusal's text. An import that
// goes through yields "(imported)", which matches no expected message. Exceptions other than
// OfficeFormatException pass through and fail the test. The kind is fixed to document, so refused
// presentations need their own try block.
QString failure(Fixture &f, const PickedFile &file, AskImportOptions ask)
{
    try {
        wait(f.importer->_importOffice(file, ImportKind::document, std::move(ask), std::nullopt));
    } catch (const OfficeFormatException &e) {
        return e.message();
    }
    return QStringLiteral("(imported)");
}

// For files that must be refused before the options dialog. Being called is itself the failure;
// the nullopt afterwards is the answer for cancelling, so the import still comes to an end.
AskImportOptions never()
{
    return [](ImportPreview) -> QCoro::Task<std::optional<ImportOptions>> {
        ADD_FAILURE() << "no options are asked for";
        co_return std::nullopt;
    };
}

} // namespace

TEST(OfficeImport, AWordDocumentBecomesANotebookFirstInTheLibrary)
{
    Fixture f(QStringLiteral("word-import"));
    const NotebookFolder course = f.c->addFolder(QStringLiteral("Biología"), std::nullopt);
    // A notebook that is already there gives the check on notebooks.front() its meaning: the
    // imported one has to be placed before it.
    f.c->addNotebook(QStringLiteral("Antes"), 0xFF336699, std::nullopt);

    ImportPreview shown;
    bool previewsOnDisk = false;
    QList<QSize> previewSizes;
    // The previews are examined inside the callback because their files are deleted once it has
    // answered. Checking existence and size after the import would find nothing.
    AskImportOptions ask = [&](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
        shown = preview;
        // Starts from "there is at least one preview", since the loop alone would leave the flag
        // true for an empty list.
        previewsOnDisk = !preview.images.isEmpty();
        for (const QString &image : preview.images) {
            previewsOnDisk = previewsOnDisk && QFileInfo::exists(image);
            previewSizes.append(QImage(image).size());
        }
        // A layout and a paper chosen here are traced further down, first on each page and then in
        // the library's remembered choices.
        co_return ImportOptions{PageLayout::top, PaperStyle::grid, std::nullopt, std::nullopt};
    };
    // The name holds two dots to show that just the last suffix is cut: "Tema 1.apuntes.docx"
    // gives the title "Tema 1.apuntes".
    PickedFile file{QStringLiteral("Tema 1.apuntes.docx"), fixture("apuntes.docx")};
    wait(f.importer->_importOffice(file, ImportKind::document, ask, course.id));

    EXPECT_EQ(shown.kind, ImportKind::document);
    EXPECT_EQ(shown.title, QStringLiteral("Tema 1.apuntes"));
    EXPECT_EQ(shown.pages, 0) << "a Word document's page count is not known before its layout";
    // 612 by 792 points is an upright page, width over height. Previews are 900 pixels wide, so
    // their height is 900 * 792 / 612 = 1164.7, rounded to 1165.
    EXPECT_NEAR(*shown.aspect, 612.0 / 792.0, 1e-9);
    EXPECT_TRUE(previewsOnDisk);
    EXPECT_EQ(previewSizes, (QList<QSize>{{900, 1165}, {900, 1165}}));
    for (const QString &image : shown.images)
        EXPECT_FALSE(QFileInfo::exists(image)) << "previews go once the options are chosen";

    const Library &library = f.c->library();
    ASSERT_EQ(library.notebooks.size(), 2u);
    const Notebook &book = *library.notebooks.front();
    // The importer's last id has to name this notebook and not the one added earlier, which now
    // stands second.
    EXPECT_EQ(f.importer->lastImportedId(), book.id);
    EXPECT_EQ(book.title, QStringLiteral("Tema 1.apuntes"));
    EXPECT_EQ(book.folderId, course.id);
    EXPECT_EQ(book.color, 0xFF5277A6u);
    ASSERT_EQ(book.pages.size(), 2u);
    const QStringList titles{book.pages[0]->title, book.pages[1]->title};
    EXPECT_EQ(titles, (QStringList{"Página 1", "Página 2"}));
    const NotePage &first = *book.pages[0];
    const NotePage &second = *book.pages[1];
    EXPECT_TRUE(first.pdfText.startsWith(QStringLiteral("Tema 1: La célula\nLa célula es la unidad básica")));
    // The list's bullets stay on the page's picture, out of its text; numbers stay.
    EXPECT_TRUE(first.pdfText.contains(QStringLiteral("\nCitoplasma\nNúcleo\nPasos de la mitosis:\n1. Profase")))
        << first.pdfText.toStdString();
    EXPECT_TRUE(first.pdfText.contains(QStringLiteral("Orgánulo | Función")));
    EXPECT_TRUE(second.pdfText.startsWith(QStringLiteral("Tema 2: Genética")));
    EXPECT_TRUE(first.visual);
    EXPECT_FALSE(second.visual);
    // Each page points at its own picture, 1600 pixels wide against the previews' 900. The path is
    // built from the import root, the page's pdfId as folder and pdfPage as number. pdfPage counts
    // from 0 while titles count from 1, so "Página 1" is page-0.png.
    for (const NotePagePtr &page : book.pages) {
        EXPECT_EQ(page->pdfStatus, QStringLiteral("ready"));
        EXPECT_EQ(page->paper, PaperStyle::grid);
        EXPECT_EQ(page->layout, QStringLiteral("top"));
        EXPECT_EQ(QImage(*page->pdfImage).width(), 1600);
        EXPECT_EQ(page->pdfImage, ImportFiles::root() + QLatin1Char('/') + *page->pdfId
                                      + QStringLiteral("/page-%1.png").arg(page->pdfPage));
    }
    // Both pages share a single folder named by pdfId, and that is the one folder under the root.
    // The listing after it also shows that no preview file was left beside the page pictures.
    EXPECT_EQ(f.importFolders(), QStringList{*first.pdfId});
    EXPECT_EQ(QDir(ImportFiles::root() + QLatin1Char('/') + *first.pdfId).entryList(QDir::Files),
              (QStringList{"page-0.png", "page-1.png"}));
    EXPECT_EQ(f.importer->message(), QStringLiteral("Documento importado. Revisa el texto antes de estudiarlo."));
    // The counter keeps its final value after the import, one step for each of the two pages.
    EXPECT_EQ(f.importer->progressDone(), 2);
    // The chosen layout is remembered under "tall" and the paper under "paper", as strings in the
    // library itself.
    EXPECT_EQ(json::qstr(library.importChoices.at("tall").as_string()), QStringLiteral("top"));
    EXPECT_EQ(json::qstr(library.importChoices.at("paper").as_string()), QStringLiteral("grid"));
    EXPECT_TRUE(f.c->saved());
    // Loading through the store again shows that the notebook and its place at the front were
    // written out, not merely held by the controller.
    const Library reloaded = wait(f.store->load());
    ASSERT_FALSE(reloaded.notebooks.empty());
    EXPECT_EQ(reloaded.notebooks.front()->id, book.id);
}

namespace {

// Gives the folder for pictures kept for a person to look at, creating it when needed. It relies
// on VELORA_TEST_BIN being set: an unset variable reads as an empty string and the path would
// begin at the file system's root.
QString screenshots()
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/import");
    QDir().mkpath(dir);
    return dir;
}

// Accepts the import with full pages and lined paper, and records what the dialog was given. Both
// arguments are captured by reference, so they must outlive the import. A second use overwrites
// shown but appends to previewSizes, so sizes from several imports pile up in one list.
AskImportOptions answer(ImportPreview &shown, QList<QSize> &previewSizes)
{
    return [&shown, &previewSizes](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
        shown = preview;
        // Sizes are read now, while the preview files still exist.
        for (const QString &image : preview.images)
            previewSizes.append(QImage(image).size());
        co_return ImportOptions{PageLayout::full, PaperStyle::lines, std::nullopt, std::nullopt};
    };
}

// The application language for the life of the object.
class ScopedLanguage {
public:
    // The member initializer reads the current language before the body replaces it; the other
    // order would save the new value and restore nothing.
    explicit ScopedLanguage(const QString &language) : _old(models::titleLanguage()) { models::setTitleLanguage(language); }
    ~ScopedLanguage() { models::setTitleLanguage(_old); }

private:
    QString _old;
};

} // namespace

// A document whose sections start new pages and change the page's shape: a
// landscape section between portrait ones.
TEST(OfficeImport, WordSectionsStartNewPagesOfTheirOwnSize)
{
    Fixture f(QStringLiteral("word-sections"));
    // A section's properties stand at its end: inside its last paragraph, or at the end of the
    // body for the last section. So the third paragraph closes the portrait section, the fifth
    // closes the landscape one, and the trailing sectPr covers "Capítulo tres".
    auto ending = [](const QString &section) { return QStringLiteral("<w:sectPr>%1</w:sectPr>").arg(section); };
    // Page sizes are in twentieths of a point: 12240 / 20 = 612 and 15840 / 20 = 792, the same
    // shape as in the test above. The landscape string swaps the two.
    const QString portrait = QStringLiteral(R"(<w:type w:val="nextPage"/><w:pgSz w:w="12240" w:h="15840"/>)");
    const QString landscape = QStringLiteral(R"(<w:type w:val="nextPage"/><w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/>)");
    using office_zip::para;
    const QString body = para(QStringLiteral("Capítulo uno")) + para(QStringLiteral("La célula y sus partes."))
        + para(QStringLiteral("Fin del capítulo uno."), ending(portrait)) + para(QStringLiteral("Anexo apaisado"))
        + para(QStringLiteral("Una tabla ancha de datos."), ending(landscape)) + para(QStringLiteral("Capítulo tres"))
        + para(QStringLiteral("La mitosis.")) + ending(portrait);
    ImportPreview shown;
    QList<QSize> previewSizes;
    wait(f.importer->_importOffice(picked(QStringLiteral("secciones.docx"), office_zip::docx(body)), ImportKind::document,
                            answer(shown, previewSizes), std::nullopt));
    EXPECT_NEAR(*shown.aspect, 612.0 / 792.0, 1e-9) << "the first page's shape";
    // Two previews are made for the three pages. The second shows the landscape page at its own
    // shape: 900 * 612 / 792 = 695.5, stored as 695.
    EXPECT_EQ(previewSizes, (QList<QSize>{{900, 1165}, {900, 695}}));

    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const Notebook &book = *f.c->library().notebooks.front();
    ASSERT_EQ(book.pages.size(), 3u);
    QList<QSize> sizes;
    QStringList firstLines;
    for (const NotePagePtr &page : book.pages) {
        sizes.append(QImage(*page->pdfImage).size());
        // Takes the text up to the first line break, or the whole text when there is none, which
        // is enough to tell which section a page came from.
        firstLines.append(page->pdfText.section(QLatin1Char('\n'), 0, 0));
        // The copies are numbered from 1 and are meant for viewing; no check reads them.
        QFile::copy(*page->pdfImage, screenshots() + QStringLiteral("/word-section-%1.png").arg(page->pdfPage + 1));
    }
    // Width is fixed at 1600 and height follows the section: 1600 * 792 / 612 = 2070.6 gives 2071,
    // and 1600 * 612 / 792 = 1236.4 gives 1236.
    EXPECT_EQ(sizes, (QList<QSize>{{1600, 2071}, {1600, 1236}, {1600, 2071}}));
    EXPECT_EQ(firstLines, (QStringList{"Capítulo uno", "Anexo apaisado", "Capítulo tres"}));
    // The landscape page is a landscape page of the notebook; the others keep the document's shape.
    EXPECT_NEAR(*book.pages[1]->materialAspect, 792.0 / 612.0, 0.01);
    EXPECT_GT(book.pages[1]->width, book.pages[1]->height);
    // The tight tolerance shows that this aspect is not worked out from the picture's whole
    // pixels: 1600 / 2071 is 0.77257 against 0.77273, which 1e-9 would reject. The landscape page
    // above is allowed 0.01.
    EXPECT_NEAR(*book.pages[0]->materialAspect, 612.0 / 792.0, 1e-9);
    EXPECT_NEAR(*book.pages[2]->materialAspect, 612.0 / 792.0, 1e-9);
    EXPECT_LT(book.pages[2]->width, book.pages[2]->height);
    EXPECT_EQ(f.importer->message(), QStringLiteral("Documento importado. Revisa el texto antes de estudiarlo."));
}

// A document longer than the page cap says how many of its pages it brought.
TEST(OfficeImport, AWordDocumentCutAtTheCapSaysSo)
{
    Fixture f(QStringLiteral("word-cut"));
    // Each paragraph holds its own number and starts a new page, so a page's text tells its
    // position. 501 paragraphs ask for one page more than the cap of 500.
    QString body;
    for (int i = 1; i <= 501; ++i)
        body += office_zip::para(QString::number(i), QStringLiteral(R"(<w:pageBreakBefore/>)"));
    ImportPreview shown;
    QList<QSize> previewSizes;
    wait(f.importer->_importOffice(picked(QStringLiteral("largo.docx"), office_zip::docx(body)), ImportKind::document,
                            answer(shown, previewSizes), std::nullopt));
    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    EXPECT_EQ(f.c->library().notebooks.front()->pages.size(), 500u);
    // The last page kept reads "500", so the cut falls at the end and the break before the first
    // paragraph adds no blank page; with one, page 500 would read "499".
    EXPECT_EQ(f.c->library().notebooks.front()->pages.back()->pdfText, QStringLiteral("500"));
    EXPECT_EQ(f.importer->message(), QStringLiteral("Se importaron solo las primeras 500 páginas del documento. Revisa el texto antes de estudiarlo."));
    // The importer's message stays in Spanish and serves as the key for tr(), so switching the
    // language afterwards is enough to get the English text.
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(app_language::tr(*f.importer->message()),
              QStringLiteral("Only the first 500 pages of the document were imported. Review the text before studying it."));
    // The language is shared by the whole process, so it goes back to Spanish for the tests that
    // follow. The checks since the switch are EXPECTs, which do not leave the function early.
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

TEST(OfficeImport, CancelFailureAndDisposalLeaveNothingBehind)
{
    Fixture f(QStringLiteral("word-cancel"));
    const PickedFile notes{QStringLiteral("apuntes.docx"), fixture("apuntes-office.docx")};
    QStringList previews;
    // Answering nullopt means cancel. The preview list is kept to show that pictures had already
    // been made, so there really was something to clean up.
    AskImportOptions cancel = [&](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
        previews = preview.images;
        co_return std::nullopt;
    };
    wait(f.importer->_importOffice(notes, ImportKind::document, cancel, std::nullopt));
    EXPECT_EQ(previews.size(), 2);
    EXPECT_TRUE(f.importFolders().isEmpty()) << "cancelling leaves no folder";
    EXPECT_TRUE(f.c->library().notebooks.empty());
    // Cancelling is not an error, so no message is left for the user.
    EXPECT_EQ(f.importer->message(), std::nullopt);

    // Refused before any folder is made.
    EXPECT_EQ(failure(f, picked(QStringLiteral("vacio.docx"), office_zip::docx(office_zip::para(QStringLiteral(" ")))), never()),
              QStringLiteral("El documento está vacío."));
    // The name says .docx but the bytes begin like a PDF: the content decides, not the suffix.
    EXPECT_EQ(failure(f, picked(QStringLiteral("falso.docx"), QByteArray("%PDF-1.7\n")), never()),
              QString::fromUtf8(office::notOfficeMessage));
    EXPECT_TRUE(f.importFolders().isEmpty());

    // A failing step after the folder exists takes the folder with it.
    AskImportOptions broken = [](ImportPreview) -> QCoro::Task<std::optional<ImportOptions>> {
        throw std::runtime_error("dialog failed");
        // Not reached, but a co_return is what makes this lambda a coroutine. With it the
        // exception travels inside the task and surfaces where the importer awaits the answer;
        // without it the call itself would throw.
        co_return std::nullopt;
    };
    // The callback's own exception reaches the caller with its type unchanged, after the folder
    // has been removed.
    EXPECT_THROW(wait(f.importer->_importOffice(notes, ImportKind::document, broken, std::nullopt)), std::runtime_error);
    EXPECT_TRUE(f.importFolders().isEmpty());

    // The controller disposed while pages are made: nothing is added.
    AskImportOptions disposeFirst = [&](ImportPreview) -> QCoro::Task<std::optional<ImportOptions>> {
        // The dialog disposes the controller and then answers as if the user had accepted, so the
        // import itself has to notice that there is nowhere left to add the notebook.
        f.c->dispose();
        co_return ImportOptions{};
    };
    wait(f.importer->_importOffice(notes, ImportKind::document, disposeFirst, std::nullopt));
    EXPECT_TRUE(f.importFolders().isEmpty());
    EXPECT_TRUE(f.c->library().notebooks.empty());
    // None of the attempts on this fixture succeeded, so the id has stayed unset from the start.
    EXPECT_EQ(f.importer->lastImportedId(), std::nullopt);
}



TEST(OfficeImport, APresentationBecomesANotebookOfItsSlidesWithTheirText)
{
    Fixture f(QStringLiteral("slides-import"));
    ImportPreview shown;
    QList<QSize> previewSizes;
    const PickedFile file{QStringLiteral("Fotosíntesis.pptx"), (QString::fromUtf8(SLIDES_TEST_DATA) + QStringLiteral("/apuntes.pptx"))};
    QStringList progress; // done of total, as the library screen shows it while the slides are made
    // Counts are taken on each update of the controller once the first slide is done. Several
    // updates can carry the same count, so repeats are dropped after the import, leaving one entry
    // per step in order.
    QObject::connect(f.c.get(), &NotesController::updated, [&] {
        if (f.importer->progressDone() > 0)
            progress.append(QStringLiteral("%1/%2").arg(f.importer->progressDone()).arg(f.importer->progressTotal()));
    });
    wait(f.importer->_importOffice(file, ImportKind::slides, answer(shown, previewSizes), std::nullopt));
    progress.removeDuplicates();
    EXPECT_EQ(progress, (QStringList{"1/5", "2/5", "3/5", "4/5", "5/5"})) << "the progress counts the deck's slides";

    EXPECT_EQ(shown.kind, ImportKind::slides);
    EXPECT_EQ(shown.title, QStringLiteral("Fotosíntesis"));
    // A deck's slide count is known before anything is drawn, unlike a Word document's page count.
    EXPECT_EQ(shown.pages, 5);
    EXPECT_NEAR(*shown.aspect, 16.0 / 9, 0.001);
    // At 16:9 a preview 900 wide is 506.25 high, stored as 506; the page pictures below are 1600
    // by 900.
    EXPECT_EQ(previewSizes, (QList<QSize>{{900, 506}, {900, 506}}));

    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const Notebook &book = *f.c->library().notebooks.front();
    ASSERT_EQ(book.pages.size(), 5u);
    QStringList titles, firstLines;
    for (const NotePagePtr &page : book.pages) {
        titles.append(page->title);
        firstLines.append(page->pdfText.section(QLatin1Char('\n'), 0, 0));
        EXPECT_EQ(page->pdfStatus, QStringLiteral("ready"));
        EXPECT_EQ(QImage(*page->pdfImage).size(), QSize(1600, 900));
        // Of the five slides just the fourth, "Un cloroplasto", is marked visual. The pointers are
        // compared to find it by position.
        EXPECT_EQ(page->visual, page.get() == book.pages[3].get());
    }
    EXPECT_EQ(titles, (QStringList{"Diapositiva 1", "Diapositiva 2", "Diapositiva 3", "Diapositiva 4", "Diapositiva 5"}));
    EXPECT_EQ(firstLines, (QStringList{"Tema 3: La fotosíntesis", "Las dos fases", "Resumen", "Un cloroplasto", "Ciclo del carbono"}));
    // A table adds one line per row, with its cells joined by " | ".
    EXPECT_EQ(book.pages[2]->pdfText, QStringLiteral("Resumen\nFase | Lugar\nLuminosa | Tilacoides\nOscura | Estroma"));
    // Speaker notes follow the slide's own text after a blank line, under a heading of their own.
    EXPECT_TRUE(book.pages[3]->pdfText.endsWith(QStringLiteral("\n\nNotas del orador:\nSeñalar los tilacoides en la imagen.")));
    EXPECT_EQ(QDir(ImportFiles::root() + QLatin1Char('/') + *book.pages[0]->pdfId).entryList(QDir::Files).size(), 5);
    EXPECT_EQ(f.importer->message(), QStringLiteral("Presentación importada. Revisa el texto antes de estudiarla."));
    EXPECT_EQ(f.importer->progressDone(), 5);
}

TEST(OfficeImport, SlidesInEnglishAndDecksThatCannotBeImported)
{
    Fixture f(QStringLiteral("slides-english"));
    // Set before the import because page titles and the notes heading are written into the
    // notebook while it runs. Declared after the fixture, it is destroyed first and restores the
    // earlier language.
    ScopedLanguage english(QStringLiteral("en"));
    ImportPreview shown;
    QList<QSize> previewSizes;
    slide_deck::Deck one;
    // The slide has a filled red shape without text, and its words are in the speaker notes alone.
    one.slides.push_back(slide_deck::Slide(slide_deck::sp(slide_deck::xfrm(0, 0, 100, 100) + slide_deck::solid(QStringLiteral("FF0000"))), {}, {},
                                           {}, slide_deck::sp({}, slide_deck::body({QStringLiteral("Solo notas")}))));
    wait(f.importer->_importOffice(picked(QStringLiteral("one.pptx"), slide_deck::build(one)), ImportKind::slides,
                            answer(shown, previewSizes), std::nullopt));
    EXPECT_EQ(shown.pages, 1);
    EXPECT_EQ(previewSizes.size(), 1);
    ASSERT_EQ(f.c->library().notebooks.size(), 1u);
    const Notebook &book = *f.c->library().notebooks.front();
    ASSERT_EQ(book.pages.size(), 1u);
    EXPECT_EQ(book.pages[0]->title, QStringLiteral("Slide 1"));
    // With no slide text before it, the notes heading opens the text and the blank line seen in
    // the Spanish deck is left out.
    EXPECT_EQ(book.pages[0]->pdfText, QStringLiteral("Speaker notes:\nSolo notas"));

    // A slide without any text is "empty"; a deck the reader refuses leaves no folder.
    slide_deck::Deck blank;
    blank.slides.push_back(slide_deck::Slide());
    wait(f.importer->_importOffice(picked(QStringLiteral("blank.pptx"), slide_deck::build(blank)), ImportKind::slides,
                            answer(shown, previewSizes), std::nullopt));
    // front() is now the blank deck, since each import goes to the head of the list; book still
    // refers to the first one.
    EXPECT_EQ(f.c->library().notebooks.front()->pages[0]->pdfStatus, QStringLiteral("empty"));
    // Earlier imports have left their folders here, so the refused deck is judged by comparing the
    // listing before and after, not by an empty one.
    const QStringList folders = f.importFolders();
    slide_deck::Deck many;
    // One slide above the limit of 500. never() also checks that the count is refused before the
    // options are asked for.
    many.slides.assign(501, slide_deck::Slide());
    try {
        wait(f.importer->_importOffice(picked(QStringLiteral("many.pptx"), slide_deck::build(many)), ImportKind::slides, never(),
                                std::nullopt));
        ADD_FAILURE() << "imported";
    } catch (const OfficeFormatException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Importa una presentación de 1 a 500 diapositivas."));
    }
    EXPECT_EQ(f.importFolders(), folders);
}
