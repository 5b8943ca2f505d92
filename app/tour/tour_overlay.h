#pragma once

#include "ui/kit_widget.h"

#include <QList>
#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

class QScrollBar;
class QVariantAnimation;

namespace core {
class ResultSlot;
}

namespace tour {

// One step: the identifier (objectName) of the view it points at, the
// Spanish title and body (translated when shown), the card's icon, and how
// far the spotlight reaches past the view.
struct TourStep {
    QString key;
    QString title;
    QString body;
    QString icon;
    qreal padding = 8;
};

enum class TourResult { finished, skipped };

// Where the card goes for a spotlight rect in an overlay of size size with
// safe insets: below the target when there is more room there, above it
// otherwise, and at the foot without an arrow when neither side has 220.
struct CardLayout {
    qreal left = 0;
    qreal width = 0;
    std::optional<qreal> top;    // card's upper edge
    std::optional<qreal> bottom; // distance of the card's lower edge from the overlay's bottom
    std::optional<std::pair<QPointF, QPointF>> arrow; // from near the card to near the target

    static CardLayout of(const QRectF &target, const QSizeF &size, const QMargins &insets = {});
};

// The arrow's curve: straight, or bent 28 to the right of the midpoint when
// start and end lie less than 24 apart horizontally.
QPointF arrowControl(QPointF start, QPointF end);

// The visible, sized view named key in context's window (null when none).
QWidget *findTarget(QWidget *context, const QString &key);

// Shows the steps whose views can be measured now over context's window;
// finished at once (nothing shown) when none can.
QCoro::Task<TourResult> showTour(QWidget *context, QList<TourStep> steps);

} // namespace tour

class TourCard;

// The step dots: one 6-high pill per step, the current one 16 wide and the
// others 6, those up to the current one in the accent colour. Widths and
// colours move from the step shown before over 220 ms.
class TourDots : public KitWidget {
    Q_OBJECT
public:
    TourDots(int from, int index, int count, QWidget *parent = nullptr);

    // Each pill's width now.
    QList<qreal> pillWidths() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _from, _index, _count;
    qreal _t = 1; // eased progress from the step before
};

// The dimmed window with the spotlight on the current step's view, the arrow
// and the step card. Taps outside the spotlight do nothing; a tap inside it,
// Right, Enter or Space go on, Left goes back, Escape skips. It fades in over
// 340 ms and out over 220 ms; a target in a scroll area is scrolled into view
// before the spotlight moves to it, and the card changes with a fade and a
// short slide.
class TourOverlay : public KitWidget {
    Q_OBJECT
public:
    TourOverlay(QWidget *window, QList<tour::TourStep> steps, std::shared_ptr<core::ResultSlot> slot);
    ~TourOverlay() override;

    int index() const { return _index; }
    int count() const { return int(_steps.size()); }
    // The spotlight now (none before the first step shows).
    std::optional<QRectF> current() const;
    // How far the overlay has faded in (0 hidden .. 1 shown).
    qreal opacity() const { return _opacity; }
    QWidget *card() const;
    // Where the card stands now, with the arrow from it to the spotlight.
    std::optional<tour::CardLayout> cardLayout() const;

    void next();
    void back();
    void skip();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> _show(int i);
    QCoro::Task<void> _scrollIntoView(QWidget *target);
    void _changeCard(int i, int previous);
    void _applyCardMotion();
    std::optional<QRectF> _rectOf(const tour::TourStep &step) const;
    void _close(tour::TourResult result);
    void _placeCard();
    // The card of the step shown, h high: where it stood for the step before
    // while that covers nothing of this step's target and stays in the
    // window (its buttons stay where the pointer is from step to step); else
    // where this step alone puts it, near its target.
    QRectF _cardRect(qreal h);

    QList<tour::TourStep> _steps;
    std::shared_ptr<core::ResultSlot> _slot;
    int _index = 0;
    std::optional<QRectF> _from, _to;
    QVariantAnimation *_move;
    QVariantAnimation *_arrow;
    QVariantAnimation *_glow;
    QVariantAnimation *_fade;
    QVariantAnimation *_cardChange;
    QVariantAnimation *_scroll;
    int _glows = 0;
    int _shows = 0;      // _show calls so far: a later one supersedes a scroll still running
    qreal _opacity = 1;
    qreal _cardSlide = 0; // the change's slide as a fraction of the card's height, signed
    std::optional<QPointF> _cardAnchor; // the card's left edge and its lower edge, kept from step to step
    TourCard *_card = nullptr;
    QPointer<QWidget> _leaving; // the previous step's card while it fades out
    QPointer<QScrollBar> _scrollBar; // the bar the scroll animation moves
    bool _closed = false;
};
