/*
 * Lets the user study the exercises and formulas stored in the pages of their maths notebooks, on
 * a screen with four tabs: step by step, formula review, practice and checking one's own work.
 * MathStudyScreen builds its body again when the controller reports a change, so what must outlast
 * a rebuild sits in its fields or in the shared FormulaReview::Session and CheckWork::State.
 * Tapping an exercise card pushes StepByStepScreen or PracticeScreen, and PracticeScreen can push
 * MistakeScreen, which wraps a CheckWork. The slow operations are coroutines that mark themselves
 * busy, rebuild, wait, and then test whether their screen still exists before touching it.
 * _CheckResult draws the answer that CheckWork gets back.
 */
#include "math/math_study.h"

#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "count_text.h"
#include "hash/stable_hash.h"
#include "math/latex_editor.h"
#include "math/math_page_screen.h"
#include "math/math_text.h"
#include "screens/home/shell_parts.h"
#include "study_tools.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/origin_tag.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_controller.h"
#include "ui/components/toggle_switch.h"
#include "ui/flow_layout.h"
#include "ui/navigator.h"
#include "ui/panel.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 680;

// Translates the template first and fills in the values afterwards, because the translation is
// looked up by the Spanish text with its placeholders still in it. Value i replaces {i}, so "{0}
// de {1} pasos" with 2 and 5 reads "2 de 5 pasos" in Spanish. The passes run one after another
// over the same text, so a value that itself held "{1}" would be replaced by the next pass; the
// callers here pass numbers.
QString filled(const QString &spanish, const QStringList &values)
{
    QString text = app_language::tr(spanish);
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("{%1}").arg(i), values[i]);
    return text;
}

AppText *muted(const QString &spanish, const QString &name = {})
{
    auto *text = new AppText(spanish);
    text->setColorRole(ColorRole::inkSoft);
    if (!name.isEmpty())
        text->setObjectName(name);
    return text;
}

// The object name is set here so that a caller gives it together with the label. An empty
// onPressed is a legal argument: callers pass one while an operation runs, so that a press has
// nothing to start.
AppButton *button(const QString &name, const QString &label, const QString &icon, AppButtonVariant variant,
                  std::function<void()> onPressed)
{
    AppButton::Fields f;
    f.label = label;
    f.icon = icon;
    f.variant = variant;
    f.onPressed = std::move(onPressed);
    auto *b = new AppButton(f);
    b->setObjectName(name);
    return b;
}

// A centred column at most 680 wide in a scroll area's page.
QWidget *centredColumn(QWidget *context, QVBoxLayout *&column, const QString &name)
{
    // The column goes back through the reference parameter for the caller to fill, while the
    // returned outer widget is what goes into the scroll area. None of the widgets gets a parent
    // here beyond the outer one, so the caller must hand the result to something that owns it.
    auto *outer = new QWidget;
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    body->setObjectName(name);
    body->setMaximumWidth(kMaxWidth);
    column = new QVBoxLayout(body);
    const int margin = AppSpace::margin(context);
    column->setContentsMargins(margin, 8, margin, margin);
    column->setSpacing(14);
    centre->addWidget(body);
    return outer;
}

// Puts a freshly built page in the scroll area and keeps where it was scrolled.
void replacePage(QScrollArea *scroll, QWidget *page, QObject *owner)
{
    // The position has to be read before setWidget, which deletes the old page and sends the
    // scroll bar back to the top.
    const int at = scroll->verticalScrollBar()->value();
    scroll->setWidget(page);
    QPointer<QScrollArea> guard(scroll);
    // The new page has no height until the event loop has laid it out, and a value set now would
    // be cut to the bar's old range. The zero timer waits for that turn, and setValue then limits
    // the position to the new range if the page became shorter. With owner as the context the call
    // is dropped when the screen is destroyed first.
    QTimer::singleShot(0, owner, [guard, at] {
        if (guard)
            guard->verticalScrollBar()->setValue(at);
    });
}

// Closes the screen it was made for by naming it to the navigator. The guarded pointer covers a
// press that arrives after the screen has gone, and a screen without a navigator above it ignores
// the press.
IconButton *backButton(QWidget *screen, const QString &name)
{
    QPointer<QWidget> self(screen);
    auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [self] {
        if (!self)
            return;
        if (core::Navigator *navigator = core::Navigator::of(self))
            navigator->removeRoute(self);
    });
    back->setObjectName(name);
    return back;
}

// Takes every item out of a layout, its rows' widgets included.
void clearLayout(QLayout *layout)
{
    // Widgets are hidden at once but deleted later, because the rebuild is often started by a
    // click on one of them, whose handler is still running. takeAt passes ownership of the item to
    // this loop, hence the delete: for a widget that frees just the wrapper, and for a nested
    // layout the layout itself, which must be emptied first or its widgets would stay on screen.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

} // namespace

// ---- items -----------------------------------------------------------------------------

namespace math_study {

// Flattens the notebooks into one list ordered by notebook, then page, then exercise. The order
// matters to callers: the exercise list names its cards by position, and CheckWork remembers the
// chosen exercise as an index into this list. Each item carries its notebook and page along, so a
// screen opened from it needs no lookup.
std::vector<MathItem> mathItems(const std::vector<NotebookPtr> &notebooks)
{
    std::vector<MathItem> items;
    for (const NotebookPtr &book : notebooks)
        for (const NotePagePtr &page : book->pages)
            for (MathExercise &e : math_data::exercisesOf(*page))
                items.push_back({book, std::move(e), page});
    return items;
}

// Completes when the pushed route does, so a caller can wait for the screen to close. Without a
// navigator above context it finishes at once, before any screen has been made.
QCoro::Task<void> openMathStudy(QWidget *context, NotesController &controller)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator)
        co_return;
    QCoro::Task<std::optional<std::monostate>> route = navigator->push(new MathStudyScreen(controller));
    co_await std::move(route);
}

} // namespace math_study

// ---- the exercise list ----------------------------------------------------------------

_ExerciseList::_ExerciseList(std::vector<MathItem> items, std::function<void(const MathItem &)> onTap, QString hint,
                             QWidget *parent, int shown)
    : KitWidget(parent), _items(std::move(items)), _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("math-exercise-list"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // With no items the list holds one message and stops here. A later follow() stays harmless,
    // since _more() has nothing to add when _built already equals the number of items.
    if (_items.empty()) {
        column->addWidget(muted(QStringLiteral("Todavía no hay ejercicios explicados. Abre una página de un cuaderno de "
                                               "matemáticas y pulsa «Explicar con IA»."),
                                QStringLiteral("math-no-exercises")));
        return;
    }
    column->addWidget(new AppText(hint));
    // At least one batch is built, and then further ones until `shown` cards are covered or the
    // items run out. With 100 items and shown = 45 the count goes 20, 40, 60 and stops, so the
    // list is never shorter than the one it replaces while there are enough items.
    do
        _more();
    while (_built < shown && _built < int(_items.size()));
}

// Loads cards as the reader nears the end instead of all at once. Two signals are needed:
// scrolling covers a reader who moves down, and the range change covers a page too short to
// scroll, where no value would ever change. Both connections have this list as context, so they
// end with it when the page is replaced.
void _ExerciseList::follow(QScrollArea *scroll)
{
    QScrollBar *bar = scroll->verticalScrollBar();
    QPointer<QScrollArea> area(scroll);
    // More cards come once less than about one viewport remains below. With a maximum of 1000 and
    // a viewport 600 high, that starts at a value of 400. The area pointer is tested first,
    // because the bar belongs to the area and must not be read after it.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar, area](int value) {
        if (area && value >= bar->maximum() - area->viewport()->height())
            _more();
    });
    // Each batch lengthens the page and so changes the range again, which repeats this test until
    // more than a viewport lies below or the items are used up; then no card is added and the
    // chain ends. The call is queued because the range changes while the page is being laid out,
    // which is no moment to add widgets to it.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar, area](int, int maximum) {
        if (area && maximum <= bar->value() + area->viewport()->height())
            QMetaObject::invokeMethod(this, &_ExerciseList::_more, Qt::QueuedConnection);
    });
}

// Adds the next batch of up to 20 cards and moves _built on, which is both the count of cards made
// and the index of the next item. The end is limited to the list size: with 45 items and 40 built,
// the last batch has five. Calling it again after the end does nothing. The layout cast relies on
// the constructor having installed a QVBoxLayout.
void _ExerciseList::_more()
{
    constexpr int batch = 20;
    auto *column = static_cast<QVBoxLayout *>(layout());
    const int end = std::min(int(_items.size()), _built + batch);
    for (; _built < end; ++_built) {
        const MathItem &item = _items[size_t(_built)];
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString title = item.exercise.title.isEmpty() ? app_language::tr(QStringLiteral("Ejercicio")) : item.exercise.title;
        texts->addWidget(new MathMarkdown(title, math_text::headingStyle()));
        const QString where = item.book->title + QStringLiteral(" › ") + item.page->shownTitle() + QStringLiteral(" · ")
                              + filled(QStringLiteral("{0} pasos"), {QString::number(item.exercise.steps.size())});
        auto *caption = new ElidedLabel(where, AppType::bodySmall(), ColorRole::inkSoft);
        caption->setObjectName(QStringLiteral("math-item-caption"));
        texts->addWidget(caption);
        row->addLayout(texts, 1);
        row->addWidget(new shell_parts::IconView(QStringLiteral("chevron_right"), 24, ColorRole::inkSoft), 0, Qt::AlignVCenter);
        // The callback and the item are copied into the card's closure, as `item` is a reference
        // into _items and the tap comes long after this loop. The visible heading falls back to a
        // general word for an untitled exercise, whereas the card is given the title as stored.
        auto *card = new AppCard(content, [onTap = _onTap, item] { onTap(item); }, item.exercise.title);
        card->setObjectName(QStringLiteral("math-item-%1").arg(_built));
        column->addWidget(card);
    }
}

// ---- step by step ----------------------------------------------------------------------

StepByStepScreen::StepByStepScreen(MathItem item, QWidget *parent) : KitWidget(parent), _item(std::move(item))
{
    setObjectName(QStringLiteral("math-steps-screen"));
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    _scroll = panel::transparentScrollArea();
    _root->addWidget(_scroll, 1);
    rebuild();
}

// Draws the whole screen from the exercise and _shown, the number of steps on view. The buttons do
// no more than set _shown and come back here, so progress bar, count, exercise and buttons cannot
// disagree.
void StepByStepScreen::rebuild()
{
    const MathExercise &e = _item.exercise;
    const int n = int(e.steps.size());
    // Keeps the fraction below between 0 and 1 and guarantees that "next" can ask for _shown + 1
    // without passing n.
    _shown = std::clamp(_shown, 0, n);
    const QString title = e.title.isEmpty() ? app_language::tr(QStringLiteral("Paso a paso")) : e.title;
    _bar = AppTopBar::replace(_root, _bar, new AppTopBar(title, {}, backButton(this, QStringLiteral("math-steps-back"))));
    _bar->follow(_scroll);
    _bar->show();

    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(this, column, QStringLiteral("math-steps-body"));
    // An exercise without steps counts as finished, which also avoids dividing by zero. The cast
    // to qreal keeps the fraction: 2 of 5 steps gives 0.4, where integer division would give 0.
    auto *progress = new LinearProgress(n == 0 ? 1.0 : qreal(_shown) / n);
    progress->setObjectName(QStringLiteral("math-steps-progress"));
    column->addWidget(progress);
    auto *count = new ElidedLabel(filled(QStringLiteral("{0} de {1} pasos"), {QString::number(_shown), QString::number(n)}),
                                  AppType::bodySmall(), ColorRole::inkSoft);
    count->setObjectName(QStringLiteral("math-steps-count"));
    column->addWidget(count);
    column->addWidget(new AppCard(new ExerciseView(e, _shown)));
    QPointer<StepByStepScreen> self(this);
    // Makes a press handler for a fixed step count. The target is worked out when the page is
    // built, which is enough because each press builds the page again with new targets: at 2 of 5,
    // "next" holds 3, "all" holds 5, and after the press "next" holds 4.
    const auto set = [self](int shown) {
        return [self, shown] {
            if (!self)
                return;
            self->_shown = shown;
            self->rebuild();
        };
    };
    // While steps remain, the learner is asked to think before revealing one; when all are on
    // view, the page offers starting over instead. With n = 0 the second branch is taken straight
    // away.
    if (_shown < n) {
        column->addWidget(new AppText(_shown == 0
                                          ? QStringLiteral("¿Cómo empezarías? Piénsalo o escríbelo en papel antes de ver el "
                                                           "primer paso.")
                                          : QStringLiteral("¿Cuál es el siguiente paso? Inténtalo antes de verlo.")));
        auto *buttons = new QWidget;
        auto *flow = new FlowLayout(8, 8, buttons);
        flow->addWidget(button(QStringLiteral("math-steps-next"), QStringLiteral("Mostrar el siguiente paso"),
                               QStringLiteral("visibility"), AppButtonVariant::primary, set(_shown + 1)));
        flow->addWidget(button(QStringLiteral("math-steps-all"), QStringLiteral("Ver todo"), QString(),
                               AppButtonVariant::ghost, set(n)));
        column->addWidget(buttons);
    } else {
        auto *row = new QHBoxLayout;
        row->addWidget(button(QStringLiteral("math-steps-restart"), QStringLiteral("Empezar de nuevo"),
                              QStringLiteral("replay"), AppButtonVariant::tonal, set(0)));
        row->addStretch();
        column->addLayout(row);
    }
    column->addStretch();
    replacePage(_scroll, page, this);
}

// ---- formula review ----------------------------------------------------------------------

FormulaReview::FormulaReview(NotesController &controller, std::vector<NotebookPtr> notebooks,
                             std::shared_ptr<Session> session, QWidget *parent)
    : KitWidget(parent), _controller(controller), _notebooks(std::move(notebooks)),
      _session(session ? std::move(session) : std::make_shared<Session>())
{
    // The session holds what the learner is in the middle of: whether the formula is revealed, the
    // review-anyway mode and the position in it. When the caller passes one, it outlives this
    // widget and a rebuilt review goes on where the last one stopped; when it is null, this widget
    // makes its own and the progress ends with it.
    setObjectName(QStringLiteral("math-formula-review"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    rebuild();
}

// Identifies a formula by its LaTeX alone. The same formula on two pages, or under two names,
// therefore shares one key, while an edit to the LaTeX gives a new key under which no schedule is
// stored yet. Changing a name or a meaning keeps the schedule.
QString FormulaReview::_key(const MathFormula &formula) { return stable_hash::fingerprint(formula.latex); }

// Looks up the stored schedule in the "review" object of the page's math data, under the formula's
// key. A page without that object, a value of another type, or a formula not rated yet gives no
// state, which due() takes to mean that it should be offered.
std::optional<CardState> FormulaReview::_state(const NotePage &page, const MathFormula &formula)
{
    const json::Value *review = page.math.if_contains("review");
    if (!review || !review->is_object())
        return std::nullopt;
    const std::string key = _key(formula).toStdString();
    const json::Value *entry = review->get_object().if_contains(key);
    return entry ? CardState::tryParse(*entry) : std::nullopt;
}

// Gathers the formulas of all notebooks, once per key, in notebook and page order. The first page
// that holds a formula wins, and that choice has weight: its schedule is read from and written to
// that page, so a copy on a later page does not count.
std::vector<FormulaReview::Pair> FormulaReview::pairs() const
{
    std::vector<Pair> out;
    QSet<QString> seen;
    for (const NotebookPtr &book : _notebooks)
        for (const NotePagePtr &page : book->pages)
            for (MathFormula &f : math_data::formulasOf(*page)) {
                // The key is taken before the formula is moved into the result, since moving it
                // may empty the LaTeX the key is made from.
                const QString key = _key(f);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                out.push_back({page, std::move(f)});
            }
    return out;
}

// A formula without a schedule is due. Otherwise it is due from the stored moment on, that moment
// included: with a due time of 10:00, it is offered at exactly 10:00 but not at 9:59.
bool FormulaReview::due(const Pair &pair, const core::DateTime &now) const
{
    const std::optional<CardState> state = _state(*pair.page, pair.formula);
    return !state || !(now < state->due);
}

// Decides between three views: no formulas at all, none due now, or one formula to recall. The
// list is gathered afresh each time, so a rating just stored on a page is already taken into
// account, and one reading of the clock serves for all the formulas.
void FormulaReview::rebuild()
{
    clearLayout(_column);
    const core::DateTime now = core::DateTime::now();
    const std::vector<Pair> all = pairs();
    if (all.empty()) {
        _column->addWidget(muted(QStringLiteral("Las fórmulas aparecen aquí cuando explicas una página de matemáticas."),
                                 QStringLiteral("math-no-formulas")));
        return;
    }
    Session &state = *_session;
    std::vector<Pair> offered;
    for (const Pair &p : all)
        if (state.anyway || due(p, now))
            offered.push_back(p);
    QPointer<FormulaReview> self(this);
    // This case needs normal mode, because review-anyway offers everything and an empty collection
    // has already returned above. The button switches that mode on and starts from the first
    // formula.
    if (offered.empty()) {
        auto *done = new InlineMessage(filled(QStringLiteral("Repasaste todas tus fórmulas ({0}). Vuelven cuando toque."),
                                              {QString::number(all.size())}),
                                       MessageTone::success);
        done->setObjectName(QStringLiteral("math-review-done"));
        _column->addWidget(done);
        auto *row = new QHBoxLayout;
        row->addWidget(button(QStringLiteral("math-review-anyway"), QStringLiteral("Repasar igualmente"), QString(),
                              AppButtonVariant::ghost, [self] {
                                  if (!self)
                                      return;
                                  self->_session->anyway = true;
                                  self->_session->next = 0;
                                  self->rebuild();
                              }));
        row->addStretch();
        _column->addLayout(row);
        return;
    }
    // In the review-anyway mode every formula is offered, from the one after
    // the last rated, wrapping round.
    const Pair current = state.anyway ? offered[state.next % offered.size()] : offered.front();
    auto *count = new ElidedLabel(app_language::countText(qint64(offered.size()), QStringLiteral("{0} fórmula para hoy"),
                                                          QStringLiteral("{0} fórmulas para hoy")),
                                  AppType::bodySmall(), ColorRole::inkSoft);
    count->setObjectName(QStringLiteral("math-review-count"));
    _column->addWidget(count);

    auto *content = new QWidget;
    content->setMinimumHeight(180 - 32);
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->addStretch();
    auto *name = new MathMarkdown(current.formula.name, AppType::title());
    name->setObjectName(QStringLiteral("math-review-name"));
    head->addWidget(name);
    if (!current.formula.fromNotes)
        head->addWidget(new OriginTag, 0, Qt::AlignVCenter);
    head->addStretch();
    inner->addLayout(head);
    // Before the reveal the card shows the name and a prompt to write the formula from memory; the
    // formula and its meaning are added after it. Both states go through the same card, so the
    // name stays where it was.
    if (state.revealed) {
        auto *formula = new Formula(current.formula.latex, true, math_text::readingStyle());
        formula->setObjectName(QStringLiteral("math-review-formula"));
        inner->addWidget(formula, 0, Qt::AlignHCenter);
        if (!current.formula.meaning.isEmpty())
            inner->addWidget(new MathMarkdown(current.formula.meaning, AppType::bodyMedium()));
    } else {
        auto *hint = new AppText(QStringLiteral("Escribe la fórmula de memoria y toca para comprobarla."), std::nullopt,
                                 Qt::AlignHCenter);
        hint->setColorRole(ColorRole::inkSoft);
        inner->addWidget(hint);
    }
    inner->addStretch();
    // A tap on the card turns it either way, so a revealed formula can be hidden again for another
    // try. The button below can only reveal.
    auto *card = new AppCard(content, [self] {
        if (!self)
            return;
        self->_session->revealed = !self->_session->revealed;
        self->rebuild();
    }, current.formula.name);
    card->setObjectName(QStringLiteral("math-review-card"));
    _column->addWidget(card);
    // Ratings appear only after the reveal, so a formula cannot be graded before the learner has
    // compared it with the answer.
    if (state.revealed) {
        auto *ratings = new QWidget;
        ratings->setObjectName(QStringLiteral("math-review-ratings"));
        auto *flow = new FlowLayout(8, 8, ratings);
        // Labels hold accented letters and are read as UTF-8 when the buttons are made; the object
        // names are plain ASCII, for which Latin-1 does.
        const struct {
            const char *name;
            const char *label;
            AppButtonVariant variant;
            Rating rating;
        } choices[] = {
            {"math-review-again", "Otra vez", AppButtonVariant::ghost, Rating::again},
            {"math-review-hard", "Difícil", AppButtonVariant::tonal, Rating::hard},
            {"math-review-good", "Bien", AppButtonVariant::tonal, Rating::good},
            {"math-review-easy", "Fácil", AppButtonVariant::tonal, Rating::easy},
        };
        // The rating and the formula are copied into each handler, because the table and `current`
        // are locals that are gone by the time a button is pressed.
        for (const auto &c : choices)
            flow->addWidget(button(QLatin1String(c.name), QString::fromUtf8(c.label), QString(), c.variant,
                                   [self, current, rating = c.rating] {
                                       if (self)
                                           self->_rate(current, rating);
                                   }));
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(ratings);
        row->addStretch();
        _column->addLayout(row);
    } else {
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(button(QStringLiteral("math-review-show"), QStringLiteral("Mostrar la fórmula"),
                              QStringLiteral("visibility"), AppButtonVariant::primary, [self] {
                                  if (!self)
                                      return;
                                  self->_session->revealed = true;
                                  self->rebuild();
                              }));
        row->addStretch();
        _column->addLayout(row);
    }
}

// Stores the new schedule on the page, moves the session on and shows the next formula. The steps
// depend on each other: the old state has to be read before the new one replaces it, and the
// change must be reported to the controller before its count is noted.
void FormulaReview::_rate(const Pair &pair, Rating rating)
{
    // Works on a copy of the stored object so that the schedules of the page's other formulas are
    // kept. When nothing usable is stored, it starts from an empty object.
    json::Object review;
    if (const json::Value *stored = pair.page->math.if_contains("review"); stored && stored->is_object())
        review = stored->get_object();
    const CardState next = spaced_review::schedule(_state(*pair.page, pair.formula), rating, core::DateTime::now());
    review[_key(pair.formula).toStdString()] = next.toJson();
    pair.page->math["review"] = std::move(review);
    // Remembers the position after the rated formula, found again by its key. With three formulas
    // and the last one rated, next becomes 3, and rebuild() takes 3 % 3 = 0, the first again. In
    // normal mode no position is needed, as rebuild() takes the first formula that is due.
    if (_session->anyway) {
        const std::vector<Pair> all = pairs();
        const QString key = _key(pair.formula);
        for (size_t i = 0; i < all.size(); ++i)
            if (_key(all[i].formula) == key)
                _session->next = i + 1;
    }
    _session->revealed = false;
    _controller.changed(*pair.page);
    // Read after changed(), so that it holds the count which includes this rating. MathStudyScreen
    // compares it in its queued rebuild, and by the time that runs this line has been executed.
    _session->ratedAt = _controller.changeCount();
    rebuild();
}

// ---- the study screen -------------------------------------------------------------------

MathStudyScreen::MathStudyScreen(NotesController &controller, QWidget *parent) : KitWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("math-study-screen"));
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    _scroll = panel::transparentScrollArea();
    _scroll->setObjectName(QStringLiteral("math-study-scroll"));
    _root->addWidget(_scroll, 1);
    // Any library update asks for a rebuild. scheduleRebuild() merges a burst of them into one and
    // leaves out the case where a rating was the only change.
    connect(&_controller, &NotesController::updated, this, &MathStudyScreen::scheduleRebuild);
    rebuild();
}

// The maths notebooks the tabs work on: all of them, or the chosen one when a filter is set. A
// filter that matches no notebook gives an empty list, which is why buildBody() drops an outdated
// filter before it calls this.
std::vector<NotebookPtr> MathStudyScreen::_books() const
{
    std::vector<NotebookPtr> books = math_data::mathNotebooks(_controller.library());
    if (_filter)
        std::erase_if(books, [this](const NotebookPtr &b) { return b->id != *_filter; });
    return books;
}

// Pages that have work on them but no explanation yet, within the filtered notebooks. Blank pages
// are left out, so the message on the study screen counts just the pages where there is something
// to explain.
std::vector<std::pair<NotebookPtr, NotePagePtr>> MathStudyScreen::pendingPages() const
{
    std::vector<std::pair<NotebookPtr, NotePagePtr>> out;
    for (const NotebookPtr &book : _books())
        for (const NotePagePtr &page : book->pages) {
            if (math_data::explanationOf(*page))
                continue;
            if (math_data::hasWork(*page))
                out.emplace_back(book, page);
        }
    return out;
}

// Waits for the page screen to close and then rebuilds, so that new exercises and formulas show at
// once. The notebook and page are taken by value because they must survive the wait, and the study
// screen itself may be gone by the end of it.
QCoro::Task<void> MathStudyScreen::_openPage(NotebookPtr notebook, NotePagePtr page)
{
    QPointer<MathStudyScreen> self(this);
    co_await math_page_screen::openMathPage(this, _controller, std::move(notebook), std::move(page));
    if (self)
        self->rebuild();
}

// Puts the rebuild off to the next turn of the event loop, and further requests before then join
// the first. The delay also matters to the drop-down and the tabs: a rebuild deletes the page they
// stand on, which must not happen inside their own callbacks.
void MathStudyScreen::scheduleRebuild()
{
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct rebuild() in the meantime clears the flag, so the queued one has nothing
            // left to do.
            if (!_rebuildQueued)
                return;
            // A rating alone changed the library since the last build: the
            // review has rebuilt itself, and nothing else on the page reads it.
            const int changes = _controller.changeCount();
            // Example: the last build saw count 7 and a rating made it 8, with ratedAt 8, so the
            // page stays as it is. Had something else changed too, the count would be 9 and the
            // page would be rebuilt. Choosing a tab or a notebook leaves the count at 7, which
            // fails the first test and leads to a rebuild as well.
            if (changes == _seenChanges + 1 && changes == _review->ratedAt) {
                _rebuildQueued = false;
                _seenChanges = changes;
                return;
            }
            rebuild();
        },
        Qt::QueuedConnection);
}

void MathStudyScreen::rebuild()
{
    // Both marks are set before the page is built: the flag cancels a rebuild still in the queue,
    // and the count records which state of the library this page reflects.
    _rebuildQueued = false;
    _seenChanges = _controller.changeCount();
    _bar = AppTopBar::replace(_root, _bar,
                              new AppTopBar(app_language::tr(QStringLiteral("Matemáticas")), {}, backButton(this, QStringLiteral("math-study-back"))));
    _bar->follow(_scroll);
    _bar->show();
    // buildBody() runs before replacePage() takes the old page away. The step-by-step tab depends
    // on this, as it looks in the old page for how many cards were showing.
    replacePage(_scroll, buildBody(), this);
}

QWidget *MathStudyScreen::buildBody()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(this, column, QStringLiteral("math-study-body"));
    column->addWidget(muted(QStringLiteral("Para cálculo, física, química, ingeniería y toda materia con fórmulas.")));
    const std::vector<NotebookPtr> math = math_data::mathNotebooks(_controller.library());
    // The chosen notebook may have been deleted or turned into another kind since. Falling back to
    // all notebooks has to happen before the drop-down looks up the filter and before _books()
    // applies it, or the page would be empty with no entry selected.
    if (_filter && std::none_of(math.begin(), math.end(), [this](const NotebookPtr &b) { return b->id == *_filter; }))
        _filter.reset();
    if (math.empty()) {
        EmptyState::Fields f;
        f.title = QStringLiteral("Aún no tienes cuadernos de matemáticas");
        f.text = QStringLiteral("Crea uno con «Nuevo cuaderno» → Matemáticas, o convierte un cuaderno desde su menú en la "
                                "biblioteca.");
        auto *empty = new EmptyState(f);
        empty->setObjectName(QStringLiteral("math-study-empty"));
        column->addWidget(empty);
        column->addStretch();
        return page;
    }
    QPointer<MathStudyScreen> self(this);
    // With a single notebook there is nothing to choose, so the drop-down is left out.
    if (math.size() > 1) {
        auto *field = new QWidget;
        auto *fieldColumn = new QVBoxLayout(field);
        fieldColumn->setContentsMargins(0, 0, 0, 0);
        fieldColumn->setSpacing(4);
        fieldColumn->addWidget(new AppText(QStringLiteral("Cuaderno"), AppType::labelLarge()));
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("math-study-notebook"));
        // The entry for all notebooks carries an empty id, which the handler below turns back into
        // no filter. The other entries carry the notebook's id, so a shortened or repeated title
        // does not affect the choice.
        combo->addItem(app_language::tr(QStringLiteral("Todos los cuadernos")), QString());
        const QFontMetrics metrics(combo->font());
        for (const NotebookPtr &book : math)
            combo->addItem(metrics.elidedText(book->title, Qt::ElideRight, 320), book->id);
        combo->setCurrentIndex(_filter ? combo->findData(*_filter) : 0);
        connect(combo, &QComboBox::activated, this, [self, combo](int index) {
            if (!self)
                return;
            const QString id = combo->itemData(index).toString();
            self->_filter = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
            self->scheduleRebuild();
        });
        fieldColumn->addWidget(combo);
        column->addWidget(field);
    }
    // Uses the filtered notebooks, so the count and the page opened by the button follow the
    // choice made above. The first pair is copied for the button, since the list ends with this
    // method.
    const auto pending = pendingPages();
    if (!pending.empty()) {
        const auto first = pending.front();
        auto *message = new InlineMessage(
            app_language::countText(qint64(pending.size()),
                                    QStringLiteral("{0} página aún no está explicada. Ábrela para leerla en LaTeX y "
                                                   "explicar sus procedimientos."),
                                    QStringLiteral("{0} páginas aún no están explicadas. Ábrelas para leerlas en LaTeX y "
                                                   "explicar sus procedimientos.")),
            MessageTone::info, QStringLiteral("Abrir la primera"), [self, first] {
                if (self)
                    (void)self->_openPage(first.first, first.second);
            });
        message->setObjectName(QStringLiteral("math-study-pending"));
        column->addWidget(message);
    }
    auto *tabs = new SegmentedPills<QString>(
        {{QStringLiteral("steps"), QStringLiteral("Paso a paso")},
         {QStringLiteral("formulas"), QStringLiteral("Fórmulas")},
         {QStringLiteral("practice"), QStringLiteral("Practicar")},
         {QStringLiteral("check"), QStringLiteral("Mi error")}},
        _tab, [self](const QString &tab) {
            if (!self)
                return;
            // Moving to another tab starts afresh: the formula review gets a new session and the
            // work being checked is discarded. Tapping the tab already open keeps both. The new
            // tab is stored after the comparison, which needs the old one.
            if (tab != self->_tab) {
                self->_review = std::make_shared<FormulaReview::Session>();
                self->_checkState.reset();
            }
            self->_tab = tab;
            self->scheduleRebuild();
        });
    tabs->setObjectName(QStringLiteral("math-study-tabs"));
    column->addWidget(tabs);
    const std::vector<NotebookPtr> books = _books();
    if (_tab == QLatin1String("formulas")) {
        column->addWidget(new FormulaReview(_controller, books, _review));
    } else if (_tab == QLatin1String("check")) {
        // Made on the first visit and handed to each new CheckWork after that, so the typed text,
        // the choices and an answer still on its way survive a rebuild of this page.
        if (!_checkState)
            _checkState = std::make_shared<CheckWork::State>();
        column->addWidget(new CheckWork(_controller, math_study::mathItems(books), books, _checkState));
    } else if (_tab == QLatin1String("practice")) {
        NotesController *controller = &_controller;
        auto *list = new _ExerciseList(
            math_study::mathItems(books),
            [self, controller](const MathItem &item) {
                if (!self)
                    return;
                if (core::Navigator *navigator = core::Navigator::of(self))
                    (void)navigator->push(new PracticeScreen(*controller, item));
            },
            QStringLiteral("Elige un ejercicio: la IA crea otros parecidos con su solución, y puedes corregir tu "
                           "resolución."));
        list->follow(_scroll);
        column->addWidget(list);
    } else {
        // A rebuild shows at least as many cards as before, so the place scrolled to stays.
        const auto *before = _scroll->widget() ? _scroll->widget()->findChild<_ExerciseList *>() : nullptr;
        // The earlier list is found in the page still on screen. If it had built 60 cards, the new
        // one builds at least 60 as long as there are that many items; after a tab without such a
        // list, or on the first build, 0 asks for one batch. The handler gets the item by
        // reference and copies it into the screen it pushes.
        auto *list = new _ExerciseList(
            math_study::mathItems(books),
            [self](const MathItem &item) {
                if (!self)
                    return;
                if (core::Navigator *navigator = core::Navigator::of(self))
                    (void)navigator->push(new StepByStepScreen(item));
            },
            QStringLiteral("Elige un ejercicio e intenta cada paso antes de mostrarlo."), nullptr,
            before ? before->built() : 0);
        list->follow(_scroll);
        column->addWidget(list);
    }
    column->addStretch();
    return page;
}

// ---- practice ----------------------------------------------------------------------------

namespace {

// A label in the eyebrow style (the text already translated).
ElidedLabel *eyebrow(const QString &text, const QString &name = {})
{
    auto *label = new ElidedLabel(text, AppType::labelSmall(), ColorRole::inkSoft);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A column widget without margins.
QWidget *columnOf(QVBoxLayout *&column, int spacing)
{
    auto *w = new QWidget;
    column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return w;
}

// A labelled drop-down of the kit's look (label above, the native list).
QWidget *dropDown(const QString &label, QComboBox *combo)
{
    QVBoxLayout *column = nullptr;
    QWidget *field = columnOf(column, 4);
    column->addWidget(new AppText(label, AppType::labelLarge()));
    column->addWidget(combo);
    return field;
}

} // namespace

PracticeScreen::PracticeScreen(NotesController &controller, MathItem item, QWidget *parent)
    : KitWidget(parent), _controller(controller), _item(std::move(item))
{
    setObjectName(QStringLiteral("math-practice-screen"));
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    _scroll = panel::transparentScrollArea();
    _scroll->setObjectName(QStringLiteral("math-practice-scroll"));
    _root->addWidget(_scroll, 1);
    rebuild();
}

// Reads the stored practice exercises from the page each time instead of keeping a copy, so a
// rebuild after _create() picks up the new ones. The key depends on the exercise and on _harder,
// so the switch moves between two separate sets.
std::vector<MathExercise> PracticeScreen::_saved() const
{
    return math_data::practiceOf(*_item.page, math_data::practiceKey(_item.exercise, _harder));
}

void PracticeScreen::rebuild()
{
    _bar = AppTopBar::replace(_root, _bar,
                              new AppTopBar(app_language::tr(QStringLiteral("Practicar")), {},
                                            backButton(this, QStringLiteral("math-practice-back"))));
    _bar->follow(_scroll);
    _bar->show();

    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(this, column, QStringLiteral("math-practice-body"));
    column->setSpacing(8);
    QPointer<PracticeScreen> self(this);
    const bool busy = _busy;
    // Wraps an action for a button: empty while busy, otherwise guarded against the screen having
    // been closed. The busy state is fixed when the page is built, which holds because _create()
    // rebuilds after each change of _busy.
    const auto unlessBusy = [busy, self](std::function<void(PracticeScreen &)> f) -> std::function<void()> {
        if (busy)
            return {};
        return [self, f = std::move(f)] {
            if (self)
                f(*self);
        };
    };

    column->addWidget(eyebrow(app_language::tr(QStringLiteral("Basado en"))));
    auto *base = new MathMarkdown(_item.exercise.statement, math_text::readingStyle());
    base->setObjectName(QStringLiteral("math-practice-base"));
    column->addWidget(base);

    auto *switchRow = new QHBoxLayout;
    switchRow->addWidget(new AppText(QStringLiteral("Un poco más difíciles"), AppType::titleMedium()), 1, Qt::AlignVCenter);
    auto *toggle = new ToggleSwitch(_harder, unlessBusy([](PracticeScreen &s) {
        // The revealed solutions are remembered by position, and the other difficulty has its own
        // list, so the positions must be cleared or unrelated solutions would stand open.
        s._harder = !s._harder;
        s._revealed.clear();
        s.rebuild();
    }));
    toggle->setObjectName(QStringLiteral("math-practice-harder"));
    toggle->setEnabled(!busy);
    switchRow->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addLayout(switchRow);

    if (busy) {
        auto *progress = new LinearProgress;
        progress->setObjectName(QStringLiteral("math-practice-progress"));
        column->addWidget(progress);
    }
    if (_error) {
        auto *error = new InlineMessage(*_error, MessageTone::error);
        error->setObjectName(QStringLiteral("math-practice-error"));
        column->addWidget(error);
    }

    const std::vector<MathExercise> saved = _saved();
    // Without stored exercises the only offer is to create the first ones. Once there are some,
    // the button at the end of the list asks for more, which passes true to _create().
    if (saved.empty()) {
        auto *create = button(QStringLiteral("math-practice-create"), QStringLiteral("Crear 3 ejercicios parecidos"),
                              QStringLiteral("auto_awesome"), AppButtonVariant::primary,
                              unlessBusy([](PracticeScreen &s) { (void)s._create(false); }));
        create->setBusy(busy);
        auto *row = new QHBoxLayout;
        row->addWidget(create);
        row->addStretch();
        column->addLayout(row);
    }
    for (int i = 0; i < int(saved.size()); ++i) {
        const MathExercise &e = saved[size_t(i)];
        // The layout already puts 8 between neighbours, so adding 16 - 8 = 8 more gives a gap of
        // 16 before each card.
        column->addSpacing(16 - column->spacing());
        QVBoxLayout *inner = nullptr;
        QWidget *content = columnOf(inner, 8);
        inner->addWidget(eyebrow(filled(QStringLiteral("Ejercicio {0}"), {QString::number(i + 1)}),
                                 QStringLiteral("math-practice-label")));
        if (!_revealed.contains(i)) {
            auto *statement = new MathMarkdown(e.statement, math_text::readingStyle());
            statement->setObjectName(QStringLiteral("math-practice-statement"));
            inner->addWidget(statement);
            auto *buttons = new QWidget;
            auto *flow = new FlowLayout(8, 8, buttons);
            // Pairs the practice exercise with the notebook and page of the original, so that
            // MistakeScreen can treat it like any other item. It is copied into the handler, as
            // `saved` is local.
            const MathItem mine{_item.book, e, _item.page};
            NotesController *controller = &_controller;
            flow->addWidget(button(QStringLiteral("math-practice-check"), QStringLiteral("Corregir mi resolución"),
                                   QStringLiteral("fact_check"), AppButtonVariant::tonal, [self, controller, mine] {
                                       if (!self)
                                           return;
                                       if (core::Navigator *navigator = core::Navigator::of(self))
                                           (void)navigator->push(new MistakeScreen(*controller, mine));
                                   }));
            flow->addWidget(button(QStringLiteral("math-practice-reveal"), QStringLiteral("Ver solución"), QString(),
                                   AppButtonVariant::ghost, [self, i] {
                                       if (!self)
                                           return;
                                       self->_revealed.insert(i);
                                       self->rebuild();
                                   }));
            inner->addWidget(buttons);
        } else {
            // Without a step count ExerciseView shows every step and the result, which is the full
            // solution.
            inner->addWidget(new ExerciseView(e));
        }
        auto *card = new AppCard(content);
        card->setObjectName(QStringLiteral("math-practice-%1").arg(i));
        column->addWidget(card);
    }
    if (!saved.empty()) {
        column->addSpacing(16 - column->spacing());
        auto *more = button(QStringLiteral("math-practice-more"), QStringLiteral("Crear más"), QStringLiteral("add"),
                            AppButtonVariant::ghost, unlessBusy([](PracticeScreen &s) { (void)s._create(true); }));
        more->setBusy(busy);
        auto *row = new QHBoxLayout;
        row->addWidget(more);
        row->addStretch();
        column->addLayout(row);
    }
    column->addStretch();
    replacePage(_scroll, page, this);
}

// Asks for new exercises and shows the progress meanwhile. Busy is set and the page rebuilt before
// the wait, so the buttons are already without an action when control returns to the event loop. A
// readable failure ends as the error text; any other clears the busy state and is passed on to the
// caller.
QCoro::Task<void> PracticeScreen::_create(bool more)
{
    QPointer<PracticeScreen> self(this);
    _busy = true;
    _error.reset();
    rebuild();
    // All that the request needs is copied from the screen first. The user may close it during the
    // wait, and after that its members may no longer be read.
    NotesController *controller = &_controller;
    const NotePagePtr page = _item.page;
    const MathExercise exercise = _item.exercise;
    const bool harder = _harder;
    try {
        co_await math_data::practiceExercises(*controller, page, exercise, harder, more);
    } catch (const FormatError &e) {
        // Not rethrown: the code after the try block clears the busy state and rebuilds, and that
        // rebuild shows this message.
        if (self)
            self->_error = e.message();
    } catch (...) {
        if (self) {
            self->_busy = false;
            self->rebuild();
        }
        throw;
    }
    if (!self)
        co_return;
    self->_busy = false;
    self->rebuild();
}

// ---- check my work ----------------------------------------------------------------------

CheckWork::State::State() : statement(std::make_unique<TextController>()), work(std::make_unique<TextController>()) {}
// Defined here because destroying the two unique_ptr members needs the complete TextController
// type, which this file includes.
CheckWork::State::~State() = default;

CheckWork::CheckWork(NotesController &controller, std::vector<MathItem> items, std::vector<NotebookPtr> notebooks,
                     std::shared_ptr<State> state, QWidget *parent)
    : KitWidget(parent), _controller(controller), _items(std::move(items)), _notebooks(std::move(notebooks)),
      _state(state ? std::move(state) : std::make_shared<State>())
{
    setObjectName(QStringLiteral("math-check"));
    // Chooses a lone exercise by itself, and only the first time a state is used. Later widgets
    // that share the state leave the user's choice alone, including the choice to write the
    // statement by hand.
    if (!_state->started) {
        _state->started = true;
        if (_items.size() == 1)
            _state->chosen = 0;
    }
    // The items may have become fewer since the choice was made. With index 4 stored and three
    // items left, the choice is dropped, because rebuild() and _check() use it as an index without
    // testing it again.
    if (_state->chosen && *_state->chosen >= int(_items.size()))
        _state->chosen.reset();
    // Several widgets may use the same state one after another. The newest registers itself here,
    // so an answer that arrives late refreshes the one on screen.
    _state->view = this;
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    rebuild();
}

// Unlike the pending pages of the study screen, this includes pages already explained, because a
// solution to check may be on any page with work.
std::vector<std::pair<NotebookPtr, NotePagePtr>> CheckWork::pagesWithWork() const
{
    std::vector<std::pair<NotebookPtr, NotePagePtr>> out;
    for (const NotebookPtr &book : _notebooks)
        for (const NotePagePtr &page : book->pages)
            if (math_data::hasWork(*page))
                out.emplace_back(book, page);
    return out;
}

// Builds the form again from the state. The text fields are new each time but use the controllers
// kept in the state, so what the user typed is still there.
void CheckWork::rebuild()
{
    clearLayout(_column);
    State &s = *_state;
    QPointer<CheckWork> self(this);
    _column->addWidget(new AppText(QStringLiteral("La IA revisa tu resolución paso a paso: álgebra, signos, unidades y "
                                                  "leyes, y te dice dónde está el primer error.")));
    _column->addSpacing(12);

    // With exactly one exercise, as on MistakeScreen, there is nothing to choose. With none the
    // drop-down still appears and holds just the entry for a statement of one's own.
    if (_items.size() != 1) {
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("math-check-exercise"));
        combo->addItem(app_language::tr(QStringLiteral("Otro: lo escribo yo")), -1);
        const QFontMetrics metrics(combo->font());
        for (int i = 0; i < int(_items.size()); ++i) {
            const MathItem &item = _items[size_t(i)];
            combo->addItem(metrics.elidedText(item.page->shownTitle() + QStringLiteral(" · ") + item.exercise.title,
                                              Qt::ElideRight, 420),
                           i);
        }
        // The first row is the hand-written statement, so exercise 2 stands in row 3 and no choice
        // in row 0. The handler goes by the number stored with the row, where -1 means no
        // exercise, and so does not need this shift.
        combo->setCurrentIndex(s.chosen ? *s.chosen + 1 : 0);
        connect(combo, &QComboBox::activated, this, [self, combo](int index) {
            if (!self)
                return;
            const int chosen = combo->itemData(index).toInt();
            self->_state->chosen = chosen < 0 ? std::nullopt : std::optional<int>(chosen);
            // Queued so that the drop-down can finish reporting the choice before the rebuild
            // hides it and marks it for deletion.
            QMetaObject::invokeMethod(self, &CheckWork::rebuild, Qt::QueuedConnection);
        });
        _column->addWidget(dropDown(QStringLiteral("Ejercicio"), combo));
    }
    _column->addSpacing(8);
    if (!s.chosen) {
        AppTextField::Fields f;
        f.controller = s.statement.get();
        f.label = QStringLiteral("Enunciado");
        f.minLines = 1;
        f.maxLines = 3;
        auto *field = new AppTextField(f);
        field->setObjectName(QStringLiteral("math-check-statement"));
        _column->addWidget(field);
    } else {
        auto *statement = new MathMarkdown(_items[size_t(*s.chosen)].exercise.statement, math_text::readingStyle());
        statement->setObjectName(QStringLiteral("math-check-statement-text"));
        _column->addWidget(statement);
    }

    _column->addSpacing(12);
    auto *modes = new SegmentedPills<QString>(
        {{QStringLiteral("type"), QStringLiteral("Escribirla")}, {QStringLiteral("page"), QStringLiteral("Desde una página")}},
        s.mode, [self](const QString &mode) {
            if (!self)
                return;
            self->_state->mode = mode;
            QMetaObject::invokeMethod(self, &CheckWork::rebuild, Qt::QueuedConnection);
        });
    modes->setObjectName(QStringLiteral("math-check-mode"));
    _column->addWidget(modes);
    _column->addSpacing(12);

    if (s.mode == QLatin1String("type")) {
        AppTextField::Fields f;
        f.controller = s.work.get();
        f.label = QStringLiteral("Tu resolución, un paso por línea");
        f.style = math_text::editorStyle();
        f.minLines = 4;
        f.maxLines = 10;
        f.keyboardType = KeyboardKind::multiline;
        auto *work = new AppTextField(f);
        work->setObjectName(QStringLiteral("math-check-work"));
        _column->addWidget(work);
        _column->addSpacing(8);
        auto *keyboard = new LatexKeyboard(s.work.get());
        keyboard->setObjectName(QStringLiteral("math-check-keyboard"));
        _column->addWidget(keyboard);
    } else {
        const auto pages = pagesWithWork();
        if (pages.empty()) {
            _column->addWidget(muted(QStringLiteral("No hay páginas escritas en estos cuadernos."),
                                     QStringLiteral("math-check-no-pages")));
        } else {
            auto *combo = new QComboBox;
            combo->setObjectName(QStringLiteral("math-check-page"));
            const QFontMetrics metrics(combo->font());
            // Stays -1 when no page has been chosen or the chosen one is not in the list, which
            // leaves the drop-down without a selection instead of seeming to choose the first
            // page.
            int current = -1;
            for (int i = 0; i < int(pages.size()); ++i) {
                combo->addItem(metrics.elidedText(pages[size_t(i)].first->title + QStringLiteral(" › ")
                                                      + pages[size_t(i)].second->shownTitle(),
                                                  Qt::ElideRight, 420),
                               pages[size_t(i)].second->id);
                if (s.page && s.page->second == pages[size_t(i)].second)
                    current = i;
            }
            combo->setCurrentIndex(current);
            // The handler keeps its own copy of the list, so the row number still refers to the
            // right page if the library changes while the form is open. No rebuild follows,
            // because the drop-down already shows the choice.
            connect(combo, &QComboBox::activated, this, [self, pages](int index) {
                if (self && index >= 0 && index < int(pages.size()))
                    self->_state->page = pages[size_t(index)];
            });
            _column->addWidget(dropDown(QStringLiteral("Página"), combo));
        }
    }

    _column->addSpacing(12);
    if (s.error) {
        auto *error = new InlineMessage(*s.error, MessageTone::error);
        error->setObjectName(QStringLiteral("math-check-error"));
        _column->addWidget(error);
        _column->addSpacing(12);
    }
    // While a check runs the button gets an empty action, so a second request cannot be started
    // from here.
    auto *check = button(QStringLiteral("math-check-send"), QStringLiteral("Revisar con IA"), QStringLiteral("fact_check"),
                         AppButtonVariant::primary, s.busy ? std::function<void()>() : [self] {
                             if (self)
                                 (void)self->_check();
                         });
    check->setBusy(s.busy);
    auto *row = new QHBoxLayout;
    row->addWidget(check);
    row->addStretch();
    _column->addLayout(row);
    if (s.result) {
        _column->addSpacing(16);
        _column->addWidget(new _CheckResult(*s.result));
    }
}

// Validates the form, sends the work for checking and puts the answer in the shared state. The
// checks run from top to bottom of the form and stop at the first gap, with nothing sent. After
// that, each way out of the request goes through done(), which ends the busy state while there is
// a view.
QCoro::Task<void> CheckWork::_check()
{
    // The coroutine holds the state itself, since `s` refers into it and must stay valid across
    // the waits even if this widget is destroyed.
    const std::shared_ptr<State> state = _state;
    State &s = *state;
    const QString statement =
        s.chosen ? _items[size_t(*s.chosen)].exercise.statement : s.statement->text().trimmed();
    // Only for use before the first wait, as it calls rebuild() on this widget directly.
    const auto stop = [&](const QString &error) {
        s.error = error;
        rebuild();
    };
    if (statement.isEmpty()) {
        stop(QStringLiteral("Escribe el enunciado del ejercicio."));
        co_return;
    }
    const bool typed = s.mode == QLatin1String("type");
    if (typed && blank(s.work->text())) {
        stop(QStringLiteral("Escribe tu resolución."));
        co_return;
    }
    if (!typed && !s.page) {
        stop(QStringLiteral("Elige la página con tu resolución."));
        co_return;
    }
    // The old error and result are cleared together with setting busy, so a previous verdict does
    // not stand beside work that is still being checked.
    s.busy = true;
    s.error.reset();
    s.result.reset();
    rebuild();

    // From here on, what the request needs is read out of the widget before the first wait,
    // because a rebuild of the study screen may replace it meanwhile. The reference solution
    // exists for a chosen exercise and is empty for a statement the user wrote.
    const QString reference = s.chosen ? _items[size_t(*s.chosen)].exercise.solution() : QString();
    QString work = typed ? s.work->text().trimmed() : QString();
    const NotePagePtr page = typed ? nullptr : s.page->second;
    NotesController &controller = _controller;
    const QString language = _controller.library().effectiveStudyLanguage();
    // The view may be rebuilt or closed while this waits: the state is what
    // the answer goes to, and it is dropped when nothing holds it any more.
    const std::weak_ptr<State> weak = state;
    const auto refresh = [weak] {
        if (const std::shared_ptr<State> alive = weak.lock(); alive && alive->view)
            alive->view->rebuild();
    };
    // Sets error and result in one go, so at most one of them is shown. The refresh goes to
    // whichever widget is registered in the state by now, which need not be the one that started
    // the check.
    const auto done = [weak, refresh](std::optional<QString> error, std::optional<json::Object> result) {
        const std::shared_ptr<State> alive = weak.lock();
        if (!alive || !alive->view)
            return;
        alive->busy = false;
        alive->error = std::move(error);
        alive->result = std::move(result);
        refresh();
    };
    try {
        std::optional<QString> image;
        if (page) {
            // Work written on the page is sent as text (pen work read from its
            // strokes); only a page with nothing written goes as a picture.
            if (std::optional<QString> written = co_await math_data::pageWork(controller, page)) {
                work = *written;
            } else {
                // In this case `work` stays empty and the picture carries the solution. For typed
                // work, and for a page that yields text, the picture stays unset.
                const math_data::PageImage render = math_data::mathPageImage();
                image = co_await render(page);
            }
        }
        json::Object result = co_await StudyTools::instance().mathCheck(language, image, reference, statement, work);
        done(std::nullopt, std::move(result));
    } catch (const FormatError &e) {
        done(e.message(), std::nullopt);
    } catch (...) {
        // Unexpected failures show no message here, but the busy state has to end before they are
        // passed on, or the button would stay without an action.
        done(std::nullopt, std::nullopt);
        throw;
    }
}

// ---- the verdict -------------------------------------------------------------------------

namespace {

// A step of the verdict: 8 px padding, corners of 10 px, filled when marked.
class StepBox : public KitWidget {
public:
    explicit StepBox(bool marked) : _marked(marked) {}
    bool marked() const { return _marked; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // An unmarked box paints nothing, and the card behind it shows through; its layout is the
        // same, so marked and unmarked steps line up.
        if (!_marked)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().dangerSoft);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    bool _marked;
};

// A value in its text form: a text as it is, none as "", anything else as its JSON.
QString textForm(const json::Value *v)
{
    if (!v || v->is_null())
        return QString();
    if (v->is_string())
        return json::qstr(v->get_string());
    return QString::fromStdString(json::write(*v));
}

} // namespace

// Lays out the answer as a card: the verdict, one box per step, and advice on how to go on. The
// fields come from outside, so each one is tested for presence and type before use, and a missing
// field leaves out its part.
_CheckResult::_CheckResult(const json::Object &result, QWidget *parent) : KitWidget(parent)
{
    setObjectName(QStringLiteral("math-check-result"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QWidget *content = columnOf(column, 0);

    const json::Value *verdict = result.if_contains("verdict");
    // A verdict that is missing, not a string or not one of the three words compared below falls
    // through to the last case, the danger pill.
    const std::string v = verdict && verdict->is_string() ? std::string(verdict->get_string()) : std::string();
    auto *pill = v == "correct"     ? new StatusPill(QStringLiteral("Correcta"), StatusTone::success)
                 : v == "partial"   ? new StatusPill(QStringLiteral("Casi: hay un error"), StatusTone::warning)
                 : v == "undecided" ? new StatusPill(QStringLiteral("No se pudo comprobar"), StatusTone::neutral)
                                    : new StatusPill(QStringLiteral("Incorrecta"), StatusTone::danger);
    pill->setObjectName(QStringLiteral("math-check-verdict"));
    auto *pillRow = new QHBoxLayout;
    pillRow->addWidget(pill);
    pillRow->addStretch();
    column->addLayout(pillRow);

    std::optional<std::int64_t> firstError;
    if (const json::Value *f = result.if_contains("firstError"))
        firstError = json_read::asInt(*f);
    if (const json::Value *steps = result.if_contains("steps"); steps && steps->is_array()) {
        const json::Array &list = steps->get_array();
        // i counts every entry of the array, including those skipped for not being objects. That
        // keeps it in line with firstError, which is compared with it as a position counted from
        // zero: 2 marks the third entry. When there is no firstError, the comparison is false for
        // each step and no box is marked.
        for (size_t i = 0; i < list.size(); ++i) {
            const json::Object *step = list[i].if_object();
            if (!step)
                continue;
            column->addSpacing(8);
            auto *box = new StepBox(firstError == std::int64_t(i));
            box->setObjectName(QStringLiteral("math-check-step-%1").arg(i));
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(8, 8, 8, 8);
            row->setSpacing(8);
            const json::Value *ok = step->if_contains("ok");
            // A step counts as right only if "ok" is the boolean true; a missing value or another
            // type does not.
            const bool right = ok && ok->is_bool() && ok->get_bool();
            // Neither right nor a new error: a step the server could not
            // check, and one that carries the error of a step before it.
            const json::Value *checked = step->if_contains("checked");
            const bool unchecked = !right && checked && checked->is_bool() && !checked->get_bool();
            // The icon is chosen in the order right, unchecked, carried, wrong. A step with ok
            // false and "follows" present gets the arrow in the soft colour, but the question mark
            // if "checked" is false as well. Without "checked" and "follows" it is simply wrong.
            // The icon, its colour and its object name must keep the same order.
            const bool carries = !right && step->if_contains("follows");
            auto *icon = new shell_parts::IconView(right       ? QStringLiteral("check")
                                                   : unchecked ? QStringLiteral("help_outline")
                                                   : carries   ? QStringLiteral("subdirectory_arrow_right")
                                                               : QStringLiteral("close"),
                                                   20,
                                                   right ? ColorRole::success
                                                   : unchecked || carries ? ColorRole::inkSoft
                                                                          : ColorRole::danger);
            icon->setObjectName(right       ? QStringLiteral("math-check-ok")
                                : unchecked ? QStringLiteral("math-check-unchecked")
                                : carries   ? QStringLiteral("math-check-carried")
                                            : QStringLiteral("math-check-wrong"));
            row->addWidget(icon, 0, Qt::AlignTop);
            QVBoxLayout *texts = nullptr;
            QWidget *textBox = columnOf(texts, 4);
            const QString latex = textForm(step->if_contains("latex"));
            const QString comment = textForm(step->if_contains("comment"));
            if (!blank(latex)) {
                // A dollar sign means text with formulas inside it, which goes through
                // MathMarkdown. Without one the whole string is taken as a single formula.
                QWidget *shown = latex.contains(u'$') ? static_cast<QWidget *>(new MathMarkdown(latex, math_text::readingStyle()))
                                                      : new Formula(latex, true, math_text::readingStyle());
                shown->setObjectName(QStringLiteral("math-check-latex"));
                texts->addWidget(shown, 0, Qt::AlignLeft);
            }
            if (!blank(comment)) {
                auto *shown = new MathMarkdown(comment, AppType::bodyMedium());
                shown->setObjectName(QStringLiteral("math-check-comment"));
                texts->addWidget(shown);
            }
            row->addWidget(textBox, 1);
            column->addWidget(box);
        }
    }
    if (const json::Value *correction = result.if_contains("correction");
        correction && correction->is_string() && !correction->get_string().empty()) {
        column->addSpacing(12);
        // Put in capitals after the translation, since the lookup needs the text as it is written
        // here.
        column->addWidget(eyebrow(app_language::tr(QStringLiteral("Cómo seguir")).toUpper(), QStringLiteral("math-check-next-label")));
        column->addSpacing(4);
        auto *next = new MathMarkdown(json::qstr(correction->get_string()), math_text::readingStyle());
        next->setObjectName(QStringLiteral("math-check-next"));
        column->addWidget(next);
    }
    outer->addWidget(new AppCard(content));
}

// ---- "Mi error" --------------------------------------------------------------------------

MistakeScreen::MistakeScreen(NotesController &controller, MathItem item, QWidget *parent) : KitWidget(parent)
{
    // Builds the form once. The bar is the only part replaced later, by retranslate(), so a change
    // of language does not lose what the user has typed.
    setObjectName(QStringLiteral("math-mistake-screen"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QScrollArea *scroll = panel::transparentScrollArea();
    scroll->setObjectName(QStringLiteral("math-mistake-scroll"));
    // Has to be set before retranslate() is called below, because the new bar follows this scroll
    // area.
    _scroll = scroll;
    root->addWidget(scroll, 1);
    retranslate();
    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(this, column, QStringLiteral("math-mistake-body"));
    // Copied before the item is moved into the list; the arguments of the next call may be
    // evaluated in any order, so reading item.book there could find it already moved from. With
    // one item and no shared state, CheckWork makes its own state and picks that exercise.
    NotebookPtr book = item.book;
    _check = new CheckWork(controller, {std::move(item)}, {std::move(book)});
    column->addWidget(_check);
    column->addStretch();
    scroll->setWidget(page);
}

// Makes the bar, both for the constructor and whenever the texts must change language. It relies
// on the layout already being installed, as the new bar takes its place there.
void MistakeScreen::retranslate()
{
    _bar = AppTopBar::replace(static_cast<QBoxLayout *>(layout()), _bar,
                              new AppTopBar(app_language::tr(QStringLiteral("Mi error")), {},
                                            backButton(this, QStringLiteral("math-mistake-back"))));
    _bar->follow(_scroll);
    _bar->show();
}
