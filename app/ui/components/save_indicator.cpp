/*
 * Derives one of three save states from the controller and shows it as icon, text, tooltip and
 * sheet. The controller's updated signal runs sync, which picks the status, sets the pulse and
 * calls retranslate; that rebuilds the texts and fixes the widget's size. SaveFace, the child of
 * the pressable area, paints the label and holds the pulse around the StatusIcon, which reads the
 * status back from the indicator at each paint. Showing the widget or resizing its window also
 * runs retranslate, because the label depends on the available width.
 */
#include "ui/components/save_indicator.h"

#include "app_language.h"
#include "controller.h"
#include "ui/overlay_host.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/inline_message.h"
#include "ui/components/pulse.h"
#include "ui/icons.h"
#include "ui/text_block.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kIcon = 20, kGap = 8, kPad = 12;

// Keeps no status of its own: each paint asks the owner, so update() is enough after a change. The
// plain owner pointer relies on the icon living inside the owner's widget tree.
class StatusIcon : public KitWidget {
public:
    explicit StatusIcon(SaveIndicator *owner) : _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kIcon, kIcon);
    }
    QColor color() const
    {
        switch (_owner->status()) {
        case SaveIndicator::Status::failed:
            return colors().danger;
        case SaveIndicator::Status::saved:
        case SaveIndicator::Status::saving:
            return colors().success;
        }
        return colors().success;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        icons::paint(p, QRectF(rect()), _owner->iconName(), kIcon, color());
    }

private:
    SaveIndicator *_owner;
};

} // namespace

// Icon (in its pulse) and status text in a row, inside padding 12.
class SaveFace : public KitWidget {
public:
    explicit SaveFace(SaveIndicator *owner)
    {
        // Mouse events pass through the face and its children to the SaveIndicator, which handles
        // tap and hover.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _icon = new StatusIcon(owner);
        _pulse = new Pulse(_icon, false);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kPad, kPad, kPad, kPad);
        row->setSpacing(0);
        row->addWidget(_pulse);
        _label.setStyle(AppType::labelMedium());
        row->addSpacing(0);
        // The label is painted, not laid out; the stretch holds the icon at the left and leaves
        // the rest of the row free for the text.
        row->addStretch(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    Pulse *pulse() const { return _pulse; }
    void setLabel(const QString &shown, bool visible)
    {
        _label.setText(shown);
        _labelVisible = visible;
        // sizeHint reads the label and its visibility, so both must be stored before this line.
        setFixedSize(sizeHint());
        updateGeometry();
        update();
        // The icon is a separate widget and needs its own repaint when the status changes its
        // picture or colour.
        _icon->update();
    }
    QSize sizeHint() const override
    {
        // A label 90.4 wide is rounded up to 91, giving 24 + 20 + 8 + 91 = 143 by 44; without a
        // label the face is 44 by 44.
        const int label = _labelVisible ? kGap + int(std::ceil(_label.naturalWidth())) : 0;
        return QSize(2 * kPad + kIcon + label, 2 * kPad + kIcon);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!_labelVisible)
            return;
        QPainter p(this);
        const qreal lh = _label.style().lineHeight;
        _label.paint(p, QRectF(kPad + kIcon + kGap, (height() - lh) / 2, _label.naturalWidth() + 1, lh),
                     _icon->color());
    }

private:
    StatusIcon *_icon;
    Pulse *_pulse;
    TextBlock _label;
    bool _labelVisible = false;
};

SaveIndicator::SaveIndicator(NotesController *controller, bool compact, QWidget *parent)
    : Pressable(nullptr, parent), _controller(controller), _compact(compact)
{
    setObjectName(QStringLiteral("save-indicator"));
    _face = new SaveFace(this);
    _pulse = _face->pulse();
    setChild(_face);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHoverTint(ColorRole::ink);
    // The task handle can be dropped: a QCoro task starts at once and runs on without it.
    setOnTap([this] { (void)_openSheet(); });
    if (controller)
        connect(controller, &NotesController::updated, this, &SaveIndicator::sync);
    // Must come after the face and pulse are set, since sync uses both. It also gives the first
    // status without waiting for a signal.
    sync();
}

QString SaveIndicator::statusText(Status status)
{
    switch (status) {
    case Status::failed:
        return QStringLiteral("No se guardó");
    case Status::saved:
        return QStringLiteral("Guardado en este dispositivo");
    case Status::saving:
        return QStringLiteral("Guardando…");
    }
    return QString();
}

QString SaveIndicator::shownStatus() const { return app_language::tr(statusText(_status)); }

QString SaveIndicator::iconName() const
{
    switch (_status) {
    case Status::failed:
        return QStringLiteral("error_outline");
    case Status::saved:
        return QStringLiteral("offline_pin");
    case Status::saving:
        return QStringLiteral("sync");
    }
    return QString();
}

QString SaveIndicator::backupLine() const { return backupLineFor(_controller); }

QString SaveIndicator::backupLineFor(const NotesController *controller)
{
    // A missing controller and a library without a backup date give the same line.
    if (!controller || !controller->library().lastBackupAt)
        return app_language::tr(QStringLiteral("Aún no tienes copia de seguridad."));
    // The date goes in after the lookup, so the text looked up stays constant whatever the date.
    return app_language::tr(QStringLiteral("Última copia de seguridad: {0}"))
        .replace(QStringLiteral("{0}"), app_language::shortDate(controller->library().lastBackupAt->date()));
}

bool SaveIndicator::showsLabel() const { return !_compact && !AppSpace::isCompact(this); }

// An error wins over the counters: with 5 changes and 4 saved the status is saving, but with an
// error set it is failed, even when the counts are equal.
void SaveIndicator::sync()
{
    if (!_controller)
        _status = Status::saved;
    else if (_controller->saveError())
        _status = Status::failed;
    else if (_controller->changeCount() == _controller->savedCount())
        _status = Status::saved;
    else
        _status = Status::saving;
    // Pulse ignores an unchanged value, so repeated updates during one save do not restart the
    // run.
    _pulse->setActive(_status == Status::saving);
    retranslate();
}

void SaveIndicator::retranslate()
{
    const QString status = translate(statusText(_status));
    _face->setLabel(status, showsLabel());
    const QString tip = status + QLatin1Char('\n') + backupLine();
    setToolTip(tip);
    setSemanticLabel(status);
    // The area copies the face's size, so setLabel has to run first.
    setFixedSize(_face->sizeHint());
}

void SaveIndicator::showEvent(QShowEvent *e)
{
    Pressable::showEvent(e);
    // The status text comes and goes with the window's width.
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    // Runs on every show, because the width checked in the constructor may not be that of the
    // window the widget ends up in.
    retranslate();
}

bool SaveIndicator::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == _watchedWindow && e->type() == QEvent::Resize)
        retranslate();
    // The resize is only observed; the base class decides whether the event goes on.
    return Pressable::eventFilter(obj, e);
}

QCoro::Task<void> SaveIndicator::_openSheet()
{
    QPointer<NotesController> controller = _controller;
    if (_status == Status::failed && controller) {
        // The error text is copied, so an open sheet keeps its message even if the controller's
        // state changes meanwhile.
        const QString error = controller->saveError().value_or(QString());
        std::function<QWidget *(QWidget *)> build = [error, controller](QWidget *sheet) -> QWidget * {
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(16);
            auto *message = new InlineMessage(error, MessageTone::error);
            message->setObjectName(QStringLiteral("save-error"));
            column->addWidget(message);
            // The controller may be gone by the time the button is pressed, so the guarded pointer
            // is tested then. The sheet is closed before the new save starts.
            auto *retry = new AppButton(QStringLiteral("Reintentar"), [sheet, controller] {
                core::closeOverlay(sheet);
                if (controller)
                    (void)controller->flush();
            });
            retry->setObjectName(QStringLiteral("save-retry"));
            column->addWidget(retry, 0, Qt::AlignLeft);
            return content;
        };
        auto task = core::showAppSheet<bool>(this, build);
        // Awaiting keeps the coroutine's locals, build among them, alive until the sheet's task
        // ends. No member is used afterwards.
        co_await task;
        co_return;
    }
    // Both texts are fixed when the sheet opens; status is still the Spanish source text, while
    // backup is already translated.
    const QString status = statusText(_status);
    const QString backup = backupLine();
    std::function<QWidget *(QWidget *)> build = [status, backup](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *title = new AppText(status, AppType::title());
        title->setObjectName(QStringLiteral("save-sheet-status"));
        column->addWidget(title);
        column->addSpacing(8);
        column->addWidget(new AppText(
            QStringLiteral("Tus cuadernos se guardan solo en este dispositivo, no en la nube. Para no perderlos si "
                           "cambias de equipo, guarda una copia desde Mi perfil → Copia de seguridad. Las grabaciones "
                           "de clase no se incluyen en la copia."),
            AppType::bodySmall()));
        column->addSpacing(12);
        // Already translated: the date inside must not be looked up again.
        auto *line = new AppText(backup, AppType::labelLarge());
        line->setObjectName(QStringLiteral("save-sheet-backup"));
        column->addWidget(line);
        return content;
    };
    auto task = core::showAppSheet<bool>(this, build);
    co_await task;
}
