/*
 * Runs a conversation in which a question is answered from the pages of the chosen notebooks. A
 * question first looks for matching saved concepts, then for matching pages, and goes out as a
 * request only when the first gives nothing and the second gives something. The conversation lives
 * in a state object that the screen and a running request share, so an answer is stored even when
 * the screen has closed meanwhile. That history runs newest first, while the view shows it oldest
 * at the top and builds widgets only for its newest part. Changes of history, scope or busy state
 * become visible through a full refresh, which the code that makes them has to call.
 */
#include "screens/study/ask_notes.h"

#include "app_language.h"
#include "count_text.h"
#include "controller.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "models.h"
#include "screens/editor/editor_screen.h"
#include "screens/home/shell_parts.h"
#include "study_tools.h"
#include "text/text_analysis.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_lines.h"
#include "ui/components/empty_state.h"
#include "ui/components/icon_button.h"
#include "ui/components/linear_progress.h"
#include "ui/components/pressable.h"
#include "ui/icons.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

using json::Array;
using json::Object;
using json::Value;

// ---- ask_notes ---------------------------------------------------------------------

namespace ask_notes {

// The key a scope's conversation is stored under. Notebook and group scopes begin with "b:" or
// "g:", so neither can collide with "all".
QString scopeKey(const std::optional<QString> &scope) { return scope ? *scope : QStringLiteral("all"); }

// The question comes first because the result is cut at the end: a long previous answer loses its
// tail, and the new question is kept whole as long as it fits the limit itself. A previous
// exchange without an answer contributes an empty one.
QString withContext(const QString &question, const AskExchange &previous)
{
    const QString text = question + QStringLiteral("\n(Pregunta anterior: ") + previous.q +
                         QStringLiteral(" — Respuesta anterior: ") + previous.a.value_or(QString()) + u')';
    return text.left(contextLimit);
}

// Decides by words alone whether a question leans on the one before it. "¿Y por qué ocurre?" does,
// since it starts with "y"; in "sal y agua" the same word comes later and does not count, while a
// pointing word counts at any position.
bool refersToPrevious(const QString &question)
{
    // Words that go on from what was asked (first) or point back at it.
    static const QSet<QString> goingOn{QStringLiteral("y"),       QStringLiteral("e"),      QStringLiteral("pero"),
                                       QStringLiteral("entonces"), QStringLiteral("también"), QStringLiteral("and"),
                                       QStringLiteral("but"),     QStringLiteral("so"),     QStringLiteral("also")};
    // Words are compared in lower case with their accents kept: "él" is listed, but the article
    // "el" is not and must stay out, or almost any question would count as a follow-up.
    static const QSet<QString> pointing{
        QStringLiteral("eso"),     QStringLiteral("esto"),    QStringLiteral("ello"),   QStringLiteral("aquello"),
        QStringLiteral("ese"),     QStringLiteral("esa"),     QStringLiteral("esos"),   QStringLiteral("esas"),
        QStringLiteral("este"),    QStringLiteral("esta"),    QStringLiteral("estos"),  QStringLiteral("estas"),
        QStringLiteral("aquel"),   QStringLiteral("aquella"), QStringLiteral("él"),     QStringLiteral("ella"),
        QStringLiteral("ellos"),   QStringLiteral("ellas"),   QStringLiteral("su"),     QStringLiteral("sus"),
        QStringLiteral("dicho"),   QStringLiteral("dicha"),   QStringLiteral("it"),     QStringLiteral("its"),
        QStringLiteral("this"),    QStringLiteral("that"),    QStringLiteral("these"),  QStringLiteral("those"),
        QStringLiteral("they"),    QStringLiteral("them"),    QStringLiteral("their"),  QStringLiteral("he"),
        QStringLiteral("she"),     QStringLiteral("his"),     QStringLiteral("her")};
    // Each run is a pair of start and end offsets into the question, so punctuation such as "¿"
    // before the first word does not stop it from being first.
    const auto runs = text_analysis::letterRuns(question);
    for (size_t i = 0; i < runs.size(); ++i) {
        const QString word = question.mid(runs[i].first, runs[i].second - runs[i].first).toLower();
        if ((i == 0 && goingOn.contains(word)) || pointing.contains(word))
            return true;
    }
    // Nothing of its own to look for.
    return text_analysis::queryTerms(question).isEmpty();
}

QString nothingFoundText(qint64 pages, qint64 notebooks)
{
    using app_language::countText;
    // Each count is worded separately, so singular and plural can mix: 12 pages in 1 notebook
    // takes "páginas" but "cuaderno".
    return app_language::translate(QStringLiteral("Revisé {0} de {1} y ninguna menciona esas palabras. Prueba con "
                                                  "otros términos o elige otro cuaderno."))
        .replace(QStringLiteral("{0}"), countText(pages, QStringLiteral("{0} página"), QStringLiteral("{0} páginas")))
        .replace(QStringLiteral("{1}"),
                 countText(notebooks, QStringLiteral("{0} cuaderno"), QStringLiteral("{0} cuadernos")));
}

} // namespace ask_notes

// ---- AskNotesState -----------------------------------------------------------------

const Library &AskNotesState::_library() const { return controller->library(); }

// Resolves the scope against the library as it is now. No scope means every notebook, while a
// scope whose notebook or group is gone gives an empty list and not the whole library.
std::vector<NotebookPtr> AskNotesState::_books() const
{
    const Library &library = _library();
    if (!scope)
        return library.notebooks;
    std::vector<NotebookPtr> out;
    if (scope->startsWith(QLatin1String("b:"))) {
        const QString id = scope->mid(2);
        for (const NotebookPtr &nb : library.notebooks)
            if (nb->id == id) {
                out.push_back(nb);
                break;
            }
    } else if (scope->startsWith(QLatin1String("g:"))) {
        // A group's notebooks come out in library order, not in the order of the group's ids, and
        // ids without a notebook are passed over.
        const QString id = scope->mid(2);
        for (const StudyGroup &group : library.studyGroups)
            if (group.id == id) {
                for (const NotebookPtr &nb : library.notebooks)
                    if (group.notebookIds.contains(nb->id))
                        out.push_back(nb);
                break;
            }
    }
    return out;
}

// Finds the exchange a follow-up refers to, or null when the question stands by itself or nothing
// suitable came before.
std::shared_ptr<AskExchange> AskNotesState::_previousFor(const QString &question) const
{
    if (!ask_notes::refersToPrevious(question))
        return nullptr;
    // The first match is the latest one, as the history is newest first. Pending exchanges are
    // skipped because the question being asked is already at the front; local ones are skipped
    // because they hold a fixed text and no answer from a request.
    for (const std::shared_ptr<AskExchange> &e : history)
        if (!e->pending && !e->local)
            return e;
    return nullptr;
}

// Stores the newest finished exchanges under the current scope's key. The scope must therefore
// still be the one the exchanges were asked in, which is why it cannot change during a request.
void AskNotesState::_saveHistory()
{
    Array stored;
    for (const std::shared_ptr<AskExchange> &e : history) {
        // Tested before the limit, so a pending exchange takes no place among the stored ones.
        if (e->pending)
            continue;
        if (stored.size() >= size_t(ask_notes::storedLimit))
            break;
        stored.emplace_back(e->toJson());
    }
    controller->setAskHistory(ask_notes::scopeKey(scope), std::move(stored));
}

void AskNotesState::_loadHistory()
{
    // Emptied before the lookup, so a scope with nothing stored, or with something other than a
    // list, starts blank and does not keep the previous scope's exchanges.
    history.clear();
    const Object &all = _library().askHistory;
    const Value *list = json_read::find(all, json::str(ask_notes::scopeKey(scope)));
    if (!list || !list->is_array())
        return;
    // Entries that cannot be read back are dropped one by one; the rest keep their newest-first
    // order.
    for (const Value &v : list->get_array())
        if (std::optional<AskExchange> e = AskExchange::fromJson(v))
            history.push_back(std::make_shared<AskExchange>(std::move(*e)));
}

void AskNotesState::_clearHistory()
{
    history.clear();
    // Hands over no list at all, as opposed to the possibly empty list that saving passes.
    controller->setAskHistory(ask_notes::scopeKey(scope), std::nullopt);
}

// ---- Views -------------------------------------------------------------------------

// The filled round send button; without an action it is drawn faded.
class SendButton : public Pressable {
public:
    SendButton()
    {
        auto *face = new Face;
        setChild(face);
        setPressedScale(buttonScale);
        setHoverTint(ColorRole::onAccent);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {48, 48}; }

private:
    class Face : public KitWidget {
    public:
        // The face covers the whole button, so it has to let mouse events through for the button
        // beneath to be pressed.
        Face() { setAttribute(Qt::WA_TransparentForMouseEvents); }
        QSize sizeHint() const override { return {48, 48}; }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // The cast holds only while the face is a direct child of the button. Whether there is
            // an action is read at each paint, so a change of action needs a repaint to show.
            const auto *owner = static_cast<const Pressable *>(parentWidget());
            if (!owner->hasOnTap())
                p.setOpacity(0.45);
            const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
            p.setPen(Qt::NoPen);
            p.setBrush(colors().accent);
            p.drawEllipse(box);
            icons::paint(p, box, QStringLiteral("send"), 20, colors().onAccent);
        }
    };
};

namespace {

// A rounded block of the question, on the soft accent colour.
class QuestionBubble : public KitWidget {
public:
    explicit QuestionBubble(const QString &text) : _text(new shell_parts::PlainText(text, AppType::bodyMedium()))
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(14, 10, 14, 10);
        l->addWidget(_text);
        // Maximum keeps a short question's bubble as narrow as its text, while height for width
        // lets a long one wrap and grow downwards.
        QSizePolicy sp(QSizePolicy::Maximum, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accentSoft);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }

private:
    shell_parts::PlainText *_text;
};

// A quote between « », at most three lines, the last one cut with an ellipsis.
class QuoteText : public KitWidget {
public:
    explicit QuoteText(const QString &quote) : _text(u'«' + quote + u'»')
    {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Layouts ask again and again for a few widths: each is laid out once,
        // and none where the quote, well narrower, fits on one line.
        for (const Height &h : _heights)
            if (h.width == w)
                return h.height;
        const TextStyle s = style();
        // Measured once, on the first height asked for; -1 marks it as not yet known. Line breaks
        // count as spaces here, so the measure is that of the whole quote on a single line.
        if (_unwrapped < 0) {
            QString flat = _text;
            flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
            const QFontMetricsF metrics(s.font);
            _unwrapped = metrics.horizontalAdvance(flat) + metrics.height();
        }
        // A style without a line height of its own falls back to the font's.
        const qreal line = s.lineHeight > 0 ? s.lineHeight : QFontMetricsF(s.font).height();
        const int height = int(std::ceil(w >= _unwrapped ? line : elided_lines::height(_text, s, w, 3)));
        // The four slots are reused in turn, so a fifth width overwrites the first. Unused slots
        // hold width -1, which no real width matches. Heights are kept for the widget's life, so
        // the text must not change after construction.
        _heights[_next] = {w, height};
        _next = (_next + 1) % int(std::size(_heights));
        return height;
    }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    // The minimum height is the one for a width of 240, not for the minimum width of 60; the real
    // height comes from the height-for-width call.
    QSize minimumSizeHint() const override { return {60, heightForWidth(240)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        elided_lines::paint(p, QRectF(rect()), _text, style(), colors().inkSoft, 3);
    }

private:
    static TextStyle style()
    {
        TextStyle s = AppType::bodySmall();
        s.font.setItalic(true);
        return s;
    }
    QString _text;
    struct Height {
        int width = -1;
        int height = 0;
    };
    mutable Height _heights[4];
    mutable int _next = 0;
    // The unwrapped width and a line's height of slack (a glyph's overhang).
    mutable qreal _unwrapped = -1;
};

// The newest exchanges made when the conversation is shown, and how many
// older ones come in at a time as it is scrolled up.
constexpr size_t firstExchanges = 4;
constexpr size_t olderExchanges = 6;

// A text made on this device: translated now and kept as shown.
QString shown(const QString &spanish) { return app_language::translate(spanish); }

// The input panel's raised band with a line along its top.
class InputPanel : public KitWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), colors().surfaceRaised);
        p.fillRect(QRect(0, 0, width(), 1), colors().line);
    }
};

} // namespace

// ---- AskNotesScreen ----------------------------------------------------------------

AskNotesScreen::AskNotesScreen(NotesController &controller, QWidget *parent)
    : ScreenPage(QStringLiteral("ask-notes"), 760, parent), _s(std::make_shared<AskNotesState>(controller))
{
    // The conversation starts from the bottom, next to the input.
    column()->addStretch(1);
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("ask-conversation"));
    _listLayout = panel::column(_list, 20);
    column()->addWidget(_list);
    // Takes the room below an empty state, which then stands in the middle.
    column()->addStretch(0);

    auto *panel = new InputPanel;
    panel->setObjectName(QStringLiteral("ask-panel"));
    auto *outer = new QHBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto *box = new QWidget;
    box->setMaximumWidth(760);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch of 100 against 1 on either side gives the box nearly all the width until it
    // reaches its maximum. In a panel 1020 wide its share would be 1000, so it stops at 760 and
    // each side gets 130, which keeps it centred.
    outer->addWidget(box, 100);
    outer->addStretch(1);
    auto *bl = panel::column(box, 10);
    bl->setContentsMargins(20, 12, 20, 14);

    auto *scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(10);
    auto *scopeLabel = new AppText(QStringLiteral("Buscar en"), AppType::labelMedium());
    scopeLabel->setColorRole(ColorRole::inkSoft);
    scopeRow->addWidget(scopeLabel, 0, Qt::AlignVCenter);
    _scopes = new QComboBox;
    _scopes->setObjectName(QStringLiteral("ask-scope"));
    _scopes->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _scopes->setMinimumContentsLength(12);
    _scopes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // This signal comes only from a choice made by the user, not from setting the index in code.
    // The empty value of the first entry stands for all notebooks.
    connect(_scopes, &QComboBox::activated, this, [this](int index) {
        const QString value = _scopes->itemData(index).toString();
        setScope(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    });
    scopeRow->addWidget(_scopes, 1);
    bl->addLayout(scopeRow);

    auto *askRow = new QHBoxLayout;
    askRow->setSpacing(10);
    AppTextField::Fields fields;
    fields.label = QStringLiteral("Tu pregunta");
    fields.maxLength = 500;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The same holds for the other discarded calls in this screen.
    fields.onEditingComplete = [this] { (void)_ask(); };
    _input = new AppTextField(fields);
    _input->setObjectName(QStringLiteral("ask-input"));
    askRow->addWidget(_input, 1);
    _send = new SendButton;
    _send->setObjectName(QStringLiteral("ask-send"));
    _send->setToolTip(app_language::tr(QStringLiteral("Preguntar")));
    askRow->addWidget(_send, 0, Qt::AlignVCenter);
    bl->addLayout(askRow);
    // Added to the page's own layout and not to the scrolled column, so the input stays in place
    // while the conversation moves.
    static_cast<QVBoxLayout *>(layout())->addWidget(panel);

    // The conversation keeps to its newest exchange while it is scrolled to
    // the end, and stays where the user scrolled it otherwise.
    QScrollBar *bar = scrollArea()->verticalScrollBar();
    // The range changes whenever exchanges are added or laid out anew. The view then either
    // follows the end, or returns to its remembered distance from the end, or is left alone.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (_clearingTop)
            return;
        if (_toBottom) {
            bar->setValue(maximum);
            // The newest exchange whole, and no line of the older ones half
            // under the top bar.
            QLayoutItem *newest = _listLayout->count() > 0 ? _listLayout->itemAt(_listLayout->count() - 1) : nullptr;
            // Clearing the top edge can itself move the bar or change its range. The flag makes
            // both handlers ignore that, which prevents recursion and keeps the move from being
            // taken for a scroll by the user.
            _clearingTop = true;
            panel::clearTopEdge(scrollArea(), {newest ? newest->widget() : nullptr});
            _clearingTop = false;
            // The clearing may leave the view a little short of the end; it still counts as being
            // there, so the next growth is followed too.
            _toBottom = true;
        } else if (_keepFromBottom)
            bar->setValue(maximum - *_keepFromBottom);
        _fillAbove();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (_clearingTop)
            return;
        // Two pixels of tolerance: with a maximum of 1000, a value of 998 still counts as the end.
        _toBottom = value >= bar->maximum() - 2;
        _fillAbove();
    });
    // Emitted for the user's scroll actions but not for values set in code. Once the user moves,
    // the remembered distance is out of date and would pull the view back at the next range
    // change.
    connect(bar, &QScrollBar::actionTriggered, this, [this](int) { _keepFromBottom.reset(); });
    connect(&controller, &NotesController::updated, this, [this] {
        // Titles and pages may have changed; coalesced into one refresh.
        if (_refreshQueued)
            return;
        _refreshQueued = true;
        // The screen is the timer's context, so the call is dropped if the screen is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            _refreshQueued = false;
            _refresh();
        });
    });

    // The history has to be loaded before the first refresh, and the view marked as at the end
    // before it too, so that the first layout lands on the newest exchange.
    _s->_loadHistory();
    _toBottom = true;
    _refresh();
}

AskNotesScreen::~AskNotesScreen() = default;

QString AskNotesScreen::barTitle() const { return QStringLiteral("Pregúntale a tus apuntes"); }

QList<QWidget *> AskNotesScreen::barActions()
{
    // Nothing to clear, or a request is running: clearing then would take the pending exchange out
    // of the history, and its answer would be neither shown nor saved.
    if (_s->history.empty() || _s->busy)
        return {};
    QPointer<AskNotesScreen> self(this);
    // The tap checks the screen and the busy state again, because either may have changed since
    // the button was made.
    auto *clear = new IconButton(QStringLiteral("delete_sweep"), QStringLiteral("Borrar conversación"), [self] {
        if (!self || self->_s->busy)
            return;
        self->_s->_clearHistory();
        // Without this the refresh would try to hold the number of exchanges shown before the
        // clearing.
        self->_built = 0;
        self->_refresh();
    });
    clear->setObjectName(QStringLiteral("ask-clear"));
    return {clear};
}

// The refresh remakes the list and the scope entries in the new language. Answers already in the
// history keep the wording they were stored with.
void AskNotesScreen::retranslate()
{
    ScreenPage::retranslate();
    if (_send)
        _send->setToolTip(app_language::tr(QStringLiteral("Preguntar")));
    if (_list)
        _refresh();
}

void AskNotesScreen::setScope(std::optional<QString> scope)
{
    // A running request saves under the scope current at its end, so a switch now would store its
    // exchange, and the loaded history, under the wrong key.
    if (_s->busy)
        return;
    _s->scope = std::move(scope);
    _s->_loadHistory();
    _toBottom = true;
    // Another conversation starts with the first few exchanges, however many the previous one had
    // shown.
    _built = 0;
    _refresh();
}

void AskNotesScreen::_fillScopes()
{
    const Library &library = _s->_library();
    // Refilling changes the current index several times, and none of those changes should reach
    // listeners as a choice.
    _scopes->blockSignals(true);
    _scopes->clear();
    // The value is empty and the entry comes first: the index 0 chosen below for "no scope"
    // depends on that place.
    _scopes->addItem(app_language::tr(QStringLiteral("Todos los cuadernos")), QString());
    for (const NotebookPtr &nb : library.notebooks)
        _scopes->addItem(nb->title, QStringLiteral("b:") + nb->id);
    for (const StudyGroup &group : library.studyGroups)
        _scopes->addItem(group.title, QStringLiteral("g:") + group.id);
    const int index = _s->scope ? _scopes->findData(*_s->scope) : 0;
    // The entry has no title, as there is nothing left to name it by, but its value keeps the
    // selection and the stored conversation in step.
    if (index < 0) {
        // A scope whose notebook or group is gone stays chosen under its key.
        _scopes->addItem(QString(), *_s->scope);
        _scopes->setCurrentIndex(_scopes->count() - 1);
    } else {
        _scopes->setCurrentIndex(index);
    }
    _scopes->setEnabled(!_s->busy);
    _scopes->blockSignals(false);
}

// Rebuilds everything that depends on the state: scope list, send button, bar actions and
// conversation. It may run at any time, including from a button inside the list it replaces.
void AskNotesScreen::_refresh()
{
    _fillScopes();
    QPointer<AskNotesScreen> self(this);
    // An empty action while busy both disables the button and makes it draw faded.
    _send->setOnTap(_s->busy ? std::function<void()>() : [self] {
        if (self)
            (void)self->_ask();
    });
    _send->update();
    rebuildBar();

    // A rebuild makes at least as many exchanges as were shown: the view holds.
    const size_t shown = std::max(_built, firstExchanges);
    // The builder below counts on from this number, so it must be zero once the old widgets go.
    // With 10 shown and a history that has grown to 12, the newest 10 are made again.
    _built = 0;
    // The distance was measured against the widgets about to be removed.
    _keepFromBottom.reset();
    while (QLayoutItem *item = _listLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deleted later and not at once, because the refresh may have been started by a tap on
            // a button within this very widget. Hiding it first takes it off the screen
            // immediately.
            w->deleteLater();
        }
        // An item taken from a layout belongs to the caller, so it is deleted here separately from
        // its widget.
        delete item;
    }
    if (_s->history.empty()) {
        auto *empty = new EmptyState(EmptyState::Fields{QStringLiteral("Pregunta lo que necesites repasar"),
                                                         QString(), {}, {}, {}, {}});
        empty->bodyText()->hide();
        empty->setObjectName(QStringLiteral("ask-empty"));
        _listLayout->addWidget(empty);
        // Addresses the trailing stretch by position, so it has to stay the last item of the
        // column. With 1 below and 1 above, the empty state is centred; with 0, the conversation
        // sits at the bottom.
        column()->setStretch(column()->count() - 1, 1);
        return;
    }
    column()->setStretch(column()->count() - 1, 0);
    _buildOlder(shown);
}

// Adds up to that many exchanges above those shown and stops at the end of the history; the number
// built is always a prefix of the newest-first list.
void AskNotesScreen::_buildOlder(size_t count)
{
    // Oldest at the top, the newest lowest: the older ones go above those
    // shown, each made before the newer ones below it.
    const size_t end = std::min(_s->history.size(), _built + count);
    // With 4 built, 6 wanted and 9 in the history, the end is 9: entry 8 goes to row 0, entry 7 to
    // row 1, down to entry 4 at row 4, right above those already there.
    for (size_t i = end; i > _built; --i)
        _listLayout->insertWidget(int(end - i), _bubble(*_s->history[i - 1]));
    _built = end;
}

// Loads older exchanges when the view comes near the top. Each addition changes the scroll range,
// which calls this again, so it repeats until more than half a viewport lies above the view or the
// history is used up.
void AskNotesScreen::_fillAbove()
{
    if (_fillQueued || _built >= _s->history.size())
        return;
    _fillQueued = true;
    // After the current layout: the scroll range is settled by then.
    QPointer<AskNotesScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the checks, so that returning early does not block later attempts.
        self->_fillQueued = false;
        QScrollBar *bar = self->scrollArea()->verticalScrollBar();
        if (self->_built >= self->_s->history.size()
            || bar->value() > self->scrollArea()->viewport()->height() / 2)
            return;
        // Remembers the distance from the end, as rows added above leave it unchanged. At value
        // 200 of 1000 it is 800; when the range grows to 1900 the value becomes 1100 and the same
        // exchange stays in view. A view at the end follows the end instead.
        if (!self->_toBottom)
            self->_keepFromBottom = bar->maximum() - bar->value();
        self->_buildOlder(olderExchanges);
    });
}

// Builds one exchange from its current contents. The widgets do not follow later changes to it, so
// a pending exchange turns into an answered one only through a refresh.
QWidget *AskNotesScreen::_bubble(const AskExchange &exchange)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("ask-exchange"));
    auto *l = panel::column(box, 8);
    auto *question = new QuestionBubble(exchange.q);
    question->setObjectName(QStringLiteral("ask-question"));
    l->addWidget(question, 0, Qt::AlignRight);

    auto *content = new QWidget;
    auto *cl = panel::column(content, 10);
    if (exchange.pending) {
        auto *progress = new LinearProgress;
        progress->setObjectName(QStringLiteral("ask-progress"));
        cl->addWidget(progress);
    } else {
        auto *answer = new shell_parts::PlainText(exchange.a.value_or(QString()), AppType::bodyMedium());
        answer->setObjectName(QStringLiteral("ask-answer"));
        cl->addWidget(answer);
        for (const SavedConcept &c : exchange.reused) {
            auto *term = new shell_parts::PlainText(c.term, AppType::labelLarge());
            term->setObjectName(QStringLiteral("ask-reused"));
            cl->addWidget(term);
            cl->addWidget(new shell_parts::PlainText(c.body, AppType::bodyMedium(), Qt::AlignLeft, ColorRole::inkSoft));
            // At most two source pages are listed for each reused concept.
            for (qsizetype i = 0; i < c.pages.size() && i < 2; ++i)
                cl->addWidget(_source(c.pages[i], std::nullopt));
        }
        if (!exchange.reused.empty()) {
            QPointer<AskNotesScreen> self(this);
            const QString q = exchange.q;
            // Asks the same question again with the saved concepts skipped, which would otherwise
            // give this same result. It has no action while a request is running.
            auto *retry = new AppButton(QStringLiteral("Preguntar a la IA de todos modos"),
                                        _s->busy ? std::function<void()>() : [self, q] {
                                            if (self)
                                                (void)self->_ask(q);
                                        },
                                        AppButtonVariant::tonal);
            retry->setObjectName(QStringLiteral("ask-retry"));
            cl->addWidget(retry, 0, Qt::AlignLeft);
        }
        // Local exchanges are left out because no request was made whose support could be judged.
        if (!exchange.found && !exchange.local) {
            auto *unsupported = new AppText(QStringLiteral("Sin respaldo en las páginas consultadas."),
                                            AppType::bodySmall());
            unsupported->setColorRole(ColorRole::inkSoft);
            unsupported->setObjectName(QStringLiteral("ask-unsupported"));
            cl->addWidget(unsupported);
        }
        for (const auto &[page, quote] : exchange.citations)
            cl->addWidget(_source(page, quote));
        if (!exchange.consulted.isEmpty()) {
            QStringList labels;
            // Labels are looked up at display time, so a renamed notebook shows its present title
            // and a deleted page stays listed as deleted.
            for (const QString &id : exchange.consulted)
                labels << _label(id);
            const QString head = app_language::tr(exchange.followUp
                                                      ? QStringLiteral("Consulté (con tu pregunta anterior como contexto):")
                                                      : QStringLiteral("Consulté:"));
            auto *consulted = new shell_parts::PlainText(head + u' ' + labels.join(QStringLiteral(" · ")),
                                                         AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft);
            consulted->setObjectName(QStringLiteral("ask-consulted"));
            cl->addWidget(consulted);
        }
    }
    auto *card = new AppCard(content);
    card->setObjectName(QStringLiteral("ask-card"));
    l->addWidget(card);
    return box;
}

QString AskNotesScreen::_label(const QString &pageId) const
{
    const auto found = knowledge::findPage(_s->_library(), pageId);
    if (!found)
        return app_language::tr(QStringLiteral("Página eliminada"));
    return knowledge::sourceLabel(found->first.get(), *found->second);
}

QWidget *AskNotesScreen::_source(const QString &pageId, const std::optional<QString> &quote)
{
    const Library &library = _s->_library();
    const auto found = knowledge::findPage(library, pageId);
    QString line = _label(pageId);
    // The place within the page is added only when the page still exists and the quote can be
    // found in it; otherwise the label stands alone.
    if (found && quote)
        if (const std::optional<QString> place = knowledge::quoteLocation(library, *found->second, *quote))
            line += QStringLiteral(" · ") + app_language::tr(*place);

    auto *face = new QWidget;
    // Lets the labels and the quote be pressed as one button.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *fl = panel::column(face, 4);
    fl->setContentsMargins(10, 8, 10, 8);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new shell_parts::IconView(QStringLiteral("description"), 18, ColorRole::accent), 0, Qt::AlignTop);
    auto *label = new shell_parts::PlainText(line, AppType::labelMedium(), Qt::AlignLeft, ColorRole::accent);
    label->setObjectName(QStringLiteral("ask-source-label"));
    row->addWidget(label, 1);
    fl->addLayout(row);
    if (quote) {
        auto *text = new QuoteText(*quote);
        text->setObjectName(QStringLiteral("ask-source-quote"));
        fl->addWidget(text);
    }
    auto *button = new Pressable;
    button->setChild(face);
    button->setHoverTint(ColorRole::accent, 10);
    button->setSemanticLabel(line);
    QPointer<AskNotesScreen> self(this);
    const QString id = pageId;
    // The id is captured by value, since the exchange it came from can be gone by the time of the
    // tap. A deleted page keeps its button, and the tap then explains that the page is gone.
    button->setOnTap([self, id] {
        if (self)
            (void)self->_open(id);
    });
    button->setObjectName(QStringLiteral("ask-source-") + pageId);
    return button;
}

QCoro::Task<void> AskNotesScreen::_open(QString pageId)
{
    // Looked up again on the tap, because the page may have been deleted since the source was
    // drawn.
    const auto found = knowledge::findPage(_s->_library(), pageId);
    if (!found) {
        core::showAppSnack(this, QStringLiteral("Esa página ya no existe."));
        co_return;
    }
    // The coroutine keeps its own pointers to the notebook and the page while the editor is being
    // opened.
    NotebookPtr notebook = found->first;
    NotePagePtr page = found->second;
    QCoro::Task<void> opening = editor_screen::openEditor(this, *_s->controller, notebook, page);
    co_await std::move(opening);
}

QCoro::Task<void> AskNotesScreen::_ask(std::optional<QString> retry)
{
    // Everything after the request is reached through the shared state: the
    // screen may be gone by then.
    const std::shared_ptr<AskNotesState> s = _s;
    // A retry brings its own text and leaves alone what the user may have typed meanwhile.
    const QString question = retry ? *retry : _input->text().trimmed();
    // One request at a time: the Enter key can still get here while the send button has no action.
    if (question.isEmpty() || s->busy)
        co_return;
    auto exchange = std::make_shared<AskExchange>();
    exchange->q = question;
    const std::vector<NotebookPtr> books = s->_books();
    // The pages in scope are fixed before the request. They limit which saved concepts match and,
    // later, which citations are accepted.
    QSet<QString> pageIds;
    for (const NotebookPtr &nb : books)
        for (const NotePagePtr &page : nb->pages)
            pageIds.insert(page->id);

    s->history.insert(s->history.begin(), exchange);
    // Set before the refresh, so the rebuilt controls already appear disabled while the progress
    // bar is shown.
    s->busy = true;
    if (!retry)
        _input->setText(QString());
    _toBottom = true;
    _refresh();
    QPointer<AskNotesScreen> self(this);

    try {
        const Library &library = s->_library();
        std::vector<SavedConcept> saved;
        // A retry leaves this empty on purpose and so falls through to the search.
        if (!retry)
            saved = knowledge::savedAnswers(library, question, pageIds);
        if (!saved.empty()) {
            exchange->local = true;
            exchange->reused = std::move(saved);
            exchange->a = shown(QStringLiteral("Esto ya está en tu material guardado:"));
        } else {
            const std::shared_ptr<AskExchange> previous = s->_previousFor(question);
            // A follow-up often has no words of its own to search for. After "¿Qué es la
            // mitosis?", the question "¿Y por qué ocurre?" is searched as both together, so
            // "mitosis" still finds its pages.
            const QString query = previous ? previous->q + u' ' + question : question;
            const Retrieval retrieval = knowledge::retrieve(library, books, query);
            // Without matching pages no request is made; the answer tells how much was searched.
            if (retrieval.isEmpty()) {
                exchange->local = true;
                exchange->a = ask_notes::nothingFoundText(retrieval.pagesWithText, retrieval.notebooksScanned);
            } else {
                QString sent = question;
                if (previous) {
                    exchange->followUp = true;
                    sent = ask_notes::withContext(question, *previous);
                }
                Array sources = retrieval.sources();
                // The ids are noted before the sources are moved into the request, as the array
                // cannot be relied on afterwards.
                for (const Value &source : sources)
                    if (const Object *o = source.if_object())
                        exchange->consulted << json_read::stringIfText(*o, "id");
                const QString language = library.effectiveStudyLanguage();
                QCoro::Task<Object> asking = StudyTools::instance().ask(sent, std::move(sources), language);
                // The screen may be destroyed during this wait. From here on only the shared
                // state, the exchange and local values are used, until the guarded pointer is
                // checked at the end.
                const Object result = co_await std::move(asking);
                const Value *found = json_read::find(result, "found");
                // A missing value, or one that is not a boolean, counts as not found.
                exchange->found = found && found->is_bool() && found->get_bool();
                exchange->a = json_read::stringIfText(result, "answer");
                if (const Value *cites = json_read::find(result, "citations"); cites && cites->is_array())
                    for (const Value &c : cites->get_array()) {
                        // Each citation is checked by itself: one with a malformed entry or a page
                        // outside the scope is skipped, and the others are kept.
                        const Object *co = c.if_object();
                        const Value *id = co ? json_read::find(*co, "sourceId") : nullptr;
                        const Value *text = co ? json_read::find(*co, "text") : nullptr;
                        // A quote that is not text cannot be shown or placed: dropped.
                        if (!id || !id->is_string() || !pageIds.contains(json::qstr(id->get_string())) || !text ||
                            !text->is_string())
                            continue;
                        exchange->citations.emplace_back(json::qstr(id->get_string()), json::qstr(text->get_string()));
                    }
            }
        }
    } catch (const FormatError &e) {
        // A format error's message takes the place of the answer, and is shown and stored like
        // one.
        exchange->a = e.message();
    } catch (const std::exception &) {
        // Finished with an empty answer; nothing is shown of it.
    }
    // The exchange must stop being pending before the save, which leaves pending ones out. Both
    // steps also run after a failure; otherwise the progress bar would stay and the busy flag
    // would block every later question.
    exchange->pending = false;
    s->_saveHistory();
    s->busy = false;
    // Only the redraw depends on the screen; by now the answer is already stored.
    if (self)
        self->_refresh();
}
