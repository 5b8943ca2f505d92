#include "math/math_study.h"

#include "app_language.h"
#include "controller.h"
#include "math/math_page_screen.h"
#include "math/math_text.h"
#include "shell_parts.h"
#include "study/glossary.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/origin_tag.h"
#include "ui/components/segmented_pills.h"
#include "ui/flow_layout.h"
#include "ui/navigator.h"
#include "ui/panel.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 680;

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
    const int at = scroll->verticalScrollBar()->value();
    scroll->setWidget(page);
    QPointer<QScrollArea> guard(scroll);
    QTimer::singleShot(0, owner, [guard, at] {
        if (guard)
            guard->verticalScrollBar()->setValue(at);
    });
}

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

std::vector<MathItem> mathItems(const std::vector<NotebookPtr> &notebooks)
{
    std::vector<MathItem> items;
    for (const NotebookPtr &book : notebooks)
        for (const NotePagePtr &page : book->pages)
            for (MathExercise &e : math_data::exercisesOf(*page))
                items.push_back({book, std::move(e), page});
    return items;
}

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
    if (_items.empty()) {
        column->addWidget(muted(QStringLiteral("Todavía no hay ejercicios explicados. Abre una página de un cuaderno de "
                                               "matemáticas y pulsa «Explicar con IA»."),
                                QStringLiteral("math-no-exercises")));
        return;
    }
    column->addWidget(new AppText(hint));
    do
        _more();
    while (_built < shown && _built < int(_items.size()));
}

void _ExerciseList::follow(QScrollArea *scroll)
{
    QScrollBar *bar = scroll->verticalScrollBar();
    QPointer<QScrollArea> area(scroll);
    connect(bar, &QScrollBar::valueChanged, this, [this, bar, area](int value) {
        if (area && value >= bar->maximum() - area->viewport()->height())
            _more();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar, area](int, int maximum) {
        if (area && maximum <= bar->value() + area->viewport()->height())
            QMetaObject::invokeMethod(this, &_ExerciseList::_more, Qt::QueuedConnection);
    });
}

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
        const QString where = item.book->title + QStringLiteral(" › ") + item.page->title + QStringLiteral(" · ")
                              + filled(QStringLiteral("{0} pasos"), {QString::number(item.exercise.steps.size())});
        auto *caption = new ElidedLabel(where, AppType::bodySmall(), ColorRole::inkSoft);
        caption->setObjectName(QStringLiteral("math-item-caption"));
        texts->addWidget(caption);
        row->addLayout(texts, 1);
        row->addWidget(new shell_parts::IconView(QStringLiteral("chevron_right"), 24, ColorRole::inkSoft), 0, Qt::AlignVCenter);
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

void StepByStepScreen::rebuild()
{
    const MathExercise &e = _item.exercise;
    const int n = int(e.steps.size());
    _shown = std::clamp(_shown, 0, n);
    const QString title = e.title.isEmpty() ? app_language::tr(QStringLiteral("Paso a paso")) : e.title;
    _bar = AppTopBar::replace(_root, _bar, new AppTopBar(title, {}, backButton(this, QStringLiteral("math-steps-back"))));
    _bar->follow(_scroll);
    _bar->show();

    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(this, column, QStringLiteral("math-steps-body"));
    auto *progress = new LinearProgress(n == 0 ? 1.0 : qreal(_shown) / n);
    progress->setObjectName(QStringLiteral("math-steps-progress"));
    column->addWidget(progress);
    auto *count = new ElidedLabel(filled(QStringLiteral("{0} de {1} pasos"), {QString::number(_shown), QString::number(n)}),
                                  AppType::bodySmall(), ColorRole::inkSoft);
    count->setObjectName(QStringLiteral("math-steps-count"));
    column->addWidget(count);
    column->addWidget(new AppCard(new ExerciseView(e, _shown)));
    QPointer<StepByStepScreen> self(this);
    const auto set = [self](int shown) {
        return [self, shown] {
            if (!self)
                return;
            self->_shown = shown;
            self->rebuild();
        };
    };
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
    setObjectName(QStringLiteral("math-formula-review"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    rebuild();
}

QString FormulaReview::_key(const MathFormula &formula) { return glossary::stableHash(formula.latex); }

std::optional<CardState> FormulaReview::_state(const NotePage &page, const MathFormula &formula)
{
    const json::Value *review = page.math.if_contains("review");
    if (!review || !review->is_object())
        return std::nullopt;
    const std::string key = _key(formula).toStdString();
    const json::Value *entry = review->get_object().if_contains(key);
    return entry ? CardState::tryParse(*entry) : std::nullopt;
}

std::vector<FormulaReview::Pair> FormulaReview::pairs() const
{
    std::vector<Pair> out;
    QSet<QString> seen;
    for (const NotebookPtr &book : _notebooks)
        for (const NotePagePtr &page : book->pages)
            for (MathFormula &f : math_data::formulasOf(*page)) {
                const QString key = _key(f);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                out.push_back({page, std::move(f)});
            }
    return out;
}

bool FormulaReview::due(const Pair &pair, const core::DateTime &now) const
{
    const std::optional<CardState> state = _state(*pair.page, pair.formula);
    return !state || !(now < state->due);
}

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
    auto *count = new ElidedLabel(filled(QStringLiteral("{0} fórmulas para hoy"), {QString::number(offered.size())}),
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
    auto *card = new AppCard(content, [self] {
        if (!self)
            return;
        self->_session->revealed = !self->_session->revealed;
        self->rebuild();
    }, current.formula.name);
    card->setObjectName(QStringLiteral("math-review-card"));
    _column->addWidget(card);
    if (state.revealed) {
        auto *ratings = new QWidget;
        ratings->setObjectName(QStringLiteral("math-review-ratings"));
        auto *flow = new FlowLayout(8, 8, ratings);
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

void FormulaReview::_rate(const Pair &pair, Rating rating)
{
    json::Object review;
    if (const json::Value *stored = pair.page->math.if_contains("review"); stored && stored->is_object())
        review = stored->get_object();
    const CardState next = spaced_review::schedule(_state(*pair.page, pair.formula), rating, core::DateTime::now());
    review[_key(pair.formula).toStdString()] = next.toJson();
    pair.page->math["review"] = std::move(review);
    if (_session->anyway) {
        const std::vector<Pair> all = pairs();
        const QString key = _key(pair.formula);
        for (size_t i = 0; i < all.size(); ++i)
            if (_key(all[i].formula) == key)
                _session->next = i + 1;
    }
    _session->revealed = false;
    _controller.changed(*pair.page);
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
    connect(&_controller, &NotesController::updated, this, &MathStudyScreen::scheduleRebuild);
    rebuild();
}

std::vector<NotebookPtr> MathStudyScreen::_books() const
{
    std::vector<NotebookPtr> books = math_data::mathNotebooks(_controller.library());
    if (_filter)
        std::erase_if(books, [this](const NotebookPtr &b) { return b->id != *_filter; });
    return books;
}

std::vector<std::pair<NotebookPtr, NotePagePtr>> MathStudyScreen::pendingPages() const
{
    std::vector<std::pair<NotebookPtr, NotePagePtr>> out;
    for (const NotebookPtr &book : _books())
        for (const NotePagePtr &page : book->pages) {
            if (math_data::explanationOf(*page))
                continue;
            if (!page->strokes.empty() || !blank(page->allText()) || math_data::mathMarkdownOf(*page))
                out.emplace_back(book, page);
        }
    return out;
}

QCoro::Task<void> MathStudyScreen::_openPage(NotebookPtr notebook, NotePagePtr page)
{
    QPointer<MathStudyScreen> self(this);
    co_await math_page_screen::openMathPage(this, _controller, std::move(notebook), std::move(page));
    if (self)
        self->rebuild();
}

void MathStudyScreen::scheduleRebuild()
{
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!_rebuildQueued)
                return;
            // A rating alone changed the library since the last build: the
            // review has rebuilt itself, and nothing else on the page reads it.
            const int changes = _controller.changeCount();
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
    _rebuildQueued = false;
    _seenChanges = _controller.changeCount();
    _bar = AppTopBar::replace(_root, _bar,
                              new AppTopBar(app_language::tr(QStringLiteral("Matemáticas")), {}, backButton(this, QStringLiteral("math-study-back"))));
    _bar->follow(_scroll);
    _bar->show();
    replacePage(_scroll, buildBody(), this);
}

QWidget *MathStudyScreen::buildBody()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(this, column, QStringLiteral("math-study-body"));
    column->addWidget(muted(QStringLiteral("Para cálculo, física, química, ingeniería y toda materia con fórmulas.")));
    const std::vector<NotebookPtr> math = math_data::mathNotebooks(_controller.library());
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
    if (math.size() > 1) {
        auto *field = new QWidget;
        auto *fieldColumn = new QVBoxLayout(field);
        fieldColumn->setContentsMargins(0, 0, 0, 0);
        fieldColumn->setSpacing(4);
        fieldColumn->addWidget(new AppText(QStringLiteral("Cuaderno"), AppType::labelLarge()));
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("math-study-notebook"));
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
    const auto pending = pendingPages();
    if (!pending.empty()) {
        const auto first = pending.front();
        auto *message = new InlineMessage(
            filled(QStringLiteral("{0} páginas aún no están explicadas. Ábrelas para leerlas en LaTeX y explicar sus "
                                  "procedimientos."),
                   {QString::number(pending.size())}),
            MessageTone::info, QStringLiteral("Abrir la primera"), [self, first] {
                if (self)
                    (void)self->_openPage(first.first, first.second);
            });
        message->setObjectName(QStringLiteral("math-study-pending"));
        column->addWidget(message);
    }
    // Practice and the check of one's own work join these tabs with their screens.
    auto *tabs = new SegmentedPills<QString>(
        {{QStringLiteral("steps"), QStringLiteral("Paso a paso")}, {QStringLiteral("formulas"), QStringLiteral("Fórmulas")}},
        _tab, [self](const QString &tab) {
            if (!self)
                return;
            if (tab != self->_tab)
                self->_review = std::make_shared<FormulaReview::Session>();
            self->_tab = tab;
            self->scheduleRebuild();
        });
    tabs->setObjectName(QStringLiteral("math-study-tabs"));
    column->addWidget(tabs);
    const std::vector<NotebookPtr> books = _books();
    if (_tab == QLatin1String("formulas")) {
        column->addWidget(new FormulaReview(_controller, books, _review));
    } else {
        // A rebuild shows at least as many cards as before, so the place scrolled to stays.
        const auto *before = _scroll->widget() ? _scroll->widget()->findChild<_ExerciseList *>() : nullptr;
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
