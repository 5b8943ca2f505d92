/*
 * Builds a centred column of drawing, title, text and optional buttons, once, from the fields
 * given to the constructor. The delicate part is the height, which depends on how the texts wrap:
 * sizeHint() answers for the current width, and resizeEvent() makes the holder's layout ask again
 * when that width changes.
 */
#include "ui/components/empty_state.h"

#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/flow_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Gives the static paintDrawing() a fixed place in the column; the drawing itself needs no widget,
// just a painter.
class EmptyDrawing : public KitWidget {
public:
    explicit EmptyDrawing(bool shortLines) : _shortLines(shortLines) { setFixedSize(120, 96); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        EmptyState::paintDrawing(p, colors(), _shortLines);
    }

private:
    bool _shortLines;
};

} // namespace

void EmptyState::paintDrawing(QPainter &p, const AppColors &c, bool shortLines)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawEllipse(QPointF(60, 48), 44, 44);
    // From back to front: the sheets start at y = 24, 19 and 14, each covering most of the one
    // before.
    for (int n = 2; n >= 0; --n) {
        QPainterPath sheet;
        sheet.addRoundedRect(QRectF(28 + 5 * n, 14 + 5 * n, 60, 66), 6, 6);
        p.fillPath(sheet, c.surface);
        p.setPen(QPen(c.lineStrong, 0)); // hairline
        // Without this the accentSoft brush set for the circle would fill the sheet again as its
        // outline is drawn.
        p.setBrush(Qt::NoBrush);
        p.drawPath(sheet);
    }
    p.setPen(QPen(c.accent, 2));
    for (int i = 0; i < 3; ++i) {
        // The lines lie at y = 34, 46 and 58, inside the front sheet, which spans 14 to 80.
        const qreal y = 34 + 12 * i;
        p.drawLine(QPointF(40, y), QPointF(shortLines ? 72 : 78, y));
    }
    p.restore();
}

QSize EmptyState::sizeHint() const
{
    QSize hint = KitWidget::sizeHint();
    // The title and text may take more lines at the actual width, so the height is asked for at
    // that width.
    if (width() > 0)
        hint.setHeight(heightForWidth(width()));
    return hint;
}

void EmptyState::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    // A new width may wrap the title otherwise: the holder asks again.
    if (width() != _hintWidth) {
        // updateGeometry() can bring another resize. With the width stored first, a resize that
        // changes just the height ends there instead of asking again.
        _hintWidth = width();
        updateGeometry();
    }
}

EmptyState::EmptyState(Fields fields, QWidget *parent) : KitWidget(parent), _fields(std::move(fields))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // Sized to its content: any extra height goes above and below it.
    column->addStretch(1);
    column->addWidget(new EmptyDrawing(_fields.shortLines), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    _title = new AppText(_fields.title, AppType::title(), Qt::AlignHCenter);
    column->addWidget(_title);
    column->addSpacing(8);
    _text = new AppText(_fields.text, AppType::bodySmall(), Qt::AlignHCenter);
    _text->setColorRole(ColorRole::inkSoft);
    column->addWidget(_text);
    // The second button is made inside this branch, so its label has no effect without a first
    // one.
    if (!_fields.actionLabel.isEmpty()) {
        column->addSpacing(24);
        auto *actions = new QWidget;
        auto *flow = new FlowLayout(12, 8, actions);
        _action = new AppButton(_fields.actionLabel, _fields.onAction, AppButtonVariant::primary);
        _action->setObjectName(QStringLiteral("empty-state-action"));
        flow->addWidget(_action);
        if (!_fields.secondActionLabel.isEmpty()) {
            _secondAction = new AppButton(_fields.secondActionLabel, _fields.onSecondAction, AppButtonVariant::tonal);
            _secondAction->setObjectName(QStringLiteral("empty-state-second-action"));
            flow->addWidget(_secondAction);
        }
        // Maximum keeps the row no wider than its hint, so that it can be centred; the
        // height-for-width flag makes the column allow for buttons that wrap.
        QSizePolicy sp(QSizePolicy::Maximum, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        actions->setSizePolicy(sp);
        column->addWidget(actions, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    // Vertically the hint is the most the widget takes, so a hint that missed a wrapped line would
    // leave the content too little room.
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Maximum);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}
