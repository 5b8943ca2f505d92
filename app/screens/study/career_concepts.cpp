/*
 * Merges the glossary items of the user's notebooks into one sorted list of concepts and shows
 * them as searchable cards. The screen's _rebuild runs when the folder, the search text, the
 * language or the library changes; it gathers and filters the concepts into _matching, and _more
 * turns them into cards a batch at a time, with _built counting those already made. Entries point
 * into the library's study sets, so _matching has to be made anew once the sets change.
 * Corrections go the other way: _edit finds the item again by set id and heading and writes
 * through the controller.
 */
#include "screens/study/career_concepts.h"

#include "app_language.h"
#include "controller.h"
#include "core/json_read.h"
#include "folders.h"
#include "screens/study/glossary.h"
#include "models.h"
#include "screens/editor/editor_screen.h"
#include "screens/home/shell_parts.h"
#include "study/knowledge.h"
#include "study_repository.h"
#include "ui/app_colors.h"
#include "ui/app_type.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/empty_state.h"
#include "ui/components/pressable.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/flow_layout.h"
#include "ui/overlay_host.h"
#include "text/text_analysis.h"

#include <QComboBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace career_concepts {

namespace {

// A value as text: a string as it is, a number or a boolean as written, else "".
QString textForm(const json::Value *v)
{
    // Only a missing or null value gives empty text here; lists and objects come out as their
    // JSON.
    if (!v || v->is_null())
        return {};
    if (v->is_string())
        return json::qstr(v->get_string());
    if (v->is_object() || v->is_array())
        return QString::fromStdString(json::write(*v));
    return QString::fromStdString(json::write(*v));
}

QString bodyOf(const json::Object &item) { return textForm(json_read::find(item, "body")); }

} // namespace

// Each returned entry keeps a raw pointer to its item inside library.studySets, so the result must
// not be used after those sets are changed or moved. Without a folder, all the library's notebooks
// are read.
std::vector<CareerConcept> careerConcepts(const Library &library, const std::optional<QString> &folderId)
{
    const std::vector<NotebookPtr> notebooks = folderId ? folders::notebooksUnder(library, folderId) : library.notebooks;
    // The glossary sets by notebook id, each notebook's in the library's order.
    QHash<QString, std::vector<const json::Object *>> glossaries;
    // Grouping the sets by notebook first lets the loop below follow the notebooks' order, which
    // then decides the order of definitions within a concept.
    for (const json::Value &v : library.studySets) {
        const json::Object *set = v.if_object();
        if (set && json_read::stringIfText(*set, "activity") == QLatin1String("Glosario"))
            glossaries[json_read::stringIfText(*set, "bookId")].push_back(set);
    }
    std::vector<CareerConcept> concepts;
    // Runs parallel to concepts: keys[i] belongs to concepts[i], so both must grow together.
    std::vector<QString> keys; // each concept's folded heading
    QHash<QString, size_t> byKey;
    for (const NotebookPtr &nb : notebooks) {
        const auto sets = glossaries.constFind(nb->id);
        // Sets of notebooks outside the chosen folder are left out by never being looked up.
        if (sets == glossaries.constEnd())
            continue;
        for (const json::Object *set : *sets) {
            const json::Value *result = set->if_contains("result");
            const json::Value *items = result && result->is_object() ? result->as_object().if_contains("items") : nullptr;
            // A set without a list of items is passed over, and so is an item whose heading is
            // missing, not text or blank, so one malformed entry does not stop the rest.
            if (!items || !items->is_array())
                continue;
            const QString setId = json_read::stringIfText(*set, "id");
            for (const json::Value &i : items->as_array()) {
                const json::Object *item = i.if_object();
                const json::Value *h = item ? json_read::find(*item, "heading") : nullptr;
                if (!h || !h->is_string())
                    continue;
                const QString heading = json::qstr(h->get_string()).trimmed();
                if (heading.isEmpty())
                    continue;
                // Headings that fold to the same key become one concept, shown with the spelling
                // met first.
                QString key = text_analysis::fold(heading);
                auto at = byKey.constFind(key);
                if (at == byKey.constEnd()) {
                    // The size is read before the push, so it is the index the new concept is
                    // about to get: the first heading gets 0, the next different one 1, and a
                    // third that folds like the first adds its entry to concepts[0].
                    at = byKey.insert(key, concepts.size());
                    concepts.push_back(CareerConcept{heading, {}});
                    keys.push_back(std::move(key));
                }
                concepts[*at].entries.push_back({nb, setId, item});
            }
        }
    }
    // Sorted by the folded heading.
    std::vector<size_t> order(concepts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Indices are sorted rather than concepts, because moving the concepts would break their
    // pairing with keys. With keys "b", "a" the order becomes 1, 0. The comparison goes by
    // character code, not by the rules of a language.
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<CareerConcept> sorted;
    sorted.reserve(concepts.size());
    // Each index occurs once in the order, so no concept is moved from twice.
    for (size_t i : order)
        sorted.push_back(std::move(concepts[i]));
    return sorted;
}

// Query and text are folded alike before comparing. A query that is blank after trimming matches
// every concept.
bool matches(const CareerConcept &item, const QString &query)
{
    const QString q = text_analysis::fold(query.trimmed());
    if (q.isEmpty())
        return true;
    if (text_analysis::fold(item.heading).contains(q))
        return true;
    // One matching definition is enough to keep the whole concept, including its entries that do
    // not contain the query.
    return std::any_of(item.entries.begin(), item.entries.end(),
                       [&](const CareerConcept::Entry &e) { return text_analysis::fold(bodyOf(*e.item)).contains(q); });
}

// Pairs of folder id and label, the label joining the titles along the folder's path, so folders
// with the same title in different places can be told apart.
std::vector<std::pair<QString, QString>> folderChoices(const Library &library)
{
    std::vector<std::pair<QString, QString>> out;
    for (const NotebookFolder &f : library.folders) {
        QStringList titles;
        for (const NotebookFolder &step : folders::folderPath(library, f.id))
            titles << step.title;
        out.emplace_back(f.id, titles.join(QStringLiteral(" › ")));
    }
    // Where one label is the beginning of another, the shorter comes first; equal labels keep the
    // library's order.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return out;
}

// The strings are taken by value because the coroutine is suspended while the dialog is open and
// must own them until then. The result is the trimmed text, which may be empty; the caller decides
// what that means.
QCoro::Task<std::optional<QString>> editDefinition(QWidget *context, QString heading, QString bookTitle,
                                                   QString definition)
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(new shell_parts::PlainText(heading + QStringLiteral(" · ") + bookTitle, AppType::bodySmall(),
                                            Qt::AlignLeft, ColorRole::inkSoft));
    AppTextField::Fields fields;
    fields.label = QStringLiteral("Definición");
    fields.maxLines = 6;
    auto *field = new AppTextField(fields);
    field->setObjectName(QStringLiteral("definition-field"));
    field->setText(definition);
    l->addWidget(field);
    // The buttons have to exist before the dialog that holds them, so their handlers share this
    // heap slot, which is filled once the dialog is made. Being a QPointer, it reads as null when
    // the dialog is gone.
    auto *dialogRef = new QPointer<QWidget>;
    auto *cancel = new TextButton(QStringLiteral("Cancelar"), [dialogRef] {
        if (*dialogRef)
            core::closeOverlay(*dialogRef);
    });
    cancel->setObjectName(QStringLiteral("definition-cancel"));
    QPointer<AppTextField> typed(field);
    auto *save = new TextButton(QStringLiteral("Guardar"), [dialogRef, typed] {
        // Saving passes the text to the overlay as its result, while cancelling closes it with
        // none.
        if (*dialogRef && typed)
            core::closeOverlay(*dialogRef, typed->text().trimmed());
    });
    save->setObjectName(QStringLiteral("definition-save"));
    auto *dialog = new AppDialog(QStringLiteral("Corregir definición"), content, {cancel, save});
    dialog->setObjectName(QStringLiteral("definition-dialog"));
    *dialogRef = dialog;
    // The slot belongs to no widget, so it is freed together with the dialog, whichever way that
    // was closed.
    QObject::connect(dialog, &QObject::destroyed, [dialogRef] { delete dialogRef; });
    QCoro::Task<std::optional<QString>> showing = core::showAppDialog<QString>(context, dialog);
    co_return co_await std::move(showing);
}

} // namespace career_concepts

namespace {

// A hairline in the theme's line colour between a concept's entries.
class Divider : public KitWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    // The colour is read at each paint, so a theme change needs no more than a repaint.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colors().line); }
    void themeChanged() override { update(); }
};

// A flat button of an icon and a text: the text translated, or shown as it
// is (a page title).
Pressable *linkButton(const QString &icon, QWidget *label, std::function<void()> onPressed)
{
    auto *face = new QWidget;
    // Mouse events pass through the face to the Pressable around it; otherwise the icon and label
    // would take the clicks.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(8, 6, 10, 6);
    row->setSpacing(6);
    row->addWidget(new shell_parts::IconView(icon, 18, ColorRole::accent), 0, Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    face->setMinimumHeight(40);
    auto *button = new Pressable;
    button->setChild(face);
    button->setHoverTint(ColorRole::accent);
    button->setOnTap(std::move(onPressed));
    return button;
}

} // namespace

CareerConceptsScreen::CareerConceptsScreen(NotesController &controller, QWidget *parent)
    : ScreenPage(QStringLiteral("career-concepts"), 680, parent), _controller(controller)
{
    auto *intro = new AppText(QStringLiteral("Los glosarios de tus cuadernos, juntos. Si un término aparece en varias "
                                             "materias, ves cada definición con la página de donde sale."),
                              AppType::bodyMedium());
    intro->setColorRole(ColorRole::inkSoft);
    column()->addWidget(intro);

    _folders = new QComboBox;
    _folders->setObjectName(QStringLiteral("career-folder"));
    _folders->setAccessibleName(app_language::tr(QStringLiteral("Carpeta")));
    // activated comes only from the user's choice, so filling the box in _rebuild does not lead
    // back here. The entry for all notebooks carries an empty id, which becomes no folder.
    connect(_folders, &QComboBox::activated, this, [this](int index) {
        const QString id = _folders->itemData(index).toString();
        setFolder(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    column()->addWidget(_folders);

    AppTextField::Fields fields;
    fields.label = QStringLiteral("Buscar un concepto");
    fields.icon = QStringLiteral("search");
    fields.onChanged = [this](const QString &text) {
        // The same text reported again would otherwise throw away all cards and build them anew.
        if (text == _query)
            return;
        _query = text;
        _rebuild();
    };
    _search = new AppTextField(fields);
    _search->setObjectName(QStringLiteral("career-search"));
    column()->addWidget(_search);

    _body = new QWidget;
    auto *l = new QVBoxLayout(_body);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    column()->addWidget(_body);
    column()->addStretch(1);
    // Besides showing new data, this replaces the item pointers held in _matching after the
    // library has changed.
    connect(&_controller, &NotesController::updated, this, &CareerConceptsScreen::_rebuild);
    // More cards as the list nears its end.
    QScrollBar *bar = scrollArea()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // The next batch comes when less than one view's height is left below. With a maximum of
        // 2000 and a view 600 high, that is from 1400 on.
        if (value >= bar->maximum() - scrollArea()->viewport()->height())
            _more();
    });
    // Covers the case where the cards do not yet fill the view and no scrolling can ask for more.
    // Each batch changes the range and brings the signal again, until enough lies below or nothing
    // is left. The call is queued so that cards are not added while the range is still being
    // changed.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (maximum <= bar->value() + scrollArea()->viewport()->height())
            QMetaObject::invokeMethod(this, &CareerConceptsScreen::_more, Qt::QueuedConnection);
    });
    // Comes last, since it uses the folder box and the body made above.
    _rebuild();
}

QString CareerConceptsScreen::barTitle() const { return QStringLiteral("Conceptos de la carrera"); }

void CareerConceptsScreen::retranslate()
{
    ScreenPage::retranslate();
    // Rebuilding makes the cards, the count and the folder box's first entry again in the new
    // language; it needs the body, hence the check.
    if (_body)
        _rebuild();
}

// The id is not checked here: _rebuild drops one that the library does not have.
void CareerConceptsScreen::setFolder(std::optional<QString> folder)
{
    _folder = std::move(folder);
    _rebuild();
}

void CareerConceptsScreen::_rebuild()
{
    const Library &library = _controller.library();

    // The folder choices, kept in step with the library's folders.
    const auto choices = career_concepts::folderChoices(library);
    // A chosen folder that has since been removed falls back to all notebooks, which also
    // guarantees that findData below finds its entry.
    if (_folder && std::none_of(choices.begin(), choices.end(), [&](const auto &c) { return c.first == *_folder; }))
        _folder.reset();
    // While the box is emptied and refilled its current index takes values nobody chose; listeners
    // are kept from seeing them.
    _folders->blockSignals(true);
    _folders->clear();
    _folders->addItem(app_language::tr(QStringLiteral("Todos los cuadernos")), QString());
    for (const auto &[id, label] : choices)
        _folders->addItem(label, id);
    // Index 0 is the entry for all notebooks, added first.
    _folders->setCurrentIndex(_folder ? _folders->findData(*_folder) : 0);
    _folders->blockSignals(false);
    _folders->setVisible(!choices.empty());

    auto *l = static_cast<QVBoxLayout *>(_body->layout());
    // takeAt hands over the layout item, which is deleted here, but the widget only once control
    // is back in the event loop, so a handler of its own that is still running can finish. The
    // widget must be read before the item goes.
    while (QLayoutItem *item = l->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }

    std::vector<CareerConcept> all = career_concepts::careerConcepts(library, _folder);
    // Decided before the search is applied: a folder without glossary terms gets this notice,
    // while a search that finds nothing shows a count of 0.
    if (all.empty()) {
        // With both reset, a later scroll signal calling _more finds nothing to add beneath the
        // notice.
        _matching.clear();
        _built = 0;
        QPointer<CareerConceptsScreen> self(this);
        auto *empty = new EmptyState(EmptyState::Fields{
            QStringLiteral("Aún no hay glosarios"),
            QStringLiteral("Crea el glosario de un cuaderno en Estudio → Glosario de un cuaderno. Sus términos "
                           "aparecerán aquí, unidos con los de tus otras materias."),
            QStringLiteral("Crear un glosario"),
            {},
            [self] {
                if (self)
                    (void)glossary::chooseGlossaryNotebook(self, &self->_controller);
            },
            {}});
        empty->setObjectName(QStringLiteral("career-empty"));
        l->addWidget(empty);
        return;
    }
    _matching.clear();
    // The layout has just been emptied, so the number of cards made must start from zero again.
    _built = 0;
    for (CareerConcept &c : all)
        if (career_concepts::matches(c, _query))
            _matching.push_back(std::move(c));
    auto *count = new AppText(QString(), AppType::labelMedium());
    // Counts all the matches, not just the cards made so far.
    count->setText(app_language::tr(QStringLiteral("{0} conceptos")).replace(QStringLiteral("{0}"), QString::number(_matching.size())));
    count->setColorRole(ColorRole::inkSoft);
    count->setObjectName(QStringLiteral("career-count"));
    l->addWidget(count);
    _more();
}

// Appends the cards that follow those already shown, and does nothing once all are there, so the
// scroll signals may call it as often as they like.
void CareerConceptsScreen::_more()
{
    // Four cards a batch, or fewer once they hold a dozen definitions: a
    // concept of many subjects makes a tall card.
    constexpr size_t cards = 4, definitions = 12;
    auto *l = static_cast<QVBoxLayout *>(_body->layout());
    size_t made = 0, held = 0;
    // The limit is tested before a card is added, so the last one may exceed it. Concepts with 5,
    // 5, 5 and 1 definitions give three cards: 10 is still under 12, 15 is not. A concept with 20
    // definitions still gets its card.
    for (; _built < _matching.size() && made < cards && held < definitions; ++_built, ++made) {
        held += _matching[_built].entries.size();
        l->addWidget(_concept(_matching[_built]));
    }
}

QWidget *CareerConceptsScreen::_concept(const CareerConcept &item)
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new shell_parts::PlainText(item.heading, AppType::title()), 1);
    // Counts notebooks, not definitions: entries from notebooks A, A and B make 2, and a concept
    // found in one notebook alone gets no pill.
    QSet<QString> books;
    for (const CareerConcept::Entry &e : item.entries)
        books.insert(e.book->id);
    if (books.size() > 1) {
        auto *pill = new StatusPill(
            app_language::tr(QStringLiteral("{0} materias")).replace(QStringLiteral("{0}"), QString::number(books.size())),
            StatusTone::accent);
        pill->setObjectName(QStringLiteral("career-subjects"));
        head->addWidget(pill, 0, Qt::AlignTop);
    }
    l->addLayout(head);

    const Library &library = _controller.library();
    QPointer<CareerConceptsScreen> self(this);
    for (const CareerConcept::Entry &e : item.entries) {
        auto *line = new Divider;
        line->setObjectName(QStringLiteral("career-divider"));
        l->addWidget(line);
        auto *book = new shell_parts::PlainText(e.book->title.toUpper(), AppType::labelSmall(), Qt::AlignLeft,
                                                ColorRole::accent);
        l->addWidget(book);
        // The same text that the search looks through.
        auto *body = new shell_parts::PlainText(career_concepts::textForm(json_read::find(*e.item, "body")),
                                                AppType::bodyMedium());
        body->setObjectName(QStringLiteral("career-body"));
        l->addWidget(body);

        auto *buttons = new QWidget;
        auto *flow = new FlowLayout(4, 4, buttons);
        QStringList ids;
        // At most the first three text ids are used, and one whose page is not in the library gets
        // no button.
        if (const json::Value *list = json_read::find(*e.item, "sourceIds"); list && list->is_array())
            for (const json::Value &id : list->get_array())
                if (id.is_string() && ids.size() < 3)
                    ids << json::qstr(id.get_string());
        for (const QString &pageId : ids) {
            const auto found = knowledge::findPage(library, pageId);
            if (!found)
                continue;
            auto *button = linkButton(QStringLiteral("open_in_new"),
                                      new shell_parts::PlainText(found->second->shownTitle(), AppType::labelLarge(),
                                                                 Qt::AlignLeft, ColorRole::accent),
                                      [self, pageId] {
                                          if (self)
                                              (void)editor_screen::openPage(self, self->_controller, pageId);
                                      });
            button->setObjectName(QStringLiteral("career-page-") + pageId);
            flow->addWidget(button);
        }
        // The button keeps copies of the ids rather than the entry, whose item pointer may be
        // stale by the time it is pressed.
        const QString setId = e.setId;
        // Taken from the item, not from the concept: the concept's heading is trimmed and spelled
        // as in its first entry, whereas _edit looks for this item's exact text.
        const QString heading = json_read::stringIfText(*e.item, "heading");
        const QString bookId = e.book->id;
        auto *label = new AppText(QStringLiteral("Corregir"), AppType::labelLarge());
        label->setColorRole(ColorRole::accent);
        auto *fix = linkButton(QStringLiteral("edit"), label, [self, setId, heading, bookId] {
            if (self)
                (void)self->_edit(setId, heading, bookId);
        });
        fix->setObjectName(QStringLiteral("career-fix"));
        flow->addWidget(fix);
        l->addWidget(buttons);
    }
    auto *card = new AppCard(content);
    card->setObjectName(QStringLiteral("career-concept"));
    return card;
}

QCoro::Task<void> CareerConceptsScreen::_edit(QString setId, QString heading, QString bookId)
{
    // The item is looked up again after the dialog: the sets may have moved.
    // (Of a set to read, or of one to change.)
    const auto itemIn = [heading](auto *set) -> decltype(set) {
        auto *result = set ? set->if_contains("result") : nullptr;
        auto *items = result && result->is_object() ? result->as_object().if_contains("items") : nullptr;
        if (!items || !items->is_array())
            return nullptr;
        for (auto &v : items->as_array())
            if (auto *item = v.if_object(); item && json_read::stringIfText(*item, "heading") == heading)
                return item;
        return nullptr;
    };
    // This pointer is used only before the dialog opens; nothing may rely on it after the wait.
    const json::Object *item = itemIn(_controller.library().studySet(setId));
    if (!item)
        co_return;
    QString definition = json_read::stringIfText(*item, "body");
    // When the body is missing or not text, the field starts from the item's answer instead.
    if (!json_read::find(*item, "body") || !json_read::find(*item, "body")->is_string())
        definition = json_read::stringIfText(*item, "answer");
    QString bookTitle;
    for (const NotebookPtr &nb : _controller.library().notebooks)
        if (nb->id == bookId)
            bookTitle = nb->title;
    QPointer<CareerConceptsScreen> self(this);
    QCoro::Task<std::optional<QString>> asking = career_concepts::editDefinition(this, heading, bookTitle, definition);
    const std::optional<QString> text = co_await std::move(asking);
    // The screen may have been closed during the wait. A cancelled dialog or an emptied field
    // leaves the definition as it was.
    if (!self || !text || text->isEmpty())
        co_return;
    _controller.changeStudySet(setId, [&](json::Object &set) {
        // Searched anew in the set as it is now. If the heading is gone, nothing is written and
        // the callback returns false; otherwise body and answer both get the new text, so either
        // one read later gives the correction.
        json::Object *target = itemIn(&set);
        if (!target)
            return false;
        (*target)["body"] = json::val(*text);
        (*target)["answer"] = json::val(*text);
        (*target)["edited"] = true;
        return true;
    });
}
