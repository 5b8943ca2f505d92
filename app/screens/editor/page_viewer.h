#pragma once

#include <QHash>
#include <QSet>
#include <QPointF>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>

class QEvent;

// The zoomable viewer of the editor's page: it fits the page frame into its
// own box (a soft shadow around it) and shows it through a transform of zoom
// 1 to 4 and an offset that keeps the zoomed content over the whole box.
//
// The viewer watches the pointers that go down on it or on anything inside it
// (the canvas included) without taking them: touches and pens are reported to
// the owner, which decides through canPan and canZoom whether fingers move and
// pinch the page. The wheel scrolls a zoomed page, Ctrl with the wheel zooms,
// a touchpad pinch zooms, and in pan mode (panWithMouse) the mouse drags it.
class PageViewer : public QWidget {
    Q_OBJECT
public:
    // The zoom's bounds.
    static constexpr double minZoom = 1, maxZoom = 4;

    struct Hooks {
        std::function<bool()> canPan;       // dragging moves the page
        std::function<bool()> canZoom;      // pinching zooms (no pen down)
        std::function<bool()> panWithMouse; // the primary mouse button drags the page
        // A touch (or a pen) went down (true) or up (false).
        std::function<void(qint64 id, bool pen, bool down)> pointer;
    };

    explicit PageViewer(Hooks hooks, QWidget *parent = nullptr);
    ~PageViewer() override;

    // The page's size in page units (its aspect decides the frame).
    void setPageSize(QSizeF size);
    QSizeF pageSize() const { return _pageSize; }
    // The page frame inside a page area of that size: the page fitted into the
    // area less 48 across and 32 down (never less than 1 each), centred.
    static QRectF fitPage(QSizeF area, QSizeF page);
    // The frame at zoom 1 in the viewer's coordinates: fitPage in its own box.
    QRectF baseFrame() const;
    // The frame widget; its children are the page's layers.
    QWidget *frame() const { return _frame; }

    QTransform transform() const { return _transform; }
    // Sets the zoom and offset, clamped to zoom 1..4 and to the viewer's box.
    void setTransform(const QTransform &transform);
    double zoom() const { return _transform.m11(); }
    // Zooms by a factor around a point of the viewer, within 1..4.
    void zoomAt(QPointF center, double factor);
    void panBy(QPointF delta);

signals:
    // The frame's geometry changed (resize, zoom, pan).
    void frameMoved();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inside(QObject *watched) const;
    bool touch(QEvent *event);
    void placeFrame();

    Hooks _hooks;
    QSizeF _pageSize{800, 1132};
    QTransform _transform;
    QWidget *_frame;
    QHash<qint64, QPointF> _touches; // global positions
    QSet<qint64> _pens;
    std::optional<QPointF> _mouseDrag;
    QRect _shadowRect;
};
