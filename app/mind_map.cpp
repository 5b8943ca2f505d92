#include "mind_map.h"

#include "core/json_read.h"
#include "models.h"
#include "study/knowledge.h"
#include "text/text_analysis.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <numeric>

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

} // namespace

const QRegularExpression &_relation()
{
    static const QRegularExpression pattern(QStringLiteral("^(.+?)\\s*\u2192\\s*(.+?)(?::\\s*(.+?))?\\.?$"));
    return pattern;
}

namespace {

// The key two labels share when they name the same concept: the concept key,
// or for a short one (a symbol, "pH") the folded label itself.
QString keyOf(const QString &label)
{
    const QString key = text_analysis::conceptKey(label);
    return key.size() >= 3 ? key : text_analysis::fold(label.trimmed());
}

// A key point of a concept: the first item that named it, and the pages of
// the items that did.
struct Point {
    QString key, label;
    const Object *item;
    QStringList pageIds;
};

// One concept of the map: the items whose headings share its key.
struct Concept {
    QString key, label, detail;
    const Object *item; // the first
    QStringList pageIds;
    std::vector<Point> points;
};

// Two ends of a relation: a concept, and one of its points or none.
struct End {
    int owner = -1;
    int point = -1;
    bool operator==(const End &) const = default;
};

struct Relation {
    End a, b;
    QString label;
    bool isExplicit;
};

void addPages(QStringList &to, const QStringList &ids)
{
    for (const QString &id : ids)
        if (!to.contains(id))
            to.append(id);
}

// The end a relation line's text names: first a concept or point whose key is
// the text's, then one whose key holds it or is held in it.
std::optional<End> endNamed(const std::vector<Concept> &concepts, const QString &text)
{
    const QString key = text_analysis::conceptKey(text);
    if (key.size() < 3)
        return std::nullopt;
    for (int exact = 1; exact >= 0; --exact)
        for (int c = 0; c < int(concepts.size()); ++c) {
            const auto fits = [&](const QString &k) {
                return exact ? k == key : k.size() >= 3 && (k.contains(key) || key.contains(k));
            };
            if (fits(concepts[size_t(c)].key))
                return End{c, -1};
            for (int p = 0; p < int(concepts[size_t(c)].points.size()); ++p)
                if (fits(concepts[size_t(c)].points[size_t(p)].key))
                    return End{c, p};
        }
    return std::nullopt;
}

// The concepts, in the order their items come; an item of a concept already
// there adds its pages and key points to it. pageOrder gets each item's first
// page, once.
struct Concepts {
    std::vector<Concept> list;
    QHash<QString, int> byKey;
    QStringList pageOrder;
};

Concepts conceptsOf(const Array &items)
{
    Concepts out;
    std::vector<Concept> &concepts = out.list;
    for (const Value &v : items) {
        const Object *item = v.if_object();
        if (!item)
            continue;
        const QStringList pageIds = _strings(*item, "sourceIds");
        addPages(out.pageOrder, pageIds.mid(0, 1));
        const QString label = textOf(*item, "heading").trimmed();
        const QString key = keyOf(label);
        int c = out.byKey.value(key, -1);
        if (c < 0) {
            c = int(concepts.size());
            out.byKey.insert(key, c);
            concepts.push_back(Concept{key, label, textOf(*item, "body").trimmed(), item, {}, {}});
        }
        Concept &into = concepts[size_t(c)];
        addPages(into.pageIds, pageIds);
        if (into.detail.isEmpty())
            into.detail = textOf(*item, "body").trimmed();
        for (const QString &entry : _strings(*item, "keyPoints")) {
            const QString point = entry.trimmed();
            const QString pointKey = keyOf(point);
            if (point.isEmpty() || pointKey == key)
                continue;
            auto same = std::find_if(into.points.begin(), into.points.end(),
                                     [&](const Point &p) { return p.key == pointKey; });
            if (same == into.points.end())
                into.points.push_back(Point{pointKey, point, item, pageIds});
            else
                addPages(same->pageIds, pageIds);
        }
    }
    return out;
}

// Each concept once: a key point that is another concept, or that an earlier
// concept holds already, leaves its concept's points and becomes a relation to
// it (the relations returned).
std::vector<Relation> keepEachConceptOnce(Concepts &concepts)
{
    std::vector<Relation> mentions;
    QHash<QString, End> pointOf;
    for (int c = 0; c < int(concepts.list.size()); ++c) {
        std::vector<Point> kept;
        for (Point &point : concepts.list[size_t(c)].points) {
            if (const int other = concepts.byKey.value(point.key, -1); other >= 0)
                mentions.push_back({End{c, -1}, End{other, -1}, QString(), false});
            else if (const auto held = pointOf.constFind(point.key); held != pointOf.constEnd())
                mentions.push_back({End{c, -1}, *held, QString(), false});
            else {
                pointOf.insert(point.key, End{c, int(kept.size())});
                kept.push_back(std::move(point));
            }
        }
        concepts.list[size_t(c)].points = std::move(kept);
    }
    return mentions;
}

// The relations that the pages' saved visual readings name, page by page.
std::vector<Relation> relationsRead(const Concepts &concepts, const Library &library)
{
    static const QString heading = QStringLiteral("Connections / Conexiones:");
    std::vector<Relation> relations;
    for (const QString &page : concepts.pageOrder) {
        const auto found = knowledge::findPage(library, page);
        const std::optional<QString> reading = found ? knowledge::visualTextOf(library, *found->second) : std::nullopt;
        const qsizetype at = reading ? reading->indexOf(heading) : -1;
        if (at < 0)
            continue;
        const QStringList lines = reading->mid(at).split(QLatin1Char('\n'));
        for (qsizetype i = 1; i < lines.size() && !lines[i].startsWith(QLatin1Char('[')); ++i) {
            const QRegularExpressionMatch m = _relation().match(lines[i].trimmed());
            if (!m.hasMatch())
                continue;
            const std::optional<End> a = endNamed(concepts.list, m.captured(1));
            const std::optional<End> b = endNamed(concepts.list, m.captured(2));
            if (a && b)
                relations.push_back({*a, *b, m.captured(3), true});
        }
    }
    return relations;
}

// The tree of concepts: each one's parent (-1: the root) and level, and the
// concepts under each ([count]: the root's).
struct Tree {
    std::vector<int> parent, level;
    std::vector<std::vector<int>> under;

    bool isAncestor(int a, int of) const
    {
        for (int p = parent[size_t(of)]; p >= 0; p = parent[size_t(p)])
            if (p == a)
                return true;
        return false;
    }
};

// Heavier concepts first (more pages, more relations); a concept goes under
// the heaviest concept placed before it that names it or that it names (two
// concept levels at most, six concepts under one), or else on the root. The
// relation it hangs by is then shown by the tree itself. A relation read from
// a page keeps its words as a link of its own.
Tree treeOf(const std::vector<Concept> &concepts, const std::vector<Relation> &relations)
{
    const int count = int(concepts.size());
    std::vector<QSet<int>> related(static_cast<size_t>(count)), named(static_cast<size_t>(count));
    for (const Relation &r : relations)
        if (r.a.owner != r.b.owner) {
            auto &into = r.isExplicit ? named : related;
            into[size_t(r.a.owner)].insert(r.b.owner);
            into[size_t(r.b.owner)].insert(r.a.owner);
        }
    std::vector<int> weight(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c)
        weight[size_t(c)] = int(concepts[size_t(c)].pageIds.size() + related[size_t(c)].size() + named[size_t(c)].size());
    std::vector<int> heaviest(static_cast<size_t>(count));
    std::iota(heaviest.begin(), heaviest.end(), 0);
    std::stable_sort(heaviest.begin(), heaviest.end(),
                     [&](int a, int b) { return weight[size_t(a)] > weight[size_t(b)]; });
    Tree tree{std::vector<int>(static_cast<size_t>(count), -1), std::vector<int>(static_cast<size_t>(count), 0),
              std::vector<std::vector<int>>(static_cast<size_t>(count) + 1)};
    for (const int c : heaviest) {
        int best = -1;
        for (const int q : related[size_t(c)])
            if (tree.level[size_t(q)] == 1 && tree.under[size_t(q)].size() < 6 && !named[size_t(c)].contains(q)
                && (best < 0 || weight[size_t(q)] > weight[size_t(best)]
                    || (weight[size_t(q)] == weight[size_t(best)] && q < best)))
                best = q;
        tree.parent[size_t(c)] = best;
        tree.level[size_t(c)] = best < 0 ? 1 : tree.level[size_t(best)] + 1;
        tree.under[size_t(best < 0 ? count : best)].push_back(c);
    }
    for (auto &list : tree.under)
        std::sort(list.begin(), list.end()); // in the order they came, to start with
    return tree;
}

// The links: read relations first, then the concepts' mentions of one
// another, while there is room; none that the tree shows already, none
// between a node and one above it, none twice.
std::vector<Relation> linksShown(const std::vector<Relation> &relations, const Tree &tree)
{
    std::vector<Relation> kept;
    for (const Relation &r : relations) {
        if (kept.size() >= size_t(maxLinks))
            break;
        const auto above = [&](const End &x, const End &y) {
            return x.point < 0 && (tree.isAncestor(x.owner, y.owner) || (x.owner == y.owner && y.point >= 0));
        };
        const bool twice = std::any_of(kept.begin(), kept.end(), [&](const Relation &k) {
            return (k.a == r.a && k.b == r.b) || (k.a == r.b && k.b == r.a);
        });
        if (r.a != r.b && !above(r.a, r.b) && !above(r.b, r.a) && !twice)
            kept.push_back(r);
    }
    return kept;
}

// Whether two drawn lines (each a polyline) cross.
bool linesCross(const std::vector<QPointF> &p, const std::vector<QPointF> &q)
{
    const auto side = [](QPointF a, QPointF b, QPointF c) {
        const qreal d = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
        return (d > 1e-9) - (d < -1e-9);
    };
    for (size_t i = 0; i + 1 < p.size(); ++i)
        for (size_t j = 0; j + 1 < q.size(); ++j)
            if (side(p[i], p[i + 1], q[j]) * side(p[i], p[i + 1], q[j + 1]) < 0
                && side(q[j], q[j + 1], p[i]) * side(q[j], q[j + 1], p[i + 1]) < 0)
                return true;
    return false;
}

// What an order of the tree costs drawn: its link crossings first, then the
// links' length down the map.
class LinkCost {
public:
    LinkCost(const std::vector<Concept> &concepts, const Tree &tree, const std::vector<Relation> &links)
        : _concepts(concepts), _tree(tree), _links(links), _first(concepts.size()), _last(concepts.size()),
          _pointAt(concepts.size())
    {
    }

    qint64 operator()()
    {
        _place();
        // Each link as it is drawn, in columns across (a node from c to
        // c + 0.8) and places down: a line from the shallower node's right
        // edge to the deeper one's left edge, or for two nodes of one column
        // an arc beside it (before the first column, after the others).
        std::vector<std::vector<QPointF>> drawn;
        std::vector<std::pair<int, int>> ends; // places and columns of both ends, to tell links that meet
        for (const Relation &r : _links) {
            const int ca = _column(r.a), cb = _column(r.b), ya = _placeOf(r.a), yb = _placeOf(r.b);
            if (ca == cb) {
                const qreal x = ca == 1 ? ca : ca + 0.8, out = ca == 1 ? -0.1 : 0.1;
                drawn.push_back({QPointF(x, ya), QPointF(x + out, ya), QPointF(x + out, yb), QPointF(x, yb)});
            } else {
                const bool aFirst = ca < cb;
                drawn.push_back({QPointF((aFirst ? ca : cb) + 0.8, aFirst ? ya : yb), QPointF(aFirst ? cb : ca, aFirst ? yb : ya)});
            }
            ends.emplace_back(ya * 16 + ca, yb * 16 + cb);
        }
        qint64 crossings = 0, length = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            length += qint64(std::abs(drawn[i].back().y() - drawn[i].front().y()));
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                const auto [a1, a2] = ends[i];
                const auto [b1, b2] = ends[j];
                if (a1 != b1 && a1 != b2 && a2 != b1 && a2 != b2)
                    crossings += linesCross(drawn[i], drawn[j]);
            }
        }
        return crossings * 1'000'000 + length;
    }

private:
    // Each idea's place from top to bottom: a concept spans its subtree.
    void _place()
    {
        int next = 0;
        const std::function<void(int)> walk = [&](int c) {
            _first[size_t(c)] = next;
            _pointAt[size_t(c)].clear();
            for (size_t p = 0; p < _concepts[size_t(c)].points.size(); ++p)
                _pointAt[size_t(c)].push_back(next++);
            for (const int child : _tree.under[size_t(c)])
                walk(child);
            _last[size_t(c)] = std::max(_first[size_t(c)], next - 1);
            if (next == _first[size_t(c)])
                ++next;
        };
        for (const int c : _tree.under[_concepts.size()])
            walk(c);
    }
    // An end's place down the map and its column.
    int _placeOf(const End &e) const
    {
        return e.point < 0 ? _first[size_t(e.owner)] + _last[size_t(e.owner)]
                           : 2 * _pointAt[size_t(e.owner)][size_t(e.point)];
    }
    int _column(const End &e) const { return _tree.level[size_t(e.owner)] + (e.point < 0 ? 0 : 1); }

    const std::vector<Concept> &_concepts;
    const Tree &_tree;
    const std::vector<Relation> &_links;
    std::vector<int> _first, _last;
    std::vector<std::vector<int>> _pointAt;
};

// The order of the concepts under each parent. Drawn, the tree keeps that
// order from top to bottom, and two links cross when their ends interleave:
// single moves of a concept among its siblings are taken while they take a
// crossing away, or else bring linked ideas closer.
void orderSiblings(const std::vector<Concept> &concepts, Tree &tree, const std::vector<Relation> &links)
{
    LinkCost cost(concepts, tree, links);
    // Only concepts with a link end in them are worth moving.
    std::vector<bool> moving(concepts.size(), false);
    for (const Relation &r : links)
        for (const End &e : {r.a, r.b})
            for (int c = e.owner; c >= 0; c = tree.parent[size_t(c)])
                moving[size_t(c)] = true;
    qint64 best = cost();
    for (int pass = 0; pass < 20; ++pass) {
        bool better = false;
        for (std::vector<int> &siblings : tree.under)
            for (int i = 0; i < int(siblings.size()); ++i)
                for (int j = 0; j < int(siblings.size()); ++j) {
                    if (i == j || !moving[size_t(siblings[size_t(i)])])
                        continue;
                    const std::vector<int> before = siblings;
                    const int c = siblings[size_t(i)];
                    siblings.erase(siblings.begin() + i);
                    siblings.insert(siblings.begin() + j, c);
                    if (const qint64 now = cost(); now < best) {
                        best = now;
                        better = true;
                    } else {
                        siblings = before;
                    }
                }
        if (!better)
            break;
    }
}

// The nodes: a concept's key points, then the concepts under it; each node
// of the root's i-th branch has branch i. Then the links between them.
MindMapModel modelOf(const QString &title, const std::vector<Concept> &concepts, const Tree &tree,
                     const std::vector<Relation> &links)
{
    const size_t count = concepts.size();
    auto root = std::make_unique<MindNode>(0, QStringLiteral("root"), title);
    std::vector<MindNode *> branchOf(count, nullptr);
    std::vector<std::vector<MindNode *>> pointsOf(count);
    int k = 0;
    const std::function<void(int, MindNode *)> grow = [&](int c, MindNode *into) {
        const Concept &concept_ = concepts[size_t(c)];
        MindNode *node = into->addChild(std::make_unique<MindNode>(into->depth + 1,
                                                                   QStringLiteral("b") + QString::number(k++),
                                                                   concept_.label, concept_.detail, concept_.item,
                                                                   concept_.pageIds));
        branchOf[size_t(c)] = node;
        for (const Point &point : concept_.points)
            pointsOf[size_t(c)].push_back(node->addChild(std::make_unique<MindNode>(
                node->depth + 1, QStringLiteral("l") + QString::number(k++), point.label, QString(), point.item,
                point.pageIds)));
        for (const int child : tree.under[size_t(c)])
            grow(child, node);
    };
    for (const int c : tree.under[count])
        grow(c, root.get());
    for (size_t i = 0; i < root->children.size(); ++i) {
        std::vector<MindNode *> stack{root->children[i].get()};
        while (!stack.empty()) {
            MindNode *n = stack.back();
            stack.pop_back();
            n->branch = int(i);
            for (auto &child : n->children)
                stack.push_back(child.get());
        }
    }

    std::vector<MindLink> out;
    for (const Relation &r : links) {
        const auto nodeOf = [&](const End &e) {
            return e.point < 0 ? branchOf[size_t(e.owner)] : pointsOf[size_t(e.owner)][size_t(e.point)];
        };
        out.push_back({nodeOf(r.a), nodeOf(r.b), r.label, r.isExplicit});
    }
    return MindMapModel(std::move(root), std::move(out));
}

} // namespace

MindMapModel buildMindMap(const QString &title, const Array &items, const Library *library)
{
    Concepts concepts = conceptsOf(items);
    const std::vector<Relation> mentions = keepEachConceptOnce(concepts);
    std::vector<Relation> relations = library ? relationsRead(concepts, *library) : std::vector<Relation>();
    relations.insert(relations.end(), mentions.begin(), mentions.end());
    Tree tree = treeOf(concepts.list, relations);
    const std::vector<Relation> links = linksShown(relations, tree);
    orderSiblings(concepts.list, tree, links);
    return modelOf(title, concepts.list, tree, links);
}

Array conceptsOfPagesLeftOut(const Array &items, const Array &pages)
{
    QSet<QString> covered;
    for (const Value &v : items)
        if (const Object *item = v.if_object())
            for (const QString &id : _strings(*item, "sourceIds"))
                covered.insert(id);
    Array out;
    for (const Value &v : pages) {
        const Object *page = v.if_object();
        if (!page)
            continue;
        const QString id = textOf(*page, "id");
        const QString text = textOf(*page, "text").simplified();
        const QStringList terms = text_analysis::queryTerms(text);
        // A page of a concept or two: its words from the first to the last
        // that say something.
        if (id.isEmpty() || covered.contains(id) || terms.isEmpty() || terms.size() > 3)
            continue;
        qsizetype from = -1, to = -1;
        for (const auto &[start, end] : text_analysis::letterRuns(text)) {
            if (!terms.contains(text_analysis::fold(text.mid(start, end - start))))
                continue;
            if (from < 0)
                from = start;
            to = end;
        }
        if (from < 0)
            continue;
        QString label = text.mid(from, to - from);
        label[0] = label[0].toUpper();
        Object item;
        item["heading"] = json::val(label);
        item["body"] = json::val(text);
        item["keyPoints"] = Array();
        item["sourceIds"] = Array{json::val(id)};
        item["evidence"] = json::val(text);
        out.push_back(std::move(item));
    }
    return out;
}

namespace {

bool oneColumn(const MindLink &link) { return std::abs(link.from->position.x() - link.to->position.x()) < 1; }

} // namespace

LinkCurve linkCurve(const MindLink &link, qreal arcReach)
{
    const QRectF a(link.from->position, link.from->size);
    const QRectF b(link.to->position, link.to->size);
    if (oneColumn(link)) {
        // Two quarters of an ellipse, each a cubic curve, before the first
        // column (where only the root's curves run) and after the others
        // (away from the links that come in from the column before).
        constexpr qreal kappa = 0.5523;
        const bool before = link.from->depth <= 1;
        const qreal x = before ? a.left() : a.right();
        const qreal top = std::min(a.center().y(), b.center().y());
        const qreal bottom = std::max(a.center().y(), b.center().y());
        const qreal half = (bottom - top) / 2, middle = (top + bottom) / 2;
        const qreal reach = (before ? -1 : 1) * arcReach * half;
        QPainterPath path(QPointF(x, top));
        path.cubicTo(QPointF(x + reach * kappa, top), QPointF(x + reach, middle - half * kappa), QPointF(x + reach, middle));
        path.cubicTo(QPointF(x + reach, middle + half * kappa), QPointF(x + reach * kappa, bottom), QPointF(x, bottom));
        return {path, QPointF(x + reach, middle)};
    }
    const bool backwards = a.center().x() > b.center().x();
    const QPointF start = backwards ? QPointF(a.left(), a.center().y()) : QPointF(a.right(), a.center().y());
    const QPointF end = backwards ? QPointF(b.right(), b.center().y()) : QPointF(b.left(), b.center().y());
    const QPointF mid = (start + end) / 2;
    const QPointF control(mid.x() + 40, mid.y());
    QPainterPath path(start);
    path.quadTo(control, end);
    return {path, QPointF(control.x(), mid.y())};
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
    // The widest arc between two visible nodes of one column fills most of
    // the gap before the column.
    const auto visible = [&](const MindNode *n) {
        for (const MindNode *p = n->parent; p; p = p->parent)
            if (folded.contains(p->id))
                return false;
        return true;
    };
    qreal widest = 0;
    for (const MindLink &link : model.links())
        if (visible(link.from) && visible(link.to) && oneColumn(link))
            widest = std::max(widest, std::abs(link.from->position.y() + link.from->size.height() / 2 -
                                               link.to->position.y() - link.to->size.height() / 2) / 2);
    model.arcReach = widest > 0 ? (columnGap - 6) / widest : 0;
    return QSizeF(layout.width, model.root().subtreeHeight);
}

} // namespace mind_map
