#pragma once

#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class NotesController;

namespace home_screen {

inline constexpr int tabCount = 3;

// How the home view shows its tabs at a width: a navigation rail at the left
// from 600 wide (with the destinations' labels from 840), else a bottom bar.
struct NavigationLayout {
    bool rail = false;
    bool railLabels = false;
    bool operator==(const NavigationLayout &) const = default;
};
NavigationLayout navigationFor(qreal width);

// What taking the package named on the command line gave: the path of its
// temporary copy, or no path and the sentence that says why.
struct IncomingPackage {
    std::optional<QString> path;
    QString error;
};

// The work the home view hands to other areas after its first frame and on
// each return to the foreground. An empty step is skipped.
struct StartupSteps {
    // Deletes trash entries whose time is up.
    std::function<void(NotesController &)> expireTrash;
    // Adds recordings cut short by a crash to their notebooks (once per run).
    std::function<QCoro::Task<void>(NotesController &)> adoptRecordings;
    // The what's-new announcement, once per version, with the offer of the tours.
    std::function<QCoro::Task<void>(QWidget *context, NotesController &)> announceRelease;
    // Fetches the server notices when stale and announces the unseen ones.
    std::function<QCoro::Task<void>(QWidget *context)> checkNotices;
    // Runs the named tour ("library" or "study") when it is pending; onScreen
    // tells, when the tour is about to show, whether its tab is still current.
    std::function<QCoro::Task<void>(QWidget *context, QString tour, std::function<bool()> onScreen)> runTour;
    // Takes the package named on the command line, once (none: there is none).
    std::function<QCoro::Task<std::optional<IncomingPackage>>()> takeIncoming;
    // Opens a package file: preview, choice, import into the library.
    std::function<QCoro::Task<void>(QWidget *context, NotesController &, QString path)> receivePackage;
};

// The steps of the areas that exist in this build.
StartupSteps defaultStartupSteps();
// The steps the home views use (tests put their own in).
StartupSteps &startupSteps();

} // namespace home_screen

class PagedView;
class HomeNavigation;
class PreparationIndicator;
struct PreparationJob;

// The main screen once setup is done: the tabs "Apuntes", "Estudio" and
// "Perfil" in a horizontally paged view ("main-pages"), switched by a rail on
// wide windows and a bottom bar on narrow ones. After its first frame it runs
// the start-up chain; while it exists it installs the sign-in and go-home
// hooks.
class HomeScreen : public KitWidget {
    Q_OBJECT
public:
    HomeScreen(NotesController &controller, bool readError, QWidget *parent = nullptr);
    ~HomeScreen() override;

    NotesController &controller() const { return _controller; }
    bool readError() const { return _readError; }
    int tab() const { return _tab; }
    PagedView *pages() const { return _pages; }
    // The page of a tab (kept alive while another tab is shown).
    QWidget *tabPage(int index) const;
    // The rail or the bottom bar shown now.
    QWidget *navigation() const;
    home_screen::NavigationLayout navigationLayout() const { return _layout; }

    // Shows the profile tab's badge dot (unseen notices).
    void setProfileBadge(bool shown);
    bool profileBadge() const { return _badge; }

    // As a tap on a destination: animates the paged view to the tab.
    void selectTab(int index);

    QCoro::Task<void> _takeIncoming();
    QCoro::Task<void> _tourFor(int tab);
    // The finished-job hook: announces a finished set that nobody opened.
    void _prepared(std::shared_ptr<PreparationJob> job);
    PreparationIndicator *preparationIndicator() const { return _indicator; }

signals:
    void tabChanged(int tab);
    // The view's first frame is on screen.
    void firstFrameShown();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QCoro::Task<void> _afterFirstFrame();
    QCoro::Task<void> _announcementChain();
    void _pageChanged(int index);
    void _goHome();
    void _lifecycleChanged(Qt::ApplicationState state);
    void _syncNavigation();

    NotesController &_controller;
    bool _readError;
    int _tab = 0;
    bool _firstFrame = false;
    bool _badge = false;
    home_screen::NavigationLayout _layout;
    PagedView *_pages;
    QPointer<HomeNavigation> _navigation;
    QWidget *_divider = nullptr;
    PreparationIndicator *_indicator;
};
