#include "study_repository.h"

#include "models.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using json::Object;

namespace {

std::vector<qsizetype> sizesOf(const QStringList &parts)
{
    std::vector<qsizetype> sizes;
    for (const QString &p : parts)
        sizes.push_back(p.size());
    return sizes;
}

TEST(StudyRepositorySplitText, cutsLongTextsIntoPartsThatJoinBackToIt)
{
    QString blankAt12000(40000, QLatin1Char('x'));
    blankAt12000[12000] = QLatin1Char(' ');
    QString blankAt18000(40000, QLatin1Char('x'));
    blankAt18000[18000] = QLatin1Char(' ');
    QString blankTooEarly(40000, QLatin1Char('x'));
    blankTooEarly[9000] = QLatin1Char('\n');
    QString surrogate(40000, QLatin1Char('x'));
    surrogate[17999] = QChar(0xD83D);
    surrogate[18000] = QChar(0xDE00);

    const struct {
        const char *name;
        QString text;
        std::vector<qsizetype> sizes;
    } cases[] = {
        {"empty", QString(), {}},
        {"short", QStringLiteral("hola"), {4}},
        {"exactly one part", QString(18000, QLatin1Char('x')), {18000}},
        {"no white space", QString(40000, QLatin1Char('x')), {18000, 18000, 4000}},
        {"blank in the second half", blankAt12000, {12001, 18000, 9999}},
        {"blank at the limit", blankAt18000, {18001, 18000, 3999}},
        {"blank in the first half", blankTooEarly, {18000, 18000, 4000}},
        {"surrogate pair at the limit", surrogate, {17999, 18000, 4001}},
    };
    for (const auto &c : cases) {
        const QStringList parts = StudyRepository::splitText(c.text);
        EXPECT_EQ(sizesOf(parts), c.sizes) << c.name;
        EXPECT_EQ(parts.join(QString()), c.text) << c.name;
    }
}

NotePagePtr documentPage()
{
    auto page = NotePage::fresh(1);
    page->id = QStringLiteral("p1");
    page->title = QStringLiteral("Página 1");
    page->pdfId = QStringLiteral("imp-1");
    page->pdfImage = QStringLiteral("/home/u/pdf-imports/imp-1/page-0.png");
    page->pdfText = QStringLiteral("  Texto del documento  ");
    page->inkRevision = 7;
    return page;
}

TEST(StudyRepositorySignature, namesWhatTheMaterialWasMadeFrom)
{
    auto page = documentPage();
    const QString text = QStringLiteral("texto de estudio");
    EXPECT_EQ(StudyRepository::signature(*page, text),
              QStringLiteral("{\"version\":1,\"visualVersion\":1,\"pdfImage\":\"/home/u/pdf-imports/imp-1/page-0.png\","
                             "\"text\":\"texto de estudio\",\"pageText\":\"Texto del documento\",\"inkRevision\":7,"
                             "\"pendingInk\":[]}"));

    const QString before = StudyRepository::signature(*page, text);
    auto box = std::make_shared<InkTextBox>();
    box->id = QStringLiteral("b1");
    page->textBoxes.push_back(box);
    EXPECT_EQ(StudyRepository::signature(*page, text), before); // a box without pending ink changes nothing
    auto stroke = std::make_shared<InkStroke>();
    stroke->id = QStringLiteral("s1");
    stroke->points = {QPointF(1, 2)};
    box->pending.push_back(stroke);
    const QString pending = StudyRepository::signature(*page, text);
    EXPECT_TRUE(pending.endsWith(QStringLiteral("\"pendingInk\":[[\"b1\",[") + QString::fromStdString(json::write(stroke->toJson()))
                                 + QStringLiteral("]]]}")))
        << pending.toStdString();

    page->visual = false;
    EXPECT_FALSE(StudyRepository::signature(*page, text).contains(QStringLiteral("pdfImage")));
}

TEST(StudyRepositorySource, carriesThePictureOnlyForAPageReadVisually)
{
    auto page = documentPage();
    const Object visual = StudyRepository::source(*page, QStringLiteral("t"));
    std::vector<std::string> keys;
    for (const auto &kv : visual)
        keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "text", "inkRevision", "signature", "pageText", "pdfId",
                                              "pdfImage"}));
    EXPECT_EQ(json::qstr(visual.at("signature").as_string()), StudyRepository::signature(*page, QStringLiteral("t")));

    page->pdfImage.reset();
    EXPECT_FALSE(StudyRepository::source(*page, QStringLiteral("t")).contains("pdfImage"));
    EXPECT_TRUE(StudyRepository::source(*page, QStringLiteral("t")).contains("pdfId"));
    page->visual = false;
    EXPECT_FALSE(StudyRepository::source(*page, QStringLiteral("t")).contains("pdfId"));
}

} // namespace

TEST(StudyRepositoryFindSet, findsASetByIdAfterInsertsAtTheHeadMovedIt)
{
    Library library;
    library.studySets.push_back(Object{{"id", "a"}});
    library.studySets.push_back(json::Value("not a set"));
    library.studySets.push_back(Object{{"id", 7}});
    library.studySets.push_back(Object{{"id", "b"}, {"activity", "Quiz"}});
    for (int i = 0; i < 50; ++i)
        library.studySets.insert(library.studySets.begin(), Object{{"id", json::val(QStringLiteral("n%1").arg(i))}});

    Object *b = StudyRepository::findSet(library, QStringLiteral("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, &library.studySets[53].as_object());
    (*b)["activity"] = "Tarjetas";
    EXPECT_EQ(library.studySets[53].as_object().at("activity"), "Tarjetas");
    EXPECT_EQ(StudyRepository::findSet(library, QStringLiteral("7")), nullptr);
    EXPECT_EQ(StudyRepository::findSet(library, QStringLiteral("c")), nullptr);
}
