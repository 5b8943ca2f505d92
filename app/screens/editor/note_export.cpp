#include "screens/editor/note_export.h"

#include "app_language.h"
#include "core/errors.h"
#include "core/timers.h"
#include "core/worker.h"
#include "file_dialogs.h"
#include "import/page_png.h"
#include "import/pdf_writer.h"
#include "note_render.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/toggle_switch.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cmath>
#include <deque>
#include <memory>
#include <utility>

namespace note_export {

namespace {

const QString kNotPrepared = QStringLiteral("No se pudo preparar la imagen.");
const QString kNotWritten = QStringLiteral("No se pudo escribir el archivo.");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FormatError(kNotWritten);
}

// Copies the finished file to where the user chose, a piece at a time; the
// chosen file appears only whole.
void copyOut(const QString &source, const QString &target)
{
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        throw FormatError(kNotWritten);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            throw FormatError(kNotWritten);
    }
    if (!out.commit())
        throw FormatError(kNotWritten);
}

void append(QFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size())
        throw FormatError(kNotWritten);
}

// The threads that draw and compress pages. Each page in flight holds its
// drawn picture (about 15 MB at the export scale) until it is compressed,
// so a few side by side are enough; and since these threads keep the memory
// they free for their next page, the most an export holds does not depend on
// which threads ran its pages (the shared pool has more of them). Kept
// between exports; stopped when the application ends.
QThreadPool *exportThreads()
{
    static QThreadPool *pool = nullptr;
    if (!pool) {
        pool = new QThreadPool;
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 6));
        pool->setExpiryTimeout(20000); // before the freed memory goes back (30 s)
        qAddPostRoutine([] { delete std::exchange(pool, nullptr); });
    }
    return pool;
}

// Gives the memory the export's pages freed back to the system once no page
// has been drawn for half a minute. Exports in a row reuse it (fresh memory is
// slow to come by: every page of it is faulted in again), and a lone export
// does not keep it.
void returnFreedMemorySoon()
{
    static core::timers::OneShot *later = nullptr;
    if (!later) {
        later = new core::timers::OneShot;
        qAddPostRoutine([] { delete std::exchange(later, nullptr); });
    }
    later->start(30000, [] {
        if (exportThreads()->activeThreadCount() > 0)
            return; // an export is drawing: it ends by starting this again
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
}

// One page made ready on a worker: its compressed PDF picture, or its PNG file.
struct PreparedPage {
    PdfPicture picture;
    QByteArray png;
};

} // namespace

QCoro::Task<void> openExport(QWidget *context, NotebookPtr notebook, NotePagePtr page)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator || !notebook || notebook->pages.empty())
        co_return;
    auto *screen = new NoteExportScreen(std::move(notebook), std::move(page));
    QCoro::Task<std::optional<std::monostate>> route = navigator->push(screen);
    co_await std::move(route);
}

} // namespace note_export

// ---- the screen ---------------------------------------------------------------------------

NoteExportScreen::NoteExportScreen(NotebookPtr notebook, NotePagePtr page, QWidget *parent)
    : KitWidget(parent), _notebook(std::move(notebook))
{
    Q_ASSERT(_notebook && !_notebook->pages.empty());
    setObjectName(QStringLiteral("note-export-screen"));
    _pageId = page ? page->id : _notebook->pages.front()->id;
    _all = !page;

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    _title = new AppText(_notebook->title, AppType::titleMedium());
    _title->setObjectName(QStringLiteral("export-notebook-title"));
    column->addWidget(_title);
    _explanation =
        new AppText(QStringLiteral("Se exporta el aspecto visible de la hoja: papel, tinta, texto y fondo PDF."));
    column->addWidget(_explanation);

    _format = new QComboBox;
    _format->setObjectName(QStringLiteral("export-format"));
    _format->addItems({QStringLiteral("PDF"), QStringLiteral("PNG")});
    connect(_format, &QComboBox::activated, this, [this](int index) { setState([&] { _asPdf = index == 0; }); });
    column->addWidget(_format);

    _allSwitch = new SwitchRow(QStringLiteral("Todo el cuaderno"), QString(), _all,
                               [this] { setState([&] { _all = !_all; }); });
    _allSwitch->toggle()->setObjectName(QStringLiteral("export-all"));
    column->addWidget(_allSwitch);

    _pages = new QComboBox;
    _pages->setObjectName(QStringLiteral("export-page"));
    _pages->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _pages->setMinimumContentsLength(12);
    for (const NotePagePtr &p : _notebook->pages)
        _pages->addItem(p->shownTitle(), p->id);
    connect(_pages, &QComboBox::activated, this,
            [this](int index) { setState([&] { _pageId = _pages->itemData(index).toString(); }); });
    column->addWidget(_pages);

    _save = new AppButton(QStringLiteral("Guardar archivo"), [this] { (void)_export(); });
    _save->setObjectName(QStringLiteral("export-save"));
    _save->setIcon(QStringLiteral("save"));
    column->addWidget(_save, 0, Qt::AlignLeft);

    _progress = new QProgressBar;
    _progress->setObjectName(QStringLiteral("export-progress"));
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    column->addWidget(_progress);
    _preparedText = new AppText(QString());
    _preparedText->setObjectName(QStringLiteral("export-prepared"));
    column->addWidget(_preparedText);
    _result = new AppText(QString());
    _result->setObjectName(QStringLiteral("export-message"));
    column->addWidget(_result);
    column->addStretch();

    root->addWidget(body, 1);
    retranslate();
}

void NoteExportScreen::retranslate()
{
    auto *bar = AppTopBar::ofRoute(this, app_language::tr(QStringLiteral("Exportar apuntes")), {},
                                   QStringLiteral("export-back"));
    _bar = AppTopBar::replace(static_cast<QVBoxLayout *>(layout()), _bar, bar);
    sync();
}

void NoteExportScreen::setState(const std::function<void()> &change)
{
    if (change)
        change();
    sync();
}

void NoteExportScreen::sync()
{
    _format->setCurrentIndex(_asPdf ? 0 : 1);
    _format->setEnabled(!_busy);
    _allSwitch->setOn(_all);
    _allSwitch->setVisible(_asPdf);
    _allSwitch->setEnabled(!_busy);
    const int chosen = _pages->findData(_pageId);
    if (chosen >= 0)
        _pages->setCurrentIndex(chosen);
    _pages->setVisible(!_asPdf || !_all);
    _pages->setEnabled(!_busy);
    _save->setEnabled(!_busy);
    _progress->setVisible(_busy);
    _preparedText->setVisible(_busy);
    _preparedText->setText(app_language::tr(QStringLiteral("Páginas preparadas")) + QStringLiteral(": ") +
                           QString::number(_prepared));
    _result->setVisible(_message.has_value());
    _result->setText(_message.value_or(QString()));
}

QCoro::Task<void> NoteExportScreen::_export()
{
    if (_busy)
        co_return;
    QPointer<NoteExportScreen> self(this);
    const NotebookPtr notebook = _notebook;
    const bool asPdf = _asPdf;
    setState([&] {
        _busy = true;
        _prepared = 0;
        _message.reset();
    });

    // Copies, so that edits made elsewhere meanwhile do not reach the export.
    std::vector<NotePagePtr> pages;
    for (const NotePagePtr &p : notebook->pages)
        if ((asPdf && _all) || p->id == _pageId)
            pages.push_back(p->clone());

    auto temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessaro-export-XXXXXX"));
    temporary->setAutoRemove(true);
    _temporary = temporary->path();
    std::optional<QString> failure;
    bool chosen = false;
    // Pages are drawn and compressed on workers, a few side by side, and
    // written in page order as they come: only the pages in flight are in memory.
    std::deque<QCoro::Task<note_export::PreparedPage>> running;
    try {
        if (!temporary->isValid() || pages.empty())
            throw FormatError(note_export::kNotWritten);
        QString ready;
        QFile pdfFile;
        std::unique_ptr<pdf_writer::PicturePdfStream> pdf;
        if (asPdf) {
            ready = temporary->filePath(QStringLiteral("export.pdf"));
            pdfFile.setFileName(ready);
            if (!pdfFile.open(QIODevice::WriteOnly))
                throw FormatError(note_export::kNotWritten);
            pdf = std::make_unique<pdf_writer::PicturePdfStream>(int(pages.size()));
        }
        QThreadPool *workers = note_export::exportThreads();
        const size_t sideBySide = size_t(workers->maxThreadCount());
        size_t started = 0;
        const auto startNext = [&] {
            NotePagePtr page = pages[started++];
            running.push_back(core::onWorker(workers, [page = std::move(page), asPdf] {
                // Kept by the thread from page to page (and export to export, until the
                // thread ends after a while without work): fresh memory is slow to
                // come by, every page of it faulted in.
                thread_local note_render::PageCanvas canvas;
                note_export::PreparedPage prepared;
                note_render::renderNotePage(canvas, *page);
                if (asPdf) {
                    prepared.picture = note_render::pdfPicture(canvas.picture);
                } else {
                    canvas.picture.convertTo(QImage::Format_RGB32); // in place, as the PNG writer takes it
                    prepared.png = page_png::encode(canvas.picture);
                    if (prepared.png.isEmpty())
                        throw FormatError(note_export::kNotPrepared);
                }
                return prepared;
            }));
        };
        for (size_t n = 0; n < pages.size(); ++n) {
            while (started < pages.size() && running.size() < sideBySide)
                startNext();
            QCoro::Task<note_export::PreparedPage> next = std::move(running.front());
            running.pop_front();
            const note_export::PreparedPage done = co_await std::move(next);
            if (asPdf) {
                pdf->add(done.picture);
                note_export::append(pdfFile, pdf->take());
            } else {
                ready = temporary->filePath(QString::number(n) + QStringLiteral(".png"));
                note_export::writeFile(ready, done.png);
            }
            if (self)
                self->setState([&] { self->_prepared += 1; });
        }
        if (asPdf) {
            pdf->finish();
            note_export::append(pdfFile, pdf->take());
            if (!pdfFile.flush())
                throw FormatError(note_export::kNotWritten);
            pdfFile.close();
        }
        note_export::returnFreedMemorySoon(); // also while the dialog stays open
        const QString extension = asPdf ? QStringLiteral("pdf") : QStringLiteral("png");
        QCoro::Task<std::optional<QString>> asking = file_dialogs::saveLocation(
            file_dialogs::safeFileName(notebook->title) + QLatin1Char('.') + extension,
            {{asPdf ? QStringLiteral("PDF") : QStringLiteral("PNG"), {extension}}});
        const std::optional<QString> target = co_await std::move(asking);
        if (target) {
            note_export::copyOut(ready, *target);
            chosen = true;
        }
        if (self)
            self->_message = app_language::tr(chosen ? QStringLiteral("Archivo exportado")
                                                     : QStringLiteral("Exportación cancelada"));
    } catch (const core::Error &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure && self)
        self->_message = app_language::tr(QStringLiteral("No se pudo exportar")) + QStringLiteral(": ") +
                         app_language::tr(*failure);
    // A failure can leave pages in flight: the export ends only after they do.
    while (!running.empty()) {
        QCoro::Task<note_export::PreparedPage> pending = std::move(running.front());
        running.pop_front();
        try {
            (void)co_await std::move(pending);
        } catch (const std::exception &) {
            // The export has failed already and said so above.
        }
    }
    note_export::returnFreedMemorySoon();
    temporary.reset(); // removes the folder with everything in it
    if (self)
        self->setState([&] {
            self->_busy = false;
            self->_temporary.clear();
        });
}
