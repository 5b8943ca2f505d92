/*
 * Builds a message row from an optional icon, a text and an optional action, paints the rounded
 * box behind them and turns a downward drag into a dismissal. The constructor creates the children
 * first and then calls themeChanged, which colours them and relies on the text existing. The mouse
 * handlers share the press position: a left press stores it, and the release measures against it
 * and resets it. The owner hears of the drag through its callback; nothing here hides or deletes
 * the bar.
 */
#include "ui/components/snack_bar.h"

#include "ui/components/app_text.h"
#include "ui/components/text_button.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kDismissDrag = 24;
}

// Reads the owner's icon and theme at paint time, so it keeps no copy that could go stale. The
// layout makes it a child of the bar, which keeps the plain pointer valid.
class SnackIcon : public KitWidget {
public:
    explicit SnackIcon(SnackBar *owner) : _owner(owner) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        icons::paint(p, QRectF(rect()), _owner->_icon, 22, _owner->dark() ? colors().ink : QColor(Qt::white));
    }

private:
    SnackBar *_owner;
};

SnackBar::SnackBar(const QString &text, const QString &icon, const QString &actionLabel,
                   std::function<void()> onAction, std::function<void()> onDismiss, QWidget *parent)
    : KitWidget(parent), _icon(icon), _onDismiss(std::move(onDismiss))
{
    auto *row = new QHBoxLayout(this);
    // The action has 12 px of padding of its own, so a margin of 4 puts its label 16 px from the
    // edge.
    row->setContentsMargins(16, 4, actionLabel.isEmpty() ? 16 : 4, 4);
    row->setSpacing(12);
    if (!icon.isEmpty()) {
        _iconView = new SnackIcon(this);
        row->addWidget(_iconView, 0, Qt::AlignVCenter);
    }
    _text = new AppText(text, AppType::bodySmall());
    auto *textBox = new QWidget;
    auto *tl = new QVBoxLayout(textBox);
    tl->setContentsMargins(0, 10, 0, 10);
    tl->addWidget(_text, 0, Qt::AlignVCenter);
    row->addWidget(textBox, 1);
    if (!actionLabel.isEmpty()) {
        _action = new TextButton(actionLabel, std::move(onAction));
        row->addWidget(_action, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(48);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    themeChanged();
}

bool SnackBar::dark() const { return theme::of(this)->brightness == Brightness::dark; }

void SnackBar::themeChanged()
{
    const bool d = dark();
    _text->setColorRole(d ? ColorRole::ink : ColorRole::onAccent);
    if (_action)
        _action->setColorRole(d ? ColorRole::accent : ColorRole::accentSoft);
    if (!d) {
        // White text on ink; onAccent is white in the light set.
        TextStyle s = AppType::bodySmall();
        s.color = Qt::white;
        _text->setStyle(s);
    } else {
        _text->setStyle(AppType::bodySmall());
    }
}

void SnackBar::setOpacity(qreal opacity)
{
    _opacity = opacity;
    update();
}

int SnackBar::heightForWidth(int w) const { return std::max(48, layout()->heightForWidth(w)); }

void SnackBar::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(box, dark() ? c.surfaceRaised : c.ink);
}

void SnackBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        _pressY = e->position().y();
    e->accept();
}

void SnackBar::mouseMoveEvent(QMouseEvent *e) { e->accept(); }

void SnackBar::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    // A press at y 10 released at 34 has moved 24 and dismisses; released at 33 it does not. A
    // negative _pressY means no left press is pending.
    const bool dragged = _pressY >= 0 && e->position().y() - _pressY >= kDismissDrag;
    _pressY = -1;
    if (dragged && _onDismiss) {
        // Runs a copy, because the callback may destroy this bar and its _onDismiss member while
        // the call is still running.
        auto dismiss = _onDismiss;
        dismiss();
    }
}
