#include "mind_map.h"

#include "core/json_read.h"
#include "models.h"
#include "study/knowledge.h"
#include "text/text_analysis.h"

#include <QRegularExpression>

#include <algorithm>

using json::Array;
using json::Object;
using json::Value;

MindNode::MindNode(int depth, QString id, QString label, QString detail, const Object *item, QStringList pageIds)
    : id(std::move(id)), label(std::move(label)), detail(std::move(detail)), depth(depth), item(item),
      pageIds(std::move(pageIds))
{
}

MindNode *MindNode::addChild(std::unique_ptr<MindNode> child)
{
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

bool MindNode::isAncestorOf(const MindNode *other) const
{
    for (const MindNode *n = other ? other->parent : nullptr; n; n = n->parent)
        if (n == this)
            return true;
    return false;
}

MindMapModel::MindMapModel(std::unique_ptr<MindNode> root, std::vector<MindLink> links)
    : _root(std::move(root)), _links(std::move(links))
{
}

namespace {

std::vector<MindNode *> preorder(MindNode *root)
{
    std::vector<MindNode *> out;
    std::vector<MindNode *> stack{root};
    while (!stack.empty()) {
        MindNode *n = stack.back();
        stack.pop_back();
        out.push_back(n);
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

} // namespace

std::vector<MindNode *> MindMapModel::nodes() const { return preorder(_root.get()); }

std::vector<MindLink> MindMapModel::linksOf(const MindNode *node) const
{
    std::vector<MindLink> out;
    for (const MindLink &l : _links)
        if (l.from == node || l.to == node)
            out.push_back(l);
    return out;
}

MindNode *MindMapModel::find(const QString &id) const
{
    for (MindNode *n : nodes())
        if (n->id == id)
            return n;
    return nullptr;
}

namespace mind_map {

// The string entries of a list under key (absent or not a list: none).
QStringList _strings(const Object &o, std::string_view key)
{
    QStringList out;
    const Value *v = o.if_contains(key);
    if (v && v->is_array())
        for (const Value &e : v->get_array())
            if (e.is_string())
                out.append(json::qstr(e.get_string()));
    return out;
}

namespace {

QString textOf(const Object &o, std::string_view key) { return json_read::stringIfText(o, key); }


// Nodes that may carry a cross link, in pre-order, with their concept keys
// computed once.
struct Candidates {
    std::vector<MindNode *> nodes;
    QStringList keys;

    MindNode *match(const QString &text) const
    {
        const QString key = text_analysis::conceptKey(text);
        if (key.size() < 3)
            return nullptr;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (keys[qsizetype(i)] == key)
                return nodes[i];
        for (size_t i = 0; i < nodes.size(); ++i) {
            const QString &k = keys[qsizetype(i)];
            if (k.size() >= 3 && (k.contains(key) || key.contains(k)))
                return nodes[i];
        }
        return nullptr;
    }
};

bool linkable(const std::vector<MindLink> &links, const MindNode *a, const MindNode *b)
{
    if (a == b || a->isAncestorOf(b) || b->isAncestorOf(a))
        return false;
    return std::none_of(links.begin(), links.end(), [&](const MindLink &l) {
        return (l.from == a && l.to == b) || (l.from == b && l.to == a);
    });
}

void readRelations(const QString &reading, const Candidates &candidates, std::vector<MindLink> &links)
{
    static const QString heading = QStringLiteral("Connections / Conexiones:");
    const qsizetype at = reading.indexOf(heading);
    if (at < 0)
        return;
    const QStringList lines = reading.mid(at).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1Char('[')) || links.size() >= size_t(maxLinks))
            return;
        const QRegularExpressionMatch m = _relation().match(line.trimmed());
        if (!m.hasMatch())
            continue;
        MindNode *a = candidates.match(m.captured(1));
        MindNode *b = candidates.match(m.captured(2));
        if (a && b && linkable(links, a, b))
            links.push_back({a, b, m.captured(3), true});
    }
}

} // namespace

const QRegularExpression &_relation()
{
    static const QRegularExpression pattern(QStringLiteral("^(.+?)\\s*\u2192\\s*(.+?)(?::\\s*(.+?))?\\.?$"));
    return pattern;
}

MindMapModel buildMindMap(const QString &title, const Array &items, const Library *library,
                          const SourceName &sourceName)
{
    auto root = std::make_unique<MindNode>(0, QStringLiteral("root"), title);

    // Items grouped by their first source page, pages in order of first appearance.
    QStringList pageOrder;
    std::vector<std::vector<const Object *>> groups;
    for (const Value &v : items) {
        const Object *item = v.if_object();
        if (!item)
            continue;
        const QStringList ids = _strings(*item, "sourceIds");
        const QString page = ids.isEmpty() ? QString() : ids.first();
        qsizetype at = pageOrder.indexOf(page);
        if (at < 0) {
            at = pageOrder.size();
            pageOrder.append(page);
            groups.emplace_back();
        }
        groups[size_t(at)].push_back(item);
    }
    const bool withPages = pageOrder.size() >= 2 && bool(sourceName);

    int k = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const QString &page = pageOrder[qsizetype(g)];
        MindNode *parent = root.get();
        if (withPages)
            parent = root->addChild(std::make_unique<MindNode>(1, QStringLiteral("p") + page,
                                                               sourceName(*groups[g].front()), QString(), nullptr,
                                                               QStringList{page}));
        for (const Object *item : groups[g]) {
            const QStringList pageIds = _strings(*item, "sourceIds");
            MindNode *branch = parent->addChild(std::make_unique<MindNode>(
                parent->depth + 1, QStringLiteral("b") + QString::number(k++), textOf(*item, "heading").trimmed(),
                textOf(*item, "body").trimmed(), item, pageIds));
            for (const QString &point : _strings(*item, "keyPoints")) {
                const QString label = point.trimmed();
                if (label.isEmpty())
                    continue;
                branch->addChild(std::make_unique<MindNode>(parent->depth + 2, QStringLiteral("l") + QString::number(k++),
                                                            label, QString(), item, pageIds));
            }
        }
    }

    for (size_t i = 0; i < root->children.size(); ++i) {
        std::vector<MindNode *> stack{root->children[i].get()};
        while (!stack.empty()) {
            MindNode *n = stack.back();
            stack.pop_back();
            n->branch = int(i);
            for (auto &c : n->children)
                stack.push_back(c.get());
        }
    }

    Candidates candidates;
    for (MindNode *n : preorder(root.get()))
        if (n->item) {
            candidates.nodes.push_back(n);
            candidates.keys.append(text_analysis::conceptKey(n->label));
        }

    std::vector<MindLink> links;
    if (library)
        for (const QString &page : pageOrder) {
            const auto found = knowledge::findPage(*library, page);
            if (!found)
                continue;
            if (const std::optional<QString> reading = knowledge::visualTextOf(*library, *found->second))
                readRelations(*reading, candidates, links);
        }

    // Nodes of equal concept keys, chained in candidate order.
    QStringList keyOrder;
    std::vector<std::vector<MindNode *>> sameKey;
    for (size_t i = 0; i < candidates.nodes.size(); ++i) {
        const QString &key = candidates.keys[qsizetype(i)];
        if (key.size() < 3)
            continue;
        qsizetype at = keyOrder.indexOf(key);
        if (at < 0) {
            at = keyOrder.size();
            keyOrder.append(key);
            sameKey.emplace_back();
        }
        sameKey[size_t(at)].push_back(candidates.nodes[i]);
    }
    for (const auto &group : sameKey)
        for (size_t m = 1; m < group.size() && links.size() < size_t(maxLinks); ++m)
            if (linkable(links, group[m - 1], group[m]))
                links.push_back({group[m - 1], group[m], QString(), false});

    return MindMapModel(std::move(root), std::move(links));
}

qreal columnWidth(int depth, bool compact)
{
    static constexpr qreal regular[] = {210, 220, 250, 230};
    static constexpr qreal narrow[] = {150, 168, 176, 168};
    const int i = std::clamp(depth, 0, 3);
    return compact ? narrow[i] : regular[i];
}

qreal columnX(int depth, bool compact)
{
    qreal x = 0;
    for (int d = 0; d < depth; ++d)
        x += columnWidth(d, compact) + columnGap;
    return x;
}

int maxLines(const MindNode &node) { return node.depth == 0 ? 5 : 4; }

QColor _branchColor(int branch)
{
    static const QColor palette[] = {QColor(0x1B6E64), QColor(0x4A6A9B), QColor(0xB26D4B), QColor(0x7B689B),
                                     QColor(0xB05D6F), QColor(0x6C7A44), QColor(0x2F3B3E), QColor(0xB4976A)};
    return palette[((branch % 8) + 8) % 8];
}

namespace {

struct Layout {
    const QSet<QString> &folded;
    bool compact;
    const FitLabel &fit;
    LabelLines *lines;
    qreal width = 0;

    bool open(const MindNode &n) const { return n.hasChildren() && !folded.contains(n.id); }

    void measure(MindNode &n)
    {
        const qreal w = columnWidth(n.depth, compact);
        const qreal textWidth = w - textMargin - (n.hasChildren() ? foldRoom : 0);
        LabelFit label = fit(n, textWidth, maxLines(n));
        n.size = QSizeF(w, std::max(minNodeHeight,
                                    std::max<qsizetype>(1, label.lines.size()) * label.lineHeight + textMargin));
        if (lines)
            lines->insert(&n, std::move(label.lines));
        qreal block = 0;
        int count = 0;
        if (open(n))
            for (auto &c : n.children) {
                measure(*c);
                block += c->subtreeHeight;
                ++count;
            }
        if (count > 1)
            block += siblingGap * (count - 1);
        n.subtreeHeight = std::max(n.size.height(), block);
    }

    void place(MindNode &n, qreal top)
    {
        n.position = QPointF(columnX(n.depth, compact), top + (n.subtreeHeight - n.size.height()) / 2);
        width = std::max(width, n.position.x() + n.size.width());
        if (!open(n))
            return;
        qreal block = -siblingGap;
        for (auto &c : n.children)
            block += c->subtreeHeight + siblingGap;
        qreal y = top + (n.subtreeHeight - block) / 2;
        for (auto &c : n.children) {
            place(*c, y);
            y += c->subtreeHeight + siblingGap;
        }
    }
};

} // namespace

QSizeF layoutMindMap(MindMapModel &model, const QSet<QString> &folded, bool compact, const FitLabel &fit,
                     LabelLines *lines)
{
    Layout layout{folded, compact, fit, lines};
    if (lines)
        lines->clear();
    layout.measure(model.root());
    layout.place(model.root(), 0);
    return QSizeF(layout.width, model.root().subtreeHeight);
}

} // namespace mind_map
