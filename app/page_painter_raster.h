#pragma once

#include <QPointF>
#include <QRect>
#include <QTransform>

#include <cstddef>
#include <vector>

class QColor;
class QPainter;

namespace page_painter_raster {

// The fast way to fill stroke shapes on raster canvases (QImage, widgets
// painted through a backing store image). Shapes given in the canvas's
// coordinates are rasterised into one coverage mask by exact pixel area with
// the nonzero rule, and fill() blends the mask once in a colour, as one
// antialiased QPainter fill would, through QPainter::drawImage so that the
// canvas's clip, opacity and device stay in charge. QPainter's own
// antialiased polygon filling costs several times more on handwriting.
//
// While a CoverageMask exists the canvas draws in device pixels; the
// destructor restores its world transform.
class CoverageMask {
public:
    // Whether masks can stand in for QPainter fills on this canvas: a raster
    // engine, source-over composition and an affine transform.
    static bool accepts(const QPainter &canvas);

    explicit CoverageMask(QPainter &canvas);
    ~CoverageMask();
    CoverageMask(const CoverageMask &) = delete;
    CoverageMask &operator=(const CoverageMask &) = delete;

    // The canvas's transform from its coordinates to device pixels, as it
    // was before the mask took over.
    const QTransform &deviceTransform() const { return _device; }

    // Adds a closed polygon (the last point joins the first).
    void addPolygon(const QPointF *points, std::size_t count);
    // Adds an ellipse around `centre`, flattened within 1/50 of a pixel.
    void addEllipse(QPointF centre, double rx, double ry);
    // Blends what was added since the last fill in `color` (its alpha as
    // opacity) and starts an empty mask.
    void fill(const QColor &color);

private:
    struct Edge {
        double x0, y0, x1, y1; // device pixels
    };

    QPointF map(QPointF p) const; // to device pixels
    void addEdge(QPointF from, QPointF to);
    void accumulate(float x0, float y0, float x1, float y1);
    void clippedEdge(const Edge &edge);
    void blend(quint32 premultiplied);

    QPainter &_canvas;
    QTransform _device;    // canvas coordinates to device pixels
    QTransform _world;     // the canvas's world transform, restored at the end
    bool _worldEnabled = true;
    double _m11, _m12, _m21, _m22, _dx, _dy; // _device, affine
    double _stretch;                         // the most it lengthens a unit vector
    QRect _bounds;         // device pixels that can be painted
    std::vector<Edge> _edges;
    double _left = 0, _top = 0, _right = 0, _bottom = 0; // extent of the edges

    // The mask's box in device pixels and its scratch buffers, kept between
    // fills: cells hold signed area increments, zero outside a fill.
    QRect _box;
    int _stride = 0;
    std::vector<float> _cells;
    std::vector<int> _bandFrom, _bandTo; // cells that edges touched, per band of rows
    std::vector<quint32> _pixels;
    std::vector<QPointF> _circle; // the last ellipse's unit circle
};

} // namespace page_painter_raster
