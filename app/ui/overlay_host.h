#pragma once

#include "core/route_result.h"
#include "ui/components/snack_bar.h"
#include "ui/kit_widget.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <deque>
#include <functional>
#include <memory>

class QScrollArea;
class QWidget;


namespace core {

namespace timers {
class OneShot;
}

// A modal overlay: a scrim over the whole window and a panel (a dialog in the
// middle or a sheet at the bottom). A tap on the scrim or Escape dismisses it.
class ModalLayer : public KitWidget {
    Q_OBJECT
public:
    enum class Kind { dialog, sheet };

    ModalLayer(QWidget *window, Kind kind, std::shared_ptr<ResultSlot> slot);
    ~ModalLayer() override;

    Kind kind() const { return _kind; }
    // The dialog, or the sheet's frame (handle and scrolling content).
    QWidget *panel() const { return _panel; }
    // The sheet's scroll area (null for dialogs).
    QScrollArea *scrollArea() const { return _scroll; }
    void setPanel(QWidget *panel, QScrollArea *scroll = nullptr);
    // Completes the result and removes the layer.
    void close(std::any result = {});
    bool isClosing() const { return _closing; }
    // Lays the panel out for the window's size.
    void relayout();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // Tab and Shift+Tab go round the panel's views in reading order, never
    // to the page under the scrim.
    bool focusNextPrevChild(bool next) override;

private:
    void animate(qreal from, qreal to, std::function<void()> done);

    Kind _kind;
    std::shared_ptr<ResultSlot> _slot;
    QWidget *_panel = nullptr;
    QScrollArea *_scroll = nullptr;
    qreal _t = 1; // entrance progress
    bool _closing = false;
};

// A snack message queued or shown by a window's message host.
class SnackHandle {
public:
    enum class State { queued, shown, closed };
    enum class Reason { none, timeout, action, dismissed };

    State state() const { return _state; }
    Reason reason() const { return _reason; }
    // Closes the message (or drops it from the queue).
    void dismiss();

private:
    friend class OverlayHost;
    QString text, icon, actionLabel;
    std::function<void()> onAction;
    int durationMs = 0;
    State _state = State::queued;
    Reason _reason = Reason::none;
    QPointer<class OverlayHost> _host;
};

// The overlays of one window: modal layers (dialogs and sheets, stacked) and
// the snack messages (one at a time, the others queued). Overlays are
// children of the window, opened without nested event loops.
class OverlayHost : public QObject {
    Q_OBJECT
public:
    static constexpr int snackMs = 5000;

    // The host of context's window, made on first use.
    static OverlayHost *of(QWidget *context);
    ~OverlayHost() override;

    QWidget *window() const { return _window; }

    // Modal overlays. The panel is built by the caller; the layer owns it.
    std::shared_ptr<ResultSlot> openDialog(QWidget *dialog);
    std::shared_ptr<ResultSlot> openSheet(const std::function<QWidget *(QWidget *context)> &builder);
    // The top modal layer, null when none is open.
    ModalLayer *topModal() const;
    int modalCount() const { return int(_modals.size()); }

    // A message without an action closes after durationMs.
    std::shared_ptr<SnackHandle> showSnack(const QString &text, const QString &icon, const QString &actionLabel,
                                           std::function<void()> onAction, int durationMs = snackMs);
    SnackBar *currentSnack() const { return _snackBar; }
    int queuedSnacks() const { return int(_snackQueue.size()); }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    explicit OverlayHost(QWidget *window);
    friend class SnackHandle;
    friend class ModalLayer;

    void modalClosed(ModalLayer *layer);
    void showNextSnack();
    void closeSnack(SnackHandle *h, SnackHandle::Reason reason);
    void placeSnack();

    QWidget *_window;
    QList<QPointer<ModalLayer>> _modals;
    std::deque<std::shared_ptr<SnackHandle>> _snackQueue;
    std::shared_ptr<SnackHandle> _snackShown;
    QPointer<SnackBar> _snackBar;
    std::unique_ptr<timers::OneShot> _snackTimer;
};

// Closes the dialog or sheet that holds view with a result (empty: dismissed).
// Returns false when view is not inside an open overlay.
bool closeOverlay(QWidget *view, std::any result = {});

// Shows a modal bottom sheet built from builder (given the sheet as view
// context) and completes with the value it is closed with, or none when it is
// dismissed (barrier tap, Escape, dragged down).
template<class T>
QCoro::Task<std::optional<T>> showAppSheet(QWidget *context, std::function<QWidget *(QWidget *sheet)> builder)
{
    auto slot = OverlayHost::of(context)->openSheet(builder);
    std::any v = co_await ResultSlot::wait(slot);
    co_return resultAs<T>(v);
}

// Shows a dialog (usually an AppDialog) over a scrim, centred in the window.
template<class T>
QCoro::Task<std::optional<T>> showAppDialog(QWidget *context, QWidget *dialog)
{
    auto slot = OverlayHost::of(context)->openDialog(dialog);
    std::any v = co_await ResultSlot::wait(slot);
    co_return resultAs<T>(v);
}

// Shows a snack message through the window's message host: the translated
// text, an optional icon and an optional action (label and action go
// together). It closes after 5 s (or durationMs) unless it carries an action;
// later messages wait their turn.
std::shared_ptr<SnackHandle> showAppSnack(QWidget *context, const QString &text, const QString &icon = QString(),
                                          const QString &actionLabel = QString(),
                                          std::function<void()> onAction = {},
                                          int durationMs = OverlayHost::snackMs);

} // namespace core
