// Renders every component of the covers, motion, disclosure and ink-control
// set in both themes and both languages to PNG files under
// <build>/screenshots/ui_kit2/ for review.
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/widget_fixture.h"

#include "controller.h"
#include "ui/overlay_host.h"
#include "screens/editor/ink_controls.h"
#include "storage.h"
#include "ui/components/answer_tile.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/icon_button.h"
#include "ui/components/empty_state.h"
#include "ui/components/folder_cover.h"
#include "ui/components/gold_sparkle.h"
#include "ui/components/menu_heading.h"
#include "ui/components/notebook_colors.h"
#include "ui/components/notebook_cover.h"
#include "ui/components/notices_button.h"
#include "ui/components/origin_tag.h"
#include "ui/components/progress_ring.h"
#include "ui/components/pulse.h"
#include "ui/components/save_indicator.h"
#include "ui/components/source_info_button.h"
#include "ui/components/type_badge.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Stacks the items top to bottom on a new parentless widget. The layout reparents each item to
// that widget, so once the test gives the column to its window, deleting the window deletes the
// whole tree.
QWidget *column(std::initializer_list<QWidget *> items, int spacing = 16)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(spacing);
    for (QWidget *i : items)
        l->addWidget(i);
    // Takes up the spare height, so the items stay at the top at their own heights instead of
    // spreading over the window.
    l->addStretch(1);
    return w;
}

// Sets the items side by side with no outer margin, because a row normally sits inside a column
// that already adds 24 px on each side. A row returned by itself, as in empty_states, starts right
// at the window's edge.
QWidget *row(std::initializer_list<QWidget *> items, int spacing = 16)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    // Top alignment keeps each item at its own height; without it the layout would stretch shorter
    // items to the height of the tallest.
    for (QWidget *i : items)
        l->addWidget(i, 0, Qt::AlignTop);
    l->addStretch(1);
    return w;
}

// Returns the pointer with its own type, so a widget can be created, sized and put in a row in one
// expression. The fixed size sets both minimum and maximum, so no layout can stretch or squeeze
// the widget.
template<class W>
W *sized(W *w, QSize s)
{
    w->setFixedSize(s);
    return w;
}

// The four flags are easy to swap at the call: revealed, correct, selected, then light surface.
// The tap handler is an empty function because the samples only show tiles and never click them.
AnswerTile *tile(int index, const QString &text, bool revealed, bool correct, bool selected, bool light)
{
    AnswerTile::Fields f;
    f.index = index;
    f.text = text;
    f.onTap = [] {};
    f.revealed = revealed;
    f.correct = correct;
    f.selected = selected;
    f.lightSurface = light;
    return new AnswerTile(f);
}

// A screen headed by the top bar, scrolled by offset.
QWidget *topBarScreen(qreal offset)
{
    auto *screen = new QWidget;
    auto *l = new QVBoxLayout(screen);
    l->setContentsMargins(0, 0, 0, 0);
    auto *bar = new AppTopBar(QStringLiteral("Biología: parcial 2"), {new TypeBadge(QStringLiteral("Quiz"))},
                              new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [] {}));
    // The offset is handed straight to the bar, so the screen needs no scroll area or real
    // scrolling to show a given state; the samples pass 0, 24 and 500.
    bar->setScrollOffset(offset);
    l->addWidget(bar);
    l->addStretch(1);
    return screen;
}

// A swatch of the mark standing in for a picture under the sparkle.
class MarkStandIn : public KitWidget {
public:
    // Pulse and GoldSparkle each wrap one of these; the fixed size gives both the same 96 px
    // square to work around.
    MarkStandIn() { setFixedSize(96, 96); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is read on each paint rather than stored, so the swatch takes the accent of
        // the theme in force at that moment.
        p.setBrush(colors().accent);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()), 24, 24);
    }
};

// Controllers in the three save states, on real stores.
struct SaveStates {
    // Members are destroyed in reverse order, so the controllers declared below go before these
    // store pointers.
    std::shared_ptr<FileLibraryStore> savedStore, failedStore, savingStore;
    std::unique_ptr<NotesController> saved, failed, saving;

    // Builds a controller over a fresh directory of its own and returns it with one notebook
    // already flushed. The store comes back through the reference parameter because the
    // constructor needs the failed store's directory afterwards. Each caller must pass a different
    // name, or the controllers would share files.
    static std::unique_ptr<NotesController> make(const QString &name, std::shared_ptr<FileLibraryStore> &store)
    {
        store = FileLibraryStore::at(test_env::freshDir(name) + QStringLiteral("/library"));
        // The load has to finish first, since the controller takes the loaded library by move.
        Library lib = wait_task::wait(store->load());
        auto c = std::make_unique<NotesController>(store, std::move(lib));
        c->addNotebook(QStringLiteral("Química"), notebookColors[0], std::nullopt);
        // Waiting here means the first write is over before the constructor goes on; the failing
        // case replaces part of the directory next and must not race with that write.
        wait_task::wait(c->flush());
        return c;
    }

    SaveStates()
    {
        saved = make(QStringLiteral("shot-saved"), savedStore);
        // A fixed time instead of the current one keeps any text made from it the same from run to
        // run.
        saved->libraryForTests().lastBackupAt = core::DateTime::fromLocal(QDate(2026, 12, 14), QTime(9, 30));
        // Left settled here. The save_indicators sample calls changed() on it just before its
        // picture is taken, because a change made this early could be saved long before then.
        saving = make(QStringLiteral("shot-saving"), savingStore);
        failed = make(QStringLiteral("shot-failed"), failedStore);
        // Forces a real save failure: the pages directory is replaced by an ordinary file of the
        // same name, so nothing can be created beneath that path.
        const QString pages = failedStore->directory + QStringLiteral("/pages");
        // The directory must go first, because a file cannot be opened for writing where a
        // directory stands.
        QDir(pages).removeRecursively();
        QFile blocker(pages);
        // Opening for writing is enough to create the empty file; no content is needed.
        blocker.open(QIODevice::WriteOnly);
        blocker.close();
        // A new change is reported after the path is blocked, so the flush that follows has
        // something to save and runs into the file. The test checks that saveError() is set before
        // it draws anything.
        failed->changed();
        wait_task::wait(failed->flush());
    }
};

// One picture to take. build makes the content before any window exists, so it can only construct
// widgets; after runs once the window is exposed and does what needs a shown widget, such as
// clicks, focus and opening dialogs. An empty after is skipped.
struct Sample {
    const char *name;
    QSize size;
    std::function<QWidget *()> build;
    std::function<void(QWidget *window)> after;
    // Also changes the corner colour the test expects, from the plain background to the scrim
    // blended over it.
    bool scrim = false;   // a modal overlay covers the page
    // Also lengthens the wait before the picture from 10 ms to 120 ms, so that the animation has
    // moved on from its start.
    bool animate = false; // animations run (the sparkle)
};

// Some of the returned functions hold a reference to states, so it must outlive the vector. Each
// build runs four times, once per theme and language, and must create new widgets every time
// because the previous ones die with their window.
std::vector<Sample> samples(SaveStates &states)
{
    return {
        {"notebook_covers", {800, 330},
         [] {
             // The window size has to leave room for the content: four covers of 165 px, three
             // gaps of 24 and two margins of 24 make 780 px, within the 800 of this sample. Adding
             // a cover means widening the window, or the cut-off check may fail.
             return column({row({sized(new NotebookCover({"a", QStringLiteral("Biología celular"), notebookColors[0]}),
                                       QSize(165, 220)),
                                 sized(new NotebookCover({"b", QStringLiteral("Historia contemporánea de América Latina"),
                                                          notebookColors[1], true}),
                                       QSize(165, 220)),
                                 sized(new NotebookCover({"c", QStringLiteral("Física"), notebookColors[6], true}),
                                       QSize(165, 220)),
                                 sized(new NotebookCover({"d", QStringLiteral("Cálculo II"), 0xFFFFFFFF}),
                                       QSize(165, 220))},
                                24)});
         },
         {}},
        {"folder_covers", {560, 300},
         [] {
             return column({row({sized(new FolderCover(QStringLiteral("Primer semestre"), 1), QSize(165, 220)),
                                 sized(new FolderCover(QStringLiteral("Apuntes de laboratorio de química orgánica"), 12),
                                       QSize(165, 220))},
                                24)});
         },
         {}},
        {"empty_states", {820, 420},
         [] {
             // The two variants cover the extremes: one with both buttons, whose handlers do
             // nothing, and one without any action but with short lines.
             EmptyState::Fields both;
             both.title = QStringLiteral("Todavía no hay materiales.");
             both.text = QStringLiteral("Todavía no hay cuestionarios ni fichas de este material. Prepáralos en Estudio.");
             both.actionLabel = QStringLiteral("Nuevo cuaderno");
             both.secondActionLabel = QStringLiteral("Importar");
             both.onAction = [] {};
             both.onSecondAction = [] {};
             EmptyState::Fields plain;
             plain.title = QStringLiteral("Aún no hay glosarios");
             plain.text = QStringLiteral("Todavía no hay intentos.");
             plain.shortLines = true;
             // Widths add up to 400 + 16 + 360 = 776 px, inside the 820 px window.
             return row({sized(new EmptyState(both), QSize(400, 380)), sized(new EmptyState(plain), QSize(360, 380))});
         },
         {}},
        {"progress_rings_badges_tag", {640, 260},
         [] {
             // The last ring gets 1.3, more than a whole, to show how an out-of-range value is
             // drawn next to ordinary fractions. The last two rings also pass a size of 36 where
             // the first two use the default.
             return column({row({new ProgressRing(0.85), new ProgressRing(0.42), new ProgressRing(0.6, 36),
                                 new ProgressRing(1.3, 36)},
                                24),
                            row({new TypeBadge(QStringLiteral("Quiz")), new TypeBadge(QStringLiteral("Tarjetas")),
                                 new TypeBadge(QStringLiteral("Mapa mental")), new TypeBadge(QStringLiteral("Glosario")),
                                 new TypeBadge(QStringLiteral("Resumen")), new OriginTag},
                                12)});
         },
         {}},
        {"answer_tiles_board", {760, 330},
         [] {
             auto *grid = new QWidget;
             auto *l = new QGridLayout(grid);
             l->setSpacing(12);
             l->setColumnStretch(0, 1); // two columns of one width, as a quiz lays them out
             l->setColumnStretch(1, 1);
             // Together the four tiles show a revealed right answer, a revealed wrong answer that
             // was selected, a revealed one neither right nor selected, and one not yet revealed.
             l->addWidget(tile(0, QStringLiteral("Mitocondria"), true, true, false, false), 0, 0);
             l->addWidget(tile(1, QStringLiteral("Ribosoma"), true, false, true, false), 0, 1);
             l->addWidget(tile(2, QStringLiteral("Aparato de Golgi"), true, false, false, false), 1, 0);
             l->addWidget(tile(3, QStringLiteral("Retículo endoplasmático rugoso"), false, false, false, false), 1, 1);
             return column({grid});
         },
         {}},
        {"answer_tiles_light", {760, 330},
         [] {
             auto *grid = new QWidget;
             auto *l = new QGridLayout(grid);
             l->setSpacing(12);
             l->setColumnStretch(0, 1); // two columns of one width, as a quiz lays them out
             l->setColumnStretch(1, 1);
             // Here a tile is selected before anything is revealed, a state the board sample does
             // not have.
             l->addWidget(tile(0, QStringLiteral("Mitocondria"), false, false, true, true), 0, 0);
             l->addWidget(tile(1, QStringLiteral("Ribosoma"), false, false, false, true), 0, 1);
             l->addWidget(tile(2, QStringLiteral("Aparato de Golgi"), true, true, false, true), 1, 0);
             // Index 5 goes past the four positions used on the board, so the marking of a later
             // option is seen too.
             l->addWidget(tile(5, QStringLiteral("Núcleo"), true, false, true, true), 1, 1);
             return column({grid});
         },
         {}},
        {"pulse_and_sparkle", {360, 200},
         [] { return column({row({new Pulse(new MarkStandIn, false), new GoldSparkle(new MarkStandIn, true)}, 48)}); },
         {}, false, true},
        {"save_indicators", {760, 200},
         [&states] {
             return column({row({new SaveIndicator(states.saved.get()), new SaveIndicator(states.failed.get()),
                                 new SaveIndicator(states.saving.get())},
                                8),
                            row({new SaveIndicator(states.saved.get(), true),
                                 new SaveIndicator(states.failed.get(), true)},
                                8)});
         },
         [&states](QWidget *) { states.saving->changed(); }},
        {"save_sheet", {720, 460},
         [&states] {
             auto *i = new SaveIndicator(states.saved.get());
             // The name lets the after step find this widget again, since it receives only the
             // window.
             i->setObjectName(QStringLiteral("tap-me"));
             return column({row({i})});
         },
         [](QWidget *w) {
             auto *i = w->findChild<SaveIndicator *>(QStringLiteral("tap-me"));
             // The point is in the indicator's own coordinates. The click goes through normal
             // event handling, so the sheet opens the way it would for a user.
             QTest::mouseClick(i, Qt::LeftButton, {}, i->rect().center());
         },
         true},
        {"save_error_sheet", {720, 400},
         [&states] {
             auto *i = new SaveIndicator(states.failed.get());
             i->setObjectName(QStringLiteral("tap-me"));
             return column({row({i})});
         },
         [](QWidget *w) {
             auto *i = w->findChild<SaveIndicator *>(QStringLiteral("tap-me"));
             QTest::mouseClick(i, Qt::LeftButton, {}, i->rect().center());
         },
         true},
        {"notices_open", {640, 420},
         [] {
             auto *n = new NoticesButton({QStringLiteral("Cuestionario"),
                                          QStringLiteral("Se omitieron las páginas que necesitan revisión."),
                                          QStringLiteral("Las páginas seleccionadas no tienen texto.")});
             n->setObjectName(QStringLiteral("open-me"));
             return column({n});
         },
         [](QWidget *w) { w->findChild<NoticesButton *>(QStringLiteral("open-me"))->setOpen(true); }},
        {"notices_inverted", {480, 140},
         [] {
             auto *band = new KitWidget;
             // A plain widget does not paint its palette's window colour unless this is set, and
             // the inverted button would then sit on the ordinary background.
             band->setAutoFillBackground(true);
             QPalette pal = band->palette();
             // The colour is fixed at build time, which works because the theme is installed
             // before each build. The band has no window yet, so no widget is passed for the
             // lookup.
             pal.setColor(QPalette::Window, AppColorContext::colors(nullptr).accent);
             band->setPalette(pal);
             auto *l = new QVBoxLayout(band);
             l->setContentsMargins(16, 16, 16, 16);
             l->addWidget(new NoticesButton({QStringLiteral("Cuestionario"), QStringLiteral("Tarjetas")}, true));
             return column({band});
         },
         {}},
        {"source_popup", {720, 420},
         [] {
             // Given a text and a handler, the button opens its source without covering the page,
             // so scrim stays false. The source_sheet sample passes neither, in a narrower window,
             // and expects a modal sheet.
             auto *b = new SourceInfoButton(QStringLiteral("Página 3"),
                                            QStringLiteral("La célula es la unidad estructural y funcional de los seres "
                                                           "vivos."),
                                            [] {});
             b->setObjectName(QStringLiteral("tap-me"));
             return column({row({new AppText(QStringLiteral("Resumen"), AppType::title()), b})});
         },
         [](QWidget *w) {
             auto *b = w->findChild<SourceInfoButton *>(QStringLiteral("tap-me"));
             QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
         }},
        {"source_sheet", {480, 560},
         [] {
             auto *b = new SourceInfoButton(QStringLiteral("Página 3"), QString());
             b->setObjectName(QStringLiteral("tap-me"));
             return column({row({new AppText(QStringLiteral("Resumen"), AppType::title()), b})});
         },
         [](QWidget *w) {
             auto *b = w->findChild<SourceInfoButton *>(QStringLiteral("tap-me"));
             QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
         },
         true},
        {"menu_heading_and_eraser", {420, 160},
         [] { return column({new MenuHeading(QStringLiteral("Elegir color")), row({new EraserIcon, new EraserIcon})}); },
         [](QWidget *w) { w->findChildren<EraserIcon *>().last()->setColor(AppColorContext::colors(w).accent); }},
        {"top_bar_expanded", {640, 260}, [] { return topBarScreen(0); }, {}},
        // Part way between the two states: the large title slides under the tool-bar row.
        {"top_bar_scrolling", {640, 260}, [] { return topBarScreen(24); }, {}},
        {"top_bar_collapsed", {640, 260}, [] { return topBarScreen(500); }, {}},
        {"color_dialog", {720, 900},
         [] { return column({new AppText(QStringLiteral("Cuadernos"), AppType::title())}); },
         [](QWidget *w) { ink_controls::showInkColorPicker(w, 0xFF19756B, {0xFF8E44AD, 0xFF19756B, 0xFFF39C12}); },
         true},
        {"color_dialog_error", {720, 900},
         [] { return column({new AppText(QStringLiteral("Cuadernos"), AppType::title())}); },
         [](QWidget *w) {
             // The picker must be open before the next line, which looks for its hex field inside
             // the window.
             ink_controls::showInkColorPicker(w, 0xFFE7B839, {});
             auto *field = w->findChild<AppTextField *>(QStringLiteral("ink-color-hex"));
             auto *editor = qobject_cast<QLineEdit *>(field->editor());
             // Real key presses replace the field's text, because they emit textEdited as typing
             // does, while setText() would not. The result, 19756, has five digits, one short of
             // the six in an RRGGBB colour.
             editor->setFocus();
             editor->selectAll();
             QTest::keyClick(editor, Qt::Key_Backspace);
             QTest::keyClicks(editor, QStringLiteral("19756"));
         },
         true},
        {"paper_dialog", {760, 820},
         [] { return column({new AppText(QStringLiteral("Cuadernos"), AppType::title())}); },
         [](QWidget *w) {
             // Static, so the page outlives this function while the dialog is still on screen. It
             // is built once and the same object serves all four passes, so a change made to it in
             // one would show in the next.
             static NotePage page = [] {
                 NotePage p;
                 p.paper = PaperStyle::lines;
                 p.paperColor = 0xFFFFF5D6;
                 auto s = std::make_shared<InkStroke>();
                 // Gives 41 points from x = 80 to x = 680, waving 12 px above and below y = 70.
                 // Dividing by 3.0 rather than 3 keeps the curve smooth; the angle ends near 13.3
                 // radians, a little over two full waves.
                 for (int i = 0; i <= 40; ++i)
                     s->points.push_back(QPointF(80 + 15 * i, 70 + 12 * std::sin(i / 3.0)));
                 s->width = 5;
                 s->color = 0xFF3168B0;
                 p.strokes = {s};
                 return p;
             }();
             ink_controls::showPaperSettings(w, page);
             // The spacing slider reached with the keyboard shows its value.
             w->findChild<QWidget *>(QStringLiteral("paper-spacing"))->setFocus(Qt::TabFocusReason);
         },
         true},
        {"paper_dialog_blank", {760, 820},
         [] { return column({new AppText(QStringLiteral("Cuadernos"), AppType::title())}); },
         [](QWidget *w) {
             // Separate from the page of the previous sample, since each lambda has its own
             // static. This one has no strokes and a dark paper colour, so the preview is seen
             // without ink.
             static NotePage page = [] {
                 NotePage p;
                 p.paper = PaperStyle::blank;
                 p.paperColor = 0xFF202B32;
                 return p;
             }();
             ink_controls::showPaperSettings(w, page);
         },
         true},
    };
}

class KitExtrasScreenshots : public UiTest {};

// Goes through every sample for each theme and language. A failed ASSERT ends the whole test,
// while a failed EXPECT is recorded and the remaining pictures are still written.
TEST_F(KitExtrasScreenshots, EveryComponentInBothThemesAndLanguages)
{
    const QString bin = qEnvironmentVariable("VELORA_TEST_BIN");
    // Without the variable the path would begin at the file system root, so the test stops before
    // creating any directory.
    ASSERT_FALSE(bin.isEmpty());
    const QString dir = bin + QStringLiteral("/screenshots/ui_kit2");
    QDir().mkpath(dir);
    // Shared by all passes, and declared before the sample list so that it is destroyed after the
    // functions that refer to it.
    SaveStates states;
    ASSERT_TRUE(states.failed->saveError().has_value());

    // The pointer stays away from the samples: only the hover samples hover.
    QCursor::setPos(QPoint(5000, 5000));
    int written = 0;
    const auto all = samples(states);
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        const AppTheme t = b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme();
        for (const char *lang : {"es", "en"}) {
            // Theme and language are set before any widget is built, since some builders read
            // colours while constructing.
            theme::install(t, false);
            // The samples' own strings are Spanish literals and stay the same in both passes; only
            // text that the components supply themselves can follow the language.
            app_language::appLanguage().setValue(QLatin1String(lang));
            for (const Sample &s : all) {
                SCOPED_TRACE(s.name);
                // Set before build, so widgets that start an animation when created or shown
                // already obey it.
                AppMotion::setAnimationsDisabled(!s.animate);
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                window->resize(s.size);
                auto *content = s.build();
                // Must come before show(): a child added to a window already visible stays hidden
                // until shown itself.
                content->setParent(window.get());
                // The window has no layout, so the content has to be stretched over it by hand.
                content->setGeometry(window->rect());
                window->show();
                // The after step sends clicks and sets focus, which need a window that is really
                // on screen.
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                if (s.after)
                    s.after(window.get());
                // Even the short wait runs the event loop, so pending layout, paint and deferred
                // work is done before the picture.
                QTest::qWait(s.animate ? 120 : 10);
                // grab() renders the window and its child widgets, so an overlay appears in the
                // picture only if it lives inside this window.
                const QImage img = window->grab().toImage();
                AppMotion::setAnimationsDisabled(true);
                // Gives names such as notebook_covers_light_es.png. Sample names must be unique,
                // or a later picture would overwrite an earlier one.
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, QLatin1String(s.name),
                                              b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"),
                                              QLatin1String(lang));
                ASSERT_TRUE(img.save(file)) << file.toStdString();
                ++written;
                const AppColors &c = b == Brightness::light ? AppColors::light() : AppColors::dark();
                // Pixel (2, 2) lies within the 24 px margin of a column, so it shows the page
                // itself. This catches both a wrong theme and an overlay that is missing or
                // unexpected.
                const QColor corner = s.scrim ? blend(c.scrim, c.background, c.scrim.alphaF()) : c.background;
                EXPECT_TRUE(colorNear(img.pixelColor(2, 2), corner));
                // Nothing is cut off at the window's edges.
                EXPECT_TRUE(nothingCutOff(window.get()));
                // Guards against a blank picture, which would hold a single colour. Every third
                // pixel in each direction is enough: an 800 by 330 image gives 267 × 110 = 29,370
                // samples, and at least nine different colours must turn up.
                QSet<QRgb> distinct;
                for (int y = 0; y < img.height(); y += 3)
                    for (int x = 0; x < img.width(); x += 3)
                        distinct.insert(img.pixel(x, y));
                EXPECT_GT(distinct.size(), 8);
                // Destroys the window with its content and overlays now, so no old widget is alive
                // when the next theme or language is installed.
                window.reset();
            }
        }
    }
    // Two themes times two languages give four files per sample.
    EXPECT_EQ(written, int(all.size()) * 4);
}

} // namespace
