/*
 * Paints a horizontal slider and handles its mouse input, with an optional value bubble above the
 * thumb. thumbCenter() turns the slider position into a point and valueAt() turns a mouse x back
 * into a value, both over the same track. The bubble belongs to the window and not to the slider,
 * so position, focus, move and hide events all end in syncBubble(), which alone creates, places,
 * shows or hides it.
 */
#include "ui/components/app_slider.h"

#include "ui/app_colors.h"
#include "ui/app_type.h"
#include "ui/text_block.h"
#include "ui/theme.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// The value above the thumb: a small accent pill, a child of the window so
// that it may lie over whatever is above the slider.
class SliderValueBubble : public QWidget {
public:
    explicit SliderValueBubble(QWidget *window) : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        _text.setStyle(AppType::labelLarge());
        _text.setAlignment(Qt::AlignHCenter);
    }
    QString text() const { return _text.text(); }
    // Centres the bubble over the thumb with a gap of 6, in window coordinates. A text 30 wide
    // gives a width of 50, so a thumb at x = 100 puts the left edge at 75; short texts get at
    // least 32. raise() keeps it above siblings added to the window later.
    void place(const QString &text, QPointF thumbInWindow)
    {
        _text.setText(text);
        const int w = int(std::ceil(std::max<qreal>(_text.naturalWidth() + 20, 32)));
        const int h = 28;
        setGeometry(int(std::lround(thumbInWindow.x() - w / 2.0)),
                    int(std::lround(thumbInWindow.y() - AppSlider::thumbDiameter / 2.0 - 6 - h)), w, h);
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppColorContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(pill, c.accent);
        const qreal lh = _text.style().lineHeight;
        _text.paint(p, QRectF(0, (height() - lh) / 2, width(), lh), c.onAccent);
    }

private:
    TextBlock _text;
};

AppSlider::AppSlider(int minimum, int maximum, QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(minimum, maximum);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The bubble is not a child of the slider, so it needs its own repaint when the theme changes.
    connect(&theme::notifier(), &ThemeNotifier::changed, this, [this] {
        update();
        if (_bubble)
            _bubble->update();
    });
}

// The window is the bubble's parent, so it would outlive the slider if it were not deleted here.
AppSlider::~AppSlider() { delete _bubble; }

void AppSlider::setValueLabel(std::function<QString(int)> label)
{
    _label = std::move(label);
    syncBubble();
}

QWidget *AppSlider::valueBubble() const { return _bubble && _bubble->isVisible() ? _bubble.data() : nullptr; }

// Returns the last text placed, even while the bubble is hidden, unlike valueBubble(), which gives
// null then.
QString AppSlider::valueLabel() const { return _bubble ? _bubble->text() : QString(); }

QSize AppSlider::sizeHint() const { return QSize(200, 32); }
QSize AppSlider::minimumSizeHint() const { return QSize(2 * thumbDiameter, 32); }

// The centre runs from r to width - r, so the thumb stays inside the widget at both ends. It
// follows sliderPosition(), which moves during a drag even when value() does not. The span of at
// least 1 avoids dividing by zero when minimum and maximum are equal.
QPointF AppSlider::thumbCenter() const
{
    const qreal r = thumbDiameter / 2.0;
    const qreal span = std::max(1, maximum() - minimum());
    const qreal t = std::clamp((sliderPosition() - minimum()) / span, 0.0, 1.0);
    return QPointF(r + t * std::max<qreal>(0, width() - 2 * r), height() / 2.0);
}

// The inverse of thumbCenter(), rounded to the nearest value: with a range of 5 to 15, a point 26
// % along the track gives 5 + 3 = 8. Points beyond the track are clamped to its ends.
int AppSlider::valueAt(qreal x) const
{
    const qreal r = thumbDiameter / 2.0;
    const qreal length = std::max<qreal>(1, width() - 2 * r);
    const qreal t = std::clamp((x - r) / length, 0.0, 1.0);
    return minimum() + int(std::lround(t * (maximum() - minimum())));
}

void AppSlider::paintEvent(QPaintEvent *)
{
    const AppColors c = AppColorContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QPointF thumb = thumbCenter();
    const qreal r = thumbDiameter / 2.0;
    const QRectF track(r, thumb.y() - trackHeight / 2.0, std::max<qreal>(0, width() - 2 * r), trackHeight);
    QColor rest = c.accent;
    rest.setAlphaF(0.3f);
    p.setPen(Qt::NoPen);
    p.setBrush(rest);
    p.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    p.setBrush(c.accent);
    p.drawRoundedRect(QRectF(track.left(), track.top(), thumb.x() - track.left(), trackHeight), trackHeight / 2.0,
                      trackHeight / 2.0);
    if (_keyboardFocus && hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.accent, 2));
        // The pen is 2 wide and centred on the ellipse, so the ring's outer edge lies at
        // focusRing.
        p.drawEllipse(thumb, focusRing - 1, focusRing - 1);
        p.setPen(Qt::NoPen);
    }
    p.setBrush(c.accent);
    p.drawEllipse(thumb, r, r);
}

void AppSlider::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !isEnabled()) {
        e->ignore();
        return;
    }
    e->accept();
    // The slider must be down before the position changes, so that the resulting sliderChange()
    // already shows the bubble. The explicit syncBubble() covers a press on the current position,
    // which causes no change.
    setSliderDown(true);
    setSliderPosition(valueAt(e->position().x()));
    syncBubble();
}

void AppSlider::mouseMoveEvent(QMouseEvent *e)
{
    if (!isSliderDown()) {
        e->ignore();
        return;
    }
    e->accept();
    setSliderPosition(valueAt(e->position().x()));
}

void AppSlider::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !isSliderDown()) {
        e->ignore();
        return;
    }
    e->accept();
    // The last position is set while the slider is still down, so it is in place when
    // sliderReleased is emitted. The bubble then stays only with keyboard focus.
    setSliderPosition(valueAt(e->position().x()));
    setSliderDown(false);
    syncBubble();
}

void AppSlider::focusInEvent(QFocusEvent *e)
{
    const Qt::FocusReason r = e->reason();
    // Qt's plain setFocus() gives OtherFocusReason, so focus set by code counts as keyboard focus;
    // a click does not, and shows no ring.
    _keyboardFocus = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason ||
                     r == Qt::OtherFocusReason;
    QSlider::focusInEvent(e);
    syncBubble();
    update();
}

void AppSlider::focusOutEvent(QFocusEvent *e)
{
    _keyboardFocus = false;
    QSlider::focusOutEvent(e);
    syncBubble();
    update();
}

// Qt reports new positions, values and ranges here, so arrow keys and calls from code move the
// bubble too.
void AppSlider::sliderChange(SliderChange change)
{
    QSlider::sliderChange(change);
    syncBubble();
    update();
}

// The bubble is placed in window coordinates and does not follow the slider by itself.
void AppSlider::moveEvent(QMoveEvent *e)
{
    QSlider::moveEvent(e);
    syncBubble();
}

void AppSlider::hideEvent(QHideEvent *e)
{
    QSlider::hideEvent(e);
    syncBubble();
}

void AppSlider::syncBubble()
{
    // Needs a label function, a window other than the slider itself to hold the bubble, and a drag
    // or keyboard focus.
    const bool show = _label && isVisible() && window() != this && (isSliderDown() || (_keyboardFocus && hasFocus()));
    if (!show) {
        if (_bubble)
            _bubble->hide();
        return;
    }
    // If the slider has moved to another window, the bubble is made anew there.
    if (!_bubble || _bubble->parentWidget() != window()) {
        delete _bubble;
        _bubble = new SliderValueBubble(window());
    }
    // Placed before it is shown, so it does not appear first at its old position.
    _bubble->place(_label(sliderPosition()), mapTo(window(), thumbCenter()));
    _bubble->show();
}
