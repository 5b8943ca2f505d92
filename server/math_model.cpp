/*
 * Turns a model's JSON answers about a page of math notes into objects that can be shown, and
 * holds the prompts that ask for those answers. Each text taken over is checked for type, and most
 * for length and formulas that parse; what fails is dropped or replaced by the engine's own value.
 * An explanation goes through the math engine twice: the first pass finds the model's own steps
 * that are wrong and removes them, the second works the exercises that remain. The objects
 * returned merge the model's words with the engine's steps, results and issues, and engineAdded
 * tells the caller whether the engine changed or added to the work.
 */
#include "math_model.h"

#include "core/json_read.h"
#include "math/tex.h"

#include <QRegularExpression>
#include <QSet>

#include <climits>
#include <map>

namespace math_model {

// The keys named here are the ones rebuildTranscript() reads, so a key renamed in the prompt must
// be renamed there too.
const char *const kTranscribePrompt = R"(You read one page of a student's math notes into text with LaTeX formulas.
You get the page's "title", its "typed" text ("" when none), the "language" and, when you can see it, the page image.
Answer with one JSON object and nothing else: {"markdown": string, "uncertainties": [string]}.
"markdown" is the page line by line, in reading order: text as written, every formula in LaTeX between $ and $ (a formula on
a line of its own between $$ and $$), headings with "#". Copy what is written; never solve, correct or add anything.
"uncertainties" names, in short sentences, each place you could not read with certainty (an exponent, a sign, a symbol).)";

// rebuildExplanation() and its helpers read these keys. Only the exact origin "ai" marks a step or
// formula as the model's own; any other value, or none, counts as the student's notes. The
// zero-based "step" of an issue refers to the list as the model sent it, which is why each kept
// step remembers that position.
const char *const kExplainPrompt = R"(You explain the worked exercises of one page of a student's math notes.
You get the page as "markdown" (text with LaTeX between $ signs), its "title", "general" and "language".
Answer with one JSON object and nothing else:
{"exercises": [{"title": string, "statement": string, "givens": [string], "unknown": string,
  "steps": [{"latex": string, "explanation": string, "origin": "notes" or "ai"}], "result": string, "unitsCheck": string,
  "issues": [{"step": integer, "problem": string}]}],
 "formulas": [{"name": string, "latex": string, "meaning": string, "origin": "notes" or "ai"}], "notice": string}.
Every formula line the student wrote is a step with "origin" "notes", in order; "latex" is the formula in LaTeX alone.
"explanation" says why the step is taken. "issues" points out steps that are wrong ("step" is the zero-based position in
"steps"). "formulas" are the general formulas used (equations in letters). When "general" is true you may add the steps
that finish the work, with "origin" "ai", and point out errors; when it is false only reorganise and explain what is written:
no steps of your own and no issues. Write in the language given by "language".)";

namespace {

// Bounds on what is taken from an answer, with text lengths in UTF-16 units as QString counts
// them. Markdown past its bound is cut; an uncertainty or a shown text past its own is left out
// whole, and so are list entries once the list is full.
constexpr qsizetype kMarkdownLimit = 20'000;
constexpr int kMaxUncertainties = 20;
constexpr qsizetype kMaxUncertainty = 500;
constexpr size_t kMaxExercises = 30;
constexpr size_t kMaxSteps = 60;
constexpr size_t kMaxFormulas = 40;
constexpr qsizetype kMaxText = 4000;

// A text value trimmed, or "" for anything else.
QString textOf(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    return v && v->is_string() ? json::qstr(v->get_string()).trimmed() : QString();
}

// The array under a key, or null when the key is missing or holds something else. The pointer
// refers into the object, which must outlive it.
const json::Array *listOf(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    return v && v->is_array() ? &v->get_array() : nullptr;
}

// The formulas of math text: display ones between $$, inline ones between
// single dollars not escaped.
QStringList formulasIn(const QString &text)
{
    // The lazy match ends at the nearest closing pair, so "$$a$$ x $$b$$" gives "a" and "b" and
    // not one long formula.
    static const QRegularExpression display(QStringLiteral("\\$\\$([\\s\\S]+?)\\$\\$"));
    // The lookbehinds keep an escaped dollar from opening or closing a formula, and a formula
    // cannot run over a line end.
    static const QRegularExpression inlineFormula(QStringLiteral("(?<!\\\\)\\$([^$\\n]+?)(?<!\\\\)\\$"));
    QStringList out;
    QString rest = text;
    auto d = display.globalMatch(text);
    while (d.hasNext())
        out << d.next().captured(1).trimmed();
    // Display formulas must be gone before the inline search, which would otherwise pair up their
    // dollars. The result thus lists all display formulas first, then the inline ones, not in the
    // order of the text.
    rest.replace(display, QStringLiteral(" "));
    auto i = inlineFormula.globalMatch(rest);
    while (i.hasNext())
        out << i.next().captured(1).trimmed();
    return out;
}

bool parses(const QString &latex) { return tex::parse(latex).ok; }

// Text that the math views can show: every formula in it parses, and the
// dollars are balanced. A step's LaTeX may be a formula alone.
bool wellFormed(const QString &text, bool formulaAlone)
{
    // Empty text counts as not well formed, so shownText() gives "" for a missing, an overlong and
    // a broken text alike, and callers need only one test.
    if (text.isEmpty() || text.size() > kMaxText)
        return false;
    if (formulaAlone && !text.contains(u'$'))
        return parses(text);
    // Escaped dollars are literal and must not count towards the balance: "\$5 and $x$" has two
    // that matter and passes, while "$x" has one and fails.
    QString unescaped = text;
    unescaped.remove(QStringLiteral("\\$"));
    if (unescaped.count(u'$') % 2 != 0)
        return false;
    for (const QString &f : formulasIn(text))
        if (!parses(f))
            return false;
    return true;
}

// A text of the model's that is shown as math text: kept when well formed.
QString shownText(const json::Object &o, std::string_view key)
{
    const QString t = textOf(o, key);
    return wellFormed(t, false) ? t : QString();
}

// A step of the model's that passed the checks. Its index in the list changes as others are
// dropped, but "written" stays, so the model's issues can still find it.
struct Step {
    QString latex;
    QString explanation;
    bool ai = false;
    int written = -1; // position in the model's list
};

// One exercise between the two engine passes. The first pass prunes the steps and sets the flags;
// exerciseOf() reads them to decide whose result to show.
struct Candidate {
    json::Object given; // the model's exercise
    QString statement;
    std::vector<Step> steps;
    bool overruled = false; // a step of the model's own was wrong
    bool wrongResult = false; // the result does not follow from the steps
};

QString text(const json::Value &v) { return v.is_string() ? json::qstr(v.get_string()) : QString(); }

// The model's well-formed exercises, with their well-formed steps (its own
// steps only with general knowledge).
std::vector<Candidate> candidatesOf(const json::Object &written, const math_explain::Request &request)
{
    std::vector<Candidate> candidates;
    if (const json::Array *list = listOf(written, "exercises"))
        for (const json::Value &e : *list) {
            if (!e.is_object() || candidates.size() >= kMaxExercises)
                continue;
            Candidate c;
            // A copy, so the candidate does not depend on the model's answer; the steps below are
            // read from this copy.
            c.given = e.get_object();
            c.statement = shownText(c.given, "statement");
            const json::Array *steps = listOf(c.given, "steps");
            if (c.statement.isEmpty() || !steps)
                continue;
            // The bound counts accepted steps, so malformed ones use up no room, while i still
            // gives the position in the model's list.
            for (size_t i = 0; i < steps->size() && c.steps.size() < kMaxSteps; ++i) {
                const json::Object *s = (*steps)[i].if_object();
                if (!s)
                    continue;
                Step step{textOf(*s, "latex"), shownText(*s, "explanation"), textOf(*s, "origin") == QLatin1String("ai"),
                          int(i)};
                // Without general knowledge the model's own steps go here, before the engine sees
                // them.
                if (!wellFormed(step.latex, true) || (step.ai && !request.general))
                    continue;
                c.steps.push_back(std::move(step));
            }
            // An exercise with no usable step is left out.
            if (!c.steps.empty())
                candidates.push_back(std::move(c));
        }
    return candidates;
}

math_explain::Written writtenOf(const Candidate &c, const math_explain::Request &request)
{
    math_explain::Written w;
    w.title = request.title;
    w.statement = c.statement;
    for (const Step &s : c.steps)
        w.steps << s.latex;
    return w;
}

// The engine's verdicts on every step, and on the result after them: a step
// of the model's own that the engine proves wrong goes, with the model's
// steps after it (engineAdded then set).
void dropOverruledSteps(std::vector<Candidate> &candidates, const math_explain::Request &request,
                        math_engine::Engine &engine, const std::function<bool()> &gone, bool &engineAdded)
{
    if (candidates.empty())
        return;
    std::vector<math_explain::Written> all;
    for (const Candidate &c : candidates) {
        all.push_back(writtenOf(c, request));
        // The result goes in as one more step after the last, so its verdict is found at index
        // steps.size(). With three steps, follows[3] is about the result.
        if (const QString result = shownText(c.given, "result"); !result.isEmpty())
            all.back().steps << result;
    }
    // This pass is only for verdicts on what is written, so the engine is asked on a copy of the
    // request with general off.
    math_explain::Request verdicts = request;
    verdicts.general = false;
    const std::vector<math_explain::Worked> checked = math_explain::work(all, verdicts, engine, gone);
    for (size_t k = 0; k < candidates.size(); ++k) {
        std::vector<Step> &steps = candidates[k].steps;
        const std::vector<std::optional<bool>> &follows = checked[k].follows;
        // Read before any step is erased, since afterwards steps.size() would no longer point at
        // the result's verdict. A verdict of none is not equal to false, so a result the engine
        // cannot judge is not marked wrong.
        candidates[k].wrongResult = follows.size() > steps.size() && follows[steps.size()] == false;
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].ai && i < follows.size() && follows[i] == false) {
                const int from = steps[i].written;
                // The student's steps stay even after the wrong one. With notes at 0 and 3 and the
                // model's own at 1 and 4, a false verdict on 1 removes 1 and 4 and keeps 0 and 3.
                std::erase_if(steps, [from](const Step &s) { return s.ai && s.written >= from; });
                candidates[k].overruled = engineAdded = true;
                // The loop must stop here: after the erase the indices no longer match the
                // verdicts. An exercise may be left with no steps and is still kept.
                break;
            }
    }
}

// The issues of an exercise: none without general knowledge; the model's
// where the engine does not prove the step right (position: the model's step
// → its place now); the engine's own first.
json::Array issuesOf(const Candidate &c, const math_explain::Worked &worked, const std::map<int, size_t> &position,
                     const math_explain::Request &request, bool &engineAdded)
{
    const json::Object &engineExercise = worked.exercise;
    const std::vector<std::optional<bool>> &follows = worked.follows;
    json::Array issues;
    if (request.general) {
        // Keyed by the step's place in the final list, which allows one issue per step and puts
        // them out in step order.
        std::map<size_t, QString> byStep;
        if (const json::Array *list = listOf(c.given, "issues"))
            for (const json::Value &i : *list) {
                const json::Object *issue = i.if_object();
                const json::Value *step = issue ? json_read::find(*issue, "step") : nullptr;
                const std::optional<std::int64_t> at = step ? json_read::asInt(*step) : std::nullopt;
                const QString problem = issue ? shownText(*issue, "problem") : QString();
                // The upper bound keeps the conversion to int below from changing the value.
                if (!at || problem.isEmpty() || *at < 0 || *at > INT_MAX)
                    continue;
                // If the model's step 1 was dropped, position maps 0 to 0 and 2 to 1: an issue on
                // step 2 moves to 1, and one on step 1 is discarded. Where the model names a step
                // twice, the first usable issue stands.
                const auto found = position.find(int(*at));
                if (found == position.end() || byStep.count(found->second))
                    continue;
                // Only a proven step silences the model's issue; with no verdict the issue is
                // kept.
                if (found->second < follows.size() && follows[found->second] == true) {
                    engineAdded = true;
                    continue;
                }
                byStep[found->second] = problem;
            }
        for (const json::Value &i : engineExercise.at("issues").get_array()) {
            const size_t at = size_t(i.at("step").to_number<int>());
            // The engine's issue fills in only where none of the model's was kept for that step.
            if (!byStep.count(at)) {
                byStep[at] = text(i.at("problem"));
                engineAdded = true;
            }
        }
        for (const auto &[at, problem] : byStep) {
            json::Object issue;
            issue["step"] = int(at);
            issue["problem"] = json::val(problem);
            issues.push_back(std::move(issue));
        }
    }
    return issues;
}

// One exercise as the model wrote it, with what the engine adds: the steps
// that finish the work, the result when the model's does not stand, and the
// issues.
json::Object exerciseOf(const Candidate &c, const math_explain::Worked &worked, const math_explain::Request &request,
                        bool &engineAdded)
{
    const json::Object &engineExercise = worked.exercise;
    const json::Array &engineSteps = engineExercise.at("steps").get_array();

    json::Object out;
    const QString title = textOf(c.given, "title");
    out["title"] = title.isEmpty() || title.size() > 200 ? engineExercise.at("title") : json::val(title);
    out["statement"] = json::val(c.statement);
    json::Array givens;
    if (const json::Array *list = listOf(c.given, "givens"))
        for (const json::Value &g : *list)
            if (const QString t = g.is_string() ? json::qstr(g.get_string()).trimmed() : QString();
                wellFormed(t, false) && givens.size() < kMaxSteps)
                givens.push_back(json::val(t));
    out["givens"] = std::move(givens);
    const QString unknown = shownText(c.given, "unknown");
    out["unknown"] = unknown.isEmpty() ? engineExercise.at("unknown") : json::val(unknown);

    json::Array steps;
    std::map<int, size_t> position; // the model's position → the step's place now
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step &s = c.steps[i];
        position[s.written] = i;
        json::Object step;
        step["latex"] = json::val(s.latex);
        // The engine's explanation at the same index stands in for a missing one. This relies on
        // the engine's list starting with the steps it was given, in their order.
        step["explanation"] = s.explanation.isEmpty() && i < engineSteps.size() ? engineSteps[i].at("explanation")
                                                                                 : json::val(s.explanation);
        step["origin"] = s.ai ? "ai" : "notes";
        steps.push_back(std::move(step));
    }
    // The engine's steps that finish the work.
    const bool finished = engineSteps.size() > c.steps.size();
    for (size_t i = c.steps.size(); i < engineSteps.size(); ++i)
        steps.push_back(engineSteps[i]);
    engineAdded = engineAdded || finished;
    out["steps"] = std::move(steps);

    const QString result = shownText(c.given, "result");
    // The model's result goes when steps were added or removed, since it may no longer be what the
    // last step leads to, and also when it was proven wrong or is missing.
    const bool engineResult = finished || c.overruled || c.wrongResult || result.isEmpty();
    // Filling an empty result does not count as an addition by itself; replacing one the model
    // gave does.
    engineAdded = engineAdded || (engineResult && !result.isEmpty());
    out["result"] = engineResult ? engineExercise.at("result") : json::val(result);
    const QString units = shownText(c.given, "unitsCheck");
    out["unitsCheck"] = units.isEmpty() ? engineExercise.at("unitsCheck") : json::val(units);

    out["issues"] = issuesOf(c, worked, position, request, engineAdded);
    return out;
}

// The model's well-formed formulas (its own only with general knowledge).
json::Array formulasOf(const json::Object &written, const math_explain::Request &request)
{
    json::Array formulas;
    if (const json::Array *list = listOf(written, "formulas"))
        for (const json::Value &f : *list) {
            const json::Object *given = f.if_object();
            if (!given || formulas.size() >= kMaxFormulas)
                continue;
            const QString latex = textOf(*given, "latex");
            const bool ai = textOf(*given, "origin") == QLatin1String("ai");
            // A formula may come bare or between dollars, as a step's LaTeX may.
            if (!wellFormed(latex, true) || (ai && !request.general))
                continue;
            json::Object formula;
            formula["name"] = json::val(shownText(*given, "name").left(200));
            formula["latex"] = json::val(latex);
            formula["meaning"] = json::val(shownText(*given, "meaning"));
            formula["origin"] = ai ? "ai" : "notes";
            formulas.push_back(std::move(formula));
        }
    return formulas;
}

} // namespace

std::optional<json::Object> rebuildTranscript(const json::Object &written)
{
    QString markdown = textOf(written, "markdown");
    if (markdown.isEmpty())
        return std::nullopt;
    if (markdown.size() > kMarkdownLimit) {
        // Cutting at a line end keeps lines whole: with 25,000 characters and the last line end
        // before the bound at 19,950, the first 19,950 stay. With no line end to use, the cut
        // falls at the bound itself.
        const qsizetype end = markdown.lastIndexOf(u'\n', kMarkdownLimit);
        markdown.truncate(end > 0 ? end : kMarkdownLimit);
    }
    json::Array uncertainties;
    if (const json::Array *list = listOf(written, "uncertainties"))
        for (const json::Value &u : *list) {
            const QString t = u.is_string() ? json::qstr(u.get_string()).trimmed() : QString();
            if (!t.isEmpty() && t.size() <= kMaxUncertainty && int(uncertainties.size()) < kMaxUncertainties)
                uncertainties.push_back(json::val(t));
        }
    // Formulas the parser rejects are reported to the reader and stay in the text. Each distinct
    // one is named once, even if the page repeats it.
    QSet<QString> named;
    for (const QString &f : formulasIn(markdown))
        if (!parses(f) && !named.contains(f)) {
            named.insert(f);
            // A formula of 80 characters is shown as its first 59 and an ellipsis, 60 in all.
            const QString shown = f.size() > 60 ? f.left(59) + QStringLiteral("…") : f;
            uncertainties.push_back(json::val(QStringLiteral("Esta fórmula no se pudo leer: «%1».").arg(shown)));
        }
    json::Object out;
    out["markdown"] = json::val(markdown);
    out["uncertainties"] = std::move(uncertainties);
    return out;
}

std::optional<json::Object> rebuildExplanation(const json::Object &written, const math_explain::Request &request,
                                               math_engine::Engine &engine, const std::function<bool()> &gone,
                                               bool &engineAdded)
{
    // Reset first because the helpers only ever set it; it adds up over both passes and all
    // exercises.
    engineAdded = false;
    std::vector<Candidate> candidates = candidatesOf(written, request);
    dropOverruledSteps(candidates, request, engine, gone, engineAdded);
    // Then the exercises as they stand, worked with the request's setting.
    std::vector<math_explain::Written> kept;
    for (const Candidate &c : candidates)
        kept.push_back(writtenOf(c, request));
    // The second pass is needed because the verdicts of the first no longer line up once steps are
    // removed. Here the result is not passed along, so steps beyond the given ones are the
    // engine's. worked[k] belongs to candidates[k].
    const std::vector<math_explain::Worked> worked =
        kept.empty() ? std::vector<math_explain::Worked>{} : math_explain::work(kept, request, engine, gone);
    json::Array exercises;
    for (size_t k = 0; k < candidates.size(); ++k)
        exercises.push_back(exerciseOf(candidates[k], worked[k], request, engineAdded));
    json::Array formulas = formulasOf(written, request);

    // Formulas alone are enough for an answer; with neither exercises nor formulas the caller gets
    // nothing, whatever the notice says.
    if (exercises.empty() && formulas.empty())
        return std::nullopt;
    json::Object result;
    result["exercises"] = std::move(exercises);
    result["formulas"] = std::move(formulas);
    if (const QString notice = shownText(written, "notice"); !notice.isEmpty())
        result["notice"] = json::val(notice);
    return result;
}

} // namespace math_model
