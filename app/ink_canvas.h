#pragma once

#include "models.h"

#include <QImage>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QInputEvent;
class QMouseEvent;
class QTabletEvent;
class QTouchEvent;
class PagePainter;

namespace core::timers {
class OneShot;
}

// The drawing tool of an ink canvas (never stored).
enum class InkTool {
    pen,    // freehand stroke in the chosen pen style, colour and width
    line,   // straight stroke from the first point to the current point
    marker, // freehand marker stroke, five times the chosen width
    eraser, // removes whole strokes; makes no stroke
};

namespace ink_canvas {

// What kind of pointer an event comes from.
enum class PointerKind { touch, mouse, stylus, invertedStylus, unknown };

// A pressure in the device's range [minimum, maximum] normalised to 0..1;
// 0.5 when the device reports no range (maximum not above minimum).
double normalisedPressure(double pressure, double minimum, double maximum);

// The shape a held stroke snaps into: a straight line [first, last], a square
// (5 points) or a circle (97 points); none when nothing fits.
struct SnappedShape {
    std::vector<QPointF> points;
    bool straight = false;
};
std::optional<SnappedShape> fitShape(const std::vector<QPointF> &points);

// Turns off Qt's merging of consecutive mouse, touch and tablet moves, so that
// every sampled point reaches the canvas. Done once per process by the first
// canvas.
void disableEventCompression();

} // namespace ink_canvas

// The surface on which the user writes on a page. It turns pen, eraser-end,
// mouse and finger input into strokes in page units, paints the stroke under
// way over a cached picture of the page, snaps a held stroke into a line, a
// square or a circle, and erases whole strokes. It never edits the page: at
// the end of each stroke or erase gesture it hands the page's new complete
// stroke list to onChanged, and the owner gives it the updated page back.
//
// Painting: the page (material backdrop, paper, strokes, text, faded strokes)
// sits in a cached image rebuilt only when what it shows changes (page,
// fields, size); while writing, each sample repaints only the area of the live
// stroke's newest piece.
class InkCanvas : public QWidget {
    Q_OBJECT
public:
    using ChangedCallback = std::function<void(const StrokeList &strokes)>;
    using StrokeTapCallback = std::function<void(const InkStrokePtr &stroke)>;
    // Start and end of the fade window, epoch milliseconds.
    using FadeWindow = std::pair<qint64, qint64>;

    explicit InkCanvas(NotePagePtr page, QWidget *parent = nullptr);
    ~InkCanvas() override;

    // The owner's fields. Setting a page with another id, or turning
    // inputDisabled on, drops the gesture under way without a report; other
    // drawing fields apply from the next gesture.
    void setPage(NotePagePtr page);
    void setTool(InkTool tool);
    void setColor(quint32 color);
    void setWidth(double width);
    void setPenStyle(PenStyle style);
    void setStylusOnly(bool on);
    void setInputDisabled(bool on);
    void setInstantErase(bool on);
    void setShowText(bool on);
    void setLogicalSize(std::optional<QSizeF> size);
    void setSnapShapes(bool on);
    void setPencilOpacity(double opacity);
    void setOnChanged(ChangedCallback callback);
    // While set, the canvas draws and erases nothing and reports taps on strokes.
    void setOnStrokeTap(StrokeTapCallback callback);
    void setFade(std::optional<FadeWindow> fade);

    const NotePagePtr &page() const { return _page; }
    InkTool tool() const { return _toolField; }
    quint32 color() const { return _colorField; }
    double strokeWidth() const { return _widthField; }
    PenStyle penStyle() const { return _penStyleField; }
    bool stylusOnly() const { return _stylusOnly; }
    bool inputDisabled() const { return _inputDisabled; }
    bool instantErase() const { return _instantErase; }
    bool showText() const { return _showText; }
    std::optional<QSizeF> logicalSize() const { return _logicalSize; }
    bool snapShapes() const { return _snapShapes; }
    double pencilOpacity() const { return _pencilOpacity; }
    std::optional<FadeWindow> fade() const { return _fade; }

    // The extent of page units on the surface: logicalSize, else the page's size.
    QSizeF logical() const;
    // Whether a gesture (stroke or erase) is under way.
    bool busy() const { return _pointer.has_value(); }
    // The stroke that lifting the pointer now would commit; null when no
    // stroke is under way.
    InkStrokePtr liveStroke() const;
    // Whether the empty-page hint is shown.
    bool hintShown() const;
    // How many times the cached page picture has been drawn (for diagnostics).
    int layerBuilds() const { return _layerBuilds; }
    // How often strokes added to the page were drawn onto its picture as it
    // was, and how often the picture was drawn again only where strokes were
    // taken away.
    int layerAdds() const { return _layerAdds; }
    int layerPatches() const { return _layerPatches; }

    // Whether the stroke is inside the fade window (drawn faint).
    bool isFaded(const InkStroke &stroke) const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Pointer {
        qint64 id = 0;
        ink_canvas::PointerKind kind = ink_canvas::PointerKind::unknown;
        QPointF position;        // surface (widget) coordinates
        qint64 timestampMs = 0;
        double pressure = 0.5;
        Qt::MouseButtons buttons;
    };

    void _touch(QTouchEvent *event);
    void _down(const Pointer &pointer);
    void _move(const Pointer &pointer);
    void _up(const Pointer &pointer);
    void _cancel(qint64 pointer);
    void _reset();
    void _erase(QPointF p);
    void _scheduleShape(QPointF p);
    void _snap();
    InkStrokePtr _buildStroke() const;
    QPointF _point(QPointF local) const;
    qint64 _time(qint64 timestampMs) const;
    bool _faded(const InkStroke &stroke) const;
    bool _tapMode() const { return bool(_onStrokeTap); }

    // Painting.
    void _inputsChanged();
    void _refreshCursor();
    StrokeList _layerSource() const;
    PagePainter _pagePainter() const;
    PagePainter _fadePainter() const;
    void _buildLayer();
    void _paintUnder(QPainter &canvas);
    bool _layerCurrent() const; // the picture has the surface's size and pixel ratio
    QRectF _toSurface(const QRectF &pageRect) const;
    QRectF _liveBounds() const;
    void _repaintLive(const QRectF &surfaceRect);
    void _updateLive(bool appended = false);
    QRectF _hintRect() const;
    void _updateHint();

    // Owner's fields.
    NotePagePtr _page;
    InkTool _toolField = InkTool::pen;
    quint32 _colorField = 0xFF223D43;
    double _widthField = 4;
    PenStyle _penStyleField = PenStyle::ballpoint;
    bool _stylusOnly = false;
    bool _inputDisabled = false;
    bool _instantErase = true;
    bool _showText = true;
    std::optional<QSizeF> _logicalSize;
    bool _snapShapes = true;
    double _pencilOpacity = 0.68;
    ChangedCallback _onChanged;
    StrokeTapCallback _onStrokeTap;
    std::optional<FadeWindow> _fade;

    // Gesture state.
    std::unique_ptr<core::timers::OneShot> _snapTimer;
    std::optional<QPointF> _anchor;
    bool _shape = false;
    bool _straight = false;
    std::optional<std::vector<QPointF>> _rawPoints;
    std::optional<std::vector<qint64>> _rawTimes;
    std::optional<qint64> _pointer;
    std::optional<ink_canvas::PointerKind> _pointerKind;
    std::vector<QPointF> _points;
    std::vector<qint64> _times;
    std::vector<double> _pressures;
    QSet<qint64> _touches;
    qint64 _startMs = 0;
    qint64 _startEventMs = 0;
    // The last stroke's end on both clocks: a stroke that follows it on the
    // same device is timed from the events' own clock, so that the pause
    // between them is the one the hand made, not when each press was handled.
    struct StrokeEnd {
        ink_canvas::PointerKind kind;
        qint64 eventMs;
        qint64 atMs;
    };
    std::optional<StrokeEnd> _lastEnd;
    std::optional<StrokeList> _working;
    InkTool _tool = InkTool::pen;
    PenStyle _penStyle = PenStyle::ballpoint;
    quint32 _color = 0xFF223D43;
    double _width = 4;
    std::optional<QPointF> _eraserAt;
    std::optional<qint64> _tapPointer;
    std::optional<QPointF> _tapAt;

    // Paint state: the cached picture of the page and what it was drawn from.
    struct Layer;
    std::unique_ptr<Layer> _layer;
    bool _layerStale = true;
    bool _hintOnScreen = true; // pixels of the empty page's hint may be on screen
    int _layerBuilds = 0;
    int _layerAdds = 0;
    int _layerPatches = 0;
    QRectF _liveDrawn; // surface area of the live stroke as last painted
    bool _livePressure = false; // whether the live stroke's shape follows pressure
};

// Keeps pen and primary-button mouse input inside it away from the pan and
// zoom around it. When enabled, a stylus, eraser-end or primary-button mouse
// pointer that goes down inside the region is claimed by it: the region
// consumes the events that reach it, and claimedAt() tells the surrounding
// gesture handling to leave the pointer alone. Touch is never claimed and
// stays free to pan and zoom. The child (e.g. an InkCanvas) still receives
// every event.
class PenInputRegion : public QWidget {
    Q_OBJECT
public:
    PenInputRegion(QWidget *child, bool enabled, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    bool enabled() const { return _enabled; }
    void setRegionEnabled(bool on);

    // Whether the region would claim the pointer of this event (tablet pen
    // or eraser, or a mouse with exactly the primary button pressed).
    static bool claims(const QEvent *event);
    // Whether an enabled region at or above `target` claims the event's pointer.
    static bool claimedAt(const QWidget *target, const QEvent *event);

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_child;
    bool _enabled;
};
