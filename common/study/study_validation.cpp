/*
 * Checks generated study material against the texts it quotes. Each activity result is tested
 * twice over: a wrong shape or type throws a FormatError for the whole result, while an item whose
 * quotation or quiz options do not hold up is dropped and counted in the notice. validateBundle
 * first adds the page's visual reading to the source, then turns it into SourceText records and
 * passes these through validateAgainst for the four activities; validate does the same for one
 * activity and several sources. The records carry the normalized text from one activity to the
 * next, so the costly normalization is done at most once per source. Quotation and source go
 * through the same normalizeEvidence, which lets them match despite differences in case,
 * punctuation or line breaks.
 */
#include "study/study_validation.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "text/text_analysis.h"

#include <algorithm>
#include <optional>
#include <vector>

using json::Array;
using json::Object;
using json::Value;
using json_read::find;

namespace study_validation {

// The key finds the result in the bundle, and the label is what validateAgainst receives. The
// label "Quiz" is compared there literally to switch on the option checks, so changing it here
// alone would turn them off.
const Activity activities[4] = {
    {"Resumen", "summary"},
    {"Quiz", "quiz"},
    {"Tarjetas", "cards"},
    {"Mapa mental", "mindMap"},
};

namespace {

const QString kInvalidMaterial = QStringLiteral("Material inválido");
const QString kInvalidItem = QStringLiteral("Elemento inválido");
const QString kInvalidField = QStringLiteral("Campo inválido");
const QString kInvalidList = QStringLiteral("Lista inválida");
const QString kInvalidOptions = QStringLiteral("Opciones inválidas");
const QString kInvalidVisual = QStringLiteral("Interpretación visual inválida");
const QString kVisualHeader = QStringLiteral("\n\n[Visual transcription / Interpretación visual de la página]\n");

[[noreturn]] void fail(const QString &message) { throw FormatError(message); }

// Quotes, sentence punctuation and brackets, read as blanks.
bool isBlanked(char16_t c)
{
    switch (c) {
    case u'"': case u'\'': case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0xAB: case 0xBB: case u'.':
    case u',': case u';': case u':': case u'!': case u'?': case 0x2026: case 0xBF: case 0xA1: case u'(': case u')':
    case u'[': case u']': case u'{': case u'}':
        return true;
    default:
        return false;
    }
}

// Required as strings in each item, whatever the activity; an empty string passes. Later code
// reads "evidence" and "correctOptionId" without a null test because this list covers them.
const char *const kTextFields[] = {"heading", "body",   "question", "answer",   "explanation",
                                   "author",  "work",   "year",     "evidence", "correctOptionId"};

bool isTextList(const Value *v)
{
    if (!v || !v->is_array())
        return false;
    for (const Value &e : v->get_array())
        if (!e.is_string())
            return false;
    return true;
}

// The id is a view into the JSON it was read from, so the sources array must outlive these records
// and stay unchanged. An unset normalized means not made yet, which differs from a text that
// normalizes to nothing.
struct SourceText {
    boost::json::string_view id;
    QString text;
    std::optional<QString> normalized; // made on first use
};

} // namespace

QString normalizeEvidence(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString out;
    normalizeEvidence(text, out);
    return out;
}

// For example "«Foto-\nsíntesis»," gives "fotosíntesis": the opening quote becomes a blank that is
// not written at the start, the hyphen goes with its line break, and the closing quote and comma
// leave a pending blank that no character follows.
void normalizeEvidence(QStringView text, QString &out)
{
    // Latin-1 text is in NFC already and its lower case is Latin-1 again (A-Z
    // and À-Þ but × move up by 0x20): it is lowered in the pass below, with no
    // copy and no look-up in the case tables.
    const bool latin1 = QtPrivate::isLatin1(text);
    // Composing comes first so that a letter followed by a combining accent equals the single
    // accented letter in another text.
    const QString lower = latin1 ? QString() : text.toString().normalized(QString::NormalizationForm_C).toLower();
    const char16_t *s = latin1 ? text.utf16() : reinterpret_cast<const char16_t *>(lower.utf16());
    const qsizetype n = latin1 ? text.size() : lower.size();

    // One pass: hyphenated line breaks and soft hyphens go, punctuation becomes
    // blanks, and runs of white space become one blank, trimmed. The output is
    // never longer than the input, so it is written in place of a full buffer.
    out.resize(n);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype length = 0;
    bool pendingBlank = false;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = s[i];
        // Without the exception for 0xD7, × would turn into ÷ (0xF7).
        if (latin1 && ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)))
            c = char16_t(c + 0x20);
        if (c == u'-' || c == 0x2010) {
            // A hyphen followed by a run of white space that holds a line feed:
            // the hyphen and the whole run go.
            qsizetype j = i + 1;
            bool lineFeed = false;
            while (j < n && text_analysis::isSpace(s[j])) {
                lineFeed = lineFeed || s[j] == u'\n';
                ++j;
            }
            if (lineFeed) {
                // The loop's own ++i then lands on j, the first character after the run. A hyphen
                // with no line feed after it falls through and is kept, as in "físico-químico".
                i = j - 1;
                continue;
            }
        }
        if (c == 0xAD)
            continue;
        if (isBlanked(c))
            c = u' ';
        if (text_analysis::isSpace(c)) {
            // The blank is only remembered here and is written before the next kept character.
            // That collapses runs, and leaves neither a leading blank (length is still 0) nor a
            // trailing one.
            pendingBlank = length > 0;
            continue;
        }
        if (pendingBlank)
            o[length++] = u' ';
        pendingBlank = false;
        o[length++] = c;
    }
    out.truncate(length);
}

Object sourceWithVisual(const Object &source, const Object &bundle)
{
    const Value *visual = find(bundle, "_visualText");
    if (json_read::isNullOrAbsent(visual))
        return source;
    if (!visual->is_string())
        fail(kInvalidVisual);
    const QString reading = json::qstr(visual->get_string());
    // The size counts UTF-16 units; a reading of exactly visualTextLimit units is still accepted.
    if (reading.size() > visualTextLimit)
        fail(kInvalidVisual);
    const Value *text = find(source, "text");
    if (!text || !text->is_string())
        fail(kInvalidMaterial);
    Object out = source;
    // Keeps the text as it was before the reading is joined to it. The text pointer refers to
    // source, not to out, so overwriting out["text"] next does not disturb it.
    out["textBeforeVisual"] = *text;
    out["text"] = json::val(json::qstr(text->get_string()) + kVisualHeader + reading);
    out["visualText"] = *visual;
    // The model name is optional: one that is not a string is left out instead of rejecting the
    // bundle.
    if (const Value *model = find(bundle, "_visualModel"); model && model->is_string())
        out["visualModel"] = *model;
    return out;
}

namespace {

// Source id to text; a later source with the same id takes its place.
std::vector<SourceText> sourceTexts(const Array &sources)
{
    std::vector<SourceText> texts;
    texts.reserve(sources.size());
    for (const Value &s : sources) {
        const Object *o = s.if_object();
        const Value *text = o ? find(*o, "text") : nullptr;
        // The text is checked before the id, so a source without a string text rejects the
        // material even if nothing could cite it.
        if (!text || !text->is_string())
            fail(kInvalidMaterial);
        const Value *id = find(*o, "id");
        if (!id || !id->is_string())
            continue; // only text ids can be cited
        const boost::json::string_view key = id->get_string();
        auto same = std::find_if(texts.begin(), texts.end(), [&](const SourceText &t) { return t.id == key; });
        // Keeping one record per id means the lookup by id has a single answer, the last source
        // given.
        if (same != texts.end())
            texts.erase(same);
        texts.push_back({key, json::qstr(text->get_string()), std::nullopt});
    }
    return texts;
}

// Checks one activity's result against the sources' texts, whose normalized
// forms are made on first use and kept for the next activity of a bundle.
void validateAgainst(Object &result, std::vector<SourceText> &texts, const QString &activity)
{
    const Value *title = find(result, "title");
    const Value *notice = find(result, "notice");
    const Value *items = find(result, "items");
    if (!title || !title->is_string() || !notice || !notice->is_string() || !items || !items->is_array())
        fail(kInvalidMaterial);

    // The returned pointers go into texts, and stay valid because the vector is not resized while
    // items are checked.
    auto sourceFor = [&](boost::json::string_view id) -> SourceText * {
        for (SourceText &t : texts)
            if (t.id == id)
                return &t;
        return nullptr;
    };

    const QString oldNotice = json::qstr(notice->get_string());
    const bool quiz = activity == QLatin1String("Quiz");
    Array kept;
    int dropped = 0;
    // Nothing is written to result inside this loop, so a malformed item, even the last one,
    // throws with result still unchanged.
    for (const Value &entry : items->get_array()) {
        const Object *item = entry.if_object();
        if (!item)
            fail(kInvalidItem);
        for (const char *key : kTextFields) {
            const Value *v = find(*item, key);
            if (!v || !v->is_string())
                fail(kInvalidField);
        }
        const Value *sourceIds = find(*item, "sourceIds");
        if (!isTextList(sourceIds) || !isTextList(find(*item, "keyPoints")))
            fail(kInvalidList);
        const Value *options = find(*item, "options");
        if (!options || !options->is_array())
            fail(kInvalidOptions);
        // Options are checked for shape in each activity, but an empty list is accepted here; only
        // a quiz demands more below.
        for (const Value &o : options->get_array()) {
            const Object *option = o.if_object();
            const Value *id = option ? find(*option, "id") : nullptr;
            const Value *text = option ? find(*option, "text") : nullptr;
            if (!id || !id->is_string() || !text || !text->is_string())
                fail(kInvalidOptions);
        }

        // The quotation must be found in a source the item cites.
        const QString evidence = normalizeEvidence(json::qstr(find(*item, "evidence")->get_string()));
        const Array &cited = sourceIds->get_array();
        // An empty string is contained in any text, so a quotation made only of punctuation, such
        // as "...", has to be refused here.
        bool verified = !cited.empty() && !evidence.isEmpty();
        std::vector<SourceText *> named;
        // One unknown id is enough to drop the item, even when another cited source holds the
        // quotation.
        for (const Value &id : cited) {
            if (!verified)
                break;
            SourceText *source = sourceFor(id.get_string());
            if (!source)
                verified = false;
            else
                named.push_back(source);
        }
        if (verified) {
            verified = false;
            for (SourceText *source : named) {
                if (!source->normalized)
                    source->normalized = normalizeEvidence(source->text);
                // One cited source with the quotation suffices. "La célula." is searched as "la
                // célula" and so is found in "En la célula, ...".
                if (source->normalized->contains(evidence)) {
                    verified = true;
                    break;
                }
            }
        }
        if (verified && quiz) {
            const Array &list = options->get_array();
            const boost::json::string_view correct = find(*item, "correctOptionId")->get_string();
            bool hasCorrect = false;
            bool distinct = true;
            // The at() and get_ calls rely on the option checks above. With ids a, b, a the third
            // option equals the first, so distinct becomes false and stays so.
            for (size_t i = 0; i < list.size(); ++i) {
                const boost::json::string_view id = list[i].get_object().at("id").get_string();
                hasCorrect = hasCorrect || id == correct;
                for (size_t j = 0; j < i && distinct; ++j)
                    distinct = list[j].get_object().at("id").get_string() != id;
            }
            verified = list.size() >= 2 && distinct && hasCorrect;
        }
        if (verified)
            kept.push_back(entry);
        else
            ++dropped;
    }

    // Replaced only after the loop, which walks the very array that is overwritten here.
    result["items"] = std::move(kept);
    if (dropped > 0) {
        const QString sentence = QStringLiteral("Se omitieron %1 elemento(s) cuyas citas no se pudieron verificar.")
                                     .arg(dropped);
        result["notice"] = json::val(oldNotice.isEmpty() ? sentence : oldNotice + QLatin1Char(' ') + sentence);
    }
}

} // namespace

void validate(Object &result, const Array &sources, const QString &activity)
{
    std::vector<SourceText> texts = sourceTexts(sources);
    validateAgainst(result, texts, activity);
}

// A negative maxItems means no limit, and 0 empties the lists. If a later activity throws, the
// earlier ones have already been replaced in the bundle.
void validateBundle(Object &bundle, const Object &source, int maxItems)
{
    const Object withVisual = sourceWithVisual(source, bundle);
    // Must live as long as texts, whose ids are views into it.
    Array sources;
    sources.push_back(withVisual);
    // The page's text is read and normalized once for the four activities.
    std::vector<SourceText> texts = sourceTexts(sources);
    for (const Activity &a : activities) {
        const Value *value = find(bundle, a.key);
        if (!value || !value->is_object())
            fail(kInvalidMaterial);
        Object copy = value->get_object();
        validateAgainst(copy, texts, QString::fromUtf8(a.label));
        Array &items = copy["items"].as_array();
        // The limit applies after the check, so dropped items do not use up places: of 8 items
        // with 2 dropped, 6 remain and 5 are kept, while the notice still counts 2.
        if (maxItems >= 0 && items.size() > size_t(maxItems))
            items.resize(size_t(maxItems));
        bundle[a.key] = std::move(copy);
    }
}

} // namespace study_validation
