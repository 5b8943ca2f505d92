/*
 * Runs the sending and receiving of package files as coroutines, each from a progress dialog to a
 * closing notice. The share and backup functions build a Writer and pass it to send(), which
 * writes the file, asks about missing pictures and saves it. On the way in, openPackageFile() gets
 * a file and receivePackage() reads it, plans the import, asks, imports and cleans up. The window
 * or the controller may go away during a co_await, so both are held in QPointers and checked
 * before further use. Caught exceptions become one sentence through _message().
 */
#include "screens/share/share_flow.h"

#include "account_service.h"
#include "app_language.h"
#include "controller.h"
#include "count_text.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "file_removal.h"
#include "screens/share/package_preview.h"
#include "share_package.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"
#include "ui/spinner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace share_flow {

namespace {

const QString kFailed = QStringLiteral("No se pudo completar la operación.");

// Lets one receivePackage() run at a time. It is a plain bool without a lock, so it relies on all
// receives running on the same thread.
bool g_receiving = false;

// The progress dialog's panel: a turning spinner and the text beside it.
class ProgressPanel : public KitWidget {
public:
    explicit ProgressPanel(const QString &text)
    {
        setObjectName(QStringLiteral("share-progress"));
        auto *row = new QHBoxLayout(this);
        // Leaves room for the spinner, which is painted and not laid out: 24 before it, 32 for its
        // width and 16 before the text, 72 in all.
        row->setContentsMargins(24 + 32 + 16, 28, 24, 28);
        _text = new AppText(text, AppType::bodyLarge());
        row->addWidget(_text, 1, Qt::AlignVCenter);
        _clock.start();
        // Repaints only the strip that holds the spinner, so the text is not drawn again on each
        // tick.
        connect(&_tick, &QTimer::timeout, this, [this] { update(QRect(24, 0, 32, height())); });
        _tick.start(spinner::frameMs);
    }
    QString text() const { return _text->shownText(); }
    bool hasHeightForWidth() const override { return true; }
    // The 96 taken off the width is 72 on the left plus 24 on the right; the 56 is 28 above and 28
    // below. At a width of 336 the text gets 240: if it is 50 high there, the panel is 106, and if
    // it is 24 high, the 80 is raised to the minimum of 96.
    int heightForWidth(int w) const override { return std::max(96, _text->heightForWidth(w - 96) + 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        panel::paintOutlined(p, QRectF(rect()), 28, c.surface, c.line);
        // The position comes from the elapsed time and not from a count of ticks, so late ticks do
        // not slow the spinner down.
        spinner::paint(p, QRectF(24, height() / 2.0 - 16, 32, 32), c.accent, 3, _clock.elapsed());
    }

private:
    AppText *_text;
    QTimer _tick;
    QElapsedTimer _clock;
};

// Keeps a modal layer open against taps beside its panel and Escape.
class Undismissible : public QObject {
public:
    // As a child of the layer, the filter is deleted together with it and needs no other owner.
    explicit Undismissible(core::ModalLayer *layer) : QObject(layer), _layer(layer) { layer->installEventFilter(this); }

protected:
    // Returning true swallows the event before the layer sees it. Presses inside the panel, keys
    // other than Escape and all other kinds of event go through.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched != _layer)
            return false;
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            const auto *m = static_cast<QMouseEvent *>(e);
            QWidget *panel = _layer->panel();
            // Without a panel each press is swallowed. geometry() is in the coordinates of the
            // panel's parent and the position in those of the layer, so the test relies on the
            // panel being a direct child of the layer.
            return !(panel && panel->geometry().contains(m->position().toPoint()));
        }
        if (e->type() == QEvent::KeyPress)
            return static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape;
        return false;
    }

private:
    core::ModalLayer *_layer;
};

// A missing key and a value that is not a string both give an empty string.
QString textOf(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    return v && v->is_string() ? json::qstr(v->get_string()) : QString();
}

// Asks whether to go on without the pictures that cannot travel.
QCoro::Task<bool> goOnWithoutPictures(QWidget *context, int missing, bool saveWording)
{
    const QString text = missing == 1
        ? QStringLiteral("Una página PDF no tiene su imagen en este dispositivo. Irá solo con su texto.")
        : QString::number(missing)
            + QStringLiteral(" páginas PDF no tienen su imagen en este dispositivo. Irán solo con su texto.");
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("missing-images-cancel"));
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel, false); });
    auto *goOn = new AppButton(saveWording ? QStringLiteral("Guardar igual") : QStringLiteral("Enviar igual"), {});
    goOn->setObjectName(QStringLiteral("missing-images-go-on"));
    goOn->setOnPressed([goOn] { core::closeOverlay(goOn, true); });
    auto *dialog = new AppDialog(QStringLiteral("Faltan imágenes"), new AppText(text), {cancel, goOn});
    dialog->setObjectName(QStringLiteral("missing-images"));
    QCoro::Task<std::optional<bool>> shown = core::showAppDialog<bool>(context, dialog);
    const std::optional<bool> answer = co_await std::move(shown);
    // Dismissing the question counts as "Cancelar".
    co_return answer.value_or(false);
}

using Writer = std::function<QCoro::Task<PackageWriteResult>(QString file)>;

// Gets the path for the outgoing file, then has the writer fill it. writer and file stay in this
// coroutine's frame until the writing ends, so a task that still refers to them or to the writer's
// captures finds them alive.
QCoro::Task<PackageWriteResult> prepare(QString title, Writer writer)
{
    QCoro::Task<QString> outgoing = PackageFiles::instance().outgoing(title);
    const QString file = co_await std::move(outgoing);
    QCoro::Task<PackageWriteResult> written = writer(file);
    co_return co_await std::move(written);
}

// True only when the file was really saved. Declining to go on without pictures, leaving the save
// step without saving, or losing the window before saving gives false without a message; an
// exception gives false and a notice.
QCoro::Task<bool> send(QWidget *context, QString title, Writer writer, bool saveWording = false)
{
    QPointer<QWidget> guard(context);
    std::exception_ptr failure;
    try {
        QCoro::Task<PackageWriteResult> writing = withProgress<PackageWriteResult>(
            context, QStringLiteral("Preparando archivo…"), [title, writer] { return prepare(title, writer); });
        const PackageWriteResult written = co_await std::move(writing);
        if (!guard)
            co_return false;
        // Asked after writing, because the number of missing pictures is part of the writer's
        // result.
        if (written.missingImages > 0) {
            QCoro::Task<bool> asking = goOnWithoutPictures(guard, written.missingImages, saveWording);
            const bool goOn = co_await std::move(asking);
            if (!goOn || !guard)
                co_return false;
        }
        QCoro::Task<bool> saving = PackageFiles::instance().save(written.file);
        const bool saved = co_await std::move(saving);
        if (!saved)
            co_return false;
        // Only the notice depends on the window. The result is true even when the window has
        // closed, since the file is saved, and backUpLibrary() records the date from that result.
        if (guard)
            core::showAppSnack(guard, saveWording ? QStringLiteral("Copia guardada") : QStringLiteral("Archivo guardado"),
                               QStringLiteral("check_circle"));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard)
        core::showAppSnack(guard, _message(failure));
    co_return false;
}

// Deletes the received copy and, when it is the only thing in its own
// temporary folder, that folder too. Never fails.
QCoro::Task<void> discardReceived(QString file)
{
    QCoro::Task<void> removal = file_removal::removeFile(file);
    co_await std::move(removal);
    const QString folder = QFileInfo(file).path();
    // The name check leaves alone a folder that was not made for a received file. rmdir() removes
    // only empty folders, so one that still holds something else stays.
    if (QFileInfo(folder).fileName().startsWith(QLatin1String("velora-in-")))
        QDir().rmdir(folder);
}

} // namespace

// Links _openProgress() to _closeProgress(). The pointer turns null by itself if the layer is
// deleted in between.
class Progress {
public:
    QPointer<core::ModalLayer> layer;
};

// Without a context it returns a handle with no layer, which _closeProgress() accepts, so the work
// can run with no dialog.
std::shared_ptr<Progress> _openProgress(QWidget *context, const QString &text)
{
    auto progress = std::make_shared<Progress>();
    if (!context)
        return progress;
    core::OverlayHost *host = core::OverlayHost::of(context);
    host->openDialog(new ProgressPanel(text));
    // Read right after openDialog(), so the topmost modal is the one just opened. Anything that
    // opened another layer between the two calls would make the handle close the wrong one.
    progress->layer = host->topModal();
    if (progress->layer)
        new Undismissible(progress->layer);
    return progress;
}

// Does nothing for a null handle, a layer already gone or one already closing, so a repeated call
// does no harm.
void _closeProgress(const std::shared_ptr<Progress> &progress)
{
    if (progress && progress->layer && !progress->layer->isClosing())
        progress->layer->close();
}

namespace {

// What a receive brought, without what it left out.
QString _added(const VeloraPackage &package, const ImportResult &result)
{
    using app_language::translate;
    // Notebook and material return from inside the switch; a backup goes on to the counts below.
    switch (package.kind) {
    case PackageKind::notebook:
        return translate(QStringLiteral("Cuaderno agregado: «") + package.title() + QStringLiteral("»"));
    case PackageKind::material:
        // With no set added, the text says that nothing could be verified, and _summary() relies
        // on this when it drops the set from its list.
        return translate(result.setsAdded != 0 ? QStringLiteral("Material agregado a Recibidos")
                                               : QStringLiteral("El material no tenía elementos verificables."));
    case PackageKind::backup:
        break;
    }
    using app_language::countText;
    // With 3 restored and 1 skipped the Spanish text is "Se restauraron 3 cuadernos; 1 ya estaba
    // en este dispositivo". The second half is left off when nothing was skipped, and the final
    // full stop is left to _summary().
    const QString added = countText(qint64(result.notebooks.size()), QStringLiteral("Se restauró {0} cuaderno"),
                                    QStringLiteral("Se restauraron {0} cuadernos"));
    if (result.skipped == 0)
        return added;
    return added + countText(result.skipped, QStringLiteral("; {0} ya estaba en este dispositivo"),
                             QStringLiteral("; {0} ya estaban en este dispositivo"));
}

} // namespace

QString _summary(const VeloraPackage &package, const ImportResult &result)
{
    // A material package whose one set is left out says so in its own words.
    std::vector<LeftOut> leftOut = result.leftOut;
    // Filters a copy, so the result itself stays whole. Other kinds that were left out of a
    // material package are still listed.
    if (package.kind == PackageKind::material)
        std::erase_if(leftOut, [](const LeftOut &l) { return l.kind == RecordKind::studySet; });
    const QString notArrived = package_preview::leftOutText(leftOut, true);
    return notArrived.isEmpty() ? _added(package, result) : _added(package, result) + QStringLiteral(". ") + notArrived;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. A null pointer
// throws nothing and ends in the general sentence.
QString _message(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const FormatError &e) {
        return e.message();
    } catch (const PlatformError &e) {
        // An empty platform message would show a blank notice, so it falls through to the general
        // sentence.
        if (!e.message().isEmpty())
            return e.message();
    } catch (...) {
        // Any other failure is told in the general sentence below.
    }
    return kFailed;
}

// The signed-in user's name comes first. The library's display name is used when nobody is signed
// in or the account has no name stored as a string.
QString _sender(const NotesController &controller)
{
    if (const auto &user = AccountService::instance().user()) {
        const json::Value *name = json_read::find(*user, "name");
        if (name && name->is_string())
            return json::qstr(name->get_string()).trimmed();
    }
    return controller.library().displayName.trimmed();
}

bool _receiving() { return g_receiving; }

QCoro::Task<bool> shareNotebook(QWidget *context, NotesController &controller, NotebookPtr notebook)
{
    // Read before the first co_await, while the caller's controller reference is still valid. The
    // writer runs later, so it goes through the QPointer instead.
    const QString sender = _sender(controller);
    QPointer<NotesController> owner(&controller);
    Writer writer = [owner, notebook, sender](QString file) -> QCoro::Task<PackageWriteResult> {
        // The controller may be gone by the time the file is written. The exception travels
        // through prepare() to send(), which shows its message.
        if (!owner)
            throw FormatError(kFailed);
        return share_package::writeNotebookPackage(owner->library(), *notebook, file, sender);
    };
    QCoro::Task<bool> task = send(context, notebook->title, writer);
    co_return co_await std::move(task);
}

QCoro::Task<bool> shareMaterial(QWidget *context, NotesController &controller, json::Object studySet)
{
    const QString sender = _sender(controller);
    const json::Value *book = json_read::find(studySet, "bookTitle");
    // The book's title wins and the group's title stands in when there is none: a set with
    // bookTitle "Historia" and activity "resumen" becomes "Historia · resumen".
    const QString owner = book && book->is_string() ? json::qstr(book->get_string()) : textOf(studySet, "groupTitle");
    const QString title = owner + QStringLiteral(" · ") + textOf(studySet, "activity");
    // Holds its own copy of the set and needs nothing from the controller, so unlike the other
    // writers it has no owner to check.
    Writer writer = [studySet, sender](QString file) {
        return share_package::writeMaterialPackage(studySet, file, sender);
    };
    QCoro::Task<bool> task = send(context, title, writer);
    co_return co_await std::move(task);
}

QCoro::Task<bool> backUpLibrary(QWidget *context, NotesController &controller, bool saveWording)
{
    // Taken before the writing starts, so a change made while the backup is being written is later
    // than the recorded time and does not pass for backed up.
    const core::DateTime started = core::DateTime::now();
    const QString title = QStringLiteral("Velora copia ") + started.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString sender = _sender(controller);
    QPointer<NotesController> owner(&controller);
    Writer writer = [owner, sender](QString file) -> QCoro::Task<PackageWriteResult> {
        if (!owner)
            throw FormatError(kFailed);
        return share_package::writeBackupPackage(owner->library(), file, sender);
    };
    QCoro::Task<bool> task = send(context, title, writer, saveWording);
    const bool saved = co_await std::move(task);
    // The date moves only after a real save; a cancelled or failed backup keeps the earlier one.
    if (saved && owner) {
        owner->changeOutsidePages([&](Library &library) { library.lastBackupAt = started; });
    }
    co_return saved;
}

QCoro::Task<void> openPackageFile(QWidget *context, NotesController &controller)
{
    QPointer<QWidget> guard(context);
    QPointer<NotesController> owner(&controller);
    std::exception_ptr failure;
    std::optional<QString> copy;
    // Covers only the choosing of the file; receivePackage() reports its own failures.
    try {
        QCoro::Task<std::optional<QString>> opening = PackageFiles::instance().open();
        copy = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (guard)
            core::showAppSnack(guard, _message(failure));
        co_return;
    }
    // No file was chosen, so it ends without a message.
    if (!copy)
        co_return;
    // receivePackage() normally deletes the received copy. It cannot run without a window and a
    // controller, so the copy is deleted here.
    if (!guard || !owner) {
        QCoro::Task<void> discard = discardReceived(*copy);
        co_await std::move(discard);
        co_return;
    }
    QCoro::Task<void> receiving = receivePackage(guard, *owner, *copy);
    co_await std::move(receiving);
}

QCoro::Task<void> receivePackage(QWidget *context, NotesController &controller, QString file)
{
    // There is no co_await between this test and the assignment below, so two calls on the same
    // thread cannot both get past it.
    if (g_receiving)
        co_return;
    g_receiving = true;
    QPointer<QWidget> guard(context);
    QPointer<NotesController> owner(&controller);
    // Stays empty until the folder has been made, which tells the cleanup at the end whether there
    // is one to remove.
    QString workspace;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> making = PackageFiles::instance().workspace();
        workspace = co_await std::move(making);
        if (guard) {
            QCoro::Task<VeloraPackage> reading = withProgress<VeloraPackage>(
                guard, QStringLiteral("Abriendo archivo…"),
                [file, workspace] { return share_package::readPackage(file, workspace); });
            // Shared and constant, because the sheet, the import and this coroutine all hold the
            // same package across suspensions.
            auto package = std::make_shared<const VeloraPackage>(co_await std::move(reading));
            if (guard && owner) {
                // Counts the backup's notebooks whose id is also in the library. The break leaves
                // the inner loop at the first match, so each counts once: a backup of a, b and c
                // against a library of b, c and d gives 2.
                int alreadyHere = 0;
                if (package->kind == PackageKind::backup)
                    for (const NotebookPtr &nb : package->notebooks)
                        for (const NotebookPtr &mine : owner->library().notebooks)
                            if (mine->id == nb->id) {
                                ++alreadyHere;
                                break;
                            }
                // What "add" brings, shown before the person chooses.
                auto plan = std::make_shared<const ImportResult>(
                    share_package::planImport(owner->library(), *package, false));
                QCoro::Task<std::optional<PackageChoice>> asking = core::showAppSheet<PackageChoice>(
                    guard, [package, alreadyHere, plan](QWidget *) { return new PackagePreview(package, alreadyHere, plan); });
                const std::optional<PackageChoice> choice = co_await std::move(asking);
                // Without a choice nothing is imported and control goes straight to the cleanup.
                // The window and controller are checked again because the sheet may have stayed
                // open for a long time.
                if (choice && guard && owner) {
                    const bool copies = *choice == PackageChoice::addAsCopies;
                    QCoro::Task<ImportResult> adding = withProgress<ImportResult>(
                        guard, QStringLiteral("Agregando…"), [owner, package, copies]() -> QCoro::Task<ImportResult> {
                            // Checked once more inside the task, since the controller may go away
                            // between the choice and the start of the import.
                            if (!owner)
                                throw FormatError(kFailed);
                            return share_package::importPackage(*owner, package, PackageFiles::imageRoot(), copies);
                        });
                    const ImportResult result = co_await std::move(adding);
                    // What did not arrive stays on screen until read.
                    if (guard && result.leftOut.empty())
                        core::showAppSnack(guard, _summary(*package, result));
                    else if (guard)
                        core::showAppSnack(guard, _summary(*package, result), QString(), QStringLiteral("Entendido"),
                                           [] {});
                }
            }
        }
    } catch (...) {
        // Stored and not handled here: co_await is not allowed inside a catch block, and the
        // cleanup below has to run after a failure too.
        failure = std::current_exception();
    }
    if (failure && guard)
        core::showAppSnack(guard, _message(failure));
    // Success, cancelling and failure all pass through here. A co_return added inside the try
    // block would skip this line and block every later receive, and would also leave the workspace
    // behind.
    g_receiving = false;
    // Removed only now because the package was read into this folder and the import had to finish
    // first.
    if (!workspace.isEmpty()) {
        QCoro::Task<void> removal = file_removal::removeTree(workspace);
        co_await std::move(removal);
    }
    // The received copy goes whatever the outcome, also when the user cancelled, so adding the
    // package later means opening it again.
    QCoro::Task<void> discard = discardReceived(file);
    co_await std::move(discard);
}

} // namespace share_flow
