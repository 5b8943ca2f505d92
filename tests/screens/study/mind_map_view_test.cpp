// The mind-map view: map and outline, the canvas's folds, zoom and fit, the
// details sheet of an idea and the full-screen page, driven by clicks.
#include "screens/study/mind_map_view.h"
#include "mind_map_items.h"

#include "models.h"
#include "screens/home/shell_parts.h"
#include "support/test_env.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_button.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/source_info_button.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"

#include <QAccessible>
#include <QDir>
#include <QVBoxLayout>

using json::Array;
using json::Object;

namespace {

// n branches of k key points each.
Array bigMap(int n, int k)
{
    // Each label carries its indices, so no two nodes share a name and none are merged or linked.
    // The node count is then 1 + n + n * k: for n = 3 and k = 2 that is 1 + 3 + 6 = 10.
    Array items;
    for (int i = 0; i < n; ++i) {
        QStringList points;
        for (int j = 0; j < k; ++j)
            points.append(QStringLiteral("Idea %1.%2").arg(i).arg(j));
        items.push_back(item(QStringLiteral("Tema %1").arg(i), points, {QStringLiteral("p1")},
                             QStringLiteral("Cuerpo %1").arg(i)));
    }
    return items;
}

// The texts shown in a view, in order.
QStringList texts(QWidget *root)
{
    // The result is grouped by class, PlainText first and then AppText, whatever their places on
    // screen, so look for a text with contains and don't rely on positions. isVisible is false
    // under a hidden parent, which keeps the mode not shown out of the list.
    QStringList out;
    for (auto *t : root->findChildren<shell_parts::PlainText *>())
        if (t->isVisible())
            out.append(t->text());
    for (auto *t : root->findChildren<AppText *>())
        if (t->isVisible())
            out.append(t->shownText());
    return out;
}

// Fixture for a view inside a Navigator that fills the test window. show() puts the view in the
// navigator's home page, but the sheet helpers search the whole window, because the sheet is a
// modal of the window's overlay.
class MindMapViewTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        home = new QWidget;
        navigator = new core::Navigator(home);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        // With the default constraint the content's minimum size would become the window's, and a
        // resize to 480 could end up wider. The tests need the exact width, since it decides
        // whether the canvas is compact.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }

    // A view in the home page of the navigator, at the window's width.
    MindMapView *show(MindMapView::Fields fields, int width = 800, int height = 900)
    {
        // The window gets its size before the view exists, so the first layout already has the
        // final width; a big map opens folded or unfolded according to it. Call show() once per
        // test: Qt refuses a second layout on home.
        window->resize(width, height);
        auto *l = new QVBoxLayout(home);
        l->setContentsMargins(0, 0, 0, 0);
        auto *view = new MindMapView(std::move(fields));
        l->addWidget(view);
        l->addStretch(1);
        settle();
        return view;
    }

    static void clickAt(QWidget *w, QPointF point) { QTest::mouseClick(w, Qt::LeftButton, {}, point.toPoint()); }
    static void press(IconButton *button)
    {
        // ASSERT_NE returns from this function alone: with a null button the failure is recorded,
        // the click is skipped and the calling test goes on.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    QWidget *details() const { return shownChild(window.get(), QStringLiteral("mind-map-details")); }
    void closeDetails()
    {
        // topModal() gives null when the sheet has already gone, as after a click on a page row,
        // so this may be called either way.
        if (core::ModalLayer *m = core::OverlayHost::of(window.get())->topModal())
            m->close();
        settle();
    }

    QWidget *home = nullptr;
    core::Navigator *navigator = nullptr;
};

} // namespace

TEST_F(MindMapViewTest, MapAndOutlineAndTheModelIsRemadeOnlyForNewTitleOrItems)
{
    // Tejido gives its key point in lower case, so it meets Célula's Membrana only if names are
    // compared without regard to case. Sin puntos becomes the lone branch checked in the outline.
    const Array items{item("Célula", {"Membrana", "Núcleo"}, {"p1"}, "La unidad de la vida."), item("Sin puntos", {}, {"p1"}),
                      item("Tejido", {"membrana"}, {"p1"})};
    MindMapView *view = show({QStringLiteral("Biología"), items, {}, nullptr, {}});
    ASSERT_NE(view->canvas(), nullptr);
    EXPECT_TRUE(view->canvas()->isVisible());
    // "membrana" shows once, under Célula: Tejido, which names it too, links
    // to it; one link and its count.
    EXPECT_TRUE(texts(view).contains(QStringLiteral("1 conexiones")));
    EXPECT_TRUE(texts(view).contains(
        QStringLiteral("Toca una idea para leerla. Pliega las ramas con su botón y amplía con dos dedos o con los controles.")));

    // The outline: the title, every node as a row, the links at the end.
    auto choose = [&](int segment) {
        auto *pills = shownChild<SegmentedPillsBase>(view, QStringLiteral("mind-map-mode"));
        ASSERT_NE(pills, nullptr);
        QTest::mouseClick(pills->segment(segment), Qt::LeftButton);
        settle();
    };
    choose(1);
    settle();
    EXPECT_EQ(view->mode(), QStringLiteral("outline"));
    ASSERT_NE(view->outline(), nullptr);
    EXPECT_FALSE(view->canvas()->isVisible());
    const QStringList shown = texts(view->outline());
    EXPECT_TRUE(shown.contains(QStringLiteral("Biología")));
    EXPECT_TRUE(shown.contains(QStringLiteral("La unidad de la vida.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("CONEXIONES")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Tejido ↔ Membrana")));
    // A branch with key points has a source button; a lone branch is drawn as a key point, without one.
    QWidget *cell = view->outline()->findChild<QWidget *>(QStringLiteral("mind-map-row-b0"));
    // The numbers in the ids run depth first: Célula is b0, Membrana l1, Núcleo l2, and Tejido
    // takes number 3 because it stands under Célula. The second item therefore ends up as b4 and
    // not b1.
    QWidget *lone = view->outline()->findChild<QWidget *>(QStringLiteral("mind-map-row-b4"));
    ASSERT_TRUE(cell && lone);
    EXPECT_NE(cell->findChild<SourceInfoButton *>(), nullptr);
    EXPECT_EQ(lone->findChild<SourceInfoButton *>(), nullptr);
    EXPECT_EQ(lone->findChild<shell_parts::PlainText *>()->text(), QStringLiteral("Sin puntos"));
    EXPECT_EQ(cell->layout()->contentsMargins().top(), 12);
    EXPECT_EQ(lone->layout()->contentsMargins().top(), 4);
    EXPECT_EQ(view->outline()->findChild<QWidget *>(QStringLiteral("mind-map-row-l1"))->layout()->contentsMargins().left(), 20);

    // Equal arguments keep the model (and the canvas's folds); other items remake it.
    choose(0);
    MindMapCanvas *canvas = view->canvas();
    canvas->_toggle(*view->model().find(QStringLiteral("b0")));
    // These fields are a new object with equal contents, so the view has to compare them by value;
    // a comparison by identity would build the model a second time here.
    view->setFields({QStringLiteral("Biología"), items, {}, nullptr, {}});
    settle();
    EXPECT_EQ(view->modelBuilds(), 1);
    EXPECT_EQ(view->canvas(), canvas);
    EXPECT_TRUE(canvas->folded().contains(QStringLiteral("b0")));
    // Only the items differ now, which is enough for a second build. The fold stays because folds
    // are held as node ids, and the first branch of the new model is b0 again.
    view->setFields({QStringLiteral("Biología"), Array{item("Célula", {"Membrana"}, {"p1"})}, {}, nullptr, {}});
    settle();
    EXPECT_EQ(view->modelBuilds(), 2);
    EXPECT_TRUE(canvas->folded().contains(QStringLiteral("b0")));
    // Without links: no count, no "Conexiones" section.
    EXPECT_FALSE(texts(view).join(u'|').contains(QStringLiteral("conexiones")));
    choose(1);
    EXPECT_FALSE(texts(view->outline()).contains(QStringLiteral("CONEXIONES")));
}

TEST_F(MindMapViewTest, ANarrowCanvasOpensABigMapFoldedAndTheFoldButtonUnfoldsAndFolds)
{
    // 12 branches of 4 key points: 61 nodes.
    MindMapView *view = show({QStringLiteral("Historia"), bigMap(12, 4), {}, nullptr, {}}, 480, 900);
    MindMapCanvas *canvas = view->canvas();
    ASSERT_TRUE(canvas->compact());
    EXPECT_EQ(canvas->folded().size(), 12);
    EXPECT_EQ(canvas->visibleNodes().size(), 13u);
    IconButton *fold = canvas->control(QStringLiteral("mind-map-fold"));
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(fold->icon(), QStringLiteral("unfold_more"));
    EXPECT_EQ(fold->toolTip(), QStringLiteral("Desplegar todo"));
    // The fit rule of a compact canvas: leave 8 pixels free on each side, take the smaller ratio
    // and keep it between 0.72 and 1. Content 2000 wide in a canvas 480 wide gives 464 / 2000 =
    // 0.232, raised to 0.72. The sizes are read at each call, so the result follows what is
    // unfolded.
    const auto fitted = [canvas] {
        const QSizeF c = canvas->content();
        return std::clamp(std::min((canvas->width() - 16) / c.width(), (canvas->height() - 16) / c.height()), 0.72, 1.0);
    };
    EXPECT_DOUBLE_EQ(canvas->scale(), fitted());

    // Unfold all: every node shows and the map is fitted again.
    canvas->panBy(QPointF(-40, -40));
    // The map is first moved off its fitted place, so that a different translation after the press
    // shows that a new fit took place.
    const QPointF panned = canvas->translation();
    press(fold);
    EXPECT_TRUE(canvas->folded().isEmpty());
    EXPECT_EQ(canvas->visibleNodes().size(), 61u);
    EXPECT_EQ(fold->toolTip(), QStringLiteral("Plegar ramas"));
    EXPECT_NE(canvas->translation(), panned);
    // Taller than the viewport at the smallest compact scale: centred on the root.
    EXPECT_DOUBLE_EQ(canvas->scale(), 0.72);
    // A scene point is drawn at its position times the scale plus the translation. With a canvas
    // 500 high and the root's middle at scene 1000, the translation is 250 - 720 = -470, and the
    // root is drawn at 720 - 470 = 250, half way down.
    const MindNode &root = view->model().root();
    EXPECT_DOUBLE_EQ(canvas->translation().y(),
                     canvas->height() / 2.0 - (root.position.y() + root.size.height() / 2) * 0.72);

    // Fold all: every node below the root that has children.
    press(fold);
    EXPECT_EQ(canvas->folded().size(), 12);
    EXPECT_FALSE(canvas->folded().contains(QStringLiteral("root")));

    // The same map on a wide canvas opens unfolded.
    MindMapView wide({QStringLiteral("Historia"), bigMap(12, 4), {}, nullptr, {}});
    wide.resize(900, 700);
    // The window becomes the parent of a local object. The local is destroyed at the end of the
    // test body, before the fixture's window, and a QWidget leaves its parent when destroyed, so
    // it is not deleted twice.
    wide.setParent(window.get());
    wide.show();
    settle();
    EXPECT_TRUE(wide.canvas()->folded().isEmpty());
}

TEST_F(MindMapViewTest, TappingTheRootFoldsAndUnfoldsWithoutRefitting)
{
    MindMapView *view = show({QStringLiteral("Química"), bigMap(3, 2), {}, nullptr, {}});
    MindMapCanvas *canvas = view->canvas();
    const qreal scale = canvas->scale();
    const QPointF at = canvas->translation();
    clickAt(canvas, canvas->cardRect(QStringLiteral("root")).center());
    EXPECT_EQ(canvas->folded(), QSet<QString>{QStringLiteral("root")});
    EXPECT_EQ(canvas->visibleNodes().size(), 1u);
    // Scale and translation must be left alone, unlike after the fold button: a refit could move
    // the root away from the pointer that has just tapped it.
    EXPECT_EQ(canvas->scale(), scale);
    EXPECT_EQ(canvas->translation(), at);
    clickAt(canvas, canvas->cardRect(QStringLiteral("root")).center());
    EXPECT_TRUE(canvas->folded().isEmpty());
    EXPECT_EQ(canvas->visibleNodes().size(), 10u);
    EXPECT_EQ(canvas->translation(), at);
    // A branch's fold button folds it; a tap elsewhere on it opens its sheet.
    const QRectF b0 = canvas->cardRect(QStringLiteral("b0"));
    // The fold button sits at the right end of the card, so a point 5 pixels inside that edge hits
    // it. The absence of a sheet afterwards shows that the same click was not also taken as a tap.
    clickAt(canvas, QPointF(b0.right() - 5, b0.center().y()));
    EXPECT_TRUE(canvas->folded().contains(QStringLiteral("b0")));
    EXPECT_EQ(details(), nullptr);
}

TEST_F(MindMapViewTest, ZoomKeepsTheCentreAndStaysBetweenItsLimits)
{
    MindMapView *view = show({QStringLiteral("Física"), bigMap(2, 1), {}, nullptr, {}});
    MindMapCanvas *canvas = view->canvas();
    // _zoom() multiplies the present scale by its factor, so the inverse brings it to 1: from 0.8
    // the factor is 1.25. The power of 1.2 checked below counts on this start.
    canvas->_zoom(QSizeF(canvas->size()), 1 / canvas->scale()); // scale 1
    ASSERT_DOUBLE_EQ(canvas->scale(), 1);
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    const QPointF sceneAtCentre = (centre - canvas->translation()) / canvas->scale();
    IconButton *in = canvas->control(QStringLiteral("mind-map-zoom-in"));
    for (int i = 0; i < 5; ++i)
        press(in);
    // Five steps give 1.2^5 = 2.48832, just under the upper limit. A sixth would give 2.985984 and
    // is cut to 2.5.
    EXPECT_NEAR(canvas->scale(), std::pow(1.2, 5), 1e-9);
    press(in);
    EXPECT_DOUBLE_EQ(canvas->scale(), 2.5);
    // The last step was cut short by the limit, so the translation has to follow the factor really
    // applied, 2.5 / 2.48832, and not the full 1.2; otherwise the centre would drift.
    const QPointF stillAtCentre = (centre - canvas->translation()) / canvas->scale();
    EXPECT_NEAR(stillAtCentre.x(), sceneAtCentre.x(), 1e-9);
    EXPECT_NEAR(stillAtCentre.y(), sceneAtCentre.y(), 1e-9);
    IconButton *out = canvas->control(QStringLiteral("mind-map-zoom-out"));
    for (int i = 0; i < 20; ++i)
        press(out);
    EXPECT_DOUBLE_EQ(canvas->scale(), 0.25);
    // "Centrar" fits again.
    press(canvas->control(QStringLiteral("mind-map-center")));
    EXPECT_GE(canvas->scale(), 0.6);
}

TEST_F(MindMapViewTest, FitOffsets)
{
    MindMapView *view = show({QStringLiteral("Mapa"), Array{item("A")}, {}, nullptr, {}});
    MindMapCanvas *canvas = view->canvas();
    struct Case {
        const char *name;
        QSizeF content, viewport;
        bool compact;
        qreal scale, x, y; // y < -1e6: the root is centred
    };
    const MindNode &root = view->model().root();
    const qreal rootCentre = root.position.y() + root.size.height() / 2;
    // First case: 784 / 400 and 484 / 200 are both over 1, so the scale is 1 and the offsets are
    // (800 - 400) / 2 = 200 and (500 - 200) / 2 = 150. Second: 784 / 2000 = 0.392 is raised to
    // 0.6; the map is then 1200 wide, too wide for 800, so it starts at 8, while its height of 120
    // is centred at 190. Third: 3000 * 0.6 = 1800 is over 500, so the root is centred instead.
    const Case cases[] = {
        {"small map centred", {400, 200}, {800, 500}, false, 1, 200, 150},
        {"wide map from 8", {2000, 200}, {800, 500}, false, 0.6, 8, (500 - 120) / 2.0},
        {"tall map on its root", {400, 3000}, {800, 500}, false, 0.6, (800 - 240) / 2.0, -1e9},
        {"compact no smaller than 0.72", {2000, 3000}, {480, 500}, true, 0.72, 8, -1e9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        canvas->_fit(c.content, c.viewport, c.compact);
        EXPECT_DOUBLE_EQ(canvas->scale(), c.scale);
        EXPECT_DOUBLE_EQ(canvas->translation().x(), c.x);
        // A y under -1e6 in the table is a marker and no offset: the expected value is then worked
        // out from the root's middle, which the model gives.
        EXPECT_DOUBLE_EQ(canvas->translation().y(), c.y < -1e6 ? c.viewport.height() / 2 - rootCentre * c.scale : c.y);
    }
}

TEST_F(MindMapViewTest, TheDetailsSheetOfAKeyPointABranchAndALoneBranch)
{
    // One page holds the ideas; another page of the library names "Membrana" in its saved material.
    Library library;
    // fresh() gives the notebook a first page of its own, so the page pushed next is pages[1], the
    // one that plays the other page.
    auto book = Notebook::fresh(QStringLiteral("Biología"), 0, std::nullopt);
    book->pages.push_back(NotePage::fresh(2));
    library.notebooks.push_back(book);
    const QString own = book->pages[0]->id, other = book->pages[1]->id;
    // Saved material is found by page id, with the map under bundle, mindMap and items. The saved
    // idea named Membrana is what brings this page into the sheet of the key point of that name.
    library.studyPages[other.toStdString()] = Object{
        {"bundle", Object{{"mindMap", Object{{"items", Array{item("Membrana", {}, {other})}}}}}}};
    QStringList opened;
    const Array items{item("Célula", {"Membrana", "Núcleo"}, {own}, "La unidad de la vida."),
                      item("Tejido", {"membrana"}, {own}), item("Órgano", {}, {own}, "Varios tejidos.")};
    MindMapView *view = show({QStringLiteral("Biología"), items,
                              [](const Object &) { return QStringLiteral("Biología › Página 1"); }, &library,
                              [&opened](const QString &id) { opened.append(id); }});
    MindMapCanvas *canvas = view->canvas();

    struct Case {
        const char *id;
        const char *branchLine; // "" when none
        QStringList points;     // in order; the tapped one marked by a leading '*'
        bool body;
        QStringList links;
        bool otherPages;
    };
    const Case cases[] = {
        // Tejido names a key point of Célula: it stands under Célula and links to it.
        {"l1", "Rama: Célula", {"*• Membrana", "• Núcleo", "• Tejido"}, true, {"↔ Tejido"}, true},
        {"b0", "", {"• Membrana", "• Núcleo", "• Tejido"}, true, {}, false},
        {"b4", "", {}, true, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        clickAt(canvas, canvas->cardRect(QString::fromLatin1(c.id)).center());
        QWidget *sheet = details();
        ASSERT_NE(sheet, nullptr);
        auto *branch = sheet->findChild<shell_parts::PlainText *>(QStringLiteral("mind-map-details-branch"));
        EXPECT_EQ(branch ? branch->text() : QString(), QString::fromUtf8(c.branchLine));
        QStringList points;
        for (auto *p : sheet->findChildren<shell_parts::PlainText *>(QRegularExpression("^mind-map-details-point")))
            points.append((p->objectName().endsWith(QLatin1String("tapped")) ? QStringLiteral("*") : QString()) + p->text());
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(sheet->findChild<QWidget *>(QStringLiteral("mind-map-details-body")) != nullptr, c.body);
        QStringList links;
        for (auto *l : sheet->findChildren<shell_parts::PlainText *>(QStringLiteral("mind-map-details-link")))
            links.append(l->text());
        EXPECT_EQ(links, c.links);
        EXPECT_EQ(sheet->findChild<QWidget *>(QStringLiteral("mind-map-details-pages")) != nullptr, c.otherPages);
        if (c.otherPages) {
            // The page row closes the sheet and opens the page.
            auto *row = sheet->findChild<Pressable *>(QStringLiteral("mind-map-details-page"));
            ASSERT_NE(row, nullptr);
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
            // The sheet may need some turns of the event loop to go, so its end is waited for.
            // From here on, sheet and the labels found in it must not be used.
            EXPECT_TRUE(test_env::waitUntil([&] { return details() == nullptr; }));
            EXPECT_EQ(opened, QStringList{other});
        }
        closeDetails();
    }
}

TEST_F(MindMapViewTest, AConceptNetworkMapHasNoPagesAndItsSourcesOpenNothing)
{
    const Array items{item("Energía", {"ATP"}, {}), item("Agua", {"Hidrógeno"}, {})};
    MindMapView *view = show({QStringLiteral("Red"), items, {}, nullptr, {}});
    for (const auto &child : view->model().root().children)
        EXPECT_TRUE(child->id.startsWith(QLatin1Char('b')));
    // Without a label function the source ids themselves are joined with commas, and an item that
    // has no sources gets an empty label.
    EXPECT_EQ(mind_map::sourceLabelOf(items[0].as_object(), {}), QString());
    EXPECT_EQ(mind_map::sourceLabelOf(item("X", {}, {"a", "b"}), {}), QStringLiteral("a, b"));
    MindMapCanvas *canvas = view->canvas();
    clickAt(canvas, canvas->cardRect(QStringLiteral("l1")).center());
    QWidget *sheet = details();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QWidget *>(QStringLiteral("mind-map-details-pages")), nullptr);
    // The source panel offers no "Abrir original".
    auto *source = sheet->findChild<SourceInfoButton *>(QStringLiteral("mind-map-details-source"));
    ASSERT_NE(source, nullptr);
    QWidget *panel = SourceInfoButton::buildPanel(QString(), QString(), {});
    EXPECT_EQ(panel->findChild<TextButton *>(), nullptr);
    delete panel;
    QTest::mouseClick(source, Qt::LeftButton, {}, source->rect().center());
    settle();
    bool offersOpen = false;
    // The search covers the whole window and goes by the text property, not by class, so a button
    // of another type with that label is caught too. A widget without the property gives an
    // invalid variant, which reads as an empty text.
    for (auto *b : window->findChildren<QWidget *>())
        if (b->isVisible() && b->property("text").toString() == QStringLiteral("Abrir original"))
            offersOpen = true;
    EXPECT_FALSE(offersOpen);
}

TEST_F(MindMapViewTest, TheFullScreenPageHasItsOwnCanvas)
{
    MindMapView *view = show({QStringLiteral("Historia"), bigMap(3, 2), {}, nullptr, {}});
    MindMapCanvas *inline_ = view->canvas();
    press(inline_->control(QStringLiteral("mind-map-expand")));
    settle();
    auto *page = qobject_cast<MindMapPage *>(navigator->top());
    ASSERT_NE(page, nullptr);
    MindMapCanvas *full = page->canvas();
    EXPECT_EQ(full->control(QStringLiteral("mind-map-expand")), nullptr);
    EXPECT_GT(full->height(), inline_->height());
    // Folding here closes the three branches of the full canvas while the inline one stays
    // unfolded: each canvas holds its own set of folds.
    press(full->control(QStringLiteral("mind-map-fold")));
    EXPECT_EQ(full->folded().size(), 3);
    EXPECT_TRUE(inline_->folded().isEmpty());
    QTest::mouseClick(page->findChild<IconButton *>(QStringLiteral("mind-map-page-back")), Qt::LeftButton);
    // page is only compared as an address here, so the wait holds even if the navigator deletes
    // the page meanwhile.
    EXPECT_TRUE(test_env::waitUntil([&] { return navigator->top() != page; }));
}

TEST_F(MindMapViewTest, ScreenshotsOfABigMapAt480FoldedAndUnfolded)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/mind_map");
    QDir().mkpath(dir);
    MindMapView *view = show({QStringLiteral("Historia del siglo XX"), bigMap(12, 4), {}, nullptr, {}}, 480, 900);
    for (const char *language : {"es", "en"})
        for (const bool dark : {false, true}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            settle();
            const QString look = QStringLiteral("%1-%2").arg(QLatin1String(language),
                                                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
            MindMapCanvas *canvas = view->canvas();
            // The first round starts folded, and a press there would unfold the map. Each round
            // ends unfolded, so in later rounds a canvas that lives on has to be folded again
            // before the first image.
            if (canvas->folded().isEmpty())
                press(canvas->control(QStringLiteral("mind-map-fold")));
            ASSERT_EQ(canvas->folded().size(), 12);
            settle();
            EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/big-480-folded-%1.png").arg(look)));
            press(canvas->control(QStringLiteral("mind-map-fold")));
            EXPECT_TRUE(canvas->folded().isEmpty());
            settle();
            EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/big-480-unfolded-%1.png").arg(look)));
        }
}

TEST_F(MindMapViewTest, DragAndWheelPanCtrlWheelZoomsAroundThePointerAndPanningStopsAtTheMargin)
{
    MindMapView *view = show({QStringLiteral("Física"), bigMap(6, 3), {}, nullptr, {}});
    MindMapCanvas *canvas = view->canvas();
    canvas->_zoom(QSizeF(canvas->size()), 1 / canvas->scale());
    const QPointF start = canvas->translation();

    // A drag moves the map with the pointer and opens nothing.
    const QPoint from(60, 60);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
        // A move event has no button of its own: NoButton is the cause and LeftButton the one
        // held, which makes this a drag. Four steps of (10, 5) reach (40, 20), the point of the
        // release.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(10 * step, 5 * step)),
                         canvas->mapToGlobal(QPointF(from + QPoint(10 * step, 5 * step))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(40, 20));
    // The whole (40, 20) must arrive: movement made before the gesture counts as a drag may not be
    // lost.
    EXPECT_EQ(canvas->translation(), start + QPointF(40, 20));
    EXPECT_EQ(details(), nullptr);

    // The wheel pans; with Ctrl it zooms keeping the scene point under the pointer.
    const auto wheel = [canvas](QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(at, canvas->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &e);
    };
    const QPointF before = canvas->translation();
    wheel(QPointF(100, 100), QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(canvas->translation().x(), before.x());
    EXPECT_LT(canvas->translation().y(), before.y());
    const QPointF pointer(200, 150);
    const QPointF scenePoint = (pointer - canvas->translation()) / canvas->scale();
    wheel(pointer, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_NEAR(canvas->scale(), 1.2, 1e-9);
    const QPointF after = (pointer - canvas->translation()) / canvas->scale();
    EXPECT_NEAR(after.x(), scenePoint.x(), 1e-9);
    EXPECT_NEAR(after.y(), scenePoint.y(), 1e-9);

    // However far it is dragged, the map keeps within 160 scene units of the viewport.
    canvas->panBy(QPointF(100000, 100000));
    // The limit is in scene units, so on the canvas it grows with the zoom: at scale 1.2 the
    // scene's origin stops 160 * 1.2 = 192 pixels from the canvas's left and top edges.
    EXPECT_DOUBLE_EQ(canvas->translation().x(), 160 * canvas->scale());
    EXPECT_DOUBLE_EQ(canvas->translation().y(), 160 * canvas->scale());
    canvas->panBy(QPointF(-100000, -100000));
    // The scene is 24 units larger than the content each way. Its far edge stops 192 pixels inside
    // the canvas edge, hence the width minus (scene width + 160) times the scale.
    const QSizeF scene = canvas->content() + QSizeF(24, 24);
    EXPECT_DOUBLE_EQ(canvas->translation().x(), canvas->width() - (scene.width() + 160) * canvas->scale());
    EXPECT_DOUBLE_EQ(canvas->translation().y(), canvas->height() - (scene.height() + 160) * canvas->scale());
}

TEST_F(MindMapViewTest, EachVisibleCardIsAButtonForAssistiveTechnologies)
{
    MindMapView *view = show({QStringLiteral("Química"), bigMap(2, 1), {}, nullptr, {}});
    MindMapCanvas *canvas = view->canvas();
    QAccessibleInterface *map = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_NE(map, nullptr);
    QStringList cards;
    QAccessibleInterface *keyPoint = nullptr;
    for (int i = 0; i < map->childCount(); ++i) {
        QAccessibleInterface *child = map->child(i);
        // The cards have no QObject behind them, so the test on object() leaves out real child
        // widgets, such as the control buttons, which may have the same role.
        if (child && child->role() == QAccessible::Button && !child->object()) {
            cards.append(child->text(QAccessible::Name));
            EXPECT_EQ(map->indexOfChild(child), i);
            if (child->text(QAccessible::Name) == QStringLiteral("Idea 0.0"))
                keyPoint = child;
        }
    }
    EXPECT_EQ(cards, (QStringList{"Química", "Tema 0", "Idea 0.0", "Tema 1", "Idea 1.0"}));
    ASSERT_NE(keyPoint, nullptr);
    // rect() is in screen coordinates, so the canvas has to be mapped to the screen before the two
    // are compared.
    EXPECT_TRUE(keyPoint->rect().intersects(QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size())));
    // Pressing the card opens its sheet, as a tap does.
    keyPoint->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QWidget *sheet = details();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<shell_parts::PlainText *>(QStringLiteral("mind-map-details-title"))->text(),
              QStringLiteral("Idea 0.0"));
}
