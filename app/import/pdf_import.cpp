// The PDF and photo roads of the import pipeline: the notebook enters the
// library with its pages waiting, and the pages are then made ready through
// the PDF service, several read side by side and each taken and saved in
// library order, so that an interrupted import goes on at the next start.
#include "import/importer.h"

#include "controller.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "core/worker.h"
#include "import/office_package.h"
#include "import/pdf_writer.h"
#include "import/text_cleanup.h"
#include "page_layout.h"
#include "pdf_service.h"
#include "windows/ocr_languages.h"

#include <QFile>
#include <QPointer>

#include <deque>
#include <map>

namespace {

const QString kPdfFailed = QStringLiteral("No se pudo importar el PDF.");
const QString kPhotosFailed = QStringLiteral("No se pudieron importar las imágenes.");
const QString kSlidesFailed = QStringLiteral("No se pudo importar la presentación.");
const QString kDocumentFailed = QStringLiteral("No se pudo importar el documento.");
const QString kNoPhotos = QStringLiteral("No se pudieron leer esas imágenes. Prueba con fotos JPG o PNG.");
const QString kPageCount = QStringLiteral("Importa un PDF de 1 a 500 páginas.");
const QString kRange = QStringLiteral("Elige de 1 a 500 páginas para importar.");
// This text and kNothingRead double as markers: _importPdfDocument compares _message with both
// after _preparePdfs, to tell a run that reached its end from one that reports failed pages or a
// save error.
const QString kPrepared = QStringLiteral("PDF preparado. Revisa el texto antes de analizarlo.");
const QString kSomeFailed = QStringLiteral("Algunas páginas no se pudieron convertir. Puedes reintentarlo.");
const QString kNothingRead =
    QStringLiteral("Cuaderno importado, pero no se reconoció texto en sus imágenes. Puedes escribir encima o importar "
                   "una copia más nítida.");

// A document may be longer than one import takes. From a PDF of 1200 pages, pages 301 to 800 pass,
// being 500, while 301 to 801 are refused; a PDF of 2001 pages is refused before its preview.
constexpr int maxDocumentPages = 2000;
constexpr int maxChosenPages = 500;
constexpr int previewPages = 2;
// Material whose new image differs more than this in aspect is fitted again.
constexpr double refitTolerance = 0.01;
// Pages asked of the PDF service ahead: the runner reads up to four side by
// side, each with a recogniser of its own, and a reader that is done with a
// page goes on in the same helper with the next page waiting; asking three
// times as many keeps one waiting for each while the pages done are taken.
constexpr std::size_t pagesAtOnce = 12;

// Chooses the words that go into notebook titles ("Photos", "pp."); the messages above stay the
// same whatever it returns.
bool english() { return models::titleLanguage() == QLatin1String("en"); }

// Recognition reads the application's language and the study language, with
// Spanish and English after them.
QStringList recognitionLanguages(const Library &library)
{
    return ocr_languages::attempts({library.appLanguage, library.studyLanguage});
}

// Whether pages were recognised (they have no text of their own in the file)
// and none of them gave any text.
bool nothingRecognised(const std::vector<NotePagePtr> &pages)
{
    // Stays false when no page went through recognition, so a PDF with text of its own never
    // counts as unread. Pages still pending or failed are passed over too. With one page of native
    // text and two recognised pages that came out empty the answer is true; one recognised page
    // with text makes it false.
    bool recognised = false;
    for (const NotePagePtr &page : pages) {
        if (!page->pdfOcr || page->pdfStatus == QLatin1String("pending") || page->pdfStatus == QLatin1String("error"))
            continue;
        if (!page->pdfText.isEmpty())
            return false;
        recognised = true;
    }
    return recognised;
}

// A photo file made ready for the picture PDF; none when it cannot be read
// or decoded. Worker thread.
std::optional<PdfPicture> photoFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return pdf_writer::photoForPdf(file.readAll());
}

} // namespace

const PdfService &Importer::pdf() const
{
    // Used when no service was given to the importer. It is static because a reference to it is
    // returned: one object, made at the first call, serves every importer.
    static const DevicePdfService device;
    return _pdf ? *_pdf : device;
}

// Called before the first co_await of an import, so that a second call made while this one is
// suspended finds _busy set and returns. Clearing the message and the last id here keeps the
// results of an earlier import from showing beside the new progress.
void Importer::_begin()
{
    _busy = true;
    _message.reset();
    _lastImportedId.reset();
    _progressDone = 0;
    _progressTotal = 0;
    _controller.notify();
}

// Leaves the message and the last imported id in place, as they are the outcome to show. Callers
// set _message before this, because the notification here is what announces it.
void Importer::_end()
{
    _busy = false;
    _controller.notify();
}

QString Importer::_importError(std::exception_ptr error, const QString &fallback)
{
    // Rethrowing is the way to get at the type of a stored exception. The three known types carry
    // a message of their own, which is shown as it is, except that an empty platform message gives
    // way to the fallback; anything else gets the fallback alone.
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError &e) {
        return e.message().isEmpty() ? fallback : e.message();
    } catch (const FormatError &e) {
        return e.message();
    } catch (const OfficeFormatException &e) {
        return e.message();
    } catch (...) {
        return fallback;
    }
}

ImportOptions Importer::defaultImportOptions(std::optional<double> aspect) const
{
    // Without an aspect the page counts as 0.7, a tall one. An aspect of exactly 1 is already
    // wide, so a square page starts from "top" and a 0.71 page from "full", unless the library
    // remembers another choice for that shape.
    const bool wide = aspect.value_or(0.7) >= 1;
    QString key = wide ? QStringLiteral("top") : QStringLiteral("full");
    if (const json::Value *remembered = _controller.library().importChoices.if_contains(wide ? "wide" : "tall"))
        if (remembered->is_string())
            key = json::qstr(remembered->get_string());
    ImportOptions options;
    options.layout = page_layout::layoutOf(key);
    // A remembered centered layout is offered as full, so this function never returns centered.
    if (options.layout == PageLayout::centered)
        options.layout = PageLayout::full;
    options.paper = PaperStyle::lines;
    if (const json::Value *paper = _controller.library().importChoices.if_contains("paper"); paper && paper->is_string()) {
        const QString name = json::qstr(paper->get_string());
        // The remembered name is looked up among the known styles; one that matches none leaves
        // the lines set above.
        for (PaperStyle style : models::paperStyles)
            if (models::paperStyleName(style) == name) {
                options.paper = style;
                break;
            }
    }
    return options;
}

// Serves both the previews taken over at import and the pages read later. The status comes from
// the result, and it decides whether _preparePdfs still finds the page waiting.
void Importer::_applyPdfResult(NotePage &page, const PdfPageResult &result)
{
    page.pdfText = text_cleanup::withoutMarkers(result.text);
    page.pdfImage = result.image;
    page.pdfOcr = result.ocr;
    page.pdfStatus = result.status;
}

// Compares addresses, not contents, so the caller must keep the page alive through its own pointer
// while asking; otherwise a new page could stand at the same address. It is asked again after
// waits, since a page can leave the library meanwhile.
bool Importer::_holds(const NotePage *page) const
{
    for (const NotebookPtr &notebook : _controller.library().notebooks)
        for (const NotePagePtr &held : notebook->pages)
            if (held.get() == page)
                return true;
    return false;
}

QCoro::Task<void> Importer::importFile(ImportKind kind, AskImportOptions ask, std::optional<QString> folderId)
{
    // Handed over before _busy is looked at or set: importPdf does its own check and its own
    // _begin, and would return at once if this function had already marked the importer busy.
    if (kind == ImportKind::pdf) {
        QCoro::Task<void> importing = importPdf(std::move(ask), std::move(folderId));
        co_await importing;
        co_return;
    }
    if (_busy)
        co_return;
    // The importer can be destroyed while this coroutine is suspended. The pointer then turns
    // null, so it is checked after a wait before any member is touched.
    QPointer<Importer> self(this);
    _begin();
    const QString fallback = kind == ImportKind::slides     ? kSlidesFailed
                             : kind == ImportKind::document ? kDocumentFailed
                                                            : kPhotosFailed;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::vector<PickedFile>> picking = ImportFiles::instance().pick(kind);
        std::vector<PickedFile> files = co_await picking;
        // Nothing picked is no failure: the import ends without a message.
        if (self && !files.empty() && !_controller.disposed()) {
            if (kind == ImportKind::images) {
                QCoro::Task<void> importing = _importPhotos(std::move(files), std::move(ask), folderId);
                co_await importing;
            } else {
                QCoro::Task<void> importing = _importOffice(files.front(), kind, std::move(ask), folderId);
                co_await importing;
            }
        }
    } catch (...) {
        // Kept rather than handled here, so that the check that the importer still exists comes
        // before _message is written.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        _message = _importError(failure, fallback);
    _end();
}

QCoro::Task<void> Importer::importPdf(AskImportOptions ask, std::optional<QString> folderId)
{
    if (_busy)
        co_return;
    QPointer<Importer> self(this);
    _begin();
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<PdfImportSource>> picking = pdf().pick();
        const std::optional<PdfImportSource> source = co_await picking;
        if (self && source && !_controller.disposed()) {
            QCoro::Task<void> importing = _importPdfDocument(*source, std::move(ask), folderId, ImportKind::pdf);
            co_await importing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        _message = _importError(failure, kPdfFailed);
    _end();
}

QCoro::Task<void> Importer::_importPhotos(std::vector<PickedFile> files, AskImportOptions ask,
                                          std::optional<QString> folderId)
{
    QPointer<Importer> self(this);
    // Progress counts the files picked, readable or not. Of five files with one unreadable it
    // still ends at five of five, while the PDF gets four pictures.
    _progressTotal = int(files.size());
    _controller.notify();
    std::vector<PdfPicture> pictures;
    for (const PickedFile &file : files) {
        // The worker gets its own copy of the path, so it shares nothing with this coroutine.
        const QString path = file.path;
        QCoro::Task<std::optional<PdfPicture>> preparing = core::onWorker([path] { return photoFile(path); });
        std::optional<PdfPicture> picture = co_await preparing;
        if (!self)
            co_return;
        if (picture)
            pictures.push_back(std::move(*picture));
        ++_progressDone;
        if (!_controller.disposed())
            _controller.notify();
    }
    // Single unreadable photos are left out silently; only when none is left does the import fail,
    // with a message that reaches the user through importFile.
    if (pictures.empty())
        throw FormatError(kNoPhotos);

    // The number of files picked decides, not the number that could be read: two files of which
    // one failed still get the dated title. A single file gives its own name.
    const QString title = files.size() == 1
                              ? import_files::importTitle(files.front().name)
                              : (english() ? QStringLiteral("Photos ") : QStringLiteral("Fotos "))
                                    + core::DateTime::now().date().toString(QStringLiteral("yyyy-MM-dd"));
    // Taken before the pictures are moved into the worker's function below, which leaves the
    // vector without them.
    const int count = int(pictures.size());
    QCoro::Task<QByteArray> writing = core::onWorker(
        [pictures = std::move(pictures)] { return pdf_writer::buildPicturePdf(pictures); });
    const QByteArray pdfBytes = co_await writing;
    QCoro::Task<PdfImportSource> adopting = ImportFiles::instance().adoptPdf(pdfBytes, count, title);
    const PdfImportSource source = co_await adopting;
    // The PDF is stored by now but no notebook refers to it, so it is discarded here. Past this
    // point _importPdfDocument has that duty.
    if (!self) {
        QCoro::Task<void> discarding = ImportFiles::instance().discard(source.id);
        co_await discarding;
        co_return;
    }
    QCoro::Task<void> importing = _importPdfDocument(source, std::move(ask), folderId, ImportKind::images);
    co_await importing;
}

QCoro::Task<void> Importer::_importPdfDocument(PdfImportSource source, AskImportOptions ask,
                                               std::optional<QString> folderId, ImportKind kind)
{
    QPointer<Importer> self(this);
    ImportFiles &files = ImportFiles::instance();
    const QString id = source.id;
    const int count = source.pages;
    // Tells who owns the stored PDF. Until the notebook is in the library this function must
    // discard it on every way out; afterwards the pages refer to it by id, and it has to stay even
    // if saving or preparing fails.
    bool inserted = false;
    std::exception_ptr failure;
    try {
        if (count < 1 || count > maxDocumentPages)
            throw FormatError(kPageCount);
        QString title = source.title;

        // The first pages, for the options, read side by side; a page that
        // fails only goes without.
        _progressTotal = count;
        const QStringList languages = recognitionLanguages(_controller.library());
        std::map<int, PdfPageResult> ready;
        std::vector<QCoro::Task<PdfPageResult>> previewing;
        // A QCoro task starts running when it is called, so all previews are under way before the
        // first one is awaited below.
        for (int i = 0; i < previewPages && i < count; ++i)
            previewing.push_back(pdf().page(id, i, languages));
        for (int i = 0; i < int(previewing.size()); ++i) {
            try {
                PdfPageResult result = co_await std::move(previewing[std::size_t(i)]);
                if (self)
                    ready.emplace(i, std::move(result));
            } catch (...) {
                // The preview goes without this page; the page itself is prepared
                // with the others once imported.
            }
            if (!self)
                break;
            // Counts the previews that came out, not those tried.
            _progressDone = int(ready.size());
            if (!_controller.disposed())
                _controller.notify();
        }
        QStringList previews;
        // The map goes by page index, so the previews are in page order even with a gap. If the
        // first page failed, the second one comes first and its image gives the aspect.
        for (const auto &[index, result] : ready)
            previews << result.image;
        std::optional<double> aspect;
        if (self && !previews.isEmpty()) {
            QCoro::Task<std::optional<double>> measuring = import_files::imageAspect(previews.front());
            aspect = co_await measuring;
        }

        std::optional<ImportOptions> options;
        if (self) {
            const ImportPreview preview{kind, title, count, previews, aspect};
            QCoro::Task<std::optional<ImportOptions>> asking = ask(preview);
            options = co_await asking;
        }
        // No options means the import was called off. Nothing is inserted then, and the PDF is
        // discarded below without an error.
        if (self && options && !_controller.disposed()) {
            _rememberImport(*options, aspect);
            std::vector<int> chosen;
            // The chosen bounds count from 1 and include both ends, the indexes count from 0, and
            // a missing bound leaves its side open. First 3 and last 5 of ten pages give indexes
            // 2, 3 and 4; first 5 and last 3 give none, which is refused below.
            for (int i = 0; i < count; ++i)
                if ((!options->first || i >= *options->first - 1) && (!options->last || i <= *options->last - 1))
                    chosen.push_back(i);
            if (chosen.empty() || int(chosen.size()) > maxChosenPages)
                throw FormatError(kRange);
            // Only a part of the document gets the range in its title, counted from 1 again:
            // indexes 2 to 4 become "3–5".
            if (int(chosen.size()) < count)
                title += QStringLiteral(" (%1 %2\u2013%3)")
                             .arg(english() ? QStringLiteral("pp.") : QStringLiteral("págs."))
                             .arg(chosen.front() + 1)
                             .arg(chosen.back() + 1);

            NotebookPtr notebook = _importNotebook(title, folderId);
            for (int index : chosen) {
                NotePagePtr page = _importPage(index, id, options, aspect);
                // A page already read for the preview takes that result, so it is not rendered a
                // second time unless its status is still pending.
                if (auto it = ready.find(index); it != ready.end())
                    _applyPdfResult(*page, it->second);
                notebook->pages.push_back(page);
            }
            // Must come before _preparePdfs, which finds its pages by walking the library.
            _addImported(notebook);
            inserted = true;
            // The notebook is saved with its pages still waiting before the long work starts, so
            // that an interruption leaves something to resume. If this save fails, the preparation
            // is not begun.
            QCoro::Task<void> saving = _controller.flush();
            co_await saving;
            if (self && !_controller.saveError()) {
                QCoro::Task<void> preparing = _preparePdfs();
                co_await preparing;
                // The first pages were made before the rest: the whole
                // notebook tells whether recognition read anything.
                if (self && (_message == kPrepared || _message == kNothingRead))
                    _message = nothingRecognised(notebook->pages) ? kNothingRead : kPrepared;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached when the options were declined, when something failed before the insertion and when
    // the importer or controller went away. It stands after the try block because co_await is not
    // allowed inside a catch handler.
    if (!inserted) {
        QCoro::Task<void> discarding = files.discard(id);
        co_await discarding;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Prepares every pending page of the library, not only those of the notebook just imported.
// Expects _busy to be set by the caller and leaves the outcome in _message.
QCoro::Task<void> Importer::_preparePdfs()
{
    QPointer<Importer> self(this);
    // A list made once: pages added later are not taken up in this run, and the pointers keep
    // removed pages alive, so that _holds can be asked about them.
    std::vector<NotePagePtr> waiting;
    for (const NotebookPtr &notebook : _controller.library().notebooks)
        for (const NotePagePtr &page : notebook->pages)
            if (page->pdfId && page->pdfStatus == QLatin1String("pending"))
                waiting.push_back(page);
    _progressTotal = int(waiting.size());
    _progressDone = 0;

    // Up to pagesAtOnce pages are asked for ahead; each is taken in turn.
    // Renders of pages left behind when this stops end unawaited (their
    // results are dropped; the pages stay waiting).
    const QStringList languages = recognitionLanguages(_controller.library());
    struct Asked {
        NotePagePtr page;
        QCoro::Task<PdfPageResult> rendering;
    };
    std::deque<Asked> asked;
    std::size_t next = 0;
    while (true) {
        if (_controller.disposed())
            co_return;
        // Tops the queue up as pages are taken. With 30 waiting, pages 1 to 12 are asked for
        // first, and page 13 once page 1 is done and saved. Pages that have left the library are
        // passed over.
        while (asked.size() < pagesAtOnce && next < waiting.size()) {
            const NotePagePtr &page = waiting[next++];
            if (_holds(page.get()))
                asked.push_back({page, pdf().page(*page->pdfId, page->pdfPage, languages)});
        }
        // The loop above has just tried to fill the queue, so an empty one means that the waiting
        // list is used up as well.
        if (asked.empty())
            break;
        Asked current = std::move(asked.front());
        asked.pop_front();
        const NotePagePtr page = current.page;
        // The page may have been removed between being asked for and its turn; its render is then
        // dropped without being awaited.
        if (!_holds(page.get()))
            continue;
        bool failed = false;
        bool gone = false;
        try {
            const PdfPageResult result = co_await std::move(current.rendering);
            if (!self || _controller.disposed())
                co_return;
            // Asked again because the page can also be removed during the render. Such a page is
            // neither counted nor saved.
            gone = !_holds(page.get());
            if (!gone) {
                _applyPdfResult(*page, result);
                // Material whose image came out in another shape is fitted again,
                // while nothing has been written over it yet.
                if (!page->layout.isEmpty() && page->strokes.empty() && page->textBoxes.empty()) {
                    QCoro::Task<std::optional<double>> measuring = import_files::imageAspect(result.image);
                    const std::optional<double> aspect = co_await measuring;
                    if (!self || _controller.disposed())
                        co_return;
                    // Small differences from rounding are left alone: 0.707 against 0.710 keeps
                    // the page size, while 0.707 against 0.750 fits the page again.
                    if (aspect && page->materialAspect && std::abs(*aspect - *page->materialAspect) > refitTolerance) {
                        const PageLayout layout = page_layout::layoutOf(page->layout);
                        // Writing the key back makes the stored name agree with the layout the new
                        // size is worked out from.
                        page->layout = page_layout::key(layout);
                        page->materialAspect = page_layout::clampAspect(aspect);
                        const QSizeF size = page_layout::pageSizeFor(layout, aspect);
                        page->width = size.width();
                        page->height = size.height();
                    }
                }
            }
        } catch (...) {
            failed = true;
        }
        if (!self || _controller.disposed())
            co_return;
        if (gone)
            continue;
        // One page that fails does not stop the others. The mark lets resumePdfImports find it
        // again when asked to retry errors.
        if (failed && _holds(page.get()))
            page->pdfStatus = QStringLiteral("error");
        ++_progressDone;
        _controller.changed(*page);
        // Each page is saved before the next is taken, so a stop leaves finished pages finished
        // and the rest pending.
        QCoro::Task<void> saving = _controller.flush();
        co_await saving;
        if (!self)
            co_return;
        // A failed save ends the run, since further pages could not be kept either. Its message is
        // neither kPrepared nor kNothingRead, so _importPdfDocument leaves it standing.
        if (_controller.saveError()) {
            _message = *_controller.saveError();
            co_return;
        }
    }
    const bool someFailed = std::any_of(waiting.begin(), waiting.end(), [](const NotePagePtr &page) {
        return page->pdfStatus == QLatin1String("error");
    });
    // Failed pages outrank missing text. An empty list gives kPrepared: when both pages of a
    // two-page PDF came with the preview, nothing was waiting here, and the caller then judges the
    // whole notebook.
    _message = someFailed ? kSomeFailed : nothingRecognised(waiting) ? kNothingRead : kPrepared;
}

QCoro::Task<void> Importer::resumePdfImports(bool retryErrors)
{
    if (_busy || _controller.disposed() || !pdf().available())
        co_return;
    bool waiting = false;
    for (const NotebookPtr &notebook : _controller.library().notebooks)
        for (const NotePagePtr &page : notebook->pages) {
            if (!page->pdfId)
                continue;
            // Failed pages go back to waiting throughout the library, so one retry covers all
            // notebooks.
            if (retryErrors && page->pdfStatus == QLatin1String("error"))
                page->pdfStatus = QStringLiteral("pending");
            waiting = waiting || page->pdfStatus == QLatin1String("pending");
        }
    if (!waiting)
        co_return;
    QPointer<Importer> self(this);
    // Set by hand instead of through _begin, which would also forget the last imported notebook.
    // The progress numbers are set by _preparePdfs.
    _busy = true;
    _message.reset();
    _controller.notify();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> preparing = _preparePdfs();
        co_await preparing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _busy = false;
    _controller.notify();
    // Unlike the imports, this passes a failure on to its caller instead of turning it into a
    // message. _busy is cleared first, or no later import could start.
    if (failure)
        std::rethrow_exception(failure);
}
