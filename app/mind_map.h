#pragma once

#include "core/json.h"

#include <QColor>
#include <QPainterPath>
#include <QHash>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct Library;

// One idea of a mind map: the root (the map's title), a concept (a branch:
// the heading of the items that name it) or one of its key points. A node
// owns its children.
class MindNode {
public:
    MindNode(int depth, QString id, QString label, QString detail = {}, const json::Object *item = nullptr,
             QStringList pageIds = {});

    QString id;
    QString label;
    QString detail; // the concept's body for a branch, "" otherwise
    int depth;
    const json::Object *item; // the (first) study item behind a branch or key point (owned by the caller)
    QStringList pageIds;      // the pages of the items behind it
    std::vector<std::unique_ptr<MindNode>> children;
    MindNode *parent = nullptr;
    int branch = 0; // index of the node's subtree among the root's children
    // Written by every layout.
    QSizeF size;
    QPointF position;
    qreal subtreeHeight = 0;

    MindNode *addChild(std::unique_ptr<MindNode> child);
    bool isAncestorOf(const MindNode *other) const;
    bool hasChildren() const { return !children.empty(); }
};

// A cross link between two nodes of the tree, outside its edges.
struct MindLink {
    MindNode *from;
    MindNode *to;
    QString label;
    bool isExplicit; // read from a page's visual reading; false when a concept's key point names the other end
};

// The tree and its cross links (at most 14). Made afresh from study items,
// never stored.
class MindMapModel {
public:
    MindMapModel(std::unique_ptr<MindNode> root, std::vector<MindLink> links);

    MindNode &root() const { return *_root; }
    const std::vector<MindLink> &links() const { return _links; }
    // Every node in pre-order, root first.
    std::vector<MindNode *> nodes() const;
    // The links that start or end at the node, in link order.
    std::vector<MindLink> linksOf(const MindNode *node) const;
    // The node of that id, or null.
    MindNode *find(const QString &id) const;

    // Written by every layout: how far a link between two nodes of one
    // column reaches out of it for each unit of half the distance between
    // them (one ratio for the whole map, so that such links nest).
    qreal arcReach = 0;

private:
    std::unique_ptr<MindNode> _root;
    std::vector<MindLink> _links;
};

namespace mind_map {

inline constexpr int maxLinks = 14;
inline constexpr qreal siblingGap = 14;
inline constexpr qreal columnGap = 44;
inline constexpr qreal textMargin = 24;
inline constexpr qreal foldRoom = 22;
inline constexpr qreal minNodeHeight = 40;

// Names the page of an item; "" when it has no name.
using SourceName = std::function<QString(const json::Object &item)>;

// The map of the study items under the title, by concept: items whose
// headings name the same concept make one branch (with the pages and the key
// points of them all), and each concept shows once. A key point that names
// another concept, or one that an earlier branch holds, becomes a link to it;
// with a library, relation lines of the pages' saved visual readings give
// links too (those first, at most maxLinks in all). Related concepts stand
// next to each other, so that their links nest rather than cross. The items
// must outlive the model (its nodes point into them).
MindMapModel buildMindMap(const QString &title, const json::Array &items, const Library *library);

// Items for the pages (page sources: "id", "text") that no item comes from
// and whose text holds a concept or two (three search terms at most): the
// concept named by the page's words, with the page's text as its body.
json::Array conceptsOfPagesLeftOut(const json::Array &items, const json::Array &pages);

// The label lines of each laid-out node, as drawn.
using LabelLines = QHash<const MindNode *, QStringList>;

// How a node's label fits a width: its lines (at most maxLines, the last cut
// when the label is longer) and the height of one line. The view that draws
// the labels measures them.
struct LabelFit {
    QStringList lines;
    qreal lineHeight = 0;
};
using FitLabel = std::function<LabelFit(const MindNode &node, qreal width, int maxLines)>;

// Lays the visible tree out from left to right (children of folded ids are
// hidden), writing size, position and subtreeHeight into the visible nodes;
// gives the map's width and height. compact: the narrow column widths.
QSizeF layoutMindMap(MindMapModel &model, const QSet<QString> &folded, bool compact, const FitLabel &fit,
                     LabelLines *lines = nullptr);

// The dashed curve of a laid-out link and the point its label is centred
// above. Ends in one column are joined by half an ellipse beside it (in the
// gap before the first column, after any other), as wide as arcReach times
// half their distance: all of one shape, such arcs nest and never cross
// unless their ends interleave. Others go from the facing edges of the two
// nodes.
struct LinkCurve {
    QPainterPath path;
    QPointF labelAt;
};
LinkCurve linkCurve(const MindLink &link, qreal arcReach);

// The width of a column and the left edge of a depth's column.
qreal columnWidth(int depth, bool compact);
qreal columnX(int depth, bool compact);
// At most 5 label lines for the root, 4 for the others.
int maxLines(const MindNode &node);

// The string entries of a list under key (absent or not a list: none).
QStringList _strings(const json::Object &o, std::string_view key);

// The opaque colour of a branch index.
QColor _branchColor(int branch);

// The relation pattern of a visual reading's connection lines.
const class QRegularExpression &_relation();

} // namespace mind_map
