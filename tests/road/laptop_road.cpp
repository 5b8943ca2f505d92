// The laptop road of the stand-in driver library (script "laptop"): a
// student's walk on a laptop's screen, the pointer and the keys going through
// the window as the platform sends them, and what is in view after each
// action. Every check is reported as "key=value"; a part that fails is
// reported and the road goes on from home with the next part.
#include "road_steps.h"

#include "account_service.h"
#include "app_language.h"
#include "controller.h"
#include "handwriting/ink_geometry.h"
#include "page_painter.h"
#include "screens/editor/editor_screen.h"
#include "screens/editor/page_viewer.h"
#include "screens/study/study_screen.h"
#include "screens/home/home_screen.h"
#include "math/math_text.h"
#include "screens/home/shell_parts.h"
#include "screens/study/quiz_game.h"
#include "ui/components/answer_tile.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/section_header.h"
#include "ui/components/pressable.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QWindow>


namespace road_steps {

namespace {

QWindow *handle() { return mainWindow->windowHandle(); }

QPoint centreOf(QWidget *w) { return w->mapTo(mainWindow.data(), w->rect().center()); }

// Whether a click at the widget's centre reaches it: shown whole, and no
// other view over that point.
bool inView(QWidget *w)
{
    if (!whole(w))
        return false;
    QWidget *hit = mainWindow->childAt(centreOf(w));
    return hit && (hit == w || w->isAncestorOf(hit));
}

// Whether the title of the screen's top bar shows whole: large under the
// tool-bar row, or small in it.
bool barTitleWhole()
{
    for (AppTopBar *bar : mainWindow->findChildren<AppTopBar *>())
        if (bar->isVisible() && !bar->title().isEmpty()
            && bar->titleStyle().font.pixelSize() != AppType::titleMedium().font.pixelSize()
            && bar->titleRect().top() < bar->expandedTitleTop())
            return false;
    return true;
}

// The text a kit view shows.
QString textOf(QWidget *w)
{
    if (auto *t = qobject_cast<AppText *>(w))
        return t->shownText();
    if (auto *t = qobject_cast<ElidedLabel *>(w))
        return t->shownText();
    if (auto *t = qobject_cast<shell_parts::PlainText *>(w))
        return t->text();
    if (auto *t = qobject_cast<AppButton *>(w))
        return t->shownLabel();
    if (auto *t = qobject_cast<MathMarkdown *>(w))
        return t->text();
    if (auto *t = qobject_cast<QLabel *>(w))
        return t->text();
    return {};
}

// Every text shown inside the widget, in the order of its views.
QStringList textsIn(QWidget *w)
{
    QStringList out;
    for (QWidget *c : w->findChildren<QWidget *>())
        if (c->isVisible() && !textOf(c).isEmpty())
            out << textOf(c);
    return out;
}

// The pointer's click where the widget stands once it has stopped moving,
// sent to the window: whatever is at that point gets it.
QCoro::Task<> press(QWidget *w)
{
    QPointer<QWidget> target(w);
    QPoint where = centreOf(w);
    for (int i = 0; i < 60 && target; ++i) {
        co_await QCoro::sleepFor(80ms);
        if (!target)
            break;
        const QPoint now = centreOf(target);
        if (now == where)
            break;
        where = now;
    }
    if (!target)
        throw Failure("gone before the click");
    QTest::mouseClick(handle(), Qt::LeftButton, {}, where);
}

QCoro::Task<> pressNamed(const char *key)
{
    QWidget *w = co_await shown(key);
    co_await press(w);
}

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(handle(), k, modifiers); }

void typeText(const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, handle(), Qt::Key(0), QString(c), Qt::NoModifier);
}

void check(const char *name, bool ok) { report(QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(ok ? 1 : 0)); }

// Whether the widget stands in view once what the last action changed is
// laid out (and scrolled, when the screen scrolls to it).
QCoro::Task<bool> comesIntoView(const char *key, int ms = 3000)
{
    co_await QCoro::sleepFor(500ms);
    const QString name = QString::fromLatin1(key);
    const auto seen = [name] {
        for (QWidget *w : mainWindow->findChildren<QWidget *>(name))
            if (w->isVisible() && inView(w))
                return true;
        return false;
    };
    co_return co_await until(seen, ms);
}

// Where a scroll area stands, across and down.
QPoint scrolledTo(const QScrollArea *area)
{
    return QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
}

// The property that holds where the road itself last scrolled an area to.
constexpr const char *byTheRoad = "laptopRoadScrolledTo";

// Scrolls to the widget as a person does, again once a top bar that shrinks
// while the page scrolls has settled. Each area is marked with where the
// person left it.
QCoro::Task<> scrollTo(QWidget *w)
{
    QPointer<QWidget> target(w);
    for (int i = 0; i < 2 && target; ++i) {
        for (QWidget *p = target->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p))
                area->ensureWidgetVisible(target, 0, 64);
        co_await QCoro::sleepFor(300ms);
    }
    for (QWidget *p = target ? target->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            area->setProperty(byTheRoad, scrolledTo(area));
}

// Back to the home route, closing whatever is open.
QCoro::Task<> home()
{
    core::Navigator *navigator = mainWindow->findChild<core::Navigator *>();
    for (int i = 0; navigator && navigator->depth() > 1 && i < 10; ++i) {
        navigator->pop();
        co_await QCoro::sleepFor(100ms);
    }
    const auto settled = [navigator] { return !navigator || !navigator->isTransitioning(); };
    co_await until(settled, 5000);
}

// Opens the study tab's tool of the identifier by its card.
QCoro::Task<> openStudyTool(const char *key)
{
    co_await pressNamed("tour-study-tab");
    QWidget *tool = co_await shown(key);
    co_await scrollTo(tool);
    co_await press(tool);
}

// Opens the choice of pages for a quiz from the study tab's formats.
QCoro::Task<> openQuizChoice()
{
    co_await pressNamed("tour-study-tab");
    QWidget *formats = co_await shown("tour-study-formats");
    co_await scrollTo(formats);
    co_await pressNamed("format-Quiz");
    co_await shown("study-screen");
}

// Opens the notebook of the title from the library's cards.
QCoro::Task<> openNotebook(QString title)
{
    co_await pressNamed("home-tab-notes");
    const auto card = [&title] {
        for (QWidget *w : visibleNamed("notebook-open"))
            if (w->accessibleName() == title)
                return w;
        return static_cast<QWidget *>(nullptr);
    };
    const auto listed = [&card] { return card() != nullptr; };
    co_await until(listed, 10000);
    QWidget *open = card();
    if (!open)
        throw Failure("no notebook " + title.toStdString());
    co_await scrollTo(open);
    co_await press(open);
}

QString lookName() { return qEnvironmentVariable("VELORA_ROAD_LOOK"); }

// How many lines of text a view shows (one for the views that never wrap).
int linesOf(QWidget *w)
{
    qreal line = 0;
    if (auto *t = qobject_cast<AppText *>(w))
        line = t->paintedStyle().lineHeight;
    else if (auto *t = qobject_cast<shell_parts::PlainText *>(w))
        line = t->style().lineHeight;
    else if (auto *t = qobject_cast<QLabel *>(w); t && t->wordWrap())
        line = t->fontMetrics().lineSpacing();
    else if (qobject_cast<MathMarkdown *>(w))
        line = w->fontMetrics().lineSpacing();
    return line > 0 ? std::max(1, int(std::lround(w->height() / line))) : 1;
}

// The lines of words and the controls that an edge of a scrolling view runs
// through: the top of the view, under the screen's top bar, and its sides
// (a tile of a strip half out at the right). Each is seen whole or not at
// all. Left out: what is taller or wider than the view (nothing shows it
// whole), texts of several lines (a paragraph may run on under the edge),
// the views a person scrolled themselves and left there, and the bottom of
// a page taller than the window, which runs through whatever stands at the
// fold (what comes next has its own checks that it is in view).
QStringList cutByViewEdges()
{
    QStringList out;
    for (QScrollArea *area : mainWindow->findChildren<QScrollArea *>()) {
        if (!area->isVisible() || !area->widget() || area->property(byTheRoad) == QVariant(scrolledTo(area)))
            continue;
        QWidget *viewport = area->viewport();
        const QRect view(viewport->mapTo(mainWindow.data(), QPoint()), viewport->size());
        for (QWidget *w : area->widget()->findChildren<QWidget *>()) {
            auto *control = qobject_cast<Pressable *>(w);
            const bool isControl = control && control->hasOnTap();
            if (!w->isVisible() || (!isControl && (textOf(w).isEmpty() || linesOf(w) > 1)))
                continue;
            const QRect r(w->mapTo(mainWindow.data(), QPoint()), w->size());
            if (!r.intersects(view) || r.height() >= view.height() || r.width() >= view.width())
                continue;
            QStringList edges;
            if (r.top() < view.top())
                edges << QStringLiteral("top");
            if (r.left() < view.left())
                edges << QStringLiteral("left");
            if (r.right() > view.right())
                edges << QStringLiteral("right");
            if (!edges.isEmpty())
                out << QStringLiteral("%1[%2]@%3").arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                               : w->objectName(),
                                                     textOf(w).left(24), edges.join(u'+'));
        }
    }
    out.removeDuplicates();
    return out;
}

// Reports what the view's edges cut on the screen shown, under the key
// "cut-<where>".
void checkEdges(const QString &where) { report(QStringLiteral("cut-") + where + u'=' + cutByViewEdges().join(u'|')); }

// A picture of the window, and what the view's edges cut in it.
QCoro::Task<> picture(const char *area, const char *what)
{
    const QString name = QLatin1String(area) + u'/' + QLatin1String(what);
    co_await shot(name + u'-' + lookName());
    checkEdges(QString(name).replace(u'/', u'-'));
}

// The controls that show an icon alone and lack a name for the pointer or
// for a screen reader, and any control without a name at all.
QStringList unnamedIconControls()
{
    QStringList out;
    for (Pressable *p : mainWindow->findChildren<Pressable *>()) {
        if (!p->isVisible() || !p->hasOnTap() || !whole(p))
            continue;
        const QByteArray kind = p->metaObject()->className();
        const bool iconOnly = kind == "IconButton" || kind == "ToolbarButton" || kind == "RecordControl" || kind == "ListenControl";
        if (p->accessibleName().isEmpty() || (iconOnly && p->toolTip().isEmpty()))
            out << p->objectName() + u'[' + QString::fromLatin1(kind) + u']';
    }
    return out;
}

// The tool bar's controls that look the same: the pairs whose glyphs (the
// middle of each button, where its icon is drawn) are the same picture.
QStringList lookAlike(QWidget *bar)
{
    // Each glyph as the pixels that stand out from what is behind it, 28 by
    // 28 about the button's middle, as the bar is drawn.
    const QImage drawn = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = drawn.devicePixelRatio();
    QList<std::pair<QString, QList<bool>>> glyphs;
    for (Pressable *p : bar->findChildren<Pressable *>()) {
        if (!p->isVisible() || !p->hasOnTap() || p->width() < 28 || p->height() < 28)
            continue;
        const QPoint middle = p->mapTo(bar, p->rect().center());
        const int backdrop = qGray(drawn.pixel(QPoint(middle.x() - 14, middle.y() - 14) * ratio));
        QList<bool> ink;
        for (int y = -14; y < 14; ++y)
            for (int x = -14; x < 14; ++x)
                ink << (std::abs(qGray(drawn.pixel(QPoint(middle.x() + x, middle.y() + y) * ratio)) - backdrop) > 60);
        glyphs.append({p->objectName(), ink});
    }
    // Two glyphs look alike when, at some shift of a pixel or two, nine
    // tenths of the pixels inked in either are inked in both.
    const auto alike = [](const QList<bool> &a, const QList<bool> &b) {
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy) {
                int either = 0, both = 0;
                for (int y = 2; y < 26; ++y)
                    for (int x = 2; x < 26; ++x) {
                        const bool ia = a[y * 28 + x], ib = b[(y + dy) * 28 + x + dx];
                        either += ia || ib;
                        both += ia && ib;
                    }
                if (either > 20 && both * 10 >= either * 9)
                    return true;
            }
        return false;
    };
    QStringList out;
    for (int i = 0; i < glyphs.size(); ++i)
        for (int j = i + 1; j < glyphs.size(); ++j)
            if (alike(glyphs[i].second, glyphs[j].second))
                out << glyphs[i].first + u'=' + glyphs[j].first;
    return out;
}

// ---- the parts of the road ----

// The library tour: a second click where "Siguiente" was goes on to the
// third step.
QCoro::Task<> tourPart()
{
    QWidget *next = co_await shown("tour-next", 30000);
    const QPoint spot = centreOf(next);
    const QRect skipBefore = QRect((co_await shown("tour-skip"))->mapTo(mainWindow.data(), QPoint()),
                                   (co_await shown("tour-skip"))->size());
    co_await press(next);
    const auto second = [] {
        QWidget *count = mainWindow->findChild<QWidget *>(QStringLiteral("tour-step-count"));
        return count && count->isVisible() && count->property("text").toString().contains(u'2');
    };
    if (!co_await until(second, 10000))
        throw Failure("the tour did not reach its second step");
    co_await QCoro::sleepFor(700ms); // the card's move
    QWidget *there = mainWindow->childAt(spot);
    report(QStringLiteral("tour-second-spot=") + (there ? there->objectName() + u'/' + there->parentWidget()->objectName() : QString()));
    QWidget *skip = co_await shown("tour-skip");
    check("tour-skip-kept", QRect(skip->mapTo(mainWindow.data(), QPoint()), skip->size()) == skipBefore);
    QTest::mouseClick(handle(), Qt::LeftButton, {}, spot);
    const auto third = [] {
        QWidget *count = mainWindow->findChild<QWidget *>(QStringLiteral("tour-step-count"));
        return count && count->isVisible() && count->property("text").toString().contains(u'3');
    };
    check("tour-third-step", co_await until(third, 5000));
    key(Qt::Key_Escape);
    const auto closed = [] { return visibleNamed("tour-card").isEmpty(); };
    co_await until(closed, 5000);
    checkEdges(QStringLiteral("library"));
}

// The study screen: the notebooks' names under their covers, and the pages
// of the one chosen in view.
QCoro::Task<> studyScreenPart()
{
    co_await openQuizChoice();
    QStringList cut;
    for (ElidedLabel *name : mainWindow->findChildren<ElidedLabel *>(QStringLiteral("study-cover-title")))
        if (name->isVisible() && name->shownText() != name->text())
            cut << name->shownText();
    const bool named = !visibleNamed("study-cover-title").isEmpty();
    report(QStringLiteral("covers-cut=") + (named ? cut.join(u'|') : QStringLiteral("unnamed")));
    co_await picture("study", "covers");
    co_await pressNamed("study-cover-fotosintesis");
    QWidget *pages = co_await shown("study-pages");
    QWidget *heading = pages->findChild<SectionHeader *>();
    co_await QCoro::sleepFor(500ms);
    const auto headingSeen = [heading] { return heading && inView(heading); };
    check("study-pages-in-view", co_await until(headingSeen, 3000));
    // The first page of it too, clear of the bottom bar.
    const auto firstPageSeen = [] {
        for (QWidget *tile : mainWindow->findChildren<QWidget *>())
            if (tile->objectName().startsWith(QLatin1String("study-page-")) && tile->objectName() != QLatin1String("study-page-mode")
                && tile->isVisible())
                return inView(tile);
        return false;
    };
    check("study-first-page-in-view", co_await until(firstPageSeen, 3000));
    co_await picture("study", "pages");
    // Back up to the covers, as a person scrolls to them, for the notebook of the quiz.
    QWidget *biology = co_await shown("study-cover-biologia");
    co_await scrollTo(biology);
    co_await press(biology);
    co_await QCoro::sleepFor(300ms);
}

// A quiz prepared from the study screen: after an answer the feedback and
// "Siguiente" are in view and say where the answer comes from.
QCoro::Task<> quizPart()
{
    co_await pressNamed("study-primary");
    co_await shown("quiz-start", 180000);
    co_await pressNamed("quiz-start");
    co_await shown("answer-option-0", 10000);
    // A wrong answer, so that the right one is told.
    auto *game = mainWindow->findChild<QuizGame *>();
    const json::Object &question = game->questions().at(size_t(game->index())).as_object();
    const QString right = json::qstr(question.at("correctOptionId").as_string());
    int wrong = 0;
    const json::Array &options = question.at("options").as_array();
    while (wrong < int(options.size()) && json::qstr(options[size_t(wrong)].as_object().at("id").as_string()) == right)
        ++wrong;
    for (const json::Value &option : options)
        if (json::qstr(option.as_object().at("id").as_string()) == right)
            report(QStringLiteral("quiz-right=") + json::qstr(option.as_object().at("text").as_string()));
    const QByteArray tile = QStringLiteral("answer-option-%1").arg(wrong).toUtf8();
    co_await pressNamed(tile.constData());
    co_await shown("quiz-feedback");
    check("quiz-feedback-in-view", co_await comesIntoView("quiz-feedback"));
    check("quiz-next-in-view", co_await comesIntoView("quiz-next"));
    check("quiz-title-whole", barTitleWhole());
    // The right answer's tile, grown by the reveal, drawn whole inside its
    // grid (which cuts what its tiles draw beyond it).
    AnswerTile *rightTile = nullptr;
    for (AnswerTile *t : mainWindow->findChildren<AnswerTile *>())
        if (t->isVisible() && t->fields().correct)
            rightTile = t;
    const auto grown = [rightTile] { return rightTile && !rightTile->isAnimating() && rightTile->childScale() > 1; };
    const bool settled = co_await until(grown, 5000);
    check("quiz-right-tile-whole",
          settled && QRectF(rightTile->parentWidget()->rect())
                         .adjusted(-0.01, -0.01, 0.01, 0.01)
                         .contains(rightTile->childPicture().translated(rightTile->pos())));
    co_await picture("quiz", "answered");
    const QStringList said = textsIn(co_await shown("quiz-feedback"));
    report(QStringLiteral("quiz-feedback-texts=") + said.join(u'|'));
    const QString position = textOf(co_await firstNamed("quiz-position"));
    co_await pressNamed("quiz-next");
    const auto moved = [position] {
        const QList<QWidget *> now = visibleNamed("quiz-position");
        return !now.isEmpty() && textOf(now.first()) != position;
    };
    check("quiz-next-pressed", co_await until(moved, 5000));
}

// The same material as cards and as a mind map, each in view as it opens.
QCoro::Task<> formatsPart()
{
    // The quiz is left through its dialog, back to the intro's format chips.
    co_await pressNamed("quiz-game-back");
    co_await pressNamed("leave-confirm");
    co_await shown("study-screen");
    co_await pressNamed("study-primary");
    co_await shown("quiz-start", 60000);
    co_await pressNamed("format-Tarjetas");
    co_await shown("flashcard-deck", 20000);
    check("cards-in-view", co_await comesIntoView("flashcard"));
    co_await picture("material", "cards");
    co_await pressNamed("flashcard-flip");
    check("cards-rating-in-view", co_await comesIntoView("flashcards-knew"));
    QWidget *mapChip = co_await shown("format-Mapa mental");
    co_await scrollTo(mapChip);
    co_await press(mapChip);
    co_await shown("material-mind-map", 20000);
    check("mind-map-in-view", co_await comesIntoView("material-mind-map"));
    check("mind-map-title-whole", barTitleWhole());
    co_await picture("material", "mind-map");
}

// A math page explained: the explanation comes into view, with only the
// labels that have content; "Desde una página" lists the math page.
QCoro::Task<> mathPart()
{
    co_await openStudyTool("tool-functions");
    co_await shown("math-study-screen");
    auto *pending = co_await shownAs<InlineMessage>("math-study-pending");
    co_await press(pending->actionButton());
    co_await shown("math-page-screen");
    QWidget *explain = co_await shown("math-explain");
    co_await scrollTo(explain);
    co_await press(explain);
    co_await shown("math-exercise", 60000);
    check("explanation-in-view", co_await comesIntoView("math-exercise-title"));
    co_await picture("math", "explanation");
    QWidget *exercise = co_await shown("math-exercise");
    report(QStringLiteral("exercise-texts=") + textsIn(exercise).join(u'|'));
    co_await pressNamed("math-page-back");
    auto *tabs = co_await shownAs<SegmentedPillsBase>("math-study-tabs");
    co_await press(tabs->segment(3));
    auto *modes = co_await shownAs<SegmentedPillsBase>("math-check-mode");
    co_await press(modes->segment(1));
    const auto listed = [] { return !visibleNamed("math-check-page").isEmpty(); };
    co_await until(listed, 5000);
    auto *pages = qobject_cast<QComboBox *>(visibleNamed("math-check-page").value(0));
    QStringList entries;
    for (int i = 0; pages && i < pages->count(); ++i)
        entries << pages->itemText(i);
    report(QStringLiteral("check-pages=") + entries.join(u'|'));
    checkEdges(QStringLiteral("math-check"));
}

// The editor: every icon named; with the keyboard tool on, no two tools
// alike; Escape while typing ends the typing and a second one leaves; the
// math page's reading by its name in the page menu.
QCoro::Task<> editorPart()
{
    co_await pressNamed("home-tab-notes");
    QWidget *card = co_await firstNamed("notebook-open");
    co_await scrollTo(card);
    co_await press(card);
    co_await shown("editor-app-bar");
    report(QStringLiteral("unnamed-editor=") + unnamedIconControls().join(u'|'));
    co_await pressNamed("toolbar-page-text");
    co_await shown("page-text-editor");
    co_await QCoro::sleepFor(400ms);
    report(QStringLiteral("toolbar-alike=") + lookAlike(co_await shown("editor-toolbar")).join(u'|'));
    co_await picture("editor", "keyboard-tool");
    auto *field = qobject_cast<QTextEdit *>(co_await shown("page-text-editor"));
    co_await press(field);
    const auto focused = [field] { return field->hasFocus(); };
    co_await until(focused, 5000);
    typeText(QStringLiteral("Nota"));
    key(Qt::Key_Escape);
    co_await QCoro::sleepFor(600ms);
    const bool stillOpen = !visibleNamed("editor-app-bar").isEmpty();
    check("esc-ends-typing", stillOpen && !field->hasFocus());
    if (stillOpen) {
        key(Qt::Key_Escape);
        const auto left = [] { return visibleNamed("editor-app-bar").isEmpty(); };
        check("esc-then-leaves", co_await until(left, 5000));
    }
    // The math notebook's page menu.
    co_await home();
    const QString calculus = QStringLiteral("Cálculo");
    co_await openNotebook(calculus);
    co_await shown("editor-app-bar");
    report(QStringLiteral("unnamed-math-editor=") + unnamedIconControls().join(u'|'));
    co_await pressNamed("tour-menu");
    const auto entry = [] { return !visibleNamed("page-menu-math").isEmpty(); };
    check("math-reading-in-menu", co_await until(entry, 3000));
    if (!visibleNamed("page-menu-math").isEmpty()) {
        co_await press(visibleNamed("page-menu-math").first());
        const auto mathOpened = [] { return !visibleNamed("math-page-screen").isEmpty(); };
        check("math-reading-opened", co_await until(mathOpened, 5000));
    }
}

// Typing on a page written by hand in its upper part: the keyboard tool, a
// press well below the ink, a few words. The text stands on the line pressed
// and reads at 16 pixels at least.
QCoro::Task<> typingPart()
{
    const QString byHand = QStringLiteral("Apuntes a mano");
    co_await openNotebook(byHand);
    co_await shown("editor-app-bar");
    auto *editor = mainWindow->findChild<EditorScreen *>();
    const NotePagePtr page = editor ? editor->_page : nullptr;
    const std::optional<QRectF> ink = page ? ink_geometry::inkBounds(page->strokes) : std::nullopt;
    if (!ink)
        throw Failure("no page written by hand");
    co_await pressNamed("toolbar-page-text");
    auto *field = qobject_cast<QTextEdit *>(co_await shown("page-text-editor"));
    co_await QCoro::sleepFor(600ms); // the view zooms in for typing
    // Three lines and a half under the ink, a little in from the left.
    QWidget *frame = editor->viewer()->frame();
    const double scale = frame->width() / page->width;
    const double y = ink->bottom() + 3.5 * page_text::lineHeight;
    report(QStringLiteral("typing-pressed-y=%1 scale=%2 ink-bottom=%3").arg(y).arg(scale).arg(ink->bottom()));
    const QPoint at = frame->mapTo(mainWindow.data(), QPoint(int(120 * scale), int(y * scale)));
    const int pressedLine = int((y - page_text::top) / page_text::lineHeight);
    const QWidget *under = mainWindow->childAt(at);
    check("typing-press-on-page", under && (under == field || field->isAncestorOf(under) || frame->isAncestorOf(under)));
    QTest::mouseClick(handle(), Qt::LeftButton, {}, at);
    typeText(QStringLiteral("Hola apuntes"));
    const auto typed = [page] { return page->recognizedText.contains(QLatin1String("Hola apuntes")); };
    check("typing-typed", co_await until(typed, 10000));
    const QString text = page->recognizedText;
    const qsizetype start = text.indexOf(QLatin1String("Hola apuntes"));
    report(QStringLiteral("typing-line=%1").arg(start < 0 ? -1 : int(text.left(start).count(u'\n'))));
    report(QStringLiteral("typing-pressed-line=%1").arg(pressedLine));
    report(QStringLiteral("typing-ink-last-line=%1").arg(int((ink->bottom() - page_text::top) / page_text::lineHeight)));
    report(QStringLiteral("typing-pixels=%1").arg(QFontInfo(field->font()).pixelSize()));
    report(QStringLiteral("typing-caret-line=%1")
               .arg(int((field->viewport()->mapTo(frame, field->cursorRect().center()).y() / scale - page_text::top)
                        / page_text::lineHeight)));
    co_await picture("editor", "typed");
}

// Three questions to the notes: the second on another matter goes alone, the
// third, which refers to it, goes with it as context.
QCoro::Task<> askPart()
{
    co_await openStudyTool("tool-forum");
    co_await shown("ask-input");
    const QString withContext = app_language::tr(QStringLiteral("Consulté (con tu pregunta anterior como contexto):"));
    QStringList followUps;
    for (const char *question : {"¿Qué es la mitocondria?", "¿Qué es la membrana plasmática?", "¿Y de qué está hecha?"}) {
        const qsizetype asked = visibleNamed("ask-card").size();
        QWidget *input = co_await shown("ask-input");
        co_await press(input);
        typeText(QString::fromUtf8(question));
        co_await pressNamed("ask-send");
        const auto answered = [asked] {
            return visibleNamed("ask-progress").isEmpty() && visibleNamed("ask-card").size() > asked;
        };
        if (!co_await until(answered, 60000))
            throw Failure(std::string("no answer to ") + question);
        co_await QCoro::sleepFor(300ms);
    }
    QStringList consulted;
    for (QWidget *w : mainWindow->findChildren<QWidget *>(QStringLiteral("ask-consulted")))
        if (w->isVisible())
            consulted << textOf(w);
    report(QStringLiteral("ask-consulted=") + consulted.join(u'|'));
    report(QStringLiteral("ask-follow-ups=%1").arg(consulted.filter(withContext).size()));
    co_await picture("ask", "three-questions");
}

// The pages of a notebook written by hand reviewed before a quiz: the empty
// text says why and offers the conversion, and "Usar este texto" on it keeps
// the page.
QCoro::Task<> pageReviewPart()
{
    co_await openQuizChoice();
    // The notebook's cover, at the end of the strip of covers.
    QWidget *cover = co_await shown("study-cover-a-mano");
    co_await scrollTo(cover);
    co_await press(cover);
    co_await QCoro::sleepFor(400ms);
    co_await pressNamed("study-primary");
    auto *screen = mainWindow->findChild<StudyScreen *>();
    const auto reviewing = [screen] { return screen && screen->step() == 1 && screen->pageUnderReview(); };
    if (!co_await until(reviewing, 20000))
        throw Failure("no review of the pages");
    const NotePagePtr page = screen->pageUnderReview();
    const auto noted = [] { return !visibleNamed("study-review-empty").isEmpty(); };
    co_await until(noted, 3000);
    auto *note = qobject_cast<InlineMessage *>(visibleNamed("study-review-empty").value(0));
    report(QStringLiteral("page-review-note=") + (note ? note->messageText()->text() : QString()));
    check("page-review-offers-conversion", note && note->actionButton() && note->actionButton()->isVisible());
    co_await picture("study", "handwritten-review");
    co_await pressNamed("study-review-accept");
    co_await QCoro::sleepFor(500ms);
    check("page-review-kept", screen->step() == 1 && screen->pageUnderReview() == page
                                  && !screen->acceptedTexts().contains(page->id) && screen->selectedIds().contains(page->id));
}

// Focus follows the screen shown: none left on "Apuntes" once the profile shows.
QCoro::Task<> focusPart()
{
    co_await home();
    co_await pressNamed("home-tab-notes");
    co_await QCoro::sleepFor(300ms);
    co_await pressNamed("tour-profile-tab");
    co_await shown("home-profile");
    co_await QCoro::sleepFor(400ms);
    QWidget *focused = QApplication::focusWidget();
    QWidget *profile = visibleNamed("home-profile").value(0);
    report(QStringLiteral("focus-on=") + (focused ? focused->objectName() : QStringLiteral("none")));
    check("focus-follows", !focused || (profile && profile->isAncestorOf(focused)));
    checkEdges(QStringLiteral("profile"));
    report(QStringLiteral("unnamed-profile=") + unnamedIconControls().join(u'|'));
}

// The daily review by keys: Space shows the answer, 1 to 4 rate, and the
// counter moves after "Otra vez".
QCoro::Task<> reviewPart()
{
    co_await pressNamed("tour-study-tab");
    QWidget *start = co_await shown("daily-review-start");
    co_await scrollTo(start);
    co_await press(start);
    co_await shown("daily-review");
    const QString before = textOf(co_await firstNamed("review-position"));
    checkEdges(QStringLiteral("daily-review"));
    // A flashcard first: its answer with Space.
    for (int i = 0; i < 20 && visibleNamed("review-show-answer").isEmpty(); ++i) {
        if (!visibleNamed("answer-option-0").isEmpty())
            co_await pressNamed("answer-option-0");
        const auto rated = [] { return !visibleNamed("review-rate-again").isEmpty() || !visibleNamed("review-rate-hard").isEmpty(); };
        co_await until(rated, 3000);
        co_await pressNamed(visibleNamed("review-rate-good").isEmpty() ? "review-rate-again" : "review-rate-good");
        co_await QCoro::sleepFor(300ms);
    }
    const QString onCard = textOf(co_await firstNamed("review-position"));
    key(Qt::Key_Space);
    const auto answerShown = [] { return !visibleNamed("review-rate-again").isEmpty(); };
    check("review-space-shows", co_await until(answerShown, 3000));
    key(Qt::Key_1);
    const auto moved = [onCard] {
        const QList<QWidget *> now = visibleNamed("review-position");
        return !now.isEmpty() && textOf(now.first()) != onCard;
    };
    check("review-counter-moves", co_await until(moved, 3000));
    report(QStringLiteral("review-positions=") + before + u'|' + onCard + u'|'
           + (visibleNamed("review-position").isEmpty() ? QString() : textOf(visibleNamed("review-position").first())));
}

// The file dialog of "Importar → PDF": in the app's language, in the
// documents folder; the PDF chosen in it is imported; the next dialog
// opens where that file was.
QCoro::Task<> dialogPart()
{
    co_await pressNamed("home-tab-notes");
    QWidget *import = co_await shown("tour-import");
    co_await scrollTo(import);
    co_await press(import);
    co_await pressNamed("import-pdf");
    const auto dialogShown = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QFileDialog *>(w) && w->isVisible())
                return true;
        return false;
    };
    if (!co_await until(dialogShown, 10000))
        throw Failure("no file dialog");
    QFileDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            dialog = d;
    co_await QCoro::sleepFor(800ms); // the folder is read
    report(QStringLiteral("dialog-folder=") + dialog->directory().absolutePath());
    // What the dialog's list says of a folder and of a date.
    QStringList row;
    if (auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"))) {
        QAbstractItemModel *model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r)
            if (model->index(r, 0, root).data().toString() == QLatin1String("material")) {
                row << model->index(r, 2, root).data().toString() << model->index(r, 3, root).data().toString();
                report(QStringLiteral("dialog-date-expected=")
                       + QLocale().toString(QFileInfo(dialog->directory().filePath(QStringLiteral("material"))).lastModified(),
                                            QLocale::ShortFormat));
            }
    }
    report(QStringLiteral("dialog-folder-row=") + row.join(u'|'));
    QStringList labels;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        if (l->isVisible())
            labels << l->text();
    report(QStringLiteral("dialog-labels=") + labels.join(u'|'));
    co_await QCoro::sleepFor(300ms);
    // The PDF, typed into the name field and opened with Enter.
    const QString pdf = qEnvironmentVariable("VELORA_ROAD_PDF");
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, name->mapTo(dialog, name->rect().center()));
    for (const QChar c : pdf)
        QTest::sendKeyEvent(QTest::Click, dialog->windowHandle(), Qt::Key(0), QString(c), Qt::NoModifier);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    co_await shown("import-confirm", 20000);
    co_await pressNamed("import-confirm");
    // The import done: its message shown, and the sheet that asks what next.
    const auto imported = [] { return !visibleNamed("import-message").isEmpty() && !visibleNamed("what-next").isEmpty(); };
    co_await until(imported, 120000);
    co_await QCoro::sleepFor(500ms);
    const auto importMessage = [] {
        const QList<QWidget *> shownNow = visibleNamed("import-message");
        auto *message = shownNow.isEmpty() ? nullptr : qobject_cast<InlineMessage *>(shownNow.first());
        return message ? message->messageText()->shownText() : QString();
    };
    report(QStringLiteral("import-message-before=") + importMessage());
    report(QStringLiteral("continue-line=")
           + (visibleNamed("continue-line").isEmpty() ? QString() : textOf(visibleNamed("continue-line").first())));
    co_await picture("library", "imported");
    // Material made of the imported notebook, from the sheet that asks what next.
    co_await pressNamed("next-study");
    co_await shown("study-screen");
    co_await QCoro::sleepFor(500ms);
    co_await pressNamed("study-primary");
    co_await shown("study-material", 180000);
    co_await home();
    co_await pressNamed("home-tab-notes");
    co_await QCoro::sleepFor(500ms);
    report(QStringLiteral("import-message-after=") + importMessage());
    // The next dialog: the profile's copy of the library.
    co_await pressNamed("tour-profile-tab");
    QWidget *copy = co_await shown("profile-back-up");
    co_await scrollTo(copy);
    co_await press(copy);
    if (!co_await until(dialogShown, 10000))
        throw Failure("no second file dialog");
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            dialog = d;
    report(QStringLiteral("second-dialog-folder=") + dialog->directory().absolutePath());
    dialog->reject();
}

} // namespace

QCoro::Task<> laptopRoad()
{
    co_await shown("main-pages", 30000);
    mainWindow->activateWindow();
    const auto active = [] { return mainWindow->isActiveWindow(); };
    co_await until(active, 5000);
    // The window fills the laptop's screen, as its owner keeps it.
    const QSize screen = mainWindow->window()->screen()->geometry().size();
    if (mainWindow->window()->size() != screen)
        co_await resizeWindow(screen);
    report(QStringLiteral("window=%1x%2").arg(mainWindow->window()->width()).arg(mainWindow->window()->height()));
    const QStringList user = qEnvironmentVariable("VELORA_ROAD_USER").split(u':');
    co_await AccountService::instance().login(user.value(0), user.value(1));
    const std::pair<const char *, QCoro::Task<> (*)()> parts[] = {
        {"tour", tourPart},     {"ask", askPart},     {"study-screen", studyScreenPart},  {"quiz", quizPart},
        {"formats", formatsPart}, {"math", mathPart}, {"page-review", pageReviewPart},    {"typing", typingPart},
        {"editor", editorPart}, {"focus", focusPart}, {"review", reviewPart},             {"dialog", dialogPart},
    };
    for (const auto &[name, part] : parts) {
        bool failed = false;
        try {
            co_await part();
            report(QStringLiteral("part-%1=done").arg(QLatin1String(name)));
        } catch (const std::exception &e) {
            report(QStringLiteral("part-%1=failed: %2").arg(QLatin1String(name), QString::fromUtf8(e.what())));
            failed = true;
        }
        if (failed) {
            const QString picture = QStringLiteral("laptop/failed-%1-").arg(QLatin1String(name)) + lookName();
            co_await shot(picture);
        }
        if (QString::fromLatin1(name) != QLatin1String("study-screen") && QString::fromLatin1(name) != QLatin1String("quiz"))
            co_await home();
    }
    if (auto *shell = mainWindow->findChild<HomeScreen *>())
        co_await shell->controller().flush();
}

} // namespace road_steps
