/*
 * Shows how ideas join the pages of a library, in two widgets that share the page chips. The
 * section for one study set reads the set afresh on refresh and shows its stored links, an offer
 * to create them, or nothing; pressing the offer runs a coroutine that changes the busy and error
 * state and refreshes around the request. The network screen sends no request: it computes its
 * concept nodes from the library, then draws a small map and a list of cards that build their
 * contents when first opened. Page chips in both lead to the editor.
 */
#include "screens/study/concept_network.h"

#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "count_text.h"
#include "screens/study/mind_map_view.h"
#include "models.h"
#include "screens/editor/editor_screen.h"
#include "screens/home/shell_parts.h"
#include "screens/account/sign_in_dialog.h"
#include "study/connections.h"
#include "study/knowledge.h"
#include "study_repository.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/choice_chip.h"
#include "ui/components/empty_state.h"
#include "ui/components/inline_message.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/flow_layout.h"
#include "ui/overlay_host.h"
#include "text/text_analysis.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using json::Array;
using json::Object;
using json::Value;
using connections::ConceptNode;

namespace {

QString text(const Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

// "Aparece en {0} páginas", translated and filled.
QString appearsOn(qsizetype pages)
{
    // Both forms are passed so that the count picks one: 1 gives "Aparece en 1 página", 3 gives
    // "Aparece en 3 páginas".
    return app_language::countText(pages, QStringLiteral("Aparece en {0} página"),
                                   QStringLiteral("Aparece en {0} páginas"));
}

// A chip that shows user text as it is (the chip translates only its label).
ChoiceChip *plainChip(const QString &label, std::function<void()> onTap, const QString &icon = QString())
{
    // The state callback returns false on every call and the check mark is off, so the chip works
    // as a button or a plain label and not as a choice. The tap action may be empty, as it is for
    // related concepts.
    auto *chip = new ChoiceChip(QString(), [] { return false; }, std::move(onTap), icon, label);
    chip->setCheckMark(false);
    return chip;
}

// A card whose head shows or hides the rest; the rest is built on first opening.
class NodeCard : public KitWidget {
public:
    // The builder is stored and not called here, so a closed card costs just its head. Whatever it
    // captures must remain valid until the first opening.
    NodeCard(const QString &title, const QString &subtitle, std::function<QWidget *()> body, QWidget *parent = nullptr)
        : KitWidget(parent), _build(std::move(body))
    {
        auto *inner = new QWidget;
        _layout = panel::column(inner, 10);
        auto *head = new QWidget;
        auto *hl = panel::column(head, 2);
        hl->addWidget(new shell_parts::PlainText(title, AppType::titleMedium()));
        hl->addWidget(new shell_parts::PlainText(subtitle, AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft));
        _head = new Pressable(head);
        _head->setSemanticLabel(title);
        _head->setOnTap([this] { toggle(); });
        _layout->addWidget(_head);
        panel::column(this, 0)->addWidget(new AppCard(inner));
    }
    Pressable *head() const { return _head; }
    bool isOpen() const { return _open; }
    void toggle()
    {
        // The state flips first, then the body is built if it is missing. The first tap builds and
        // shows it, the second hides it, and the third shows the same widget again without a
        // rebuild.
        _open = !_open;
        if (_open && !_body) {
            _body = _build();
            _layout->addWidget(_body);
        }
        if (_body)
            _body->setVisible(_open);
    }

private:
    std::function<QWidget *()> _build;
    QVBoxLayout *_layout;
    Pressable *_head;
    // Null until the first opening, which is how toggle knows that the builder has yet to run.
    QWidget *_body = nullptr;
    bool _open = false;
};

} // namespace

namespace concept_network {

QString _pageLabel(const Library &library, const QString &pageId)
{
    // A page that is no longer in the library gives an empty label, which pageChips takes as the
    // sign to leave it out.
    const auto found = knowledge::findPage(library, pageId);
    return found ? knowledge::sourceLabel(found->first.get(), *found->second) : QString();
}

// Gives back a row without a parent, for the caller to add to a layout. The row exists even when
// none of the ids is found, so callers need no null check.
QWidget *pageChips(QWidget *context, NotesController &controller, const QStringList &pageIds, const QString &keyPrefix)
{
    auto *row = new QWidget;
    auto *flow = new FlowLayout(8, 8, row);
    flow->setContentsMargins(0, 0, 0, 0);
    // The chips' callbacks run long after this function returns, so they hold guarded pointers and
    // do nothing once the context or the controller is gone.
    QPointer<QWidget> guard(context);
    QPointer<NotesController> owner(&controller);
    for (const QString &id : pageIds) {
        const QString label = _pageLabel(controller.library(), id);
        if (label.isEmpty())
            continue;
        auto *chip = plainChip(label,
                               [guard, owner, id] {
                                   // The result is discarded on purpose: opening the page goes on
                                   // by itself and nothing here waits for it.
                                   if (guard && owner)
                                       (void)editor_screen::openPage(guard, *owner, id);
                               },
                               QStringLiteral("description"));
        // The prefix keeps names distinct when the same page appears under several cards.
        chip->setObjectName(keyPrefix + id);
        flow->addWidget(chip);
    }
    return row;
}

} // namespace concept_network

// ---- the connections section ----

ConnectionsSection::ConnectionsSection(NotesController &controller, QString setId, QWidget *parent)
    : KitWidget(parent), _controller(controller), _setId(std::move(setId))
{
    setObjectName(QStringLiteral("material-connections"));
    // The layout must exist before refresh, which clears and fills it through layout().
    panel::column(this, 12);
    refresh();
}

// Works from the library and the busy and error state at the time of the call, so it can be called
// after any change. It picks what to show, stops if that equals what is already built, and
// otherwise empties the layout and builds again.
void ConnectionsSection::refresh()
{
    const Library &library = _controller.library();
    const Object *set = StudyRepository::findSet(library, _setId);
    const Value *links = set ? set->if_contains("links") : nullptr;
    // Null unless the set has a "sources" array; a null one counts as zero sources, which rules
    // out the offer.
    const Array *sources = set && set->if_contains("sources") ? set->at("sources").if_array() : nullptr;
    const size_t sourceCount = sources ? sources->size() : 0;
    const bool received = set && set->contains("received");

    enum class Shows { nothing, links, offer };
    Shows shows = Shows::nothing;
    // A stored links array settles the matter even when empty: a set with five sources and an
    // empty array shows nothing and makes no new offer. Without an array, three sources bring the
    // offer and two do not. A set with a "received" key gets no offer, yet any links it has are
    // shown.
    if (links && links->is_array() && !links->get_array().empty())
        shows = Shows::links;
    else if (set && !(links && links->is_array()) && sourceCount >= 3 && !received)
        shows = Shows::offer;

    // What the build depends on: an unchanged section is left as it is.
    QString key = QString::number(int(shows));
    if (shows == Shows::links)
        key += QString::fromStdString(json::write(links->get_array()));
    else if (shows == Shows::offer)
        key += QStringLiteral("|%1|%2|").arg(sourceCount).arg(_busy) + _error.value_or(QString());
    if (key == _shown)
        return;
    _shown = key;

    QLayout *l = layout();
    // Removed once the current event is over: the pressed button may be among them.
    while (QLayoutItem *item = l->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _showsSomething = shows != Shows::nothing;
    // Showing a widget that has no parent would open it as a window of its own, so without one
    // just the flag is recorded.
    if (parentWidget())
        setVisible(_showsSomething);
    if (shows == Shows::links) {
        l->addWidget(new SectionHeader(QStringLiteral("Cómo se conectan tus páginas")));
        // Counts the cards made and not the entries read, so the object names run on without gaps
        // when an entry is skipped.
        int n = 0;
        for (const Value &v : links->get_array()) {
            const Object *link = v.if_object();
            if (!link)
                continue;
            auto *inner = new QWidget;
            auto *il = panel::column(inner, 6);
            TextStyle bold = AppType::bodyMedium();
            bold.font.setWeight(QFont::DemiBold);
            il->addWidget(new shell_parts::PlainText(text(*link, "from") + QStringLiteral("  →  ") + text(*link, "to"), bold));
            il->addWidget(new shell_parts::PlainText(text(*link, "relation"), AppType::bodySmall(), Qt::AlignLeft,
                                                     ColorRole::inkSoft));
            // Entries that are not strings are passed over; ids of unknown pages are dropped later
            // by pageChips.
            QStringList ids;
            if (const Value *list = link->if_contains("sourceIds"); list && list->is_array())
                for (const Value &id : list->get_array())
                    if (id.is_string())
                        ids.append(json::qstr(id.get_string()));
            il->addWidget(concept_network::pageChips(this, _controller, ids, QStringLiteral("connection-page-")));
            auto *card = new AppCard(inner);
            card->setObjectName(QStringLiteral("connection-") + QString::number(n++));
            l->addWidget(card);
        }
        return;
    }
    if (shows != Shows::offer)
        return;

    auto *inner = new QWidget;
    auto *il = panel::column(inner, 10);
    auto *head = new QWidget;
    auto *hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(10);
    hl->addWidget(new shell_parts::IconView(QStringLiteral("hub"), 24, ColorRole::accent));
    hl->addWidget(new AppText(QStringLiteral("Conecta estas páginas"), AppType::titleMedium()), 1);
    il->addWidget(head);
    // Reading through sources needs no test here, since the offer requires at least three of them.
    // The number of groups is what the user is told as the number of requests.
    const size_t requests = connections::connectionGroups(*sources).size();
    auto *offer = new AppText(app_language::translate(QStringLiteral("Crea preguntas que unen ideas de páginas distintas, "
                                                                     "con lo que ya preparaste."))
                                  + QLatin1Char(' ')
                                  + app_language::countText(qint64(requests), QStringLiteral("Usa {0} solicitud de IA."),
                                                            QStringLiteral("Usa {0} solicitudes de IA.")),
                              AppType::bodySmall());
    offer->setColorRole(ColorRole::inkSoft);
    offer->setObjectName(QStringLiteral("connect-offer-text"));
    il->addWidget(offer);
    if (_error) {
        auto *message = new InlineMessage(*_error, MessageTone::error);
        message->setObjectName(QStringLiteral("connect-error"));
        il->addWidget(message);
    }
    QPointer<ConnectionsSection> self(this);
    // While busy the button is disabled and its callback also checks the flag, so a second press
    // does not start another run.
    auto *button = new AppButton(AppButton::Fields{QStringLiteral("Conectar páginas"),
                                                   [self] {
                                                       if (self && !self->_busy)
                                                           (void)self->_connect();
                                                   },
                                                   QStringLiteral("hub"), _busy, AppButtonVariant::tonal});
    button->setObjectName(QStringLiteral("connect-pages"));
    button->setEnabled(!_busy);
    il->addWidget(button, 0, Qt::AlignLeft);
    auto *card = new AppCard(inner);
    card->setObjectName(QStringLiteral("connect-offer"));
    l->addWidget(card);
}

QCoro::Task<void> ConnectionsSection::_connect()
{
    // The section may be destroyed during either wait below. After each one self is tested before
    // a member is touched.
    QPointer<ConnectionsSection> self(this);
    NotesController &controller = _controller;
    auto gate = sign_in_dialog::ensureCanStudy(this, controller);
    const bool allowed = co_await std::move(gate);
    if (!self || !allowed)
        co_return;
    // Looked up after the sign-in step and not before, because the library may have changed during
    // that wait and left an earlier pointer stale.
    const Object *set = StudyRepository::findSet(controller.library(), _setId);
    if (!set)
        co_return;
    // Setting the flag and clearing the old error before refresh is what changes its key, so the
    // busy button appears before the request starts.
    _busy = true;
    _error.reset();
    refresh();
    // A copy, since the set in the library may change or move while the request runs; the copy
    // lives in the coroutine's frame until it ends.
    const Object copy = *set;
    std::optional<QString> error;
    try {
        auto connecting = StudyRepository::of(controller).connectMaterial(copy);
        const bool attached = co_await std::move(connecting);
        // A false result comes without an exception and therefore needs its own sentence.
        if (!attached)
            error = QStringLiteral("No se pudieron conectar estas páginas. Revisa la conexión y reintenta.");
    } catch (const FormatError &e) {
        error = e.message();
    } catch (...) {
        error = QStringLiteral("No se pudieron conectar estas páginas.");
    }
    // The outcome waits in a local until this test, because _error belongs to a section that may
    // be gone.
    if (!self)
        co_return;
    _busy = false;
    _error = error;
    // Reads the set again: links now stored there take the place of the offer, while an error
    // shows the offer with its message and a working button.
    refresh();
}

// ---- the network ----

ConceptNetworkScreen::ConceptNetworkScreen(NotesController &controller, QString title,
                                           std::vector<std::shared_ptr<NotePage>> pages, QWidget *parent)
    : account_parts::ScreenPage(QStringLiteral("concept-network"), 1200, parent), _controller(controller),
      _title(std::move(title)), _pages(std::move(pages))
{
    _build();
}

QString ConceptNetworkScreen::barTitle() const { return QStringLiteral("Red de conceptos"); }

void ConceptNetworkScreen::_build()
{
    const Library &library = _controller.library();
    const QString language = library.effectiveStudyLanguage();
    // Owns the nodes for the length of this function. The table below points into this vector, so
    // it must not grow, shrink or be reordered from here on.
    std::vector<ConceptNode> nodes = connections::conceptNetwork(library, _pages, language);
    // Counts every node found, including those beyond the limits of the map and the list.
    _nodeCount = int(nodes.size());
    QHash<QString, const ConceptNode *> byKey;
    for (const ConceptNode &node : nodes)
        byKey.insert(text_analysis::conceptKey(node.label), &node);

    QVBoxLayout *l = column();
    auto *intro = new AppText(QStringLiteral("Los conceptos que se repiten en varias páginas y cómo se relacionan. Se arma "
                                             "con lo que ya preparaste, sin usar IA."),
                              AppType::bodyMedium());
    intro->setColorRole(ColorRole::inkSoft);
    l->addWidget(intro);

    // Ends before the map and the list, leaving the introduction and the hint.
    if (nodes.empty()) {
        EmptyState::Fields fields;
        fields.title = QStringLiteral("Todavía no hay conexiones");
        fields.text = QStringLiteral("Prepara varias páginas en Estudio y aquí verás los conceptos que las unen.");
        auto *empty = new EmptyState(fields);
        empty->setObjectName(QStringLiteral("network-empty"));
        l->addWidget(empty);
        l->addStretch(1);
        return;
    }

    // The map of the first 10 concepts.
    Array items;
    for (size_t i = 0; i < nodes.size() && i < 10; ++i) {
        const ConceptNode &node = nodes[i];
        Array points;
        // Takes up to four related labels. A key without a node is passed over and does not use up
        // a place: of six keys with the second unknown, the first, third, fourth and fifth are
        // shown. The table covers all nodes, so a label may belong to a concept outside the first
        // 10.
        for (const QString &key : node.related) {
            if (points.size() == 4)
                break;
            if (const ConceptNode *other = byKey.value(key))
                points.push_back(json::val(other->label));
        }
        items.push_back(Object{{"heading", json::val(node.label)},
                               {"body", json::val(appearsOn(node.pages.size()))},
                               {"keyPoints", std::move(points)},
                               {"sourceIds", Array()},
                               {"evidence", ""}});
    }
    auto *map = new MindMapView(MindMapView::Fields{_title, std::move(items), {}, nullptr, {}});
    map->setObjectName(QStringLiteral("network-map"));
    l->addWidget(map);

    l->addWidget(new SectionHeader(QStringLiteral("Conceptos")));
    QPointer<ConceptNetworkScreen> self(this);
    // The list goes further than the map, to 60 concepts; both follow the order conceptNetwork
    // returned.
    for (size_t i = 0; i < nodes.size() && i < 60; ++i) {
        const ConceptNode &node = nodes[i];
        // What the card shows once opened, taken now: the nodes live only here.
        QStringList linkLines;
        for (const Object &link : node.links)
            linkLines.append(QStringLiteral("→ ") + text(link, "to") + QStringLiteral(": ") + text(link, "relation"));
        QStringList relatedLabels;
        for (const QString &key : node.related)
            if (const ConceptNode *other = byKey.value(key))
                relatedLabels.append(other->label);
        const QStringList pageIds = node.pages;
        // Used in the card's name and in the prefix of its page chips, so a page shared by two
        // concepts gets a different chip name in each card.
        const int n = int(i);
        // The captures are copies because this runs at the first opening, when nodes and byKey no
        // longer exist. Capturing them by reference would leave it reading freed memory.
        auto *card = new NodeCard(node.label, appearsOn(node.pages.size()), [self, linkLines, relatedLabels, pageIds, n] {
            auto *box = new QWidget;
            auto *bl = panel::column(box, 8);
            for (const QString &line : linkLines)
                bl->addWidget(new shell_parts::PlainText(line, AppType::bodySmall()));
            if (!relatedLabels.isEmpty()) {
                auto *row = new QWidget;
                auto *flow = new FlowLayout(8, 8, row);
                flow->setContentsMargins(0, 0, 0, 0);
                // An empty action: these chips just name the related concepts.
                for (const QString &label : relatedLabels)
                    flow->addWidget(plainChip(label, {}));
                bl->addWidget(row);
            }
            // The chips need the screen both as context and for its controller, so they are added
            // only while it is alive.
            if (self)
                bl->addWidget(concept_network::pageChips(self, self->_controller, pageIds,
                                                         QStringLiteral("node-%1-page-").arg(n)));
            return box;
        });
        card->setObjectName(QStringLiteral("network-node-") + QString::number(n));
        l->addWidget(card);
    }
    l->addStretch(1);
}
