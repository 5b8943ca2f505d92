#include "screens/study/study_material.h"

#include "app_language.h"
#include "screens/study/concept_network.h"
#include "screens/editor/editor_screen.h"
#include "controller.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "count_text.h"
#include "definitions.h"
#include "screens/study/glossary.h"
#include "screens/study/reading_text.h"
#include "screens/editor/listen_button.h"
#include "screens/study/mind_map_view.h"
#include "models.h"
#include "page_backdrop.h"
#include "screens/home/shell_parts.h"
#include "speech_service.h"
#include "screens/study/flashcards.h"
#include "study/knowledge.h"
#include "screens/study/quiz_game.h"
#include "study/study_quality.h"
#include "screens/study/written_answers.h"
#include "study_repository.h"
#include "screens/study/study_session.h"
#include "ui/accent_area.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/choice_chip.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/notices_button.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/source_info_button.h"
#include "ui/components/text_button.h"
#include "ui/components/text_controller.h"
#include "ui/components/type_badge.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

using json::Array;
using json::Object;
using json::Value;

namespace {

using reading_text::heightAt;
using reading_text::readingText;
using reading_text::TextBox;

constexpr int kEditReleaseMs = 340;
const char *const kSetIdProperty = "studySetId";

QString text(const Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

const Object *resultOf(const Object &set)
{
    const Value *r = set.if_contains("result");
    return r ? r->if_object() : nullptr;
}

const Array *listOf(const Object &o, std::string_view key)
{
    const Value *v = o.if_contains(key);
    return v ? v->if_array() : nullptr;
}

QStringList textsOf(const Object &o, std::string_view key)
{
    QStringList out;
    if (const Array *list = listOf(o, key))
        for (const Value &v : *list)
            if (v.is_string())
                out.append(json::qstr(v.get_string()));
    return out;
}

// The library's pages by id, each with its notebook, the first of an id kept.
struct PageIndex {
    QHash<QString, std::pair<const Notebook *, const NotePage *>> byId;

    explicit PageIndex(const Library &library)
    {
        for (const NotebookPtr &book : library.notebooks)
            for (const NotePagePtr &page : book->pages)
                if (!byId.contains(page->id))
                    byId.insert(page->id, {book.get(), page.get()});
    }
    QHash<QString, const NotePage *> pages() const
    {
        QHash<QString, const NotePage *> out;
        out.reserve(byId.size());
        for (auto it = byId.cbegin(); it != byId.cend(); ++it)
            out.insert(it.key(), it->second);
        return out;
    }
};

QString sourceNameIn(const PageIndex &index, const Object &set, const Object &item)
{
    QStringList labels;
    const Array *sources = listOf(set, "sources");
    for (const QString &id : textsOf(item, "sourceIds")) {
        const auto found = index.byId.constFind(id);
        QStringList here;
        if (found != index.byId.cend()) {
            here.append(knowledge::sourceLabel(found->first, *found->second));
        } else if (sources) {
            for (const Value &v : *sources)
                if (const Object *s = v.if_object(); s && text(*s, "id") == id)
                    here.append(text(*s, "title"));
        }
        for (const QString &label : here)
            if (!labels.contains(label))
                labels.append(label);
    }
    return labels.join(QStringLiteral(", "));
}

QString sourceTitleIn(const PageIndex &index, const Object &source)
{
    if (!source.contains("partId")) {
        const auto found = index.byId.constFind(text(source, "id"));
        if (found != index.byId.cend())
            return knowledge::sourceLabel(found->first, *found->second);
    }
    return text(source, "title");
}

std::optional<QString> openSourceIn(const PageIndex &index, const Object &item)
{
    for (const QString &id : textsOf(item, "sourceIds"))
        if (index.byId.contains(id))
            return id;
    return std::nullopt;
}

bool changeWarningIn(const PageIndex &index, const Object &set)
{
    const Array *sources = listOf(set, "sources");
    if (!sources)
        return false;
    const QHash<QString, const NotePage *> pages = index.pages();
    if (set.contains("received")) {
        bool anyHere = false;
        for (const Value &v : *sources)
            if (const Object *s = v.if_object(); s && pages.contains(text(*s, "id")))
                anyHere = true;
        if (!anyHere)
            return false;
    }
    for (const Value &v : *sources)
        if (const Object *s = v.if_object(); s && study_material::sourceChanged(pages, *s))
            return true;
    return false;
}

// What the viewer shows of the library: the set itself and the notebooks'
// and pages' names, texts and ink, so that a change elsewhere (a draft
// saved, another set) builds nothing again.
QByteArray viewKey(const Library &library, const Object *set)
{
    QByteArray key = set ? json::writeBytes(*set) : QByteArray();
    for (const NotebookPtr &book : library.notebooks) {
        key += book->id.toUtf8() + '\0' + book->title.toUtf8() + '\0';
        for (const NotePagePtr &page : book->pages) {
            key += page->id.toUtf8() + '\0' + page->shownTitle().toUtf8() + '\0';
            key += QByteArray::number(page->updatedAt.micros()) + ':' + QByteArray::number(page->inkRevision) + ':'
                + QByteArray::number(qHash(page->allText())) + '\0';
        }
    }
    return key;
}

// A heading row that shows or hides what is under it; the body is built the
// first time it opens.
class Expandable : public KitWidget {
public:
    Expandable(const QString &title, bool translated, std::function<QWidget *()> body, const QString &subtitle = {},
               QWidget *parent = nullptr)
        : KitWidget(parent), _build(std::move(body))
    {
        auto *l = panel::column(this, 8);
        auto *row = new QWidget;
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 4, 0, 4);
        rl->setSpacing(8);
        auto *texts = new QWidget;
        auto *tl = panel::column(texts, 2);
        if (translated) {
            auto *t = new AppText(title, AppType::titleMedium());
            tl->addWidget(t);
        } else {
            tl->addWidget(new shell_parts::PlainText(title, AppType::titleMedium()));
        }
        if (!subtitle.isEmpty())
            tl->addWidget(new shell_parts::PlainText(subtitle, AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft));
        rl->addWidget(texts, 1);
        _chevron = new shell_parts::IconView(QStringLiteral("expand_more"), 24, ColorRole::inkSoft);
        rl->addWidget(_chevron, 0, Qt::AlignVCenter);
        _head = new Pressable(row);
        _head->setSemanticLabel(translated ? translate(title) : title);
        _head->setOnTap([this] { setOpen(!_open); });
        l->addWidget(_head);
    }

    bool isOpen() const { return _open; }
    Pressable *head() const { return _head; }
    void setOpen(bool open)
    {
        _open = open;
        if (open && !_body && _build) {
            _body = _build();
            layout()->addWidget(_body);
        }
        if (_body)
            _body->setVisible(open);
        _chevron->setIcon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    }

private:
    std::function<QWidget *()> _build;
    Pressable *_head = nullptr;
    shell_parts::IconView *_chevron = nullptr;
    QWidget *_body = nullptr;
    bool _open = false;
};

// A source's picture, 280 high and scaled to fit, or the sentence that it
// cannot be found.
class SourcePicture : public KitWidget {
public:
    explicit SourcePicture(const QString &path, QWidget *parent = nullptr) : KitWidget(parent)
    {
        // Read only from the application's own picture folders, scaled on
        // reading (MaterialImage::decode checks both).
        _image = MaterialImage::decode(path, 1200);
        setFixedHeight(kHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (_image.isNull()) {
            auto *l = panel::column(this, 0);
            _missing = new AppText(QStringLiteral("No se encuentra la imagen original del PDF."), AppType::bodySmall());
            _missing->setColorRole(ColorRole::inkSoft);
            l->addWidget(_missing, 0, Qt::AlignCenter);
        }
    }
    bool found() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double k = std::min(double(width()) / _image.width(), double(height()) / _image.height());
        const QSizeF size(_image.width() * k, _image.height() * k);
        p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), _image);
    }

private:
    static constexpr int kHeight = 280;
    QImage _image;
    AppText *_missing = nullptr;
};

} // namespace

namespace study_material {

Array visibleItems(const Object &set)
{
    Array out;
    const Object *result = resultOf(set);
    const Array *items = result ? listOf(*result, "items") : nullptr;
    if (!items)
        return out;
    for (const Value &v : *items)
        if (v.is_object() && study_quality::isStudyItem(v))
            out.push_back(v);
    return out;
}

QString setTitle(const Object &set)
{
    if (const Value *title = set.if_contains("bookTitle"); title && title->is_string())
        return json::qstr(title->get_string());
    return text(set, "groupTitle");
}

QString activityOf(const Object &set) { return text(set, "activity"); }

QString sourceName(const Library &library, const Object &set, const Object &item)
{
    return sourceNameIn(PageIndex(library), set, item);
}

QString sourceTitle(const Library &library, const Object &source) { return sourceTitleIn(PageIndex(library), source); }

std::optional<QString> openSourceId(const Library &library, const Object &item)
{
    return openSourceIn(PageIndex(library), item);
}

bool sourceChanged(const QHash<QString, const NotePage *> &pages, const Object &source)
{
    const NotePage *page = pages.value(text(source, "id"));
    if (!page)
        return true;
    const Value *revision = source.if_contains("inkRevision");
    const std::optional<std::int64_t> sent = revision ? json_read::asInt(*revision) : std::nullopt;
    if (!sent || *sent != page->inkRevision)
        return true;
    const Value *signature = source.if_contains("signature");
    if (!signature || !signature->is_string())
        return page->allText() != text(source, "text");
    const Value *before = source.if_contains("textBeforeVisual");
    const QString sentText = before && before->is_string() ? json::qstr(before->get_string()) : text(source, "text");
    if (StudyRepository::signature(*page, sentText) == json::qstr(signature->get_string()))
        return page->allText() != text(source, "pageText");
    return true;
}

bool showsChangeWarning(const Library &library, const Object &set) { return changeWarningIn(PageIndex(library), set); }

std::optional<QString> receivedNote(const Object &set)
{
    const Value *received = set.if_contains("received");
    if (!received)
        return std::nullopt;
    const Object *r = received->if_object();
    const QString from = r ? text(*r, "from") : QString();
    if (from.isEmpty())
        return app_language::translate(QStringLiteral("Material recibido"));
    return app_language::translate(QStringLiteral("Recibido de")) + QLatin1Char(' ') + from;
}

int pageCount(const Object &set)
{
    QSet<QString> ids;
    if (const Array *sources = listOf(set, "sources"))
        for (const Value &v : *sources)
            if (const Object *s = v.if_object())
                if (const Value *id = s->if_contains("id"); id && id->is_string())
                    ids.insert(json::qstr(id->get_string()));
    return int(ids.size());
}

QString languageLabel(const Library &library, const Object &set)
{
    const Value *language = set.if_contains("language");
    if (!language || !language->is_string())
        return QString();
    const QString code = json::qstr(language->get_string());
    if (code == library.appLanguage)
        return QString();
    for (const models::KeyLabel &l : models::studyLanguages())
        if (l.key == code)
            return app_language::translate(l.label);
    return QString();
}

QString infoLine(const Library &library, const Object &set)
{
    QString line = app_language::countText(pageCount(set), QStringLiteral("{0} página"), QStringLiteral("{0} páginas"));
    const QString label = languageLabel(library, set);
    if (!label.isEmpty())
        line += QStringLiteral(" · ") + label;
    return line;
}

std::vector<NotePagePtr> sourcePages(const Library &library, const Object &set)
{
    QHash<QString, NotePagePtr> byId;
    for (const NotebookPtr &book : library.notebooks)
        for (const NotePagePtr &page : book->pages)
            if (!byId.contains(page->id))
                byId.insert(page->id, page);
    std::vector<NotePagePtr> out;
    if (const Array *sources = listOf(set, "sources"))
        for (const Value &v : *sources)
            if (const Object *s = v.if_object())
                if (NotePagePtr page = byId.value(text(*s, "id")))
                    out.push_back(page);
    return out;
}

namespace {

// The quiz game on a "Quiz" set: its questions in order with their options as
// they are, the set for its best score, and a header with the switcher on the
// accent, the received note, the change warning and the notes.
QWidget *quizScreen(NotesController &controller, const Object &set)
{
    const QString setId = text(set, "id");
    const Library &library = controller.library();
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("material-quiz-header"));
    auto *l = panel::column(header, 12);
    l->addWidget(new FormatSwitcher(controller, setId, true));
    if (const std::optional<QString> note = study_material::receivedNote(set)) {
        auto *message = new InlineMessage(*note, MessageTone::info);
        message->setObjectName(QStringLiteral("material-received"));
        l->addWidget(message);
    }
    if (changeWarningIn(PageIndex(library), set)) {
        auto *warning = new InlineMessage(
            QStringLiteral("La fuente cambió o ya no está disponible. Este material conserva el texto usado al generarlo."),
            MessageTone::warning);
        warning->setObjectName(QStringLiteral("material-changed"));
        l->addWidget(warning);
    }
    const Object *result = resultOf(set);
    auto *notices = new NoticesButton(study_quality::condenseNotices(result ? text(*result, "notice") : QString()), true);
    notices->setObjectName(QStringLiteral("material-notices"));
    l->addWidget(notices, 0, Qt::AlignLeft);

    QuizGame::Fields fields;
    fields.questions = study_session::reviewQuestions(Array{set});
    fields.controller = &controller;
    fields.title = study_material::setTitle(set);
    fields.studySet = set;
    fields.recordAttempt = false;
    fields.header = header;
    // The exam: the same questions with their options shuffled, above the game.
    auto game = std::make_shared<QPointer<QuizGame>>();
    NotesController *owner = &controller;
    fields.onExam = [game, owner, setId] {
        const Object *now = *game ? StudyRepository::findSet(owner->library(), setId) : nullptr;
        core::Navigator *navigator = now ? core::Navigator::of(game->data()) : nullptr;
        if (!navigator)
            return;
        study_session::ReviewOptions options;
        options.shuffleOptions = true;
        (void)navigator->push(study_session::sessionScreen(*owner, study_session::reviewQuestions(Array{*now}, options), true));
    };
    *game = new QuizGame(std::move(fields));
    game->data()->setProperty(kSetIdProperty, setId);
    return game->data();
}

} // namespace

QWidget *screen(NotesController &controller, const QString &setId)
{
    const Object *set = StudyRepository::findSet(controller.library(), setId);
    if (!set)
        return nullptr;
    return activityOf(*set) == QLatin1String("Quiz") ? quizScreen(controller, *set)
                                                      : new StudyMaterialScreen(controller, setId);
}

QString shownSetId(const QWidget *page) { return page ? page->property(kSetIdProperty).toString() : QString(); }

QCoro::Task<void> open(QWidget *context, NotesController &controller, QString setId)
{
    core::Navigator *navigator = core::Navigator::of(context);
    QWidget *page = navigator ? screen(controller, setId) : nullptr;
    if (!page)
        co_return;
    (void)co_await navigator->push(page);
}

} // namespace study_material

// ---- the viewer ----

namespace {

int maxWidthOf(NotesController &controller, const QString &setId)
{
    const Object *set = StudyRepository::findSet(controller.library(), setId);
    return set && study_material::activityOf(*set) == QLatin1String("Mapa mental") ? 1200 : 680;
}

} // namespace

StudyMaterialScreen::StudyMaterialScreen(NotesController &controller, QString setId, QWidget *parent)
    : account_parts::ScreenPage(QStringLiteral("study-material"), maxWidthOf(controller, setId), parent),
      _controller(controller), _setId(std::move(setId))
{
    setProperty(kSetIdProperty, _setId);
    if (const Object *set = studySet())
        _title = study_material::setTitle(*set);
    connect(&controller, &NotesController::updated, this, &StudyMaterialScreen::_changed);
    QScrollBar *bar = scrollArea()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &StudyMaterialScreen::_scrolled);
    // The page changed height (the items laid out, a section opened): what
    // comes into view is built before it is drawn.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { _fillView(0); });
    // The scrolled page fills the view and is opaque: it is drawn in every
    // frame that draws the view.
    scrollArea()->widget()->installEventFilter(this);
    _rebuild();
}

const Object *StudyMaterialScreen::studySet() const { return StudyRepository::findSet(_controller.library(), _setId); }

QString StudyMaterialScreen::barTitle() const { return _title; }

FlashcardDeck *StudyMaterialScreen::deck() const { return _deck; }

WrittenAnswers *StudyMaterialScreen::writtenAnswers() const { return _written; }

void StudyMaterialScreen::setCardMode(const QString &mode)
{
    if (mode == _cardMode)
        return;
    _cardMode = mode;
    _rebuild();
}

void StudyMaterialScreen::toggleFlip(int position)
{
    if (!_flipped.remove(position))
        _flipped.insert(position);
    _rebuild();
}

void StudyMaterialScreen::_changed()
{
    // The library changed: the next frame shows it (hidden: when shown again).
    if (!isVisible()) {
        _dirty = true;
        return;
    }
    if (_scheduled)
        return;
    _scheduled = true;
    QPointer<StudyMaterialScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->_scheduled = false;
        self->_refresh();
    });
}

void StudyMaterialScreen::_refresh()
{
    _dirty = false;
    if (viewKey(_controller.library(), studySet()) != _shownKey)
        _rebuild();
}

void StudyMaterialScreen::showEvent(QShowEvent *e)
{
    account_parts::ScreenPage::showEvent(e);
    if (_dirty)
        _refresh();
    // The bar was just built above the page: the first frame shows both
    // where they stay.
    _layOutNow();
    _fillView(0);
}

void StudyMaterialScreen::resizeEvent(QResizeEvent *e)
{
    account_parts::ScreenPage::resizeEvent(e);
    // The column's margins follow the width.
    _layOutNow();
    _fillView(0);
}

bool StudyMaterialScreen::eventFilter(QObject *watched, QEvent *e)
{
    // The items below the fold are built once a frame is on screen.
    if (e->type() == QEvent::Paint && watched == scrollArea()->widget())
        _scheduleAhead();
    return account_parts::ScreenPage::eventFilter(watched, e);
}

void StudyMaterialScreen::_scrolled()
{
    // A page's height ahead of what shows, so that reading on finds its
    // items there while the rest are still being built.
    _fillView(scrollArea()->viewport()->height());
}

void StudyMaterialScreen::_fillView(int lead)
{
    if (_layingOut || !_items || !_itemsLayout || (_built >= _itemCount && _shown >= _built) || !_items->isVisible()
        || _items->width() <= 0)
        return;
    QWidget *viewport = scrollArea()->viewport();
    const int width = _items->width();
    const int spacing = _itemsLayout->spacing();
    // Where the shown items end in the viewport (and the spacing after
    // them), by their heights at the width they are laid out at (which lays
    // out the texts the frame then draws).
    int bottom = _items->mapTo(viewport, QPoint()).y() + (_shown > 0 ? _items->heightForWidth(width) + spacing : 0);
    const int wanted = viewport->height() + lead;
    _appendItems(
        [&](QWidget *added) {
            if (added)
                bottom += heightAt(added, width) + spacing;
            return bottom - spacing < wanted;
        },
        false);
}

void StudyMaterialScreen::_scheduleAhead()
{
    if (_aheadScheduled || !_items || (_built >= _itemCount && _shown >= _built))
        return;
    _aheadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _aheadScheduled = false;
        _buildAhead();
    });
}

void StudyMaterialScreen::_buildAhead()
{
    // Hidden, it goes on after its next frame.
    if (!isVisible())
        return;
    // A slice short enough that input and frames go on between slices. The
    // items are built hidden, each with its texts laid out at the width it
    // will have, and shown a batch at a time: the page is laid out again
    // (and drawn) once a batch, not once a slice.
    constexpr qint64 sliceMs = 8;
    constexpr int batch = 25;
    QElapsedTimer clock;
    clock.start();
    _appendItems([&](QWidget *added) { return !added || clock.elapsed() < sliceMs; }, true);
    if (_built >= _itemCount || _built - _shown >= batch)
        _showBuilt();
    _scheduleAhead();
}

void StudyMaterialScreen::_showBuilt()
{
    _appendItems([this](QWidget *) { return _shown < _built; }, false);
}

void StudyMaterialScreen::themeChanged() { _rebuild(); }

void StudyMaterialScreen::_rebuild()
{
    ++_builds;
    _dirty = false;
    const int scrolled = scrollArea()->verticalScrollBar()->value();
    const int keep = _itemsInView(scrolled);
    _shownKey = viewKey(_controller.library(), studySet());
    QVBoxLayout *l = _freshContent();

    const Library &library = _controller.library();
    const Object *set = studySet();
    if (!set)
        return;
    const QString title = study_material::setTitle(*set);
    if (title != _title) {
        _title = title;
        rebuildBar();
    }
    const PageIndex index(library);
    const QString activity = study_material::activityOf(*set);
    const bool cards = activity == QLatin1String("Tarjetas");
    const bool mindMap = activity == QLatin1String("Mapa mental");
    const Array visible = study_material::visibleItems(*set);
    const Array *sources = listOf(*set, "sources");

    // 1. to 6. The lines above the material.
    _addHead(l, library, *set, activity, visible, changeWarningIn(index, *set));

    // 7. The mind map.
    const Object *result = resultOf(*set);
    QWidget *shownFirst = nullptr;
    if (mindMap && !visible.empty()) {
        QWidget *map = _mindMapOf(result ? text(*result, "title") : QString(), visible);
        l->addWidget(map);
        map->show();
        shownFirst = map;
    }

    // 8. The cards: the deck, the list or written answers.
    if (cards) {
        shownFirst = _cards(visible);
        l->addWidget(shownFirst);
    }

    // 9. The reading items, built as the page scrolls to them.
    _dropItems();
    if (!mindMap && (!cards || _cardMode == QLatin1String("list"))) {
        // The items' source names are read here, once: the items built later
        // find them without going over the library's pages again.
        std::vector<std::pair<QString, std::optional<QString>>> itemSources;
        itemSources.reserve(visible.size());
        for (const Value &v : visible)
            itemSources.emplace_back(sourceNameIn(index, *set, v.get_object()), openSourceIn(index, v.get_object()));
        _addItems(l, visible, std::move(itemSources), cards ? 12 : 24, keep);
    }

    // 10. What the set is made of and from.
    _addTail(l, library, *set, activity == QLatin1String("Resumen") || mindMap || cards, sources);
    l->addStretch(1);
    _showContent(scrolled, shownFirst);
}

int StudyMaterialScreen::_itemsInView(int scrolled) const
{
    // The items that reached into the view (or above it) come back at once,
    // so that the page shows the same place; the others follow the frame.
    int keep = 0;
    if (_items && _items->width() > 0) {
        const QWidget *page = scrollArea()->widget();
        const int viewBottom = scrolled + scrollArea()->viewport()->height();
        int lastTop = -1;
        for (int i = 0; i < _shown; ++i) {
            const QWidget *item = _itemWidgets[size_t(i)];
            const int top = item ? item->mapTo(page, QPoint()).y() : -1;
            // Items added since the last layout have no place yet.
            if (top <= lastTop || top >= viewBottom)
                break;
            lastTop = top;
            keep = i + 1;
        }
    }
    return keep;
}

QVBoxLayout *StudyMaterialScreen::_freshContent()
{
    // The switcher, the connections, the mind map and the practice views keep their state
    // across builds; a practice view of another card mode goes.
    if (_deck && _cardMode != QLatin1String("deck"))
        _deck->deleteLater();
    if (_written && _cardMode != QLatin1String("write"))
        _written->deleteLater();
    for (QWidget *kept : {static_cast<QWidget *>(_switcher.data()), static_cast<QWidget *>(_connections.data()),
                          static_cast<QWidget *>(_deck.data()), static_cast<QWidget *>(_written.data()),
                          static_cast<QWidget *>(_mindMap.data())}) {
        if (kept) {
            kept->setParent(this);
            kept->hide();
        }
    }
    // The old content goes once the event that asked for this build is over:
    // the button that was pressed may be inside it.
    if (_content) {
        _content->hide();
        column()->removeWidget(_content);
        _content->deleteLater();
    }
    auto *inner = new TextBox;
    auto *l = panel::column(inner, 16);
    _content = new DefinableArea(_controller, inner);
    _content->setObjectName(QStringLiteral("material-content"));
    column()->addWidget(_content);
    return l;
}

void StudyMaterialScreen::_addHead(QVBoxLayout *l, const Library &library, const Object &set, const QString &activity,
                                   const Array &visible, bool sourceChanged)
{
    // 1. The information line.
    l->addWidget(_infoLine(library, set, activity));

    // 2. The format switcher.
    bool switchable = false;
    for (const auto &f : study_material::formats)
        switchable = switchable || activity == QLatin1String(f.activity);
    if (switchable) {
        if (!_switcher)
            _switcher = new FormatSwitcher(_controller, _setId, false);
        l->addWidget(_switcher);
        _switcher->show();
    }

    // 3. The glossary's coverage.
    if (activity == QLatin1String("Glosario"))
        l->addWidget(new GlossaryCoverage(_controller, _setId));

    // 4. Listening to a summary.
    if (activity == QLatin1String("Resumen") && !visible.empty()) {
        auto *listen = new ListenButton(speech_service::summarySpeech(visible), library.appLanguage);
        listen->setObjectName(QStringLiteral("material-listen"));
        l->addWidget(listen, 0, Qt::AlignLeft);
    }

    // 5. The received note and the change warning.
    if (const std::optional<QString> note = study_material::receivedNote(set)) {
        auto *message = new InlineMessage(*note, MessageTone::info);
        message->setObjectName(QStringLiteral("material-received"));
        l->addWidget(message);
    }
    if (sourceChanged) {
        auto *warning = new InlineMessage(
            QStringLiteral("La fuente cambió o ya no está disponible. Este material conserva el texto usado al generarlo."),
            MessageTone::warning);
        warning->setObjectName(QStringLiteral("material-changed"));
        l->addWidget(warning);
    }

    // 6. The notices.
    const Object *result = resultOf(set);
    const QStringList notices = study_quality::condenseNotices(result ? text(*result, "notice") : QString());
    auto *noticesButton = new NoticesButton(notices);
    noticesButton->setObjectName(QStringLiteral("material-notices"));
    l->addWidget(noticesButton, 0, Qt::AlignLeft);
}

void StudyMaterialScreen::_dropItems()
{
    _items = nullptr;
    _itemsLayout = nullptr;
    _waiting = nullptr;
    _itemWidgets.clear();
    _lastItemWidget = nullptr;
    _built = 0;
    _shown = 0;
    _itemCount = 0;
    _visible = Array();
    _itemSources.clear();
}

void StudyMaterialScreen::_addItems(QVBoxLayout *l, const Array &visible,
                                    std::vector<std::pair<QString, std::optional<QString>>> itemSources, int spacing,
                                    int keep)
{
    _items = new TextBox;
    _items->setObjectName(QStringLiteral("material-items"));
    _itemsLayout = panel::column(_items, spacing);
    _itemCount = int(visible.size());
    _visible = visible;
    _itemSources = std::move(itemSources);
    l->addWidget(_items);
    _appendItems([this, keep](QWidget *) { return _built < keep; }, false);
}

void StudyMaterialScreen::_addTail(QVBoxLayout *l, const Library &library, const Object &set, bool connections,
                                   const Array *sources)
{
    // The connections and the concept network, after what the set is made
    // of: the map, the cards or the text open in view, with these below them.
    if (connections) {
        if (!_connections)
            _connections = new ConnectionsSection(_controller, _setId);
        else
            _connections->refresh();
        l->addWidget(_connections);
        _connections->setVisible(_connections->showsSomething());
    }

    // The concept network of 3 sources or more.
    if (sources && sources->size() >= 3)
        l->addWidget(_networkButton(), 0, Qt::AlignLeft);

    // The sources.
    if (sources)
        l->addWidget(_sources(library, set));
}

void StudyMaterialScreen::_showContent(int scrolled, QWidget *shownFirst)
{
    // On screen, the new content shows in the next frame, laid out.
    if (isVisible()) {
        _content->show();
        _layOutNow();
        _fillView(0);
    }
    // A map or a deck opens whole in view (as much of it as the window
    // holds), the line above it scrolled away when need be.
    if (_builds == 1 && shownFirst)
        panel::revealWhenLaidOut(scrollArea(), {shownFirst});
    if (scrolled > 0) {
        QPointer<QScrollBar> bar(scrollArea()->verticalScrollBar());
        QTimer::singleShot(0, this, [bar, scrolled] {
            if (bar)
                bar->setValue(scrolled);
        });
    }
}

QWidget *StudyMaterialScreen::_infoLine(const Library &library, const Object &set, const QString &activity)
{
    auto *info = new QWidget;
    auto *il = new QHBoxLayout(info);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(10);
    auto *badge = new TypeBadge(activity);
    badge->setFixedSize(36, 36);
    il->addWidget(badge, 0, Qt::AlignVCenter);
    auto *line = new shell_parts::PlainText(study_material::infoLine(library, set), AppType::bodySmall(), Qt::AlignLeft,
                                            ColorRole::inkSoft);
    line->setObjectName(QStringLiteral("material-info"));
    il->addWidget(line, 1, Qt::AlignVCenter);
    return info;
}

QWidget *StudyMaterialScreen::_networkButton()
{
    QPointer<StudyMaterialScreen> self(this);
    auto *network = new AppButton(AppButton::Fields{QStringLiteral("Red de conceptos"), [self] {
                                                        if (!self)
                                                            return;
                                                        const Object *s = self->studySet();
                                                        if (!s)
                                                            return;
                                                        auto *screen = new ConceptNetworkScreen(
                                                            self->_controller, study_material::setTitle(*s),
                                                            study_material::sourcePages(self->_controller.library(), *s));
                                                        if (core::Navigator *nav = core::Navigator::of(self))
                                                            (void)nav->push(screen);
                                                        else
                                                            delete screen;
                                                    },
                                                    QStringLiteral("hub"), false, AppButtonVariant::ghost});
    network->setObjectName(QStringLiteral("material-network"));
    return network;
}

QWidget *StudyMaterialScreen::_mindMapOf(const QString &title, const Array &visible)
{
    QPointer<StudyMaterialScreen> self(this);
    MindMapView::Fields fields{title, visible,
                               [self](const Object &item) {
                                   const Object *s = self ? self->studySet() : nullptr;
                                   return s ? study_material::sourceName(self->_controller.library(), *s, item)
                                            : QString();
                               },
                               &_controller.library(),
                               [self](const QString &pageId) {
                                   if (self)
                                       (void)self->openPage(pageId);
                               }};
    // A page whose concept no item names is on the map all the same.
    if (const Object *set = studySet())
        if (const Array *sources = listOf(*set, "sources"))
            fields.pages = *sources;
    if (_mindMap) {
        _mindMap->setFields(std::move(fields));
    } else {
        _mindMap = new MindMapView(std::move(fields));
        _mindMap->setObjectName(QStringLiteral("material-mind-map"));
    }
    return _mindMap;
}

void StudyMaterialScreen::_appendItems(const std::function<bool(QWidget *)> &more, bool hidden)
{
    const Object *set = studySet();
    if (!set || !_itemsLayout || (_built >= _itemCount && _shown >= _built) || !more(nullptr))
        return;
    // Added to a page on screen, an item shows now rather than after the
    // events already waiting (a frame among them), at the size the layout
    // will give it: shown at any other, it would lay its texts out for it.
    const bool onScreen = _items->isVisible();
    const int width = _items->width();
    QWidget *added = nullptr;
    const auto place = [&] {
        if (onScreen && width > 0)
            added->resize(width, heightAt(added, width));
    };
    // Items built hidden wait in a hidden box of their own and show first,
    // all together: showing a widget lays out every layout above it, so the
    // page is laid out once for the box, not once for each of its items.
    if (!hidden && _shown < _built) {
        for (; _shown < _built; ++_shown) {
            if (added)
                (void)more(added);
            added = _itemWidgets[size_t(_shown)];
        }
        if (_waiting) {
            if (onScreen && width > 0)
                _waiting->resize(width, heightAt(_waiting, width));
            _waiting->show();
            _waiting = nullptr;
        }
    }
    if (_shown >= _built || hidden) {
        const QString activity = study_material::activityOf(*set);
        while (_built < _itemCount && (!added || more(added))) {
            const auto &[sourceName, openSource] = _itemSources[size_t(_built)];
            added = _readingItem(_visible[size_t(_built)].get_object(), _built, activity, sourceName, openSource);
            if (hidden) {
                if (!_waiting) {
                    _waiting = new TextBox;
                    panel::column(_waiting, _itemsLayout->spacing());
                    // Hidden explicitly, the layout leaves it out until it is shown.
                    _waiting->hide();
                    _itemsLayout->addWidget(_waiting);
                }
                _waiting->layout()->addWidget(added);
                place();
            } else {
                _itemsLayout->addWidget(added);
                place();
                if (onScreen)
                    added->show();
            }
            _itemWidgets.push_back(added);
            _chainTabStops(added);
            ++_built;
            if (!hidden)
                _shown = _built;
        }
    }
    if (onScreen && !hidden)
        _layOutNow();
}

void StudyMaterialScreen::_chainTabStops(QWidget *item)
{
    // A widget joins the window's focus chain at its end: an item built after
    // the sections below it would be reached after them, or after whatever
    // else the window made meanwhile. Its widgets go, in their order, after
    // the last of the item before it (the first item's after the stop before
    // the list). Those that take no focus move too, each taking Tab focus
    // for its move (the chain moves no other): left at the chain's end, they
    // would pile up between each new item and the one before it, and every
    // move walks over them.
    QWidget *before = _lastItemWidget;
    if (!before) {
        for (QWidget *w = _items->previousInFocusChain(); w != _items && isAncestorOf(w); w = w->previousInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus) {
                before = w;
                break;
            }
    }
    QList<QWidget *> chain{item};
    for (QWidget *w = item->nextInFocusChain(); w != item && item->isAncestorOf(w); w = w->nextInFocusChain())
        chain.append(w);
    // Whether it took Tab focus for the move.
    const auto movable = [](QWidget *w) {
        if (w->focusPolicy() != Qt::NoFocus || w->focusProxy())
            return false;
        w->setFocusPolicy(Qt::TabFocus);
        return true;
    };
    for (QWidget *w : chain) {
        if (before) {
            const bool first = movable(before);
            const bool second = movable(w);
            QWidget::setTabOrder(before, w);
            if (first)
                before->setFocusPolicy(Qt::NoFocus);
            if (second)
                w->setFocusPolicy(Qt::NoFocus);
        }
        before = w;
    }
    _lastItemWidget = before;
}

void StudyMaterialScreen::_layOutNow()
{
    // A layout that changes tells the layout above it in the next round of
    // events, one widget a round, and each lays its widgets out in the room
    // it had: a frame drawn between two rounds shows the sections above a
    // grown list squeezed into the page's old height. Here every layout from
    // the items up hears of the change at once, and then the page takes its
    // new height and is laid out from the top down, before any frame.
    QWidget *page = scrollArea()->widget();
    if (_layingOut || !page || !isVisible())
        return;
    _layingOut = true;
    QList<QWidget *> down;
    for (QWidget *w = _items ? _items.data() : page; w; w = w->parentWidget()) {
        down.prepend(w);
        if (w == page)
            break;
        w->updateGeometry();
    }
    if (layout())
        layout()->activate();
    // The scroll area fits the page to the content's height at its width.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scrollArea(), &request);
    for (QWidget *w : down)
        if (w->layout())
            w->layout()->activate();
    _layingOut = false;
}

QWidget *StudyMaterialScreen::_cards(const Array &visible)
{
    QPointer<StudyMaterialScreen> self(this);
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("material-cards"));
    auto *l = panel::column(box, 16);
    SegmentedPills<QString>::Options modes;
    for (const auto &m : study_material::cardModes)
        modes.emplace_back(QString::fromLatin1(m.mode), QString::fromUtf8(m.label));
    auto *pills = new SegmentedPills<QString>(std::move(modes), _cardMode, [self](const QString &mode) {
        if (self)
            self->setCardMode(mode);
    });
    pills->setObjectName(QStringLiteral("material-card-modes"));
    l->addWidget(pills, 0, Qt::AlignLeft);

    const QString setId = _setId;
    if (_cardMode == QLatin1String("deck")) {
        if (_deck) {
            _deck->setItems(visible);
        } else {
            FlashcardDeck::Fields fields;
            fields.items = visible;
            fields.sourceName = [self, setId](const Object &card) {
                const Object *set = self ? self->studySet() : nullptr;
                return set ? sourceNameIn(PageIndex(self->_controller.library()), *set, card) : QString();
            };
            // The card's position among the set's cards as they are now.
            fields.onEdit = [self](const Object &card) {
                const Object *set = self ? self->studySet() : nullptr;
                if (!set)
                    return;
                const Array now = study_material::visibleItems(*set);
                for (size_t i = 0; i < now.size(); ++i)
                    if (now[i].get_object() == card) {
                        (void)self->_edit(int(i), QStringLiteral("answer"));
                        return;
                    }
            };
            _deck = new FlashcardDeck(std::move(fields));
        }
        l->addWidget(_deck);
        _deck->show();
    } else if (_cardMode == QLatin1String("write")) {
        if (!_written) {
            WrittenAnswers::Fields fields;
            fields.items = visible;
            fields.language = _controller.library().effectiveStudyLanguage();
            fields.controller = &_controller;
            fields.setId = _setId;
            _written = new WrittenAnswers(std::move(fields));
        }
        l->addWidget(_written);
        _written->show();
    }
    return box;
}

QWidget *StudyMaterialScreen::_readingItem(const Object &item, int position, const QString &activity,
                                           const QString &sourceName, const std::optional<QString> &openSource)
{
    const bool card = activity == QLatin1String("Tarjetas");
    const QString field = card ? QStringLiteral("answer") : QStringLiteral("body");
    const AppColors c = colors();
    QPointer<StudyMaterialScreen> self(this);

    auto *box = new TextBox;
    box->setObjectName(QStringLiteral("material-item-") + QString::number(position));
    auto *l = panel::column(box, 8);

    // The head line.
    auto *head = new TextBox;
    auto *hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(4);
    const QString heading = card ? text(item, "question") : text(item, "heading");
    auto *title = readingText(heading, AppType::title(), c.ink);
    title->setObjectName(QStringLiteral("material-heading"));
    hl->addWidget(title, 1);
    std::function<void()> openAction;
    if (openSource) {
        const QString id = *openSource;
        openAction = [self, id] {
            if (self)
                (void)self->openPage(id);
        };
    }
    auto *source = new SourceInfoButton(sourceName, text(item, "evidence"), openAction);
    source->setObjectName(QStringLiteral("material-source-") + QString::number(position));
    hl->addWidget(source, 0, Qt::AlignTop);
    auto *edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Editar"), [self, position, field] {
        if (self)
            (void)self->_edit(position, field);
    });
    edit->setObjectName(QStringLiteral("material-edit-") + QString::number(position));
    hl->addWidget(edit, 0, Qt::AlignTop);
    l->addWidget(head);

    // Cards: "Voltear" or "Ocultar respuesta".
    const bool shown = !card || _flipped.contains(position);
    if (card) {
        auto *flip = new TextButton(shown ? QStringLiteral("Ocultar respuesta") : QStringLiteral("Voltear"),
                                    [self, position] {
                                        if (self)
                                            self->toggleFlip(position);
                                    });
        flip->setObjectName(QStringLiteral("material-flip-") + QString::number(position));
        l->addWidget(flip, 0, Qt::AlignLeft);
    }

    if (shown) {
        auto *body = readingText(text(item, field.toStdString()), AppType::bodyLarge(), c.ink);
        body->setObjectName(QStringLiteral("material-body"));
        l->addWidget(body);
        if (const QString explanation = text(item, "explanation"); !explanation.isEmpty())
            l->addWidget(readingText(explanation, AppType::bodySmall(), c.inkSoft));
        for (const QString &point : textsOf(item, "keyPoints"))
            l->addWidget(readingText(QStringLiteral("• ") + point, AppType::bodyMedium(), c.ink));
        QStringList byline;
        for (const char *key : {"author", "work", "year"})
            if (const QString part = text(item, key); !part.isEmpty())
                byline.append(part);
        if (!byline.isEmpty()) {
            TextStyle italic = AppType::bodySmall();
            italic.font.setItalic(true);
            l->addWidget(readingText(byline.join(QStringLiteral(" · ")), italic, c.inkSoft));
        }
    }
    if (!card)
        return box;
    auto *cardBox = new AppCard(box);
    cardBox->setObjectName(QStringLiteral("material-card-") + QString::number(position));
    return cardBox;
}

QWidget *StudyMaterialScreen::_sources(const Library &library, const Object &set)
{
    const Array *sources = listOf(set, "sources");
    bool visual = false;
    for (const Value &v : *sources)
        if (const Object *s = v.if_object())
            if (const Value *vt = s->if_contains("visualText"); vt && !vt->is_null())
                visual = true;
    QPointer<StudyMaterialScreen> self(this);
    const QString setId = _setId;
    auto *section = new Expandable(
        visual ? QStringLiteral("Fuentes e interpretación visual") : QStringLiteral("Apuntes originales usados"), true,
        [self, setId]() -> QWidget * {
            auto *box = new QWidget;
            auto *l = panel::column(box, 16);
            if (!self)
                return box;
            const Library &library = self->_controller.library();
            const Object *set = StudyRepository::findSet(library, setId);
            const Array *sources = set ? listOf(*set, "sources") : nullptr;
            if (!sources)
                return box;
            const PageIndex index(library);
            const AppColors c = self->colors();
            int n = 0;
            for (const Value &v : *sources) {
                const Object *s = v.if_object();
                if (!s)
                    continue;
                auto *entry = new QWidget;
                entry->setObjectName(QStringLiteral("material-source-entry-") + QString::number(n++));
                auto *el = panel::column(entry, 6);
                if (const Value *image = s->if_contains("pdfImage"); image && image->is_string())
                    el->addWidget(new SourcePicture(json::qstr(image->get_string())));
                el->addWidget(new shell_parts::PlainText(sourceTitleIn(index, *s), AppType::labelLarge(), Qt::AlignLeft,
                                                         ColorRole::inkSoft));
                el->addWidget(readingText(text(*s, "text"), AppType::bodyMedium(), c.ink));
                l->addWidget(entry);
            }
            return box;
        });
    section->setObjectName(QStringLiteral("material-sources"));
    Q_UNUSED(library);
    return section;
}

QCoro::Task<void> StudyMaterialScreen::openPage(QString pageId)
{
    auto opening = editor_screen::openPage(this, _controller, pageId);
    co_await std::move(opening);
}

QCoro::Task<void> StudyMaterialScreen::_edit(int position, QString field)
{
    // The item as it is now.
    QString current;
    {
        const Object *set = studySet();
        const Array items = set ? study_material::visibleItems(*set) : Array();
        if (position < 0 || size_t(position) >= items.size())
            co_return;
        current = text(items[size_t(position)].get_object(), field.toStdString());
    }
    auto *controller = new TextController(current);
    auto sheet = core::showAppSheet<QString>(this, [controller](QWidget *) -> QWidget * {
        auto *box = new QWidget;
        auto *l = panel::column(box, 16);
        l->addWidget(new SectionHeader(QStringLiteral("Editar material")));
        AppTextField::Fields fields;
        fields.controller = controller;
        fields.label = QStringLiteral("Contenido");
        fields.maxLines = 5;
        auto *input = new AppTextField(fields);
        input->setObjectName(QStringLiteral("material-edit-field"));
        l->addWidget(input);
        auto *save = new AppButton(QStringLiteral("Guardar"), {}, AppButtonVariant::primary);
        save->setObjectName(QStringLiteral("material-edit-save"));
        save->setOnPressed([save, controller] { core::closeOverlay(save, controller->text()); });
        l->addWidget(save, 0, Qt::AlignRight);
        return box;
    });
    auto [alive, value] = co_await core::awaitFor(this, std::move(sheet));
    // The field's text is released a moment after the sheet has gone.
    QTimer::singleShot(kEditReleaseMs, controller, &QObject::deleteLater);
    if (!alive || !value)
        co_return;
    // The set is found again by its id: another may have been inserted first meanwhile.
    const QString edit = *value;
    bool edited = false;
    _controller.changeStudySet(_setId, [&](Object &set) {
        Value *result = set.if_contains("result");
        Value *items = result && result->is_object() ? result->as_object().if_contains("items") : nullptr;
        if (!items || !items->is_array())
            return false;
        int seen = 0;
        for (Value &v : items->as_array()) {
            if (v.is_object() && study_quality::isStudyItem(v) && seen++ == position) {
                v.as_object()[field.toStdString()] = json::val(edit);
                edited = true;
                return true;
            }
        }
        return false;
    });
    if (edited)
        _rebuild();
}

// ---- the format switcher ----

FormatSwitcher::FormatSwitcher(NotesController &controller, QString setId, bool onAccent, QWidget *parent)
    : KitWidget(parent), _controller(controller), _setId(std::move(setId)), _onAccent(onAccent)
{
    setObjectName(QStringLiteral("format-switcher"));
    auto *flow = new FlowLayout(8, 8, this);
    flow->setContentsMargins(0, 0, 0, 0);
    _label = new AppText(QStringLiteral("Ver como"), AppType::labelLarge());
    // The label stands on the chips' middle line.
    auto *labelBox = new QWidget;
    auto *labelColumn = new QVBoxLayout(labelBox);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    labelColumn->addStretch(1);
    labelColumn->addWidget(_label);
    labelColumn->addStretch(1);
    labelBox->setFixedHeight(ChoiceChip::height);
    flow->addWidget(labelBox);
    QPointer<FormatSwitcher> self(this);
    // A page closed and waiting to be deleted still hears of a change of
    // language or theme, by when its library may be gone.
    QPointer<NotesController> library(&controller);
    for (const auto &f : study_material::formats) {
        const QString activity = QString::fromUtf8(f.activity);
        auto *chip = new ChoiceChip(
            QString::fromUtf8(f.label),
            [self, library, activity] {
                if (!self || !library)
                    return false;
                const Object *set = StudyRepository::findSet(library->library(), self->_setId);
                return set && study_material::activityOf(*set) == activity;
            },
            [self, activity] {
                if (self)
                    (void)self->_open(activity);
            });
        chip->setCheckMark(false);
        chip->setLook(_onAccent ? ChipLook::onAccentArea : ChipLook::plain);
        chip->setObjectName(QStringLiteral("format-") + activity);
        flow->addWidget(chip);
        _chips.emplace_back(activity, chip);
    }
    themeChanged();
}

ChoiceChip *FormatSwitcher::chip(const QString &activity) const
{
    for (const auto &[a, chip] : _chips)
        if (a == activity)
            return chip;
    return nullptr;
}

void FormatSwitcher::retranslate() { _sync(); }

void FormatSwitcher::themeChanged()
{
    // On the accent the label takes the area's ink in the light theme; the
    // dark theme's soft accent keeps the secondary ink readable.
    const bool dark = theme::of(this)->brightness == Brightness::dark;
    static_cast<AppText *>(_label)->setColorRole(_onAccent && !dark ? accent_area::inkRole(this) : ColorRole::inkSoft);
}

void FormatSwitcher::_sync()
{
    for (const auto &[a, chip] : _chips) {
        chip->setEnabled(!_busy);
        chip->sync();
    }
}

QCoro::Task<void> FormatSwitcher::_open(QString activity)
{
    const Object *set = StudyRepository::findSet(_controller.library(), _setId);
    if (_busy || !set || study_material::activityOf(*set) == activity)
        co_return;
    _busy = true;
    _sync();
    QPointer<FormatSwitcher> self(this);
    NotesController &controller = _controller;
    const Object copy = *set;
    std::optional<Object> other;
    std::optional<QString> failure;
    try {
        auto opening = StudyRepository::of(controller).otherFormat(copy, activity);
        other = co_await std::move(opening);
    } catch (const FormatError &e) {
        failure = e.message(); // a failed save among them
    } catch (...) {
        failure = QStringLiteral("No se pudo abrir este formato.");
    }
    if (failure) {
        // The current set stays shown, and the person learns why.
        if (self) {
            core::showAppSnack(self, *failure);
            self->_busy = false;
            self->_sync();
        }
        co_return;
    }
    if (!self)
        co_return;
    if (!other) {
        core::showAppSnack(self, QStringLiteral("Algunas páginas cambiaron desde que se prepararon. Prepáralas de nuevo "
                                                "desde Estudio para verlas en este formato."));
        self->_busy = false;
        self->_sync();
        co_return;
    }
    const QString otherId = text(*other, "id");
    QWidget *viewer = self->parentWidget();
    while (viewer && study_material::shownSetId(viewer).isEmpty())
        viewer = viewer->parentWidget();
    core::Navigator *navigator = core::Navigator::of(self);
    QWidget *page = viewer && navigator ? study_material::screen(controller, otherId) : nullptr;
    if (page && !navigator->replaceRoute(viewer, page))
        delete page;
    if (self) {
        self->_busy = false;
        self->_sync();
    }
}
