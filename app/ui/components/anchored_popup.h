#pragma once

#include "core/route_result.h"
#include "ui/kit_widget.h"

#include <functional>
#include <memory>

// A menu-like popup anchored to a view: a raised panel placed with its top
// left at a point of the window (kept inside the window), over a transparent
// layer that closes it on a press outside the panel or on Escape. Opened
// without a nested event loop; awaited through its result slot.
class AnchoredPopup : public KitWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 12;

    // Opens a popup in anchor's window with the panel's top left at the anchor's
    // bottom left. The builder gets the popup (to close it) and returns the content.
    static std::shared_ptr<core::ResultSlot> open(QWidget *anchor, const std::function<QWidget *(QWidget *popup)> &builder);

    // Opens and awaits the popup; completes with the value it is closed with.
    template<class T>
    static QCoro::Task<std::optional<T>> showAt(QWidget *anchor, const std::function<QWidget *(QWidget *popup)> &builder)
    {
        auto slot = open(anchor, builder);
        std::any v = co_await core::ResultSlot::wait(slot);
        co_return core::resultAs<T>(v);
    }

    ~AnchoredPopup() override;

    QWidget *panel() const { return _panel; }
    void close(std::any result = {});
    bool isClosing() const { return _closing; }

    // The popup that holds view, or null.
    static AnchoredPopup *containing(QWidget *view);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    AnchoredPopup(QWidget *window, QPoint anchor, std::shared_ptr<core::ResultSlot> slot);
    void place();

    std::shared_ptr<core::ResultSlot> _slot;
    QPoint _anchor;
    QWidget *_panel = nullptr;
    bool _closing = false;
};
