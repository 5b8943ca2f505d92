// The Word and PowerPoint road of the import pipeline. Reading and laying
// out run on worker threads; pages are added to the notebook on the
// controller's thread, one at a time, each image on disk before the next
// page is laid out.
#include "import/importer.h"

#include "controller.h"

#include "core/errors.h"
#include "core/worker.h"
#include "file_removal.h"
#include "import/office_package.h"
#include "import/pptx.h"
#include "import/slide_renderer.h"
#include "import/text_cleanup.h"
#include "import/word_paginator.h"
#include "import/word_reader.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

const QString wordImported = QStringLiteral("Documento importado. Revisa el texto antes de estudiarlo.");
const QString wordCut = QStringLiteral("Se importaron solo las primeras {0} páginas del documento. Revisa el texto antes de estudiarlo.");
const QString slidesImported = QStringLiteral("Presentación importada. Revisa el texto antes de estudiarla.");
constexpr double previewWidth = 900;
constexpr int previewPages = 2;
constexpr int firstPreview = 9000;

// Pages whose own aspect differs from the import's by more than this get a page of their shape.
constexpr double refitTolerance = 0.01;

// An Office file read for import: its material aspect, the page count that
// its preview reports (0 while it is known only after the layout), and the
// renderer of its pages (at a width, up to a limit, each page written to its
// file through `files` and awaited by the callback before the next is made).
struct OfficeSource {
    std::optional<double> aspect;
    int previewPages = 0;
    std::function<QCoro::Task<docx::Paginated>(double width, std::optional<int> limit, docx::PageCallback onPage,
                                               docx::PageFiles files)>
        render;
};

// The document read from its file on a worker.
QCoro::Task<OfficeSource> readWordSource(QString path)
{
    QCoro::Task<std::shared_ptr<const WordDocument>> reading = core::onWorker(
        [path] { return std::make_shared<const WordDocument>(docx::readWordDocumentFile(path)); });
    std::shared_ptr<const WordDocument> document = co_await reading;
    OfficeSource source;
    source.aspect = document->pageWidth / document->pageHeight;
    source.render = [document](double width, std::optional<int> limit, docx::PageCallback onPage,
                               docx::PageFiles files) {
        return docx::renderWordDocument(document, std::move(onPage), width, limit, std::move(files));
    };
    co_return source;
}

// The slides up to the limit, each drawn into its file on the import's
// render thread and handed to onPage, which is awaited before the next slide
// is drawn.
QCoro::Task<docx::Paginated> renderDeck(std::shared_ptr<const Presentation> deck, double width,
                                        std::optional<int> limit, docx::PageCallback onPage, docx::PageFiles files)
{
    const size_t count = std::min(deck->slides.size(), size_t(std::max(limit.value_or(int(deck->slides.size())), 0)));
    for (size_t i = 0; i < count; ++i) {
        const SlideModel &slide = deck->slides[i];
        QCoro::Task<QString> drawing = slide_renderer::renderSlideFile(slide, deck->size, width, int(i), files);
        RenderedDocPage page;
        page.file = co_await drawing;
        page.text = slide.text;
        page.hasImage = slide.hasVisual;
        QCoro::Task<void> handing = onPage(std::move(page));
        co_await handing;
    }
    co_return docx::Paginated{int(count), false};
}

QCoro::Task<OfficeSource> readSlideSource(QString path, bool englishLabels)
{
    QCoro::Task<std::shared_ptr<const Presentation>> reading = core::onWorker([path, englishLabels] {
        return std::make_shared<const Presentation>(pptx::readPresentationFile(path, englishLabels));
    });
    std::shared_ptr<const Presentation> deck = co_await reading;
    OfficeSource source;
    source.aspect = deck->aspect();
    source.previewPages = int(deck->slides.size());
    source.render = [deck](double width, std::optional<int> limit, docx::PageCallback onPage, docx::PageFiles files) {
        return renderDeck(deck, width, limit, std::move(onPage), std::move(files));
    };
    co_return source;
}

// Thrown by the page adder when the controller goes away mid-import.
struct Disposed {};

} // namespace

QCoro::Task<void> Importer::_importOffice(PickedFile file, ImportKind kind, AskImportOptions ask,
                                          std::optional<QString> folderId)
{
    QPointer<Importer> self(this);
    const QString path = file.path;
    const bool english = models::titleLanguage() == QLatin1String("en");
    QCoro::Task<OfficeSource> reading = kind == ImportKind::slides ? readSlideSource(path, english) : readWordSource(path);
    const OfficeSource source = co_await reading;
    if (!self)
        co_return;

    const QString title = import_files::importTitle(file.name);
    ImportFiles &files = ImportFiles::instance();
    QCoro::Task<std::pair<QString, QString>> creating = files.create();
    const std::pair<QString, QString> made = co_await creating;
    const QString id = made.first;
    const QString folder = made.second;

    // From here on the folder goes again unless the notebook enters the library.
    bool inserted = false;
    std::exception_ptr failure;
    try {
        QStringList previews;
        // Pages are drawn straight into their files: a page is never whole
        // in memory.
        docx::PageCallback preview = [&previews](RenderedDocPage page) -> QCoro::Task<void> {
            previews.append(page.file);
            co_return;
        };
        QCoro::Task<docx::Paginated> previewing =
            source.render(previewWidth, previewPages, preview, [folder](int index, const docx::PageDrawing &draw) {
                return ImportFiles::writePageDrawn(folder, firstPreview + index, draw);
            });
        co_await previewing;

        const ImportPreview shown{kind, title, source.previewPages, previews, source.aspect};
        QCoro::Task<std::optional<ImportOptions>> asking = ask(shown);
        const std::optional<ImportOptions> options = co_await asking;
        for (const QString &image : previews) {
            QCoro::Task<void> removing = file_removal::removeFile(image);
            co_await removing;
        }
        if (!self || !options)
            throw Disposed{};

        _rememberImport(*options, source.aspect);
        NotebookPtr notebook = _importNotebook(title, folderId);
        const std::optional<double> aspect = source.aspect;
        const int slideCount = source.previewPages;
        docx::PageCallback adder = [this, self, notebook, options, aspect, kind, id,
                                    slideCount](RenderedDocPage page) -> QCoro::Task<void> {
            if (!self || _controller.disposed())
                throw Disposed{};
            const int n = int(notebook->pages.size());
            // A deck counts its slides; a document's page count is known only at its end.
            _progressTotal = kind == ImportKind::slides ? slideCount : n + 1;
            const QString image = page.file;
            QCoro::Task<std::optional<double>> measuring = import_files::imageAspect(image);
            const std::optional<double> own = co_await measuring;
            if (!self || _controller.disposed())
                throw Disposed{};
            // A page of another shape (a landscape section among portrait ones) keeps its own.
            std::optional<double> shape = aspect;
            if (own && (!aspect || std::abs(*own - *aspect) > refitTolerance))
                shape = own;
            NotePagePtr added = _importPage(n, id, options, shape);
            added->pdfImage = image;
            added->pdfText = text_cleanup::withoutMarkers(page.text);
            added->pdfStatus = added->pdfText.trimmed().isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
            added->visual = page.hasImage;
            if (kind == ImportKind::slides)
                added->title = (models::titleLanguage() == QLatin1String("en") ? QStringLiteral("Slide ")
                                                                                : QStringLiteral("Diapositiva "))
                    + QString::number(n + 1);
            notebook->pages.push_back(added);
            _progressDone = n + 1;
            _controller.notify();
        };
        QCoro::Task<docx::Paginated> rendering =
            source.render(docx::defaultRenderWidth, std::nullopt, adder, [folder](int index, const docx::PageDrawing &draw) {
                return ImportFiles::writePageDrawn(folder, index, draw);
            });
        const docx::Paginated made = co_await rendering;
        if (!self || notebook->pages.empty())
            throw Disposed{};

        _addImported(notebook);
        inserted = true;
        QCoro::Task<void> saving = _controller.flush();
        co_await saving;
        if (self)
            _message = _controller.saveError()   ? *_controller.saveError()
                : kind == ImportKind::slides      ? slidesImported
                : made.cut                        ? QString(wordCut).replace(QLatin1String("{0}"), QString::number(made.pages))
                                                  : wordImported;
    } catch (const Disposed &) {
        // Cancelled, nothing to add, or the controller went away: no message.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!inserted) {
        QCoro::Task<void> discarding = files.discard(id);
        co_await discarding;
    }
    if (failure)
        std::rethrow_exception(failure);
}
