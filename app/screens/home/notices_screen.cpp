/*
 * Brings the notices and the update offer of a NoticeCenter before the user, as dialogs or as a
 * scrolling screen. checkNoticesOn refreshes the centre if stale, marks what it is about to show
 * as seen, then shows the update dialog and the notices, handing over to NoticesScreen from four
 * notices up. That screen redraws from the centre on each change signal and keeps the loading and
 * offline flags itself. Widgets can be destroyed while a coroutine is suspended, so a QPointer is
 * tested before they are used again.
 */
#include "screens/home/notices_screen.h"

#include "app_language.h"
#include "app_version.h"
#include "notices.h"
#include "screens/home/shell_parts.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/linear_progress.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "url_launcher.h"
#include "ui/panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

QString language() { return app_language::appLanguage().value(); }

// The host named in the update dialog: the product's web site, else the offer's own.
QString siteHost(const UpdateOffer &offer)
{
    const QString host = QUrl(url_launcher::webSite()).host();
    return host.isEmpty() ? QUrl(offer.url).host() : host;
}

} // namespace

namespace notices {

QString _updateTitle(const UpdateOffer &offer)
{
    if (offer.version.isEmpty())
        return app_language::tr(QStringLiteral("Hay una nueva versión de Velora."));
    // Translated with the placeholder still in it, so the lookup text is the same whatever the
    // version.
    return app_language::tr(QStringLiteral("Velora {0} ya está disponible.")).replace(QStringLiteral("{0}"), offer.version);
}

void _open(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!link.startsWith(QLatin1String("https://")) || !url.isValid() || url.host().isEmpty())
        return;
    (void)url_launcher::launch(url);
}

void _install(const UpdateOffer &offer) { _open(offer.url); }

QString _date(qint64 created)
{
    // The day is that of the user's time zone: 0 gives 01/01/1970 in UTC but 31/12/1969 in a zone
    // behind it.
    return QDateTime::fromMSecsSinceEpoch(created).toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

// Builds the dialog without showing it or giving it a parent; checkNoticesOn passes it to
// showAppDialog. The link button exists only when the notice has a link.
QWidget *_noticeDialog(const Notice &notice)
{
    auto *content = new QWidget;
    auto *l = panel::column(content, 12);
    l->addWidget(new shell_parts::IconView(QStringLiteral("campaign"), 32, ColorRole::accent), 0, Qt::AlignLeft);
    l->addWidget(new shell_parts::PlainText(notice.localTitle(language()), AppType::title()));
    l->addWidget(new shell_parts::PlainText(notice.localBody(language()), AppType::bodyMedium()));
    QList<QWidget *> actions;
    // The buttons are made before the dialog they close, so they share this heap-held pointer,
    // filled in once the dialog exists and freed when the dialog is destroyed.
    auto *dialogRef = new QPointer<QWidget>;
    auto *ok = new TextButton(QStringLiteral("Entendido"), [dialogRef] {
        if (*dialogRef)
            core::closeOverlay(*dialogRef);
    });
    ok->setObjectName(QStringLiteral("notice-ok"));
    actions.append(ok);
    if (notice.linkUrl) {
        const QString link = *notice.linkUrl;
        // The notice's own label is shown as it came; only the fallback is translated.
        const QString label = notice.linkLabel ? *notice.linkLabel : app_language::tr(QStringLiteral("Abrir"));
        auto *open = new AppButton(label, [dialogRef, link] {
            if (*dialogRef)
                core::closeOverlay(*dialogRef);
            _open(link);
        });
        open->setObjectName(QStringLiteral("notice-link"));
        actions.append(open);
    }
    auto *dialog = new AppDialog(QString(), content, actions);
    dialog->setObjectName(QStringLiteral("notice-dialog"));
    *dialogRef = dialog;
    QObject::connect(dialog, &QObject::destroyed, [dialogRef] { delete dialogRef; });
    return dialog;
}

// Uses the same late-filled pointer as _noticeDialog. The offer is copied into the install
// handler, since the reference passed in need not live until the button is pressed.
QWidget *_updateDialog(const UpdateOffer &offer)
{
    auto *content = new QWidget;
    auto *l = panel::column(content, 12);
    l->addWidget(new shell_parts::PlainText(_updateTitle(offer), AppType::bodyMedium()));
    l->addWidget(new shell_parts::PlainText(
        app_language::tr(QStringLiteral("Descárgala desde {0}: se instala encima y tus cuadernos se conservan."))
            .replace(QStringLiteral("{0}"), siteHost(offer)),
        AppType::bodyMedium()));
    auto *dialogRef = new QPointer<QWidget>;
    auto *later = new TextButton(QStringLiteral("Más tarde"), [dialogRef] {
        if (*dialogRef)
            core::closeOverlay(*dialogRef);
    });
    later->setObjectName(QStringLiteral("update-later"));
    auto *install = new AppButton(QStringLiteral("Actualizar"), [dialogRef, offer] {
        if (*dialogRef)
            core::closeOverlay(*dialogRef);
        _install(offer);
    });
    install->setObjectName(QStringLiteral("update-install"));
    auto *dialog = new AppDialog(QStringLiteral("Nueva versión disponible"), content, {later, install});
    dialog->setObjectName(QStringLiteral("update-dialog"));
    *dialogRef = dialog;
    QObject::connect(dialog, &QObject::destroyed, [dialogRef] { delete dialogRef; });
    return dialog;
}

QCoro::Task<void> showNotices(QWidget *context, NoticeCenter *center)
{
    // Without a navigator for context nothing is pushed and the task ends at once.
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator)
        co_return;
    QCoro::Task<std::optional<std::monostate>> pushing =
        navigator->push(new NoticesScreen(center ? *center : NoticeCenter::instance()));
    co_await std::move(pushing);
}

// Runs one check in a fixed order: refresh, update offer, notices. Any await may outlast the
// calling view, hence the repeated tests of home; center is held by reference and must outlive the
// whole run.
QCoro::Task<void> checkNoticesOn(QWidget *context, NoticeCenter &center)
{
    QPointer<QWidget> home(context);
    QCoro::Task<void> refreshing = center.refreshIfStale();
    co_await std::move(refreshing);
    if (!home)
        co_return;
    if (center.updateUnseen()) {
        // Copied before the awaits below, during which the centre may replace its own offer.
        const UpdateOffer offer = *center.update();
        QCoro::Task<void> marking = center.markSeen({}, true);
        co_await std::move(marking);
        if (!home)
            co_return;
        QCoro::Task<std::optional<bool>> showing = core::showAppDialog<bool>(home, _updateDialog(offer));
        co_await std::move(showing);
    }
    // Read after the update dialog is done, so the list is the centre's current one; reversing it
    // makes its last entry the first dialog.
    QList<Notice> shown = center.unseen();
    std::reverse(shown.begin(), shown.end());
    if (shown.isEmpty() || !home)
        co_return;
    // Recorded as seen before anything shows, so no other check shows them again.
    QCoro::Task<void> marking = center.markSeen(shown);
    co_await std::move(marking);
    // Up to three notices come as dialogs, each awaited before the next; a fourth makes it a
    // single NoticesScreen on the same centre.
    if (shown.size() < 4) {
        for (const Notice &n : shown) {
            if (!home)
                co_return;
            QCoro::Task<std::optional<bool>> showing = core::showAppDialog<bool>(home, _noticeDialog(n));
            co_await std::move(showing);
        }
    } else if (home) {
        QCoro::Task<void> screen = showNotices(home, &center);
        co_await std::move(screen);
    }
}

QCoro::Task<void> checkNotices(QWidget *context)
{
    QCoro::Task<void> checking = checkNoticesOn(context, NoticeCenter::instance());
    co_await std::move(checking);
}

} // namespace notices

// _body must exist before the first _rebuild, which already shows the progress bar because
// _loading starts true. The fetch started at the end runs on by itself.
NoticesScreen::NoticesScreen(NoticeCenter &center, QWidget *parent)
    : ScreenPage(QStringLiteral("notices-screen"), 680, parent), _center(center)
{
    _body = new QWidget;
    column()->addWidget(_body);
    column()->addStretch(1);
    connect(&_center, &NoticeCenter::changed, this, &NoticesScreen::_rebuild);
    _rebuild();
    // A pull past the top of the list fetches again.
    scrollArea()->viewport()->installEventFilter(this);
    (void)_refresh();
}

QString NoticesScreen::barTitle() const { return QStringLiteral("Avisos"); }

// A wheel turn upward at the top starts a fetch: a vertical delta of 120 with the bar at its
// minimum does, -120 does not. _loading blocks further turns until that fetch ends, and the event
// still reaches the base class.
bool NoticesScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && !_loading) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QScrollBar *bar = scrollArea()->verticalScrollBar();
        if (wheel->angleDelta().y() > 0 && bar->value() == bar->minimum())
            (void)_refresh();
    }
    return ScreenPage::eventFilter(watched, event);
}

QCoro::Task<void> NoticesScreen::_refresh()
{
    QPointer<NoticesScreen> self(this);
    // Taken as a local reference so that the steps after the await reach the centre without going
    // through this, which may be gone by then.
    NoticeCenter &center = _center;
    _loading = true;
    _rebuild();
    QCoro::Task<bool> refreshing = center.refresh();
    const bool ok = co_await std::move(refreshing);
    // Runs even when the fetch failed or the screen has gone, as it needs just the centre; the
    // test of self comes after it.
    QCoro::Task<void> marking = center.markAllSeen();
    co_await std::move(marking);
    if (!self)
        co_return;
    _loading = false;
    // Replaced only now, so an offline line from the previous fetch stays beside the progress bar
    // until the new result is known.
    _offline = !ok;
    _rebuild();
}

// Throws away the content and builds it anew from the centre and the two flags, so callers set the
// flags first. A change signal can also bring it here in the middle of a fetch.
void NoticesScreen::_rebuild()
{
    // A widget takes no second layout, so the old one goes first; on the first run this deletes
    // null, which does nothing. Deleting a layout leaves its widgets, hence the loop, limited to
    // direct children because each deletes its own descendants.
    delete _body->layout();
    for (QWidget *child : _body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    auto *l = panel::column(_body, 12);
    if (_loading) {
        auto *progress = new LinearProgress;
        progress->setObjectName(QStringLiteral("notices-loading"));
        l->addWidget(progress);
    }
    if (_offline) {
        auto *line = new AppText(QStringLiteral("Sin conexión: estos son los últimos avisos recibidos."),
                                 AppType::bodySmall());
        line->setObjectName(QStringLiteral("notices-offline"));
        line->setColorRole(ColorRole::inkSoft);
        l->addWidget(line);
    }
    if (const std::optional<UpdateOffer> &offer = _center.update()) {
        auto *content = new QWidget;
        auto *cl = panel::column(content, 10);
        cl->addWidget(new shell_parts::PlainText(notices::_updateTitle(*offer), AppType::titleMedium()));
        cl->addWidget(new shell_parts::PlainText(
            app_language::tr(QStringLiteral("Tienes la versión {0}.")).replace(QStringLiteral("{0}"), app_version::text())
                + QLatin1Char(' ') + app_language::tr(QStringLiteral("Al actualizar, tus cuadernos se conservan.")),
            AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft));
        const UpdateOffer copy = *offer;
        auto *install = new AppButton(AppButton::Fields{QStringLiteral("Actualizar"), [copy] { notices::_install(copy); },
                                                        QStringLiteral("system_update")});
        install->setObjectName(QStringLiteral("notices-update"));
        cl->addWidget(install, 0, Qt::AlignLeft);
        auto *card = new AppCard(content);
        card->setObjectName(QStringLiteral("notices-offer"));
        l->addWidget(card);
    }
    // While loading, an empty list is not yet an answer, so this line waits for the fetch to end.
    if (!_loading && _center.notices().isEmpty() && !_center.update()) {
        auto *none = new AppText(QStringLiteral("No hay avisos por ahora."), std::nullopt, Qt::AlignHCenter);
        none->setObjectName(QStringLiteral("notices-empty"));
        l->addWidget(none);
    }
    const QString lang = language();
    for (const Notice &n : _center.notices()) {
        auto *content = new QWidget;
        auto *cl = panel::column(content, 8);
        cl->addWidget(new shell_parts::PlainText(n.localTitle(lang), AppType::titleMedium()));
        // A time of 0 or less counts as no date; otherwise the card would show a day around 1970
        // or earlier.
        if (n.created > 0) {
            auto *date = new shell_parts::PlainText(notices::_date(n.created), AppType::labelMedium(), Qt::AlignLeft,
                                                    ColorRole::inkSoft);
            date->setObjectName(QStringLiteral("notice-date"));
            cl->addWidget(date);
        }
        cl->addWidget(new shell_parts::PlainText(n.localBody(lang), AppType::bodyMedium()));
        if (n.linkUrl) {
            const QString link = *n.linkUrl;
            auto *open = new AppButton(AppButton::Fields{n.linkLabel.value_or(QStringLiteral("Abrir")),
                                                         [link] { notices::_open(link); }, QStringLiteral("open_in_new"),
                                                         false, AppButtonVariant::tonal});
            open->setObjectName(QStringLiteral("notice-link"));
            cl->addWidget(open, 0, Qt::AlignLeft);
        }
        auto *card = new AppCard(content);
        card->setObjectName(QStringLiteral("notice-card"));
        l->addWidget(card);
    }
}
