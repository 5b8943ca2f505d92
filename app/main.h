#pragma once

#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NotesController;
class QVBoxLayout;

namespace channel {
struct AppEntry;
} // namespace channel

// Start-up of the application library.
namespace app_main {

// Starts the application in the entry's host view: the UI binding, the
// package named on the command line, the font licences, the root view, and
// the session restore in the background. Returns 0.
int main(const channel::AppEntry &entry);

// The first argument whose lower-cased text ends with ".velora", or none.
std::optional<QString> packageArgument(const std::vector<std::string> &arguments);

// Starts opening and reading the library on the thread pool. The next root
// view made takes this read as its load instead of starting its own, so the
// pages are read while the fonts, the root view and its first frame are made.
void startLibraryRead();

// What the root view says, once, when the study server started beside the
// program did not start (VELORA_SERVER_STATE, see app_settings::serverStarted).
extern const QString serverFailedSentence;

// Makes the toolkit's own texts (standard dialog buttons, field menus) and
// the default locale follow the UI language code ("es" or "en").
void applyToolkitLanguage(const QString &code);

} // namespace app_main

// The root view: opens and loads the library, then shows first-run setup
// until it is done and the home view afterwards; shows an error view with a
// retry button when the library cannot be read. Saves whenever the
// application stops being the active one.
class TessaroApp : public KitWidget {
    Q_OBJECT
public:
    enum class Screen { loading, error, setup, home };

    static const QString loadFailedSentence;

    // Starts loading at once.
    explicit TessaroApp(QWidget *parent = nullptr);
    ~TessaroApp() override;

    Screen screen() const { return _screenKind; }
    // The view shown now (the loading indicator, the error view, or the
    // navigator that holds the setup or the home view).
    QWidget *currentView() const { return _view; }
    NotesController *controller() const { return _controller.get(); }
    const std::optional<QString> &error() const { return _error; }
    bool readError() const { return _readError; }

    // Opens and loads the library; also the retry button's action.
    QCoro::Task<void> _load();

signals:
    // The shown screen changed.
    void screenChanged();

private:
    void _rebuild();
    void _show(QWidget *view, Screen kind);
    void _lifecycleChanged(Qt::ApplicationState state);
    QWidget *_buildError();

    QVBoxLayout *_layout;
    QPointer<QWidget> _view;
    Screen _screenKind = Screen::loading;
    std::unique_ptr<NotesController> _controller;
    std::optional<QString> _error;
    bool _readError = false;
    // Where the load set aside the pages of a cut-off first save; told once on the home view.
    QString _setAsidePages;
    bool _loading = false;
};
