/*
 * Opens a popup as a child widget covering the whole window, with a raised panel inside it that
 * holds the builder's content. open() returns a result slot at once; close() completes it with a
 * value, and the destructor completes it too, so destroying the window also ends the wait. The
 * covering layer receives presses outside the panel, and a filter on the window refits layer and
 * panel on resize.
 */
#include "ui/components/anchored_popup.h"

#include "ui/app_shadow.h"
#include "ui/panel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The raised panel of the popup.
class PopupPanel : public KitWidget {
public:
    PopupPanel()
    {
        // The shapes are computed on each request, so they follow the panel's current size and
        // theme.
        ShadowCaster::attach(this, [this]() -> QList<ShadowShape> {
            return {ShadowShape{QRectF(rect()), AnchoredPopup::radius, AppShadow::of(this, 2)}};
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        panel::paintOutlined(p, rect(), AnchoredPopup::radius, c.surfaceRaised, c.line);
    }
};

constexpr int kMargin = 8;

} // namespace

std::shared_ptr<core::ResultSlot> AnchoredPopup::open(QWidget *anchor,
                                                      const std::function<QWidget *(QWidget *)> &builder)
{
    QWidget *window = anchor->window();
    auto slot = std::make_shared<core::ResultSlot>();
    auto *popup = new AnchoredPopup(window, anchor->mapTo(window, QPoint(0, anchor->height())), slot);
    auto *panel = new PopupPanel;
    panel->setParent(popup);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget *content = builder(popup))
        layout->addWidget(content);
    popup->_panel = panel;
    // Placed only once the content is in the layout, because the panel's size hint comes from it.
    popup->place();
    popup->show();
    popup->raise();
    popup->setFocus(Qt::OtherFocusReason);
    return slot;
}

AnchoredPopup::AnchoredPopup(QWidget *window, QPoint anchor, std::shared_ptr<core::ResultSlot> slot)
    : KitWidget(window), _slot(std::move(slot)), _anchor(anchor)
{
    setObjectName(QStringLiteral("anchored-popup"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    window->installEventFilter(this);
}

AnchoredPopup::~AnchoredPopup() { _slot->complete(); }

AnchoredPopup *AnchoredPopup::containing(QWidget *view)
{
    for (QWidget *w = view; w; w = w->parentWidget())
        if (auto *p = qobject_cast<AnchoredPopup *>(w))
            return p;
    return nullptr;
}

void AnchoredPopup::place()
{
    QWidget *window = parentWidget();
    if (!window || !_panel)
        return;
    setGeometry(window->rect());
    const QSize want = _panel->sizeHint();
    const int h = _panel->hasHeightForWidth() ? _panel->heightForWidth(want.width()) : want.height();
    // With a window 400 wide, a panel 200 wide and the anchor at x = 300, the right edge of 499
    // moves to 392, leaving the left at 193.
    QRect r(_anchor, QSize(want.width(), h));
    // Kept inside the window.
    if (r.right() > width() - kMargin)
        r.moveRight(width() - kMargin);
    if (r.bottom() > height() - kMargin)
        r.moveBottom(height() - kMargin);
    // Applied last, so a panel larger than the window keeps its top left visible and overflows at
    // the right or bottom.
    r.moveLeft(std::max(kMargin, r.left()));
    r.moveTop(std::max(kMargin, r.top()));
    _panel->setGeometry(r);
}

void AnchoredPopup::close(std::any result)
{
    if (_closing)
        return;
    // deleteLater() leaves the object alive until the event loop runs, so a second close() must
    // not complete the slot again.
    _closing = true;
    _slot->complete(std::move(result));
    hide();
    deleteLater();
}

void AnchoredPopup::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    // Presses that the content ignores propagate up to here as well, hence the check against the
    // panel.
    if (_panel && !_panel->geometry().contains(e->position().toPoint()))
        close();
}

void AnchoredPopup::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        close();
        return;
    }
    KitWidget::keyPressEvent(e);
}

bool AnchoredPopup::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == parentWidget() && e->type() == QEvent::Resize)
        place();
    return KitWidget::eventFilter(obj, e);
}
