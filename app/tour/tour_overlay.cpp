#include "tour/tour_overlay.h"

#include "app_language.h"
#include "core/route_result.h"
#include "ui/app_motion.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_button.h"
#include "ui/components/text_button.h"
#include "ui/icons.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace tour {

CardLayout CardLayout::of(const QRectF &r, const QSizeF &s, const QMargins &insets)
{
    CardLayout c;
    c.width = std::min(s.width() - 32, 380.0);
    c.left = std::clamp(r.center().x() - c.width / 2, 16.0, std::max(s.width() - c.width - 16, 16.0));
    const qreal startX = std::clamp(r.center().x(), c.left + 28, std::max(c.left + 28, c.left + c.width - 28));
    const qreal below = s.height() - r.bottom() - insets.bottom();
    const qreal above = r.top() - insets.top();
    if (std::max(below, above) >= 220) {
        if (below >= above) {
            c.top = r.bottom() + 64;
            c.arrow = std::make_pair(QPointF(startX, *c.top - 8), QPointF(r.center().x(), r.bottom() + 6));
        } else {
            c.bottom = s.height() - r.top() + 64;
            c.arrow = std::make_pair(QPointF(startX, r.top() - 56), QPointF(r.center().x(), r.top() - 6));
        }
    } else {
        c.bottom = insets.bottom() + 16;
    }
    return c;
}

QPointF arrowControl(QPointF start, QPointF end)
{
    const qreal bend = std::abs(end.x() - start.x()) < 24 ? 28 : 0;
    return (start + end) / 2 + QPointF(bend, 0);
}

QWidget *findTarget(QWidget *context, const QString &key)
{
    if (!context || key.isEmpty())
        return nullptr;
    QWidget *window = context->window();
    for (QWidget *w : window->findChildren<QWidget *>(key))
        if (w->isVisible() && w->width() > 0 && w->height() > 0)
            return w;
    return nullptr;
}

QCoro::Task<TourResult> showTour(QWidget *context, QList<TourStep> steps)
{
    QList<TourStep> kept;
    for (const TourStep &step : steps) {
        QWidget *target = findTarget(context, step.key);
        if (!target)
            continue;
        const QPointF at = target->mapTo(target->window(), QPointF(0, 0));
        if (std::isfinite(at.x()) && std::isfinite(at.y()))
            kept.append(step);
    }
    if (kept.isEmpty() || !context)
        co_return TourResult::finished;
    auto slot = std::make_shared<core::ResultSlot>();
    new TourOverlay(context->window(), kept, slot);
    const std::any value = co_await core::ResultSlot::wait(slot);
    // An overlay removed without a result counts as skipped.
    co_return core::resultAs<TourResult>(value).value_or(TourResult::skipped);
}

} // namespace tour

namespace {

// The step dots: the current one a 16-wide pill, the others 6; those up to
// the current one in the accent colour.
class Dots : public KitWidget {
public:
    Dots(int index, int count) : _index(index), _count(count)
    {
        setFixedSize(count * 4 + (count - 1) * 6 + 16, 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal x = 0;
        for (int i = 0; i < _count; ++i) {
            x += 4;
            const qreal w = i == _index ? 16 : 6;
            p.setBrush(i <= _index ? colors().accent : colors().line);
            p.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
            x += w;
        }
    }

private:
    int _index, _count;
};

// The round soft-accent badge with the step's icon.
class StepBadge : public KitWidget {
public:
    explicit StepBadge(const QString &icon) : _icon(icon) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accentSoft);
        p.drawEllipse(QRectF(rect()));
        icons::paint(p, QRectF(rect()), _icon, 18, colors().accent);
    }

private:
    QString _icon;
};

// "Paso {0} de {1}".
class StepCount : public KitWidget {
public:
    StepCount(int index, int count) : _index(index), _count(count) { retranslate(); }
    QString text() const { return _text; }
    QSize sizeHint() const override { return QSize(80, 16); }

protected:
    void retranslate() override
    {
        _text = translate(QStringLiteral("Paso {0} de {1}"))
                    .replace(QStringLiteral("{0}"), QString::number(_index + 1))
                    .replace(QStringLiteral("{1}"), QString::number(_count));
        setProperty("text", _text);
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(11);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        p.setFont(f);
        p.setPen(colors().inkSoft);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, _text);
    }

private:
    int _index, _count;
    QString _text;
};

} // namespace

// The step card: badge, step count and dots; the title and body; skip, back
// and next (or "¡Entendido!" on the last step).
class TourCard : public KitWidget {
public:
    TourCard(const tour::TourStep &step, int index, int count, TourOverlay *overlay) : KitWidget(overlay)
    {
        setObjectName(QStringLiteral("tour-card"));
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(16, 16, 16, 12);
        l->setSpacing(0);
        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        header->addWidget(new StepBadge(step.icon));
        _count = new StepCount(index, count);
        _count->setObjectName(QStringLiteral("tour-step-count"));
        header->addWidget(_count, 1);
        header->addWidget(new Dots(index, count));
        l->addLayout(header);
        l->addSpacing(12);
        auto *title = new AppText(step.title, AppType::title());
        title->setObjectName(QStringLiteral("tour-title"));
        l->addWidget(title);
        l->addSpacing(4);
        TextStyle bodyStyle = AppType::bodySmall();
        auto *body = new AppText(step.body, bodyStyle);
        body->setColorRole(ColorRole::inkSoft);
        body->setObjectName(QStringLiteral("tour-body"));
        l->addWidget(body);
        l->addSpacing(12);
        auto *bar = new QHBoxLayout;
        auto *skip = new TextButton(QStringLiteral("Saltar tutorial"), [overlay] { overlay->skip(); });
        skip->setObjectName(QStringLiteral("tour-skip"));
        bar->addWidget(skip);
        bar->addStretch(1);
        if (index > 0) {
            auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [overlay] { overlay->back(); });
            back->setObjectName(QStringLiteral("tour-back"));
            bar->addWidget(back);
        }
        const bool last = index + 1 == count;
        _next = new AppButton(AppButton::Fields{last ? QStringLiteral("¡Entendido!") : QStringLiteral("Siguiente"),
                                                [overlay] { overlay->next(); },
                                                last ? QStringLiteral("check") : QStringLiteral("arrow_forward")});
        _next->setObjectName(QStringLiteral("tour-next"));
        bar->addWidget(_next);
        l->addLayout(bar);
        setAccessibleName(app_language::tr(step.title) + QStringLiteral(". ") + app_language::tr(step.body));
    }

    QString stepCount() const { return _count->text(); }
    AppButton *nextButton() const { return _next; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A soft shadow below the card.
        for (int i = 6; i >= 1; --i) {
            QColor shade(0, 0, 0, int(255 * 0.18 / 6 * (7 - i) / 3.5));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawRoundedRect(box.translated(0, 4).adjusted(-i, -i + 4, i, i), 22 + i, 22 + i);
        }
        p.setPen(QPen(colors().line, 1));
        p.setBrush(colors().surface);
        p.drawRoundedRect(box, 22, 22);
    }

private:
    StepCount *_count;
    AppButton *_next;
};

TourOverlay::TourOverlay(QWidget *window, QList<tour::TourStep> steps, std::shared_ptr<core::ResultSlot> slot)
    : KitWidget(window), _steps(std::move(steps)), _slot(std::move(slot))
{
    setObjectName(QStringLiteral("tour-overlay"));
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    const auto animation = [this](int ms) {
        auto *a = new QVariantAnimation(this);
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setDuration(ms);
        connect(a, &QVariantAnimation::valueChanged, this, [this] {
            _placeCard();
            update();
        });
        return a;
    };
    _move = animation(340);
    _move->setEasingCurve(QEasingCurve::InOutCubic);
    _arrow = animation(520);
    _glow = animation(1300);
    // The glow pulses three times per step.
    connect(_glow, &QVariantAnimation::finished, this, [this] {
        if (++_glows < 3 && _glow->duration() > 0)
            _glow->start();
    });
    show();
    raise();
    setFocus();
    QMetaObject::invokeMethod(this, [this] { (void)_show(0); }, Qt::QueuedConnection);
}

TourOverlay::~TourOverlay()
{
    if (_slot)
        _slot->complete();
}

std::optional<QRectF> TourOverlay::current() const
{
    if (!_from || !_to)
        return std::nullopt;
    const qreal t = _move->state() == QAbstractAnimation::Running ? _move->currentValue().toReal() : 1.0;
    return QRectF(_from->topLeft() + (_to->topLeft() - _from->topLeft()) * t,
                  _from->size() + (_to->size() - _from->size()) * t);
}

std::optional<tour::CardLayout> TourOverlay::cardLayout() const
{
    const std::optional<QRectF> r = current();
    if (!r)
        return std::nullopt;
    return tour::CardLayout::of(*r, QSizeF(size()));
}

std::optional<QRectF> TourOverlay::_rectOf(const tour::TourStep &step) const
{
    QWidget *target = tour::findTarget(const_cast<TourOverlay *>(this), step.key);
    if (!target)
        return std::nullopt;
    const QPointF at = mapFromGlobal(target->mapToGlobal(QPointF(0, 0)));
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
        return std::nullopt;
    return QRectF(at, QSizeF(target->size())).adjusted(-step.padding, -step.padding, step.padding, step.padding);
}

QCoro::Task<void> TourOverlay::_show(int i)
{
    QPointer<TourOverlay> self(this);
    // Steps tried in this search: coming back to one means every step left
    // in both directions has vanished, and the tour ends.
    std::set<int> tried;
    std::optional<QRectF> rect;
    const int shown = _index;
    const bool started = _to.has_value();
    while (true) {
        if (i >= count()) {
            _close(tour::TourResult::finished);
            co_return;
        }
        if (i < 0)
            co_return;
        if (tried.count(i)) {
            _close(tour::TourResult::finished);
            co_return;
        }
        tried.insert(i);
        // A target inside a vertical scroll area is brought to 40 % of its viewport.
        if (QWidget *target = tour::findTarget(this, _steps[i].key)) {
            for (QWidget *w = target->parentWidget(); w; w = w->parentWidget())
                if (auto *area = qobject_cast<QScrollArea *>(w)) {
                    if (area->widget() && area->widget()->isAncestorOf(target)) {
                        const int y = target->mapTo(area->widget(), QPoint(0, 0)).y();
                        QScrollBar *bar = area->verticalScrollBar();
                        bar->setValue(y + target->height() / 2 - int(area->viewport()->height() * 0.4));
                    }
                    break;
                }
        }
        rect = _rectOf(_steps[i]);
        if (rect)
            break;
        // Passed over in the direction of travel.
        i = (started && i <= shown && i > 0) ? i - 1 : i + 1;
    }
    _from = current().value_or(QRectF(rect->center(), QSizeF(0, 0)));
    _to = rect;
    _index = i;
    delete _card;
    _card = new TourCard(_steps[i], i, count(), this);
    _card->show();
    setFocus();
    QAccessibleEvent announce(_card, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
    _move->setDuration(AppMotion::duration(this, 340));
    _arrow->setDuration(AppMotion::duration(this, 520));
    _glow->setDuration(AppMotion::duration(this, 1300));
    _glows = 0;
    _placeCard();
    update();
    if (_move->duration() > 0) {
        _move->stop();
        _move->start();
        co_await qCoro(_move, &QVariantAnimation::finished);
    }
    if (!self || _index != i)
        co_return;
    _arrow->stop();
    _arrow->start();
    _glow->stop();
    if (AppMotion::animationsDisabled())
        _glow->setCurrentTime(_glow->duration() / 2);
    else
        _glow->start();
    update();
}

void TourOverlay::_placeCard()
{
    const std::optional<tour::CardLayout> layout = cardLayout();
    if (!_card || !layout)
        return;
    const int w = int(layout->width);
    const int h = _card->layout() ? _card->layout()->heightForWidth(w) : _card->sizeHint().height();
    const int hh = h > 0 ? h : _card->sizeHint().height();
    const int y = layout->top ? int(*layout->top) : int(height() - *layout->bottom - hh);
    _card->setGeometry(int(layout->left), y, w, hh);
}

void TourOverlay::next() { (void)_show(_index + 1); }

void TourOverlay::back()
{
    if (_index > 0)
        (void)_show(_index - 1);
}

void TourOverlay::skip() { _close(tour::TourResult::skipped); }

void TourOverlay::_close(tour::TourResult result)
{
    if (_closed)
        return;
    _closed = true;
    if (_slot)
        _slot->complete(result);
    _slot.reset();
    hide();
    deleteLater();
}

void TourOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor scrim = colors().scrim;
    scrim.setAlphaF(0.78);
    const std::optional<QRectF> r = current();
    if (!r) {
        p.fillRect(rect(), scrim);
        return;
    }
    const qreal radius = std::min(std::min(r->width(), r->height()) / 2, 22.0);
    QPainterPath whole;
    whole.addRect(QRectF(rect()));
    QPainterPath hole;
    hole.addRoundedRect(*r, radius, radius);
    p.fillPath(whole.subtracted(hole), scrim);

    // The gold rings: their spread and strength follow the glow.
    const bool glowing = _glow->state() == QAbstractAnimation::Running;
    const qreal g = glowing ? std::sin(M_PI * _glow->currentValue().toReal()) : 0.5;
    const QColor gold = colors().gold;
    for (int i = 0; i < 3; ++i) {
        const qreal spread = 3 + 6 * g * (i + 1);
        const qreal opacity = (0.42 - 0.12 * i) * (1 - 0.4 * g);
        // A blur drawn as widening strokes of falling strength.
        const qreal sigma = 4 + 4 * i;
        for (int k = 0; k < 3; ++k) {
            QColor c = gold;
            c.setAlphaF(opacity / (k + 1.5));
            p.setPen(QPen(c, 4 + sigma * k * 0.7));
            p.setBrush(Qt::NoBrush);
            const QRectF ring = r->adjusted(-spread, -spread, spread, spread);
            p.drawRoundedRect(ring, std::max(0.0, radius + spread), std::max(0.0, radius + spread));
        }
    }
    p.setPen(QPen(gold, 2.5));
    p.drawRoundedRect(*r, radius, radius);

    // The arrow from the card to the target, drawn as far as its progress.
    const std::optional<tour::CardLayout> layout = cardLayout();
    const qreal progress = _arrow->state() == QAbstractAnimation::Running ? _arrow->currentValue().toReal()
                                                                          : (_arrow->currentTime() > 0 || _arrow->duration() == 0 ? 1.0 : 0.0);
    if (layout && layout->arrow && progress > 0) {
        QPointF start = layout->arrow->first, end = layout->arrow->second;
        const qreal bob = glowing ? 4 * std::sin(2 * M_PI * _glow->currentValue().toReal()) : 0;
        end.ry() += end.y() > start.y() ? -bob : bob;
        QPainterPath path(start);
        path.quadTo(tour::arrowControl(start, end), end);
        const qreal length = path.length() * progress;
        const qreal t = path.percentAtLength(length);
        QPainterPath drawn(start);
        for (int k = 1; k <= 24; ++k)
            drawn.lineTo(path.pointAtPercent(t * k / 24.0));
        QPen pen(gold, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawPath(drawn);
        const QPointF tip = path.pointAtPercent(t);
        const qreal theta = std::atan2(tip.y() - path.pointAtPercent(std::max(0.0, t - 0.02)).y(),
                                       tip.x() - path.pointAtPercent(std::max(0.0, t - 0.02)).x());
        for (qreal d : {-0.5, 0.5})
            p.drawLine(tip, tip - QPointF(std::cos(theta + d), std::sin(theta + d)) * 12);
    }
}

void TourOverlay::mousePressEvent(QMouseEvent *e)
{
    // Taps are taken here: only one inside the spotlight does something.
    if (const std::optional<QRectF> r = current(); r && r->contains(e->position()))
        next();
    e->accept();
}

void TourOverlay::keyPressEvent(QKeyEvent *e)
{
    if (e->isAutoRepeat()) {
        e->accept();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        skip();
        break;
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        next();
        break;
    case Qt::Key_Left:
        back();
        break;
    default:
        KitWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

bool TourOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (_to && !_closed)
            if (const std::optional<QRectF> r = _rectOf(_steps[_index])) {
                _from = _to = r;
                _placeCard();
            }
    }
    return KitWidget::eventFilter(watched, event);
}

QWidget *TourOverlay::card() const { return _card; }
