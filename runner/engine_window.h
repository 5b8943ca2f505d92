#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLibrary;

namespace channel {
class Messenger;
}
namespace title_bar_theme {
class Watcher;
}

namespace runner {

class PdfChannel;
class ScreenChannel;

// The window's rectangle moved and, when it must, shrunk so that it lies
// inside the screen's work area (the screen less its panels); both in the
// same pixels. An empty area leaves it as it is.
QRect fitToWorkArea(const QRect &wanted, const QRect &area);

// What the main window needs to start the application.
struct EngineProject {
    // The application library (data/app.so beside the program).
    QString applicationLibrary;
    // The command-line arguments after the program name, UTF-8.
    std::vector<std::string> arguments;
};

// The main window: hosts the application's view, owns the messenger and the
// two native channels, and drains the channels' reply queues on its own events.
class EngineWindow : public QWidget {
public:
    explicit EngineWindow(EngineProject project);
    ~EngineWindow() override;

    // Creates the hidden window at `origin` and `size` in logical pixels, scaled
    // by the device pixel ratio of the screen nearest to the origin (truncated)
    // and kept inside that screen's work area (fitToWorkArea), loads the
    // application library and starts it. The window shows itself once the
    // work the application's start queued has run. False, with failure() saying why,
    // when the application cannot be started.
    bool Create(const QString &title, QPoint origin, QSize size);
    // Shows the window in its normal state; true when it was visible before.
    bool Show();
    void SetQuitWhenClosed(bool quit) { _quitOnClose = quit; }
    const QString &failure() const { return _failure; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool OnCreated();
    void OnDestroyed();
    void showStarted();

    EngineProject _project;
    bool _quitOnClose = false;
    QString _failure;
    QWidget *_hostView = nullptr;
    std::unique_ptr<channel::Messenger> _messenger;
    std::unique_ptr<QLibrary> _library;
    std::unique_ptr<PdfChannel> _pdfChannel;
    std::unique_ptr<ScreenChannel> _screenChannel;
    std::unique_ptr<title_bar_theme::Watcher> _themeWatcher;
};

} // namespace runner
