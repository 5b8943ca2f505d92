/*
 * Shows one math page as a scrolling column: a card for the transcript, a card for asking for an
 * explanation, and below them the formulas and exercises of the stored explanation. The widgets
 * keep no page data of their own: rebuild() makes the bar and the body anew from the page, the
 * library and the two fields _running and _error. Reading and explaining go through _run, which
 * marks the action as running, rebuilds, awaits the math_data call and rebuilds again with its
 * outcome; correcting by hand goes through _edit. The screen can be closed while a task waits, so
 * callbacks and the code after each co_await in the screen's coroutines reach it through a
 * QPointer.
 */
#include "math/math_page_screen.h"

#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "math/latex_editor.h"
#include "math/math_text.h"
#include "screens/home/shell_parts.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/origin_tag.h"
#include "ui/components/section_header.h"
#include "ui/components/toggle_switch.h"
#include "ui/flow_layout.h"
#include "ui/navigator.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The widest the page body gets, in pixels; in a wider window Qt centres the column in the space
// left over.
constexpr int kMaxWidth = 680;

const TextStyle &bodyStyle() { return AppType::bodyMedium(); }

TextStyle coloured(const TextStyle &style, const QColor &c) { return style.withColor(c); }

// A box with rounded corners of 16 px in a fill and a border of colour roles.
class RoundedBox : public KitWidget {
public:
    // Without a border role the box is a plain filled shape, as the result box uses it; steps pass
    // both roles.
    RoundedBox(ColorRole fill, std::optional<ColorRole> border) : _fill(fill), _border(border) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const AppColors c = colors();
        // Roles are turned into colours at each paint, so a repaint follows whatever palette
        // colors() then returns.
        p.setBrush(c.role(_fill));
        p.setPen(_border ? QPen(c.role(*_border), 1) : Qt::NoPen);
        // A pen 1 px wide is drawn half to each side of its path. Moving the path in by 0.5 keeps
        // the whole line inside the widget: at a width of 100 the path runs from 0.5 to 99.5 and
        // the line covers 0 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    ColorRole _fill;
    std::optional<ColorRole> _border;
};

// A compact chip holding math text.
class MathChip : public KitWidget {
public:
    explicit MathChip(const QString &text)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 2, 10, 2);
        row->addWidget(new MathMarkdown(text, bodyStyle()));
        // Maximum makes the size hint the upper limit of the width, so a layout cannot stretch the
        // chip past its text.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const AppColors c = colors();
        p.setBrush(c.surfaceSunken);
        p.setPen(QPen(c.line, 1));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, 10, 10);
    }
};

// A plain label of text already translated or of user text.
ElidedLabel *label(const QString &text, const TextStyle &style, ColorRole role = ColorRole::ink)
{
    return new ElidedLabel(text, style, role);
}

// A short label of the kit's own words that keeps its whole width in a row.
ElidedLabel *wholeLabel(const QString &text, const TextStyle &style, ColorRole role = ColorRole::ink)
{
    ElidedLabel *l = label(text, style, role);
    // A fixed policy stops the layout from squeezing the label below its size hint, where it would
    // have to be cut short.
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

MathMarkdown *markdown(const QString &text, const TextStyle &style, const QString &name = {})
{
    auto *view = new MathMarkdown(text, style);
    // An empty name leaves the widget unnamed, for texts that nobody needs to look up.
    if (!name.isEmpty())
        view->setObjectName(name);
    return view;
}

QWidget *iconRow(const QString &icon, ColorRole role, QWidget *content)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The icon stays at the top, beside the first line, when the content wraps to several; the
    // content takes the rest of the width.
    layout->addWidget(new shell_parts::IconView(icon, 20, role), 0, Qt::AlignTop);
    layout->addWidget(content, 1);
    return row;
}

// onPressed may be empty: that is what _unlessBusy hands over while an action runs. busy is meant
// for the one button whose own action is running, not for the others that are merely held back.
AppButton *button(const QString &name, const QString &label, const QString &icon, AppButtonVariant variant,
                  std::function<void()> onPressed, bool busy = false)
{
    AppButton::Fields f;
    f.label = label;
    f.icon = icon;
    f.variant = variant;
    f.onPressed = std::move(onPressed);
    f.busy = busy;
    auto *b = new AppButton(f);
    b->setObjectName(name);
    return b;
}

// The name matters for the first cards: _revealExplanation finds them by it, so renaming one there
// means renaming it here too.
QWidget *card(QWidget *child, const QString &name = {})
{
    auto *c = new AppCard(child);
    if (!name.isEmpty())
        c->setObjectName(name);
    return c;
}

// Returns the widget and hands its layout back through the reference, so callers pass a null
// pointer and fill the layout afterwards. The widget owns the layout; the caller has to place the
// widget in a parent.
QWidget *columnWidget(QVBoxLayout *&layout, int spacing)
{
    auto *w = new QWidget;
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

} // namespace

// ---- ExerciseView ----------------------------------------------------------------------

ExerciseView::ExerciseView(MathExercise exercise, std::optional<int> shown, QWidget *parent)
    : KitWidget(parent), _exercise(std::move(exercise))
{
    setObjectName(QStringLiteral("math-exercise"));
    const int n = int(_exercise.steps.size());
    // No value means every step. Otherwise the number is held within the steps there are: with 4
    // steps, 9 gives 4 and -1 gives 0.
    _k = shown ? std::clamp(*shown, 0, n) : n;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!_exercise.title.isEmpty())
        column->addWidget(markdown(_exercise.title, math_text::headingStyle(), QStringLiteral("math-exercise-title")));
    if (!_exercise.statement.isEmpty())
        column->addWidget(markdown(_exercise.statement, math_text::readingStyle(), QStringLiteral("math-exercise-statement")));
    // The row exists when either part does, so an exercise with only an unknown still gets one.
    if (!_exercise.givens.isEmpty() || !_exercise.unknown.isEmpty()) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("math-givens"));
        auto *flow = new FlowLayout(8, 4, row);
        flow->setCentredLines(true);
        // Each label heads what it has: no "Datos:" over a row of the unknown alone.
        if (!_exercise.givens.isEmpty())
            flow->addWidget(wholeLabel(app_language::tr(QStringLiteral("Datos:")), AppType::labelLarge(), ColorRole::inkSoft));
        for (const QString &g : _exercise.givens)
            flow->addWidget(new MathChip(g));
        if (!_exercise.unknown.isEmpty()) {
            flow->addWidget(wholeLabel(app_language::tr(QStringLiteral("Incógnita:")), AppType::labelLarge(), ColorRole::inkSoft));
            flow->addWidget(new MathChip(_exercise.unknown));
        }
        column->addWidget(row);
    }
    for (int i = 0; i < _k; ++i) {
        column->addSpacing(4); // 12 px below what precedes it, with the column's 8
        column->addWidget(_step(i));
    }
    // The result and the units check appear only once every step is shown: with 4 steps and _k at
    // 2 neither is built. An exercise without steps has n and _k both 0, so its result shows at
    // once.
    if (_k == n) {
        if (!_exercise.result.isEmpty()) {
            auto *box = new RoundedBox(ColorRole::accentSoft, std::nullopt);
            box->setObjectName(QStringLiteral("math-result"));
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(16, 12, 16, 12);
            row->setSpacing(0);
            // Only the bare word is the translation key; the colon and the spaces are added after
            // translating.
            row->addWidget(wholeLabel(app_language::tr(QStringLiteral("Resultado")) + QStringLiteral(":  "), AppType::labelLarge()), 0,
                           Qt::AlignVCenter);
            row->addWidget(markdown(_exercise.result, bodyStyle()), 1);
            column->addSpacing(4);
            column->addWidget(box);
        }
        if (!_exercise.unitsCheck.isEmpty()) {
            QWidget *units = iconRow(QStringLiteral("straighten"), ColorRole::inkSoft,
                                     markdown(_exercise.unitsCheck, bodyStyle()));
            units->setObjectName(QStringLiteral("math-units"));
            column->addWidget(units);
        }
    }
}

// Builds the card of one step from its zero-based position. The caller keeps i below the number of
// steps; at() throws for a position outside them.
QWidget *ExerciseView::_step(int i)
{
    const MathStep &step = _exercise.steps.at(size_t(i));
    // Issues use the same zero-based positions as the steps, while the label counts from 1: an
    // issue under 0 marks "Paso 1". A key that matches no step, such as 3 in an exercise of 3
    // steps, is never looked up, so its text does not appear.
    const auto issue = _exercise.issues.find(i);
    const bool problem = issue != _exercise.issues.end();
    auto *box = new RoundedBox(problem ? ColorRole::dangerSoft : ColorRole::surface,
                               problem ? ColorRole::danger : ColorRole::line);
    box->setObjectName(QStringLiteral("math-step-%1").arg(i));
    box->setProperty("problem", problem);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    // The number goes in after translation, so one key, "Paso {0}", serves every step and a
    // language may put the number where it likes.
    auto *eyebrow = label(app_language::tr(QStringLiteral("Paso {0}")).replace(QStringLiteral("{0}"), QString::number(i + 1)),
                          AppType::labelSmall(), ColorRole::inkSoft);
    eyebrow->setObjectName(QStringLiteral("math-step-label"));
    head->addWidget(eyebrow, 1);
    if (!step.fromNotes) {
        auto *tag = new OriginTag;
        tag->setObjectName(QStringLiteral("math-step-ai"));
        head->addWidget(tag);
    }
    column->addLayout(head);
    const QString latex = step.latex.trimmed();
    if (!latex.isEmpty()) {
        // A dollar sign means the text brings its own math delimiters, perhaps with words around
        // them, so it needs the markdown view; bare LaTeX goes straight to Formula. "Luego $x =
        // 2$" takes the first way and "x = 2" the second. Both give the widget the same object
        // name, so a lookup need not know which was chosen.
        if (latex.contains(u'$'))
            column->addWidget(markdown(latex, math_text::readingStyle(), QStringLiteral("math-step-latex")));
        else {
            auto *formula = new Formula(latex, true, math_text::readingStyle());
            formula->setObjectName(QStringLiteral("math-step-latex"));
            column->addWidget(formula);
        }
    }
    if (!step.explanation.isEmpty())
        column->addWidget(markdown(step.explanation, bodyStyle(), QStringLiteral("math-step-explanation")));
    if (problem) {
        QWidget *row = iconRow(QStringLiteral("error"), ColorRole::danger,
                               markdown(issue->second, coloured(bodyStyle(), colors().danger)));
        row->setObjectName(QStringLiteral("math-step-problem"));
        column->addWidget(row);
    }
    return box;
}

// ---- MathPageScreen ------------------------------------------------------------------

namespace math_page_screen {

QCoro::Task<void> openMathPage(QWidget *context, NotesController &controller, NotebookPtr notebook, NotePagePtr page)
{
    core::Navigator *navigator = core::Navigator::of(context);
    // These checks must come before the screen is made: its constructor already builds the bar and
    // the body, and both read the page.
    if (!navigator || !notebook || !page)
        co_return;
    auto *screen = new MathPageScreen(controller, std::move(notebook), std::move(page));
    QCoro::Task<std::optional<std::monostate>> route = navigator->push(screen);
    // The caller's task lasts as long as the route's, so awaiting openMathPage means waiting until
    // the pushed screen's route ends.
    co_await std::move(route);
}

} // namespace math_page_screen

// The root layout and the scroll area are made once and stay; only the bar and the scrolled body
// are replaced later. The controller is kept by reference, so it has to outlive the screen.
MathPageScreen::MathPageScreen(NotesController &controller, NotebookPtr notebook, NotePagePtr page, QWidget *parent)
    : KitWidget(parent), _controller(controller), _notebook(std::move(notebook)), _page(std::move(page))
{
    setObjectName(QStringLiteral("math-page-screen"));
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    _scroll = panel::transparentScrollArea();
    _scroll->setObjectName(QStringLiteral("math-page-scroll"));
    _root->addWidget(_scroll, 1);
    // Updates only queue a rebuild, so a burst of them costs one. Qt drops the connection when the
    // screen is destroyed.
    connect(&_controller, &NotesController::updated, this, &MathPageScreen::scheduleRebuild);
    rebuild();
}

MathPageScreen::~MathPageScreen() = default;

const Library &MathPageScreen::_library() const { return _controller.library(); }

// Texts are translated while the widgets are built, so a change of language needs new widgets.
void MathPageScreen::retranslate() { scheduleRebuild(); }

// Joins several requests into one rebuild on the next turn of the event loop. The flag is tested
// again when the queued call runs, because a direct rebuild() in between clears it: after three
// updates and a direct rebuild, the queued call finds false and does nothing. With the screen as
// context, Qt discards the call if the screen is destroyed first.
void MathPageScreen::scheduleRebuild()
{
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_rebuildQueued)
                rebuild();
        },
        Qt::QueuedConnection);
}

void MathPageScreen::rebuild()
{
    // Cleared before building, so an update that arrives during the build queues another pass
    // instead of being swallowed.
    _rebuildQueued = false;
    _bar = AppTopBar::replace(_root, _bar, buildBar());
    _bar->follow(_scroll);
    _bar->show();
    // The position has to be read before setWidget, which deletes the old body and with it the
    // range the value belongs to.
    const int at = _scroll->verticalScrollBar()->value();
    _scroll->setWidget(buildBody());
    QPointer<QScrollArea> scroll(_scroll);
    // Restored one event loop turn later, when the new body can have its size: a scroll bar limits
    // a value to its present range, so setting it at once could lose the place. If the new body is
    // shorter, the value ends at the new maximum.
    QTimer::singleShot(0, this, [scroll, at] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(at);
    });
}

AppTopBar *MathPageScreen::buildBar()
{
    QPointer<MathPageScreen> self(this);
    auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [self] {
        if (!self)
            return;
        // The navigator is looked up at the press, and nothing touches the screen after
        // removeRoute, which may end its life.
        if (core::Navigator *navigator = core::Navigator::of(self))
            navigator->removeRoute(self);
    });
    back->setObjectName(QStringLiteral("math-page-back"));
    // The title is read from the page at each rebuild, so a renamed page shows its new name after
    // the next one.
    auto *bar = new AppTopBar(_page->shownTitle() + QStringLiteral(" · ") + app_language::tr(QStringLiteral("Matemáticas")), {}, back);
    bar->setObjectName(QStringLiteral("math-page-bar"));
    return bar;
}

QWidget *MathPageScreen::buildBody()
{
    const NotePage &page = *_page;
    const bool busy = _running.has_value();

    auto *outer = new QWidget;
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QWidget *body = columnWidget(column, 14);
    body->setObjectName(QStringLiteral("math-page-body"));
    // The limit includes the side margins set below, since they belong to the body's own layout:
    // with margins of 16 the cards get 680 - 32 = 648 px.
    body->setMaximumWidth(kMaxWidth);
    const int margin = AppSpace::margin(this);
    column->setContentsMargins(margin, 8, margin, margin);
    centre->addWidget(body);

    if (busy) {
        auto *progress = new LinearProgress;
        progress->setObjectName(QStringLiteral("math-progress"));
        column->addWidget(progress);
    }
    // The message outlives rebuilds and stays until the next _run begins, which clears it.
    if (_error) {
        auto *error = new InlineMessage(*_error, MessageTone::error);
        error->setObjectName(QStringLiteral("math-error"));
        column->addWidget(error);
    }

    column->addWidget(new SectionHeader(QStringLiteral("Lectura en LaTeX")));
    column->addWidget(_readingCard());
    column->addWidget(new SectionHeader(QStringLiteral("Procedimientos explicados")));
    column->addWidget(_explainCard());
    // An explanation counts only while it belongs to the present markdown, so correcting the
    // transcript to another text takes the formulas and exercises off the screen.
    if (const std::optional<json::Object> explanation = math_data::explanationOf(page))
        _addExplained(column, *explanation);
    // Takes up spare height, so the cards keep to the top on a page with little to show.
    column->addStretch();
    return outer;
}

// Wraps an action for a button, or gives an empty function while one is running. The test is made
// when the button is built, not when it is pressed; this holds because _run rebuilds right after
// setting _running and again after clearing it.
std::function<void()> MathPageScreen::_unlessBusy(std::function<void(MathPageScreen &)> action)
{
    // While an action runs, nothing starts another one or the editor.
    if (_running.has_value())
        return {};
    QPointer<MathPageScreen> self(this);
    return [self, action = std::move(action)] {
        if (self)
            action(*self);
    };
}

// Builds the transcript card in one of two forms: without markdown, an introduction with buttons
// to read the page or type it; with markdown, any warnings, the text itself and buttons to correct
// or read again.
QWidget *MathPageScreen::_readingCard()
{
    const NotePage &page = *_page;
    const std::optional<json::Object> transcript = math_data::transcriptOf(page);
    const std::optional<QString> md = math_data::mathMarkdownOf(page);
    const bool stale = math_data::transcriptStale(page);
    QVBoxLayout *reading = nullptr;
    QWidget *readingBox = columnWidget(reading, 12);
    // An empty optional compares unequal to any text, so no separate check is needed when nothing
    // runs.
    const bool readingNow = _running == QLatin1String("read");
    if (!md) {
        reading->addWidget(new AppText(QStringLiteral(
            "La escritura a mano de fórmulas no se convierte bien a texto. La IA lee la imagen de la página y la escribe "
            "en LaTeX, tal como está, sin resolver ni corregir nada.")));
        auto *buttons = new QWidget;
        auto *flow = new FlowLayout(8, 8, buttons);
        // The returned task is dropped on purpose: a QCoro task starts at once and goes on without
        // its handle, and _run turns failures into _error itself.
        flow->addWidget(button(QStringLiteral("math-read"), QStringLiteral("Leer la página con IA"),
                               QStringLiteral("document_scanner"), AppButtonVariant::primary,
                               _unlessBusy([](MathPageScreen &s) { (void)s._read(); }), readingNow));
        flow->addWidget(button(QStringLiteral("math-type-latex"), QStringLiteral("Escribirla yo en LaTeX"),
                               QStringLiteral("keyboard"), AppButtonVariant::ghost,
                               _unlessBusy([](MathPageScreen &s) { (void)s._edit(); })));
        reading->addWidget(buttons);
    } else {
        if (stale) {
            auto *message = new InlineMessage(QStringLiteral("La página cambió desde que se leyó."), MessageTone::warning,
                                              QStringLiteral("Volver a leer"),
                                              _unlessBusy([](MathPageScreen &s) { (void)s._read(); }));
            message->setObjectName(QStringLiteral("math-stale"));
            reading->addWidget(message);
        }
        QStringList uncertainties;
        // The transcript can be read without a check here, because markdown was found in it.
        // Anything but a list gives no warning, and entries that are empty or not text are passed
        // over: ["x", "", 3] yields the single line "x".
        if (const json::Value *list = transcript->if_contains("uncertainties"); list && list->is_array())
            for (const json::Value &u : list->get_array())
                if (u.is_string() && !u.get_string().empty())
                    uncertainties << app_language::tr(json::qstr(u.get_string()));
        if (!uncertainties.isEmpty()) {
            // The reader's doubts come in the UI language; other words from
            // the server are shown as they are, after the translated lead.
            const json::Value *here = transcript->if_contains("readHere");
            // Only a boolean true counts as read on this device; a missing or differently typed
            // value gets the wording for the AI.
            const QString lead = here && here->is_bool() && here->get_bool()
                                     ? QStringLiteral("Se leyó en este equipo. Revisa lo que no se leyó con seguridad:")
                                     : QStringLiteral("Revisa lo que la IA no leyó con seguridad:");
            auto *message = new InlineMessage(QString(), MessageTone::warning);
            message->setObjectName(QStringLiteral("math-uncertain"));
            // The text is set afterwards because it is already translated piece by piece; the
            // joined string is no translation key.
            message->messageText()->setText(app_language::tr(lead) + u'\n' + uncertainties.join(u'\n'));
            reading->addWidget(message);
        }
        reading->addWidget(markdown(*md, math_text::readingStyle(), QStringLiteral("math-transcript")));
        auto *buttons = new QWidget;
        auto *flow = new FlowLayout(8, 8, buttons);
        flow->addWidget(button(QStringLiteral("math-correct"), QStringLiteral("Corregir a mano"), QStringLiteral("edit"),
                               AppButtonVariant::tonal, _unlessBusy([](MathPageScreen &s) { (void)s._edit(); })));
        // When the reading is stale, the message above already offers to read again, so the button
        // is left out.
        if (!stale)
            flow->addWidget(button(QStringLiteral("math-reread"), QStringLiteral("Volver a leer"),
                                   QStringLiteral("refresh"), AppButtonVariant::ghost,
                                   _unlessBusy([](MathPageScreen &s) { (void)s._read(); }), readingNow));
        reading->addWidget(buttons);
    }
    return card(readingBox, QStringLiteral("math-reading-card"));
}

QWidget *MathPageScreen::_explainCard()
{
    QPointer<MathPageScreen> self(this);
    const NotePage &page = *_page;
    const std::optional<QString> md = math_data::mathMarkdownOf(page);
    // The setting belongs to the library, so switching it here changes it for the other math pages
    // as well.
    const bool general = _library().mathGeneral;
    auto *switchRow = new QWidget;
    auto *switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *switchTexts = nullptr;
    QWidget *switchText = columnWidget(switchTexts, 2);
    switchTexts->addWidget(new AppText(QStringLiteral("Usar conocimiento general de la materia"), AppType::titleMedium()));
    auto *second = new AppText(general ? QStringLiteral("La IA explica reglas, completa pasos y señala errores, y marca "
                                                        "con «IA» lo que no está en tus apuntes.")
                                       : QStringLiteral("Solo reorganiza y explica lo que está escrito en tus apuntes; no "
                                                        "corrige pasos."),
                               AppType::bodySmall());
    second->setObjectName(QStringLiteral("math-general-line"));
    second->setColorRole(ColorRole::inkSoft);
    switchTexts->addWidget(second);
    switchLayout->addWidget(switchText, 1);
    // The switch stays usable while an action runs.
    auto *toggle = new ToggleSwitch(general, [self] {
        if (!self)
            return;
        // Flips the value the library holds at the press, not the one this card was built with.
        self->_controller.changeOutsidePages([](Library &library) { library.mathGeneral = !library.mathGeneral; });
        // The line under the switch and the note about the explanation's own setting both depend
        // on the value, so the card is made again at once.
        self->rebuild();
    });
    toggle->setObjectName(QStringLiteral("math-general-switch"));
    switchLayout->addWidget(toggle, 0, Qt::AlignVCenter);
    QVBoxLayout *explaining = nullptr;
    QWidget *explainBox = columnWidget(explaining, 12);
    explaining->addWidget(switchRow);

    const std::optional<json::Object> explanation = math_data::explanationOf(page);
    if (!md) {
        auto *first = new AppText(QStringLiteral("Primero lee la página en LaTeX."));
        first->setObjectName(QStringLiteral("math-read-first"));
        first->setColorRole(ColorRole::inkSoft);
        explaining->addWidget(first);
    } else {
        // An explanation remembers the setting it was made with, and a missing flag counts as
        // false. The note appears only when that differs from the switch: explained with general
        // knowledge and then switched off, the card says that this explanation uses it.
        if (explanation) {
            const json::Value *own = explanation->if_contains("general");
            const bool ownGeneral = own && own->is_bool() && own->get_bool();
            if (ownGeneral != general) {
                auto *info = new InlineMessage(ownGeneral ? QStringLiteral("Esta explicación usa conocimiento general.")
                                                          : QStringLiteral("Esta explicación solo usa tus apuntes."),
                                               MessageTone::info);
                info->setObjectName(QStringLiteral("math-general-info"));
                explaining->addWidget(info);
            }
        }
        // Once there is an explanation, asking for another becomes the quiet option; before that
        // it is the card's main button.
        auto *explain = button(QStringLiteral("math-explain"),
                               explanation ? QStringLiteral("Volver a explicar") : QStringLiteral("Explicar con IA"),
                               QStringLiteral("auto_awesome"),
                               explanation ? AppButtonVariant::ghost : AppButtonVariant::primary,
                               _unlessBusy([](MathPageScreen &s) { (void)s._explain(); }), _running == QLatin1String("explain"));
        auto *explainRow = new QHBoxLayout;
        explainRow->addWidget(explain);
        explainRow->addStretch();
        explaining->addLayout(explainRow);
    }
    return card(explainBox, QStringLiteral("math-explain-card"));
}

void MathPageScreen::_addExplained(QVBoxLayout *column, const json::Object &explanation)
{
    const NotePage &page = *_page;
    const json::Value *result = explanation.if_contains("result");
    // The notice sits one level down, under "result". Each step of the way is checked, so a stored
    // explanation of another shape simply shows no notice.
    const json::Value *notice = result && result->is_object() ? result->get_object().if_contains("notice") : nullptr;
    if (notice && notice->is_string() && !notice->get_string().empty()) {
        auto *message = new InlineMessage(QString(), MessageTone::info);
        message->setObjectName(QStringLiteral("math-notice"));
        // Shown as stored, without looking for a translation.
        message->messageText()->setText(json::qstr(notice->get_string()));
        column->addWidget(message);
    }
    const std::vector<MathFormula> formulas = math_data::formulasOf(page);
    if (!formulas.empty()) {
        auto *header = new SectionHeader(QStringLiteral("Fórmulas"));
        header->setObjectName(QStringLiteral("math-formulas-header"));
        column->addWidget(header);
        // Numbers the cards by position for their object names; the exercises below count from 0
        // again under their own prefix.
        int i = 0;
        for (const MathFormula &f : formulas) {
            QVBoxLayout *inner = nullptr;
            QWidget *content = columnWidget(inner, 8);
            auto *head = new QHBoxLayout;
            head->addWidget(markdown(f.name, math_text::headingStyle()), 1);
            if (!f.fromNotes) {
                auto *tag = new OriginTag;
                tag->setObjectName(QStringLiteral("math-formula-ai"));
                head->addWidget(tag, 0, Qt::AlignTop);
            }
            inner->addLayout(head);
            inner->addWidget(new Formula(f.latex, true, math_text::readingStyle()));
            if (!f.meaning.isEmpty())
                inner->addWidget(markdown(f.meaning, bodyStyle()));
            column->addWidget(card(content, QStringLiteral("math-formula-%1").arg(i++)));
        }
    }
    const std::vector<MathExercise> exercises = math_data::exercisesOf(page);
    if (!exercises.empty()) {
        auto *header = new SectionHeader(QStringLiteral("Ejercicios"));
        header->setObjectName(QStringLiteral("math-exercises-header"));
        column->addWidget(header);
        int i = 0;
        // The view takes its own copy of the exercise, as this vector is gone when the method
        // returns.
        for (const MathExercise &e : exercises)
            column->addWidget(card(new ExerciseView(e), QStringLiteral("math-exercise-card-%1").arg(i++)));
    }
}

// Runs one action from start to finish. Both parameters are taken by value so that they live in
// the coroutine's frame while it is suspended; references to the caller's temporaries would dangle
// after the first co_await.
QCoro::Task<void> MathPageScreen::_run(QString action, std::function<QCoro::Task<void>()> operation)
{
    QPointer<MathPageScreen> self(this);
    // Set before the rebuild and before anything is awaited, so by the time the press has been
    // handled the new buttons already hold no action and a second run cannot start from them.
    _running = action;
    _error.reset();
    rebuild();
    std::optional<QString> error;
    try {
        co_await operation();
    } catch (const FormatError &e) {
        // A FormatError carries a message meant for the reader and is shown as it is; any other
        // exception becomes the general sentence about the connection.
        error = e.message();
    } catch (...) {
        error = app_language::tr(QStringLiteral("No se pudo completar. Revisa la conexión y reintenta."));
    }
    // The operation may finish after the screen is closed. Its result is already with the page by
    // then, and only the display is skipped; from here on members are reached through self.
    if (!self)
        co_return;
    self->_running.reset();
    // Empty after a success, so no message is shown.
    self->_error = error;
    self->rebuild();
    // A new explanation is what comes next: its first heading and card in view.
    if (action == QLatin1String("explain") && !error)
        self->_revealExplanation();
}

void MathPageScreen::_revealExplanation()
{
    QList<QWidget *> shown;
    QWidget *body = _scroll->widget();
    // Headings and first cards come in pairs, in the order they stand on the page. With formulas
    // and exercises four are found and the cut below keeps the formulas' heading and card; with
    // exercises alone, their own two remain.
    for (const char *key : {"math-formulas-header", "math-formula-0", "math-exercises-header", "math-exercise-card-0"})
        if (QWidget *w = body ? body->findChild<QWidget *>(QLatin1String(key)) : nullptr)
            shown << w;
    // The heading first; with it, as much of the first card as fits.
    if (shown.size() > 2)
        shown = shown.mid(0, 2);
    // The list is empty when the explanation has neither formulas nor exercises.
    panel::revealWhenLaidOut(_scroll, shown);
}

QCoro::Task<void> MathPageScreen::_read()
{
    // The operation captures the controller and the page, not the screen, so it can run to its end
    // after the screen has gone.
    NotesController *controller = &_controller;
    NotePagePtr page = _page;
    return _run(QStringLiteral("read"), [controller, page]() { return math_data::transcribeMathPage(*controller, page); });
}

QCoro::Task<void> MathPageScreen::_explain()
{
    NotesController *controller = &_controller;
    NotePagePtr page = _page;
    return _run(QStringLiteral("explain"), [controller, page]() { return math_data::explainMathPage(*controller, page); });
}

// Opens the editor on the present transcript, or on an empty text when there is none, which is how
// a page is typed by hand. It does not go through _run, so no progress bar shows while the editor
// is open.
QCoro::Task<void> MathPageScreen::_edit()
{
    QPointer<MathPageScreen> self(this);
    QString present;
    // transcriptOf returns an object only when its "markdown" is a text, so at() and get_string()
    // cannot fail here.
    if (const std::optional<json::Object> t = math_data::transcriptOf(*_page))
        present = json::qstr(t->at("markdown").get_string());
    // No value means nothing is to be stored; an empty text is still a value and is saved like any
    // other.
    const std::optional<QString> text = co_await math_text::editLatex(this, present, app_language::tr(QStringLiteral("Corregir lectura")));
    if (!self || !text)
        co_return;
    // Saving records the page's present ink revision and marks the transcript as edited, so the
    // warning that the page has changed goes away.
    math_data::saveMathTranscript(self->_controller, *self->_page, *text);
    self->rebuild();
}
