/*
 * Keeps a page's math results as JSON in page.math, under "transcript", "explanation" and
 * "practice", and runs the asynchronous work that fills them. Ink, typed text or a rendered
 * picture becomes a Markdown transcript; that Markdown is sent to be explained, and an exercise is
 * sent for more practice. Each result is tied to its source: the transcript by the ink revision,
 * the explanation by a fingerprint of the Markdown, a practice list by a key made from the
 * statement. An outdated explanation reads as none, while an outdated transcript is still
 * returned, so callers that care ask transcriptStale first. Each write to page.math is followed by
 * controller.changed.
 */
#include "math/math_data.h"

#include "controller.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "core/worker.h"
#include "handwriting/math_ink.h"
#include "hash/stable_hash.h"
#include "import/page_png.h"
#include "math/math_reading.h"
#include "note_render.h"
#include "study_tools.h"

#include <QImage>

#include <algorithm>
#include <tuple>
#include <utility>

using json::Array;
using json::Object;
using json::Value;
using json_read::find;

namespace {

const QString kNoMarkdown = QStringLiteral("Primero lee la página en LaTeX.");
const QString kTooLarge = QStringLiteral("La página es demasiado grande para leerla.");

// The text under key, "" when it is absent or not a text.
QString textOf(const Object &o, std::string_view key)
{
    // Absent and wrongly typed values both give a null QString, so a caller cannot tell them
    // apart.
    const Value *v = find(o, key);
    return v && v->is_string() ? json::qstr(v->get_string()) : QString();
}

// A value as text: a text as it is, anything else as its JSON.
QString textForm(const Value &v)
{
    // Kept apart from the JSON form, which would put quotes round the text: the text x stays x,
    // and the number 3 becomes 3.
    if (v.is_string())
        return json::qstr(v.get_string());
    return QString::fromStdString(json::write(v));
}

const Object *objectAt(const Object &o, std::string_view key)
{
    // The pointer leads into the given object, so it holds only while that object lives and the
    // key is not replaced.
    const Value *v = find(o, key);
    return v ? v->if_object() : nullptr;
}

bool writtenInNotes(const Object &o)
{
    // Only the exact text "ai" answers false; a missing origin, or one that is not a text, counts
    // as written in the notes.
    const Value *origin = find(o, "origin");
    return !(origin && origin->is_string() && origin->get_string() == "ai");
}

QString language(const Library &library) { return library.effectiveStudyLanguage(); }

} // namespace

// The page's handwriting as the math reader takes it: the writing strokes in
// order with their times.
math_ink::Strokes math_data::inkOf(const NotePage &page)
{
    math_ink::Strokes out;
    for (const InkStrokePtr &s : page.strokes) {
        // Strokes that are null, not writing or without points are left out, so the result can be
        // empty though page.strokes is not. Both transcribeMathPage and pageWork choose their path
        // by that emptiness.
        if (!s || !s->isWriting() || s->points.empty())
            continue;
        // Times are used only when there is one for each point. With 10 points and 9 times, all
        // ten get time 0 and the stroke is passed on as untimed, so the index below stays within
        // the list.
        const bool timed = s->times.size() == s->points.size();
        math_ink::Stroke stroke;
        stroke.reserve(s->points.size());
        std::size_t i = 0;
        for (const QPointF p : s->points) {
            stroke.push_back({p.x(), p.y(), timed ? double(s->times[i]) : 0});
            ++i;
        }
        math_ink::appendStroke(out, std::move(stroke), timed);
    }
    return out;
}

MathStep MathStep::fromJson(const Object &o)
{
    return MathStep{textOf(o, "latex"), textOf(o, "explanation"), writtenInNotes(o)};
}

MathExercise MathExercise::fromJson(const Object &o)
{
    // Lenient by design of the checks: a missing text is left empty and list entries of the wrong
    // type are passed over, so a partly formed reply still gives an exercise.
    MathExercise e;
    e.title = textOf(o, "title");
    e.statement = textOf(o, "statement");
    e.unknown = textOf(o, "unknown");
    e.result = textOf(o, "result");
    e.unitsCheck = textOf(o, "unitsCheck");
    if (const Value *givens = find(o, "givens"); givens && givens->is_array())
        for (const Value &g : givens->get_array())
            if (g.is_string())
                e.givens << json::qstr(g.get_string());
    if (const Value *steps = find(o, "steps"); steps && steps->is_array())
        for (const Value &s : steps->get_array())
            if (const Object *step = s.if_object())
                e.steps.push_back(MathStep::fromJson(*step));
    // Issues are kept by the step position as received, without comparing it with the number of
    // steps, so a reader must look positions up rather than assume that each has a step. Two
    // issues at one position leave the later one.
    if (const Value *issues = find(o, "issues"); issues && issues->is_array()) {
        for (const Value &i : issues->get_array()) {
            const Object *issue = i.if_object();
            const Value *step = issue ? find(*issue, "step") : nullptr;
            const std::optional<std::int64_t> position = step ? json_read::asInt(*step) : std::nullopt;
            // An issue without an integer step has nowhere to be shown. One without a problem is
            // still kept, with an empty text, so its step stays marked.
            if (!position)
                continue;
            const Value *problem = find(*issue, "problem");
            e.issues[*position] = problem ? textForm(*problem) : QString();
        }
    }
    return e;
}

QString MathExercise::solution() const
{
    // One step per line, the result last: steps "x+1=3" and "x=2" with result "2" give three lines
    // ending in "Resultado: 2". practiceExercises sends this text as the solution.
    QStringList lines;
    for (const MathStep &s : steps)
        lines << s.latex;
    if (!result.isEmpty())
        lines << QStringLiteral("Resultado: ") + result;
    return lines.join(u'\n');
}

namespace math_data {

std::optional<Object> transcriptOf(const NotePage &page)
{
    // A blank Markdown text still counts as a transcript here, unlike in mathMarkdownOf; the
    // caller receives a copy.
    const Object *t = objectAt(page.math, "transcript");
    const Value *markdown = t ? find(*t, "markdown") : nullptr;
    if (!markdown || !markdown->is_string())
        return std::nullopt;
    return *t;
}

std::optional<QString> mathMarkdownOf(const NotePage &page)
{
    const Object *t = objectAt(page.math, "transcript");
    const Value *markdown = t ? find(*t, "markdown") : nullptr;
    if (!markdown || !markdown->is_string())
        return std::nullopt;
    QString text = json::qstr(markdown->get_string());
    // Trimming only decides whether there is anything to read. The text is returned untrimmed, so
    // its fingerprint is that of the exact text stored.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

bool transcriptStale(const NotePage &page)
{
    const std::optional<Object> t = transcriptOf(page);
    if (!t)
        return false;
    // A transcript saved by hand does not go stale, however much ink is added later; otherwise
    // pageWork would read the page again and overwrite the correction.
    if (const Value *edited = find(*t, "edited"); edited && edited->is_bool() && edited->get_bool())
        return false;
    const Value *revision = find(*t, "inkRevision");
    // A missing or non-integer revision becomes an empty optional, which differs from any number,
    // so such a transcript is stale. Stored 4 against a page at 5 is stale too.
    const std::optional<std::int64_t> stored = revision ? json_read::asInt(*revision) : std::nullopt;
    return stored != page.inkRevision;
}

void saveMathTranscript(NotesController &controller, NotePage &page, const QString &markdown)
{
    Object transcript;
    // Starting from the present transcript keeps its other fields, such as "uncertainties". A
    // stored explanation is left alone: once the text differs, explanationOf no longer returns it.
    if (const Object *present = objectAt(page.math, "transcript"))
        transcript = *present;
    transcript["markdown"] = json::val(markdown);
    transcript["inkRevision"] = page.inkRevision;
    transcript["edited"] = true;
    transcript["at"] = json::val(core::DateTime::now().toIso());
    page.math["transcript"] = std::move(transcript);
    controller.changed(page);
}

// Pages with handwriting are read from their strokes, the others from a rendered picture, and
// either way the whole transcript is replaced, hand edits included. The page pointer is taken by
// value so that it lasts across the waits; the controller is a reference and must outlive the
// task. On the picture path an error reaches the caller before anything is stored, so the earlier
// transcript remains.
QCoro::Task<void> transcribeMathPage(NotesController &controller, NotePagePtr page)
{
    // Before anything is awaited: strokes drawn while the reading runs leave it stale.
    const qint64 revision = page->inkRevision;
    // Handwriting is read on this computer from the strokes themselves; the
    // study server reads pages without ink (a document's picture).
    if (math_ink::Strokes ink = inkOf(*page); !ink.empty()) {
        // Text typed on the page follows the handwritten lines, as the study
        // server puts it.
        const QString typed = _typed(*page);
        // The worker gets the ink and the typed text by value and does not touch the page, which
        // the UI thread may be changing.
        const auto [read, doubts, unsure] = co_await core::onWorker([ink = std::move(ink), typed] {
            const math_ink::Reading reading = math_ink::read(ink);
            const bool anyUnsure = std::any_of(reading.lines.begin(), reading.lines.end(), [](const auto &l) { return l.check; });
            return std::tuple(math_reading::writtenThenTyped(reading.markdown(), typed), reading.uncertainties(), anyUnsure);
        });
        QString markdown = read;
        Array uncertainties;
        for (const QString &u : doubts)
            uncertainties.push_back(json::val(u));
        // Stays true unless the server's reading replaces the local one below.
        bool readHere = true;
        // Lines read here without confidence go, with the page's picture, to
        // the study server, whose model reads them when it reads images; the
        // reply says which line is whose. Without a session or a server the
        // reading here stands.
        if (unsure && StudyTools::instance().signedIn()) {
            try {
                Array strokes;
                for (const InkStrokePtr &s : page->strokes)
                    if (s && s->isWriting() && !s->points.empty())
                        strokes.push_back(s->toJson());
                // A copy, since mathPageImage returns a reference to a shared function that could
                // be reassigned during the wait.
                const PageImage image = mathPageImage();
                const QString pageImage = co_await image(page);
                const Object result = co_await StudyTools::instance().mathTranscribe(
                    language(controller.library()), pageImage, page->title, typed, std::move(strokes));
                const Value *lines = find(result, "lines");
                const Value *read = find(result, "markdown");
                // One line marked "model" is enough to take the server's whole Markdown. Without
                // such a line the reply adds nothing by the model, and the local reading is kept.
                bool fromModel = false;
                if (lines && lines->is_array())
                    for (const Value &l : lines->get_array())
                        if (const Value *from = l.is_object() ? find(l.get_object(), "from") : nullptr)
                            fromModel = fromModel || (from->is_string() && from->get_string() == "model");
                if (fromModel && read && read->is_string()) {
                    markdown = json::qstr(read->get_string());
                    // The local doubts concern the text just replaced, so they go with it.
                    uncertainties.clear();
                    if (const Value *list = find(result, "uncertainties"); list && list->is_array())
                        for (const Value &u : list->get_array())
                            uncertainties.push_back(json::val(textForm(u)));
                    readHere = false;
                }
            } catch (const core::Error &) {
                // The server did not read them (no connection, a refusal, a
                // reply out of form): the reading here stands, as it does
                // without a session, and the page shows it; nothing to log.
            }
        }
        Object transcript;
        transcript["markdown"] = json::val(markdown);
        transcript["uncertainties"] = std::move(uncertainties);
        // If the revision was 7 at the start and a stroke drawn meanwhile made it 8, 7 is stored
        // and transcriptStale answers true.
        transcript["inkRevision"] = revision;
        transcript["edited"] = false;
        transcript["readHere"] = readHere;
        transcript["at"] = json::val(core::DateTime::now().toIso());
        page->math["transcript"] = std::move(transcript);
        controller.changed(*page);
        co_return;
    }
    // Reached only when inkOf found no handwriting.
    const PageImage image = mathPageImage();
    const QString pageImage = co_await image(page);
    const QString typed = _typed(*page);
    const QString title = page->shownTitle();
    const QString lang = language(controller.library());
    const Object result = co_await StudyTools::instance().mathTranscribe(lang, pageImage, title, typed);

    Array uncertainties;
    if (const Value *list = find(result, "uncertainties"); list && list->is_array())
        for (const Value &u : list->get_array())
            uncertainties.push_back(json::val(textForm(u)));
    Object transcript;
    const Value *markdown = find(result, "markdown");
    // A reply without a Markdown text is stored as an empty one: transcriptOf then finds a
    // transcript, but mathMarkdownOf gives none.
    transcript["markdown"] = markdown && markdown->is_string() ? *markdown : Value("");
    transcript["uncertainties"] = std::move(uncertainties);
    transcript["inkRevision"] = revision;
    transcript["edited"] = false;
    transcript["at"] = json::val(core::DateTime::now().toIso());
    page->math["transcript"] = std::move(transcript);
    controller.changed(*page);
}

bool hasWork(const NotePage &page)
{
    // Wider than what pageWork accepts: any stroke counts here, even one that inkOf leaves out, so
    // pageWork may still complete with none.
    return !page.strokes.empty() || !page.allText().trimmed().isEmpty() || mathMarkdownOf(page);
}

QCoro::Task<std::optional<QString>> pageWork(NotesController &controller, NotePagePtr page)
{
    std::optional<QString> markdown;
    if (!inkOf(*page).empty()) {
        // With handwriting, a stale transcript is set aside and the page is read again. The branch
        // without handwriting does not ask about staleness and starts no reading; it falls back on
        // the page's own text.
        markdown = transcriptStale(*page) ? std::nullopt : mathMarkdownOf(*page);
        if (!markdown) {
            co_await transcribeMathPage(controller, page);
            markdown = mathMarkdownOf(*page);
        }
    } else {
        markdown = mathMarkdownOf(*page);
        if (!markdown && !page->allText().trimmed().isEmpty())
            markdown = page->allText();
        if (!markdown)
            co_return std::nullopt;
    }
    // The reading parts its lines with blank ones; a step is a line.
    QStringList steps;
    // "x+1=3", a blank line and " x=2" become the two lines "x+1=3" and "x=2". When a handwritten
    // page yields no Markdown, the result is an empty text, not none.
    for (const QString &line : markdown.value_or(QString()).split(u'\n'))
        if (!line.trimmed().isEmpty())
            steps << line.trimmed();
    co_return steps.join(u'\n');
}

std::optional<Object> explanationOf(const NotePage &page)
{
    const std::optional<QString> markdown = mathMarkdownOf(page);
    if (!markdown)
        return std::nullopt;
    const Object *e = objectAt(page.math, "explanation");
    // Requiring "result" to be an object here is what lets exercisesOf and formulasOf dereference
    // it without a check.
    if (!e || !objectAt(*e, "result"))
        return std::nullopt;
    const Value *source = find(*e, "source");
    // The explanation belongs to one exact text. Changing the Markdown hides it without deleting
    // it, and restoring the same text before a new explanation is stored brings it back.
    if (!source || !source->is_string() || json::qstr(source->get_string()) != stable_hash::fingerprint(*markdown))
        return std::nullopt;
    return *e;
}

std::vector<MathExercise> exercisesOf(const NotePage &page)
{
    std::vector<MathExercise> out;
    const std::optional<Object> e = explanationOf(page);
    if (!e)
        return out;
    // The reference points into the local copy e, which must stay alive for the whole loop.
    const Object &result = *objectAt(*e, "result");
    if (const Value *list = find(result, "exercises"); list && list->is_array())
        for (const Value &item : list->get_array())
            if (const Object *o = item.if_object())
                out.push_back(MathExercise::fromJson(*o));
    return out;
}

std::vector<MathFormula> formulasOf(const NotePage &page)
{
    std::vector<MathFormula> out;
    const std::optional<Object> e = explanationOf(page);
    if (!e)
        return out;
    const Object &result = *objectAt(*e, "result");
    if (const Value *list = find(result, "formulas"); list && list->is_array()) {
        for (const Value &item : list->get_array()) {
            const Object *o = item.if_object();
            const Value *latex = o ? find(*o, "latex") : nullptr;
            // A formula needs its LaTeX to be shown, so one without it is dropped; a missing name
            // or meaning is just left empty.
            if (!latex || !latex->is_string())
                continue;
            out.push_back(MathFormula{textOf(*o, "name"), json::qstr(latex->get_string()), textOf(*o, "meaning"),
                                      writtenInNotes(*o)});
        }
    }
    return out;
}

QCoro::Task<void> explainMathPage(NotesController &controller, NotePagePtr page)
{
    const std::optional<QString> markdown = mathMarkdownOf(*page);
    // Thrown before any request is made, so a transcript with text must exist first.
    if (!markdown)
        throw FormatError(kNoMarkdown);
    const bool general = controller.library().mathGeneral;
    const QString lang = language(controller.library());
    const QString title = page->shownTitle();
    const QString sent = *markdown;
    const Object result = co_await StudyTools::instance().mathExplain(general, lang, sent, title);

    Object explanation;
    // The fingerprint is of the text that was sent, not of the page's text after the wait. If the
    // transcript changed meanwhile, the two differ and explanationOf does not show this result for
    // the new text.
    explanation["source"] = json::val(stable_hash::fingerprint(sent));
    explanation["general"] = general;
    explanation["result"] = result;
    explanation["at"] = json::val(core::DateTime::now().toIso());
    page->math["explanation"] = std::move(explanation);
    controller.changed(*page);
}

QString practiceKey(const MathExercise &exercise, bool harder)
{
    // The flag is part of the key, so harder and ordinary practice for one statement are kept in
    // separate lists. Title and steps are not, so exercises with the same statement share theirs.
    // Changing this form would leave saved lists unreachable.
    return stable_hash::fingerprint(exercise.statement + (harder ? QStringLiteral("|true") : QStringLiteral("|false")));
}

std::vector<MathExercise> practiceOf(const NotePage &page, const QString &key)
{
    std::vector<MathExercise> out;
    const Object *practice = objectAt(page.math, "practice");
    // Looked up by key alone, so practice outlives a change of transcript or explanation as long
    // as the statement is the same.
    const Value *list = practice ? find(*practice, key.toStdString()) : nullptr;
    if (!list || !list->is_array())
        return out;
    for (const Value &item : list->get_array())
        if (const Object *o = item.if_object())
            out.push_back(MathExercise::fromJson(*o));
    return out;
}

QCoro::Task<std::vector<MathExercise>> practiceExercises(NotesController &controller, NotePagePtr page,
                                                         MathExercise exercise, bool harder, bool more)
{
    const QString key = practiceKey(exercise, harder);
    std::vector<MathExercise> saved = practiceOf(*page, key);
    // Saved exercises are returned without a request unless more are asked for; an empty list
    // counts as nothing saved.
    if (!saved.empty() && !more)
        co_return saved;
    const QString lang = language(controller.library());
    const QString solution = exercise.solution();
    const QString statement = exercise.statement;
    const Object result = co_await StudyTools::instance().mathPractice(harder, lang, solution, statement);

    // Taken afresh after the wait: the page may have changed meanwhile.
    Object practice;
    if (const Object *present = objectAt(page->math, "practice"))
        practice = *present;
    Array list;
    // New exercises go after the saved ones: with 3 saved and 2 received, 5 are stored, and all
    // the well-formed ones are returned.
    if (const Value *present = find(practice, key.toStdString()); present && present->is_array())
        list = present->get_array();
    if (const Value *exercises = find(result, "exercises"); exercises && exercises->is_array())
        for (const Value &item : exercises->get_array())
            list.push_back(item);
    practice[key.toStdString()] = std::move(list);
    page->math["practice"] = std::move(practice);
    controller.changed(*page);
    co_return practiceOf(*page, key);
}

PageImage &mathPageImage()
{
    // One function for the whole process, made on the first call. It is returned by non-const
    // reference, so assigning to it changes how later page pictures are made.
    static PageImage image = [](NotePagePtr page) {
        return pageImageWith(std::move(page), [](const QImage &picture) { return page_png::encode(picture); });
    };
    return image;
}

QCoro::Task<QString> pageImageWith(NotePagePtr page, std::function<QByteArray(const QImage &)> encode)
{
    // The worker draws a copy: the page may change on the UI thread meanwhile.
    std::shared_ptr<const NotePage> copy(page->clone());
    // This function is not itself a coroutine, so the clone above is made during the call, on the
    // caller's thread, before the worker starts.
    return core::onWorker([copy, encode = std::move(encode)]() -> QString {
        // Scales are tried in their listed order and the first picture under the limit wins, so
        // the order of kPageImageScales decides the quality sent.
        for (const double scale : kPageImageScales) {
            QByteArray png;
            {
                QImage picture = note_render::renderNotePage(*copy, scale);
                picture.convertTo(QImage::Format_RGB32); // opaque, as the encoder takes it
                png = encode(picture);
            } // the picture is released before the next scale
            // Checked before the size, since an empty result would otherwise pass as small enough.
            if (png.isEmpty())
                throw FormatError(QStringLiteral("No se pudo preparar la imagen de la página."));
            // The limit applies to the PNG bytes, while Base64 makes the text a third longer:
            // 3,000,000 bytes become 4,000,000 characters, plus the prefix.
            if (png.size() < kMaxPageImageBytes)
                return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        }
        // Reached only when the picture was too large at every scale.
        throw FormatError(kTooLarge);
    });
}

std::vector<NotebookPtr> mathNotebooks(const Library &library)
{
    std::vector<NotebookPtr> out;
    for (const NotebookPtr &n : library.notebooks)
        if (n->kind == NotebookKind::math)
            out.push_back(n);
    return out;
}

QString _typed(const NotePage &page)
{
    // The order is fixed: document text, recognized text, then the text boxes. Blank pieces are
    // dropped so they add no empty lines, but the kept ones are not trimmed.
    QStringList parts;
    for (const QString &t : {page.pdfText, page.recognizedText})
        if (!t.trimmed().isEmpty())
            parts << t;
    for (const InkTextBoxPtr &box : page.textBoxes)
        if (!box->text.trimmed().isEmpty())
            parts << box->text;
    return parts.join(u'\n');
}

} // namespace math_data
