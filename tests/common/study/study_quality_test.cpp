/*
 * Checks two filters on study material: the recognition of questions about course logistics, and
 * the condensing of per-page notices into a few lines. The recognition is tested with chosen
 * questions and then with every phrase that the expressions themselves can match, which
 * PhraseExpander spells out from their patterns. The item check builds on the same recognition.
 * The notice tests compare whole lists of lines, so both wording and order count.
 */
#include "study/study_quality.h"

#include <gtest/gtest.h>

using json::Object;

namespace {

// Sentences as they occur in incoming notices, where the count and the wording are per page. The
// condensed lines have a different wording and are built by the two functions below.
const QString kOmitted2 = QStringLiteral("Se omitieron 2 elemento(s) cuyas citas no se pudieron verificar.");
const QString kOmitted1 = QStringLiteral("Se omitieron 1 elemento(s) cuyas citas no se pudieron verificar.");
const QString kImageEs =
    QStringLiteral("Incluye interpretación de la imagen con IA. Comprueba los diagramas con el original.");
const QString kImageEn = QStringLiteral("Includes AI interpretation of the page image. Check diagrams against the original.");

QString summaryLine(int items, int pages)
{
    // The first arg() fills %1, the lowest marker left, and the second %2. Exchanging the calls
    // would exchange the two numbers.
    return QStringLiteral("Se omitieron %1 elementos cuyas citas no se pudieron verificar (en %2 páginas).")
        .arg(items)
        .arg(pages);
}

QString imageLine(int pages)
{
    return QStringLiteral("Incluye interpretación de imágenes con IA en %1 páginas. Comprueba los diagramas con el original.")
        .arg(pages);
}

} // namespace

TEST(StudyQualityLogistics, recognisesCourseLogisticsOnFoldedTextOnly)
{
    // Many cases come in pairs that differ in one detail, such as "código del curso" and "código
    // genético", so that an expression that grows too wide fails as surely as one that is too
    // narrow.
    const struct {
        const char *question;
        bool logistics;
    } cases[] = {
        {"¿Cuál es el código del curso?", true},
        {"¿Cuál es el código genético?", false},
        {"What is the COURSE CODE for this class?", true},
        {"Who teaches the course?", true},
        {"¿Quién imparte la asignatura?", true},        // accents folded away
        {"¿Cuál es el correo del profesor?", true},
        {"¿Cuál es el correo de la profesora Díaz?", false}, // "de la" is not "del?"
        {"What is the professor's email?", true},
        {"What is the TA's office?", true},
        {"When are office hours?", true},
        {"¿Cuál es el horario de atención?", true},
        {"¿En qué aula es el examen?", true},
        {"¿Cuál es la fecha límite de entrega?", true},
        {"What is the grading policy?", true},
        {"¿Cuánto vale el parcial?", true},
        {"How much is the midterm worth?", true},
        {"¿Qué dice el sílabo?", true},
        {"What is the syllabus of the course?", true},
        {"What is a syllabusx?", false},  // ASCII word boundary
        {"What is the coursecode?", false},
        {"Explain the deadlines of mitosis", false}, // "deadline" needs its word end
        {"¿Qué es la fotosíntesis?", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(study_quality::isLogisticsQuestion(QString::fromUtf8(c.question)), c.logistics) << c.question;
}

TEST(StudyQualityLogistics, wordBoundariesAreAsciiSoAccentedNeighboursAfterFoldingStillCount)
{
    // "ñ" folds to the ASCII "n": no word boundary after "code".
    EXPECT_FALSE(study_quality::isLogisticsQuestion(QStringLiteral("course codeñ")));
    // A non-ASCII letter that stays non-ASCII after folding is not a word
    // character to an ASCII boundary.
    EXPECT_TRUE(study_quality::isLogisticsQuestion(QStringLiteral("course codeß")));
}

namespace {

// Every text one of the logistics expressions matches, for the subset of the
// syntax they use: literals, groups with "|", "?" after a letter or a group,
// and "\b" (which spells nothing).
struct PhraseExpander {
    QString pattern;
    // The position is shared by the two methods that call each other. Each leaves it at the first
    // character it did not use.
    qsizetype at = 0;

    // Reads sequences separated by "|" and collects the texts of all of them. It stops at the end
    // or at a closing bracket, which is left to the caller.
    QStringList alternatives()
    {
        QStringList out = sequence();
        while (at < pattern.size() && pattern[at] == QLatin1Char('|')) {
            ++at;
            out += sequence();
        }
        return out;
    }

    // Builds each combination of the parts in turn. For "(a|b)c?" the list grows from one empty
    // text to a, b and then to ac, a, bc, b.
    QStringList sequence()
    {
        // It starts with one empty text and not with an empty list: combining parts with an empty
        // list would give nothing at all.
        QStringList out{QString()};
        while (at < pattern.size() && pattern[at] != QLatin1Char('|') && pattern[at] != QLatin1Char(')')) {
            QStringList atom;
            if (pattern[at] == QLatin1Char('(')) {
                ++at;
                atom = alternatives();
                EXPECT_EQ(pattern[at], QLatin1Char(')')) << pattern.toStdString();
                ++at;
            } else if (pattern[at] == QLatin1Char('\\')) {
                // Any other escape would be expanded wrongly, so the test fails here if an
                // expression goes beyond the supported syntax.
                EXPECT_EQ(pattern[at + 1], QLatin1Char('b')) << pattern.toStdString();
                at += 2;
                atom = {QString()};
            } else {
                atom = {QString(pattern[at++])};
            }
            if (at < pattern.size() && pattern[at] == QLatin1Char('?')) {
                ++at;
                // An optional part adds the empty text as one more choice, so "del?" gives del and
                // de. As the whole atom is extended, this works for groups as well as letters.
                atom.append(QString());
            }
            QStringList joined;
            for (const QString &head : out)
                for (const QString &tail : atom)
                    joined.append(head + tail);
            out = joined;
        }
        return out;
    }
};

} // namespace

// The filter turns away questions before running the expressions: every phrase
// that an expression matches, inside a question, must still be recognised.
TEST(StudyQualityLogistics, everyPhraseOfEveryExpressionIsRecognisedInsideAQuestion)
{
    const QStringList expressions = study_quality::_logisticsExpressions();
    // The exact number makes a change to the set of expressions visible here. It ends the test at
    // once, before the loop runs on an unexpected list.
    ASSERT_EQ(expressions.size(), 16);
    int phrases = 0;
    for (const QString &expression : expressions) {
        PhraseExpander expander{expression};
        const QStringList matched = expander.alternatives();
        // An unmatched closing bracket would stop the expansion early and leave phrases untested
        // without any other sign.
        EXPECT_EQ(expander.at, expression.size()) << expression.toStdString();
        for (const QString &phrase : matched) {
            ++phrases;
            // Here blanks on both sides give the word boundaries. The second check takes the
            // phrase alone and in capitals, so the boundaries are the ends of the text and the
            // case has to be folded.
            EXPECT_TRUE(study_quality::isLogisticsQuestion(QStringLiteral("¿Sabes %1 hoy?").arg(phrase)))
                << phrase.toStdString();
            EXPECT_TRUE(study_quality::isLogisticsQuestion(phrase.toUpper())) << phrase.toStdString();
        }
    }
    // Guards against an expander that yields next to nothing, with which the loop above would pass
    // without testing much.
    EXPECT_GT(phrases, 300);
}

TEST(StudyQualityStudyItem, rejectsOnlyMapsWithALogisticsQuestion)
{
    // Only a map whose "question" is a text about logistics is refused. The same words under
    // "heading" or as a bare string pass, and so do a number as the question and null.
    EXPECT_FALSE(study_quality::isStudyItem(json::Value(Object{{"question", "Who teaches the course?"}})));
    EXPECT_TRUE(study_quality::isStudyItem(json::Value(Object{{"question", "¿Qué es el ATP?"}})));
    EXPECT_TRUE(study_quality::isStudyItem(json::Value(Object{{"heading", "Who teaches the course?"}})));
    EXPECT_TRUE(study_quality::isStudyItem(json::Value(Object{{"question", 3}})));
    EXPECT_TRUE(study_quality::isStudyItem(json::Value("Who teaches the course?")));
    EXPECT_TRUE(study_quality::isStudyItem(json::Value(nullptr)));
}

TEST(StudyQualityCondenseNotices, sumsOmittedAndImageSentencesAndKeepsTheRestPerPage)
{
    // In the first case the omitted items add up to 2 + 1 = 3 over two prefixes, hence "3" and "2"
    // in the summary. The remaining sentence keeps the prefix of its page. Summaries come first,
    // omitted items before images, and lines without a prefix count together as one page. A prefix
    // is recognised with its colon at positions 1 to 79. A sentence is only counted if it stands
    // by itself, so the one after "Nota: " stays as text.
    const struct {
        const char *name;
        QString notice;
        QStringList lines;
    } cases[] = {
        {"two pages with omitted items and a server sentence",
         QStringLiteral("Página 1: ") + kOmitted2 + QStringLiteral("\nPágina 2: ") + kOmitted1 +
             QStringLiteral(" El texto estaba incompleto."),
         {summaryLine(3, 2), QStringLiteral("Página 2: El texto estaba incompleto.")}},
        {"English omitted sentence without its full stop, and blank lines",
         QStringLiteral("\n  A: 4 item(s) omitted because their quotations could not be verified\n\n"),
         {summaryLine(4, 1)}},
        {"image sentences in both languages, counted per page, and repeats kept once",
         QStringLiteral("P1: ") + kImageEs + QStringLiteral("\nP2: ") + kImageEn + QStringLiteral(" Nota.\nP2: Nota."),
         {imageLine(2), QStringLiteral("P2: Nota.")}},
        {"both summaries come first, in their order",
         QStringLiteral("Otra cosa.\nP1: ") + kImageEs + QLatin1Char(' ') + kOmitted1,
         {summaryLine(1, 1), imageLine(1), QStringLiteral("Otra cosa.")}},
        {"a line without a prefix is one page",
         kOmitted2 + QLatin1Char('\n') + kOmitted1,
         {summaryLine(3, 1)}},
        {"the colon at position 0 or 80 gives no prefix: the line is kept whole",
         QStringLiteral(": ") + kOmitted1 + QLatin1Char('\n') + QString(80, QLatin1Char('x')) +
             QStringLiteral(": dato."),
         {QStringLiteral(": ") + kOmitted1, QString(80, QLatin1Char('x')) + QStringLiteral(": dato.")}},
        {"the colon at position 79 still gives a prefix",
         QString(79, QLatin1Char('x')) + QStringLiteral(": dato."),
         {QString(79, QLatin1Char('x')) + QStringLiteral(": dato.")}},
        {"sentences split after a full stop and any white space, then joined by one blank",
         QStringLiteral("P: Uno.\u2003\u2003Dos. ") + kOmitted1 + QStringLiteral("  Tres"),
         {summaryLine(1, 1), QStringLiteral("P: Uno. Dos. Tres")}},
        {"an omitted sentence inside other text is kept as text",
         QStringLiteral("P: Nota: ") + kOmitted1,
         {QStringLiteral("P: Nota: ") + kOmitted1}},
        {"empty notice", QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(study_quality::condenseNotices(c.notice), c.lines) << c.name;
}
