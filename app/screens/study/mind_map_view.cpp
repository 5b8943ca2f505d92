/*
 * Shows a study set as a mind map, either as a zoomable canvas of cards or as an indented outline,
 * with a details sheet for each card that has an item. MindMapView turns its fields into a shared
 * MapData and hands it to the canvas, the outline and the full-screen page, so they all read one
 * model. In MindMapCanvas, a change of size, folds or fields goes through _build(), which lays the
 * tree out, fits the view when needed and lists the visible nodes and links. Painting, hit testing
 * and the accessibility classes then work from that list. Zooming and panning change just the
 * scale and translation, which map scene coordinates to widget coordinates.
 */
#include "screens/study/mind_map_view.h"

#include "app_language.h"
#include "core/json_read.h"
#include "models.h"
#include "screens/home/shell_parts.h"
#include "study/knowledge.h"
#include "ui/app_shadow.h"
#include "ui/app_type.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/elided_lines.h"
#include "ui/components/icon_button.h"
#include "ui/components/pressable.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/source_info_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetricsF>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QScreen>
#include <QStaticText>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using json::Array;
using json::Object;
using json::Value;

namespace {

QString textOf(const Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

// Works on a copy, so the shared style passed in keeps its own weight.
TextStyle styled(const TextStyle &base, int weight)
{
    TextStyle s = base;
    s.font.setWeight(QFont::Weight(weight));
    return s;
}

// Multiplies the colour's own alpha instead of replacing it: a colour at 0.5 with alpha 0.8 comes
// out at 0.4.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

// Mixes the two colours channel by channel into an opaque one, ignoring their own alphas. With
// alpha 0.16, a channel of 1.0 over 0.5 gives 0.16 + 0.42 = 0.58.
QColor over(const QColor &top, qreal alpha, const QColor &bottom)
{
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

// Leaf: no children and an item (key points and lone branches).
bool isLeaf(const MindNode &n) { return !n.hasChildren() && n.item; }

// The heading of a sheet or outline section: translated, upper-cased.
AppText *sectionHeading(const QString &spanish)
{
    auto *heading = new AppText(spanish, AppType::labelSmall());
    heading->setUpperCase(true);
    heading->setColorRole(ColorRole::inkSoft);
    return heading;
}

// The source button of an item (outline rows and the details sheet).
SourceInfoButton *sourceButton(const MindNode &node, const mind_map::SourceName &sourceName,
                               const mind_map::OpenPage &openPage)
{
    // The node must have an item, since it is dereferenced below. The callback stays empty when
    // pages cannot be opened or the node names no page. Otherwise it holds copies of the function
    // and the first page id, because the button outlives this call.
    std::function<void()> onOpen;
    if (openPage && !node.pageIds.isEmpty()) {
        const QString page = node.pageIds.first();
        onOpen = [openPage, page] { openPage(page); };
    }
    return new SourceInfoButton(mind_map::sourceLabelOf(*node.item, sourceName), textOf(*node.item, "evidence"),
                                onOpen);
}

// A bullet of the outline: a filled dot of 6 for a leaf, a ring of 10 otherwise.
class Bullet : public KitWidget {
public:
    Bullet(QColor color, bool filled) : _color(color), _filled(filled)
    {
        // The extra 6 of height is the gap left above the mark, which moves it down towards the
        // middle of the first text line.
        setFixedSize(_filled ? 6 : 10, (_filled ? 6 : 10) + 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(_color);
            p.drawEllipse(QRectF(0, 6, 6, 6));
        } else {
            p.setPen(QPen(_color, 1.5));
            p.setBrush(Qt::NoBrush);
            // The pen is 1.5 wide and centred on the outline, so the ring is inset by 0.75. 8.5
            // plus one pen width fills the bullet's width of 10.
            p.drawEllipse(QRectF(0.75, 6.75, 8.5, 8.5));
        }
    }

private:
    QColor _color;
    bool _filled;
};

// The indented outline of the whole tree, then its links.
QWidget *buildOutline(const MindMapModel &model, const mind_map::SourceName &sourceName,
                      const mind_map::OpenPage &openPage)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("mind-map-outline"));
    auto *l = panel::column(box, 0);
    auto *title = new shell_parts::PlainText(model.root().label, AppType::title());
    title->setObjectName(QStringLiteral("mind-map-outline-title"));
    l->addWidget(title);
    l->addSpacing(12);
    for (const MindNode *node : model.nodes()) {
        // The root is already shown as the outline's title.
        if (node->depth == 0)
            continue;
        const bool leaf = isLeaf(*node);
        // A node without an item stands for a page. Together with leaf this gives three kinds of
        // row: a leaf in body text, a page in its branch colour, and an idea with children in the
        // title style.
        const bool page = !node->item;
        const QColor branch = mind_map::_branchColor(node->branch);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("mind-map-row-") + node->id);
        auto *rl = new QHBoxLayout(row);
        // Depth 1 starts at the left edge and each further level moves 20 to the right, so depth 3
        // is indented by 40.
        rl->setContentsMargins((node->depth - 1) * 20, leaf ? 4 : 12, 0, 0);
        rl->setSpacing(8);
        rl->addWidget(new Bullet(branch, leaf), 0, Qt::AlignTop);
        auto *texts = new QWidget;
        auto *tl = panel::column(texts, 2);
        TextStyle style = leaf   ? AppType::bodyMedium()
                          : page ? AppType::labelLarge().withColor(branch)
                                 : AppType::titleMedium();
        auto *label = new shell_parts::PlainText(node->label, style);
        label->setObjectName(QStringLiteral("mind-map-row-label"));
        tl->addWidget(label);
        if (!leaf && !page && !node->detail.isEmpty()) {
            auto *detail = new shell_parts::PlainText(node->detail, AppType::bodySmall());
            detail->setObjectName(QStringLiteral("mind-map-row-detail"));
            tl->addWidget(detail);
        }
        rl->addWidget(texts, 1);
        // sourceButton() dereferences the item, so page rows must not reach it. Leaves do have an
        // item but show no button here.
        if (!leaf && !page) {
            auto *source = sourceButton(*node, sourceName, openPage);
            source->setObjectName(QStringLiteral("mind-map-row-source"));
            rl->addWidget(source, 0, Qt::AlignTop);
        }
        l->addWidget(row);
    }
    if (!model.links().empty()) {
        l->addSpacing(16);
        auto *heading = sectionHeading(QStringLiteral("Conexiones"));
        heading->setObjectName(QStringLiteral("mind-map-outline-links"));
        l->addWidget(heading);
        for (const MindLink &link : model.links()) {
            l->addSpacing(4);
            // A link without a label is written as mutual, "A ↔ B". One with a label reads in its
            // direction, "A → B: label".
            const QString line = link.label.isEmpty()
                                     ? link.from->label + QStringLiteral(" ↔ ") + link.to->label
                                     : link.from->label + QStringLiteral(" → ") + link.to->label +
                                           QStringLiteral(": ") + link.label;
            auto *text = new shell_parts::PlainText(line, AppType::bodySmall());
            text->setObjectName(QStringLiteral("mind-map-outline-link"));
            l->addWidget(text);
        }
    }
    return box;
}

// A row of the details sheet that opens a page of the notes.
class PageRow : public Pressable {
public:
    PageRow(const QString &label, std::function<void()> onTap)
    {
        auto *face = new QWidget;
        auto *l = new QHBoxLayout(face);
        l->setContentsMargins(4, 8, 4, 8);
        l->setSpacing(12);
        auto *glyph = new IconGlyph;
        l->addWidget(glyph, 0, Qt::AlignVCenter);
        l->addWidget(new shell_parts::PlainText(label, AppType::bodySmall()), 1, Qt::AlignVCenter);
        setChild(face);
        // Without a callback the row stays plain text: it gets neither a tap action nor the hover
        // tint that would suggest one.
        if (onTap) {
            setOnTap(std::move(onTap));
            setHoverTint(ColorRole::ink, 10);
        }
        setSemanticLabel(label);
    }

private:
    class IconGlyph : public KitWidget {
    public:
        IconGlyph() { setFixedSize(20, 20); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            icons::paint(p, QRectF(rect()), QStringLiteral("link"), 20, colors().inkSoft);
        }
    };
};

// The pill of the canvas's control buttons.
class ControlPill : public KitWidget {
public:
    ControlPill()
    {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(4, 0, 4, 0);
        l->setSpacing(0);
        // The shape is computed from the current size when the caster asks for it, so the shadow
        // follows the pill as buttons are added or hidden.
        ShadowCaster::attach(this, [this] {
            return QList<ShadowShape>{{QRectF(rect()), height() / 2.0, AppShadow::of(this, 2), 1}};
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.line, 1));
        p.setBrush(c.surfaceRaised);
        // The half-pixel inset centres the 1-wide border on pixel centres and keeps it inside the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

// What assistive technologies see of a canvas: one button per visible
// card, labelled with the node's label; pressing it taps the card.
class CardAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps the node's id and a guarded canvas pointer rather than the node itself. Assistive
    // technologies may hold the interface after the map has been replaced or the canvas destroyed,
    // and every lookup then starts from the id again.
    CardAccessible(MindMapCanvas *canvas, QString id) : _canvas(canvas), _id(std::move(id)) {}

    // cardRect() gives an empty rectangle for a node that is folded away or gone, so such a card
    // reports itself as invalid and invisible without being unregistered.
    bool isValid() const override { return _canvas && _canvas->cardRect(_id).isValid(); }
    // A card is painted, not a widget, so there is no object to return. It is reached through the
    // canvas, which is its parent.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _canvas ? _canvas->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_canvas.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !_canvas)
            return QString();
        for (const MindNode *n : _canvas->visibleNodes())
            if (n->id == _id)
                return n->label;
        return QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!_canvas)
            return {};
        const QRect local = _canvas->cardRect(_id).toAlignedRect();
        // The card's rectangle already includes zoom and pan, so only the move from widget to
        // screen coordinates is left.
        return QRect(_canvas->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State st;
        st.invisible = !isValid();
        return st;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Without this cast, assistive technologies would not find the press action of the card.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        // Goes through the same path as a mouse tap. The centre lies left of the 22-unit fold
        // strip on any card wider than 44 units, so a press there opens the details of a card with
        // an item and folds or unfolds one without.
        if (action == pressAction() && isValid())
            _canvas->tapAt(_canvas->cardRect(_id).center());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<MindMapCanvas> _canvas;
    QString _id;
};

// Adds the painted cards to the canvas's accessible children. The real child widgets come first
// and the cards follow in the order of visibleNodes(), and childCount(), child() and
// indexOfChild() must agree on that order.
class CanvasAccessible : public QAccessibleWidget {
public:
    explicit CanvasAccessible(MindMapCanvas *canvas) : QAccessibleWidget(canvas, QAccessible::Grouping) {}
    ~CanvasAccessible() override
    {
        // The card interfaces were registered by child() and belong to no QObject, so they have to
        // be deleted here.
        for (QAccessible::Id id : std::as_const(_cards))
            QAccessible::deleteAccessibleInterface(id);
    }
    MindMapCanvas *canvas() const { return static_cast<MindMapCanvas *>(widget()); }
    int childCount() const override { return QAccessibleWidget::childCount() + int(canvas()->visibleNodes().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const auto &nodes = canvas()->visibleNodes();
        if (index - widgets >= int(nodes.size()))
            return nullptr;
        // With 1 child widget, index 3 is the card at position 2 of the visible nodes.
        const QString id = nodes[size_t(index - widgets)]->id;
        auto found = _cards.constFind(id);
        // Each id is registered once and then reused, so repeated queries return the same
        // interface and indexOfChild() can compare pointers. Entries of folded cards remain and
        // become valid again when the branch is opened.
        if (found == _cards.cend())
            found = _cards.insert(id, QAccessible::registerAccessibleInterface(new CardAccessible(canvas(), id)));
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }

private:
    // Node id to registered interface. It is mutable because the const child() fills it on demand.
    mutable QHash<QString, QAccessible::Id> _cards;
};

QAccessibleInterface *canvasFactory(const QString &, QObject *o)
{
    // Qt asks the factory about other objects as well. Null tells it to go on looking elsewhere.
    if (auto *canvas = qobject_cast<MindMapCanvas *>(o))
        return new CanvasAccessible(canvas);
    return nullptr;
}

} // namespace

namespace mind_map {

// Measuring in fitLabel() and drawing in _paintCard() must both take the style from here, or the
// lines would not fit the cards laid out for them.
const TextStyle &_style(const MindNode &node)
{
    if (node.depth == 0)
        return AppType::titleMedium(); // 17 / 24, 600
    if (node.hasChildren() || !node.item)
        return AppType::labelLarge(); // 14 / 18, 600
    return AppType::bodySmall();      // 14 / 20, 400
}

// The measuring function handed to layoutMindMap(). It breaks the label into at most maxLines
// lines of the given width and returns them with the line height.
LabelFit fitLabel(const MindNode &node, qreal width, int maxLines)
{
    const TextStyle &style = _style(node);
    return LabelFit{elided_lines::lines(node.label, style.font, width, maxLines), style.lineHeight};
}

namespace {

Array withPagesLeftOut(Array items, const Array &pages)
{
    // The range is evaluated once, before the first item is appended, so the added concepts are
    // worked out from the original items alone.
    for (Value &item : conceptsOfPagesLeftOut(items, pages))
        items.push_back(std::move(item));
    return items;
}

} // namespace

// The model is built from the member, which includes the added concepts. The parameter of the same
// name has been moved from by then, hence the explicit this->items.
MapData::MapData(const QString &title, Array items, const Array &pages, const Library *library)
    : items(withPagesLeftOut(std::move(items), pages)), model(buildMindMap(title, this->items, library))
{
}

// Falls back to the item's source ids joined with commas when there is no naming function or it
// returns an empty name.
QString sourceLabelOf(const Object &item, const SourceName &sourceName)
{
    const QString named = sourceName ? sourceName(item) : QString();
    return named.isEmpty() ? mind_map::_strings(item, "sourceIds").join(QStringLiteral(", ")) : named;
}

// The parameters are copied into the coroutine's frame, so the shared map stays alive, and with it
// the node, until the sheet closes, even if the view takes a new map meanwhile.
QCoro::Task<void> showNodeDetails(QWidget *context, const MindNode *node, std::shared_ptr<const MapData> map,
                                  const Library *library, OpenPage openPage, SourceName sourceName)
{
    if (!context || !node || !node->item)
        co_return;
    // A key point is explained by its parent: the sheet then shows the parent's detail and all of
    // its points. A node that has children, or whose parent is missing or has no item, is its own
    // branch.
    const MindNode *branchNode =
        !node->hasChildren() && node->parent && node->parent->item ? node->parent : node;
    std::vector<std::pair<QString, QString>> connections;
    // Each link is told from the tapped node's side, so the name kept is that of the other end.
    for (const MindLink &link : map->model.linksOf(node))
        connections.emplace_back((link.from == node ? link.to : link.from)->label, link.label);
    QStringList others;
    if (library) {
        const QSet<QString> own(node->pageIds.begin(), node->pageIds.end());
        // Takes at most the first four page ids found for this label.
        others = knowledge::pagesNaming(knowledge::savedConcepts(*library), node->label, own).mid(0, 4);
    }
    std::vector<std::pair<QString, QString>> pages; // id, label of pages that still exist
    // The library is dereferenced safely here because the list is empty without one. Ids that no
    // longer lead to a page are dropped, so fewer than four rows may appear.
    for (const QString &id : others)
        if (const auto found = knowledge::findPage(*library, id))
            pages.emplace_back(id, knowledge::sourceLabel(found->first.get(), *found->second));

    // The lists are gathered before the sheet is built and are captured by value, so the builder
    // does not depend on the library.
    auto sheet = core::showAppSheet<bool>(context, [=](QWidget *) -> QWidget * {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("mind-map-details"));
        auto *l = panel::column(box, 0);
        auto *head = new QWidget;
        auto *hl = new QHBoxLayout(head);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(8);
        auto *title = new shell_parts::PlainText(node->label, AppType::title());
        title->setObjectName(QStringLiteral("mind-map-details-title"));
        hl->addWidget(title, 1);
        auto *source = sourceButton(*node, sourceName, openPage);
        source->setObjectName(QStringLiteral("mind-map-details-source"));
        hl->addWidget(source, 0, Qt::AlignTop);
        l->addWidget(head);
        // Names the branch when the tapped card is one of its key points. For a branch itself the
        // title already says it.
        if (branchNode != node) {
            auto *branch = new shell_parts::PlainText(app_language::tr(QStringLiteral("Rama")) +
                                                          QStringLiteral(": ") + branchNode->label,
                                                      AppType::labelMedium(), Qt::AlignLeft, ColorRole::inkSoft);
            branch->setObjectName(QStringLiteral("mind-map-details-branch"));
            l->addWidget(branch);
        }
        if (!branchNode->detail.isEmpty()) {
            l->addSpacing(8);
            auto *detail = new shell_parts::PlainText(branchNode->detail, AppType::bodyLarge());
            detail->setObjectName(QStringLiteral("mind-map-details-body"));
            l->addWidget(detail);
        }
        for (const auto &child : branchNode->children) {
            l->addSpacing(8);
            auto *point = new shell_parts::PlainText(QStringLiteral("• ") + child->label,
                                                     styled(AppType::bodyMedium(), child.get() == node ? 700 : 400));
            point->setObjectName(child.get() == node ? QStringLiteral("mind-map-details-point-tapped")
                                                     : QStringLiteral("mind-map-details-point"));
            l->addWidget(point);
        }
        if (!connections.empty()) {
            l->addSpacing(16);
            auto *heading = sectionHeading(QStringLiteral("Conectado en este mapa con"));
            heading->setObjectName(QStringLiteral("mind-map-details-links"));
            l->addWidget(heading);
            for (const auto &[other, label] : connections) {
                l->addSpacing(4);
                auto *line = new shell_parts::PlainText(
                    label.isEmpty() ? QStringLiteral("↔ ") + other
                                    : QStringLiteral("→ ") + other + QStringLiteral(" (") + label + QLatin1Char(')'),
                    AppType::bodySmall());
                line->setObjectName(QStringLiteral("mind-map-details-link"));
                l->addWidget(line);
            }
        }
        if (!pages.empty()) {
            l->addSpacing(16);
            auto *heading = sectionHeading(QStringLiteral("También en tus apuntes"));
            heading->setObjectName(QStringLiteral("mind-map-details-pages"));
            l->addWidget(heading);
            for (const auto &[id, label] : pages) {
                std::function<void()> onTap;
                if (openPage) {
                    const QString page = id;
                    // A guarded pointer, since the row's callback must not keep the sheet alive or
                    // touch it once it is gone. The sheet is closed before the page opens, so it
                    // does not stay on top of the page.
                    QPointer<QWidget> sheetBox(box);
                    onTap = [sheetBox, openPage, page] {
                        if (sheetBox)
                            core::closeOverlay(sheetBox);
                        openPage(page);
                    };
                }
                auto *row = new PageRow(label, onTap);
                row->setObjectName(QStringLiteral("mind-map-details-page"));
                l->addWidget(row);
            }
        }
        return box;
    });
    (void)co_await std::move(sheet);
}

} // namespace mind_map

// ---- the view ----

MindMapView::MindMapView(Fields fields, QWidget *parent) : KitWidget(parent), _fields(std::move(fields))
{
    setObjectName(QStringLiteral("mind-map"));
    _layout = panel::column(this, 0);
    _map = std::make_shared<mind_map::MapData>(_fields.title, _fields.items, _fields.pages, _fields.library);
    // Counts how often a model was made. The count also rises in setFields(), but not when only
    // the mode or language changes.
    ++_modelBuilds;
    _build();
}

void MindMapView::setFields(Fields fields)
{
    // A new model is made only when the title, items or pages differ. Otherwise the existing map
    // is kept and just the widgets are rebuilt with the new fields.
    const bool remake = fields.title != _fields.title || fields.items != _fields.items || fields.pages != _fields.pages;
    _fields = std::move(fields);
    if (remake) {
        _map = std::make_shared<mind_map::MapData>(_fields.title, _fields.items, _fields.pages, _fields.library);
        ++_modelBuilds;
    }
    _build();
}

void MindMapView::setMode(const QString &mode)
{
    // Choosing the current mode again leaves the widgets as they are.
    if (mode == _mode)
        return;
    _mode = mode;
    _build();
}

void MindMapView::retranslate() { _build(); }

// Replaces the whole body: the mode row, the link count, and the map or the outline. The canvas
// alone is carried over from one body to the next.
void MindMapView::_build()
{
    if (_body) {
        // deleteLater() runs only when control returns to the event loop, so the old body is
        // hidden and taken out of the layout now to avoid showing both.
        _body->hide();
        _layout->removeWidget(_body);
        _body->deleteLater();
    }
    if (_canvas)
        _canvas->setParent(this); // the canvas keeps its folds and view across builds
    _body = new QWidget;
    auto *l = panel::column(_body, 0);

    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(12);
    QPointer<MindMapView> self(this);
    auto *pills = new SegmentedPills<QString>(
        {{QStringLiteral("map"), QStringLiteral("Mapa")}, {QStringLiteral("outline"), QStringLiteral("Esquema")}},
        _mode, [self](const QString &mode) {
            // The call is queued so that the pills' own handler has returned before setMode()
            // rebuilds the body that contains them. The view may be gone by then, hence the
            // guarded pointer.
            if (self)
                QMetaObject::invokeMethod(self, [self, mode] {
                    if (self)
                        self->setMode(mode);
                }, Qt::QueuedConnection);
        });
    pills->setObjectName(QStringLiteral("mind-map-mode"));
    rl->addWidget(pills, 0, Qt::AlignVCenter);
    // A map without links shows no count.
    if (const size_t links = _map->model.links().size()) {
        auto *count = new shell_parts::PlainText(
            translate(QStringLiteral("{0} conexiones")).replace(QStringLiteral("{0}"), QString::number(links)),
            AppType::labelMedium(), Qt::AlignLeft, ColorRole::inkSoft);
        count->setObjectName(QStringLiteral("mind-map-link-count"));
        rl->addWidget(count, 0, Qt::AlignVCenter);
    }
    rl->addStretch(1);
    l->addWidget(row);
    l->addSpacing(12);

    if (_mode == QLatin1String("map")) {
        auto *hint = new AppText(
            QStringLiteral("Toca una idea para leerla. Pliega las ramas con su botón y amplía con dos dedos o con los "
                           "controles."),
            AppType::labelMedium());
        hint->setColorRole(ColorRole::inkSoft);
        hint->setObjectName(QStringLiteral("mind-map-hint"));
        l->addWidget(hint);
        l->addSpacing(8);
        // Without a height the canvas derives one from its window. The page of openFullScreen()
        // passes 0 instead, which means filling the space given.
        MindMapCanvas::Fields cf{_map, std::nullopt, _fields.library, _fields.sourceName, _fields.openPage,
                                 [self] {
                                     if (self)
                                         (void)self->openFullScreen();
                                 }};
        // An existing canvas takes the new fields and keeps its zoom and folds, so going to the
        // outline and back does not lose them.
        if (_canvas)
            _canvas->setFields(std::move(cf));
        else
            _canvas = new MindMapCanvas(std::move(cf));
        l->addWidget(_canvas);
        // Changing a widget's parent hides it, so the canvas must be shown again after the move
        // into the new body.
        _canvas->show();
        _outline = nullptr;
    } else {
        // In outline mode the canvas stays a hidden child of the view, outside the layout. It
        // still holds its previous fields until map mode hands it the current ones.
        if (_canvas)
            _canvas->hide();
        _outline = buildOutline(_map->model, _fields.sourceName, _fields.openPage);
        l->addWidget(_outline);
    }
    l->addSpacing(20);
    _layout->addWidget(_body);
}

QCoro::Task<void> MindMapView::openFullScreen()
{
    core::Navigator *navigator = core::Navigator::of(this);
    if (!navigator)
        co_return;
    // The page shares this view's map but has a canvas of its own, with separate folds, zoom and
    // position. Nothing here touches the view after the wait, so it may be destroyed while the
    // page is open.
    auto *page = new MindMapPage(_fields.title, MindMapCanvas::Fields{_map, 0, _fields.library, _fields.sourceName,
                                                                     _fields.openPage, {}});
    (void)co_await navigator->push(page);
}

// ---- the canvas ----

MindMapCanvas::MindMapCanvas(Fields fields, QWidget *parent) : KitWidget(parent), _fields(std::move(fields))
{
    setObjectName(QStringLiteral("mind-map-canvas"));
    // A static initialiser runs once per process, so the accessibility factory is installed a
    // single time however many canvases are made.
    static const bool accessible = [] {
        QAccessible::installFactory(canvasFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The grab makes Qt recognise pinches from the touch events accepted above and deliver them to
    // event().
    grabGesture(Qt::PinchGesture);
    setMouseTracking(true);
    // Height 0 leaves the size to the surrounding layout. In the other cases _build() sets a fixed
    // height.
    setSizePolicy(QSizePolicy::Preferred, _fields.height == 0 ? QSizePolicy::Expanding : QSizePolicy::Fixed);

    _controls = new ControlPill;
    _controls->setParent(this);
    auto *cl = static_cast<QHBoxLayout *>(_controls->layout());
    QPointer<MindMapCanvas> self(this);
    auto add = [&](const QString &name, const QString &icon, const QString &tip, std::function<void()> action) {
        auto *b = new IconButton(icon, tip, [self, action] {
            if (self)
                action();
        });
        b->setObjectName(name);
        cl->addWidget(b);
        _buttons.insert(name, b);
    };
    // The two zoom factors are inverses, so zooming in and then out returns to the same scale
    // unless a limit was met.
    add(QStringLiteral("mind-map-zoom-in"), QStringLiteral("add"), QStringLiteral("Ampliar"),
        [this] { _zoom(QSizeF(size()), 1.2); });
    add(QStringLiteral("mind-map-zoom-out"), QStringLiteral("remove"), QStringLiteral("Reducir"),
        [this] { _zoom(QSizeF(size()), 1 / 1.2); });
    add(QStringLiteral("mind-map-center"), QStringLiteral("center_focus_strong"), QStringLiteral("Centrar"), [this] {
        // Requesting a fit makes _build() drop the current zoom and position, which it would
        // otherwise keep while the size is unchanged.
        _needsFit = true;
        _build();
    });
    // Folds everything when nothing is folded, and unfolds everything as soon as one branch is.
    // _syncControls() chooses the icon and tooltip by the same test.
    add(QStringLiteral("mind-map-fold"), QStringLiteral("unfold_less"), QStringLiteral("Plegar ramas"),
        [this] { _foldAll(_folded.isEmpty()); });
    // The callback is read from the fields at the moment of the press, so one replaced through
    // setFields() takes effect without a new button.
    if (_fields.onExpand)
        add(QStringLiteral("mind-map-expand"), QStringLiteral("fullscreen"), QStringLiteral("Pantalla completa"),
            [this] { _fields.onExpand(); });
    _build();
}

void MindMapCanvas::setFields(Fields fields)
{
    const bool expand = bool(fields.onExpand);
    _fields = std::move(fields);
    // The lookup gives null when the canvas was made without this button, and then there is
    // nothing to show or hide.
    if (IconButton *b = _buttons.value(QStringLiteral("mind-map-expand")))
        b->setVisible(expand);
    _build();
}

// A positive height is used as it is, and 0 gives just a starting hint for a layout that
// stretches. With no height the canvas takes 62% of the window, between 360 and 640: a window of
// 800 gives 496, one of 500 gives 360 and one of 1200 gives 640.
QSize MindMapCanvas::sizeHint() const
{
    if (_fields.height && *_fields.height > 0)
        return {400, *_fields.height};
    if (_fields.height == 0)
        return {400, 360};
    const QWidget *w = window();
    const int windowHeight = w ? w->height() : 800;
    return {400, int(std::clamp(0.62 * windowHeight, 360.0, 640.0))};
}

// The steps depend on each other: the folds decide the layout, the layout gives the content size
// for the fit, and the visible nodes decide which links can be drawn.
void MindMapCanvas::_build()
{
    if (_fields.height != 0) {
        const int h = sizeHint().height();
        // Setting the height can trigger resizeEvent() and so another _build(). The comparison
        // ends that recursion, because the height already matches the second time.
        if (height() != h || minimumHeight() != h)
            setFixedHeight(h);
    }
    MindMapModel &model = _fields.map->model;
    const bool narrow = compact();
    // Folding by default happens once, at the first build while visible, so branches the user
    // opens later are not folded again. On a narrow canvas with 31 or more nodes it folds those
    // below the root whose first child has no children; with 30 nodes the tree starts open.
    if (!_autoFolded && isVisible()) {
        _autoFolded = true;
        const std::vector<MindNode *> all = model.nodes();
        if (narrow && all.size() > 30)
            for (const MindNode *n : all)
                if (n->depth >= 1 && n->hasChildren() && !n->children.front()->hasChildren())
                    _folded.insert(n->id);
    }
    // The layout places the nodes of the model, and painting and hit testing read those positions
    // and sizes. The wrapped label lines go to _lines for _paintCard().
    _content = mind_map::layoutMindMap(model, _folded, narrow, &mind_map::fitLabel, &_lines);
    _arcReach = model.arcReach; // of this canvas's layout: another canvas may lay the model out again
    // The cache is keyed by node address, so it must be emptied before a new map or new line
    // breaks could meet old entries.
    _texts.clear();
    const QSizeF viewport(size());
    // A hidden canvas leaves the request pending until showEvent() builds again, since its size
    // may not be final. Once visible, an unchanged size without a request keeps the user's zoom
    // and position, as after folding one branch.
    if (isVisible() && (_needsFit || _lastViewport != viewport)) {
        _lastViewport = viewport;
        _needsFit = false;
        _fit(_content, viewport, narrow);
    }
    _visible.clear();
    // Walks the tree depth first with its own stack. Children are pushed in reverse so that the
    // first is popped first, which lists the nodes from top to bottom. The descendants of a folded
    // node are not reached.
    std::vector<MindNode *> stack{&model.root()};
    while (!stack.empty()) {
        MindNode *n = stack.back();
        stack.pop_back();
        _visible.push_back(n);
        if (!_folded.contains(n->id))
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
                stack.push_back(it->get());
    }
    // A link needs both of its cards on show; folding either end away hides it.
    const QSet<const MindNode *> shown(_visible.begin(), _visible.end());
    _links.clear();
    for (const MindLink &link : model.links())
        if (shown.contains(link.from) && shown.contains(link.to))
            _links.push_back(link);
    _syncControls();
    update();
}

void MindMapCanvas::_syncControls()
{
    if (IconButton *fold = _buttons.value(QStringLiteral("mind-map-fold"))) {
        fold->setIcon(_folded.isEmpty() ? QStringLiteral("unfold_less") : QStringLiteral("unfold_more"));
        fold->setTooltip(_folded.isEmpty() ? QStringLiteral("Plegar ramas") : QStringLiteral("Desplegar todo"));
    }
    _placeControls();
}

// Keeps the pill 12 from the right and bottom edges. Its size is taken again each time because
// showing or hiding a button changes it.
void MindMapCanvas::_placeControls()
{
    _controls->adjustSize();
    const QSize s = _controls->sizeHint();
    _controls->setGeometry(width() - 12 - s.width(), height() - 12 - s.height(), s.width(), s.height());
    _controls->raise();
}

void MindMapCanvas::_fit(QSizeF content, QSizeF viewport, bool compact)
{
    // At least 1, so that an empty layout does not lead to a division by zero.
    const qreal cw = std::max<qreal>(1, content.width());
    const qreal ch = std::max<qreal>(1, content.height());
    // Leaves 8 on every side. Content of 1000 × 500 in a view of 800 × 400 gives min(0.784, 0.768)
    // = 0.768, placed at x = 16 and y = 8.
    qreal s = std::min((viewport.width() - 16) / cw, (viewport.height() - 16) / ch);
    // A fit does not enlarge beyond 1, and the lower bound keeps labels readable, higher on a
    // narrow canvas. Content that is still too large then overflows the view.
    s = compact ? std::clamp(s, 0.72, 1.0) : std::clamp(s, 0.6, 1.0);
    // Content that overflows starts 8 from the left, so the root side is seen first; otherwise it
    // is centred.
    const qreal x = viewport.width() < cw * s ? 8 : (viewport.width() - cw * s) / 2;
    const MindNode &root = _fields.map->model.root();
    const qreal rootCentre = root.position.y() + root.size.height() / 2;
    // A map too tall for the view is placed with its root at half height, as its top edge may be
    // far from the root.
    const qreal y = viewport.height() < ch * s ? viewport.height() / 2 - rootCentre * s
                                               : (viewport.height() - ch * s) / 2;
    _setView(s, QPointF(x, y));
}

void MindMapCanvas::_zoom(QSizeF viewport, qreal factor)
{
    zoomAt(QPointF(viewport.width() / 2, viewport.height() / 2), factor);
}

void MindMapCanvas::zoomAt(QPointF point, qreal factor)
{
    const qreal s = std::clamp(_scale * factor, minScale, maxScale);
    // The scene point under the given position is found with the old scale and put back under it
    // with the new one. From scale 1 without translation, zooming by 1.2 at (100, 100) moves the
    // translation to (-20, -20). At a scale limit nothing moves.
    const QPointF focus = _toScene(point);
    _setView(s, point - focus * s);
}

void MindMapCanvas::panBy(QPointF delta)
{
    // The scene and a margin around it stay in view: an edge of the widened
    // scene may not come inside the viewport unless the whole of it fits.
    QPointF t = _translation + delta;
    const QSizeF view(size());
    for (int axis = 0; axis < 2; ++axis) {
        const qreal extent = (axis == 0 ? _content.width() : _content.height()) + 24;
        const qreal span = axis == 0 ? view.width() : view.height();
        qreal &v = axis == 0 ? t.rx() : t.ry();
        // The scaled edges of the widened scene, before translation. The margin is in scene units,
        // so it grows with the zoom.
        const qreal lo = -panMargin * _scale, hi = (extent + panMargin) * _scale;
        // The branches swap the bounds so that std::clamp gets the lower one first, which it
        // requires. For lo = -40, hi = 1040 and a view of 800, v runs from -240 to 40. For hi =
        // 540 the scene fits whole, and v runs from 40 to 260.
        if (hi - lo >= span)
            v = std::clamp(v, span - hi, -lo);
        else
            v = std::clamp(v, -lo, span - hi);
    }
    _setView(_scale, t);
}

// All changes of zoom and position end here. They need a repaint but no new layout.
void MindMapCanvas::_setView(qreal scale, QPointF translation)
{
    _scale = scale;
    _translation = translation;
    update();
}

void MindMapCanvas::_foldAll(bool fold)
{
    _folded.clear();
    if (fold)
        for (const MindNode *n : _fields.map->model.nodes())
            if (n->depth >= 1 && n->hasChildren())
                _folded.insert(n->id);
    _needsFit = true;
    _build();
}

void MindMapCanvas::_toggle(const MindNode &node)
{
    // remove() returns false when the id was not folded, and the node is folded in that case.
    if (!_folded.remove(node.id))
        _folded.insert(node.id);
    // Cancels a pending fit so that the map does not jump under the pointer when one branch opens
    // or closes.
    _needsFit = false;
    _build();
}

// The inverse of scene × scale + translation: with translation 50 and scale 2, widget position 250
// is scene position 100.
QPointF MindMapCanvas::_toScene(QPointF point) const { return (point - _translation) / _scale; }

// The card in widget coordinates, or an empty rectangle when the id is unknown or hidden in a
// folded branch. CardAccessible relies on the empty result.
QRectF MindMapCanvas::cardRect(const QString &id) const
{
    for (const MindNode *n : _visible)
        if (n->id == id)
            return QRectF(_translation + n->position * _scale, n->size * _scale);
    return {};
}

IconButton *MindMapCanvas::control(const QString &name) const
{
    IconButton *b = _buttons.value(name);
    // isHidden() tells whether the button itself was hidden, so it is found even while the canvas
    // is not on screen yet.
    return b && !b->isHidden() ? b : nullptr;
}

MindNode *MindMapCanvas::_nodeAt(QPointF scenePoint) const
{
    // Searched from the last painted card backwards, so where cards overlap the one on top is hit.
    for (auto it = _visible.rbegin(); it != _visible.rend(); ++it)
        if (QRectF((*it)->position, (*it)->size).contains(scenePoint))
            return *it;
    return nullptr;
}

void MindMapCanvas::tapAt(QPointF point)
{
    const QPointF scene = _toScene(point);
    if (MindNode *node = _nodeAt(scene))
        _tapNode(node, scene);
}

void MindMapCanvas::_tapNode(MindNode *node, QPointF scenePoint)
{
    // The right 22 scene units of a card with children act as its fold button: on a card at x =
    // 100 and 200 wide, from 278 on. The tooltip in event() and the drawing in _paintCard() use
    // the same width and must change with it.
    const bool onFoldButton = node->hasChildren() && scenePoint.x() >= node->position.x() + node->size.width() - 22;
    if (onFoldButton) {
        _toggle(*node);
        return;
    }
    // The returned task is dropped on purpose: a QCoro task runs on without its handle. It holds
    // its own reference to the map.
    if (node->item) {
        (void)mind_map::showNodeDetails(this, node, _fields.map, _fields.library, _fields.openPage,
                                        _fields.sourceName);
        return;
    }
    // A card without an item has no details to show, so a tap anywhere on it folds or unfolds.
    if (node->hasChildren())
        _toggle(*node);
}

void MindMapCanvas::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    _build();
}

void MindMapCanvas::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    // This applies only when no height was given, not to a height of 0. The canvas height then
    // follows the window, and a change of the window's height alone might not resize the canvas.
    // The filter moves along if the canvas is shown in another window.
    if (!_fields.height && _window != window()) {
        if (_window)
            _window->removeEventFilter(this);
        _window = window();
        _window->installEventFilter(this);
    }
    _build();
}

bool MindMapCanvas::eventFilter(QObject *watched, QEvent *e)
{
    // The event is watched, not consumed; the base class's answer is returned, so the window
    // handles its resize as usual.
    if (watched == _window && e->type() == QEvent::Resize && isVisible())
        _build();
    return KitWidget::eventFilter(watched, e);
}

void MindMapCanvas::retranslate() { _syncControls(); }

// Colours are read anew on each paint and none are cached, so a repaint is enough.
void MindMapCanvas::themeChanged() { update(); }

void MindMapCanvas::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return KitWidget::mousePressEvent(e);
    // The press alone decides nothing: whether it becomes a drag or a tap is settled by the moves
    // and the release. Not passing it to the base class keeps it accepted, so those events come
    // here.
    _pressAt = e->position();
    _lastDrag = e->position();
    _dragging = false;
}

void MindMapCanvas::mouseMoveEvent(QMouseEvent *e)
{
    if (!_pressAt || !(e->buttons() & Qt::LeftButton))
        return KitWidget::mouseMoveEvent(e);
    // Movement below the platform's drag distance still counts as a tap, so a slightly unsteady
    // click works. Once dragging has begun it lasts until the release, even if the pointer
    // returns.
    if (!_dragging && (e->position() - *_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        _dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (_dragging) {
        // _lastDrag still holds the press position at the first pan, so the distance covered
        // before the drag was recognised is included and the map stays under the pointer.
        panBy(e->position() - _lastDrag);
        _lastDrag = e->position();
    }
}

void MindMapCanvas::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !_pressAt)
        return KitWidget::mouseReleaseEvent(e);
    // Remembered before the state is cleared. The state is cleared before tapAt(), which may open
    // a sheet or rebuild the canvas.
    const bool tap = !_dragging;
    _pressAt.reset();
    _dragging = false;
    unsetCursor();
    if (tap)
        tapAt(e->position());
}

void MindMapCanvas::wheelEvent(QWheelEvent *e)
{
    const QPoint pixels = e->pixelDelta();
    // Touchpads give exact pixels, which are preferred. A wheel gives eighths of a degree: one
    // notch of 120 becomes 15 degrees and then 45 pixels.
    const QPointF delta = !pixels.isNull() ? QPointF(pixels) : QPointF(e->angleDelta()) / 8.0 * 3.0;
    // One notch zooms by 1.2 and two by 1.44. Finer steps give the matching fraction of the power,
    // and turning back gives the inverse.
    if (e->modifiers() & Qt::ControlModifier)
        zoomAt(e->position(), std::pow(1.2, e->angleDelta().y() / 120.0));
    else if (e->modifiers() & Qt::ShiftModifier)
        panBy(QPointF(delta.y(), delta.x()));
    else
        panBy(delta);
    // Accepting the event keeps a surrounding scroll area from scrolling along.
    e->accept();
}

bool MindMapCanvas::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::NativeGesture: {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The value is the change since the previous event, so 0.05 means a further 5%,
            // applied to the scale reached so far.
            zoomAt(g->position(), 1 + g->value());
            return true;
        }
        break;
    }
    case QEvent::Gesture: {
        auto *g = static_cast<QGestureEvent *>(e);
        if (auto *pinch = static_cast<QPinchGesture *>(g->gesture(Qt::PinchGesture))) {
            // scaleFactor() is the factor of this step, not of the whole gesture, and so fits
            // zoomAt(), which multiplies the current scale.
            zoomAt(mapFromGlobal(pinch->centerPoint()), pinch->scaleFactor());
            // Two fingers can move the map while they zoom. The difference between two screen
            // positions needs no mapping to the widget.
            panBy(pinch->centerPoint() - pinch->lastCenterPoint());
            g->accept(pinch);
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(e);
        const QPointF scene = _toScene(help->pos());
        const MindNode *node = _nodeAt(scene);
        // Only the fold strip has a tooltip, which names what a tap there would do. Elsewhere any
        // tooltip still showing is hidden.
        if (node && node->hasChildren() && scene.x() >= node->position.x() + node->size.width() - 22)
            QToolTip::showText(help->globalPos(),
                               translate(_folded.contains(node->id) ? QStringLiteral("Desplegar")
                                                                    : QStringLiteral("Plegar")),
                               this);
        else
            QToolTip::hideText();
        return true;
    }
    default:
        break;
    }
    return KitWidget::event(e);
}

// Paints from back to front: frame, dots, tree curves, cross links, cards. The cards come last so
// that they cover the ends of the lines. Dots, curves and cards outside the repainted area are
// skipped.
void MindMapCanvas::paintEvent(QPaintEvent *e)
{
    const AppColors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 18, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surfaceSunken);
    p.drawPath(frame);
    // The map is clipped to the rounded frame by a region: clipping every
    // card and curve to an antialiased path costs a sixth of the frame.
    p.setClipRegion(QRegion(frame.toFillPolygon().toPolygon()));

    // Translating before scaling gives scene × scale + translation, the mapping that _toScene()
    // undoes.
    p.translate(_translation);
    p.scale(_scale, _scale);
    const QRectF box(0, 0, _content.width() + 24, _content.height() + 24);
    // What the repaint shows, in scene coordinates.
    const QRectF seen = QRectF(e->rect()).translated(-_translation).adjusted(-2, -2, 2, 2);
    // The 2 pixels of slack were added in widget units and are scaled down here with the rest.
    const QRectF view(seen.topLeft() / _scale, seen.size() / _scale);

    // 1. The dot grid.
    {
        QPen dot(c.line, 1);
        dot.setCapStyle(Qt::RoundCap);
        p.setPen(dot);
        const QRectF area = box.intersected(view);
        QList<QPointF> points;
        // Starts at the first multiple of 24 inside the area, so the dots keep their places
        // whatever part is repainted. From a left edge of 50 the first column is ceil(2.08) × 24 =
        // 72.
        for (qreal x = std::ceil(area.left() / 24) * 24; x < area.right() && x < box.width(); x += 24)
            for (qreal y = std::ceil(area.top() / 24) * 24; y < area.bottom() && y < box.height(); y += 24)
                points.append(QPointF(x, y));
        p.drawPoints(points.constData(), int(points.size()));
    }

    // 2. The tree curves.
    for (const MindNode *n : _visible) {
        if (_folded.contains(n->id))
            continue;
        const QPointF from(n->position.x() + n->size.width(), n->position.y() + n->size.height() / 2);
        for (const auto &child : n->children) {
            const QPointF to(child->position.x(), child->position.y() + child->size.height() / 2);
            // The control points lie between both ends, so the curve stays within this rectangle.
            // Widening it by 3 covers the pen and gives a level curve a height, without which it
            // would not intersect anything.
            if (!view.intersects(QRectF(from, to).normalized().adjusted(-3, -3, 3, 3)))
                continue;
            const qreal mx = (from.x() + to.x()) / 2;
            QPainterPath curve(from);
            // Both control points sit halfway across at the height of their own end, so the curve
            // leaves the parent and reaches the child horizontally.
            curve.cubicTo(QPointF(mx, from.y()), QPointF(mx, to.y()), to);
            QPen pen(withAlpha(mind_map::_branchColor(child->branch), 0.75),
                     child->depth == 1 ? 3 : child->hasChildren() ? 2.2 : 1.5);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(curve);
        }
    }

    // 3. The cross links, dashed, with their labels.
    for (const MindLink &link : _links) {
        const mind_map::LinkCurve curve = mind_map::linkCurve(link, _arcReach);
        QPen pen(withAlpha(link.isExplicit ? c.gold : c.accent, 0.8), 1.6);
        // Dash lengths are counted in pen widths. Dividing by the width of 1.6 makes the dashes 5
        // and the gaps 4 scene units long.
        pen.setDashPattern({5 / 1.6, 4 / 1.6});
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(curve.path);
        if (!link.label.isEmpty()) {
            const TextStyle &style = AppType::labelMedium();
            // The width is measured after shortening, so the box below fits the text actually
            // drawn.
            const QString text = QFontMetricsF(style.font).elidedText(link.label, Qt::ElideRight, 140);
            const qreal w = std::min<qreal>(140, QFontMetricsF(style.font).horizontalAdvance(text));
            p.setFont(style.font);
            p.setPen(c.inkSoft);
            // The text box is centred on the label point and ends 2 above it. One unit more on
            // each side leaves room for rounding in the measured width.
            p.drawText(QRectF(curve.labelAt.x() - w / 2 - 1, curve.labelAt.y() - 2 - style.lineHeight, w + 2,
                              style.lineHeight),
                       Qt::AlignCenter, text);
        }
    }

    // 4. The cards.
    for (const MindNode *n : _visible)
        if (view.intersects(QRectF(n->position, n->size).adjusted(-20, -20, 20, 30)))
            _paintCard(p, c, *n);
}

void MindMapCanvas::_paintCard(QPainter &p, const AppColors &c, const MindNode &n) const
{
    const QRectF r(n.position, n.size);
    const bool root = n.depth == 0;
    const bool leaf = isLeaf(n);
    const QColor branch = mind_map::_branchColor(n.branch);
    const qreal radius = root ? 18 : 12;
    if (root)
        AppShadow::paint(p, r, radius, AppShadow::of(this, 2));
    // The tint of a branch card is mixed into an opaque colour, so the curves painted beneath do
    // not show through.
    const QColor fill = root ? c.accent : leaf ? c.surface : over(branch, 0.16, c.surface);
    p.setBrush(fill);
    if (root)
        p.setPen(Qt::NoPen);
    else if (leaf)
        p.setPen(QPen(c.line, 1));
    else
        p.setPen(QPen(withAlpha(branch, 0.7), 1.5));
    p.drawRoundedRect(r, radius, radius);
    if (leaf) {
        p.save();
        QPainterPath shape;
        shape.addRoundedRect(r, radius, radius);
        // Cuts the coloured strip to the card's rounded corners. Intersecting keeps the clip of
        // the canvas frame in force, and the restore below removes the card's own clip again.
        p.setClipPath(shape, Qt::IntersectClip);
        p.fillRect(QRectF(r.left(), r.top(), 4, r.height()), withAlpha(branch, 0.8));
        p.restore();
    }
    const bool hasButton = n.hasChildren();
    const TextStyle &style = mind_map::_style(n);
    const QColor ink = root ? c.onAccent : c.ink;
    // The fold strip takes the place of the right padding. A card 200 wide leaves 166 for text
    // with a button and 176 without.
    const qreal right = hasButton ? 22 : 12;
    const QRectF textRect(r.left() + 12, r.top() + 12, r.width() - 12 - right, r.height() - 24);
    p.setFont(style.font);
    p.setPen(ink);
    qreal y = textRect.top();
    // Filled at the first paint of a card after _build() cleared the cache, then reused while
    // zooming and panning. The reference stays usable because nothing else is inserted during this
    // call.
    std::vector<QStaticText> &texts = _texts[&n];
    if (texts.empty())
        for (const QString &line : _lines.value(&n)) {
            texts.emplace_back(line);
            // Labels are content, so anything in them that looks like markup must appear literally
            // and not be interpreted.
            texts.back().setTextFormat(Qt::PlainText);
            texts.back().prepare(QTransform(), style.font);
        }
    // Splits the spare line height above and below the glyphs: a line of 20 with a font height of
    // 17 starts 1.5 lower.
    const qreal ascentGap = (style.lineHeight - QFontMetricsF(style.font).height()) / 2;
    for (const QStaticText &line : texts) {
        // The root's lines are centred one by one; on other cards they start at the left padding.
        const qreal x = root ? textRect.left() + (textRect.width() - line.size().width()) / 2 : textRect.left();
        p.drawStaticText(QPointF(x, y + ascentGap), line);
        y += style.lineHeight;
    }
    if (hasButton) {
        const QRectF button(r.right() - 22, r.top(), 22, r.height());
        if (_folded.contains(n.id)) {
            QFont f = AppType::labelMedium().font;
            f.setPixelSize(12);
            f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(root ? c.onAccent : branch);
            // The count is of direct children, not of everything hidden beneath them.
            p.drawText(button.adjusted(-4, 0, 0, 0), Qt::AlignCenter,
                       QStringLiteral("+") + QString::number(n.children.size()));
        } else {
            icons::paint(p, button, QStringLiteral("chevron_left"), 18, root ? c.onAccent : c.inkSoft);
        }
    }
}

// ---- the full-screen page ----

MindMapPage::MindMapPage(const QString &title, MindMapCanvas::Fields fields, QWidget *parent) : KitWidget(parent)
{
    setObjectName(QStringLiteral("mind-map-page"));
    auto *l = panel::column(this, 0);
    auto *bar = AppTopBar::ofRoute(this, title, {}, QStringLiteral("mind-map-page-back"));
    l->addWidget(bar);
    auto *body = new QWidget;
    auto *bl = panel::column(body, 0);
    bl->setContentsMargins(8, 8, 8, 8);
    // Set here whatever the caller passed: the canvas fills the page, and without a callback it
    // makes no full-screen button, since this already is the full-screen view.
    fields.height = 0;
    fields.onExpand = {};
    _canvas = new MindMapCanvas(std::move(fields));
    // The stretch gives the canvas the height left below the top bar, which its expanding size
    // policy takes up.
    bl->addWidget(_canvas, 1);
    l->addWidget(body, 1);
}
