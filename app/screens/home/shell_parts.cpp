/*
 * Paints the small shared widgets of the shell: icons, the tinted mark, a spinner, a progress card
 * and untranslated text, and adds an effect that fades, scales and shifts a view. Theme colours
 * are looked up at paint time rather than stored. Widgets whose height depends on their width work
 * it out in heightForWidth and announce changes with updateGeometry. MarkView paints through
 * paintMark, which takes its picture from one cached image.
 */
#include "screens/home/shell_parts.h"

#include "core/files.h"
#include "ui/app_motion.h"
#include "ui/icons.h"
#include "ui/components/app_text.h"
#include "ui/components/linear_progress.h"
#include "ui/panel.h"
#include "ui/spinner.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace shell_parts {

LoadingIndicator::LoadingIndicator(QWidget *parent) : KitWidget(parent)
{
    setObjectName(QStringLiteral("loading"));
    setMinimumSize(48, 48);
}

void LoadingIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qint64 ms = AppMotion::animationsDisabled() ? 0 : QDateTime::currentMSecsSinceEpoch() - _startMs;
    spinner::paint(p, _box(), colors().accent, 3.5, ms);
}

QRectF LoadingIndicator::_box() const { return QRectF(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36); }

void LoadingIndicator::timerEvent(QTimerEvent *e)
{
    // Each turn repaints the arc's square only: the view fills the window,
    // and painting all of it sixty times a second takes the processor from
    // the work the spinner waits for.
    if (e->timerId() == _timer)
        update(_box().toAlignedRect().adjusted(-2, -2, 2, 2));
}

// Restarts the turn from its beginning. _timer is 0 when no timer runs, which keeps a second show
// from starting another; with animations disabled none starts and the arc stands still.
void LoadingIndicator::showEvent(QShowEvent *)
{
    _startMs = QDateTime::currentMSecsSinceEpoch();
    if (!_timer && !AppMotion::animationsDisabled())
        _timer = startTimer(spinner::frameMs);
}

void LoadingIndicator::hideEvent(QHideEvent *)
{
    if (_timer)
        killTimer(_timer);
    // The 0 lets the next show start a timer again.
    _timer = 0;
}

WorkNote::WorkNote(QWidget *parent) : KitWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(6);
    _title = new AppText(QString(), AppType::titleMedium());
    _title->setObjectName(QStringLiteral("work-note-title"));
    _detail = new AppText(QString(), AppType::bodySmall());
    _detail->setObjectName(QStringLiteral("work-note-detail"));
    _detail->setColorRole(ColorRole::inkSoft);
    _bar = new LinearProgress;
    column->addWidget(_title);
    column->addWidget(_detail);
    column->addSpacing(4);
    column->addWidget(_bar);
}

void WorkNote::setTexts(const QString &title, const QString &detail)
{
    _title->setText(title);
    _detail->setText(detail);
    _detail->setVisible(!detail.isEmpty());
    updateGeometry();
}

void WorkNote::setProgress(int done, int total)
{
    // Converted before dividing, as whole numbers would give 0 for 3 of 12 instead of 0.25.
    _bar->setValue(total > 0 ? std::optional<qreal>(qreal(done) / total) : std::nullopt);
}

QString WorkNote::title() const { return _title->shownText(); }
QString WorkNote::detail() const { return _detail->isVisible() ? _detail->shownText() : QString(); }

int WorkNote::heightForWidth(int w) const
{
    // The sums repeat the constructor's margins and spacings, so both must change together: 40 is
    // 20 + 20 at the sides, 16 and 18 lie above and below. At w 440 the texts wrap at 400.
    const int inner = std::max(w - 40, 40);
    int h = 16 + _title->heightForWidth(inner) + 6 + 4 + LinearProgress::barHeight + 18;
    // isHidden asks about the line itself, whereas isVisible is also false while the card is not
    // shown; the height has to be right before that.
    if (!_detail->isHidden())
        h += _detail->heightForWidth(inner) + 6;
    return h;
}

void WorkNote::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColors c = colors();
    panel::paintOutlined(p, QRectF(rect()), 16, c.surface, c.line);
}

IconBadge::IconBadge(const QString &icon, int diameter, QWidget *parent) : KitWidget(parent), _icon(icon)
{
    setFixedSize(diameter, diameter);
}

void IconBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColors c = colors();
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawEllipse(QRectF(rect()));
    icons::paint(p, QRectF(rect()), _icon, width() / 2, c.accent);
}

IconView::IconView(const QString &icon, int size, ColorRole role, QWidget *parent)
    : KitWidget(parent), _icon(icon), _size(size), _role(role)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(const QString &icon)
{
    _icon = icon;
    update();
}

void IconView::setColorRole(ColorRole role)
{
    _role = role;
    update();
}

void IconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    icons::paint(p, QRectF(rect()), _icon, _size, colors().role(_role));
}

const QImage &MarkView::markImage()
{
    // Loaded on the first call and kept for the run; a picture that fails to load stays null, and
    // paintMark then draws nothing.
    static const QImage image(core::files::assetDir() + QStringLiteral("/images/velora-mark.png"));
    return image;
}

MarkView::MarkView(int size, QWidget *parent) : KitWidget(parent)
{
    setObjectName(QStringLiteral("velora-mark"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MarkView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintMark(p, QRectF(rect()), colors().accent);
}

void paintMark(QPainter &p, const QRectF &rect, const QColor &color)
{
    const QImage &mark = MarkView::markImage();
    if (mark.isNull())
        return;
    // The picture's alpha in the tint colour, at the device's resolution.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    // Scaling to device pixels keeps the mark sharp: a 48 by 48 rect at a ratio of 2 asks for 96
    // by 96 pixels.
    const QSize pixels = (rect.size() * dpr).toSize();
    QImage tinted = mark.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter t(&tinted);
        // SourceIn puts color in place of the picture's own colours but keeps its alpha. The inner
        // block ends this painter before the image is changed and drawn.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), color);
    }
    tinted.setDevicePixelRatio(dpr);
    // Back to logical units for centring, as keeping the aspect ratio may leave the image narrower
    // or lower than rect.
    const QSizeF shown = QSizeF(tinted.size()) / dpr;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QPointF(rect.center().x() - shown.width() / 2, rect.center().y() - shown.height() / 2), tinted);
    p.restore();
}

QWidget *centred(QWidget *content, int maxWidth)
{
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addStretch(0);
    // Beyond this limit the spare width goes to the two side stretches: with maxWidth 600 a row of
    // 1000 leaves 200 on each side.
    content->setMaximumWidth(maxWidth);
    l->addWidget(content, 1);
    l->addStretch(0);
    return row;
}

PlainText::PlainText(const QString &text, const TextStyle &style, Qt::Alignment align, ColorRole role, QWidget *parent)
    : KitWidget(parent), _block(text, style, align), _role(role)
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void PlainText::setStyle(const TextStyle &style)
{
    _block.setStyle(style);
    updateGeometry();
    update();
}

QSize PlainText::sizeHint() const
{
    const int w = int(std::ceil(_block.naturalWidth()));
    return QSize(w, heightForWidth(w));
}

// Lets a layout narrow the text to any width, while asking for the height it needs at the present
// one.
QSize PlainText::minimumSizeHint() const { return QSize(0, heightForWidth(width() > 0 ? width() : 1)); }

int PlainText::heightForWidth(int w) const { return int(std::ceil(_block.heightForWidth(std::max(1, w)))); }

void PlainText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor c = _block.style().color.isValid() ? _block.style().color : colors().role(_role);
    _block.paint(p, QRectF(rect()), c);
}

void MotionEffect::set(qreal opacity, qreal scale, qreal dx, qreal dy)
{
    if (opacity == _opacity && scale == _scale && dx == _dx && dy == _dy)
        return;
    _opacity = opacity;
    _scale = scale;
    _dx = dx;
    _dy = dy;
    updateBoundingRect();
    update();
}

QRectF MotionEffect::boundingRectFor(const QRectF &rect) const
{
    // Both the resting place and the shifted one are covered: a 100 wide view with dx 20 gives
    // 120.
    const QRectF moved = rect.translated(_dx, _dy);
    return rect.united(moved);
}

void MotionEffect::draw(QPainter *p)
{
    // At rest the source is drawn directly, with no detour through a pixmap.
    if (_opacity >= 1 && _scale == 1 && _dx == 0 && _dy == 0) {
        drawSource(p);
        return;
    }
    if (_opacity <= 0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    p->save();
    p->setOpacity(p->opacity() * _opacity);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the centre, scales there and moves back, so the centre shifts by dx and
    // dy alone: at scale 0.9 a 100 wide view loses 5 on each side.
    const QPointF centre = source.center();
    p->translate(centre.x() + _dx, centre.y() + _dy);
    p->scale(_scale, _scale);
    p->translate(-centre.x(), -centre.y());
    p->drawPixmap(offset, pixmap);
    p->restore();
}

} // namespace shell_parts
