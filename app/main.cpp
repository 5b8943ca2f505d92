#include "main.h"

#include "account_service.h"
#include "app_language.h"
#include "app_settings.h"
#include "channel/app_channels.h"
#include "channel/app_entry.h"
#include "controller.h"
#include "screens/home/home_screen.h"
#include "onboarding/setup_screen.h"
#include "core/files.h"
#include "package_files.h"
#include "screens/library/library_screen.h"
#include "search.h"
#include "screens/home/shell_parts.h"
#include "screens/account/sign_in_dialog.h"
#include "storage.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/appearance.h"
#include "ui/app_motion.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/font_licenses.h"
#include "ui/library_licenses.h"
#include "ui/fonts.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/platform_settings.h"
#include "ui/theme.h"
#include "import/importer.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFuture>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <deque>
#include <functional>

namespace app_main {

const QString serverFailedSentence = QStringLiteral(
    "El servidor de estudio no arrancó: tu cuenta y el estudio no estarán disponibles hasta que vuelvas a abrir "
    "Velora. La terminal dice por qué.");

QString keptNotice(const QDateTime &written)
{
    return QStringLiteral("Se encontró una copia de tu biblioteca guardada el %1 por otra versión de Velora, más "
                          "reciente que la que se abrió. Puedes abrirla; la que se abrió también se conserva.")
        .arg(written.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

namespace {

QCoro::Task<void> restoreSessionQuietly()
{
    try {
        co_await AccountService::instance().restore();
    } catch (...) {
        // The session restore never stops the start-up.
    }
}

// PDF pages that an interrupted import left waiting are made ready now.
QCoro::Task<void> resumeImportsQuietly(NotesController *controller)
{
    try {
        co_await Importer::of(*controller).resumePdfImports();
    } catch (...) {
        // The pages stay waiting for the next start or a retry.
    }
}

// Says so, until dismissed, when the study server started beside this
// program did not start: calls to it then fail, and the person is told why
// once rather than by each call.
QCoro::Task<void> tellWhenServerFailed(QPointer<QWidget> root)
{
    QCoro::Task<bool> waiting =
        app_settings::serverStarted(qEnvironmentVariable("VELORA_SERVER_STATE"), std::chrono::minutes(1));
    const bool started = co_await waiting;
    if (started || !root)
        co_return;
    core::showAppSnack(root, serverFailedSentence, QStringLiteral("cloud_off"), QStringLiteral("Entendido"), [] {});
}

struct OpenedLibrary {
    std::shared_ptr<FileLibraryStore> store;
    Library library;
    // The library is the store's first look: the manifest it came from,
    // whose pages load() then reads whole.
    std::optional<std::pair<qint64, int>> look;
};

constexpr int kFirstLookPages = 120;

int &firstLookPages()
{
    static int pages = kFirstLookPages;
    return pages;
}

// The pages the home view's first frame shows whole: the page the
// "Continuar" card draws.
QStringList pagesShownWhole(const Library &library)
{
    const NotebookPtr latest = LibraryScreen::latestNotebookOf(library);
    const NotePagePtr page = latest ? latest->resumePage() : nullptr;
    return page ? QStringList{page->id} : QStringList();
}

// A large library is shown from the store's first look, the home view built
// before every page's strokes are read; a small one is read whole at once,
// as quick as a look.
QCoro::Task<OpenedLibrary> openLibrary()
{
    std::shared_ptr<FileLibraryStore> store = co_await FileLibraryStore::open();
    QCoro::Task<std::optional<FileLibraryStore::FirstLook>> looking =
        store->firstLook(firstLookPages(), pagesShownWhole);
    std::optional<FileLibraryStore::FirstLook> look = co_await std::move(looking);
    // The setup's first run is shown from the library read whole.
    if (look && look->library.setupDone)
        co_return OpenedLibrary{std::move(store), std::move(look->library), std::pair(look->sequence, look->slot)};
    Library library = co_await store->load();
    co_return OpenedLibrary{std::move(store), std::move(library), std::nullopt};
}

// The read startLibraryRead began, until a root view takes it.
std::optional<QCoro::Task<OpenedLibrary>> &startedRead()
{
    static std::optional<QCoro::Task<OpenedLibrary>> read;
    return read;
}

QCoro::Task<OpenedLibrary> takeStartedRead()
{
    std::optional<QCoro::Task<OpenedLibrary>> &started = startedRead();
    if (!started)
        return openLibrary();
    QCoro::Task<OpenedLibrary> read = std::move(*started);
    started.reset();
    return read;
}

// The local socket through which a program that finds the library in use
// asks the program holding it to bring its window forward; named after the
// library folder.
QString doorName(const QString &directory)
{
    const QByteArray path = QFileInfo(directory).absoluteFilePath().toUtf8();
    return QStringLiteral("velora-library-") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24));
}

// Listens on the library's door while this program holds the library: any
// knock brings the root view's window forward.
void openDoor(const QString &directory, QWidget *root)
{
    auto *server = new QLocalServer(root);
    const QString name = doorName(directory);
    // This program holds the library's lock: a socket of that name is one
    // left by a program that ended without closing it.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        delete server;
        return;
    }
    QPointer<QWidget> view(root);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, view] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            if (QWidget *w = view ? view->window() : nullptr) {
                if (w->isMinimized())
                    w->showNormal();
                w->raise();
                w->activateWindow();
            }
        }
    });
}

// Asks the program that holds the library to bring its window forward; nothing when none answers.
void knock(const QString &directory)
{
    auto *socket = new QLocalSocket;
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket] { socket->disconnectFromServer(); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->connectToServer(doorName(directory));
}

} // namespace

void setFirstLookPagesForTests(std::optional<int> pages) { firstLookPages() = pages.value_or(kFirstLookPages); }

void startLibraryRead()
{
    if (!startedRead())
        startedRead().emplace(openLibrary());
}

std::optional<QString> packageArgument(const std::vector<std::string> &arguments)
{
    for (const std::string &argument : arguments) {
        const QString text = QString::fromUtf8(argument.data(), qsizetype(argument.size()));
        if (text.toLower().endsWith(QLatin1String(".velora")))
            return text;
    }
    return std::nullopt;
}

void applyToolkitLanguage(const QString &code)
{
    static QTranslator *toolkit = nullptr;
    const bool english = code == QLatin1String("en");
    QLocale::setDefault(QLocale(english ? QLocale::English : QLocale::Spanish));
    if (toolkit) {
        QCoreApplication::removeTranslator(toolkit);
        delete toolkit;
        toolkit = nullptr;
    }
    if (english)
        return; // the toolkit's own texts are English already
    auto *translator = new QTranslator;
    if (translator->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        toolkit = translator;
    } else {
        delete translator;
    }
}

int main(const channel::AppEntry &entry)
{
    // The library is read first, side by side with everything below.
    startLibraryRead();
    // The UI binding: fonts, the desktop's colour scheme and reduced motion,
    // and the theme that follows the appearance setting.
    fonts::ensureLoaded();
    platform_settings::followDesktop();
    theme::followAppearance();

    // The channels to the program live as long as the host view: the
    // messenger outlives it, channels kept after it would not.
    app_channels::setMessenger(entry.messenger);
    QObject::connect(entry.hostView, &QObject::destroyed, [] { app_channels::setMessenger(nullptr); });
    PackageFiles::instance().incomingPath = packageArgument(entry.arguments);
    font_licenses::registerFontLicenses();
    library_licenses::registerLibraryLicenses();

    auto *root = new TessaroApp(entry.hostView);
    auto *layout = new QVBoxLayout(entry.hostView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->setFocus();

    (void)restoreSessionQuietly();
    return 0;
}

} // namespace app_main

// ---- the root view ------------------------------------------------------------

const QString TessaroApp::loadFailedSentence = QStringLiteral(
    "No pudimos abrir tus notas. Los archivos originales se conservan; no se creará una biblioteca encima de ellos.");

TessaroApp::TessaroApp(QWidget *parent) : KitWidget(parent)
{
    setAutoFillBackground(true);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget *w = window())
        w->setWindowTitle(QStringLiteral("Velora"));
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TessaroApp::_lifecycleChanged);
    // The toolkit's own texts and the locale follow the UI language.
    app_main::applyToolkitLanguage(app_language::appLanguage().value());
    connect(&app_language::appLanguage(), &app_language::AppLanguage::changed, this, &app_main::applyToolkitLanguage);
    _workTick = new QTimer(this);
    _workTick->setInterval(100);
    connect(_workTick, &QTimer::timeout, this, &TessaroApp::_tickWork);
    _rebuild();
    (void)_load();
    (void)app_main::tellWhenServerFailed(this);
}

TessaroApp::~TessaroApp()
{
    // The screens go before the controller they use.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    if (!_controller)
        return;
    // Changes not saved yet still go to disk: the controller stays alive
    // until its save ends (or the application's own save before quitting).
    NotesController *controller = _controller.release();
    if (controller->saved()) {
        controller->dispose();
        delete controller;
        return;
    }
    [](NotesController *c) -> QCoro::Task<void> {
        QPointer<NotesController> guard(c);
        co_await c->flush();
        if (guard) {
            guard->dispose();
            guard->deleteLater();
        }
    }(controller);
}

QCoro::Task<void> TessaroApp::_load()
{
    if (_loading)
        co_return;
    _loading = true;
    _error.reset();
    _lockedElsewhere = false;
    _rebuild();
    QPointer<TessaroApp> self(this);
    try {
        QCoro::Task<app_main::OpenedLibrary> opening = app_main::takeStartedRead();
        app_main::OpenedLibrary opened = co_await opening;
        std::shared_ptr<FileLibraryStore> store = std::move(opened.store);
        Library library = std::move(opened.library);
        if (!library.setupDone)
            library.appLanguage = setup_screen::deviceLanguage();
        if (!self)
            co_return;
        const QString language = library.appLanguage;
        const QString look = library.appAppearance;
        _controller = std::make_unique<NotesController>(store, std::move(library));
        if (opened.look) {
            // The pages are read whole once the home view's first frame is on screen.
            _controller->setPagesPending();
            _look = opened.look;
            _holdInput(true);
            _waitingSinceMs = QDateTime::currentMSecsSinceEpoch();
            _workTick->start();
            // (Also when no frame comes, as for a window kept hidden.)
            QTimer::singleShot(2000, this, &TessaroApp::_startPagesRead);
        } else {
            _afterPagesIn();
        }
        app_language::appLanguage().setValue(language);
        appearance::appAppearance().setValue(appearance::modeFromText(look));
        _readError = store->readError();
        _setAsidePages = store->setAsidePages();
        app_main::openDoor(store->directory, this);
    } catch (const LibraryInUseError &e) {
        // Another program holds the library: it is brought forward, and this
        // one says why it shows nothing (and writes nothing).
        if (self) {
            _controller.reset();
            _error = e.message();
            app_main::knock(core::files::appSupportDir() + QStringLiteral("/library"));
        }
    } catch (const LibraryLockedElsewhereError &e) {
        // A program this one cannot check holds it: the person may open it here.
        if (self) {
            _controller.reset();
            _error = e.message();
            _lockedElsewhere = true;
            _lockedHost = e.host();
        }
    } catch (const LibraryOpenError &e) {
        // Why it cannot be opened, in words the person can act on.
        if (self) {
            _controller.reset();
            _error = e.message();
        }
    } catch (...) {
        // (No co_return inside a handler: g++ 12 then destroys the try
        // block's locals a second time.)
        if (self) {
            _controller.reset();
            _error = loadFailedSentence;
        }
    }
    if (!self)
        co_return;
    _loading = false;
    _rebuild();
}

void TessaroApp::_afterPagesIn()
{
    // The first search then finds the library's texts folded already.
    (void)search::foldInBackground(_controller->library());
    (void)app_main::resumeImportsQuietly(_controller.get());
    const FileLibraryStore &store = _controller->store();
    if (const std::optional<storage::KeptManifest> &kept = store.newerKept()) {
        // Stays until the user answers: it may hold their latest work.
        QPointer<TessaroApp> self(this);
        core::showAppSnack(this, app_main::keptNotice(kept->written), QStringLiteral("history"),
                           QStringLiteral("Abrir esa copia"), [self] {
                               if (self)
                                   (void)self->_openKept();
                           });
    }
    if (store.conversionDue())
        (void)_convert();
}

QCoro::Task<void> TessaroApp::_convert()
{
    QPointer<TessaroApp> self(this);
    QPointer<NotesController> controller(_controller.get());
    _converting = true;
    _waitingSinceMs = QDateTime::currentMSecsSinceEpoch();
    _workTick->start();
    controller->changedOutsidePages();
    co_await controller->flush();
    if (!self)
        co_return;
    _converting = false;
    _tickWork();
}

QCoro::Task<void> TessaroApp::_openKept()
{
    QPointer<TessaroApp> self(this);
    QPointer<NotesController> controller(_controller.get());
    if (!controller || controller->pagesPending())
        co_return;
    std::shared_ptr<FileLibraryStore> store = controller->store().shared_from_this();
    std::optional<Library> kept;
    try {
        QCoro::Task<Library> loading = store->loadKept();
        kept = co_await std::move(loading);
    } catch (...) {
        kept.reset();
    }
    if (!self || !controller || _controller.get() != controller)
        co_return;
    if (!kept) {
        core::showAppSnack(this, QStringLiteral("No se pudo abrir esa copia. Tu biblioteca sigue como estaba."));
        co_return;
    }
    controller->replaceLibrary(std::move(*kept));
    // The home view is made again for the library opened.
    _show(new shell_parts::LoadingIndicator, Screen::loading);
    _rebuild();
}

QCoro::Task<void> TessaroApp::_takeOverLock()
{
    QPointer<TessaroApp> self(this);
    auto *text = new AppText(
        _lockedHost.isEmpty()
            ? QStringLiteral("Hazlo solo si Velora ya no está abierta en el otro equipo: si lo está, los cambios de uno "
                             "de los dos equipos se pueden perder.")
            : QStringLiteral("Hazlo solo si Velora ya no está abierta en «%1»: si lo está, los cambios de uno de los "
                             "dos equipos se pueden perder.")
                  .arg(_lockedHost));
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("take-over-cancel"));
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel, false); });
    auto *open = new AppButton(QStringLiteral("Abrir aquí"), {});
    open->setObjectName(QStringLiteral("take-over-confirm"));
    open->setOnPressed([open] { core::closeOverlay(open, true); });
    auto *dialog = new AppDialog(QStringLiteral("¿Abrir la biblioteca en este equipo?"), text, {cancel, open});
    dialog->setObjectName(QStringLiteral("take-over"));
    QCoro::Task<std::optional<bool>> asking = core::showAppDialog<bool>(this, dialog);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !answer.value_or(false))
        co_return;
    FileLibraryStore::takeOverLock(core::files::appSupportDir() + QStringLiteral("/library"));
    co_await self->_load();
}

void TessaroApp::_startPagesRead()
{
    if (!_look || _readingPages || !_controller)
        return;
    _readingPages = true;
    (void)_readPages();
}

QCoro::Task<void> TessaroApp::_readPages()
{
    QPointer<TessaroApp> self(this);
    QPointer<NotesController> controller(_controller.get());
    std::shared_ptr<FileLibraryStore> store = _controller->store().shared_from_this();
    const std::pair<qint64, int> look = *_look;
    std::optional<Library> library;
    try {
        QCoro::Task<Library> loading = store->load();
        library = co_await std::move(loading);
    } catch (...) {
        library.reset();
    }
    // (The controller outlives this view while it saves the last changes.)
    if (!controller)
        co_return;
    if (!library) {
        // As a load that fails at start: the error view, and nothing saved.
        controller->pagesFailed();
        if (self && _controller.get() == controller) {
            _holdInput(false);
            _controller.reset();
            _look.reset();
            _readingPages = false;
            _error = loadFailedSentence;
            _rebuild();
            _tickWork();
        }
        co_return;
    }
    const bool sameManifest = store->sequence() == look.first && store->slot() == look.second;
    if (self && _controller.get() == controller) {
        _look.reset();
        _readingPages = false;
        _readError = store->readError();
        if (_readError) {
            // Another manifest than the one shown was read (a page of the
            // shown one did not read): the home view is made again for it,
            // with the notice that says so.
            _show(new shell_parts::LoadingIndicator, Screen::loading);
        }
    }
    controller->takeLoaded(std::move(*library), sameManifest);
    if (!self || _controller.get() != controller)
        co_return;
    _afterPagesIn();
    _rebuild();
    _holdInput(false);
}

// Holds the pointer and key input of the window while the pages are read,
// and hands it on, in order, once they are in: a click on a notebook then
// opens it with its pages, and a stroke drawn after it is drawn on them.
// The work note shows at once when input is held. A window closed while
// held input waits stays until that input has had its effect and is saved.
class TessaroApp::InputHold : public QObject {
public:
    explicit InputHold(TessaroApp *root) : QObject(root), _root(root) { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }

    bool holds() const { return !_held.empty(); }

    // Hands the held input on to the window one event at a time, letting
    // what a click starts (a screen pushed and its motion) settle before the
    // next; input that comes meanwhile queues behind. Then calls done.
    void release(std::function<void()> done)
    {
        _done = std::move(done);
        _releasing = true;
        deliverNext();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!_root)
            return false;
        if (event->type() == QEvent::Close && watched == _root->window() && !_held.empty()) {
            event->ignore();
            _root->_closeWhenIn();
            return true;
        }
        if (!watched->isWindowType() || static_cast<QWindow *>(watched) != _root->window()->windowHandle())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        switch (event->type()) {
        case QEvent::MouseMove:
            // Moves with a button down draw and drag: they are kept.
            if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
                return true;
            [[fallthrough]];
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            _held.push_back(Held{QPointer<QWindow>(window), std::unique_ptr<QEvent>(event->clone())});
            if (!_releasing && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
                _root->_inputHeld();
            return true;
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }

private:
    void deliverNext()
    {
        if (!_root)
            return;
        if (_held.empty()) {
            qApp->removeEventFilter(this);
            _releasing = false;
            if (std::function<void()> done = std::exchange(_done, nullptr))
                done();
            return;
        }
        const Held held = std::move(_held.front());
        _held.pop_front();
        // What the views have queued (a refresh for the pages just in, the
        // layout of a screen just opened) is done first: the event goes to
        // the view as it now stands.
        if (held.event->type() != QEvent::MouseMove && held.event->type() != QEvent::MouseButtonRelease)
            QCoreApplication::sendPostedEvents();
        if (held.window)
            deliver(*held.event);
        const bool settle = held.event->type() == QEvent::MouseButtonRelease;
        QTimer::singleShot(settle ? AppMotion::duration(_root) + 50 : 0, this, [this] { deliverNext(); });
    }

    // Hands one held event to the view it is for now, as the window would: a
    // press to the view under it (its parents take it when it does not), the
    // moves and the release that follow to that same view, a key to the view
    // with the focus.
    void deliver(QEvent &event)
    {
        QWidget *top = _root->window();
        if (auto *mouse = dynamic_cast<QMouseEvent *>(&event)) {
            QWidget *target = _pressed;
            if (mouse->type() == QEvent::MouseButtonPress || mouse->type() == QEvent::MouseButtonDblClick ||
                !target) {
                target = top->childAt(mouse->position().toPoint());
                if (!target)
                    target = top;
                _pressed = target;
            }
            QMouseEvent moved(mouse->type(), target->mapFrom(top, mouse->position()), mouse->scenePosition(),
                              mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                              mouse->pointingDevice());
            QCoreApplication::sendEvent(target, &moved);
            if (mouse->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
                _pressed = nullptr;
        } else if (auto *wheel = dynamic_cast<QWheelEvent *>(&event)) {
            QWidget *target = top->childAt(wheel->position().toPoint());
            if (!target)
                target = top;
            QWheelEvent moved(target->mapFrom(top, wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                              wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                              wheel->inverted(), wheel->source(), wheel->pointingDevice());
            QCoreApplication::sendEvent(target, &moved);
        } else {
            QWidget *focus = QApplication::focusWidget();
            QCoreApplication::sendEvent(focus && focus->window() == top ? focus : top, &event);
        }
    }

    struct Held {
        QPointer<QWindow> window;
        std::unique_ptr<QEvent> event;
    };
    QPointer<TessaroApp> _root;
    std::deque<Held> _held;
    QPointer<QWidget> _pressed; // the view the last press went to
    bool _releasing = false;
    std::function<void()> _done;
};

void TessaroApp::_holdInput(bool hold)
{
    if (hold && !_inputHold) {
        _inputHold = new InputHold(this);
    } else if (!hold && _inputHold) {
        InputHold *h = _inputHold;
        _inputHold = nullptr;
        QPointer<TessaroApp> self(this);
        h->release([self, h] {
            h->deleteLater();
            if (self)
                self->_heldInputDone();
        });
    }
}

void TessaroApp::_inputHeld()
{
    _inputWaits = true;
    _tickWork();
}

void TessaroApp::_closeWhenIn()
{
    _closeAfterPages = true;
    _tickWork();
}

void TessaroApp::_heldInputDone()
{
    _inputWaits = false;
    _tickWork();
    if (std::exchange(_closeAfterPages, false))
        (void)_saveAndClose();
}

QCoro::Task<void> TessaroApp::_saveAndClose()
{
    QPointer<TessaroApp> self(this);
    if (_controller) {
        QCoro::Task<void> saving = _controller->flush();
        co_await std::move(saving);
    }
    if (self)
        self->window()->close();
}

bool TessaroApp::pagesPending() const { return _controller && _controller->pagesPending(); }

shell_parts::WorkNote *TessaroApp::workNote() const { return _workNote && _workNote->isVisible() ? _workNote : nullptr; }

void TessaroApp::_tickWork()
{
    // What keeps the person waiting: the pages being read (and input or a
    // close waiting for them), else the library brought to this version.
    const bool pages = _controller && _controller->pagesPending();
    const bool converting = _controller && _converting;
    const bool waiting = _inputWaits || _closeAfterPages;
    if (!pages && !converting && !waiting) {
        _workTick->stop();
        if (_workNote)
            _workNote->hide();
        return;
    }
    // Shown at once for input that waits, else once the wait is longer than a moment.
    if (!waiting && QDateTime::currentMSecsSinceEpoch() - _waitingSinceMs < 500)
        return;
    if (!_workNote) {
        _workNote = new shell_parts::WorkNote(this);
        _workNote->setObjectName(QStringLiteral("pages-loading"));
    }
    FileLibraryStore::Progress progress;
    if (pages || !_controller) {
        progress = _controller ? _controller->store().loadProgress() : FileLibraryStore::Progress{};
        const QString count = progress.total > 0
                                  ? QStringLiteral("%1 de %2 páginas").arg(progress.done).arg(progress.total)
                                  : QString();
        if (_closeAfterPages)
            _workNote->setTexts(QStringLiteral("Guardando lo que hiciste antes de cerrar…"),
                                QStringLiteral("Velora se cerrará sola en cuanto termine de abrir tu biblioteca."));
        else if (_inputWaits)
            _workNote->setTexts(QStringLiteral("Abriendo tu biblioteca…"),
                                QStringLiteral("Lo que hagas ahora se hará en cuanto termine de abrir."));
        else
            _workNote->setTexts(QStringLiteral("Abriendo tu biblioteca…"), count);
    } else {
        progress = _controller->store().saveProgress();
        _workNote->setTexts(QStringLiteral("Actualizando tu biblioteca para esta versión de Velora…"),
                            progress.total > 0
                                ? QStringLiteral("%1 de %2 archivos").arg(progress.done).arg(progress.total)
                                : QString());
    }
    _workNote->setProgress(progress.done, progress.total);
    const int margin = 16;
    const int width = std::min(480, this->width() - 2 * margin);
    _workNote->setGeometry((this->width() - width) / 2, margin, width, _workNote->heightForWidth(width));
    _workNote->show();
    _workNote->raise();
    if (!_workTick->isActive())
        _workTick->start();
}

void TessaroApp::_rebuild()
{
    if (!_controller) {
        if (_error) {
            if (_screenKind != Screen::error || !_view)
                _show(_buildError(), Screen::error);
        } else if (_screenKind != Screen::loading || !_view) {
            _show(new shell_parts::LoadingIndicator, Screen::loading);
        }
        return;
    }
    const bool setupDone = _controller->library().setupDone;
    if (!setupDone && (_screenKind != Screen::setup || !_view)) {
        QPointer<TessaroApp> self(this);
        auto *setup = new SetupScreen(*_controller, [self] {
            if (self)
                self->_rebuild();
        }, sign_in_dialog::showSignInDialog);
        _show(new core::Navigator(setup), Screen::setup);
    } else if (setupDone && (_screenKind != Screen::home || !_view)) {
        auto *home = new HomeScreen(*_controller, _readError);
        connect(home, &HomeScreen::firstFrameShown, this, &TessaroApp::_startPagesRead);
        _show(new core::Navigator(home), Screen::home);
        if (!_setAsidePages.isEmpty()) {
            // Stays until the user dismisses it: it says where their pages are.
            core::showAppSnack(_view, FileLibraryStore::setAsideNotice(_setAsidePages), QStringLiteral("folder"),
                               QStringLiteral("Entendido"), [] {});
            _setAsidePages.clear();
        }
    }
}

void TessaroApp::_show(QWidget *view, Screen kind)
{
    if (_view) {
        // The old screen may be the caller (setup's done action): it goes
        // once control is back in the event loop.
        _view->hide();
        _layout->removeWidget(_view);
        _view->deleteLater();
    }
    _view = view;
    _screenKind = kind;
    _layout->addWidget(view);
    view->show();
    emit screenChanged();
}

QWidget *TessaroApp::_buildError()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("load-error"));
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(AppSpace::margin(this), 0, AppSpace::margin(this), 0);
    outer->addStretch(1);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new shell_parts::IconView(QStringLiteral("folder_off"), 48, ColorRole::inkSoft), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(16);
    auto *sentence = new AppText(*_error, AppType::bodyLarge(), Qt::AlignHCenter);
    sentence->setObjectName(QStringLiteral("load-error-text"));
    layout->addWidget(sentence);
    layout->addSpacing(24);
    QPointer<TessaroApp> self(this);
    auto *retry = new AppButton(QStringLiteral("Volver a intentar"), [self] {
        if (self)
            (void)self->_load();
    });
    retry->setObjectName(QStringLiteral("load-retry"));
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    if (_lockedElsewhere) {
        layout->addSpacing(8);
        auto *takeOver = new AppButton(QStringLiteral("Abrir en este equipo"), [self] {
            if (self)
                (void)self->_takeOverLock();
        }, AppButtonVariant::tonal);
        takeOver->setObjectName(QStringLiteral("load-take-over"));
        layout->addWidget(takeOver, 0, Qt::AlignHCenter);
    }
    outer->addWidget(shell_parts::centred(column, 480));
    outer->addStretch(1);
    return view;
}

void TessaroApp::_lifecycleChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive && _controller)
        (void)_controller->flush();
}
