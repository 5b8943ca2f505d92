#include "study_repository.h"

#include "account_service.h"
#include "controller.h"
#include "models.h"
#include "study_service.h"

using json::Array;
using json::Object;
using json::Value;

namespace {

bool readsVisually(const NotePage &page) { return page.pdfId.has_value() && page.visual; }

} // namespace

StudySource StudySource::group(const StudyGroup &group, const std::vector<NotebookPtr> &notebooks)
{
    std::vector<NotePagePtr> pages;
    for (const NotebookPtr &book : notebooks)
        pages.insert(pages.end(), book->pages.begin(), book->pages.end());
    StudySource source(group.id, group.title, std::move(pages));
    source.groupId = group.id;
    return source;
}

StudyRepository::StudyRepository(NotesController &controller)
    : QObject(&controller), _controller(&controller), _service(AccountService::instance())
{
}

StudyRepository &StudyRepository::of(NotesController &controller)
{
    if (auto *existing = controller.findChild<StudyRepository *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new StudyRepository(controller);
}

QString StudyRepository::selectionKey(const QString &sourceId, const QString &activity, const Array &pageSources,
                                      const std::optional<QString> &language)
{
    Array pages;
    pages.reserve(pageSources.size());
    for (const Value &p : pageSources) {
        const Object *o = p.if_object();
        const Value *id = o ? o->if_contains("id") : nullptr;
        const Value *sig = o ? o->if_contains("signature") : nullptr;
        pages.push_back(Array{id ? *id : Value(nullptr), sig ? *sig : Value(nullptr)});
    }
    Array key{json::val(sourceId), json::val(activity), std::move(pages)};
    if (language)
        key.push_back(json::val(*language));
    return QString::fromStdString(json::write(key));
}

std::optional<Object> StudyRepository::_slot(const QString &pageId, const QString &language) const
{
    const Object &pages = _controller->library().studyPages;
    const Value *stored = pages.if_contains(pageId.toStdString());
    if (!stored || !stored->is_object())
        return std::nullopt;
    const Object &slot = stored->get_object();
    if (_languageOf(slot) == language)
        return slot;
    const Value *variants = slot.if_contains("variants");
    if (!variants || !variants->is_object())
        return std::nullopt;
    const Value *variant = variants->get_object().if_contains(language.toStdString());
    if (!variant || !variant->is_object())
        return std::nullopt;
    return variant->get_object();
}

QString StudyRepository::_languageOf(const Object &slot) const
{
    const Value *language = slot.if_contains("language");
    return language && language->is_string() ? json::qstr(language->get_string()) : _controller->library().appLanguage;
}

void StudyRepository::_store(const QString &pageId, const QString &language, Object slot)
{
    slot["language"] = json::val(language);
    Object &pages = _controller->library().studyPages;
    const std::string key = pageId.toStdString();
    Value *stored = pages.if_contains(key);
    if (stored && stored->is_object() && _languageOf(stored->get_object()) != language) {
        Object &current = stored->get_object();
        const Value *old = current.if_contains("variants");
        Object variants = old && old->is_object() ? old->get_object() : Object();
        variants[language.toStdString()] = std::move(slot);
        current["variants"] = std::move(variants);
        return;
    }
    if (stored && stored->is_object()) {
        const Value *variants = stored->get_object().if_contains("variants");
        if (variants && variants->is_object() && !variants->get_object().empty())
            slot["variants"] = *variants;
    }
    pages[key] = std::move(slot);
}

QString StudyRepository::signature(const NotePage &page, const QString &text)
{
    Object o;
    o["version"] = 1;
    if (readsVisually(page)) {
        o["visualVersion"] = 1;
        o["pdfImage"] = page.pdfImage ? json::val(*page.pdfImage) : json::Value(nullptr);
    }
    o["text"] = json::val(text);
    o["pageText"] = json::val(page.allText());
    o["inkRevision"] = std::int64_t(page.inkRevision);
    Array pending;
    for (const InkTextBoxPtr &box : page.textBoxes) {
        if (box->pending.empty())
            continue;
        Array strokes;
        strokes.reserve(box->pending.size());
        for (const InkStrokePtr &s : box->pending)
            strokes.emplace_back(s->toJson());
        Array entry;
        entry.emplace_back(json::val(box->id));
        entry.emplace_back(std::move(strokes));
        pending.emplace_back(std::move(entry));
    }
    o["pendingInk"] = std::move(pending);
    return QString::fromStdString(json::write(o));
}

Object StudyRepository::source(const NotePage &page, const QString &text)
{
    Object o;
    o["id"] = json::val(page.id);
    o["title"] = json::val(page.title);
    o["text"] = json::val(text);
    o["inkRevision"] = std::int64_t(page.inkRevision);
    o["signature"] = json::val(signature(page, text));
    o["pageText"] = json::val(page.allText());
    if (readsVisually(page)) {
        o["pdfId"] = json::val(*page.pdfId);
        if (page.pdfImage)
            o["pdfImage"] = json::val(*page.pdfImage);
    }
    return o;
}

const Object *StudyRepository::findSet(const Library &library, const QString &id)
{
    const std::string key = id.toStdString();
    for (const json::Value &set : library.studySets) {
        if (!set.is_object())
            continue;
        const json::Value *setId = set.get_object().if_contains("id");
        if (setId && setId->is_string() && setId->get_string() == key)
            return &set.get_object();
    }
    return nullptr;
}

Object *StudyRepository::findSet(Library &library, const QString &id)
{
    return const_cast<Object *>(findSet(std::as_const(library), id));
}

QStringList StudyRepository::splitText(const QString &text)
{
    QStringList parts;
    const qsizetype n = text.size();
    qsizetype c = 0;
    while (c < n) {
        const qsizetype b = c + partLimit;
        qsizetype end = n;
        if (b < n) {
            end = b;
            for (qsizetype p = b; p > c + partLimit / 2; --p) {
                if (StudyService::isSpace(text[p])) {
                    end = p + 1;
                    break;
                }
            }
            if (text[end - 1].isHighSurrogate())
                --end;
        }
        parts.append(text.mid(c, end - c));
        c = end;
    }
    return parts;
}
