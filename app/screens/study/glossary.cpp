/*
 * Builds and extends a notebook's glossary, a study set whose items are terms with their
 * definitions. The notebook's text is cut into blocks, and the key of each block is a hash of its
 * content; the set stores the keys already handled, so a later run sends just new or changed
 * blocks. _makeGlossary chooses the blocks, asks the study tools about them one after the other
 * and merges each reply into the set before the next request. Since the library can change during
 * a wait, objects are found again by id afterwards. GlossaryCoverage compares the stored keys with
 * the present text and offers to continue.
 */
#include "screens/study/glossary.h"

#include "app_language.h"
#include "controller.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/json_quote.h"
#include "core/json_read.h"
#include "hash/stable_hash.h"
#include "models.h"
#include "screens/share/share_flow.h"
#include "screens/home/shell_parts.h"
#include "study/knowledge.h"
#include "screens/study/study_hooks.h"
#include "study_repository.h"
#include "study_tools.h"
#include "ui/app_colors.h"
#include "ui/app_type.h"
#include "ui/components/app_text.h"
#include "ui/components/inline_message.h"
#include "ui/components/menu_heading.h"
#include "ui/components/pressable.h"
#include "ui/components/text_button.h"
#include "ui/icons.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Limits of a block, in UTF-16 units of text and in page parts. Both decide where blocks end, so
// changing either one changes keys and makes text that was already covered pending again.
constexpr qsizetype kBlockUnits = 18000;
constexpr size_t kBlockParts = 12;
// The most blocks one run sends. A notebook with 12 pending blocks needs three runs, of 5, 5 and
// 2, and its glossary stays partial in between.
constexpr int kRunBlocks = 5;

QString pageIdOf(const PagePart &part) { return part.page->id; }

// The strings of a JSON list, skipping other values.
QStringList strings(const json::Value *list)
{
    // A missing list or a value of another type gives an empty list, so callers can pass on what a
    // lookup returned.
    QStringList out;
    if (!list || !list->is_array())
        return out;
    for (const json::Value &v : list->get_array())
        if (v.is_string())
            out << json::qstr(v.get_string());
    return out;
}

// The set's "result"."items", made an object and a list when they are not.
json::Array &itemsOf(json::Object &set)
{
    // The reference leads into the set itself, so what is added to the list is added to the set.
    // merge also relies on this call to have made "result" an object.
    json::Value &result = set["result"];
    if (!result.is_object())
        result = json::Object{};
    json::Value &items = result.as_object()["items"];
    if (!items.is_array())
        items = json::Array{};
    return items.as_array();
}

// Creates the list when the key is missing. A value of another type under the key is replaced by
// an empty list.
json::Array &listOf(json::Object &o, const char *key)
{
    json::Value &v = o[key];
    if (!v.is_array())
        v = json::Array{};
    return v.as_array();
}

QString textOf(const json::Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

} // namespace

// The first part keeps the plain page id and later ones add their index: "p7", "p7#1", "p7#2".
// merge leads such an id back to its page.
QString PagePart::id() const
{
    return index == 0 ? page->id : page->id + u'#' + QString::number(index);
}

// The index counts from 0 but is shown from 1, so the second of three parts ends in "(2/3)". A
// page in one part shows its label alone.
QString PagePart::title() const
{
    const QString label = knowledge::sourceLabel(notebook.get(), *page);
    if (count == 1)
        return label;
    return QStringLiteral("%1 (%2/%3)").arg(label).arg(index + 1).arg(count);
}

namespace glossary {

// Any change to a part's id or text gives another key, which is how edited text becomes pending
// again. The keys are stored in the sets, so the written form has to stay the same, down to its
// commas and quoting; otherwise no stored key would match.
QString blockKey(const GlossaryBlock &block)
{
    // The hash of the block's parts written as a JSON list of [id, text]
    // pairs, the text made straight in UTF-16.
    qsizetype units = 2;
    // An estimate to avoid growing the string, with 40 units a part for the id and punctuation.
    // Escaped text may need more, which costs an allocation and doesn't change the result.
    for (const PagePart &p : block)
        units += p.text.size() + 40;
    QString written;
    written.reserve(units);
    written += QLatin1Char('[');
    for (const PagePart &p : block) {
        // A length above 1 means that a pair already follows the opening bracket, so the result
        // looks like [["p1","text"],["p1#1","more"]].
        if (written.size() > 1)
            written += QLatin1Char(',');
        written += QLatin1Char('[');
        json::appendQuoted(written, p.id());
        written += QLatin1Char(',');
        json::appendQuoted(written, p.text);
        written += QLatin1Char(']');
    }
    written += QLatin1Char(']');
    return stable_hash::fingerprint(written);
}

// Walks the pages in order and fills blocks from the front, so the same text gives the same blocks
// and keys on each call. An edit that moves a boundary can therefore change the keys of the blocks
// after it too.
std::vector<GlossaryBlock> glossaryBlocks(const Library &library, const Notebook &notebook)
{
    // The parts keep shared ownership of their notebook and page, so they stay valid while a run
    // waits. The library's own pointer is used when it holds this notebook; a notebook from
    // elsewhere is copied.
    std::shared_ptr<Notebook> owner;
    for (const NotebookPtr &nb : library.notebooks)
        if (nb.get() == &notebook)
            owner = nb;
    if (!owner)
        owner = std::make_shared<Notebook>(notebook);
    std::vector<GlossaryBlock> blocks;
    GlossaryBlock current;
    qsizetype units = 0;
    for (const NotePagePtr &page : owner->pages) {
        const QString text = knowledge::studyTextOf(library, *page);
        if (text.trimmed().isEmpty())
            continue;
        const QStringList parts = StudyRepository::splitText(text);
        for (int i = 0; i < parts.size(); ++i) {
            // Closes the block when the next part would pass a limit: after parts of 10000 and
            // 6000, one of 5000 would make 21000 and starts a new block. The check for an empty
            // block lets a part larger than the limit stand alone, without an empty block before
            // it.
            if (!current.empty() && (units + parts[i].size() > kBlockUnits || current.size() >= kBlockParts)) {
                blocks.push_back(std::move(current));
                // A moved-from vector has no promised content, so it is cleared before it is
                // filled again.
                current.clear();
                units = 0;
            }
            current.push_back(PagePart{owner, page, i, int(parts.size()), parts[i]});
            units += parts[i].size();
        }
    }
    if (!current.empty())
        blocks.push_back(std::move(current));
    return blocks;
}

// The first set of the right activity and notebook wins. The pointer leads into the library and
// must not be kept over a wait or a change to the study sets.
const json::Object *savedGlossary(const Library &library, const Notebook &notebook)
{
    for (const json::Value &v : library.studySets) {
        const json::Object *set = v.if_object();
        if (set && textOf(*set, "activity") == QLatin1String("Glosario") && textOf(*set, "bookId") == notebook.id)
            return set;
    }
    return nullptr;
}

json::Object *savedGlossary(Library &library, const Notebook &notebook)
{
    // as_const picks the overload above; without it this function would call itself without end.
    return const_cast<json::Object *>(savedGlossary(std::as_const(library), notebook));
}

// A set without stored coverage gives an empty list, and all its blocks then count as pending.
QStringList coveredBlocks(const json::Object &set)
{
    const json::Value *coverage = json_read::find(set, "coverage");
    return coverage && coverage->is_object() ? strings(json_read::find(coverage->get_object(), "blocks")) : QStringList();
}

// Cuts the present text into blocks again and compares their keys with the stored ones, so edits
// show up without any mark on the pages. The whole text is hashed on each call.
Progress glossaryProgress(const Library &library, const json::Object &set)
{
    const QString bookId = textOf(set, "bookId");
    const Notebook *notebook = nullptr;
    for (const NotebookPtr &nb : library.notebooks)
        if (nb->id == bookId)
            notebook = nb.get();
    if (!notebook)
        return {};
    const QStringList covered = coveredBlocks(set);
    const QSet<QString> coveredSet(covered.begin(), covered.end());
    QSet<QString> pages;
    QSet<QString> pendingPages;
    int pendingBlocks = 0;
    for (const GlossaryBlock &block : glossaryBlocks(library, *notebook)) {
        const bool pending = !coveredSet.contains(blockKey(block));
        pendingBlocks += pending;
        // A page divided between blocks counts as covered when none of them is pending. With 10
        // pages, 3 of which have a part in a pending block, the result is 7 covered of 10.
        for (const PagePart &p : block) {
            pages.insert(pageIdOf(p));
            if (pending)
                pendingPages.insert(pageIdOf(p));
        }
    }
    return {int(pages.size() - pendingPages.size()), pendingBlocks, int(pages.size())};
}

// The definition serves both as body and as answer, so the item can be read as a list entry or as
// a question card. Fields that a glossary has no value for are still written, empty, to keep the
// item's shape complete.
json::Object glossaryItem(const QString &term, const QString &definition, const QString &pageId,
                          const QString &evidence, bool english)
{
    json::Object item;
    item["heading"] = json::val(term);
    item["body"] = json::val(definition);
    item["question"] = json::val(english ? QStringLiteral("What is “%1”?").arg(term) : QStringLiteral("¿Qué es «%1»?").arg(term));
    item["answer"] = json::val(definition);
    item["explanation"] = "";
    item["author"] = "";
    item["work"] = "";
    item["year"] = "";
    item["keyPoints"] = json::Array{};
    item["sourceIds"] = json::Array{json::val(pageId)};
    item["evidence"] = json::val(evidence);
    item["options"] = json::Array{};
    item["correctOptionId"] = "";
    return item;
}

namespace {

// Makes a set without terms that isn't in the library yet; the caller adds it after the first
// block has been merged.
json::Object newSet(const Library &library, const Notebook &notebook)
{
    json::Object set;
    set["id"] = json::val(models::newId());
    set["bookId"] = json::val(notebook.id);
    set["bookTitle"] = json::val(notebook.title);
    set["activity"] = "Glosario";
    // Contains an id of its own, so two glossaries of the same notebook never share a selection.
    set["selection"] = json::val(QString::fromStdString(
        json::write(json::Array{json::val(notebook.id), "Glosario", json::val(models::newId())})));
    set["sources"] = json::Array{};
    set["createdAt"] = json::val(core::DateTime::now().toIso());
    set["model"] = "study-tools";
    set["schemaVersion"] = 2;
    set["language"] = json::val(library.effectiveStudyLanguage());
    json::Object result;
    result["title"] = json::val(notebook.title);
    result["notice"] = "";
    result["items"] = json::Array{};
    set["result"] = std::move(result);
    return set;
}

// What one block's reply adds to the set: its parts as sources, its notice,
// its terms merged by lower-cased heading, and its key as covered.
void merge(json::Object &set, const GlossaryBlock &block, const json::Object &reply, QStringList &notices,
           const QString &key, bool english)
{
    // A part counts as held when both its id and its text match. Text that was edited since is
    // therefore added as a further source, and the older one stays with the terms drawn from it.
    json::Array &sources = listOf(set, "sources");
    for (const PagePart &p : block) {
        const QString partId = p.id();
        const bool held = std::any_of(sources.begin(), sources.end(), [&](const json::Value &v) {
            const json::Object *s = v.if_object();
            return s && textOf(*s, "partId") == partId && textOf(*s, "text") == p.text;
        });
        if (held)
            continue;
        json::Object source;
        // "id" names the page, which is what an item's "sourceIds" hold; "partId" tells apart
        // several parts of one page.
        source["id"] = json::val(p.page->id);
        source["partId"] = json::val(partId);
        source["title"] = json::val(p.title());
        source["text"] = json::val(p.text);
        source["pageText"] = json::val(p.page->allText());
        source["inkRevision"] = p.page->inkRevision;
        source["signature"] = json::val(StudyRepository::signature(*p.page, p.text));
        sources.push_back(std::move(source));
    }

    // Collects the distinct notices over all the blocks of a run. They are written to the set
    // together at the end, joined by line breaks.
    if (const QString notice = textOf(reply, "notice"); !notice.isEmpty() && !notices.contains(notice))
        notices << notice;

    json::Array &items = itemsOf(set);
    QHash<QString, qsizetype> index; // lower-cased heading → item
    // Just objects with a text heading are entered, which is what lets the lookup below treat its
    // hit as an object. For headings that appear twice, the first item is kept.
    for (qsizetype i = 0; i < qsizetype(items.size()); ++i)
        if (const json::Object *item = items[size_t(i)].if_object())
            if (const json::Value *h = json_read::find(*item, "heading"); h && h->is_string() && !index.contains(json::qstr(h->get_string()).toLower()))
                index.insert(json::qstr(h->get_string()).toLower(), i);
    const json::Value *terms = json_read::find(reply, "terms");
    for (const json::Value &v : terms && terms->is_array() ? terms->get_array() : json::Array{}) {
        const json::Object *t = v.if_object();
        const json::Value *term = t ? json_read::find(*t, "term") : nullptr;
        if (!term || !term->is_string())
            continue;
        const QString heading = json::qstr(term->get_string());
        const QString sourceId = textOf(*t, "sourceId");
        // A reply names the part it was sent, such as "p7#1", and the item needs the page, "p7".
        // An id that matches no part of the block is kept as it came.
        QString pageId = sourceId;
        for (const PagePart &p : block)
            if (p.id() == sourceId)
                pageId = p.page->id;
        const QString lower = heading.toLower();
        // A term already present keeps its first definition and evidence and just gains the page,
        // once. "Célula" and "célula" are the same term here.
        if (index.contains(lower)) {
            json::Object &item = items[size_t(index.value(lower))].as_object();
            json::Array &ids = listOf(item, "sourceIds");
            const bool listed = std::any_of(ids.begin(), ids.end(), [&](const json::Value &id) {
                return id.is_string() && json::qstr(id.get_string()) == pageId;
            });
            if (!listed)
                ids.push_back(json::val(pageId));
            continue;
        }
        items.push_back(glossaryItem(heading, textOf(*t, "definition"), pageId, textOf(*t, "evidence"), english));
        // Entered at once, so that the same term later in this reply joins the new item.
        index.insert(lower, qsizetype(items.size()) - 1);
    }

    json::Object coverage;
    json::Array keys;
    for (const QString &k : coveredBlocks(set))
        keys.push_back(json::val(k));
    // The key is added even when the reply held no terms; otherwise a block without definitions
    // would be sent again on each run.
    keys.push_back(json::val(key));
    coverage["blocks"] = std::move(keys);
    set["coverage"] = std::move(coverage);
    json::Value &result = set["result"];
    result.as_object()["notice"] = json::val(notices.join(u'\n'));
}

bool hasItems(const json::Object &set)
{
    const json::Value *result = json_read::find(set, "result");
    const json::Value *items = result && result->is_object() ? json_read::find(result->get_object(), "items") : nullptr;
    return items && items->is_array() && !items->get_array().empty();
}

// The set's "result"."notice", or "" when the set has none of the kind.
QString noticeOf(const json::Object &set)
{
    const json::Value *result = json_read::find(set, "result");
    return result && result->is_object() ? textOf(result->get_object(), "notice") : QString();
}

// An empty failure doesn't mean that all blocks were handled: a run also ends this way when the
// controller or the set has gone.
struct RunOutcome {
    std::optional<QString> failure; // a sentence for the user
};

} // namespace

QCoro::Task<std::optional<QString>> makeGlossary(QWidget *context, NotesController *controller,
                                                 std::shared_ptr<Notebook> notebook, bool open)
{
    QPointer<QWidget> guard(context);
    QPointer<NotesController> owner(controller);
    const std::shared_ptr<Notebook> book = notebook;
    QCoro::Task<std::optional<QString>> making = _makeGlossary(context, controller, book);
    const std::optional<QString> setId = co_await std::move(making);
    // The widget and the controller may have been destroyed during the wait, so both are checked
    // before the set is opened. The id is returned whether or not it is opened.
    if (open && setId && guard && owner && study_hooks::openMaterial) {
        QCoro::Task<void> viewing = study_hooks::openMaterial(guard, *owner, *setId);
        co_await std::move(viewing);
    }
    co_return setId;
}

// Returns the id of a set that has terms or covers the whole text, and nothing when there is none
// to show. The references into the library taken at the start are used before the first wait and
// not after it.
QCoro::Task<std::optional<QString>> _makeGlossary(QWidget *context, NotesController *controller,
                                                  std::shared_ptr<Notebook> notebook)
{
    QPointer<QWidget> guard(context);
    QPointer<NotesController> owner(controller);
    const Library &library = controller->library();
    const std::vector<GlossaryBlock> blocks = glossaryBlocks(library, *notebook);
    if (blocks.empty()) {
        if (guard)
            core::showAppSnack(guard, QStringLiteral("Este cuaderno no tiene texto todavía."));
        co_return std::nullopt;
    }
    const json::Object *saved = savedGlossary(library, *notebook);
    const QStringList covered = saved ? coveredBlocks(*saved) : QStringList();
    std::vector<GlossaryBlock> run;
    // Takes the first pending blocks in page order, up to the limit of a run; the rest stay
    // pending.
    for (const GlossaryBlock &b : blocks)
        if (!covered.contains(blockKey(b)) && run.size() < size_t(kRunBlocks))
            run.push_back(b);
    // Reached when all keys are stored already. Without a saved set nothing is covered, so the run
    // can't be empty then.
    if (run.empty() && saved) {
        if (guard)
            core::showAppSnack(guard, QStringLiteral("El glosario ya cubre todo el texto de este cuaderno."));
        co_return textOf(*saved, "id");
    }

    // A new set lives here until its first block is saved; after that, and for
    // a saved set, it is looked up by id after every wait.
    auto fresh = std::make_shared<std::optional<json::Object>>();
    QString setId;
    QStringList notices;
    // A saved set passes on its notices, since merge writes the whole list back and would
    // otherwise lose the earlier ones.
    if (saved) {
        setId = textOf(*saved, "id");
        if (const QString n = noticeOf(*saved); !n.isEmpty())
            notices = n.split(u'\n');
    } else {
        *fresh = newSet(library, *notebook);
        setId = textOf(**fresh, "id");
    }
    const QString language = library.effectiveStudyLanguage();

    // The run keeps its own copies of the blocks, the language and the notices, and holds the
    // controller weakly. It is mutable because the notices grow from block to block.
    std::function<QCoro::Task<RunOutcome>()> work = [owner, run, fresh, setId, notices, language]() mutable
        -> QCoro::Task<RunOutcome> {
        RunOutcome outcome;
        for (const GlossaryBlock &block : run) {
            json::Object body;
            json::Array sources;
            for (const PagePart &p : block) {
                json::Object s;
                // Sends the part's id and not the page's, so that merge can match a term's
                // "sourceId" with the part it came from.
                s["id"] = json::val(p.id());
                s["title"] = json::val(p.title());
                s["text"] = json::val(p.text);
                sources.push_back(std::move(s));
            }
            body["sources"] = std::move(sources);
            body["language"] = json::val(language);
            json::Object reply;
            // (No co_return inside a handler: g++ 12 then destroys the try
            // block's locals a second time as the coroutine ends.)
            try {
                const QString kind = QStringLiteral("glossary");
                QCoro::Task<json::Object> calling = StudyTools::instance()._call(kind, body);
                reply = co_await std::move(calling);
            } catch (const FormatError &e) {
                outcome.failure = e.message();
            }
            // Ends the run at the first failure. Blocks merged before it stay in the set and keep
            // their keys, so the next run begins with the one that failed.
            if (outcome.failure)
                co_return outcome;
            if (!owner)
                co_return outcome;
            const bool english = owner->library().appLanguage == QLatin1String("en");
            const auto mergeInto = [&](json::Object &set) {
                merge(set, block, reply, notices, blockKey(block), english);
                return true;
            };
            // The first block of a new glossary is merged before the set enters the library, so a
            // failure at that point leaves no empty set behind. The reset sends the following
            // blocks through changeStudySet.
            if (fresh->has_value()) {
                mergeInto(**fresh);
                owner->addStudySet(std::move(**fresh));
                fresh->reset();
            } else if (!owner->changeStudySet(setId, mergeInto)) {
                co_return outcome; // the set was removed meanwhile
            }
            // Awaited before the next request, so the blocks done so far have been flushed even if
            // a later one fails.
            QCoro::Task<void> flushing = owner->flush();
            co_await std::move(flushing);
            if (!owner)
                co_return outcome;
        }
        co_return outcome;
    };
    const QString progressText = QStringLiteral("Preparando glosario…");
    QCoro::Task<RunOutcome> running = share_flow::withProgress<RunOutcome>(context, progressText, work);
    const RunOutcome outcome = co_await std::move(running);
    if (!owner)
        co_return std::nullopt;
    // Looked up anew, because the run has changed the library and the set may have been removed
    // while it waited.
    const Library &lib = owner->library();
    const json::Object *set = lib.studySet(setId);
    if (outcome.failure) {
        if (guard)
            core::showAppSnack(guard, *outcome.failure);
        // After a failure the set is still worth returning if it holds terms, from this run or an
        // earlier one.
        if (!set || !hasItems(*set))
            co_return std::nullopt;
        co_return setId;
    }
    if (set && hasItems(*set))
        co_return setId;
    // A run that ended well without a term leaves no set.
    QString first;
    if (set) {
        // Read before the removal, since set points into the library. Just the first notice is
        // shown, in place of the general sentence.
        first = noticeOf(*set).section(u'\n', 0, 0);
        owner->removeStudySet(setId);
    }
    if (guard)
        core::showAppSnack(guard, first.isEmpty() ? QStringLiteral("No se encontraron términos definidos en este cuaderno.") : first);
    co_return std::nullopt;
}

// Hands out shared pointers, so the notebooks listed in the chooser live on while its sheet is
// open, even if the library drops one.
std::vector<std::shared_ptr<Notebook>> notebooksWithText(const Library &library)
{
    std::vector<std::shared_ptr<Notebook>> out;
    for (const NotebookPtr &nb : library.notebooks)
        if (std::any_of(nb->pages.begin(), nb->pages.end(), [](const NotePagePtr &p) { return !p->allText().trimmed().isEmpty(); }))
            out.push_back(nb);
    return out;
}

namespace {

// A book icon in a notebook's colour.
class BookIcon : public KitWidget {
public:
    explicit BookIcon(QColor color) : _color(color) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        icons::paint(p, QRectF(rect()), QStringLiteral("book"), 28, _color);
    }

private:
    QColor _color;
};

// One notebook of the chooser: a book in the notebook's colour, its title and
// under it its number of pages.
Pressable *notebookRow(const Notebook &notebook, std::function<void()> onPressed)
{
    auto *face = new QWidget;
    // Lets clicks on the icon and texts through to the Pressable that holds them, so the whole row
    // acts as one button.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->setMinimumHeight(56);
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(16);
    row->addWidget(new BookIcon(QColor::fromRgba(notebook.color)), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new shell_parts::PlainText(notebook.title, AppType::bodyLarge()));
    auto *count = new QHBoxLayout;
    count->setSpacing(4);
    count->addWidget(new shell_parts::PlainText(QString::number(notebook.pages.size()), AppType::bodySmall(),
                                                Qt::AlignLeft, ColorRole::inkSoft));
    auto *pages = new AppText(QStringLiteral("páginas"), AppType::bodySmall());
    pages->setColorRole(ColorRole::inkSoft);
    count->addWidget(pages);
    count->addStretch(1);
    texts->addLayout(count);
    row->addLayout(texts, 1);
    auto *pressable = new Pressable;
    pressable->setChild(face);
    pressable->setHoverTint(ColorRole::ink, 10);
    pressable->setOnTap(std::move(onPressed));
    pressable->setObjectName(QStringLiteral("glossary-notebook-") + notebook.id);
    pressable->setSemanticLabel(notebook.title);
    return pressable;
}

} // namespace

QCoro::Task<void> chooseGlossaryNotebook(QWidget *context, NotesController *controller)
{
    QPointer<QWidget> guard(context);
    QPointer<NotesController> owner(controller);
    const std::vector<std::shared_ptr<Notebook>> notebooks = notebooksWithText(controller->library());
    if (notebooks.empty()) {
        core::showAppSnack(context, QStringLiteral("Ningún cuaderno tiene texto todavía. Convierte tu escritura o importa un PDF."));
        co_return;
    }
    // The sheet's result is the notebook's id and not the notebook, so the choice can be checked
    // against the library once the sheet has closed.
    QCoro::Task<std::optional<QString>> asking = core::showAppSheet<QString>(context, [notebooks](QWidget *sheet) {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("glossary-chooser"));
        auto *l = new QVBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        l->addWidget(new MenuHeading(QStringLiteral("Glosario de un cuaderno")));
        // The rows hold the sheet weakly and do nothing if it has already gone.
        QPointer<QWidget> in(sheet);
        for (const std::shared_ptr<Notebook> &nb : notebooks) {
            const QString id = nb->id;
            l->addWidget(notebookRow(*nb, [in, id] {
                if (in)
                    core::closeOverlay(in, id);
            }));
        }
        return content;
    });
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!chosen || !guard || !owner)
        co_return;
    // Searches the library as it is now. A notebook removed while the sheet was open isn't found,
    // and the function ends without a message.
    for (const NotebookPtr &nb : owner->library().notebooks) {
        if (nb->id != *chosen)
            continue;
        QCoro::Task<std::optional<QString>> making = makeGlossary(guard, owner, nb, true);
        co_await std::move(making);
        // The loop must not go on after the wait: the run may have changed the list of notebooks
        // it walks through.
        co_return;
    }
}

} // namespace glossary

GlossaryCoverage::GlossaryCoverage(NotesController &controller, QString setId, QWidget *parent)
    : KitWidget(parent), _controller(controller), _setId(std::move(setId))
{
    setObjectName(QStringLiteral("glossary-coverage"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // Runs on each update of the controller, so the line follows edits to the notebook as well as
    // blocks added by a run.
    connect(&_controller, &NotesController::updated, this, &GlossaryCoverage::_rebuild);
    _rebuild();
}

void GlossaryCoverage::_rebuild()
{
    const json::Object *set = StudyRepository::findSet(std::as_const(_controller).library(), _setId);
    // When the set has gone, the progress stays at its default, no text is made and the line
    // disappears.
    const glossary::Progress progress = set ? glossary::glossaryProgress(_controller.library(), *set) : glossary::Progress{};
    QString text;
    MessageTone tone = MessageTone::success;
    // Pending blocks give the warning, for instance "cubre 7 de 10 páginas"; no pending blocks
    // give the success line. A notebook without text gets neither.
    if (progress.pagesWithText > 0 && progress.pendingBlocks > 0) {
        text = app_language::tr(QStringLiteral("Glosario parcial: cubre {0} de {1} páginas con texto."))
                   .replace(QStringLiteral("{0}"), QString::number(progress.coveredPages))
                   .replace(QStringLiteral("{1}"), QString::number(progress.pagesWithText));
        tone = MessageTone::warning;
    } else if (progress.pagesWithText > 0) {
        text = app_language::tr(QStringLiteral("Cubre todo el texto del cuaderno ({0} páginas)."))
                   .replace(QStringLiteral("{0}"), QString::number(progress.pagesWithText));
    }
    // The button is offered for a partial glossary while no run started here is under way.
    const bool action = tone == MessageTone::warning && !_running;
    // The suffix is used for comparison and never displayed. It makes a change of the button alone
    // count as a change, while updates that alter nothing leave the present message in place.
    const QString shown = text + (action ? QStringLiteral("|action") : QString());
    if (shown == _shown && (_message || text.isEmpty()))
        return;
    _shown = shown;
    if (_message)
        delete _message;
    if (text.isEmpty())
        return;
    _message = action ? new InlineMessage(text, tone, QStringLiteral("Continuar"), [this] { (void)_continue(); })
                      : new InlineMessage(text, tone);
    _message->setObjectName(QStringLiteral("glossary-coverage-line"));
    if (_message->actionButton())
        _message->actionButton()->setObjectName(QStringLiteral("glossary-continue"));
    layout()->addWidget(_message);
}

// Starts one further run for the set's notebook. It ends quietly when the set or notebook has
// gone, or when a run is already under way.
QCoro::Task<void> GlossaryCoverage::_continue()
{
    const json::Object *set = StudyRepository::findSet(std::as_const(_controller).library(), _setId);
    if (!set || _running)
        co_return;
    std::shared_ptr<Notebook> notebook;
    for (const NotebookPtr &nb : _controller.library().notebooks)
        if (nb->id == json_read::stringIfText(*set, "bookId"))
            notebook = nb;
    if (!notebook)
        co_return;
    // Set before the rebuild, which then shows the message without its button, and so prevents a
    // second start.
    _running = true;
    _rebuild();
    // The widget may be destroyed during the run, so its members are not touched afterwards until
    // this has been checked.
    QPointer<GlossaryCoverage> self(this);
    QCoro::Task<std::optional<QString>> making = glossary::makeGlossary(this, &_controller, notebook, false);
    co_await std::move(making);
    if (!self)
        co_return;
    // Cleared before the rebuild, or the button would stay away although blocks are still pending.
    _running = false;
    _rebuild();
}
