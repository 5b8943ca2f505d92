// The mind-map model made from study items (a branch per concept, ids,
// colours, cross links read from visual readings and from key points naming
// other concepts, the pages left out) and its left-to-right layout.
#include "mind_map.h"
#include "screens/study/mind_map_view.h"
#include "mind_map_items.h"

#include "models.h"
#include "text/text_analysis.h"

#include <QPainterPathStroker>
#include <QRegularExpression>
#include <gtest/gtest.h>

using json::Array;
using json::Object;

namespace {

QStringList idsOf(const MindMapModel &model)
{
    QStringList out;
    for (const MindNode *n : model.nodes())
        out.append(n->id);
    return out;
}

QStringList linksOf(const MindMapModel &model)
{
    QStringList out;
    for (const MindLink &l : model.links())
        out.append(l.from->label + (l.isExplicit ? QStringLiteral(" => ") : QStringLiteral(" -> ")) + l.to->label +
                   (l.label.isEmpty() ? QString() : QStringLiteral(" : ") + l.label));
    return out;
}

// A library with one imported page per id, each with a saved visual reading.
Library libraryWithReadings(const std::vector<std::pair<QString, QString>> &readings)
{
    Library library;
    auto book = Notebook::fresh(QStringLiteral("Biología"), 0, std::nullopt);
    book->pages.clear();
    for (const auto &[id, reading] : readings) {
        auto page = NotePage::fresh(int(book->pages.size()) + 1);
        page->id = id;
        page->pdfId = QStringLiteral("pdf-") + id;
        page->pdfText = QStringLiteral("Texto de la página ") + id;
        Object bundle{{"_visualText", json::val(reading)}};
        library.studyPages[id.toStdString()] =
            Object{{"source", Object{{"pageText", json::val(page->allText())}}}, {"bundle", bundle}};
        book->pages.push_back(page);
    }
    library.notebooks.push_back(book);
    return library;
}

} // namespace

TEST(MindMapBuild, IdsRunFromOneCounterAndBlankKeyPointsLeaveNoGap)
{
    Array items{item(QStringLiteral(" Célula "), {QStringLiteral(" Membrana "), QStringLiteral("   "), QStringLiteral("Núcleo")}),
                item(QStringLiteral("Tejido"), {QStringLiteral("Epitelio")})};
    items[0].as_object()["keyPoints"].as_array().push_back(7); // not a string: skipped too
    const MindMapModel model = mind_map::buildMindMap(QStringLiteral("Biología"), items, nullptr);
    EXPECT_EQ(idsOf(model), (QStringList{"root", "b0", "l1", "l2", "b3", "l4"}));
    const MindNode *b0 = model.find(QStringLiteral("b0"));
    ASSERT_NE(b0, nullptr);
    EXPECT_EQ(b0->label, QStringLiteral("Célula"));
    EXPECT_EQ(b0->children[0]->label, QStringLiteral("Membrana"));
    EXPECT_EQ(b0->children[0]->depth, 2);
    EXPECT_EQ(b0->children[0]->item, b0->item);
    EXPECT_EQ(b0->children[0]->parent, b0);
    EXPECT_TRUE(model.links().empty());
}

// Items of several pages whose headings name one concept make one node: its
// label and body from the first, the pages and key points of them all. A
// concept goes under the heaviest concept it relates to; a key point that
// names another concept, or one that an earlier concept holds, becomes a
// link to it unless the tree shows the relation already: every concept
// shows once.
TEST(MindMapBuild, EachConceptShowsOnceUnderTheConceptItRelatesTo)
{
    const Array items{item("Fotosíntesis", {"Energía", "Tilacoides"}, {"p3"}, "La fotosíntesis transforma la luz."),
                      item("Transporte", {"Membrana plasmática"}, {"p1"}),
                      item("fotosíntesis.", {"Respiración celular", "tilacoides"}, {"p4"}),
                      item("Plantas", {"Respiración celular", "Fotosíntesis", "Tilacoides"}, {"p4"}),
                      item("Energía", {}, {"p2", "p3"})};
    const MindMapModel model = mind_map::buildMindMap(QStringLiteral("Biología"), items, nullptr);
    QStringList labels;
    for (const MindNode *n : model.nodes())
        labels.append(QString(n->depth, u'-') + n->label);
    EXPECT_EQ(labels, (QStringList{"Biología", "-Fotosíntesis", "--Tilacoides", "--Respiración celular", "--Plantas",
                                   "--Energía", "-Transporte", "--Membrana plasmática"}));
    const MindNode *photosynthesis = model.root().children[0].get();
    EXPECT_EQ(photosynthesis->pageIds, (QStringList{"p3", "p4"}));
    EXPECT_EQ(photosynthesis->detail, QStringLiteral("La fotosíntesis transforma la luz."));
    EXPECT_EQ(photosynthesis->item, &items[0].as_object());
    EXPECT_EQ(photosynthesis->children[3]->label, QStringLiteral("Energía"));
    EXPECT_EQ(photosynthesis->children[3]->pageIds, (QStringList{"p2", "p3"}));
    // A colour for each concept on the root, shared by all under it.
    EXPECT_EQ(photosynthesis->children[3]->branch, 0);
    EXPECT_EQ(model.root().children[1]->children[0]->branch, 1);
    // Plantas names two key points of Fotosíntesis; Fotosíntesis itself and
    // Energía are its relatives in the tree.
    EXPECT_EQ(linksOf(model), (QStringList{"Plantas -> Respiración celular", "Plantas -> Tilacoides"}));
}

// A page of the selection that no item comes from, with a concept or two in
// its text, gives the map an item of its own; longer pages and covered ones
// do not.
TEST(MindMapBuild, APageThatHoldsOneConceptIsOnTheMap)
{
    const Array items{item("Mitocondria", {}, {"p1"})};
    const auto page = [](const char *id, const char *text) {
        return json::Value(Object{{"id", id}, {"title", "Página"}, {"text", json::val(QString::fromUtf8(text))}});
    };
    const Array pages{page("p1", "La mitocondria produce ATP."), page("p2", "  La ósmosis.  "),
                      page("p3", "El ciclo de Krebs"),
                      page("p4", "La célula eucariota tiene núcleo, mitocondrias y ribosomas libres."),
                      page("p5", "¿?")};
    const Array added = mind_map::conceptsOfPagesLeftOut(items, pages);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].at("heading"), json::Value("Ósmosis"));
    EXPECT_EQ(added[0].at("body"), json::Value("La ósmosis."));
    EXPECT_EQ(added[0].at("sourceIds"), json::Value(Array{"p2"}));
    EXPECT_EQ(added[1].at("heading"), json::Value("Ciclo de Krebs"));
}

// The map of a four-page notebook on cells as the study server makes it (one
// concept on several pages, concepts naming one another): every concept
// once, and no two links crossing.
TEST(MindMapBuild, RelatedConceptsStandTogetherSoTheirLinksDoNotCross)
{
    const Array items{
        item("Membrana plasmática", {}, {"p1"}), item("Mitocondria", {}, {"p1"}),
        item("Transporte", {"Membrana plasmática"}, {"p1"}), item("Bicapa", {"Membrana plasmática"}, {"p1"}),
        item("Célula del medio externo", {"Membrana plasmática"}, {"p1"}), item("Transporte", {}, {"p2"}),
        item("Ribosomas", {}, {"p2"}), item("ATP", {"Transporte"}, {"p2"}), item("Energía", {"Transporte"}, {"p2"}),
        item("Molécula", {}, {"p2"}), item("ATP", {"Respiración celular"}, {"p3"}),
        item("Energía", {"Fotosíntesis"}, {"p3"}), item("Respiración celular", {"ATP"}, {"p3"}),
        item("Fotosíntesis", {"Energía", "Tilacoides"}, {"p3"}), item("Tilacoides", {"Fotosíntesis"}, {"p3"}),
        item("Respiración celular", {"Fotosíntesis"}, {"p4"}), item("Fotosíntesis", {"Respiración celular"}, {"p4"}),
        item("Plantas", {"Respiración celular", "Fotosíntesis"}, {"p4"})};
    MindMapModel model = mind_map::buildMindMap(QStringLiteral("Biología"), items, nullptr);
    mind_map::layoutMindMap(model, {}, false, &mind_map::fitLabel);
    QStringList keys;
    for (const MindNode *n : model.nodes())
        keys.append(text_analysis::conceptKey(n->label));
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(u'|').toStdString();
    // Concepts hang under those they relate to.
    QHash<QString, QString> parentOf;
    for (const MindNode *n : model.nodes())
        if (n->parent)
            parentOf.insert(n->label, n->parent->label);
    EXPECT_EQ(parentOf.value(QStringLiteral("Membrana plasmática")), QStringLiteral("Transporte"));
    EXPECT_EQ(parentOf.value(QStringLiteral("Tilacoides")), QStringLiteral("Fotosíntesis"));
    ASSERT_GE(model.links().size(), 2u);
    QPainterPathStroker line;
    line.setWidth(1);
    const auto &links = model.links();
    for (size_t i = 0; i < links.size(); ++i)
        for (size_t j = i + 1; j < links.size(); ++j) {
            const MindLink &a = links[i], &b = links[j];
            if (a.from == b.from || a.from == b.to || a.to == b.from || a.to == b.to)
                continue; // links of one node meet at it
            EXPECT_FALSE(line.createStroke(mind_map::linkCurve(a, model.arcReach).path)
                             .intersects(line.createStroke(mind_map::linkCurve(b, model.arcReach).path)))
                << linksOf(model)[qsizetype(i)].toStdString() << " crosses " << linksOf(model)[qsizetype(j)].toStdString();
        }
}

TEST(MindMapBuild, RelationLinesOfVisualReadings)
{
    const QString reading = QStringLiteral(
        "El diagrama muestra la fotosíntesis.\n"
        "Connections / Conexiones: (relaciones del diagrama)\n"
        "Fotosíntesis → Glucosa: produce energía.\n"
        "Clorofila → Luz solar\n"
        "esto no es una relación\n"
        "Clorofila → Nada que exista\n"
        "Fotosíntesis → Clorofila: su propio punto\n"
        "Glucosa → Fotosíntesis: al revés\n"
        "[Otra sección]\n"
        "Luz solar → Glucosa: después del bloque\n");
    const Library library = libraryWithReadings({{"p1", reading}});
    const Array items{item("Fotosíntesis", {"Clorofila"}, {"p1"}), item("Glucosa", {"Luz solar"}, {"p1"})};
    const MindMapModel model = mind_map::buildMindMap(QStringLiteral("T"), items, &library);
    EXPECT_EQ(linksOf(model),
              (QStringList{"Fotosíntesis => Glucosa : produce energía", "Clorofila => Luz solar"}));
    // Links join nodes; linksOf finds them by either end.
    const MindNode *glucose = model.find(QStringLiteral("b2"));
    ASSERT_EQ(model.linksOf(glucose).size(), 1u);
    EXPECT_EQ(model.linksOf(glucose)[0].to, glucose);

    // Without a library, or when the page's text moved on from its reading, no explicit link.
    EXPECT_TRUE(mind_map::buildMindMap(QStringLiteral("T"), items, nullptr).links().empty());
    Library changed = libraryWithReadings({{"p1", reading}});
    changed.notebooks[0]->pages[0]->pdfText = QStringLiteral("otro texto");
    EXPECT_TRUE(mind_map::buildMindMap(QStringLiteral("T"), items, &changed).links().empty());
}

TEST(MindMapBuild, LinksStopAtFourteenAndImplicitOnesFillWhatIsLeft)
{
    // 16 branches with one key point each; the reading joins branch i to branch i+1.
    Array items;
    QString reading = QStringLiteral("Connections / Conexiones:\n");
    for (int i = 0; i < 16; ++i) {
        items.push_back(item(QStringLiteral("Tema %1").arg(QChar(u'A' + i)), {QStringLiteral("Repetido")}, {"p1"}));
        if (i < 15)
            reading += QStringLiteral("Tema %1 → Tema %2\n").arg(QChar(u'A' + i)).arg(QChar(u'A' + i + 1));
    }
    const Library full = libraryWithReadings({{"p1", reading}});
    const MindMapModel model = mind_map::buildMindMap(QStringLiteral("T"), items, &full);
    ASSERT_EQ(model.links().size(), 14u);
    for (const MindLink &l : model.links())
        EXPECT_TRUE(l.isExplicit);

    // Ten explicit links leave four places for the chain of equal key points.
    QString ten = QStringLiteral("Connections / Conexiones:\n");
    for (int i = 0; i < 10; ++i)
        ten += QStringLiteral("Tema %1 → Tema %2\n").arg(QChar(u'A' + i)).arg(QChar(u'A' + i + 1));
    const Library some = libraryWithReadings({{"p1", ten}});
    const MindMapModel mixed = mind_map::buildMindMap(QStringLiteral("T"), items, &some);
    ASSERT_EQ(mixed.links().size(), 14u);
    EXPECT_TRUE(mixed.links()[9].isExplicit);
    // "Repetido" shows once, under the first branch; the others link to it.
    EXPECT_FALSE(mixed.links()[10].isExplicit);
    EXPECT_EQ(mixed.links()[10].from->label, QStringLiteral("Tema B"));
    EXPECT_EQ(mixed.links()[10].to->label, QStringLiteral("Repetido"));
    EXPECT_EQ(mixed.links()[10].to->parent->label, QStringLiteral("Tema A"));
    EXPECT_EQ(mixed.links()[11].from->label, QStringLiteral("Tema C"));
}

TEST(MindMapBuild, RelationPattern)
{
    struct Case {
        QString line;
        bool matches;
        QString a, b, relation;
    };
    const Case cases[] = {
        {"A → B: causa.", true, "A", "B", "causa"},
        {"A→B", true, "A", "B", ""},
        {"Luz solar  →  Glucosa.", true, "Luz solar", "Glucosa", ""},
        {"A -> B", false, "", "", ""},
        {"→ B", false, "", "", ""},
    };
    for (const Case &c : cases) {
        const QRegularExpressionMatch m = mind_map::_relation().match(c.line);
        EXPECT_EQ(m.hasMatch(), c.matches) << c.line.toStdString();
        if (c.matches) {
            EXPECT_EQ(m.captured(1), c.a);
            EXPECT_EQ(m.captured(2), c.b);
            EXPECT_EQ(m.captured(3), c.relation);
        }
    }
}

TEST(MindMapStyle, RolesAndPalette)
{
    const MindMapModel model = mind_map::buildMindMap(
        QStringLiteral("T"), Array{item("Con puntos", {"Punto"}), item("Sin puntos")}, nullptr);
    EXPECT_EQ(mind_map::_style(model.root()).font.pixelSize(), 17);
    EXPECT_EQ(mind_map::_style(*model.find("b0")).font.weight(), QFont::DemiBold);
    EXPECT_EQ(mind_map::_style(*model.find("l1")).font.weight(), QFont::Normal);
    EXPECT_EQ(mind_map::_style(*model.find("b2")).lineHeight, 20);
    EXPECT_EQ(mind_map::_branchColor(0), QColor(0x1B6E64));
    EXPECT_EQ(mind_map::_branchColor(9), QColor(0x4A6A9B));
    EXPECT_EQ(mind_map::_branchColor(-1), QColor(0xB4976A));
}

TEST(MindMapLayout, Shapes)
{
    struct Case {
        const char *name;
        Array items;
        bool compact;
        QSet<QString> folded;
        QSizeF size;
    };
    const Array fan = [] {
        Array a;
        for (int i = 0; i < 12; ++i)
            a.push_back(item(QStringLiteral("Rama %1").arg(i)));
        return a;
    }();
    const Case cases[] = {
        // One line of text and its margins: the root 24 + 24, a branch with
        // key points 18 + 24, a key point or a lone branch 20 + 24.
        {"root alone", {}, false, {}, {210, 48}},
        {"root alone, compact", {}, true, {}, {150, 48}},
        // One branch with one key point: three columns.
        {"chain", {item("B", {"K"})}, false, {}, {518 + 250, 48}},
        {"chain, compact", {item("B", {"K"})}, true, {}, {406 + 176, 48}},
        {"chain folded", {item("B", {"K"})}, false, {"b0"}, {254 + 220, 48}},
        {"root folded", {item("B", {"K"})}, false, {"root"}, {210, 48}},
        // Twelve one-line branches without key points.
        {"wide fan", fan, false, {}, {254 + 220, 12 * 44 + 11 * 14}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MindMapModel model = mind_map::buildMindMap(QStringLiteral("Mapa"), c.items, nullptr);
        const QSizeF size = mind_map::layoutMindMap(model, c.folded, c.compact, &mind_map::fitLabel);
        EXPECT_DOUBLE_EQ(size.width(), c.size.width());
        EXPECT_DOUBLE_EQ(size.height(), c.size.height());
    }
}

TEST(MindMapLayout, ChildrenAreCentredOnTheirParent)
{
    MindMapModel model = mind_map::buildMindMap(QStringLiteral("Mapa"),
                                                Array{item("Uno", {"a"}), item("Dos", {"b", "c"})}, nullptr);
    mind_map::layoutMindMap(model, {}, false, &mind_map::fitLabel);
    const MindNode &root = model.root();
    const MindNode &one = *model.find("b0");
    const MindNode &two = *model.find("b2");
    // One child: centred on its parent.
    const MindNode &a = *model.find("l1");
    EXPECT_DOUBLE_EQ(a.position.y() + a.size.height() / 2, one.position.y() + one.size.height() / 2);
    // Two children: a block of their heights plus 14.
    EXPECT_DOUBLE_EQ(two.subtreeHeight, 44 + 14 + 44);
    EXPECT_DOUBLE_EQ(model.find("l4")->position.y() - model.find("l3")->position.y(), 44 + 14);
    EXPECT_DOUBLE_EQ(root.subtreeHeight, 44 + 14 + 102);
    EXPECT_DOUBLE_EQ(root.position.y(), (160 - 48) / 2.0);
    EXPECT_DOUBLE_EQ(one.position.x(), 254);
    EXPECT_DOUBLE_EQ(a.position.x(), 518);

    // Folding shrinks the node's subtree to its own height; its hidden
    // children keep the values of the earlier layout.
    const QPointF before = model.find("l4")->position;
    mind_map::layoutMindMap(model, {QStringLiteral("b2")}, false, &mind_map::fitLabel);
    EXPECT_DOUBLE_EQ(two.subtreeHeight, 42);
    EXPECT_EQ(model.find("l4")->position, before);
    EXPECT_DOUBLE_EQ(root.subtreeHeight, 44 + 14 + 42);
}

TEST(MindMapLayout, LongLabelsWrapToTheirLineLimits)
{
    const QString longText = QStringLiteral("palabra ").repeated(60).trimmed();
    const QString otherText = QStringLiteral("otra ").repeated(60).trimmed();
    const QString thirdText = QStringLiteral("tercera ").repeated(60).trimmed();
    MindMapModel model =
        mind_map::buildMindMap(longText, Array{item(longText, {otherText}), item(thirdText)}, nullptr);
    mind_map::LabelLines lines;
    mind_map::layoutMindMap(model, {}, false, &mind_map::fitLabel, &lines);
    struct Case {
        const char *id;
        int lines;
        qreal lineHeight;
    };
    for (const Case &c : {Case{"root", 5, 24}, Case{"b0", 4, 18}, Case{"l1", 4, 20}, Case{"b2", 4, 20}}) {
        const MindNode *n = model.find(QString::fromLatin1(c.id));
        ASSERT_TRUE(lines.contains(n)) << c.id;
        EXPECT_EQ(lines[n].size(), c.lines) << c.id;
        EXPECT_TRUE(lines[n].last().endsWith(QChar(0x2026))) << c.id;
        EXPECT_DOUBLE_EQ(n->size.height(), c.lines * c.lineHeight + 24) << c.id;
    }
    // A short label stays on one line.
    MindMapModel small = mind_map::buildMindMap(QStringLiteral("Mapa"), Array{item("Corto")}, nullptr);
    mind_map::layoutMindMap(small, {}, true, &mind_map::fitLabel, &lines);
    EXPECT_EQ(lines[small.find("b0")], QStringList{"Corto"});
    EXPECT_DOUBLE_EQ(small.find("b0")->size.height(), 44);
}

TEST(MindMapLayout, DeepChainsUseTheLastColumnWidth)
{
    EXPECT_DOUBLE_EQ(mind_map::columnX(3, false), 812);
    EXPECT_DOUBLE_EQ(mind_map::columnX(3, true), 626);
    EXPECT_DOUBLE_EQ(mind_map::columnWidth(7, false), 230);
    EXPECT_DOUBLE_EQ(mind_map::columnX(5, false), 812 + 2 * (230 + 44));
}
