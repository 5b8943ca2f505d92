// The mind-map model made from study items (nodes, page nodes, ids, colours,
// cross links read from visual readings and inferred from concept keys) and
// its left-to-right layout.
#include "mind_map.h"
#include "screens/study/mind_map_view.h"
#include "mind_map_items.h"

#include "models.h"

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

const mind_map::SourceName pageTitle = [](const Object &item) {
    const Array &ids = item.at("sourceIds").as_array();
    return QStringLiteral("Página ") + (ids.empty() ? QStringLiteral("?") : json::qstr(ids[0].as_string()));
};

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
    const MindMapModel model = mind_map::buildMindMap(QStringLiteral("Biología"), items, nullptr, {});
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

TEST(MindMapBuild, PageNodesNeedTwoPagesAndACallback)
{
    struct Case {
        const char *name;
        Array items;
        bool callback;
        QStringList topIds;     // ids of the root's children
        QStringList topLabels;  // their labels
        std::vector<int> branchOfB; // branch index of b0, b1, b2 ... in id order
    };
    const Case cases[] = {
        {"one page", {item("A", {}, {"p1"}), item("B", {}, {"p1", "p2"})}, true, {"b0", "b1"}, {"A", "B"}, {0, 1}},
        {"no callback", {item("A", {}, {"p1"}), item("B", {}, {"p2"})}, false, {"b0", "b1"}, {"A", "B"}, {0, 1}},
        {"two pages", {item("A", {}, {"p1"}), item("B", {}, {"p2"}), item("C", {}, {"p1"})}, true,
         {"pp1", "pp2"}, {"Página p1", "Página p2"}, {0, 0, 1}},
        {"page without ids", {item("A", {}, {"p1"}), item("B", {}, {})}, true, {"pp1", "p"},
         {"Página p1", "Página ?"}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MindMapModel model =
            mind_map::buildMindMap(QStringLiteral("T"), c.items, nullptr, c.callback ? pageTitle : mind_map::SourceName());
        QStringList ids, labels;
        for (const auto &child : model.root().children) {
            ids.append(child->id);
            labels.append(child->label);
        }
        EXPECT_EQ(ids, c.topIds);
        EXPECT_EQ(labels, c.topLabels);
        const bool pages = c.topIds.first().startsWith(QLatin1Char('p'));
        for (size_t i = 0; i < c.branchOfB.size(); ++i) {
            const MindNode *b = model.find(QStringLiteral("b") + QString::number(i));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->branch, c.branchOfB[i]) << b->id.toStdString();
            EXPECT_EQ(b->depth, pages ? 2 : 1);
        }
        if (pages) {
            EXPECT_EQ(model.root().children[0]->pageIds, QStringList{"p1"});
            EXPECT_EQ(model.root().children[0]->item, nullptr);
        }
    }
}

TEST(MindMapBuild, ItemsAreTakenPageByPage)
{
    const Array items{item("Primero", {}, {"p1"}), item("Segundo", {}, {"p2"}), item("Tercero", {}, {"p1"})};
    for (const bool callback : {false, true}) {
        const MindMapModel model =
            mind_map::buildMindMap(QStringLiteral("T"), items, nullptr, callback ? pageTitle : mind_map::SourceName());
        QStringList branches;
        for (const MindNode *n : model.nodes())
            if (n->item)
                branches.append(n->label + QLatin1Char('=') + n->id);
        EXPECT_EQ(branches, (QStringList{"Primero=b0", "Tercero=b1", "Segundo=b2"})) << callback;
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
    const MindMapModel model = mind_map::buildMindMap(QStringLiteral("T"), items, &library, pageTitle);
    EXPECT_EQ(linksOf(model),
              (QStringList{"Fotosíntesis => Glucosa : produce energía", "Clorofila => Luz solar"}));
    // Links join nodes; linksOf finds them by either end.
    const MindNode *glucose = model.find(QStringLiteral("b2"));
    ASSERT_EQ(model.linksOf(glucose).size(), 1u);
    EXPECT_EQ(model.linksOf(glucose)[0].to, glucose);

    // Without a library, or when the page's text moved on from its reading, no explicit link.
    EXPECT_TRUE(mind_map::buildMindMap(QStringLiteral("T"), items, nullptr, pageTitle).links().empty());
    Library changed = libraryWithReadings({{"p1", reading}});
    changed.notebooks[0]->pages[0]->pdfText = QStringLiteral("otro texto");
    EXPECT_TRUE(mind_map::buildMindMap(QStringLiteral("T"), items, &changed, pageTitle).links().empty());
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
    const MindMapModel model = mind_map::buildMindMap(QStringLiteral("T"), items, &full, {});
    ASSERT_EQ(model.links().size(), 14u);
    for (const MindLink &l : model.links())
        EXPECT_TRUE(l.isExplicit);

    // Ten explicit links leave four places for the chain of equal key points.
    QString ten = QStringLiteral("Connections / Conexiones:\n");
    for (int i = 0; i < 10; ++i)
        ten += QStringLiteral("Tema %1 → Tema %2\n").arg(QChar(u'A' + i)).arg(QChar(u'A' + i + 1));
    const Library some = libraryWithReadings({{"p1", ten}});
    const MindMapModel mixed = mind_map::buildMindMap(QStringLiteral("T"), items, &some, {});
    ASSERT_EQ(mixed.links().size(), 14u);
    EXPECT_TRUE(mixed.links()[9].isExplicit);
    EXPECT_FALSE(mixed.links()[10].isExplicit);
    EXPECT_EQ(mixed.links()[10].from->id, QStringLiteral("l1"));
    EXPECT_EQ(mixed.links()[10].to->id, QStringLiteral("l3"));
}

TEST(MindMapBuild, EqualConceptKeysAreChainedNotJoinedAllToAll)
{
    const Array items{item("Energía", {"Fotosíntesis"}), item("Plantas", {"fotosíntesis."}),
                      item("Hojas", {"FOTOSÍNTESIS", "pH"}), item("Suelo", {"pH"}), item("Agua", {"Energía"})};
    const MindMapModel model = mind_map::buildMindMap(QStringLiteral("T"), items, nullptr, {});
    EXPECT_EQ(linksOf(model), (QStringList{"Energía -> Energía", "Fotosíntesis -> fotosíntesis.",
                                           "fotosíntesis. -> FOTOSÍNTESIS"}));
    // A branch and its own key point of the same key are never linked.
    const MindMapModel own = mind_map::buildMindMap(QStringLiteral("T"), Array{item("Célula", {"célula"})}, nullptr, {});
    EXPECT_TRUE(own.links().empty());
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
        QStringLiteral("T"), Array{item("Con puntos", {"Punto"}), item("Sin puntos")}, nullptr, {});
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
        MindMapModel model = mind_map::buildMindMap(QStringLiteral("Mapa"), c.items, nullptr, {});
        const QSizeF size = mind_map::layoutMindMap(model, c.folded, c.compact, &mind_map::fitLabel);
        EXPECT_DOUBLE_EQ(size.width(), c.size.width());
        EXPECT_DOUBLE_EQ(size.height(), c.size.height());
    }
}

TEST(MindMapLayout, ChildrenAreCentredOnTheirParent)
{
    MindMapModel model = mind_map::buildMindMap(QStringLiteral("Mapa"),
                                                Array{item("Uno", {"a"}), item("Dos", {"b", "c"})}, nullptr, {});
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
    MindMapModel model =
        mind_map::buildMindMap(longText, Array{item(longText, {longText}), item(longText)}, nullptr, {});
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
    MindMapModel small = mind_map::buildMindMap(QStringLiteral("Mapa"), Array{item("Corto")}, nullptr, {});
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
