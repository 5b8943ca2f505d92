/*
 * Stacks title, text, actions and optional steps in one column and paints the rounded box behind
 * them. The size policy announces height-for-width and heightForWidth passes the question to the
 * layout, so text or actions that wrap at a narrow width make the card taller.
 */
#include "ui/components/hero_card.h"

#include "ui/components/app_text.h"
#include "ui/components/steps_row.h"
#include "ui/flow_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

HeroCard::HeroCard(const QString &title, const QString &text, const QList<QWidget *> &actions, StepsRow *steps,
                   QWidget *parent)
    : KitWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    _title = new AppText(title, AppType::title());
    column->addWidget(_title);
    column->addSpacing(8);
    _text = new AppText(text, AppType::bodySmall());
    _text->setColorRole(ColorRole::ink);
    column->addWidget(_text);
    // Each optional block brings its own gap, so a card without actions or steps has no empty
    // space at its foot.
    if (!actions.isEmpty()) {
        column->addSpacing(16);
        auto *flow = new FlowLayout(12, 8);
        for (QWidget *a : actions)
            flow->addWidget(a);
        column->addLayout(flow);
    }
    if (steps) {
        column->addSpacing(16);
        column->addWidget(steps);
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

int HeroCard::heightForWidth(int w) const { return layout()->heightForWidth(w); }

void HeroCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 22, 22);
    p.fillPath(box, colors().accentSoft);
}
