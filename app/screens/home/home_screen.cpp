#include "screens/home/home_screen.h"

#include "app_language.h"
#include "controller.h"
#include "screens/home/home_hooks.h"
#include "screens/home/announcements.h"
#include "screens/study/career_concepts.h"
#include "screens/study/glossary.h"
#include "notices.h"
#include "screens/study/study_hooks.h"
#include "screens/study/study_material.h"
#include "tour/tours.h"
#include "package_files.h"
#include "paged_view.h"
#include "screens/account/profile_screen.h"
#include "recording_adoption.h"
#include "screens/library/library_screen.h"
#include "screens/share/share_flow.h"
#include "screens/home/shell_parts.h"
#include "screens/account/sign_in_dialog.h"
#include "screens/study/preparation_progress.h"
#include "screens/study/study_hub.h"
#include "trash.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/empty_state.h"
#include "ui/components/pressable.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/text_block.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace home_screen {

NavigationLayout navigationFor(qreal width)
{
    NavigationLayout layout;
    layout.rail = width >= 600;
    layout.railLabels = layout.rail && width >= 840;
    return layout;
}

namespace {
QCoro::Task<std::optional<IncomingPackage>> takeIncomingPackage()
{
    const std::optional<QString> copy = co_await PackageFiles::instance().takeIncoming();
    if (!copy)
        co_return std::nullopt;
    co_return IncomingPackage{*copy, QString()};
}

QCoro::Task<void> adoptRecordings(NotesController &controller)
{
    QCoro::Task<int> adopting = recording_adoption::adoptInterrupted(controller);
    co_await std::move(adopting);
}

QCoro::Task<void> nothing() { co_return; }
} // namespace

StartupSteps defaultStartupSteps()
{
    StartupSteps steps;
    steps.expireTrash = [](NotesController &controller) { Trash::expireTrash(controller); };
    steps.adoptRecordings = [done = std::make_shared<bool>(false)](NotesController &controller) {
        // Only at start: later a mark belongs to a recording still running.
        return std::exchange(*done, true) ? nothing() : adoptRecordings(controller);
    };
    steps.announceRelease = announcements::announceRelease;
    steps.checkNotices = notices::checkNotices;
    steps.runTour = [](QWidget *context, QString tour, std::function<bool()> onScreen) -> QCoro::Task<void> {
        auto *home = qobject_cast<HomeScreen *>(context);
        if (!home)
            co_return;
        std::function<QList<tour::TourStep>()> steps;
        if (tour == QLatin1String("library")) {
            steps = HomeTourKeys::libraryTour;
        } else if (tour == QLatin1String("study")) {
            // Until the study tab shows its start card, formats and tools, its tour waits.
            if (!home->tabPage(1)->findChild<QWidget *>(QLatin1String(HomeTourKeys::studyFormats)))
                co_return;
            steps = HomeTourKeys::studyTour;
        } else {
            co_return;
        }
        QCoro::Task<void> running = Tours::run(home, home->controller(), tour, steps, 450, std::move(onScreen));
        co_await std::move(running);
    };
    steps.takeIncoming = takeIncomingPackage;
    steps.receivePackage = share_flow::receivePackage;
    return steps;
}

StartupSteps &startupSteps()
{
    static StartupSteps steps = defaultStartupSteps();
    return steps;
}

} // namespace home_screen

namespace {

struct TabInfo {
    const char *label;
    const char *icon;
    const char *tooltip;
    const char *key; // the destination control's identifier (tour key for tabs 1 and 2)
};

constexpr TabInfo kTabs[home_screen::tabCount] = {
    {"Apuntes", "edit_note", "Apuntes", "home-tab-notes"},
    {"Estudio", "school", "Estudio", "tour-study-tab"},
    {"Perfil", "person", "Mi perfil", "tour-profile-tab"},
};

constexpr int kRailWidth = 80;
constexpr int kBarHeight = 72;

// One destination of the rail or the bar: the icon in a pill that fills
// when selected, the label below it when labels show, a badge dot when asked.
class Destination : public Pressable {
public:
    Destination(int index, bool labelled, std::function<void()> onTap) : _index(index), _labelled(labelled)
    {
        setObjectName(QString::fromLatin1(kTabs[index].key));
        setProperty("homeTab", index);
        _face = new Face(this);
        setChild(_face);
        setOnTap(std::move(onTap));
        retranslate();
    }

    int index() const { return _index; }
    bool selected() const { return _selected; }
    void setSelected(bool selected)
    {
        _selected = selected;
        setSemanticSelected(selected);
        _face->update();
    }
    void setBadge(bool badge)
    {
        _badge = badge;
        _face->update();
    }

protected:
    void retranslate() override
    {
        _label.setText(translate(QString::fromUtf8(kTabs[_index].label)));
        setToolTip(translate(QString::fromUtf8(kTabs[_index].tooltip)));
        setSemanticLabel(_label.text());
        _face->update();
    }

private:
    class Face : public KitWidget {
    public:
        explicit Face(Destination *owner) : _owner(owner)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            _owner->_label.setStyle(AppType::labelMedium());
            _owner->_label.setAlignment(Qt::AlignHCenter);
            setMinimumHeight(owner->_labelled ? 60 : 48);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const AppColors c = colors();
            const bool labelled = _owner->_labelled;
            const qreal pillH = 32, pillW = 56;
            const qreal top = labelled ? (height() - pillH - 4 - 16) / 2 : (height() - pillH) / 2;
            const QRectF pill(width() / 2.0 - pillW / 2, top, pillW, pillH);
            if (_owner->_selected) {
                QPainterPath path;
                path.addRoundedRect(pill, pillH / 2, pillH / 2);
                p.fillPath(path, c.accentSoft);
            }
            const QColor ink = _owner->_selected ? c.accent : c.inkSoft;
            icons::paint(p, pill, QString::fromLatin1(kTabs[_owner->_index].icon), 24, ink);
            if (_owner->_badge) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.danger);
                p.drawEllipse(QPointF(pill.center().x() + 10, pill.top() + 7), 4, 4);
            }
            if (labelled)
                _owner->_label.paint(p, QRectF(0, pill.bottom() + 4, width(), 16),
                                     _owner->_selected ? c.ink : c.inkSoft);
        }

    private:
        Destination *_owner;
    };

    int _index;
    bool _labelled;
    bool _selected = false;
    bool _badge = false;
    TextBlock _label;
    Face *_face;
};

} // namespace

// The rail (a column at the left, with the mark above the destinations) or
// the bottom bar (a row under the content).
class HomeNavigation : public KitWidget {
public:
    HomeNavigation(bool rail, bool labels, std::function<void(int)> onSelect) : _rail(rail)
    {
        setObjectName(rail ? QStringLiteral("home-rail") : QStringLiteral("home-bar"));
        QBoxLayout *layout = rail ? static_cast<QBoxLayout *>(new QVBoxLayout(this))
                                  : static_cast<QBoxLayout *>(new QHBoxLayout(this));
        if (rail) {
            layout->setContentsMargins(0, 16, 0, 16);
            layout->setSpacing(12);
            layout->addWidget(new shell_parts::MarkView(24), 0, Qt::AlignHCenter);
            layout->addSpacing(12);
            setFixedWidth(kRailWidth);
        } else {
            layout->setContentsMargins(8, 0, 8, 0);
            layout->setSpacing(0);
            setFixedHeight(kBarHeight);
        }
        for (int i = 0; i < home_screen::tabCount; ++i) {
            auto *d = new Destination(i, rail ? labels : true, [onSelect, i] { onSelect(i); });
            _destinations.append(d);
            layout->addWidget(d, rail ? 0 : 1);
        }
        if (rail)
            layout->addStretch(1);
    }

    void setSelected(int index)
    {
        for (Destination *d : _destinations)
            d->setSelected(d->index() == index);
    }
    void setBadge(bool badge) { _destinations.last()->setBadge(badge); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppColors c = colors();
        p.fillRect(rect(), _rail ? c.background : c.surface);
        if (!_rail)
            p.fillRect(QRectF(0, 0, width(), 1), c.line);
    }

private:
    bool _rail;
    QList<Destination *> _destinations;
};

namespace {

// A tab's page whose content is made the first time the page shows (a swipe
// shows the page it turns to), then kept.
class BuiltOnFirstShow : public QWidget {
public:
    explicit BuiltOnFirstShow(std::function<QWidget *()> make) : _make(std::move(make))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        if (_make) {
            const std::function<QWidget *()> make = std::exchange(_make, nullptr);
            layout()->addWidget(make());
        }
        QWidget::showEvent(event);
    }

private:
    std::function<QWidget *()> _make;
};

// The one-unit line between the rail and the content.
class Divider : public KitWidget {
public:
    Divider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colors().line); }
};

QCoro::Task<bool> signInOver(QPointer<QWidget> home)
{
    if (!home)
        co_return false;
    const bool signedIn = co_await sign_in_dialog::showSignInDialog(home, false);
    co_return signedIn;
}

// The home view that installed the process-wide hooks.
QPointer<HomeScreen> &hookOwner()
{
    static QPointer<HomeScreen> owner;
    return owner;
}

} // namespace

HomeScreen::HomeScreen(NotesController &controller, bool readError, QWidget *parent)
    : KitWidget(parent), _controller(controller), _readError(readError)
{
    setObjectName(QStringLiteral("home"));
    _pages = new PagedView(this);
    _pages->setObjectName(QStringLiteral("main-pages"));

    // Notes: the library screen.
    _pages->addPage(new LibraryScreen(controller, readError));
    // Study: the study tab.
    auto *study = new StudyHub(controller);
    _pages->addPage(study);
    // Profile: the account and settings screen, kept with its state while
    // other tabs show; made when the tab first shows, off the way to the first frame.
    auto *profile = new BuiltOnFirstShow([&controller] { return new ProfileScreen(&controller); });
    profile->setObjectName(QStringLiteral("home-profile"));
    _pages->addPage(profile);
    connect(_pages, &PagedView::pageChanged, this, &HomeScreen::_pageChanged);

    // Prepared sets open in the material viewer, also from the areas below it.
    study_hooks::openMaterial = &study_material::open;
    // The preparation banner over the tabs, and the announcement of a finished job.
    _indicator = new PreparationIndicator(controller, this);
    connect(&PreparationJobs::of(controller), &PreparationJobs::changed, this, &HomeScreen::_syncNavigation);
    PreparationJobs::of(controller).onFinished = [self = QPointer<HomeScreen>(this)](PreparationJobPtr job) {
        if (self)
            self->_prepared(std::move(job));
    };

    // The hooks other areas call while this view exists.
    QPointer<HomeScreen> self(this);
    home_hooks::requestSignInHook = [self] { return signInOver(QPointer<QWidget>(self.data())); };
    home_hooks::goHomeHook = [self] {
        if (self)
            self->_goHome();
    };
    hookOwner() = this;

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &HomeScreen::_lifecycleChanged);
    // The profile tab carries a dot while there are unseen notices or an unseen offer.
    connect(&NoticeCenter::instance(), &NoticeCenter::changed, this,
            [this] { setProfileBadge(NoticeCenter::instance().badge() > 0); });
    _syncNavigation();
}

HomeScreen::~HomeScreen()
{
    // The hook is cleared only while it is still this view's (a later view may have put its own).
    if (auto *jobs = _controller.findChild<PreparationJobs *>(); jobs && hookOwner() == this)
        jobs->onFinished = nullptr;
    if (hookOwner() == this) {
        home_hooks::requestSignInHook = nullptr;
        home_hooks::goHomeHook = nullptr;
        study_hooks::openMaterial = nullptr;
        hookOwner() = nullptr;
    }
}

QWidget *HomeScreen::tabPage(int index) const { return _pages->page(index); }

QWidget *HomeScreen::navigation() const { return _navigation; }

void HomeScreen::setProfileBadge(bool shown)
{
    _badge = shown;
    if (_navigation)
        _navigation->setBadge(shown);
}

void HomeScreen::selectTab(int index)
{
    if (index < 0 || index >= home_screen::tabCount)
        return;
    _pages->animateTo(index);
}

void HomeScreen::_syncNavigation()
{
    const home_screen::NavigationLayout wanted = home_screen::navigationFor(width());
    if (!_navigation || wanted != _layout) {
        _layout = wanted;
        delete _navigation.data();
        QPointer<HomeScreen> self(this);
        _navigation = new HomeNavigation(wanted.rail, wanted.railLabels, [self](int i) {
            if (self)
                self->selectTab(i);
        });
        _navigation->setParent(this);
        _navigation->setSelected(_tab);
        _navigation->setBadge(_badge);
        _navigation->show();
        if (wanted.rail && !_divider) {
            _divider = new Divider;
            _divider->setParent(this);
            _divider->show();
        }
        if (_divider)
            _divider->setVisible(wanted.rail);
    }
    // Geometry: rail | divider | pages, or pages over the bar.
    const int w = width(), h = height();
    if (_layout.rail) {
        _navigation->setGeometry(0, 0, kRailWidth, h);
        _divider->setGeometry(kRailWidth, 0, 1, h);
        _pages->setGeometry(kRailWidth + 1, 0, std::max(0, w - kRailWidth - 1), h);
    } else {
        _pages->setGeometry(0, 0, w, std::max(0, h - kBarHeight));
        _navigation->setGeometry(0, std::max(0, h - kBarHeight), w, kBarHeight);
    }
    // The banner: bottom centre of the tab content, 12 from its edges, at most 520 wide.
    const QRect content = _pages->geometry();
    const int bannerWidth = std::min(520, std::max(0, content.width() - 24));
    const int bannerHeight = std::max(48, _indicator->sizeHint().height());
    _indicator->setGeometry(content.x() + (content.width() - bannerWidth) / 2,
                            content.bottom() + 1 - 12 - bannerHeight, bannerWidth, bannerHeight);
    _indicator->raise();
}

void HomeScreen::_prepared(PreparationJobPtr job)
{
    if (!job || !isVisible() || job->status != JobStatus::done || job->dismissed)
        return;
    const QString text = preparation_progress::_filled(QStringLiteral("{0} está listo"),
                                                       {QStringLiteral("«") + job->source.title + QStringLiteral("»")});
    QPointer<HomeScreen> self(this);
    NotesController &controller = _controller;
    core::showAppSnack(this, text, QString(), QStringLiteral("Abrir"),
                       [self, &controller, job] {
                           if (self)
                               preparation_progress::openPreparedMaterial(self, controller, job);
                       },
                       8000);
}

void HomeScreen::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    _syncNavigation();
}

void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), colors().background);
    if (!_firstFrame) {
        _firstFrame = true;
        // Once this frame is on screen.
        QTimer::singleShot(0, this, [this] { (void)_afterFirstFrame(); });
    }
}

QCoro::Task<void> HomeScreen::_afterFirstFrame()
{
    emit firstFrameShown();
    // The start-up work changes the library: it waits for the pages.
    QPointer<HomeScreen> self(this);
    const bool waited = _controller.pagesPending();
    QCoro::Task<bool> waiting = _controller.pagesIn();
    const bool in = co_await std::move(waiting);
    // (A view taken away while it waited does nothing.)
    if (!in || !self || (waited && !isVisible()))
        co_return;
    home_screen::StartupSteps steps = home_screen::startupSteps();
    if (steps.expireTrash)
        steps.expireTrash(_controller);
    if (steps.adoptRecordings)
        (void)steps.adoptRecordings(_controller);
    (void)_announcementChain();
    (void)_takeIncoming();
}

QCoro::Task<void> HomeScreen::_announcementChain()
{
    QPointer<HomeScreen> self(this);
    const home_screen::StartupSteps steps = home_screen::startupSteps();
    if (steps.announceRelease) {
        try {
            co_await steps.announceRelease(this, _controller);
        } catch (...) {
            // A start-up step that fails leaves the home view as it is; the next goes on.
        }
        if (!self)
            co_return;
    }
    if (steps.checkNotices) {
        try {
            co_await steps.checkNotices(this);
        } catch (...) {
            // Notices are best effort: the next start or return to the app asks again.
        }
        if (!self)
            co_return;
    }
    const int tab = _tab;
    co_await _tourFor(tab);
}

QCoro::Task<void> HomeScreen::_tourFor(int tab)
{
    const auto runTour = home_screen::startupSteps().runTour;
    QString name;
    if (tab == 0)
        name = QStringLiteral("library");
    else if (tab == 1)
        name = QStringLiteral("study");
    if (name.isEmpty() || !runTour)
        co_return;
    QPointer<HomeScreen> self(this);
    std::function<bool()> onScreen = [self, tab] { return self && self->_tab == tab; };
    try {
        co_await runTour(this, name, onScreen);
    } catch (...) {
        // A tour that cannot show is skipped: the screen under it works without it.
    }
}

QCoro::Task<void> HomeScreen::_takeIncoming()
{
    QPointer<HomeScreen> self(this);
    const home_screen::StartupSteps steps = home_screen::startupSteps();
    if (!steps.takeIncoming)
        co_return;
    std::optional<home_screen::IncomingPackage> incoming;
    // (No co_return inside a handler: g++ 12 then destroys the try block's
    // temporaries a second time.)
    try {
        incoming = co_await steps.takeIncoming();
    } catch (...) {
        incoming.reset();
    }
    if (!incoming || !self)
        co_return;
    if (!incoming->path) {
        core::showAppSnack(this, incoming->error.isEmpty() ? QStringLiteral("No se pudo abrir el archivo recibido.")
                                                           : incoming->error);
        co_return;
    }
    _pages->jumpTo(0);
    if (steps.receivePackage) {
        const QString path = *incoming->path;
        co_await steps.receivePackage(this, _controller, path);
    }
}

void HomeScreen::_pageChanged(int index)
{
    _tab = index;
    // The keyboard follows the tab shown (no ring left on a control of the
    // tab before), unless the person moves along the rail with it. (A tab
    // hidden while it held the keyboard hands it on to the rail by itself,
    // the next control in order: that is no reason to leave it there.)
    QWidget *focused = QApplication::focusWidget();
    const bool alongRail = focused && _navigation && _navigation->isAncestorOf(focused) && Pressable::keyboardInUse();
    if (isVisible() && !alongRail)
        core::Navigator::focusPage(_pages->page(index));
    if (_navigation)
        _navigation->setSelected(index);
    emit tabChanged(index);
    (void)_tourFor(index);
}

void HomeScreen::_goHome()
{
    if (core::Navigator *navigator = core::Navigator::of(this))
        while (navigator->depth() > 1 && navigator->pop()) {
        }
    if (_tab != 0)
        _pages->animateTo(0);
    else
        (void)_tourFor(0);
}

void HomeScreen::_lifecycleChanged(Qt::ApplicationState state)
{
    const auto checkNotices = home_screen::startupSteps().checkNotices;
    if (state != Qt::ApplicationActive || !checkNotices)
        return;
    [](std::function<QCoro::Task<void>(QWidget *)> check, QPointer<HomeScreen> home) -> QCoro::Task<void> {
        try {
            co_await check(home);
        } catch (...) {
            // Notices are best effort: the next return to the app asks again.
        }
    }(checkNotices, this);
}
