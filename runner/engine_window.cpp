/*
 * Hosts an application loaded from a shared library inside a native top-level window. Creation
 * places the window on the nearest screen, loads the library, sets up the messenger and its
 * channels, and hands the application a host view through its entry point; showing waits for a
 * later turn of the event loop. Channel messages arrive as window events and are drained there.
 * Closing takes down the channels before the host view, and the destructor repeats this for a
 * window that was never closed.
 */
#include "engine_window.h"

#include "pdf_channel.h"
#include "screen_channel.h"
#include "title_bar_theme.h"
#include "task_queue.h"
#include "native_window.h"

#include "channel/app_entry.h"
#include "channel/messenger.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace runner {
namespace {

// Compares squared distances to each screen's rectangle, 0 when the point lies inside. With a
// right edge at 1919, x = 2000 gives dx = 81. On a tie the earlier screen wins; with no screens
// the result is the primary screen, which may be null.
QScreen *screenNearest(QPoint point)
{
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect r = screen->geometry();
        const qint64 dx = point.x() < r.left() ? r.left() - point.x() : point.x() > r.right() ? point.x() - r.right() : 0;
        const qint64 dy = point.y() < r.top() ? r.top() - point.y() : point.y() > r.bottom() ? point.y() - r.bottom() : 0;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = screen;
        }
    }
    return best;
}

} // namespace

QRect fitToWorkArea(const QRect &wanted, const QRect &area)
{
    if (area.isEmpty())
        return wanted;
    // Shrinking comes first, so that the upper clamp bound cannot fall below the lower one. For an
    // 800x600 window wanted at (1500, 900) in a 1920x1040 area at the origin, the bounds are 1120
    // and 440, and it lands at (1120, 440).
    const QSize size = wanted.size().boundedTo(area.size());
    const int x = std::clamp(wanted.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(wanted.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

EngineWindow::EngineWindow(EngineProject project) : _project(std::move(project)) {}

EngineWindow::~EngineWindow()
{
    _screenChannel.reset();
    _pdfChannel.reset();
    // Deleted here because the base class would delete its children only after this class's
    // members, the messenger among them, are gone.
    delete _hostView;
    _hostView = nullptr;
}

bool EngineWindow::Create(const QString &title, QPoint origin, QSize size)
{
    QScreen *screen = screenNearest(origin);
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    // Truncates towards zero: at scale 1.5 a width of 801 becomes 1201 physical pixels. Dividing
    // back gives 800.67, which rounds to 801, so Qt's units alone cannot express the exact size.
    const auto scaled = [scale](int v) { return int(std::trunc(v * scale)); };
    QRect physical(scaled(origin.x()), scaled(origin.y()), scaled(size.width()), scaled(size.height()));
    if (screen) {
        const QRect area = screen->availableGeometry();
        physical = fitToWorkArea(physical, QRect(scaled(area.x()), scaled(area.y()), scaled(area.width()),
                                                 scaled(area.height())));
    }

    setWindowTitle(title);
    if (screen)
        setScreen(screen);
    // Qt places windows in device-independent pixels and rounds; the native
    // window then gets the exact physical rectangle.
    setGeometry(QRect(QPoint(int(std::lround(physical.x() / scale)), int(std::lround(physical.y() / scale))),
                      QSize(int(std::lround(physical.width() / scale)), int(std::lround(physical.height() / scale)))));
    // Forces the native window into being, so that the exact rectangle can be applied to it before
    // it is shown.
    winId();
    native_window::setGeometry(this, physical);
    _themeWatcher = std::make_unique<title_bar_theme::Watcher>(this);
    return OnCreated();
}

bool EngineWindow::OnCreated()
{
    // Checked apart from loading, so that a missing file gets its own message. Each failure below
    // also fills _failure before returning false.
    if (!QFileInfo(_project.applicationLibrary).isFile()) {
        _failure = QStringLiteral("the application library %1 does not exist").arg(_project.applicationLibrary);
        return false;
    }
    _library = std::make_unique<QLibrary>(_project.applicationLibrary);
    if (!_library->load()) {
        _failure = QStringLiteral("cannot load the application library %1: %2")
                       .arg(_project.applicationLibrary, _library->errorString());
        return false;
    }
    auto entry = reinterpret_cast<channel::AppEntryPoint>(_library->resolve(channel::kAppEntryPointName));
    if (!entry) {
        _failure = QStringLiteral("the application library %1 has no entry point %2")
                       .arg(_project.applicationLibrary, QLatin1String(channel::kAppEntryPointName));
        return false;
    }

    // The messenger must exist before the channels, and both before the entry point runs, since
    // the application may send messages while it starts.
    _messenger = std::make_unique<channel::Messenger>();
    _pdfChannel = std::make_unique<PdfChannel>(_messenger->runner(), this, QLocale::system().uiLanguages());
    _screenChannel = std::make_unique<ScreenChannel>(_messenger->runner(), this);

    _hostView = new QWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_hostView);
    _hostView->setFocus();

    channel::AppEntry start;
    start.arguments = _project.arguments;
    start.hostView = _hostView;
    start.messenger = &_messenger->app();
    if (const int status = entry(&start); status != 0) {
        _failure = QStringLiteral("the application library %1 failed to start (status %2)")
                       .arg(_project.applicationLibrary)
                       .arg(status);
        return false;
    }
    // The window appears once the work the application's start queued has run.
    QTimer::singleShot(0, this, [this] { showStarted(); });
    return true;
}

void EngineWindow::showStarted()
{
    // The window may have been closed between the queued call and now, which leaves no host view
    // to show.
    if (!_hostView)
        return;
    // Showing lays the view out and paints its first frame straight into the
    // window. (Painting it off screen first cost a window-sized picture and a
    // whole second paint before anything showed.)
    Show();
}

bool EngineWindow::Show()
{
    // Read before showing, because the result tells whether the window was visible earlier, not
    // whether showing worked.
    const bool wasVisible = isVisible();
    showNormal();
    return wasVisible;
}

bool EngineWindow::event(QEvent *event)
{
    // A message still queued when its channel is gone is consumed without effect.
    if (event->type() == kPdfChannelMessage) {
        if (_pdfChannel)
            _pdfChannel->DrainUiQueue();
        return true;
    }
    if (event->type() == kScreenChannelMessage) {
        if (_screenChannel)
            _screenChannel->DrainUiQueue();
        return true;
    }
    return QWidget::event(event);
}

void EngineWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Teardown happens at the close, before any quit, and not first in the destructor. Running it
    // twice is harmless, as the pointers are null by then.
    OnDestroyed();
    if (_quitOnClose)
        QCoreApplication::quit();
}

void EngineWindow::OnDestroyed()
{
    // The channels go first, so that results of work still running are dropped
    // before the application goes away.
    _pdfChannel.reset();
    _screenChannel.reset();
    delete _hostView;
    _hostView = nullptr;
    _themeWatcher.reset();
}

} // namespace runner
