/*
 * Puts dialogs, sheets and snack messages over a window's contents. OverlayHost::of() keeps one
 * host per window. Opening a dialog or sheet adds a ModalLayer to _modals and returns a
 * ResultSlot, which close() completes, or the layer's destructor if it was never closed. A layer's
 * place and scrim follow from the progress _t, which animate() moves and relayout() and
 * paintEvent() read. The host's event filter starts a relayout when the window or a layer's
 * content changes size and pulls focus back to the top layer. Snack messages pass from _snackQueue
 * to _snackShown, and closeSnack() leads on to the next.
 */
#include "ui/overlay_host.h"

#include "core/timers.h"
#include "ui/app_motion.h"
#include "ui/components/snack_bar.h"
#include "ui/panel.h"
#include "ui/reading_order.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Set on a modal layer while its relayout waits in the event queue.
constexpr char kRelayoutQueued[] = "veloraRelayoutQueued";

constexpr qreal kSheetMaxFraction = 0.85;
constexpr int kSheetMaxWidth = 640;
// Used three times, and the uses must agree: the strip that starts a drag, the top margin of the
// frame's layout, and the part relayout() adds to the content height.
constexpr int kHandleArea = 48;
constexpr int kDialogMaxWidth = 560;
constexpr int kSnackMaxWidth = 560;
constexpr int kSnackMargin = 16;

// The sheet's chrome: surfaceRaised, rounded top corners and the drag handle.
// Dragging the handle down far enough dismisses the sheet.
class SheetFrame : public KitWidget {
public:
    // The frame does not own layer; setPanel() makes the frame its child, so the pointer outlives
    // the frame's use of it.
    explicit SheetFrame(core::ModalLayer *layer) : _layer(layer) {}

    qreal dragOffset() const { return _drag; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0, 0, 0, 28), 28, 28); // square bottom corners
        p.setClipRect(r);
        p.fillPath(path, c.surfaceRaised);
        QPainterPath handle;
        // Centred in the handle strip: 22 to 26 has its middle at 24, half of kHandleArea.
        handle.addRoundedRect(QRectF(r.center().x() - 16, 22, 32, 4), 2, 2);
        p.fillPath(handle, c.lineStrong);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // The position is kept in global coordinates because the frame moves under the pointer
        // while it is dragged, which would shift local ones.
        if (e->button() == Qt::LeftButton && e->position().y() < kHandleArea)
            _pressY = e->globalPosition().y();
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (_pressY >= 0) {
            // Never negative, so the sheet cannot be pulled above its resting place: pressed at
            // 500, a move to 560 gives 60 and a move to 460 gives 0.
            _drag = std::max<qreal>(0, e->globalPosition().y() - _pressY);
            _layer->relayout();
        }
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (_pressY < 0)
            return;
        // The limit is 30% of the height, at most 120 pixels: a sheet 300 high must be dragged
        // more than 90, one 600 high more than 120.
        const bool dismiss = _drag > std::min<qreal>(height() * 0.3, 120);
        _pressY = -1;
        // Reset before relayout(), which reads it through dragOffset(); otherwise a sheet let go
        // too early would stay where it was dropped.
        _drag = 0;
        if (dismiss)
            _layer->close();
        else
            _layer->relayout();
    }

private:
    core::ModalLayer *_layer;
    qreal _pressY = -1;
    qreal _drag = 0;
};

// The height w wants at this width: its own height-for-width first, then its layout's, then the
// size hint, which ignores width. Null gives 0.
int preferredHeight(QWidget *w, int width)
{
    if (!w)
        return 0;
    if (w->hasHeightForWidth())
        return w->heightForWidth(width);
    if (QLayout *l = w->layout(); l && l->hasHeightForWidth())
        return l->totalHeightForWidth(width);
    return w->sizeHint().height();
}

} // namespace

namespace core {

// ModalLayer ----------------------------------------------------------------

ModalLayer::ModalLayer(QWidget *window, Kind kind, std::shared_ptr<ResultSlot> slot)
    : KitWidget(window), _kind(kind), _slot(std::move(slot))
{
    setGeometry(window->rect());
    // Lets the layer itself hold the focus, so that Escape and Tab work before anything in the
    // panel is focused.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
}

// Whoever awaits the result is released even when the layer goes without close(), for instance
// with its window. After a close() this is a second completion of the same slot.
ModalLayer::~ModalLayer() { _slot->complete(); }

// Takes ownership of panel by making it a child. For a sheet, panel must be a SheetFrame, because
// relayout() casts it without a check. setParent() hides a widget, hence the explicit show().
void ModalLayer::setPanel(QWidget *panel, QScrollArea *scroll)
{
    _panel = panel;
    _scroll = scroll;
    panel->setParent(this);
    panel->show();
    relayout();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    animate(0, 1, {});
}

void ModalLayer::relayout()
{
    if (!_panel || !parentWidget())
        return;
    const QRect win = parentWidget()->rect();
    setGeometry(win);
    // The animation runs linearly and the easing is applied here, to the position alone; the scrim
    // fades with the plain _t.
    const qreal eased = AppMotion::easeOutCubic(_t);
    if (_kind == Kind::sheet) {
        const int w = std::min(kSheetMaxWidth, win.width());
        int contentH = 0;
        if (_scroll && _scroll->widget())
            contentH = preferredHeight(_scroll->widget(), w - (_scroll->verticalScrollBar()->isVisible() ? 10 : 0));
        // In a window 800 high the limit is 680. Content of 200 gives a sheet of 248 resting at y
        // = 552; content of 900 gives 680, and the rest scrolls. At progress 0 the top edge is at
        // 800, just out of view.
        const int maxH = int(win.height() * kSheetMaxFraction);
        const int h = std::min(maxH, kHandleArea + contentH);
        const qreal drag = static_cast<SheetFrame *>(_panel)->dragOffset();
        const int y = int(win.height() - h * eased + drag);
        _panel->setGeometry((win.width() - w) / 2, y, w, h);
    } else {
        // Leaves 40 pixels at each side up to the maximum width, but does not go below 280 while
        // that fits: a window 1000 wide gives 560, 400 gives 320, 320 gives 280, and 250 gives
        // 234.
        const int w = std::max(std::min(280, win.width() - 16), std::min(kDialogMaxWidth, win.width() - 80));
        const int h = std::min(preferredHeight(_panel, w), win.height() - 48);
        // Centred at rest; the entrance starts 16 pixels lower and rises.
        const int y = (win.height() - h) / 2 + int(16 * (1 - eased));
        _panel->setGeometry((win.width() - w) / 2, y, w, h);
    }
    update();
}

void ModalLayer::animate(qreal from, qreal to, std::function<void()> done)
{
    const int ms = AppMotion::duration(this);
    // With no animation the end state is applied and done runs before animate() returns, so
    // callers must have finished their own work by then.
    if (ms == 0) {
        _t = to;
        relayout();
        if (done)
            done();
        return;
    }
    auto *a = new QVariantAnimation(this);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(ms);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _t = v.toReal();
        relayout();
    });
    if (done)
        connect(a, &QVariantAnimation::finished, this, done);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void ModalLayer::close(std::any result)
{
    if (_closing)
        return;
    // Set before anything else, so a further close(), such as one made while the layer fades out,
    // returns at once and the first result stands.
    _closing = true;
    // Completed before the exit animation, so the caller does not wait for it.
    _slot->complete(std::move(result));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (auto *host = OverlayHost::of(this))
        host->modalClosed(this);
    QPointer<ModalLayer> self(this);
    // Starts from the current progress, so a layer closed halfway through its entrance does not
    // jump to fully open first. deleteLater() is needed because close() may be running inside one
    // of the layer's own event handlers.
    animate(_t, 0, [self] {
        if (self) {
            self->hide();
            self->deleteLater();
        }
    });
}

void ModalLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor scrim = colors().scrim;
    scrim.setAlphaF(scrim.alphaF() * std::clamp<qreal>(_t, 0, 1));
    p.fillRect(rect(), scrim);
}

void ModalLayer::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    // A press that the panel's views ignore also arrives here, so the geometry test tells it from
    // one on the scrim.
    if (_panel && !_panel->geometry().contains(e->position().toPoint()))
        close();
}

void ModalLayer::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        close();
        return;
    }
    KitWidget::keyPressEvent(e);
}

bool ModalLayer::focusNextPrevChild(bool next)
{
    // With nothing in the panel that Tab reaches, the focus stays here.
    reading_order::moveFocus(this, next);
    // Tab pressed in a child comes here through QWidget's default, which asks the parent. True
    // ends the search, so it does not go on to the window.
    return true;
}

// SnackHandle ---------------------------------------------------------------

void SnackHandle::dismiss()
{
    if (_host)
        _host->closeSnack(this, Reason::dismissed);
}

// OverlayHost ---------------------------------------------------------------

OverlayHost::OverlayHost(QWidget *window)
    : QObject(window), _window(window), _snackTimer(std::make_unique<timers::OneShot>())
{
    window->installEventFilter(this);
    // The window's own filter sees just the window's events; layout requests and focus changes of
    // the widgets inside it are seen through the application.
    qApp->installEventFilter(this);
}

// Defined here, where timers::OneShot is a complete type, as the unique_ptr needs; the header only
// declares it.
OverlayHost::~OverlayHost() = default;

OverlayHost *OverlayHost::of(QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    // The host is a direct child of the window, so it is found again on later calls and destroyed
    // with the window.
    if (auto *host = window->findChild<OverlayHost *>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new OverlayHost(window);
}

ModalLayer *OverlayHost::topModal() const
{
    // From the newest down, passing over layers that are destroyed or already closing.
    for (auto it = _modals.crbegin(); it != _modals.crend(); ++it)
        if (*it && !(*it)->isClosing())
            return *it;
    return nullptr;
}

std::shared_ptr<ResultSlot> OverlayHost::openDialog(QWidget *dialog)
{
    auto slot = std::make_shared<ResultSlot>();
    auto *layer = new ModalLayer(_window, ModalLayer::Kind::dialog, slot);
    // Added before setPanel() takes the focus: the event filter would otherwise still see the
    // older layer as the top one and hand the focus back to it.
    _modals.append(layer);
    // A message shown before stays under the new layer.
    layer->setPanel(dialog);
    return slot;
}

std::shared_ptr<ResultSlot> OverlayHost::openSheet(const std::function<QWidget *(QWidget *)> &builder)
{
    auto slot = std::make_shared<ResultSlot>();
    auto *layer = new ModalLayer(_window, ModalLayer::Kind::sheet, slot);
    _modals.append(layer);
    auto *frame = new SheetFrame(layer);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, kHandleArea, 0, 0);
    auto *scroll = panel::transparentScrollArea();
    auto *padded = new QWidget;
    padded->setAutoFillBackground(false);
    auto *paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(24, 0, 24, 24);
    // The builder gets the layer as its context, so closeOverlay() finds the sheet from it. A null
    // result leaves the sheet with its padding alone.
    if (QWidget *content = builder(layer))
        paddedLayout->addWidget(content);
    scroll->setWidget(padded);
    padded->setAutoFillBackground(false); // setWidget turned it on
    frameLayout->addWidget(scroll);
    layer->setPanel(frame, scroll);
    return slot;
}

void OverlayHost::modalClosed(ModalLayer *layer)
{
    _modals.removeAll(layer);
    // Also drops entries whose layer was destroyed without being closed.
    _modals.removeAll(nullptr);
    if (ModalLayer *top = topModal())
        top->setFocus(Qt::OtherFocusReason);
}

bool OverlayHost::eventFilter(QObject *obj, QEvent *ev)
{
    if (ev->type() == QEvent::LayoutRequest && !_modals.isEmpty()) {
        // Something inside a dialog or sheet changed size after it opened (a
        // message shown, a row added): the panel grows or shrinks with it, once
        // the events now waiting are handled.
        auto *w = qobject_cast<QWidget *>(obj);
        if (w && w->window() == _window)
            for (const QPointer<ModalLayer> &m : _modals)
                if (m && (m == w || m->isAncestorOf(w)) && !m->property(kRelayoutQueued).toBool()) {
                    // The flag merges the requests that arrive before the timer fires into one
                    // relayout.
                    m->setProperty(kRelayoutQueued, true);
                    QTimer::singleShot(0, m, [layer = m] {
                        if (!layer)
                            return;
                        // Cleared before relayout(), so a request that the relayout itself causes
                        // can queue another.
                        layer->setProperty(kRelayoutQueued, false);
                        layer->relayout();
                    });
                }
    } else if (obj == _window && ev->type() == QEvent::Resize) {
        for (auto &m : _modals)
            if (m)
                m->relayout();
        placeSnack();
    } else if (ev->type() == QEvent::FocusIn) {
        // Keyboard focus stays inside the top modal layer.
        ModalLayer *top = topModal();
        auto *w = qobject_cast<QWidget *>(obj);
        // The top layer is exempt itself, or giving it the focus would set off the same correction
        // again.
        if (top && w && w->window() == _window && w != top && !top->isAncestorOf(w))
            top->setFocus(Qt::OtherFocusReason);
    }
    // The filter only watches; each event goes on to its receiver.
    return false;
}

std::shared_ptr<SnackHandle> OverlayHost::showSnack(const QString &text, const QString &icon,
                                                    const QString &actionLabel, std::function<void()> onAction,
                                                    int durationMs)
{
    auto h = std::make_shared<SnackHandle>();
    h->durationMs = durationMs;
    h->text = text;
    h->icon = icon;
    h->actionLabel = actionLabel;
    h->onAction = std::move(onAction);
    h->_host = this;
    _snackQueue.push_back(h);
    if (!_snackShown)
        showNextSnack();
    else if (!_snackTimer->isActive()) {
        // A message with an action stays while nothing waits behind it; once
        // another waits, it gives way after its own duration.
        SnackHandle *shown = _snackShown.get();
        // The duration counts from now, not from when the message appeared. The raw pointer holds
        // because _snackShown keeps the handle and closeSnack() stops the timer before letting it
        // go.
        _snackTimer->start(shown->durationMs, [this, shown] { closeSnack(shown, SnackHandle::Reason::timeout); });
    }
    return h;
}

void OverlayHost::showNextSnack()
{
    // The end of a fade calls this too, and showSnack() may have put up a new message meanwhile,
    // which must stay.
    if (_snackShown || _snackQueue.empty())
        return;
    auto h = _snackQueue.front();
    _snackQueue.pop_front();
    _snackShown = h;
    h->_state = SnackHandle::State::shown;
    SnackHandle *raw = h.get();
    const bool hasAction = !h->actionLabel.isEmpty();
    auto *bar = new SnackBar(
        h->text, h->icon, h->actionLabel,
        [this, raw] {
            // Copied first, because closeSnack() may release the last reference to the handle.
            auto action = raw->onAction;
            closeSnack(raw, SnackHandle::Reason::action);
            if (action)
                action();
        },
        [this, raw] { closeSnack(raw, SnackHandle::Reason::dismissed); }, _window);
    _snackBar = bar;
    placeSnack();
    bar->show();
    bar->raise();
    // One with an action stays until it is used, unless a message waits behind it.
    if (!hasAction || !_snackQueue.empty())
        _snackTimer->start(h->durationMs, [this, raw] { closeSnack(raw, SnackHandle::Reason::timeout); });
}

void OverlayHost::closeSnack(SnackHandle *h, SnackHandle::Reason reason)
{
    if (h->_state == SnackHandle::State::closed)
        return;
    const bool wasShown = h->_state == SnackHandle::State::shown;
    h->_state = SnackHandle::State::closed;
    h->_reason = reason;
    if (!wasShown) {
        // This may free h, so nothing may touch it afterwards.
        std::erase_if(_snackQueue, [h](const auto &q) { return q.get() == h; });
        return;
    }
    _snackTimer->stop();
    auto keep = _snackShown; // h stays valid until the end of this call
    _snackShown.reset();
    QPointer<SnackBar> bar = _snackBar;
    // From here placeSnack() leaves the fading bar alone, and a new message can take its place.
    _snackBar = nullptr;
    const int ms = AppMotion::duration(_window);
    if (!bar || ms == 0) {
        if (bar) {
            bar->hide();
            bar->deleteLater();
        }
        showNextSnack();
        return;
    }
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *fade = new QVariantAnimation(bar);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(ms);
    connect(fade, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setOpacity(v.toReal()); });
    connect(fade, &QVariantAnimation::finished, this, [this, bar] {
        if (bar) {
            bar->hide();
            bar->deleteLater();
        }
        showNextSnack();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverlayHost::placeSnack()
{
    if (!_snackBar)
        return;
    const QRect win = _window->rect();
    const int w = std::min(kSnackMaxWidth, win.width() - 2 * kSnackMargin);
    const int h = _snackBar->heightForWidth(w);
    // In a window of 800 by 600 a bar 50 high is 560 wide, at x = 120 and y = 534.
    _snackBar->setGeometry((win.width() - w) / 2, win.height() - kSnackMargin - h, w, h);
}

// Free functions ------------------------------------------------------------

bool closeOverlay(QWidget *view, std::any result)
{
    // Starts with view itself, so the layer given to a sheet's builder works as view. A layer that
    // is already closing also gives true, but keeps its first result.
    for (QWidget *w = view; w; w = w->parentWidget()) {
        if (auto *layer = qobject_cast<ModalLayer *>(w)) {
            layer->close(std::move(result));
            return true;
        }
    }
    return false;
}

std::shared_ptr<SnackHandle> showAppSnack(QWidget *context, const QString &text, const QString &icon,
                                          const QString &actionLabel, std::function<void()> onAction,
                                          int durationMs)
{
    // context must not be null, since of() returns no host for it.
    return OverlayHost::of(context)->showSnack(text, icon, actionLabel, std::move(onAction), durationMs);
}

} // namespace core
