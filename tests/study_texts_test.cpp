// The study screens' texts against the English table: every text literal of
// their sources has its row, so a new text written without one fails here.
#include "app_language.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const char *const kScreens[] = {
    "app/screens/study/study_hub.cpp",
    "app/screens/study/study_screen.cpp",
    "app/screens/study/study_screen_views.cpp",
    "app/screens/study/study_screen_groups.cpp",
    "app/screens/study/study_review.cpp",
    "app/screens/study/study_session.cpp",
    "app/screens/study/quiz_game.cpp",
    "app/screens/study/study_material.cpp",
    "app/screens/study/concept_network.cpp",
    "app/math/math_study.cpp",
    "app/screens/study/mind_map_view.cpp",
    "app/screens/study/flashcards.cpp",
    "app/screens/study/written_answers.cpp",
    "app/screens/study/preparation_progress.cpp",
};

// The literals of a source that read as text for a person: with a letter,
// and a capital first, a space or a Spanish letter; comments, includes and
// lines that name views or keys left out. Adjacent literals are joined.
QStringList textLiterals(QString source)
{
    static const QRegularExpression comment(QStringLiteral("//[^\\n]*"));
    static const QRegularExpression adjacent(QStringLiteral("\"\\s*\\n\\s*\""));
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    static const QRegularExpression notText(
        QStringLiteral("^\\s*#include|setObjectName|objectName|findChild|roperty\\(|qWarning|qFatal|qDebug"));
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    static const QRegularExpression spanish(QStringLiteral("[^\\x{0}-\\x{7f}]"));
    static const QRegularExpression path(QStringLiteral("[/\\\\]|::"));
    source.remove(comment);
    source.replace(adjacent, QString());
    QStringList out;
    for (const QString &line : source.split(QLatin1Char('\n'))) {
        if (notText.match(line).hasMatch())
            continue;
        for (auto it = literal.globalMatch(line); it.hasNext();) {
            const QString t = it.next().captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\""));
            if (!letter.match(t).hasMatch() || path.match(t).hasMatch())
                continue;
            if (t.front().isUpper() || t.trimmed().contains(QLatin1Char(' ')) || spanish.match(t).hasMatch())
                out << t;
        }
    }
    return out;
}

TEST(StudyTextsTest, ReadsTextLiteralsAsAPersonWouldSeeThem)
{
    const QStringList found = textLiterals(QStringLiteral(
        "#include \"ui/app_text.h\"\n"
        "// \"Un comentario\"\n"
        "auto *t = new AppText(QStringLiteral(\"Repaso \"\n      \"rápido\"), style);\n"
        "t->setObjectName(QStringLiteral(\"Nombre de vista\"));\n"
        "icons::paint(p, r, QStringLiteral(\"chevron_right\"), 24);\n"
        "set.find(\"bookId\"); tr(\"Quiz\"); tr(\"¿Salir?\"); split(\" · \");\n"));
    EXPECT_EQ(found, (QStringList{"Repaso rápido", "Quiz", "¿Salir?"}));
}

TEST(StudyTextsTest, EveryTextOfTheStudyScreensHasItsEnglishRow)
{
    QSet<QString> rows;
    for (const auto &[spanish, english] : app_language::englishTexts())
        rows.insert(spanish);
    const QDir root(QString::fromUtf8(VELORA_SOURCE_DIR));
    int texts = 0;
    for (const char *name : kScreens) {
        QFile file(root.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        for (const QString &text : textLiterals(QString::fromUtf8(file.readAll()))) {
            ++texts;
            EXPECT_TRUE(rows.contains(text)) << name << ": no English row for \"" << text.toStdString() << "\"";
        }
    }
    EXPECT_GT(texts, 300); // the screens were read
}

} // namespace
