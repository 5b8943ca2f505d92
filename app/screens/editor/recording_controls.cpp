/*
 * Draws and wires the controls for recording a lesson and playing it back: a record button, a
 * listen button and a player bar with a slider. They share one ClassRecording, which holds the
 * recording and playback state. Taps and slider moves call into it, and its changed signal brings
 * each control back through sync, which reads the state afresh and updates faces, texts and
 * visibility. Nothing is redrawn straight from a tap, so a control shows what the recording
 * reports and not what was asked for. The listen button and the bar also follow the notes
 * controller's updates.
 */
#include "screens/editor/recording_controls.h"

#include "app_language.h"
#include "screens/editor/class_recording.h"
#include "controller.h"
#include "recording_lookup.h"
#include "ui/app_type.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/menu_row.h"
#include "ui/components/app_slider.h"
#include "ui/components/app_text.h"
#include "ui/icons.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The painted face of the recording controls: an icon, optionally followed
// by a short text, on an optional rounded background.
class ControlFace : public KitWidget {
public:
    // The face lets mouse events pass through, so the Pressable that holds it gets the taps. 48 by
    // 48 is the size for an icon alone; set() widens it when there is text.
    ControlFace()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(48, 48);
    }

    void set(const QString &icon, const QString &text, ColorRole ink, std::optional<ColorRole> fill)
    {
        // sync() calls this on every change of the recording, so an unchanged face returns early
        // and costs neither a resize nor a repaint.
        if (icon == _icon && text == _text && ink == _ink && fill == _fill)
            return;
        _icon = icon;
        _text = text;
        _ink = ink;
        _fill = fill;
        // Sized for the widest digits, so that the running time does not
        // make the control jitter.
        int width = 48;
        // Each digit counts as wide as the widest one in the font, other characters as wide as
        // they are. The sum is left padding 12, icon 22, gap 6, the text rounded up and right
        // padding 14: a text of 33.2 px gives 12 + 22 + 6 + 34 + 14 = 88. The font must be the one
        // paintEvent draws with, or the text would not fit its box.
        if (!_text.isEmpty()) {
            const QFontMetricsF metrics(AppType::labelLarge().font);
            qreal widest = 0;
            for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
                widest = std::max(widest, metrics.horizontalAdvance(digit));
            qreal textWidth = 0;
            for (QChar c : _text)
                textWidth += c.isDigit() ? widest : metrics.horizontalAdvance(c);
            width = 12 + 22 + 6 + int(std::ceil(textWidth)) + 14;
        }
        setFixedSize(width, 48);
        update();
    }
    const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        // The inset of 4 leaves a background 40 px high in the 48 px tap area. With half the
        // height as radius it is a circle when there is only an icon and a pill when there is
        // text.
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (_fill) {
            QPainterPath path;
            path.addRoundedRect(box, box.height() / 2, box.height() / 2);
            p.fillPath(path, c.role(*_fill));
        }
        if (_text.isEmpty()) {
            icons::paint(p, QRectF(rect()), _icon, 22, c.role(_ink));
            return;
        }
        // The icon box and the text start repeat the sums of set(): 12 + 22 + 6 = 40. Change them
        // together.
        icons::paint(p, QRectF(12, 0, 22, height()), _icon, 20, c.role(_ink));
        p.setFont(AppType::labelLarge().font);
        p.setPen(c.role(_ink));
        p.drawText(QRectF(40, 0, width() - 40, height()), Qt::AlignLeft | Qt::AlignVCenter, _text);
    }

private:
    QString _icon;
    QString _text;
    ColorRole _ink = ColorRole::inkSoft;
    std::optional<ColorRole> _fill;
};

namespace {

// Shows or hides a control that follows the state; one without a parent yet
// is only marked hidden (showing it would open a window of its own), and is
// shown by the layout that takes it.
void showIf(QWidget *control, bool shown)
{
    // An earlier hide() leaves a mark on the widget that it was hidden on purpose, and a Qt layout
    // does not show such a widget when it takes it in. Clearing the mark in the case without a
    // parent lets the layout show the control later.
    if (!shown)
        control->hide();
    else if (control->parentWidget())
        control->show();
    else
        control->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
}

} // namespace

// ---- record control ----

RecordControl::RecordControl(ClassRecording &recording, QWidget *parent)
    : Pressable(nullptr, parent), _recording(recording)
{
    setObjectName(QStringLiteral("record-button"));
    _face = new ControlFace;
    setChild(_face);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The tap only asks for the switch; the icon, time and colours change when the recording emits
    // changed and sync() runs.
    setOnTap([this] { _recording._toggleRecording(); });
    connect(&_recording, &ClassRecording::changed, this, &RecordControl::sync);
    sync();
}

QString RecordControl::shownTime() const { return _face->text(); }

void RecordControl::sync()
{
    if (_recording.recording())
        _face->set(QStringLiteral("stop"), audio_service::formatAudioTime(_recording.elapsedMs()), ColorRole::danger,
                   ColorRole::dangerSoft);
    else
        _face->set(QStringLiteral("mic"), QString(), ColorRole::inkSoft, std::nullopt);
    // The face grows when the running time appears and shrinks when it goes, so the control has to
    // take over its size after each set().
    setFixedSize(_face->size());
    // The tooltip names what a tap would do next, which depends on the state, so it is renewed
    // here and not only when the language changes.
    retranslate();
}

void RecordControl::retranslate()
{
    const QString tip = translate(_recording.recording() ? QStringLiteral("Detener grabación")
                                                         : QStringLiteral("Grabar la clase"));
    setToolTip(tip);
    setSemanticLabel(tip);
}

// ---- listen control ----

ListenControl::ListenControl(ClassRecording &recording, QWidget *parent)
    : Pressable(nullptr, parent), _recording(recording)
{
    setObjectName(QStringLiteral("listen-button"));
    _face = new ControlFace;
    setChild(_face);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(48, 48);
    setOnTap([this] { _recording._toggleListening(); });
    connect(&_recording, &ClassRecording::changed, this, &ListenControl::sync);
    // A recording can come back (or go) through the library: "Deshacer".
    // Followed while both this and the recording controller live (a control
    // can outlive its editor's controller).
    connect(&_recording.controller(), &NotesController::updated, &_recording,
            [self = QPointer<ListenControl>(this)] {
                // The connection's context is the recording, so Qt drops it when the recording
                // goes; the pointer check covers the control going first.
                if (self)
                    self->sync();
            });
    sync();
    // Called once here because sync() leaves the tooltip alone: its text is the same whether
    // listening is on or off.
    retranslate();
}

void ListenControl::sync()
{
    const bool open = _recording._listening();
    _face->set(QStringLiteral("headphones"), QString(), open ? ColorRole::accent : ColorRole::inkSoft,
               open ? std::optional(ColorRole::accentSoft) : std::nullopt);
    setSemanticSelected(open);
    showIf(this, _recording.canListen());
}

void ListenControl::retranslate()
{
    const QString tip = translate(QStringLiteral("Escuchar la clase"));
    setToolTip(tip);
    setSemanticLabel(tip);
}

// ---- player bar ----

PlayerBar::PlayerBar(ClassRecording &recording, QWidget *parent) : KitWidget(parent), _recording(recording)
{
    setObjectName(QStringLiteral("player-bar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(0);
    _row = new QHBoxLayout;
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    column->addLayout(_row);

    _playFace = new ControlFace;
    _play = new Pressable(_playFace);
    _play->setObjectName(QStringLiteral("player-play"));
    _play->setFixedSize(48, 48);
    _play->setOnTap([this] {
        if (!_recording._playerRecording())
            return;
        if (_recording._playerStatus().playing) {
            _recording._pause();
            return;
        }
        // Resumes from the shown position, or from the start once the end is reached. With a
        // length of 60000 ms, 42000 resumes at 42000, while 60000 is not below the length and
        // gives 0.
        const qint64 p = shownMs();
        _recording._play(*_recording._playerRecording(), p < lengthMs() ? p : 0);
    });
    _row->addWidget(_play);
    _row->addSpacing(8);

    _position = new AppText(QString(), AppType::labelLarge());
    _position->setObjectName(QStringLiteral("player-position"));
    _position->setColorRole(ColorRole::ink);
    _row->addWidget(_position, 0, Qt::AlignVCenter);

    // The range 0 to 1 is a placeholder; sync() sets the real one in milliseconds as soon as there
    // is a recording to play.
    _slider = new AppSlider(0, 1);
    _slider->setObjectName(QStringLiteral("player-slider"));
    _slider->setMinimumWidth(80);
    _slider->setValueLabel([](int ms) { return audio_service::formatAudioTime(ms); });
    _row->addSpacing(8);
    _row->addWidget(_slider, 1);
    _row->addSpacing(8);
    // During a drag each move seeks with false, and letting go seeks once more with true, which
    // marks the final position.
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) { _recording._seek(value, false); });
    connect(_slider, &QSlider::sliderReleased, this, [this] { _recording._seek(_slider->value(), true); });
    // A click or key on the track moves it without a drag.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        // Two kinds of change are left out: those sync() makes itself while following playback,
        // which would otherwise seek the player to where it already is, and those during a drag,
        // which the two connections above handle.
        if (!_syncing && !_slider->isSliderDown())
            _recording._seek(value, true);
    });

    _duration = new AppText(QString(), AppType::labelLarge());
    _duration->setObjectName(QStringLiteral("player-duration"));
    _duration->setColorRole(ColorRole::inkSoft);
    _row->addWidget(_duration, 0, Qt::AlignVCenter);

    _choose = new IconButton(QStringLiteral("library_music"), QStringLiteral("Elegir grabación"),
                             [this] { chooseRecording(); });
    _choose->setObjectName(QStringLiteral("player-choose"));
    _row->addWidget(_choose);
    _delete = new IconButton(QStringLiteral("delete_outline"), QStringLiteral("Eliminar grabación"), [this] {
        if (_recording._playerRecording())
            _recording._deleteRecording(*_recording._playerRecording());
    });
    _delete->setObjectName(QStringLiteral("player-delete"));
    _row->addWidget(_delete);
    _close = new IconButton(QStringLiteral("close"), QStringLiteral("Cerrar reproductor"),
                            [this] { _recording._toggleListening(); });
    _close->setObjectName(QStringLiteral("player-close"));
    _row->addWidget(_close);

    TextStyle small = AppType::labelMedium();
    small.font.setPixelSize(12);
    _label = new ElidedLabel(QString(), small, ColorRole::inkSoft);
    _label->setObjectName(QStringLiteral("player-label"));
    column->addWidget(_label);

    connect(&_recording, &ClassRecording::changed, this, &PlayerBar::sync);
    connect(&_recording.controller(), &NotesController::updated, &_recording, [self = QPointer<PlayerBar>(this)] {
        if (self)
            self->sync();
    });
    sync();
}

void PlayerBar::setExtraControl(QWidget *control)
{
    // The bar owns the extra control: the previous one is deleted before the new one goes in just
    // before the delete button. Null leaves the place empty. Don't pass the control already held,
    // since it is deleted first.
    delete _extra;
    _extra = control;
    if (control)
        _row->insertWidget(_row->indexOf(_delete), control);
}

qint64 PlayerBar::lengthMs() const
{
    const auto &player = _recording._playerRecording();
    // At least 1, also without a recording or with a duration of 0, so that the slider has a range
    // and the clamp in shownMs() has valid bounds.
    return std::max<qint64>(player ? player->durationMs : 0, 1);
}

// A player position outside the recording is pulled to its nearest end: 60200 in a recording of
// 60000 ms shows as 60000.
qint64 PlayerBar::shownMs() const { return std::clamp<qint64>(_recording._playerStatus().position, 0, lengthMs()); }

QString PlayerBar::shownPosition() const { return _position->text(); }
QString PlayerBar::shownDuration() const { return _duration->text(); }
QString PlayerBar::shownLabel() const { return _label->text(); }

void PlayerBar::sync()
{
    const auto &player = _recording._playerRecording();
    // The bar needs both listening to be on and a recording to play. Without a recording it is
    // hidden and the rest is skipped, so its texts keep their last values.
    showIf(this, _recording._listening() && player);
    if (!player)
        return;
    // Must be set before the range and value change below, as both can emit valueChanged, which
    // would be taken for a click on the track and cause a seek.
    _syncing = true;
    const bool playing = _recording._playerStatus().playing;
    _playFace->set(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"), QString(), ColorRole::onAccent,
                   ColorRole::accent);
    const qint64 d = lengthMs();
    const qint64 p = shownMs();
    _position->setText(audio_service::formatAudioTime(p));
    _duration->setText(audio_service::formatAudioTime(d));
    _slider->setRange(0, int(std::min<qint64>(d, std::numeric_limits<int>::max())));
    // While the user holds the handle, playback must not pull it away; the position text still
    // follows the player.
    if (!_slider->isSliderDown())
        _slider->setValue(int(p));
    _choose->setVisible(_recording.notebook()->recordings.size() > 1);
    _delete->setVisible(_recording.canDelete());
    _syncing = false;
    retranslate();
}

void PlayerBar::retranslate()
{
    const QString tip = translate(_recording._playerStatus().playing ? QStringLiteral("Pausar")
                                                                     : QStringLiteral("Reproducir"));
    _play->setToolTip(tip);
    _play->setSemanticLabel(tip);
    const auto &player = _recording._playerRecording();
    _label->setText(player ? ClassRecording::_recordingLabel(*player) + QStringLiteral(" · ") +
                                 translate(QStringLiteral("Toca un trazo para escuchar ese momento"))
                           : QString());
}

void PlayerBar::chooseRecording()
{
    QPointer<PlayerBar> self(this);
    const auto build = [self](QWidget *popup) -> QWidget * {
        auto *list = new KitWidget;
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        const auto &recordings = self->_recording.notebook()->recordings;
        const auto &chosen = self->_recording._playerRecording();
        for (auto it = recordings.rbegin(); it != recordings.rend(); ++it) {
            // The id is copied because the row's callback runs later, when the list may have
            // changed. Closing the popup with it makes it the result awaited below.
            const QString id = it->id;
            auto *row = new MenuRow(chosen && chosen->id == id ? QStringLiteral("check") : QString(),
                                    ClassRecording::_recordingLabel(*it),
                                    [popup, id] { static_cast<AnchoredPopup *>(popup)->close(id); });
            row->setObjectName(QStringLiteral("player-recording-") + id);
            row->setFixedHeight(48);
            column->addWidget(row);
        }
        return list;
    };
    // The coroutine takes what it needs as parameters, which are copied into its own frame.
    // Captures would be gone after the first suspension, because the lambda object is a temporary
    // that ends with this statement.
    [](QPointer<PlayerBar> self, QWidget *anchor, auto build) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> asking = AnchoredPopup::showAt<QString>(anchor, build);
        const std::optional<QString> id = co_await std::move(asking);
        // While the popup was open the bar may have been destroyed, or the popup may have closed
        // without a choice; both end here.
        if (!self || !id)
            co_return;
        // Looked up again by id, so a recording removed in the meantime is not found and nothing
        // is chosen.
        if (const AudioRecording *r = recording_lookup::find(*self->_recording.notebook(), *id)) {
            QCoro::Task<void> choosing = self->_recording._choose(*r);
            co_await std::move(choosing);
        }
    }(self, _choose, build);
}

void PlayerBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().surfaceRaised);
}
