/*
 * Builds the study pages: an exam that runs question by question and ends in a scored result, and
 * a history of stored attempts. The exam page keeps its answers in one JSON object keyed by
 * question position, and navigation, the progress bars, scoring and the saved record all read that
 * object. State changes end in a rebuild that swaps the page body between the running view and the
 * result. Finishing freezes the time, hands the attempt to the controller and waits for the flush.
 * Both pages reuse the same expandable rows to show questions with the chosen and correct answers.
 */
#include "screens/study/study_session.h"

#include "app_language.h"
#include "controller.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "count_text.h"
#include "models.h"
#include "screens/home/shell_parts.h"
#include "screens/study/quiz_game.h"
#include "study/attempt_record.h"
#include "study/spaced_review.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/empty_state.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/pressable.h"
#include "ui/components/progress_ring.h"
#include "ui/components/source_info_button.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/flow_layout.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"
#include "ui/tabular_digits.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace study_session {

QWidget *sessionScreen(NotesController &controller, json::Array questions, bool exam)
{
    if (exam)
        return new StudySessionScreen(controller, std::move(questions));
    // Outside exam mode the questions go to QuizGame, which is told to record the attempt. The
    // array is moved on either path, so it ends up in exactly one of the two screens.
    QuizGame::Fields f;
    f.questions = std::move(questions);
    f.controller = &controller;
    f.title = app_language::tr(QStringLiteral("Repaso rápido"));
    f.recordAttempt = true;
    return new QuizGame(std::move(f));
}

} // namespace study_session

// ---- views ------------------------------------------------------------------------

namespace {

QString textOf(const json::Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

// Gives the fallback both when the key is missing and when its value does not read as an integer,
// so callers can do arithmetic on the result without checking it.
qint64 intOf(const json::Object &o, std::string_view key, qint64 fallback = 0)
{
    const json::Value *v = json_read::find(o, key);
    return v ? json_read::asInt(*v).value_or(fallback) : fallback;
}

// The "text" of the options whose "id" is the given id, joined.
QString optionText(const json::Object &question, const std::optional<QString> &id)
{
    // Stays empty when there is no id or the options are not an array, so an unanswered question
    // yields blank text rather than an error.
    QString out;
    const json::Value *options = json_read::find(question, "options");
    if (!id || !options || !options->is_array())
        return out;
    // The id has to be present and a string before it is compared, so an option without a usable
    // id cannot match. Options that share an id have their texts run together without a separator.
    for (const json::Value &o : options->get_array())
        if (const json::Object *option = o.if_object(); option && json_read::find(*option, "id")
            && json_read::find(*option, "id")->is_string() && textOf(*option, "id") == *id)
            out += textOf(*option, "text");
    return out;
}

// Empty when the id is missing or not a string. Scoring treats that as a question nobody can get
// right, since a match needs both a correct id and a chosen one.
std::optional<QString> correctOf(const json::Object &question)
{
    const json::Value *v = json_read::find(question, "correctOptionId");
    return v && v->is_string() ? std::optional<QString>(json::qstr(v->get_string())) : std::nullopt;
}

// Answers are keyed by the question's zero-based position written in decimal, so the first
// question is under "0". StudySessionScreen::_answer writes the same form, and stored attempts are
// read back with it, so the key format must not change on one side alone.
std::optional<QString> answerAt(const json::Object &answers, int index)
{
    const json::Value *v = json_read::find(answers, QString::number(index).toStdString());
    return v && v->is_string() ? std::optional<QString>(json::qstr(v->get_string())) : std::nullopt;
}

// A text button that closes its overlay with a value.
template <class B>
B *closing(B *button, std::any value)
{
    // The handler belongs to the button it refers to, hence the guarded pointer. std::any keeps
    // the exact type it was given, so callers put in the type they ask the overlay for: bool for
    // the missing-answers dialog, int for the jump sheet.
    QPointer<B> self(button);
    button->setOnPressed([self, value] {
        if (self)
            core::closeOverlay(self, value);
    });
    return button;
}

// The bars of an exam's questions: filled when answered, outlined when shown.
class QuestionBars : public KitWidget {
public:
    static constexpr int barHeight = 6, gap = 4;

    // Answers and position are set once, here. To show a new state, callers make a new
    // QuestionBars.
    QuestionBars(std::vector<bool> answered, int current) : _answered(std::move(answered)), _current(current)
    {
        setObjectName(QStringLiteral("exam-bars"));
        // The two extra pixels leave one above and one below the bar, room for the outline of the
        // current question, whose 1.5 pixel pen reaches 0.75 pixels outside the shape.
        setFixedHeight(barHeight + 2);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const int n = int(_answered.size());
        if (!n)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        // Shares out what is left after the gaps. With 10 questions in 300 pixels, the 9 gaps take
        // 36 and each slot is 26.4 wide. The bar is drawn one pixel narrower and half a pixel in,
        // which keeps its outline off the neighbours, and the minimum of 1 keeps it visible when
        // there are very many questions.
        const qreal w = (width() - qreal(gap) * (n - 1)) / n;
        for (int i = 0; i < n; ++i) {
            const QRectF bar(i * (w + gap) + 0.5, 1, std::max<qreal>(w - 1, 1), barHeight);
            p.setBrush(_answered[size_t(i)] ? c.accent : c.line);
            p.setPen(i == _current ? QPen(c.accent, 1.5) : Qt::NoPen);
            p.drawRoundedRect(bar, barHeight / 2.0, barHeight / 2.0);
        }
    }

private:
    std::vector<bool> _answered;
    int _current;
};

} // namespace

SessionClock::SessionClock()
{
    setObjectName(QStringLiteral("exam-clock"));
    setFixedSize(96, 48);
}

// The widget has a fixed size, so a new text needs a repaint but no new layout, which matters for
// something updated once a second.
void SessionClock::setText(const QString &text)
{
    _text = text;
    update();
}

void SessionClock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(colors().inkSoft);
    tabular_digits::paint(p, QRectF(rect()).adjusted(0, 0, -12, 0), _text, AppType::titleMedium().font, Qt::AlignRight);
}

namespace study_session {

ExpandableRow::ExpandableRow(QWidget *leading, const QString &title, const QString &subtitle,
                             std::function<QWidget *()> buildBody, QWidget *parent)
    : KitWidget(parent), _buildBody(std::move(buildBody))
{
    _layout = panel::column(this, 0);
    auto *face = new QWidget;
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(16);
    // The leading widget is optional; without it the texts start at the left margin.
    if (leading)
        row->addWidget(leading, 0, Qt::AlignVCenter);
    auto *texts = new QWidget;
    auto *tl = panel::column(texts, 2);
    auto *titleText = new shell_parts::PlainText(title, AppType::labelLarge());
    titleText->setObjectName(QStringLiteral("row-title"));
    tl->addWidget(titleText);
    auto *subtitleText = new shell_parts::PlainText(subtitle, AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft);
    subtitleText->setObjectName(QStringLiteral("row-subtitle"));
    tl->addWidget(subtitleText);
    row->addWidget(texts, 1);
    _chevron = new shell_parts::IconView(QStringLiteral("expand_more"), 24, ColorRole::inkSoft);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);
    // The face and its labels let the mouse through, so a click anywhere on the header lands on
    // the Pressable around them instead of on a child.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *press = new Pressable(face);
    press->setHoverTint(ColorRole::ink, 16);
    press->setSemanticLabel(title);
    QPointer<ExpandableRow> self(this);
    press->setOnTap([self] {
        if (self)
            self->setExpanded(!self->_expanded);
    });
    press->setObjectName(QStringLiteral("row-header"));
    _header = press;
    _layout->addWidget(press);
}

// The body is built on the first expansion and then kept, so later toggles just show or hide it. A
// long list of rows therefore costs no more than its headers until someone opens one.
void ExpandableRow::setExpanded(bool expanded)
{
    if (expanded == _expanded)
        return;
    _expanded = expanded;
    if (expanded && !_body && _buildBody) {
        _body = _buildBody();
        _layout->addWidget(_body);
    }
    if (_body)
        _body->setVisible(expanded);
    // The cast holds because the constructor makes _chevron an IconView and nothing here replaces
    // it.
    static_cast<shell_parts::IconView *>(_chevron)->setIcon(expanded ? QStringLiteral("expand_less")
                                                                     : QStringLiteral("expand_more"));
    updateGeometry();
}

} // namespace study_session

// ---- AttemptQuestion ---------------------------------------------------------------

AttemptQuestion::AttemptQuestion(const json::Object &question, const std::optional<QString> &answer, QWidget *parent)
    : KitWidget(parent)
{
    setObjectName(QStringLiteral("attempt-question"));
    const std::optional<QString> correct = correctOf(question);
    // Both ids must exist and agree. A skipped question, or one without a correct id, is marked
    // for review. StudySessionScreen::correctCount uses the same rule, and the two must stay in
    // step or the score would disagree with the marks.
    _right = answer && correct && *answer == *correct;
    auto *mark = new shell_parts::IconView(_right ? QStringLiteral("check_circle") : QStringLiteral("cancel"), 28,
                                           _right ? ColorRole::success : ColorRole::danger);
    mark->setObjectName(QStringLiteral("attempt-question-mark"));
    // Copies, because the body is built when the row is first opened, long after the constructor's
    // references may have ended. _result, for one, can pass a temporary empty object.
    const json::Object q = question;
    const std::optional<QString> chosen = answer;
    QPointer<AttemptQuestion> self(this);
    _row = new study_session::ExpandableRow(
        mark, textOf(question, "question"),
        app_language::tr(this, _right ? QStringLiteral("Correcto") : QStringLiteral("Repasar")),
        [q, chosen, correct, self]() -> QWidget * {
            auto *body = new QWidget;
            auto *l = panel::column(body, 8, QMargins(16, 0, 16, 16));
            // Labels are translated but the option text is not. With no chosen answer the line
            // still appears, with nothing after the colon.
            const auto line = [&](const char *label, const QString &text, const char *key) {
                auto *t = new shell_parts::PlainText(
                    app_language::tr(self, QString::fromUtf8(label)) + QStringLiteral(": ") + text, AppType::bodyMedium());
                t->setObjectName(QLatin1String(key));
                l->addWidget(t);
            };
            line("Tu respuesta", optionText(q, chosen), "attempt-your-answer");
            line("Respuesta correcta", optionText(q, correct), "attempt-correct-answer");
            const QString explanation = textOf(q, "explanation");
            if (!explanation.isEmpty()) {
                auto *t = new shell_parts::PlainText(explanation, AppType::bodyMedium(), Qt::AlignLeft, ColorRole::inkSoft);
                t->setObjectName(QStringLiteral("attempt-explanation"));
                l->addWidget(t);
            }
            // The label comes from "sourceTitles", and from "bookTitle" when that is empty.
            QString label = textOf(q, "sourceTitles");
            if (label.isEmpty())
                label = textOf(q, "bookTitle");
            auto *source = new SourceInfoButton(label, textOf(q, "evidence"));
            source->setObjectName(QStringLiteral("attempt-source"));
            l->addWidget(source, 0, Qt::AlignLeft);
            return body;
        });
    auto *card = new AppCard(_row, {}, QString(), QMargins(0, 0, 0, 0));
    auto *l = panel::column(this, 0, QMargins(0, 0, 0, 12));
    l->addWidget(card);
}

// ---- StudySessionScreen ------------------------------------------------------------

StudySessionScreen::StudySessionScreen(NotesController &controller, json::Array questions, QWidget *parent)
    : ScreenPage(QStringLiteral("study-session"), maxWidth, parent), _controller(controller),
      _questions(std::move(questions)), _startedAt(core::DateTime::now()), _attemptId(models::newId())
{
    // _body has to exist before _rebuild runs, because that method fills it and empties it again
    // on later calls. The stretch below keeps the content at the top of the page.
    _body = new QWidget;
    column()->addWidget(_body);
    column()->addStretch(1);
    // Without questions there is nothing to time, so _timer stays null. That is why the other
    // methods test it before stopping it.
    if (!_questions.empty()) {
        _timer = new QTimer(this);
        _timer->setInterval(1000);
        connect(_timer, &QTimer::timeout, this, &StudySessionScreen::_tick);
        _timer->start();
    }
    _rebuild();
}

StudySessionScreen::~StudySessionScreen()
{
    if (_timer)
        _timer->stop();
}

// Whole seconds since the page was made, rounded down: 2,999,999 microseconds give 2. The lower
// bound of 0 covers a clock that was set back during the exam.
qint64 StudySessionScreen::_elapsed() const
{
    return std::max<qint64>((core::DateTime::now().micros() - _startedAt.micros()) / 1'000'000, 0);
}

QList<QWidget *> StudySessionScreen::barActions()
{
    if (_questions.empty())
        return {};
    // A new clock is made on each call, and _clock moves on to it so that _tick writes to the
    // newest one. Once _seconds is set it wins over the running time, so a bar rebuilt after the
    // finish shows the final time.
    auto *clock = new SessionClock;
    clock->setText(study_session::formatStudyTime(_seconds.value_or(_elapsed())));
    _clock = clock;
    return {clock};
}

void StudySessionScreen::_tick()
{
    if (_finished)
        return;
    if (_clock)
        _clock->setText(study_session::formatStudyTime(_seconds.value_or(_elapsed())));
}

// Recounted from _answers on each call rather than kept as a running total, so changing an answer
// back and forth cannot skew it. Questions that are not objects, and those without an answer, add
// nothing.
int StudySessionScreen::correctCount() const
{
    int right = 0;
    for (size_t i = 0; i < _questions.size(); ++i) {
        const json::Object *q = _questions[i].if_object();
        const std::optional<QString> correct = q ? correctOf(*q) : std::nullopt;
        const std::optional<QString> chosen = answerAt(_answers, int(i));
        if (correct && chosen && *correct == *chosen)
            ++right;
    }
    return right;
}

// Requests outside the range, or after the end, are dropped. This matters because the dialog and
// the jump sheet deliver their choice after a wait, when the exam may already be over.
void StudySessionScreen::_show(int i)
{
    if (i < 0 || i >= int(_questions.size()) || _finished)
        return;
    _index = i;
    _rebuild();
}

void StudySessionScreen::_answer(const QString &optionId)
{
    if (_finished)
        return;
    // Choosing again for the same question overwrites the earlier answer. The current position is
    // the key, so _index must be the question on display when the grid reports a choice.
    _answers[QString::number(_index).toStdString()] = json::str(optionId);
    // The grid and the bars are updated in place instead of through _rebuild, so the rest of the
    // question stays as it is while the user picks.
    if (_grid) {
        AnswerGrid::Fields f = _grid->fields();
        f.selectedId = optionId;
        _grid->setFields(f);
    }
    // The bars show the new answer.
    if (auto *bars = _body->findChild<QWidget *>(QStringLiteral("exam-bars"))) {
        // The bars are found by the object name that the QuestionBars constructor sets; renaming
        // it there would leave them stale here.
        std::vector<bool> answered;
        for (size_t k = 0; k < _questions.size(); ++k)
            answered.push_back(answerAt(_answers, int(k)).has_value());
        auto *next = new QuestionBars(std::move(answered), _index);
        bars->parentWidget()->layout()->replaceWidget(bars, next);
        bars->hide();
        bars->deleteLater();
    }
}

QCoro::Task<void> StudySessionScreen::_submit()
{
    // The page can be destroyed while the dialog is open, so after the wait members are reached
    // through this guarded pointer.
    QPointer<StudySessionScreen> self(this);
    // Counts the gaps and remembers the earliest one. In a 5-question exam with positions 1 and 3
    // open, missing is 2 and first is 1, so the dialog speaks of 2 questions and then shows the
    // page labelled "2 / 5".
    int missing = 0;
    int first = -1;
    for (int i = 0; i < int(_questions.size()); ++i) {
        if (!answerAt(_answers, i)) {
            ++missing;
            if (first < 0)
                first = i;
        }
    }
    // This is the way from the running exam into _finish, so an exam is stored only when all its
    // questions have an answer.
    if (missing == 0) {
        QCoro::Task<void> finishing = _finish();
        co_await std::move(finishing);
        co_return;
    }
    auto *text = new AppText(QStringLiteral("Revisa las preguntas pendientes antes de entregar."), AppType::bodyMedium());
    text->setColorRole(ColorRole::inkSoft);
    auto *review = closing(new AppButton(QStringLiteral("Revisar"), {}), std::any(true));
    review->setObjectName(QStringLiteral("exam-review"));
    auto *dialog = new AppDialog(app_language::countText(missing, QStringLiteral("Te falta {0} pregunta"),
                                                         QStringLiteral("Te faltan {0} preguntas")),
                                 text, {review});
    dialog->setObjectName(QStringLiteral("exam-missing-dialog"));
    // The first question without an answer shows as the dialog closes.
    QCoro::Task<std::optional<bool>> asking = core::showAppDialog<bool>(this, dialog);
    const std::optional<bool> reviewed = co_await std::move(asking);
    // Dismissing the dialog without a value leaves the optional empty, and the user stays on the
    // same question. At this point first is valid, since at least one answer was missing.
    if (self && reviewed)
        self->_show(first);
}

QCoro::Task<void> StudySessionScreen::_finish()
{
    QPointer<StudySessionScreen> self(this);
    NotesController &controller = _controller;
    // The time is frozen on the first finish. A retry after a failed save, perhaps minutes later,
    // still passes the original duration.
    if (!_seconds)
        _seconds = _elapsed();
    if (_timer)
        _timer->stop();
    // Both flags are set before _rebuild below, which uses _finished to pick the result view and
    // _saving to put the progress bar on it. From here on _answer and _show ignore input, so the
    // recorded answers stay as submitted.
    _finished = true;
    _saving = true;
    _saveError.reset();
    // Once per attempt: a second finish stores nothing.
    controller.addStudyAttempt(attempt_record::make({_attemptId, attempt_record::Mode::exam, _startedAt,
                                                     core::DateTime::now(), *_seconds, _answers, _questions,
                                                     correctCount(), std::nullopt, std::nullopt}));
    // The result appears before the save has completed. The bar is rebuilt as well, now that
    // _seconds holds the final time.
    _rebuild();
    rebuildBar();
    QCoro::Task<void> flushing = controller.flush();
    co_await std::move(flushing);
    // The user may have left during the flush. The attempt was already handed to the controller,
    // so the remaining work is purely display and can be skipped.
    if (!self)
        co_return;
    _saving = false;
    // Read after the flush, so it reflects that save. The second _rebuild then removes the
    // progress bar and shows the error, if there is one.
    _saveError = controller.saveError();
    _rebuild();
}

void StudySessionScreen::backPressed()
{
    // With no answers yet, or with the exam already over, there is nothing to lose and the page
    // closes without asking.
    if (_finished || _answers.empty()) {
        closePage();
        return;
    }
    QPointer<StudySessionScreen> self(this);
    (void)quiz_game::leaveWhenAsked(this, [self] {
        if (!self)
            return;
        // Marks the exam as over without going through _finish, so this path stores no attempt.
        // Afterwards _tick, _show and _answer return early, and another back press closes the page
        // directly.
        self->_finished = true;
        if (self->_timer)
            self->_timer->stop();
    });
}


QCoro::Task<void> StudySessionScreen::_jumpSheet()
{
    QPointer<StudySessionScreen> self(this);
    // A snapshot taken now and copied into the builder, which therefore needs nothing from the
    // page.
    std::vector<bool> answered;
    for (size_t k = 0; k < _questions.size(); ++k)
        answered.push_back(answerAt(_answers, int(k)).has_value());
    QCoro::Task<std::optional<int>> sheet = core::showAppSheet<int>(this, [answered](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("exam-jump-sheet"));
        auto *flow = new FlowLayout(8, 8, content);
        flow->setContentsMargins(0, 0, 0, 0);
        for (size_t k = 0; k < answered.size(); ++k) {
            // Labels and object names count from 1 but the value counts from 0: the fifth button
            // reads "5", is named "exam-jump-5" and returns 4, which is what _show expects. The
            // cast to int matters, as the sheet is asked for an int and a size_t inside std::any
            // would be a different type.
            auto *button = closing(new AppButton(QString::number(k + 1), {},
                                                 answered[k] ? AppButtonVariant::primary : AppButtonVariant::tonal),
                                   std::any(int(k)));
            button->setObjectName(QStringLiteral("exam-jump-%1").arg(k + 1));
            flow->addWidget(button);
        }
        return content;
    });
    const std::optional<int> chosen = co_await std::move(sheet);
    if (self && chosen)
        self->_show(*chosen);
}

void StudySessionScreen::_rebuild()
{
    // A widget holds one layout at a time, so the old one has to go before a new column can be
    // installed. Deleting a layout does not delete the widgets it arranged; the loop below deals
    // with those.
    delete _body->layout();
    // Deletion is deferred because a rebuild often starts in the click handler of one of these
    // children, such as the next button calling _show. Deleting it on the spot would destroy an
    // object whose code is still running. Hiding takes it off the screen until the event loop
    // removes it.
    for (QWidget *child : _body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    auto *l = panel::column(_body, 0);
    if (_questions.empty()) {
        EmptyState::Fields f;
        f.title = QStringLiteral("Prepara un cuestionario para empezar.");
        auto *empty = new EmptyState(f);
        empty->setObjectName(QStringLiteral("exam-empty"));
        l->addWidget(empty);
        return;
    }
    // Both builders count on there being at least one question, which the early return above
    // ensures.
    l->addWidget(_finished ? _result() : _running());
}

QWidget *StudySessionScreen::_running()
{
    QPointer<StudySessionScreen> self(this);
    // Needs _index inside the array, which _show guarantees. An entry that is not an object is
    // replaced by an empty one, so the page shows a blank question with no options and can still
    // be navigated.
    const json::Object *question = _questions[size_t(_index)].if_object();
    const json::Object empty;
    const json::Object &q = question ? *question : empty;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("exam-running"));
    auto *l = panel::column(view, 16);

    std::vector<bool> answered;
    for (size_t k = 0; k < _questions.size(); ++k)
        answered.push_back(answerAt(_answers, int(k)).has_value());
    l->addWidget(new QuestionBars(std::move(answered), _index));

    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited, and a click handler has nothing to wait in.
    auto *position = new TextButton(QStringLiteral("%1 / %2").arg(_index + 1).arg(_questions.size()), [self] {
        if (self)
            (void)self->_jumpSheet();
    });
    position->setObjectName(QStringLiteral("exam-position"));
    l->addWidget(position, 0, Qt::AlignLeft);

    auto *text = new shell_parts::PlainText(textOf(q, "question"), AppType::headline());
    text->setObjectName(QStringLiteral("exam-question"));
    l->addWidget(new AppCard(text));

    AnswerGrid::Fields fields;
    if (const json::Value *options = json_read::find(q, "options"); options && options->is_array())
        fields.options = options->get_array();
    fields.onSelect = [self](const QString &id) {
        if (self)
            self->_answer(id);
    };
    // Brings back the earlier choice when the user returns to a question.
    fields.selectedId = answerAt(_answers, _index);
    fields.lightSurface = true;
    _grid = new AnswerGrid(fields);
    l->addWidget(_grid);

    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // On the first question the handler is empty, so there is no step to position -1. Elsewhere
    // the target is worked out from _index at the moment of the press.
    auto *previous = new AppButton(QStringLiteral("Anterior"), _index > 0 ? std::function<void()>([self] {
        if (self)
            self->_show(self->_index - 1);
    })
                                                                          : std::function<void()>(),
                                   AppButtonVariant::tonal);
    previous->setObjectName(QStringLiteral("exam-previous"));
    row->addWidget(previous);
    row->addStretch(1);
    // With 10 questions, position 9 is the last, as 9 + 1 equals 10; the button then offers to
    // finish instead of to go on.
    const bool last = _index + 1 == int(_questions.size());
    auto *next = new AppButton(last ? QStringLiteral("Terminar y guardar intento") : QStringLiteral("Siguiente"), [self] {
        if (!self)
            return;
        if (self->_index + 1 < int(self->_questions.size()))
            self->_show(self->_index + 1);
        else
            (void)self->_submit();
    });
    next->setObjectName(QStringLiteral("exam-next"));
    row->addWidget(next);
    l->addWidget(buttons);
    return view;
}

// Called twice per finish, once while the save is running and once after it, so it must read its
// state afresh and change nothing. _finish has set _seconds by then.
QWidget *StudySessionScreen::_result()
{
    QPointer<StudySessionScreen> self(this);
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("exam-result"));
    auto *l = panel::column(view, 16);
    if (_saving) {
        auto *saving = new LinearProgress;
        saving->setObjectName(QStringLiteral("exam-saving"));
        l->addWidget(saving);
    }
    const int total = int(_questions.size());
    const int right = correctCount();
    // The lower bound of 1 avoids a division by zero. The comparison with masteryFrom further down
    // is inclusive, so a ratio exactly at the threshold earns the pill.
    const double ratio = double(right) / std::max(total, 1);
    auto *ring = new ProgressRing(ratio, 120);
    ring->setObjectName(QStringLiteral("exam-ring"));
    l->addWidget(ring, 0, Qt::AlignHCenter);
    auto *score = new AppText(QStringLiteral("Resultado: %1/%2").arg(right).arg(total), AppType::headline(),
                              Qt::AlignHCenter);
    score->setObjectName(QStringLiteral("exam-score"));
    l->addWidget(score);
    if (ratio >= masteryFrom) {
        auto *pill = new StatusPill(QStringLiteral("Dominio"), StatusTone::success);
        pill->setObjectName(QStringLiteral("exam-mastery"));
        l->addWidget(pill, 0, Qt::AlignHCenter);
    }
    auto *time = new shell_parts::PlainText(study_session::formatStudyTime(_seconds.value_or(0)), AppType::titleMedium(),
                                            Qt::AlignHCenter, ColorRole::inkSoft);
    time->setObjectName(QStringLiteral("exam-time"));
    l->addWidget(time);
    auto *list = new QWidget;
    auto *ll = panel::column(list, 0);
    for (int i = 0; i < total; ++i) {
        // An entry that is not an object still gets a row, marked as not correct, so the number of
        // rows agrees with the total in the score.
        const json::Object *q = _questions[size_t(i)].if_object();
        ll->addWidget(new AttemptQuestion(q ? *q : json::Object(), answerAt(_answers, i)));
    }
    l->addWidget(list);

    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    auto *history = new AppButton(QStringLiteral("Ver historial"), [self] {
        if (!self)
            return;
        if (core::Navigator *navigator = core::Navigator::of(self))
            navigator->pushRoute(new StudyHistoryScreen(self->_controller));
    }, AppButtonVariant::tonal);
    history->setObjectName(QStringLiteral("exam-history"));
    row->addWidget(history);
    auto *back = new AppButton(QStringLiteral("Volver a Estudio"), [self] {
        if (!self)
            return;
        // Pops until the first page of the navigator is left. A pop that returns false ends the
        // loop, which would otherwise spin forever on a page that stays. The loop uses the
        // navigator and not self, because this page may be gone after the first pop.
        if (core::Navigator *navigator = core::Navigator::of(self))
            while (navigator->depth() > 1 && navigator->pop()) {
            }
    });
    back->setObjectName(QStringLiteral("exam-back"));
    row->addWidget(back);
    row->addStretch(1);
    l->addWidget(buttons);

    // Retrying runs _finish again with the same _attemptId. That call clears _saveError first, so
    // the message disappears during the new save and returns if it fails too.
    if (_saveError) {
        auto *error = new InlineMessage(*_saveError, MessageTone::error, QStringLiteral("Reintentar guardado"),
                                        _saving ? std::function<void()>() : std::function<void()>([self] {
                                            if (self)
                                                (void)self->_finish();
                                        }));
        error->setObjectName(QStringLiteral("exam-save-error"));
        l->addWidget(error);
    }
    return view;
}

// ---- StudyHistoryScreen ------------------------------------------------------------

StudyHistoryScreen::StudyHistoryScreen(NotesController &controller, QWidget *parent)
    : ScreenPage(QStringLiteral("study-history"), 760, parent), _controller(controller)
{
    _body = new QWidget;
    column()->addWidget(_body);
    column()->addStretch(1);
    // Goes through _scheduleRebuild and not straight to _rebuild, so a burst of updates costs one
    // rebuild.
    connect(&_controller, &NotesController::updated, this, &StudyHistoryScreen::_scheduleRebuild);
    _rebuild();
}

QString StudyHistoryScreen::_title(const json::Object &attempt)
{
    // Any mode other than "exam", including a missing one, is titled as a quick review. An exam
    // with 8 right out of 10 reads "Examen · 8/10".
    const bool exam = textOf(attempt, "mode") == QLatin1String("exam");
    return app_language::tr(exam ? QStringLiteral("Examen") : QStringLiteral("Repaso rápido"))
        + QStringLiteral(" · %1/%2").arg(intOf(attempt, "correct")).arg(intOf(attempt, "total"));
}

QString StudyHistoryScreen::_subtitle(const json::Object &attempt)
{
    // The date stays empty when "finishedAt" cannot be parsed. A valid one is converted to local
    // time first, so an attempt near midnight shows the user's own day.
    QString date;
    if (const auto finished = core::DateTime::parse(textOf(attempt, "finishedAt")))
        date = app_language::shortDate(finished->toLocal().date());
    QString line = date + QStringLiteral(" · ") + study_session::formatStudyTime(intOf(attempt, "seconds"));
    // Points are added only when the value is there and reads as an integer, giving for example "
    // · 120 puntos" at the end. Attempts without points leave no trace of the field.
    if (const json::Value *points = json_read::find(attempt, "points"); points && json_read::asInt(*points))
        line += QStringLiteral(" · %1 ").arg(*json_read::asInt(*points)) + app_language::tr(QStringLiteral("puntos"));
    return line;
}

// Turns the first ten usable attempts into ratios and reverses them, so the first entry of the
// list ends up at the right of the chart. Scores of 9/10, 6/10 and 3/10 become 0.3, 0.6, 0.9. The
// limit applies to the values collected, so skipped entries do not use up a place.
std::vector<double> StudyHistoryScreen::_chartValues(const json::Array &attempts)
{
    std::vector<double> values;
    for (size_t i = 0; i < attempts.size() && values.size() < 10; ++i) {
        const json::Object *a = attempts[i].if_object();
        if (!a)
            continue;
        values.push_back(double(intOf(*a, "correct")) / double(std::max<qint64>(intOf(*a, "total"), 1)));
    }
    std::reverse(values.begin(), values.end());
    return values;
}

void StudyHistoryScreen::_scheduleRebuild()
{
    if (_queued)
        return;
    _queued = true;
    QPointer<StudyHistoryScreen> self(this);
    // A zero delay runs the rebuild once control is back in the event loop, and further signals
    // until then find _queued set and return. Using this as the context cancels the call if the
    // page is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the rebuild, so an update that arrives during it can queue another one.
        self->_queued = false;
        self->_rebuild();
    });
}

void StudyHistoryScreen::_rebuild()
{
    delete _body->layout();
    // Same deferred removal as in the exam page, needed here because the empty state's action also
    // lives in this body. The rows are made anew, so one that was open comes back closed.
    for (QWidget *child : _body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    auto *l = panel::column(_body, 12);
    const json::Array &attempts = _controller.library().studyAttempts;
    // A line needs two points, so a single attempt gets a row but no chart.
    if (attempts.size() >= 2) {
        auto *chart = new _HistoryLine(_chartValues(attempts));
        chart->setFixedHeight(120);
        auto *card = new AppCard(chart);
        card->setObjectName(QStringLiteral("history-chart"));
        l->addWidget(card);
    }
    if (attempts.empty()) {
        EmptyState::Fields f;
        f.title = QStringLiteral("Todavía no hay intentos.");
        f.actionLabel = QStringLiteral("Repaso rápido");
        QPointer<StudyHistoryScreen> self(this);
        f.onAction = [self] {
            core::Navigator *navigator = self ? core::Navigator::of(self) : nullptr;
            if (!navigator)
                return;
            // Study sets are read when the action is pressed, not when the page was built. The
            // review takes up to 20 questions in random order and is opened as a quiz, since the
            // last argument is false.
            study_session::ReviewOptions options;
            options.random = true;
            options.limit = 20;
            navigator->pushRoute(study_session::sessionScreen(
                self->_controller,
                study_session::reviewQuestions(self->_controller.library().studySets, options), false));
        };
        auto *empty = new EmptyState(f);
        empty->setObjectName(QStringLiteral("history-empty"));
        l->addWidget(empty);
        return;
    }
    for (const json::Value &value : attempts) {
        const json::Object *a = value.if_object();
        if (!a)
            continue;
        // A copy for the row's builder, which runs when the row is opened. By then the
        // controller's list may have changed, and a reference into it could dangle.
        const json::Object attempt = *a;
        auto *ring = new ProgressRing(double(intOf(attempt, "correct")) / double(std::max<qint64>(intOf(attempt, "total"), 1)),
                                      36);
        auto *row = new study_session::ExpandableRow(ring, _title(attempt), _subtitle(attempt), [attempt]() -> QWidget * {
            auto *body = new QWidget;
            auto *bl = panel::column(body, 0, QMargins(12, 0, 12, 0));
            const json::Value *questions = json_read::find(attempt, "questions");
            const json::Value *answersValue = json_read::find(attempt, "answers");
            // Stored answers that are missing or not an object become an empty one, and the
            // questions then show as unanswered instead of the row failing.
            const json::Object answers = answersValue && answersValue->is_object() ? answersValue->get_object()
                                                                                    : json::Object();
            if (questions && questions->is_array()) {
                const json::Array &list = questions->get_array();
                // Entries that are not objects are skipped, but i keeps counting, so the questions
                // after them are still paired with their own answers.
                for (size_t i = 0; i < list.size(); ++i)
                    if (const json::Object *q = list[i].if_object())
                        bl->addWidget(new AttemptQuestion(*q, answerAt(answers, int(i))));
            }
            return body;
        });
        auto *card = new AppCard(row, {}, QString(), QMargins(0, 0, 0, 0));
        card->setObjectName(QStringLiteral("history-attempt"));
        l->addWidget(card);
    }
}

// ---- _HistoryLine ----------------------------------------------------------------------

_HistoryLine::_HistoryLine(std::vector<double> values, QWidget *parent) : KitWidget(parent), _values(std::move(values))
{
    setObjectName(QStringLiteral("history-line"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Maps a ratio to canvas coordinates, with 1 at the top because y grows downwards. For i = 2 of n
// = 5, value 0.75 and a 200 by 100 canvas, x is 2 * 200 / 4 = 100 and y is 100 * 0.25 = 25. A lone
// point sits at x = 0, which avoids dividing by n - 1 = 0, and values outside 0 to 1 are held at
// the edges.
QPointF _HistoryLine::point(size_t i, size_t n, double value, QSizeF size)
{
    const double v = std::clamp(value, 0.0, 1.0);
    return QPointF(n > 1 ? double(i) * size.width() / double(n - 1) : 0, size.height() * (1 - v));
}

void _HistoryLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColors c = colors();
    // The canvas stops a point's radius short of the edges, so no point is cut.
    constexpr qreal inset = 5;
    p.translate(inset, inset);
    const QSizeF canvas = QSizeF(size()) - QSizeF(2 * inset, 2 * inset);
    const qreal w = canvas.width(), h = canvas.height();
    p.setPen(QPen(c.lineStrong, 1));
    // A dashed guide, 5 pixels on and 5 off, with the last dash cut at the right edge. Its height
    // of 0.2 h is where point() puts a value of 0.8, the same limit that turns the last dot gold
    // below; change the two together. In a widget 120 high the canvas is 110, so the guide lies 22
    // below its top.
    for (qreal x = 0; x < w; x += 10)
        p.drawLine(QPointF(x, 0.2 * h), QPointF(std::min(x + 5, w), 0.2 * h));
    const size_t n = _values.size();
    // With fewer than two values the guide stands alone.
    if (n < 2)
        return;
    QPolygonF line;
    for (size_t i = 0; i < n; ++i)
        line << point(i, n, _values[i], canvas);
    p.setPen(Qt::NoPen);
    for (size_t i = 0; i < n; ++i) {
        // Only the final point can be gold, and exactly 0.8 is enough. Earlier high scores keep
        // the accent colour.
        const bool gold = i + 1 == n && _values[i] >= 0.8;
        p.setBrush(gold ? c.gold : c.accent);
        p.drawEllipse(line[qsizetype(i)], 4, 4);
    }
    // The brush is cleared so that the polyline is not filled. It is drawn after the dots and so
    // passes over them.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.accent, 2));
    p.drawPolyline(line);
}
