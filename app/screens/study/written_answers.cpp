/*
 * Lets the user answer practice questions in free text and marks the answers, partly by local
 * comparison and partly through the "grade" call. Typed texts, results and the error text live in
 * one State held through a shared pointer, which the widget and a running grading coroutine both
 * keep. Edits go into State and from there into the controller's practice draft, from which a new
 * widget restores itself. Grading settles what it can locally, sends the rest in batches, and
 * after each merged reply saves the draft and refreshes the view. One index i ties together card,
 * text, result and field, and travels as the id "q<i>" in the call.
 */
#include "screens/study/written_answers.h"

#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "screens/study/practice_parts.h"
#include "screens/home/shell_parts.h"
#include "screens/study/study_session.h"
#include "study_tools.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_controller.h"
#include "text/text_analysis.h"
#include "ui/panel.h"

#include <QVBoxLayout>

namespace {

using practice_parts::cardAt;
using practice_parts::textOf;

// The card index of a result id "q<index>", or none.
std::optional<int> indexOf(const json::Object &result, int count)
{
    const json::Value *id = json_read::find(result, "id");
    if (!id || !id->is_string())
        return std::nullopt;
    const QString text = json::qstr(id->get_string());
    bool ok = false;
    const int i = text.mid(1).toInt(&ok);
    // The length test must come before front(), which needs a non-empty string. At most six digits
    // are taken, and the index must fall within the cards: with a count of 10, "q9" gives 9 while
    // "q10" gives none.
    if (text.size() < 2 || text.size() > 7 || text.front() != u'q' || !ok || i < 0 || i >= count)
        return std::nullopt;
    // toInt also accepts a sign or surrounding spaces, so "q+3" would pass as 3 without this
    // check.
    for (QChar ch : text.mid(1))
        if (!ch.isDigit())
            return std::nullopt;
    return i;
}

} // namespace

WrittenAnswers::WrittenAnswers(Fields fields, QWidget *parent)
    : KitWidget(parent), _s(std::make_shared<State>())
{
    setObjectName(QStringLiteral("written-answers"));
    _s->fields = std::move(fields);
    // One text per item from the start, so that restoring, the change handlers and grading can
    // index texts without a size check.
    _s->texts.resize(_s->fields.items.size());
    _layout = panel::column(this, 16);
    for (size_t i = 0; i < _s->fields.items.size(); ++i)
        _answers.push_back(new TextController(QString(), this));
    _restore();
    // Only now does each change save: restoring writes nothing.
    for (size_t i = 0; i < _answers.size(); ++i) {
        TextController *c = _answers[i];
        connect(c, &TextController::textChanged, this, [this, i](const QString &text) {
            _s->texts[i] = text;
            _saveDraft();
        });
        connect(c, &TextController::selectionChanged, this, &WrittenAnswers::_saveDraft);
    }
    _rebuild();
}

// A grading coroutine may still hold the State and go on saving results. The flag stops it from
// rebuilding a widget whose destruction has begun, since a QPointer is cleared only later, in the
// base class destructor.
WrittenAnswers::~WrittenAnswers() { _s->viewGone = true; }

TextController *WrittenAnswers::answer(int i) const
{
    return i >= 0 && size_t(i) < _answers.size() ? _answers[size_t(i)] : nullptr;
}

AppTextField *WrittenAnswers::field(int i) const
{
    // Null for an index out of range, before the first rebuild has made the fields, and once the
    // field itself has been destroyed.
    return i >= 0 && size_t(i) < _fieldViews.size() ? _fieldViews[size_t(i)].data() : nullptr;
}

void WrittenAnswers::_restore()
{
    const Fields &f = _s->fields;
    // Without a set id or a controller there is no draft to read; saveDraft has the same
    // condition, so such a run lives only in State.
    if (!f.setId || !f.controller)
        return;
    const json::Object &drafts = f.controller->library().practiceDrafts;
    const json::Value *entry = json_read::find(drafts, f.setId->toStdString());
    if (!entry || !entry->is_object())
        return;
    const json::Value *answers = json_read::find(entry->get_object(), "answers");
    const json::Value *results = json_read::find(entry->get_object(), "results");
    // The loop runs over the present cards, so draft entries with a higher index are ignored, as
    // are values of an unexpected type.
    for (int i = 0; i < int(_answers.size()); ++i) {
        const std::string key = std::to_string(i);
        if (answers && answers->is_object())
            if (const json::Value *t = json_read::find(answers->get_object(), key); t && t->is_string()) {
                _s->texts[size_t(i)] = json::qstr(t->get_string());
                _answers[size_t(i)]->setText(_s->texts[size_t(i)]);
            }
        if (results && results->is_object())
            if (const json::Value *r = json_read::find(results->get_object(), key); r && r->is_object()) {
                _s->results[i] = r->get_object();
                // The text that was marked is stored inside its result. Putting it back into
                // graded lets an unchanged answer skip grading after a restore, while an edited
                // one differs and is marked again.
                _s->graded[i] = textOf(r->get_object(), "answer");
            }
    }
}

void WrittenAnswers::_saveDraft() { _s->saveDraft(); }

void WrittenAnswers::State::saveDraft()
{
    if (!fields.setId || !fields.controller)
        return;
    json::Object answers;
    // Only non-empty texts are stored, under their decimal index: texts "a", "" and "b" become the
    // keys "0" and "2".
    for (size_t i = 0; i < texts.size(); ++i)
        if (!texts[i].isEmpty())
            answers[std::to_string(i)] = json::str(texts[i]);
    // Both must be empty before the draft is given up as nullopt; a result outlives the clearing
    // of its text and keeps the entry in place.
    if (answers.empty() && results.empty()) {
        fields.controller->setPracticeDraft(*fields.setId, std::nullopt);
        return;
    }
    json::Object stored;
    for (const auto &[i, r] : results)
        stored[std::to_string(i)] = r;
    json::Object entry;
    entry["answers"] = std::move(answers);
    entry["results"] = std::move(stored);
    fields.controller->setPracticeDraft(*fields.setId, std::move(entry));
}

json::Object WrittenAnswers::_body(const std::vector<int> &indices) const { return _s->body(indices); }

json::Object WrittenAnswers::State::body(const std::vector<int> &indices) const
{
    json::Array answers;
    for (int i : indices) {
        const json::Object &card = cardAt(fields.items, i);
        // The reference joins the card's answer and explanation by a line break, leaving out a
        // part that is absent, not a string or blank.
        QStringList reference;
        for (std::string_view key : {std::string_view("answer"), std::string_view("explanation")}) {
            const json::Value *v = json_read::find(card, key);
            if (v && v->is_string() && !json::qstr(v->get_string()).trimmed().isEmpty())
                reference << json::qstr(v->get_string());
        }
        json::Object a;
        // The id carries the card index, not the position in the batch; indexOf turns it back into
        // the index when the reply arrives.
        a["id"] = json::str(QStringLiteral("q%1").arg(i));
        a["question"] = json::str(textOf(card, "question"));
        a["reference"] = json::str(reference.join(QLatin1Char('\n')));
        a["studentAnswer"] = json::str(trimmed(i));
        answers.push_back(std::move(a));
    }
    json::Object out;
    out["answers"] = std::move(answers);
    out["language"] = json::str(fields.language);
    return out;
}

QCoro::Task<void> WrittenAnswers::_grade()
{
    // The work is handed a shared State and a guarded view instead of this, because the widget may
    // be destroyed while a call is awaited.
    std::shared_ptr<State> state = _s;
    QPointer<WrittenAnswers> view(this);
    QCoro::Task<void> grading = _gradeIn(state, view);
    co_await std::move(grading);
}

QCoro::Task<void> WrittenAnswers::_gradeIn(std::shared_ptr<State> s, QPointer<WrittenAnswers> view)
{
    const auto rebuild = [&] {
        if (view && !s->viewGone)
            view->_rebuild();
    };
    // Blank answers are neither marked nor sent. A result from an earlier text stays in place when
    // its answer is cleared.
    std::vector<int> written;
    for (int i = 0; i < int(s->texts.size()); ++i)
        if (!s->trimmed(i).isEmpty())
            written.push_back(i);
    if (written.empty()) {
        s->error = QStringLiteral("Escribe al menos una respuesta.");
        rebuild();
        co_return;
    }
    std::vector<int> pending;
    for (int i : written) {
        const QString t = s->trimmed(i);
        // A text equal to the one already marked keeps its verdict, so pressing the button again
        // costs no call for it. After a failed batch, this also limits the next attempt to what is
        // still unmarked.
        if (auto g = s->graded.find(i); g != s->graded.end() && g->second == t)
            continue;
        // An answer whose concept key equals that of the card's answer is correct without a call.
        // Its result gets the same keys as a stored reply, so drawing and restoring need no
        // special case.
        if (text_analysis::conceptKey(t) == text_analysis::conceptKey(textOf(cardAt(s->fields.items, i), "answer"))) {
            s->results[i] = json::Object{{"verdict", "correct"}, {"feedback", ""}, {"missing", json::Array{}},
                                         {"answer", json::str(t)}};
            s->graded[i] = t;
        } else {
            pending.push_back(i);
        }
    }
    // Nothing is left to send, so the draft is saved here; the loop below, which otherwise saves
    // it, is not reached.
    if (pending.empty()) {
        s->error.reset();
        s->saveDraft();
        rebuild();
        co_return;
    }
    // The flag is set and drawn before the first await, so the fields are disabled and the button
    // loses its handler while calls are running.
    s->grading = true;
    s->error.reset();
    rebuild();
    const int count = int(s->fields.items.size());
    // Takes slices of at most batchSize. Were it 5, twelve pending answers would go out as 5, 5
    // and 2, with std::min keeping the last slice inside the vector.
    for (size_t from = 0; from < pending.size(); from += batchSize) {
        const std::vector<int> batch(pending.begin() + qsizetype(from),
                                     pending.begin() + qsizetype(std::min(pending.size(), from + batchSize)));
        json::Object reply;
        try {
            QCoro::Task<json::Object> call = StudyTools::instance()._call(QStringLiteral("grade"), s->body(batch));
            reply = co_await std::move(call);
        } catch (const FormatError &e) {
            s->error = e.message();
            // Later batches are not tried after an error. Those already merged keep their results
            // and their saved draft, and the flag is still reset below.
            break;
        }
        if (const json::Value *results = json_read::find(reply, "results"); results && results->is_array()) {
            for (const json::Value &r : results->get_array()) {
                const json::Object *result = r.if_object();
                const std::optional<int> i = result ? indexOf(*result, count) : std::nullopt;
                // Results are matched by id, so their order in the reply does not matter; one with
                // an unusable id is dropped and its answer stays unmarked.
                if (!i)
                    continue;
                json::Object copy = *result;
                // Records the marked text both in the result, for the draft, and in graded, for
                // the next press. The two must agree, or a restored answer would be treated
                // differently from one in memory.
                copy["answer"] = json::str(s->trimmed(*i));
                s->results[*i] = std::move(copy);
                s->graded[*i] = s->trimmed(*i);
            }
        }
        s->saveDraft();
        rebuild();
    }
    s->grading = false;
    rebuild();
}

QWidget *WrittenAnswers::_verdict(const json::Object &result)
{
    const QString verdict = textOf(result, "verdict");
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("written-verdict"));
    auto *l = panel::column(box, 6);
    // Any verdict other than "correct" or "partial", including a missing one, is shown as wrong.
    auto *pill = verdict == QLatin1String("correct")   ? new StatusPill(QStringLiteral("Correcta"), StatusTone::success)
                 : verdict == QLatin1String("partial") ? new StatusPill(QStringLiteral("Parcial"), StatusTone::warning)
                                                       : new StatusPill(QStringLiteral("Incorrecta"), StatusTone::danger);
    pill->setObjectName(QStringLiteral("written-verdict-pill"));
    l->addWidget(pill, 0, Qt::AlignLeft);
    // Feedback and missing points of another type are left out.
    const QString feedback = textOf(result, "feedback");
    if (!feedback.isEmpty()) {
        auto *t = new shell_parts::PlainText(feedback, AppType::bodyMedium());
        t->setObjectName(QStringLiteral("written-feedback"));
        l->addWidget(t);
    }
    QStringList missing;
    if (const json::Value *m = json_read::find(result, "missing"); m && m->is_array())
        for (const json::Value &v : m->get_array())
            if (v.is_string())
                missing << json::qstr(v.get_string());
    if (!missing.isEmpty()) {
        auto *t = new shell_parts::PlainText(app_language::tr(this, QStringLiteral("Faltó")) + QStringLiteral(": ")
                                                 + missing.join(QStringLiteral("; ")),
                                             AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft);
        t->setObjectName(QStringLiteral("written-missing"));
        l->addWidget(t);
    }
    return box;
}

void WrittenAnswers::_rebuild()
{
    // The fields stay (their text, caret and focus survive); what depends on
    // the results and the grading is made again.
    const State &st = *_s;
    // Runs on the first call to build the hint and the cards; each card gets an empty slot under
    // its field, which the loop below fills once a result exists.
    if (_fieldViews.empty()) {
        auto *hint = new AppText(
            QStringLiteral("Escribe con tus palabras. La IA compara el sentido con la respuesta de la ficha; no importa la redacción."),
            AppType::bodyMedium());
        hint->setColorRole(ColorRole::inkSoft);
        hint->setObjectName(QStringLiteral("written-hint"));
        _layout->addWidget(hint);
        for (int i = 0; i < int(_answers.size()); ++i) {
            const json::Object &card = cardAt(st.fields.items, i);
            auto *body = new QWidget;
            auto *bl = panel::column(body, 12);
            auto *question = new shell_parts::PlainText(textOf(card, "question"), AppType::titleMedium());
            question->setObjectName(QStringLiteral("written-question"));
            bl->addWidget(question);
            AppTextField::Fields f;
            f.controller = _answers[size_t(i)];
            f.label = QStringLiteral("Tu respuesta");
            f.maxLines = 4;
            f.minLines = 1;
            f.keyboardType = KeyboardKind::multiline;
            auto *field = new AppTextField(f);
            field->setObjectName(QStringLiteral("written-answer-%1").arg(i));
            bl->addWidget(field);
            _fieldViews.push_back(field);
            auto *slot = new QWidget;
            panel::column(slot, 8);
            bl->addWidget(slot);
            _verdictSlots.push_back(slot);
            auto *card_ = new AppCard(body);
            card_->setObjectName(QStringLiteral("written-card-%1").arg(i));
            _layout->addWidget(card_);
        }
    }
    for (int i = 0; i < int(_answers.size()); ++i) {
        if (AppTextField *field = _fieldViews[size_t(i)])
            field->setFieldEnabled(!st.grading);
        QWidget *slot = _verdictSlots[size_t(i)];
        if (!slot)
            continue;
        const auto r = st.results.find(i);
        // The slot remembers the JSON of the result it shows. When that is unchanged the slot is
        // left alone, so an opened reference row stays open; with no result, the unset property
        // also reads as empty and matches.
        const bool shown = slot->property("shown").toString() == (r == st.results.end() ? QString() : QString::fromStdString(json::write(r->second)));
        if (shown)
            continue;
        for (QWidget *child : slot->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // deleteLater removes the old views only once control is back in the event loop, so
            // they are hidden now to keep them from showing beside the new ones.
            child->hide();
            child->deleteLater();
        }
        slot->setProperty("shown", r == st.results.end() ? QString() : QString::fromStdString(json::write(r->second)));
        if (r == st.results.end())
            continue;
        slot->layout()->addWidget(_verdict(r->second));
        const QString reference = textOf(cardAt(st.fields.items, i), "answer");
        // The row builds its body when first opened, so the lambda holds its own copy of the
        // reference text.
        auto *row = new study_session::ExpandableRow(nullptr, app_language::tr(this, QStringLiteral("Respuesta de la ficha")),
                                                     QString(), [reference]() -> QWidget * {
                                                         auto *t = new shell_parts::PlainText(reference, AppType::bodyMedium());
                                                         t->setObjectName(QStringLiteral("written-reference"));
                                                         t->setContentsMargins(16, 0, 16, 12);
                                                         return t;
                                                     });
        row->setObjectName(QStringLiteral("written-reference-row"));
        slot->layout()->addWidget(row);
    }

    // The footer is replaced on each rebuild. A press on its button can reach this point while the
    // button's handler is still running, which is why it is deleted later and not at once.
    if (_footer) {
        _footer->hide();
        _footer->deleteLater();
    }
    auto *footer = new QWidget;
    auto *fl = panel::column(footer, 12);
    if (st.error) {
        auto *error = new InlineMessage(*st.error, MessageTone::error);
        error->setObjectName(QStringLiteral("written-error"));
        fl->addWidget(error);
    }
    // The score counts marked answers, not cards: with ten cards, seven results and five of them
    // correct, it reads "5 de 7 correctas".
    if (!st.results.empty()) {
        int right = 0;
        for (const auto &[i, r] : st.results)
            if (textOf(r, "verdict") == QLatin1String("correct"))
                ++right;
        auto *score = new shell_parts::PlainText(app_language::tr(this, QStringLiteral("{0} de {1} correctas"))
                                                     .replace(QLatin1String("{0}"), QString::number(right))
                                                     .replace(QLatin1String("{1}"), QString::number(st.results.size())),
                                                 AppType::title());
        score->setObjectName(QStringLiteral("written-score"));
        fl->addWidget(score);
    }
    QPointer<WrittenAnswers> self(this);
    AppButton::Fields b;
    b.label = QStringLiteral("Corregir con IA");
    b.icon = QStringLiteral("checklist");
    b.busy = st.grading;
    // While grading runs the button gets no handler. The handler checks the widget and the flag
    // again when called, so that two gradings don't work on the same State.
    if (!st.grading)
        b.onPressed = [self] {
            if (self && !self->_s->grading)
                (void)self->_grade();
        };
    auto *grade = new AppButton(b);
    grade->setObjectName(QStringLiteral("written-grade"));
    fl->addWidget(grade, 0, Qt::AlignLeft);
    _footer = footer;
    _layout->addWidget(footer);
}
