#include "study_repository.h"

#include "models.h"
#include "study_service.h"

using json::Array;
using json::Object;

namespace {

bool readsVisually(const NotePage &page) { return page.pdfId.has_value() && page.visual; }

} // namespace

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
