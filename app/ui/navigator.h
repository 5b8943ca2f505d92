#pragma once

#include "core/route_result.h"
#include "ui/back_guard.h"
#include "ui/kit_widget.h"
#include "ui/page_transitions.h"

#include <QList>
#include <QPixmap>
#include <QPointer>

#include <any>
#include <memory>

class QStackedLayout;

// Paints a route change from snapshots of the two pages, above the stack.
class NavigatorTransition : public KitWidget {
    Q_OBJECT
public:
    NavigatorTransition(QWidget *parent, QPixmap below, QPixmap above, bool entering,
                        RouteTransition kind = RouteTransition::page);
    void setProgress(qreal t);
    RouteTransition kind() const { return _kind; }

    // The snapshots: the page underneath, and the page entering or leaving.
    const QPixmap &below() const { return _below; }
    const QPixmap &above() const { return _above; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap _below, _above;
    qreal _t;
    RouteTransition _kind;
};

namespace core {

// The route stack of the main window. The home route is the bottom of the
// stack and is never replaced or popped. push() shows a page above the top
// and completes with the value it is popped with (none when it is removed
// otherwise). Route changes animate with the page transition, or with the
// transition the route was pushed with, both ways. The page on
// top gets the keyboard focus; Escape that nothing on it takes goes back
// (goBack()), and Tab moves through it in reading order.
class Navigator : public KitWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *home, QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator that holds context (an ancestor), else the one in
    // context's window; null when there is none.
    static Navigator *of(const QWidget *context);

    // Takes ownership of page and shows it on top. T is the result type.
    template<class T = std::monostate>
    QCoro::Task<std::optional<T>> push(QWidget *page, RouteTransition transition = RouteTransition::page)
    {
        auto slot = pushRoute(page, transition);
        std::any v = co_await ResultSlot::wait(slot);
        co_return resultAs<T>(v);
    }

    // Pops the top route with a result; false when only the home route is left.
    bool pop(std::any result = {});
    // Goes back from the top route as its back arrow does: through the
    // page's BackGuard when it has one, else through the back arrow the page
    // shows, else by popping it. False on the home route.
    bool goBack();
    // Closes one route wherever it is in the stack (those above it stay).
    bool removeRoute(QWidget *page, std::any result = {});

    // Puts page in the place of the route old (which closes without a
    // result): whoever awaits old's push gets page's result. False, with page
    // not taken, when old is not a route above the home route.
    bool replaceRoute(QWidget *old, QWidget *page);

    int depth() const { return int(_routes.size()); } // the home route counts
    QWidget *home() const;
    QWidget *top() const;
    bool isTransitioning() const;

    // Gives the keyboard to page itself (which draws no focus ring) unless a
    // view inside it has it already: taken first from the view that has it,
    // so that hiding that view does not hand it on to the next control. How
    // focus follows the page shown, here and in the home's tabs.
    static void focusPage(QWidget *page);

    // Used by push(): shows page and returns its result slot.
    std::shared_ptr<ResultSlot> pushRoute(QWidget *page, RouteTransition transition = RouteTransition::page);

signals:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent *e) override;
    // Tab and Shift+Tab inside the page on top follow its reading order.
    bool focusNextPrevChild(bool next) override;

private:
    struct Route {
        QPointer<QWidget> page;
        std::shared_ptr<ResultSlot> slot;
        const QObject *identity = nullptr; // the page, compared after it is destroyed
        RouteTransition transition = RouteTransition::page;
    };

    void onPageDestroyed(QObject *page);
    void startTransition(const QPixmap &below, const QPixmap &above, bool entering, RouteTransition kind);
    QPixmap snapshot(QWidget *page);

    QList<Route> _routes;
    QStackedLayout *_stack;
    QPointer<NavigatorTransition> _transition;
};

} // namespace core
