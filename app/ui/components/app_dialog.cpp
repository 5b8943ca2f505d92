/*
 * Lays out a title, a scroll area with the content and an optional row of actions, and paints the
 * rounded surface behind them. Only the scroll area stretches, so in a low window the content
 * scrolls while title and actions stay in view. heightForWidth() repeats the layout's margins and
 * spacing as numbers, so the two must change together.
 */
#include "ui/components/app_dialog.h"

#include "ui/components/app_text.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

AppDialog::AppDialog(const QString &title, QWidget *content, const QList<QWidget *> &actions, QWidget *parent)
    : KitWidget(parent), _content(content)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    _title = new AppText(title, AppType::title());
    column->addWidget(_title);
    _scroll = panel::transparentScrollArea();
    if (content) {
        _scroll->setWidget(content);
        content->setAutoFillBackground(false); // setWidget turned it on
    }
    column->addWidget(_scroll, 1);
    if (!actions.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        for (QWidget *a : actions)
            row->addWidget(a);
        column->addLayout(row);
    }
}

int AppDialog::heightForWidth(int w) const
{
    // The content's full height at this width when it fits; the host limits it to the window.
    const int inner = std::max(0, w - 48);
    int contentH = 0;
    if (_content)
        contentH = _content->hasHeightForWidth() ? _content->heightForWidth(inner) : _content->sizeHint().height();
    const int titleH = _title->heightForWidth(inner);
    int actionsH = 0;
    // Items 0 and 1 are the title and the scroll area; a third exists only with actions, and 16 is
    // the spacing above it. With heights of 30, 200 and 48 the total is 24 + 30 + 16 + 200 + 64 +
    // 24 = 358.
    if (layout()->count() > 2)
        actionsH = layout()->itemAt(2)->sizeHint().height() + 16;
    return 24 + titleH + 16 + contentH + actionsH + 24;
}

QSize AppDialog::sizeHint() const { return QSize(560, heightForWidth(560)); }

void AppDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 28, 28);
    p.fillPath(box, colors().surface);
}
