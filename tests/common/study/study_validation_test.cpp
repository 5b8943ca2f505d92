/*
 * Checks that study material keeps an item when its quotation, once normalised, is found in a page
 * the item cites. The helpers build a well-formed item, wrap items in a result and supply one page
 * with the id p1, so a test can spoil a single thing and watch its effect. validate edits the
 * result in place: items that fail are removed and their number is written into the notice, while
 * material of the wrong shape raises a FormatError. validateBundle applies this to one result per
 * activity, and sourceWithVisual adds the visual reading of a page to the text that quotations are
 * sought in.
 */
#include "study/study_validation.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

using json::Array;
using json::Object;
using json::Value;

namespace {

// The word broken by a hyphen and a line end, and the straight quotes round ATP, are there on
// purpose: a quotation with the whole word and other quotes matches only after normalising.
const QString kPage = QStringLiteral(
    "La fotosíntesis ocurre en el cloroplasto. El trans-\n  porte de electrones genera \"ATP\" y NADPH.");

// Builds an item that is accepted in a quiz as long as its evidence is in kPage: it cites p1, its
// two options have different ids and the correct option is one of them.
Object item(const QString &evidence, const QStringList &sourceIds = {QStringLiteral("p1")})
{
    Object o;
    // The text fields are present though empty. An empty string is accepted, whereas a missing
    // heading or a number as the year is refused.
    for (const char *key : {"heading", "body", "question", "answer", "explanation", "author", "work", "year"})
        o[key] = "";
    o["evidence"] = json::val(evidence);
    o["correctOptionId"] = "a";
    Array ids;
    for (const QString &id : sourceIds)
        ids.push_back(json::val(id));
    o["sourceIds"] = ids;
    o["keyPoints"] = Array();
    Array options;
    for (const char *id : {"a", "b"})
        options.push_back(Object{{"id", id}, {"text", "opción"}});
    o["options"] = options;
    return o;
}

Object result(const Array &items, const QString &notice = QString())
{
    return Object{{"title", "Biología"}, {"notice", json::val(notice)}, {"items", items}};
}

Array pageSources() { return Array{Object{{"id", "p1"}, {"title", "Página 1"}, {"text", json::val(kPage)}}}; }

QString noticeOf(const Object &r) { return json::qstr(r.at("notice").as_string()); }

// Gives the message of the FormatError, or an empty string when nothing is thrown, so comparing
// with QString() states that the call succeeds. Another kind of exception passes through and fails
// the test.
QString formatErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const FormatError &e) {
        return e.message();
    }
    return QString();
}

TEST(StudyServiceNormalizeEvidence, foldsTheFormsInWhichAQuotationDiffersFromItsPage)
{
    // Punctuation counts as a blank and does not simply vanish: NADPH}…¿sí has no space between
    // its words and still gives "nadph sí". Runs of blanks then shrink to one and the ends are
    // trimmed, which leaves nothing of ".,;:". A soft hyphen, by contrast, goes without leaving a
    // blank.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("trans-\nporte"), QStringLiteral("transporte")},
        {QStringLiteral("trans- \r\n\t porte"), QStringLiteral("transporte")},
        {QStringLiteral("trans\u2010\nporte"), QStringLiteral("transporte")},
        // A hyphen without a line break stays.
        {QStringLiteral("ácido - base"), QStringLiteral("ácido - base")},
        {QStringLiteral("foto\u00ADsíntesis"), QStringLiteral("fotosíntesis")},
        {QStringLiteral("  «El “ATP”»,   (y) [el] {NADPH}…¿sí? ¡no!  "), QStringLiteral("el atp y el nadph sí no")},
        // Composed and decomposed accents meet; upper case folds.
        {QStringLiteral("E\u0301XITO"), QStringLiteral("éxito")},
        {QStringLiteral("a\u3000\u00A0b"), QStringLiteral("a b")},
        {QStringLiteral(".,;:"), QString()},
    };
    // Qt holds a null and an empty QString to be equal, so the last row accepts either.
    for (const auto &c : cases)
        EXPECT_EQ(study_validation::normalizeEvidence(c.in), c.out) << c.in.toStdString();
}

// Text of Latin-1 alone is lowered without the case tables: every Latin-1
// character folds as it does in text that also holds other characters (a
// closing line separator, a blank that the folding drops, makes it so).
TEST(StudyServiceNormalizeEvidence, latin1TextFoldsAsAnyOther)
{
    QString every;
    // Each character stands after an x and before a hyphen with a line end, so it is also tried
    // next to the joining of broken words.
    for (char16_t c = 0x01; c <= 0xFF; ++c)
        every += QStringLiteral("x") + QChar(c) + QStringLiteral("-\n");
    const QStringList texts = {every, QStringLiteral("ÁRBOL Ñandú ÞÐ ×÷ ß ÿ µ ª º"),
                               QStringLiteral("LA CÉLULA-\n ENERGÍA\u00ADTICA  DE  «ATP»")};
    for (const QString &text : texts) {
        const QString folded = study_validation::normalizeEvidence(text);
        EXPECT_EQ(folded, study_validation::normalizeEvidence(text + QChar(0x2028))) << text.toStdString();
        // The comparison above shows only that both ways agree; a capital missed by both would
        // still pass it, but lowering the result again would change it.
        EXPECT_EQ(folded, folded.toLower());
    }
    // Adding 0x20 to a whole range of capitals would be wrong here: × (D7) would become ÷ (F7) and
    // ß (DF) would become ÿ (FF). Both must stay as they are.
    EXPECT_EQ(study_validation::normalizeEvidence(QStringLiteral("ÁRBOL Ñandú ÞÐ ×÷ ß ÿ")), QStringLiteral("árbol ñandú þð ×÷ ß ÿ"));
}

TEST(StudyServiceValidate, keepsItemsWhoseQuotationIsInACitedSourceAndCountsTheOthers)
{
    // Only the first item survives. The third is dropped although p1 holds its sentence, because
    // one unknown id among the cited ones is enough; the fourth cites no page to look in.
    Array items{
        item(QStringLiteral("TRANSPORTE de electrones genera «ATP»")), // hyphen break, quotes, case
        item(QStringLiteral("...  ;")),                                 // empty once normalised
        item(QStringLiteral("ocurre en el cloroplasto"), {QStringLiteral("p1"), QStringLiteral("p9")}), // unknown id
        item(QStringLiteral("ocurre en el cloroplasto"), {}),
        item(QStringLiteral("la mitocondria")), // not in the page
    };
    Object r = result(items);
    study_validation::validate(r, pageSources(), QStringLiteral("Resumen"));
    ASSERT_EQ(r.at("items").as_array().size(), 1u);
    // result copied the array, so items[0] is still the item as built, and a kept item must come
    // back with nothing altered in it.
    EXPECT_EQ(r.at("items").as_array()[0], items[0]);
    EXPECT_EQ(noticeOf(r), QStringLiteral("Se omitieron 4 elemento(s) cuyas citas no se pudieron verificar."));

    // A notice that is already there stays in front, and the count follows it after one space.
    Object withNotice = result(Array{item(QStringLiteral("la mitocondria"))}, QStringLiteral("Página 2 vacía."));
    study_validation::validate(withNotice, pageSources(), QStringLiteral("Resumen"));
    EXPECT_EQ(noticeOf(withNotice),
              QStringLiteral("Página 2 vacía. Se omitieron 1 elemento(s) cuyas citas no se pudieron verificar."));
}

TEST(StudyServiceValidate, dropsQuizItemsWithUnusableOptionsOnlyInQuizzes)
{
    const QString evidence = QStringLiteral("ocurre en el cloroplasto");
    // Each of the three breaks one rule for quizzes: a single option, two options that share the
    // id a, and a correct option z that is not among the options.
    Object oneOption = item(evidence);
    oneOption["options"].as_array().pop_back();
    Object sameIds = item(evidence);
    sameIds["options"].as_array()[1].as_object()["id"] = "a";
    Object noCorrect = item(evidence);
    noCorrect["correctOptionId"] = "z";
    for (const Object &bad : {oneOption, sameIds, noCorrect}) {
        Object quiz = result(Array{bad, item(evidence)});
        study_validation::validate(quiz, pageSources(), QStringLiteral("Quiz"));
        EXPECT_EQ(quiz.at("items").as_array().size(), 1u);
        EXPECT_EQ(noticeOf(quiz), QStringLiteral("Se omitieron 1 elemento(s) cuyas citas no se pudieron verificar."));

        // The same item stays in a summary, since the third argument decides whether the options
        // have to be usable.
        Object summary = result(Array{bad});
        study_validation::validate(summary, pageSources(), QStringLiteral("Resumen"));
        EXPECT_EQ(summary.at("items").as_array().size(), 1u);
        EXPECT_EQ(noticeOf(summary), QString());
    }
}

TEST(StudyServiceValidate, rejectsMalformedMaterialWithItsSentence)
{
    // From here on the shape itself is wrong. Such material is refused whole, unlike an item with
    // an unverified quotation, which is left out and counted.
    const QString evidence = QStringLiteral("cloroplasto");
    Object yearNumber = item(evidence);
    yearNumber["year"] = 2020;
    Object noHeading = item(evidence);
    noHeading.erase("heading");
    Object numberKeyPoint = item(evidence);
    numberKeyPoint["keyPoints"] = Array{1};
    Object textSourceIds = item(evidence);
    textSourceIds["sourceIds"] = "p1";
    Object optionWithoutText = item(evidence);
    optionWithoutText["options"].as_array()[0].as_object().erase("text");
    Object noOptions = item(evidence);
    noOptions.erase("options");

    // The first row puts a good item before the broken one: the good one does not save the
    // material. An option without its text is malformed, while options with repeated ids were
    // merely dropped.
    const struct {
        const char *name;
        Object result;
        QString message;
    } cases[] = {
        {"year as a number", result(Array{item(evidence), yearNumber}), QStringLiteral("Campo inválido")},
        {"missing heading", result(Array{noHeading}), QStringLiteral("Campo inválido")},
        {"key point not a text", result(Array{numberKeyPoint}), QStringLiteral("Lista inválida")},
        {"source ids not a list", result(Array{textSourceIds}), QStringLiteral("Lista inválida")},
        {"option without text", result(Array{optionWithoutText}), QStringLiteral("Opciones inválidas")},
        {"no options", result(Array{noOptions}), QStringLiteral("Opciones inválidas")},
        {"item not a map", result(Array{"texto"}), QStringLiteral("Elemento inválido")},
        {"items not a list", Object{{"title", ""}, {"notice", ""}, {"items", Object()}},
         QStringLiteral("Material inválido")},
        {"notice missing", Object{{"title", ""}, {"items", Array()}}, QStringLiteral("Material inválido")},
    };
    for (const auto &c : cases) {
        // validate changes what it is given, and the rows are const, so it works on a copy.
        Object r = c.result;
        EXPECT_EQ(formatErrorOf([&] { study_validation::validate(r, pageSources(), QStringLiteral("Quiz")); }), c.message)
            << c.name;
    }
}

// Gives every activity the same items, and adds an entry that is no activity and has to come
// through validation untouched.
Object bundle(const Array &items)
{
    Object b;
    for (const auto &a : study_validation::activities)
        b[a.key] = result(items);
    b["_model"] = "m1";
    return b;
}

TEST(StudyServiceValidateBundle, checksEveryActivityAndKeepsTheFirstItemsUpToTheLimit)
{
    // The headings number the items from 0 to 11, so the heading "4" in the last place kept shows
    // that the first five stayed, in their order.
    Array twelve;
    for (int i = 0; i < 12; ++i) {
        Object o = item(QStringLiteral("cloroplasto"));
        o["heading"] = json::val(QString::number(i));
        twelve.push_back(o);
    }
    Object b = bundle(twelve);
    const Object source = pageSources()[0].as_object();
    study_validation::validateBundle(b, source);
    for (const auto &a : study_validation::activities) {
        const Object &r = b.at(a.key).as_object();
        ASSERT_EQ(r.at("items").as_array().size(), 5u) << a.key;
        EXPECT_EQ(r.at("items").as_array()[4].as_object().at("heading"), "4");
        EXPECT_EQ(noticeOf(r), QString()); // the cut is not counted
    }
    EXPECT_EQ(b.at("_model"), "m1");

    // An activity that is absent makes the whole bundle malformed; it is not taken as an empty
    // one.
    Object missing = bundle(twelve);
    missing.erase("cards");
    EXPECT_EQ(formatErrorOf([&] { study_validation::validateBundle(missing, source); }), QStringLiteral("Material inválido"));
}

TEST(StudyServiceValidateBundle, verifiesQuotationsAgainstTheVisualReadingToo)
{
    const Object source = pageSources()[0].as_object();
    // This sentence is not in kPage, so the items can be verified only through the visual reading
    // added on the next line.
    Object b = bundle(Array{item(QStringLiteral("el diagrama muestra dos flechas"))});
    b["_visualText"] = "El diagrama muestra dos flechas.";
    b["_visualModel"] = "vision-1";
    study_validation::validateBundle(b, source, 5);
    EXPECT_EQ(b.at("quiz").as_object().at("items").as_array().size(), 1u);

    // The reading is appended to the page's text under a heading line, and the text as it was is
    // kept beside it as textBeforeVisual.
    const Object withVisual = study_validation::sourceWithVisual(source, b);
    EXPECT_EQ(withVisual.at("textBeforeVisual"), source.at("text"));
    EXPECT_EQ(json::qstr(withVisual.at("text").as_string()),
              kPage + QStringLiteral("\n\n[Visual transcription / Interpretación visual de la página]\n")
                  + QStringLiteral("El diagrama muestra dos flechas."));
    EXPECT_EQ(withVisual.at("visualModel"), "vision-1");
    // A null reading means there is none: the source comes back equal, without the extra entries.
    EXPECT_EQ(study_validation::sourceWithVisual(source, Object{{"_visualText", nullptr}}), source);

    // The limit is inclusive: 21000 characters pass and 21001 raise the error.
    for (const auto &[length, fails] : {std::pair{21000, false}, std::pair{21001, true}}) {
        const Object reading{{"_visualText", json::val(QString(length, QLatin1Char('x')))}};
        EXPECT_EQ(formatErrorOf([&] { study_validation::sourceWithVisual(source, reading); }),
                  fails ? QStringLiteral("Interpretación visual inválida") : QString());
    }
    EXPECT_EQ(formatErrorOf([&] { study_validation::sourceWithVisual(source, Object{{"_visualText", 3}}); }),
              QStringLiteral("Interpretación visual inválida"));
}

} // namespace
