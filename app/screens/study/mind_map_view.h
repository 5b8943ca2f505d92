#pragma once

#include "mind_map.h"
#include "ui/app_type.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QStaticText>
#include <QTransform>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class IconButton;
class MindMapCanvas;
class QVBoxLayout;
template<class T>
class SegmentedPills;
struct Library;

namespace mind_map {

// Opens a page of the notes by id.
using OpenPage = std::function<void(const QString &pageId)>;

// The items of a map and the model made from them: the model's nodes point
// into the items, so the two live and go together.
// The items are those given and one for each page of `pages` that no item
// comes from but that holds a concept (conceptsOfPagesLeftOut).
struct MapData {
    MapData(const QString &title, json::Array items, const json::Array &pages, const Library *library);
    json::Array items;
    MindMapModel model;
};

// The sheet of an idea (the node must carry an item): its label and source,
// its branch with the branch's body and key points, its links in this map and
// other pages of the notes that name it. Completes when the sheet closes.
QCoro::Task<void> showNodeDetails(QWidget *context, const MindNode *node, std::shared_ptr<const MapData> map,
                                  const Library *library, OpenPage openPage, SourceName sourceName);

// The source label of an item: sourceName's, else its source ids joined.
QString sourceLabelOf(const json::Object &item, const SourceName &sourceName);

// The text style of a node by its role, and its label wrapped in that style
// as the map draws it.
const TextStyle &_style(const MindNode &node);
LabelFit fitLabel(const MindNode &node, qreal width, int maxLines);

} // namespace mind_map

// A mind map of study items, as a map to pan, zoom and fold ("Mapa") or as an
// indented outline ("Esquema"). The model is made again only when the title
// or the items change.
class MindMapView : public KitWidget {
    Q_OBJECT
public:
    struct Fields {
        QString title;
        json::Array items;
        mind_map::SourceName sourceName; // source labels; optional
        const Library *library = nullptr; // explicit links and "También en tus apuntes"; optional
        mind_map::OpenPage openPage;      // optional
        json::Array pages;               // the page sources the items were made from; optional
    };

    explicit MindMapView(Fields fields, QWidget *parent = nullptr);

    // New arguments: the model is made again when the title or the items differ.
    void setFields(Fields fields);
    const QString &mode() const { return _mode; }
    void setMode(const QString &mode);
    const MindMapModel &model() const { return _map->model; }
    int modelBuilds() const { return _modelBuilds; }
    MindMapCanvas *canvas() const { return _canvas; }
    QWidget *outline() const { return _outline; }
    // Pushes the full-screen page of the map; completes when it is left.
    QCoro::Task<void> openFullScreen();

protected:
    void retranslate() override;

private:
    void _build();

    Fields _fields;
    std::shared_ptr<mind_map::MapData> _map;
    QString _mode = QStringLiteral("map");
    int _modelBuilds = 0;
    QVBoxLayout *_layout;
    QWidget *_body = nullptr;
    QPointer<MindMapCanvas> _canvas;
    QPointer<QWidget> _outline;
};

// The map in a pan-and-zoom viewport: cards for the visible nodes over the
// dot grid, the tree curves and the dashed cross links, with zoom, centre,
// fold and full-screen controls.
class MindMapCanvas : public KitWidget {
    Q_OBJECT
public:
    static constexpr qreal minScale = 0.25;
    static constexpr qreal maxScale = 2.5;
    static constexpr qreal panMargin = 160;

    struct Fields {
        std::shared_ptr<mind_map::MapData> map;
        std::optional<int> height; // none: 0.62 of the window's height, 360 to 640; 0: fills its place
        const Library *library = nullptr;
        mind_map::SourceName sourceName;
        mind_map::OpenPage openPage;
        std::function<void()> onExpand;
    };

    explicit MindMapCanvas(Fields fields, QWidget *parent = nullptr);

    // Another model: the folded ids, the automatic folding and the view are kept.
    void setFields(Fields fields);

    const QSet<QString> &folded() const { return _folded; }
    qreal scale() const { return _scale; }
    QPointF translation() const { return _translation; }
    QSizeF content() const { return _content; }
    bool compact() const { return width() < 600; }
    // The visible nodes in pre-order and the visible links.
    const std::vector<MindNode *> &visibleNodes() const { return _visible; }
    const std::vector<MindLink> &visibleLinks() const { return _links; }
    // Where a visible node's card is shown in this widget; null rect when hidden.
    QRectF cardRect(const QString &id) const;
    IconButton *control(const QString &name) const;

    // A tap at a point of this widget, as a click there does.
    void tapAt(QPointF point);

    void _fit(QSizeF content, QSizeF viewport, bool compact);
    void _zoom(QSizeF viewport, qreal factor);
    void _foldAll(bool fold);
    void _toggle(const MindNode &node);
    // Zooms by factor keeping the scene point under the widget point still.
    void zoomAt(QPointF point, qreal factor);
    void panBy(QPointF delta);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void retranslate() override;
    void themeChanged() override;

private:
    void _build();
    void _syncControls();
    void _placeControls();
    void _tapNode(MindNode *node, QPointF scenePoint);
    MindNode *_nodeAt(QPointF scenePoint) const;
    QPointF _toScene(QPointF point) const;
    void _setView(qreal scale, QPointF translation);
    void _paintCard(QPainter &p, const AppColors &c, const MindNode &node) const;

    Fields _fields;
    QSet<QString> _folded;
    bool _autoFolded = false;
    std::optional<QSizeF> _lastViewport;
    bool _needsFit = true;
    qreal _scale = 1;
    QPointF _translation;
    QSizeF _content;
    std::vector<MindNode *> _visible;
    std::vector<MindLink> _links;
    qreal _arcReach = 0;
    mind_map::LabelLines _lines;
    mutable QHash<const MindNode *, std::vector<QStaticText>> _texts; // the lines, prepared for painting
    QWidget *_controls;
    QHash<QString, IconButton *> _buttons;
    std::optional<QPointF> _pressAt;
    QPointF _lastDrag;
    bool _dragging = false;
    QPointer<QWidget> _window; // whose height sets the canvas's own
};

// The full-screen page of a map: its title in the bar and a canvas of its own
// (own folds and zoom) filling the page.
class MindMapPage : public KitWidget {
    Q_OBJECT
public:
    MindMapPage(const QString &title, MindMapCanvas::Fields fields, QWidget *parent = nullptr);
    MindMapCanvas *canvas() const { return _canvas; }

private:
    MindMapCanvas *_canvas;
};
