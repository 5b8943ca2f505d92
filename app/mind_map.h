#pragma once

#include "core/json.h"

#include <QColor>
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

// One idea of a mind map: the root (the map's title), a page, an item's
// heading (a branch) or one of its key points. A node owns its children.
class MindNode {
public:
    MindNode(int depth, QString id, QString label, QString detail = {}, const json::Object *item = nullptr,
             QStringList pageIds = {});

    QString id;
    QString label;
    QString detail; // the item's body for a branch, "" otherwise
    int depth;
    const json::Object *item; // the study item behind a branch or key point (owned by the caller)
    QStringList pageIds;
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
    bool isExplicit; // read from a page's visual reading; false when inferred from equal concept keys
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

// The map of the study items under the title. The items must outlive the
// model (its nodes point into them). With a library, relation lines of the
// pages' saved visual readings give explicit links.
MindMapModel buildMindMap(const QString &title, const json::Array &items, const Library *library,
                          const SourceName &sourceName);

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
