/*
 * Builds a pill-shaped toggle that unfolds a panel of translated notes beneath it. Opening and
 * closing drive one number, _t, between 0 and 1, and each step goes through applyOpenness(), from
 * which the clip takes its height, the panel its width and the face the angle of its chevron. A
 * filter on the whole application folds the panel on a press elsewhere. With an empty list the
 * constructor returns early and the child pointers stay null, so retranslate(), setOpen() and
 * applyOpenness() test for that first.
 */
#include "ui/components/notices_button.h"

#include "app_language.h"
#include "ui/accent_area.h"
#include "ui/app_motion.h"
#include "ui/app_type.h"
#include "ui/components/pressable.h"
#include "ui/icons.h"
#include "ui/text_block.h"
#include "ui/panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr int kIcon = 18, kGap = 8, kPadX = 16, kMinHeight = 48;

// Screen readers hear the toggle as a button that is expanded or collapsed.
class ToggleAccessible : public QAccessibleWidget {
public:
    explicit ToggleAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // The dynamic property carries the open state here; NoticesButton::retranslate() writes
        // it, so a change of _open must be followed by that call.
        s.expanded = widget()->property("expanded").toBool();
        s.collapsed = !s.expanded;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

// A widget is recognised by having the "expanded" property, whatever its value: isValid() holds
// for false too. Null leaves the object to the other factories.
QAccessibleInterface *toggleFactory(const QString &, QObject *o)
{
    if (o->isWidgetType() && o->property("expanded").isValid())
        return new ToggleAccessible(static_cast<QWidget *>(o));
    return nullptr;
}
} // namespace

// The outlined button: info icon, "Avisos (n)" and the turning chevron.
class NoticesFace : public KitWidget {
public:
    explicit NoticesFace(NoticesButton *owner) : _owner(owner)
    {
        // Mouse events pass through to the Pressable around the face, which handles the tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _text.setStyle(AppType::labelLarge());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setLabel(const QString &label)
    {
        _text.setText(label);
        setFixedSize(sizeHint());
        update();
    }
    QSize sizeHint() const override
    {
        // Padding, icon, gap, text, gap, chevron, padding: a text 80 wide gives 32 + 18 + 8 + 80 +
        // 8 + 18 = 164. paintEvent() steps x by the same amounts, so the two must change together.
        return QSize(int(std::ceil(2 * kPadX + kIcon + kGap + _text.naturalWidth() + kGap + kIcon)), kMinHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        const QColor ink = _owner->_inverted ? accent_area::of(this).ink : c.accent;
        QColor border = ink;
        border.setAlphaF(0.5);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so that the 1 px outline lies wholly inside the widget and is not
        // cut at its edges.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath pill;
        pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(QPen(border, 1));
        p.drawPath(pill);
        const qreal cy = height() / 2.0;
        qreal x = kPadX;
        icons::paint(p, QRectF(x, cy - kIcon / 2.0, kIcon, kIcon), QStringLiteral("info_outline"), kIcon, ink);
        x += kIcon + kGap;
        const qreal lh = _text.style().lineHeight;
        _text.paint(p, QRectF(x, cy - lh / 2, _text.naturalWidth() + 1, lh), ink);
        x += _text.naturalWidth() + kGap;
        p.save();
        // The origin moves to the chevron's centre so that it turns in place. Half open,
        // chevronTurns() is 0.25 and the angle 90 degrees; fully open it is 180.
        p.translate(x + kIcon / 2.0, cy);
        p.rotate(360 * _owner->chevronTurns());
        icons::paint(p, QRectF(-kIcon / 2.0, -kIcon / 2.0, kIcon, kIcon), QStringLiteral("expand_more"), kIcon, ink);
        p.restore();
    }

private:
    NoticesButton *_owner;
    TextBlock _text;
};

// The panel: every note as "• note", on a raised box with radius 16,
// scrolling beyond 260.
class NoticesPanel : public KitWidget {
public:
    explicit NoticesPanel(const QStringList &notes)
    {
        setObjectName(QStringLiteral("notices-panel"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(1, 1, 1, 1);
        _scroll = panel::transparentScrollArea();
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        // The bottom margin is 7 because each note is followed by 8 of spacing, the last one too:
        // together 15, like the other sides.
        column->setContentsMargins(15, 15, 15, 7);
        column->setSpacing(0);
        for (const QString &note : notes) {
            auto *line = new NoteLine(note);
            column->addWidget(line);
            column->addSpacing(8);
        }
        _scroll->setWidget(list);
        // QScrollArea::setWidget() turns the background fill on, so it is turned off after that
        // call; otherwise the list would cover the raised box painted below it.
        list->setAutoFillBackground(false);
        outer->addWidget(_scroll);
    }

    // A line shown as "• " and the note translated.
    class NoteLine : public KitWidget {
    public:
        explicit NoteLine(const QString &note) : _note(note)
        {
            setObjectName(QStringLiteral("notice-line"));
            QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
            sp.setHeightForWidth(true);
            setSizePolicy(sp);
            _block.setStyle(AppType::bodySmall());
            retranslate();
        }
        QString shownText() const { return _block.text(); }
        bool hasHeightForWidth() const override { return true; }
        int heightForWidth(int w) const override { return int(std::ceil(_block.heightForWidth(std::max(1, w)))); }
        QSize sizeHint() const override
        {
            const int w = int(std::ceil(_block.naturalWidth()));
            return QSize(w, heightForWidth(w));
        }
        QSize minimumSizeHint() const override { return QSize(40, int(_block.style().lineHeight)); }

    protected:
        void retranslate() override
        {
            _block.setText(QStringLiteral("• ") + translate(_note));
            setAccessibleName(_block.text());
            // Another language can change the number of lines, so the layout has to ask for the
            // height again.
            updateGeometry();
            update();
        }
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            _block.paint(p, QRectF(rect()), colors().ink);
        }

    private:
        QString _note;
        TextBlock _block;
    };

    // The height wanted at a given width, counting the 1 px margin on each side. At width 300 the
    // list is measured at 298; a list 200 high gives 202, and one 400 high is held to 260 and
    // scrolls.
    int fullHeight(int width) const
    {
        const int content = _scroll->widget()->layout()->totalHeightForWidth(std::max(1, width - 2));
        return std::min(NoticesButton::panelMaxHeight, content + 2);
    }
    
protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        panel::paintOutlined(p, rect(), 16, c.surfaceRaised, c.line);
    }

private:
    QScrollArea *_scroll;
};

// Holds the panel 8 px below the button and shows as much of it as the
// unfolding has reached (growing from the top left).
class PanelClip : public QWidget {
public:
    PanelClip(NoticesButton *owner, NoticesPanel *panel) : _owner(owner), _panel(panel)
    {
        panel->setParent(this);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setSizePolicy(sp);
    }
    int openHeight() const { return 8 + _panel->fullHeight(width()); }
    // The panel keeps its full height and the clip cuts it off. With a panel 100 high openHeight()
    // is 108, so at openness 0.5 the clip is 54 high and shows the upper 46 of the panel at half
    // its width. Up to a height of 8 only the gap would show, so the panel is hidden.
    void refresh()
    {
        const int h = int(std::lround(_owner->openness() * openHeight()));
        setFixedHeight(h);
        _panel->setGeometry(0, 8, int(std::lround(width() * std::max<qreal>(_owner->openness(), 0.0))),
                            _panel->fullHeight(width()));
        _panel->setVisible(h > 8);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The panel is in no layout, so a new width reaches it here.
        _panel->setGeometry(0, 8, int(std::lround(width() * _owner->openness())), _panel->fullHeight(width()));
    }

private:
    NoticesButton *_owner;
    NoticesPanel *_panel;
};

NoticesButton::NoticesButton(const QStringList &notes, bool inverted, QWidget *parent)
    : KitWidget(parent), _notes(notes), _inverted(inverted)
{
    setObjectName(QStringLiteral("notices-button"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (_notes.isEmpty()) {
        setVisible(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        setFixedSize(0, 0);
        return;
    }
    // Factories are registered for the whole process, so the static makes this run once, for the
    // first button that has notes.
    static const bool factory = [] {
        QAccessible::installFactory(toggleFactory);
        return true;
    }();
    Q_UNUSED(factory);
    _face = new NoticesFace(this);
    _button = new Pressable(_face);
    // Set even though it is false: toggleFactory() looks for the property's presence.
    _button->setProperty("expanded", false);
    _button->setObjectName(QStringLiteral("notices-toggle"));
    _button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _button->setHoverTint(_inverted ? ColorRole::onAccent : ColorRole::accent);
    _button->setOnTap([this] { setOpen(!_open); });
    column->addWidget(_button, 0, Qt::AlignLeft);
    _panel = new NoticesPanel(_notes);
    _clip = new PanelClip(this, _panel);
    column->addWidget(_clip);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizePolicy(sp);
    // Presses on unrelated widgets do not come to this one, so the filter has to sit on the
    // application.
    qApp->installEventFilter(this);
    retranslate();
    // With _t still 0 this gives the clip no height and hides the panel.
    applyOpenness();
}

QWidget *NoticesButton::panel() const { return _panel; }

void NoticesButton::retranslate()
{
    if (!_face)
        return;
    // The number is put in after translation, so one phrase serves all counts: three notes give
    // "Avisos (3)".
    _label = translate(QStringLiteral("Avisos ({0})")).replace(QStringLiteral("{0}"), QString::number(_notes.size()));
    _face->setLabel(_label);
    // The label's width depends on language and count, and the button has a fixed size, so it is
    // set again each time.
    _button->setFixedSize(_face->sizeHint());
    _button->setSemanticLabel(_label);
    _button->setProperty("expanded", _open);
}

void NoticesButton::setOpen(bool open)
{
    if (open == _open || !_face)
        return;
    _open = open;
    QAccessible::State changed;
    changed.expanded = true;
    QAccessibleStateChangeEvent ev(_button, changed);
    QAccessible::updateAccessibility(&ev);
    retranslate();
    // The new run starts from the present _t, so a panel closed at 0.4 folds from 0.4 to 0 without
    // a jump.
    if (_anim) {
        _anim->stop();
        _anim->deleteLater();
        _anim = nullptr;
    }
    const int ms = AppMotion::duration(this);
    const qreal target = open ? 1 : 0;
    if (ms == 0) {
        _t = target;
        applyOpenness();
        return;
    }
    _anim = new QVariantAnimation(this);
    _anim->setStartValue(_t);
    _anim->setEndValue(target);
    _anim->setDuration(ms);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _t = v.toReal();
        applyOpenness();
    });
    _anim->start();
}

void NoticesButton::applyOpenness()
{
    if (!_clip)
        return;
    // The header knows the clip only as a QWidget, since PanelClip is defined in this source; the
    // constructor stores nothing else in _clip.
    static_cast<PanelClip *>(_clip)->refresh();
    _face->update();
    updateGeometry();
}

bool NoticesButton::eventFilter(QObject *obj, QEvent *e)
{
    // A press anywhere outside the button and its panel folds the panel. The
    // same press reaches the filter again as it travels up to the parents, so
    // the decision is made on where it happened, not on who receives it.
    if (_open && e->type() == QEvent::MouseButtonPress && obj->isWidgetType()) {
        const QPoint at = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
        auto inside = [at](const QWidget *w) {
            return w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(at);
        };
        // A press on the toggle is left to its tap: folding here would make the release find _open
        // false and unfold the panel again. The event is not consumed, so whatever was pressed
        // outside still reacts.
        if (!inside(_button) && !inside(_panel))
            setOpen(false);
    }
    return KitWidget::eventFilter(obj, e);
}
