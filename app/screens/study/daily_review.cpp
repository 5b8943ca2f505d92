/*
 * Runs the spaced review of study cards: the text of intervals and streaks, an index of the cards
 * kept with the controller, the screen that goes through a queue of due cards, and the panel that
 * leads to it. The screen takes its queue once, when it is built, then shows the card at _at,
 * reveals its answer and stores the rating through the controller. After each rating it moves on
 * and rebuilds its body. Screen and panel share the kept index, which is read again when the
 * library has changed, or mended in place after a single rating.
 */
#include "screens/study/daily_review.h"

#include "app_language.h"
#include "count_text.h"
#include "controller.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "screens/home/shell_parts.h"
#include "screens/study/quiz_game.h"
#include "trash.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/flow_layout.h"
#include "ui/navigator.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using core::DateTime;


namespace {

// Untranslated name of a rating, used only to build object names such as "review-rate-again", so
// those stay the same whatever the label says.
const char *ratingKey(Rating r)
{
    switch (r) {
    case Rating::again:
        return "again";
    case Rating::hard:
        return "hard";
    case Rating::good:
        return "good";
    case Rating::easy:
        return "easy";
    }
    return "";
}

QString ratingLabel(Rating r)
{
    switch (r) {
    case Rating::again:
        return QStringLiteral("Otra vez");
    case Rating::hard:
        return QStringLiteral("Difícil");
    case Rating::good:
        return QStringLiteral("Bien");
    case Rating::easy:
        return QStringLiteral("Fácil");
    }
    return QString();
}

QString textOf(const json::Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

// A half rounded away from zero, for the non-negative counts of the labels.
qint64 roundHalfUp(double x) { return qint64(std::round(x)); }

} // namespace

namespace daily_review {

// How long until a card is due, in its largest fitting unit. Below one hour it gives minutes,
// never less than 1, so a card already due reads "1 min". Above that, hours are rounded to days:
// 36 hours are 1.5 days and give "2 días". From 45 days on it gives months of 30 days.
QString _intervalText(const CardState &state, const DateTime &now)
{
    const qint64 us = state.due.micros() - now.micros();
    // Whole hours, the rest cut off: 59 minutes give 0 and stay in the minutes branch, 90 minutes
    // give 1.
    const qint64 hours = us / 3'600'000'000LL;
    if (hours < 1)
        return QStringLiteral("%1 min").arg(std::max<qint64>(us / 60'000'000LL, 1));
    // One to eleven hours round to 0 days, which the lower bound of 1 below turns into "1 día".
    const qint64 days = roundHalfUp(double(hours) / 24);
    if (days < 45)
        return app_language::spanishCount(std::max<qint64>(days, 1), QStringLiteral("{0} día"),
                                          QStringLiteral("{0} días"));
    // At least 45 days get here, and 45 / 30 = 1.5 rounds to 2, so the plural "meses" fits every
    // count. At 345 days the quotient 11.5 rounds to 12 and the text becomes "1 año".
    const qint64 months = roundHalfUp(double(days) / 30);
    if (months < 12)
        return QStringLiteral("%1 meses").arg(months);
    return QStringLiteral("1 año");
}

QString _streakText(int days)
{
    return app_language::spanishCount(days, QStringLiteral("Racha: {0} día"), QStringLiteral("Racha: {0} días"));
}

// The interval is put together in Spanish first and then translated as a whole, number included.
QString intervalLabel(QObject *context, const CardState &state, const DateTime &now)
{
    return app_language::tr(context, _intervalText(state, now));
}

QString streakLabel(QObject *context, int days) { return app_language::tr(context, _streakText(days)); }

namespace {

// The values under key in the data of the trash entries of a kind.
std::vector<const json::Value *> trashedData(const Library &library, TrashKind kind, std::string_view key)
{
    // The pointers lead into library.trash itself, so they hold only while the trash is left
    // unchanged. Entries that are no object, are of another kind or have no object under "data"
    // are passed over.
    std::vector<const json::Value *> out;
    for (const json::Value &v : library.trash) {
        const json::Object *entry = v.if_object();
        if (!entry || trash::trashKindOf(*entry) != kind)
            continue;
        const json::Value *data = json_read::find(*entry, "data");
        if (const json::Value *value = data && data->is_object() ? json_read::find(data->get_object(), key) : nullptr)
            out.push_back(value);
    }
    return out;
}

} // namespace

// Copies of the study sets that were put in the trash on their own. Sets that belong to a trashed
// notebook are still in library.studySets and are dealt with by reviewedSets.
json::Array _trashedSets(const Library &library)
{
    json::Array sets;
    for (const json::Value *set : trashedData(library, TrashKind::material, "material"))
        sets.push_back(*set);
    return sets;
}

// The study sets whose cards take part in the review: all but those of a notebook in the trash.
// With no trashed notebook it returns library.studySets itself, without a copy; otherwise it fills
// storage and returns that. The caller must keep storage alive as long as the result, and can
// compare addresses to learn whether the filter was applied.
const json::Array &reviewedSets(const Library &library, json::Array &storage)
{
    QSet<QString> trashedBooks;
    for (const json::Value *book : trashedData(library, TrashKind::notebook, "book")) {
        const json::Value *id = book->is_object() ? json_read::find(book->get_object(), "id") : nullptr;
        if (id && id->is_string())
            trashedBooks.insert(json::qstr(id->get_string()));
    }
    if (trashedBooks.isEmpty())
        return library.studySets;
    storage.clear();
    for (const json::Value &v : library.studySets) {
        const json::Object *set = v.if_object();
        const json::Value *bookId = set ? json_read::find(*set, "bookId") : nullptr;
        // Only a set whose bookId names a trashed notebook is left out; one with no bookId, or
        // with one that is no string, stays in.
        if (!(bookId && bookId->is_string() && trashedBooks.contains(json::qstr(bookId->get_string()))))
            storage.push_back(v);
    }
    return storage;
}

namespace {

// The index kept with a controller (a child of it, so it goes with it), and
// what it was read from.
class KeptReviewIndex : public QObject {
public:
    using QObject::QObject;

    ReviewIndex index;
    // Compared by address to notice that the controller has another library; it is not read
    // through.
    const Library *library = nullptr;
    int changeCount = -1;
    // Sizes read with the index: a change made but not yet counted is seen
    // when it added or removed something.
    size_t sets = 0, states = 0, trash = 0;

    // Whether the index still matches the library. Each check has to pass: same library object,
    // same change count, same sizes. A new object fails at once, as its library is null.
    bool holds(const NotesController &controller) const
    {
        const Library &now = controller.library();
        return library == &now && changeCount == controller.libraryChangeCount() && sets == now.studySets.size()
            && states == now.reviewCards.size() && trash == now.trash.size();
    }
};

// Finds the index by looking through the controller's children, so no member of the controller has
// to know about it. Null until reviewIndex has made one.
KeptReviewIndex *keptIndex(NotesController &controller)
{
    for (QObject *child : controller.children())
        if (auto *kept = dynamic_cast<KeptReviewIndex *>(child))
            return kept;
    return nullptr;
}

} // namespace

// Mends the kept index after one card was rated, so that the next reviewIndex call need not read
// every set again. countBefore must be the change count taken just before the rating was stored,
// as it shows whether the index was up to date at that moment.
void _rated(NotesController &controller, const QString &cardId, int countBefore)
{
    KeptReviewIndex *kept = keptIndex(controller);
    const Library &library = controller.library();
    // Nothing read before the rating (or read again since): nothing to mend.
    if (!kept || kept->library != &library || kept->changeCount != countBefore)
        return;
    // Mending is right only if the rating was the one change: the count rose by exactly 1, sets
    // and trash kept their sizes, and at most one state was added. The sizes are unsigned, so
    // going from 40 states to 39 wraps to a huge number and fails the test too. reread comes last
    // because it alters the index, which must not happen when an earlier test has failed.
    if (controller.libraryChangeCount() != countBefore + 1 || kept->sets != library.studySets.size()
        || kept->trash != library.trash.size() || library.reviewCards.size() - kept->states > 1
        || !kept->index.reread(cardId, library.reviewCards)) {
        // Marks the index as out of date, so the next reviewIndex call reads it again in full.
        kept->changeCount = -1;
        return;
    }
    // stored has to grow along with the states: the screen compares it with
    // library.reviewCards.size() to find states that belong to no card.
    if (library.reviewCards.size() > kept->states) // the card's first state
        ++kept->index.stored;
    // Taking over the new count and size makes holds() accept the mended index.
    kept->changeCount = controller.libraryChangeCount();
    kept->states = library.reviewCards.size();
}

// The index of the reviewed cards, made on first use as a child of the controller and read again
// only when holds() fails. The reference leads into the kept object, so a later call or a rating
// can change what it shows.
const ReviewIndex &reviewIndex(NotesController &controller)
{
    KeptReviewIndex *kept = keptIndex(controller);
    if (!kept)
        kept = new KeptReviewIndex(&controller);
    if (!kept->holds(controller)) {
        const Library &library = controller.library();
        json::Array storage;
        kept->index = ReviewIndex::of(reviewedSets(library, storage), library.reviewCards);
        kept->library = &library;
        kept->changeCount = controller.libraryChangeCount();
        kept->sets = library.studySets.size();
        kept->states = library.reviewCards.size();
        kept->trash = library.trash.size();
    }
    return kept->index;
}

} // namespace daily_review

// ---- DailyReviewScreen -------------------------------------------------------------

DailyReviewScreen::DailyReviewScreen(NotesController &controller, std::optional<ExamPlan> exam, QWidget *parent)
    : ScreenPage(QStringLiteral("daily-review"), maxWidth, parent), _controller(controller), _exam(std::move(exam))
{
    const Library &library = _controller.library();
    const DateTime now = DateTime::now();
    // Only the queued cards get their items: the others are counted, not shown.
    json::Array storage;
    // storage may be what this reference leads to, so it has to stay in scope for the rest of the
    // constructor.
    const json::Array &reviewed = daily_review::reviewedSets(library, storage);
    const ReviewIndex &index = daily_review::reviewIndex(_controller);
    // With an exam plan the queue holds the cards due for that exam, without one those due today.
    // It is taken once; from then on only cards rated "again" are added.
    _queue = _exam ? spaced_review::dueForExam(index, *_exam, now) : spaced_review::dueToday(index, now);
    spaced_review::attachItems(_queue, reviewed);
    // Stays fixed while _queue grows with repeated cards, so the progress bar measures against the
    // cards the run began with.
    _total = int(_queue.size());

    // States of cards that no study set holds any more go; the cards of sets
    // in the trash keep theirs. With nothing in the trash, there is none such
    // when every state is a card's.
    const json::Array trashedSets = daily_review::_trashedSets(library);
    // Decides whether the clean-up is needed, as it goes through all cards. It is skipped when no
    // notebook or set is in the trash and each state has its card. With 30 states counted in the
    // index and 32 in the library, two belong to no card and the clean-up runs.
    if (&reviewed != &library.studySets || !trashedSets.empty() || index.stored != library.reviewCards.size()) {
        QSet<QString> kept;
        for (size_t i = 0; i < index.cards.size(); ++i)
            kept.insert(index.cards.id(i));
        if (&reviewed != &library.studySets) // a trashed notebook's cards keep their states
            for (const ReviewCard &card : spaced_review::reviewCards(library.studySets, false))
                kept.insert(card.id);
        for (const ReviewCard &card : spaced_review::reviewCards(trashedSets, false))
            kept.insert(card.id);
        // The ids to keep must be complete by now: live cards, cards of trashed notebooks and
        // cards of trashed sets. Leaving out a group would cost its cards their review progress if
        // they were restored.
        _controller.keepReviewStates(kept);
    }

    _body = new QWidget;
    column()->addWidget(_body);
    column()->addStretch(1);
    // _prepare goes before _rebuild here and in _rate: it shuffles the options that the quiz draws
    // and clears _offered, which building the ratings fills again.
    _prepare();
    _rebuild();
}

QString DailyReviewScreen::barTitle() const { return _exam ? _exam->title : QStringLiteral("Repaso de hoy"); }

// The card being shown, or null once _at has passed the end of the queue, which is how the screen
// knows the run is finished. The pointer leads into _queue and is lost when the queue grows.
const ReviewCard *DailyReviewScreen::_card() const
{
    return _at < int(_queue.size()) ? &_queue[size_t(_at)] : nullptr;
}

// The state the card would have after this rating, without storing it. The buttons use it to show
// their intervals and _rate to get the state it saves, so both follow the same rules. A card with
// no stored state, or one that can't be parsed, is scheduled from an empty state.
CardState DailyReviewScreen::_next(const ReviewCard &card, Rating rating, const DateTime &now) const
{
    const Library &library = _controller.library();
    std::optional<CardState> state;
    const std::string key = card.id.toStdString();
    if (const json::Value *stored = json_read::find(library.reviewCards, key))
        state = CardState::tryParse(*stored);
    // The exam this screen was opened for comes first; otherwise the library's plans are searched
    // for one that concerns the card.
    const ExamPlan *exam = _exam ? &*_exam : spaced_review::examFor(card, library.examPlans, now);
    return spaced_review::scheduleBefore(state, rating, now, exam);
}

// Resets what belongs to a single card: choice, reveal, option order and offered ratings. Quiz
// options are shuffled here and not while drawing, so their order stays put for as long as the
// card is shown and the number keys match it.
void DailyReviewScreen::_prepare()
{
    _selected.reset();
    _revealed = false;
    _shuffled.clear();
    _offered.clear();
    const ReviewCard *card = _card();
    if (!card || !card->isQuiz)
        return;
    if (const json::Value *options = json_read::find(card->item, "options"); options && options->is_array())
        _shuffled = options->get_array();
    core::random::shuffle(_shuffled);
}

// Takes the answer to a quiz card. Only the first choice counts, since _revealed then blocks
// further ones. The grid is updated in place and only the feedback below it is filled, with no
// rebuild of the whole card.
void DailyReviewScreen::_choose(const QString &optionId)
{
    const ReviewCard *card = _card();
    if (!card || !card->isQuiz || _revealed)
        return;
    _selected = optionId;
    _revealed = true;
    if (_grid) {
        AnswerGrid::Fields f = _grid->fields();
        // Without a handler the grid passes on no further choice.
        f.onSelect = {};
        f.selectedId = _selected;
        f.revealed = true;
        _grid->setFields(f);
    }
    _fillQuizFeedback();
}

// Shows the answer of a flashcard. Quiz cards are turned away, as they are revealed by choosing an
// option.
void DailyReviewScreen::_reveal()
{
    const ReviewCard *card = _card();
    if (!card || card->isQuiz || _revealed)
        return;
    _revealed = true;
    _rebuild();
}

// Stores the rating of the revealed card and moves on. A card rated "again" goes back to the end
// of the queue, up to againRepeats times per card, and counts as done only when it is not put
// back. So with 10 cards and one repeat the queue grows to 11, while _done ends at 10, equal to
// _total.
void DailyReviewScreen::_rate(Rating rating)
{
    const ReviewCard *current = _card();
    if (!current || !_revealed)
        return;
    // A copy, because push_back below can move the queue's storage and leave the pointer from
    // _card() dangling.
    const ReviewCard card = *current;
    const DateTime now = DateTime::now();
    // Has to be read before rateCard; _rated compares it with the count afterwards to see whether
    // the rating was the only change.
    const int countBefore = _controller.libraryChangeCount();
    _controller.rateCard(card.id, _next(card, rating, now).toJson(), spaced_review::dayKey(now));
    daily_review::_rated(_controller, card.id, countBefore);
    if (rating == Rating::again && _againCounts.value(card.id) < againRepeats) {
        _againCounts[card.id] += 1;
        _queue.push_back(card);
    } else {
        ++_done;
    }
    ++_at;
    _prepare();
    _rebuild();
}

// Keyboard use of the card: space reveals a flashcard, 1 to 4 choose a quiz option and, after the
// reveal, give a rating. Held keys and combinations with modifiers go to the base class, except
// the keypad flag, so keypad digits work as well.
void DailyReviewScreen::keyPressEvent(QKeyEvent *e)
{
    const ReviewCard *card = _card();
    const int digit = e->key() >= Qt::Key_1 && e->key() <= Qt::Key_4 ? e->key() - Qt::Key_1 : -1;
    if (!card || e->isAutoRepeat() || (e->modifiers() & ~Qt::KeypadModifier)) {
        account_parts::ScreenPage::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Space && !card->isQuiz && !_revealed) {
        e->accept();
        _reveal();
        return;
    }
    // The digit is a place in the shuffled order, so 1 takes the first option as shown. A digit
    // beyond the last option is swallowed without effect.
    if (digit >= 0 && !_revealed && card->isQuiz) {
        e->accept();
        if (digit < int(_shuffled.size()))
            if (const json::Object *option = _shuffled[size_t(digit)].if_object())
                if (const json::Value *id = option->if_contains("id"); id && id->is_string())
                    _choose(json::qstr(id->get_string()));
        return;
    }
    if (digit >= 0 && _revealed) {
        e->accept();
        // Undoes the int(rating) + 1 that the button tooltips show. Only ratings on offer are
        // taken, so after a wrong quiz answer no key can give a better one than "again".
        const auto rating = Rating(digit);
        if (_offered.contains(rating))
            _rate(rating);
        return;
    }
    account_parts::ScreenPage::keyPressEvent(e);
}

// Replaces the whole content with the current card or the closing view. The old layout is deleted
// first because a widget accepts a new one only when it has none. The old children are hidden at
// once but deleted later, since this often runs inside the click handler of one of their buttons.
void DailyReviewScreen::_rebuild()
{
    delete _body->layout();
    for (QWidget *child : _body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    auto *l = panel::column(_body, 0);
    l->addWidget(_card() ? _question() : _finished());
}

// Builds the view of the current card; call it only while _card() is not null.
QWidget *DailyReviewScreen::_question()
{
    const ReviewCard &card = *_card();
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("review-card"));
    auto *l = panel::column(view, 16);
    // Moves only when a card is done, not when it is put back, unlike the position text below. A
    // _total of 0 gives 0 and avoids the division.
    auto *progress = new LinearProgress(std::clamp(_total ? qreal(_done) / _total : 0.0, 0.0, 1.0));
    progress->setObjectName(QStringLiteral("review-progress"));
    l->addWidget(progress);
    // The card's place in the run, which grows by the cards put back after
    // "Otra vez": the count moves with every card shown.
    QString line = QStringLiteral("%1 / %2").arg(_at + 1).arg(_queue.size());
    line += QStringLiteral(" · ") + card.sourceTitle;
    auto *where = new ElidedLabel(line, AppType::labelMedium(), ColorRole::inkSoft);
    where->setObjectName(QStringLiteral("review-position"));
    l->addWidget(where);
    auto *question = new shell_parts::PlainText(textOf(card.item, "question"), AppType::title());
    question->setObjectName(QStringLiteral("review-question"));
    l->addWidget(question);
    l->addWidget(card.isQuiz ? _quiz() : _flashcard());
    return view;
}

// Shows either the button that reveals the answer or, once revealed, the answer with all four
// ratings. _reveal switches between the two by a rebuild.
QWidget *DailyReviewScreen::_flashcard()
{
    const ReviewCard &card = *_card();
    auto *part = new QWidget;
    auto *l = panel::column(part, 16);
    if (!_revealed) {
        // The handlers hold a QPointer, which turns null when the screen is destroyed, so a late
        // call does nothing.
        QPointer<DailyReviewScreen> self(this);
        auto *show = new AppButton(QStringLiteral("Mostrar respuesta"), [self] {
            if (self)
                self->_reveal();
        }, AppButtonVariant::tonal);
        show->setObjectName(QStringLiteral("review-show-answer"));
        show->setToolTip(app_language::tr(show, QStringLiteral("Tecla: espacio")));
        l->addWidget(show, 0, Qt::AlignLeft);
        return part;
    }
    auto *answer = new shell_parts::PlainText(card.answer(), AppType::bodyLarge());
    auto *answerCard = new AppCard(answer);
    answerCard->setObjectName(QStringLiteral("review-answer"));
    l->addWidget(answerCard);
    auto *prompt = new AppText(QStringLiteral("¿Qué tan bien la recordabas?"), AppType::bodyMedium(), Qt::AlignHCenter);
    prompt->setColorRole(ColorRole::inkSoft);
    l->addWidget(prompt);
    l->addWidget(_ratings({Rating::again, Rating::hard, Rating::good, Rating::easy}));
    return part;
}

QWidget *DailyReviewScreen::_quiz()
{
    const ReviewCard &card = *_card();
    auto *part = new QWidget;
    auto *l = panel::column(part, 16);
    AnswerGrid::Fields fields;
    fields.options = _shuffled;
    QPointer<DailyReviewScreen> self(this);
    if (!_revealed)
        fields.onSelect = [self](const QString &id) {
            if (self)
                self->_choose(id);
        };
    fields.selectedId = _selected;
    if (const json::Value *correct = json_read::find(card.item, "correctOptionId"); correct && correct->is_string())
        fields.correctOptionId = json::qstr(correct->get_string());
    fields.revealed = _revealed;
    fields.lightSurface = false;
    _grid = new AnswerGrid(fields);
    l->addWidget(_grid);
    _after = new QWidget;
    _after->setObjectName(QStringLiteral("review-feedback"));
    // _after must be set before _fillQuizFeedback, which returns at once without it.
    l->addWidget(_after);
    _fillQuizFeedback();
    return part;
}

// Fills the area under the options with verdict, explanation and ratings, or hides it while no
// option is chosen. _choose calls it again to show the result without touching the grid.
void DailyReviewScreen::_fillQuizFeedback()
{
    if (!_after)
        return;
    delete _after->layout();
    for (QWidget *child : _after->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    auto *l = panel::column(_after, 16);
    if (!_revealed) {
        _after->hide();
        return;
    }
    const ReviewCard &card = *_card();
    // The answer is judged by option id, not by position, because the options are shuffled. If the
    // card names no correct id, the choice counts as wrong.
    const json::Value *correctId = json_read::find(card.item, "correctOptionId");
    const bool right = _selected && correctId && correctId->is_string()
        && *_selected == json::qstr(correctId->get_string());
    auto *message = right ? new InlineMessage(QStringLiteral("¡Correcto!"), MessageTone::success)
                          : new InlineMessage(QStringLiteral("La respuesta correcta está marcada."), MessageTone::warning);
    message->setObjectName(QStringLiteral("review-verdict"));
    l->addWidget(message);
    const QString explanation = textOf(card.item, "explanation");
    if (!explanation.isEmpty()) {
        auto *text = new shell_parts::PlainText(explanation, AppType::bodyMedium());
        text->setObjectName(QStringLiteral("review-explanation"));
        l->addWidget(text);
    }
    // A right answer can be rated from hard to easy; a wrong one offers only "again", which brings
    // the card back while it has repeats left.
    l->addWidget(right ? _ratings({Rating::hard, Rating::good, Rating::easy}) : _ratings({Rating::again}));
    _after->show();
}

// Builds a button for each offered rating with the interval it would lead to. It also records the
// list in _offered, so the number keys accept just what the buttons show.
QWidget *DailyReviewScreen::_ratings(const QList<Rating> &offered)
{
    const ReviewCard &card = *_card();
    // One moment for the whole row, so the intervals can be compared with each other. _rate takes
    // the time anew when a button is pressed.
    const DateTime now = DateTime::now();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("review-ratings"));
    auto *centre = new QHBoxLayout(row);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *flowBox = new QWidget;
    auto *flow = new FlowLayout(12, 12, flowBox);
    flow->setContentsMargins(0, 0, 0, 0);
    QPointer<DailyReviewScreen> self(this);
    _offered = offered;
    for (const Rating rating : offered) {
        auto *cell = new QWidget;
        auto *cl = panel::column(cell, 4);
        auto *button = new AppButton(ratingLabel(rating), [self, rating] {
            if (self)
                self->_rate(rating);
        }, rating == Rating::good ? AppButtonVariant::primary : AppButtonVariant::tonal);
        button->setObjectName(QStringLiteral("review-rate-") + QLatin1String(ratingKey(rating)));
        // Translated with {0} still in place and filled in afterwards, so a single translation
        // serves all four keys.
        button->setToolTip(app_language::tr(button, QStringLiteral("Tecla: {0}")).replace(QLatin1String("{0}"), QString::number(int(rating) + 1)));
        cl->addWidget(button);
        auto *interval = new AppText(daily_review::_intervalText(_next(card, rating, now), now), AppType::labelMedium(),
                                     Qt::AlignHCenter);
        interval->setColorRole(ColorRole::inkSoft);
        interval->setObjectName(QStringLiteral("review-interval-") + QLatin1String(ratingKey(rating)));
        cl->addWidget(interval);
        flow->addWidget(cell);
    }
    centre->addStretch(1);
    centre->addWidget(flowBox, 0);
    centre->addStretch(1);
    return row;
}

// Closing view, shown when the queue is used up and also at once when nothing was due. The streak
// line appears only from one day on.
QWidget *DailyReviewScreen::_finished()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("review-done"));
    auto *l = panel::column(view, 12);
    l->addSpacing(24);
    l->addWidget(new shell_parts::IconView(QStringLiteral("celebration"), 64, ColorRole::accent), 0, Qt::AlignHCenter);
    l->addWidget(new AppText(QStringLiteral("¡Listo por hoy!"), AppType::title(), Qt::AlignHCenter));
    auto *count = new AppText(app_language::spanishCount(_done, QStringLiteral("{0} tarjeta repasada"),
                                                         QStringLiteral("{0} tarjetas repasadas")),
                              AppType::bodyMedium(), Qt::AlignHCenter);
    count->setObjectName(QStringLiteral("review-done-count"));
    count->setColorRole(ColorRole::inkSoft);
    l->addWidget(count);
    const int streak = spaced_review::reviewStreak(_controller.library().reviewDays, DateTime::now());
    if (streak >= 1) {
        auto *line = new AppText(daily_review::_streakText(streak), AppType::labelLarge(), Qt::AlignHCenter);
        line->setObjectName(QStringLiteral("review-streak"));
        line->setColorRole(ColorRole::accent);
        l->addWidget(line);
    }
    l->addSpacing(8);
    QPointer<DailyReviewScreen> self(this);
    auto *back = new AppButton(QStringLiteral("Volver a Estudio"), [self] {
        if (self)
            self->closePage();
    });
    back->setObjectName(QStringLiteral("review-back"));
    l->addWidget(back, 0, Qt::AlignHCenter);
    return view;
}

// ---- DailyReviewPanel -----------------------------------------------------------------

DailyReviewPanel::DailyReviewPanel(NotesController &controller, QWidget *parent)
    : RebuiltSection(parent), _controller(controller)
{
    // The panel follows the controller's updated signal, so a rating given on the screen can
    // change its count and streak. The direct refresh gives it its first content.
    setObjectName(QStringLiteral("daily-review-panel"));
    connect(&_controller, &NotesController::updated, this, &DailyReviewPanel::scheduleRefresh);
    refresh();
}

// Card with the number of cards due today, the streak and a start button. It returns null when
// there are no cards to review at all; when cards exist but none is due, the card stays, with a
// message and without the button.
QWidget *DailyReviewPanel::build()
{
    const Library &library = _controller.library();
    const DateTime now = DateTime::now();
    const ReviewIndex &index = daily_review::reviewIndex(_controller);
    if (index.cards.empty())
        return nullptr;
    // Only the size of the queue is used here, so the cards need no items attached as they do on
    // the screen.
    const std::vector<ReviewCard> queue = spaced_review::dueToday(index, now);
    const int streak = spaced_review::reviewStreak(library.reviewDays, now);

    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *icon = new shell_parts::IconView(queue.empty() ? QStringLiteral("task_alt") : QStringLiteral("event_repeat"),
                                           32, ColorRole::accent);
    icon->setObjectName(QStringLiteral("daily-review-icon"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QWidget;
    auto *tl = panel::column(texts, 4);
    tl->addWidget(new AppText(QStringLiteral("Repaso de hoy"), AppType::titleMedium()));
    QString count;
    if (queue.empty())
        count = QStringLiteral("Estás al día. Vuelve mañana.");
    else
        count = app_language::spanishCount(qint64(queue.size()), QStringLiteral("{0} tarjeta para hoy"),
                                           QStringLiteral("{0} tarjetas para hoy"));
    auto *countText = new AppText(count, AppType::bodyMedium());
    countText->setObjectName(QStringLiteral("daily-review-count"));
    countText->setColorRole(ColorRole::inkSoft);
    tl->addWidget(countText);
    if (streak > 0) {
        auto *streakText = new AppText(daily_review::_streakText(streak), AppType::labelLarge());
        streakText->setObjectName(QStringLiteral("daily-review-streak"));
        streakText->setColorRole(ColorRole::accent);
        tl->addWidget(streakText);
    }
    row->addWidget(texts, 1);
    if (!queue.empty()) {
        QPointer<DailyReviewPanel> self(this);
        auto *start = new AppButton(QStringLiteral("Repasar"), [self] {
            if (!self)
                return;
            // The navigator is looked up on the click, and without one nothing opens. The screen
            // is given no exam, so it runs today's queue.
            if (core::Navigator *navigator = core::Navigator::of(self))
                navigator->pushRoute(new DailyReviewScreen(self->_controller, std::nullopt));
        });
        start->setObjectName(QStringLiteral("daily-review-start"));
        row->addWidget(start, 0, Qt::AlignVCenter);
    }
    return new AppCard(inner, {}, app_language::tr(this, QStringLiteral("Repaso de hoy")));
}
