/*
 * Builds one item per step, a painted number circle beside its text, and hands the items to a flow
 * layout that wraps them. The items are made once in the constructor, and the row's height for a
 * width comes from that layout.
 */
#include "ui/components/steps_row.h"

#include "ui/components/app_text.h"
#include "ui/flow_layout.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
// The numbered circle.
class StepNumber : public KitWidget {
public:
    // The size is fixed at 22 px, and the number is centred in it whatever its digits.
    explicit StepNumber(int n) : _n(n) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawEllipse(QRectF(rect()));
        TextStyle s = AppType::labelMedium();
        s.font.setWeight(QFont::Bold);
        p.setFont(s.font);
        p.setPen(c.onAccent);
        p.drawText(QRectF(rect()), Qt::AlignCenter, QString::number(_n));
    }

private:
    int _n;
};
} // namespace

StepsRow::StepsRow(const QStringList &steps, QWidget *parent) : KitWidget(parent), _steps(steps)
{
    auto *flow = new FlowLayout(16, 8, this);
    for (int i = 0; i < steps.size(); ++i) {
        auto *item = new QWidget;
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // Steps count from 1 for the reader, so index 0 shows 1.
        row->addWidget(new StepNumber(i + 1), 0, Qt::AlignVCenter);
        auto *text = new AppText(steps[i], AppType::labelMedium());
        text->setColorRole(ColorRole::ink);
        row->addWidget(text, 0, Qt::AlignVCenter);
        // Kept in step order, so an index in _texts matches the same index in _steps.
        _texts.append(text);
        flow->addWidget(item);
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// The height depends on how many lines the items wrap into at w, which the flow layout set in the
// constructor works out.
int StepsRow::heightForWidth(int w) const { return layout()->heightForWidth(w); }
