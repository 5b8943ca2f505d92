#include "ui/navigator.h"

#include "ui/app_motion.h"
#include "ui/components/icon_button.h"
#include "ui/overlay_host.h"
#include "ui/page_transitions.h"
#include "ui/reading_order.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextEdit>
#include <QVariantAnimation>

NavigatorTransition::NavigatorTransition(QWidget *parent, QPixmap below, QPixmap above, bool entering,
                                         RouteTransition kind)
    : KitWidget(parent), _below(std::move(below)), _above(std::move(above)), _t(entering ? 0 : 1), _kind(kind)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(parent->rect());
}

void NavigatorTransition::setProgress(qreal t)
{
    _t = t;
    update();
}

void NavigatorTransition::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r = rect();
    p.fillRect(r, colors().background);
    if (_kind == RouteTransition::fadeScale) {
        PaperPageTransitions::paint(p, _below, r, PageTransitionFrame{});
        PaperPageTransitions::paint(p, _above, r, FadeScaleTransition::build(_t));
        return;
    }
    // The covered page follows the covering page's progress (not eased).
    PaperPageTransitions::paint(p, _below, r, PaperPageTransitions::buildTransitions(1, _t));
    PaperPageTransitions::paint(p, _above, r, PaperPageTransitions::buildTransitions(_t, 0));
}

namespace core {

namespace {

// Ends what the keyboard is doing inside the page: a text selected in a
// field or a label is let go, else a field being typed in gives the keyboard
// back to the page. False when nothing was in progress.
bool endTyping(QWidget *page)
{
    QWidget *focused = QApplication::focusWidget();
    if (!page || !focused || !page->isAncestorOf(focused))
        return false;
    if (auto *line = qobject_cast<QLineEdit *>(focused)) {
        if (line->hasSelectedText())
            line->deselect();
        else
            page->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // A multi-line field: its selection, else its keyboard.
    const auto endIn = [page](auto *field) {
        QTextCursor cursor = field->textCursor();
        if (!cursor.hasSelection()) {
            page->setFocus(Qt::OtherFocusReason);
            return true;
        }
        cursor.clearSelection();
        field->setTextCursor(cursor);
        return true;
    };
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focused))
        return endIn(plain);
    if (auto *rich = qobject_cast<QTextEdit *>(focused))
        return endIn(rich);
    if (auto *label = qobject_cast<QLabel *>(focused); label && label->hasSelectedText()) {
        label->setSelection(0, 0);
        return true;
    }
    if (qobject_cast<QAbstractSpinBox *>(focused)) {
        page->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// Escape that nothing on the page took ends what is in progress on it first
// (a field being typed in, a selection, an input the page holds) and only
// then goes back, as the page's back button does (the home route stays).
// Watched on the navigator, and on its window for the keys that reach the
// window itself: nothing in it has the focus (a button that took it was
// disabled while it worked). Dialogs, sheets and menus take their own Escape.
class EscapeGoesBack : public QObject {
public:
    explicit EscapeGoesBack(Navigator *navigator) : QObject(navigator), _navigator(navigator) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // The window is known once the navigator shows (a filter is kept
        // once however often it is installed).
        if (e->type() == QEvent::Show && watched == _navigator && _navigator->window() != _navigator)
            _navigator->window()->installEventFilter(this);
        if (e->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(e);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        if (watched != _navigator && watched != _navigator->window())
            return false;
        // An open dialog or sheet is closed first.
        if (watched != _navigator)
            for (ModalLayer *layer : _navigator->window()->findChildren<ModalLayer *>())
                if (layer->isVisible())
                    return false;
        QWidget *page = _navigator->top();
        auto *holder = dynamic_cast<InputHolder *>(page);
        const bool ended = endTyping(page) || (holder && holder->endInput());
        if (!ended && !_navigator->goBack())
            return false;
        key->accept();
        return true;
    }

private:
    Navigator *_navigator;
};

// The back arrow a page shows for itself: the topmost shown, enabled
// "arrow_back" button of the page, not one of a navigator nested in it.
IconButton *backArrowOf(QWidget *page)
{
    IconButton *found = nullptr;
    int foundTop = 0;
    for (IconButton *b : page->findChildren<IconButton *>()) {
        if (b->icon() != QLatin1String("arrow_back") || !b->isVisibleTo(page) || !b->isEnabled())
            continue;
        bool nested = false;
        for (QWidget *w = b->parentWidget(); w && w != page && !nested; w = w->parentWidget())
            nested = qobject_cast<Navigator *>(w) != nullptr;
        const int top = b->mapTo(page, QPoint()).y();
        if (!nested && (!found || top < foundTop)) {
            found = b;
            foundTop = top;
        }
    }
    return found;
}

} // namespace

void Navigator::focusPage(QWidget *page)
{
    QWidget *focused = QApplication::focusWidget();
    if (!page || (focused && (focused == page || page->isAncestorOf(focused))))
        return;
    // Taken first from the view that has it, so that hiding that view does
    // not hand the keyboard on to the next control (drawn with a ring).
    if (focused)
        focused->clearFocus();
    if (page->isVisible())
        page->setFocus(Qt::OtherFocusReason);
}

Navigator::Navigator(QWidget *home, QWidget *parent) : KitWidget(parent)
{
    installEventFilter(new EscapeGoesBack(this));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(home);
    _routes.append(Route{home, std::make_shared<ResultSlot>(), home});
    connect(home, &QObject::destroyed, this, &Navigator::onPageDestroyed);
}

Navigator::~Navigator()
{
    // Callers still waiting learn that their routes are gone; the pages die
    // with this widget without calling back into it.
    for (Route &r : _routes) {
        if (r.page)
            disconnect(r.page, nullptr, this, nullptr);
        r.slot->complete();
    }
}

Navigator *Navigator::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget())
        if (auto *n = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return n;
    if (!context)
        return nullptr;
    return context->window()->findChild<Navigator *>();
}

bool Navigator::goBack()
{
    if (_routes.size() < 2)
        return false;
    QWidget *page = top();
    if (auto *guard = dynamic_cast<BackGuard *>(page)) {
        guard->goBack();
        return true;
    }
    if (IconButton *back = page ? backArrowOf(page) : nullptr) {
        back->trigger();
        return true;
    }
    return pop();
}

bool Navigator::focusNextPrevChild(bool next)
{
    // Only from inside the page (or with nothing focused): a view of another
    // layer keeps its own order.
    QWidget *page = top();
    QWidget *focused = QApplication::focusWidget();
    const bool inPage = page && (!focused || focused == this || focused == page || page->isAncestorOf(focused));
    if (inPage && !isTransitioning() && reading_order::moveFocus(page, next))
        return true;
    return KitWidget::focusNextPrevChild(next);
}

QWidget *Navigator::home() const { return _routes.isEmpty() ? nullptr : _routes.first().page.data(); }

QWidget *Navigator::top() const { return _routes.isEmpty() ? nullptr : _routes.last().page.data(); }

bool Navigator::isTransitioning() const { return !_transition.isNull(); }

QPixmap Navigator::snapshot(QWidget *page)
{
    if (!page)
        return QPixmap();
    // A page is snapshotted at the size it will have in the stack, laid out
    // (a covered page keeps its old size while the window changes).
    if (page->geometry() != rect())
        page->setGeometry(rect());
    if (QLayout *l = page->layout())
        l->activate();
    return page->grab();
}

std::shared_ptr<ResultSlot> Navigator::pushRoute(QWidget *page, RouteTransition transition)
{
    auto slot = std::make_shared<ResultSlot>();
    const bool animate = AppMotion::duration(this, AppMotion::sweep) > 0 && isVisible();
    const QPixmap below = animate ? snapshot(top()) : QPixmap();
    _routes.append(Route{page, slot, page, transition});
    connect(page, &QObject::destroyed, this, &Navigator::onPageDestroyed);
    _stack->addWidget(page);
    // The page below lets go of the keyboard before it is hidden.
    focusPage(page);
    _stack->setCurrentWidget(page);
    focusPage(page);
    if (animate)
        startTransition(below, snapshot(page), true, transition);
    emit routesChanged();
    return slot;
}

bool Navigator::pop(std::any result)
{
    if (_routes.size() <= 1)
        return false;
    return removeRoute(top(), std::move(result));
}

bool Navigator::removeRoute(QWidget *page, std::any result)
{
    int index = -1;
    for (int i = 1; i < _routes.size(); ++i)
        if (_routes[i].page == page)
            index = i;
    if (index < 1)
        return false; // unknown, or the home route
    const bool wasTop = index == _routes.size() - 1;
    const Route route = _routes.takeAt(index);
    const bool animate = wasTop && AppMotion::duration(this, AppMotion::sweep) > 0 && isVisible();
    const QPixmap leaving = animate ? snapshot(page) : QPixmap();
    // The page leaving lets go of the keyboard before it is hidden.
    if (wasTop)
        focusPage(top());
    if (page) {
        disconnect(page, &QObject::destroyed, this, &Navigator::onPageDestroyed);
        _stack->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    if (wasTop) {
        _stack->setCurrentWidget(top());
        focusPage(top());
        if (animate)
            startTransition(snapshot(top()), leaving, false, route.transition);
    }
    route.slot->complete(std::move(result));
    emit routesChanged();
    return true;
}

bool Navigator::replaceRoute(QWidget *old, QWidget *page)
{
    int index = -1;
    for (int i = 1; i < _routes.size(); ++i)
        if (_routes[i].page == old)
            index = i;
    if (index < 1 || !page)
        return false;
    Route &route = _routes[index];
    route.page = page;
    route.identity = page;
    connect(page, &QObject::destroyed, this, &Navigator::onPageDestroyed);
    _stack->insertWidget(_stack->indexOf(old), page);
    if (index == _routes.size() - 1)
        _stack->setCurrentWidget(page);
    disconnect(old, &QObject::destroyed, this, &Navigator::onPageDestroyed);
    _stack->removeWidget(old);
    old->hide();
    old->deleteLater();
    emit routesChanged();
    return true;
}

void Navigator::onPageDestroyed(QObject *page)
{
    for (int i = 0; i < _routes.size(); ++i) {
        if (_routes[i].identity == page) {
            const Route route = _routes.takeAt(i);
            route.slot->complete();
            if (i == 0 && !_routes.isEmpty()) {
                // The home route went away: nothing else can stand in for it.
                qWarning("Navigator: the home page was destroyed");
            }
            if (QWidget *t = top())
                _stack->setCurrentWidget(t);
            emit routesChanged();
            return;
        }
    }
}

void Navigator::startTransition(const QPixmap &below, const QPixmap &above, bool entering, RouteTransition kind)
{
    if (_transition)
        delete _transition;
    auto *layer = new NavigatorTransition(this, below, above, entering, kind);
    _transition = layer;
    layer->show();
    layer->raise();
    auto *anim = new QVariantAnimation(layer);
    anim->setStartValue(entering ? 0.0 : 1.0);
    anim->setEndValue(entering ? 1.0 : 0.0);
    const bool shorterBack = kind == RouteTransition::fadeScale && !entering;
    anim->setDuration(AppMotion::duration(this, shorterBack ? AppMotion::standard : AppMotion::sweep));
    connect(anim, &QVariantAnimation::valueChanged, layer, [layer](const QVariant &v) { layer->setProgress(v.toReal()); });
    connect(anim, &QVariantAnimation::finished, layer, &QObject::deleteLater);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::resizeEvent(QResizeEvent *e)
{
    if (_transition)
        _transition->setGeometry(rect());
    KitWidget::resizeEvent(e);
}

} // namespace core
