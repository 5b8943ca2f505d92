// The offline generator of study material and the model reply's rebuilding,
// checked with the client's own validation.
#include "server/study_fixtures.h"
#include "server/study_page_request.h"
#include "study/study_validation.h"
#include "study_generator.h"
#include "study_image.h"
#include "study_language.h"
#include "study_model.h"
#include "study_quiz_options.h"
#include "study_text.h"

#include "study/connections.h"
#include "study/study_quality.h"
#include "support/images.h"
#include "support/test_env.h"

#include <QPainter>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

using study_fixtures::course;
using study_page_request::request;
using study_fixtures::courses;
using text_analysis::Language;

namespace {

// Builds the page object that validateBundle takes, from the same request the bundle was made
// from. Pass the request unchanged: the validator checks items against this id and text, so a
// request edited after generation would be compared with a page the generator did not see. Only
// r.text goes in here. A visual reading reaches the validator through the bundle's own
// "_visualText" member instead.
json::Object sourceOf(const study_generator::PageRequest &r)
{
    json::Object source;
    source["id"] = json::val(r.id);
    source["title"] = json::val(r.title);
    source["text"] = json::val(r.text);
    return source;
}

// Counts one activity's items. The activity key and its "items" array must both be present, so an
// activity with nothing to offer is expected to hold an empty array, not to be left out. The
// result is unsigned, which is why callers compare it with values such as 3u.
size_t itemCount(const json::Object &bundle, const char *activity)
{
    return bundle.at(activity).at("items").get_array().size();
}

// The client's validation keeps every item, and says nothing was left out.
void expectClientKeepsAll(const json::Object &bundle, const study_generator::PageRequest &r, const std::string &name)
{
    // validateBundle edits the object it is given, so it works on a copy. The untouched bundle
    // stays as the yardstick for the counts below; validating it in place would compare the result
    // with itself.
    json::Object again = bundle;
    study_validation::validateBundle(again, sourceOf(r));
    for (const study_validation::Activity &a : study_validation::activities) {
        // Equal counts before and after mean the validator dropped nothing from this activity. A
        // bundle with no items passes too, so tests that need material assert their own minimum
        // beside this helper.
        EXPECT_EQ(itemCount(again, a.key), itemCount(bundle, a.key)) << name << " " << a.key;
        // The notice is searched for the Spanish word for "were left out" and not tested for being
        // empty, because a notice may have another cause: a request for French or German also sets
        // one, as the language test shows.
        EXPECT_FALSE(json::qstr(again.at(a.key).at("notice").get_string()).contains(QStringLiteral("omitieron")))
            << name << " " << a.key;
        for (const json::Value &item : again.at(a.key).at("items").get_array()) {
            // The helper assumes the page id is "page-1" and that an item cites that page alone.
            // Requests with other ids, such as p1 to p3 in the connection tests, cannot go through
            // it.
            EXPECT_EQ(item.at("sourceIds"), json::Value(json::Array{json::Value("page-1")}));
            const QString evidence = json::qstr(item.at("evidence").get_string());
            // Transcription headers such as "[Transcripción matemática / Math transcription]" are
            // part of the text sent but not of the course. The check refuses any opening bracket,
            // so a course text with a bracket of its own in a quoted sentence would fail here as
            // well.
            EXPECT_FALSE(evidence.contains(u'[')) << "no bracketed header: " << evidence.toStdString();
            // Questions and bodies go through different detectors: isLogisticsQuestion judges the
            // question, isLogistics the body as a statement. Activities that leave one of these
            // fields empty still pass through both calls, so both must accept an empty string as
            // not being logistics.
            EXPECT_FALSE(study_quality::isLogisticsQuestion(json::qstr(item.at("question").get_string())))
                << name << ": " << item;
            EXPECT_FALSE(study_text::isLogistics(json::qstr(item.at("body").get_string()))) << name << ": " << item;
        }
    }
}

// Splits accented letters into a base letter and a combining mark, so the text looks the same but
// has other code units: "célula" grows from 6 UTF-16 units to 7. It stands for input whose accents
// arrive decomposed, which a plain comparison with composed text would miss.
QString nfd(const QString &text) { return text.normalized(QString::NormalizationForm_D); }

} // namespace

// Runs the four course texts twice, as stored and with decomposed accents, which makes eight
// bundles. Each must survive the client's validation whole, give three items or more in each
// activity, and mention at least 60 % of the terms marked on the first line of its course file.
TEST(StudyGenerator, CourseTextsGiveAtLeastThreeVerifiedItemsPerActivityCoveringTheirKeyTerms)
{
    for (const auto &c : courses()) {
        for (const QString &text : {c.text, nfd(c.text)}) {
            const auto r = request(text);
            const json::Object bundle = study_generator::pageBundle(r);
            // The minimum is checked on the generator's own output, before the client's
            // validation. Together with the call below, which demands that nothing is dropped, it
            // also holds for what the client ends up with.
            for (const study_validation::Activity &a : study_validation::activities)
                EXPECT_GE(itemCount(bundle, a.key), 3u) << c.name.toStdString() << " " << a.key;
            expectClientKeepsAll(bundle, r, c.name.toStdString());

            // Key terms a teacher marked, found in the summary or the cards.
            const QString covered = text_analysis::fold(study_fixtures::itemTexts(bundle, {"summary", "cards"}))
                                        .normalized(QString::NormalizationForm_C);
            // Counts marked terms by adding the boolean from contains. The bundle's text was
            // folded and then recomposed, because in the second round the items are cut from
            // decomposed text while the terms come straight from the file; without one common form
            // the two rounds could score differently.
            int found = 0;
            for (const QString &term : c.keyTerms)
                found += covered.contains(text_analysis::fold(term));
            // The 60 % limit is written in whole numbers to avoid rounding. With 8 marked terms
            // the right side is 48, so 5 found (50) pass and 4 found (40) fail. With 10 terms
            // exactly 6 are needed.
            EXPECT_GE(found * 10, int(c.keyTerms.size()) * 6) << c.name.toStdString() << ": " << found << " of "
                                                               << c.keyTerms.size();
        }
    }
}

// Checks the shape of the items on a part long enough to fill each activity: the same keys in the
// same order as emptyItem(), values of the same JSON kind, five items and no repeats. The expected
// keys come from emptyItem(), so a key added there changes what this test demands.
TEST(StudyGenerator, ItemsCarryTheThirteenKeysAndAtMostFivePerActivityWithoutRepeats)
{
    // longPart starts over with the four course texts when they run out and then cuts to the exact
    // length, so the part may end in the middle of a sentence and may hold the same sentence more
    // than once. That gives the repeat check below something to catch.
    const auto r = request(study_fixtures::longPart(18'001));
    // Confirms that the request helper passed the text on without trimming it. If it had been
    // shortened, the rest of the test would no longer be about a part of this length.
    ASSERT_EQ(r.text.size(), 18'001);
    const json::Object bundle = study_generator::pageBundle(r);
    expectClientKeepsAll(bundle, r, "long part");
    const json::Object empty = study_generator::emptyItem();
    for (const study_validation::Activity &a : study_validation::activities) {
        const json::Array &items = bundle.at(a.key).at("items").get_array();
        // The test's name speaks of at most five, but here exactly five are required: the text has
        // far more material than that, so fewer would mean the generator gave up early and more
        // would break the cap.
        EXPECT_EQ(items.size(), 5u) << a.key;
        // Declared inside the activity loop, so repeats are looked for within one activity. The
        // same sentence may serve a summary entry and a card.
        QStringList seen;
        for (const json::Value &item : items) {
            // This has to stop the test on a mismatch. The loop below moves the template's
            // iterator once for each member of the item, and an item with more members than the
            // template would push it past the end.
            ASSERT_EQ(item.get_object().size(), empty.size());
            // Walks the template and the item side by side, which checks the order of the keys as
            // well as their names. Comparing kinds means an unused field must still hold an empty
            // value of the right type, for example an empty array and not a missing key or null.
            auto expected = empty.begin();
            for (const auto &member : item.get_object()) {
                EXPECT_EQ(member.key(), expected->key());
                EXPECT_EQ(member.value().kind(), expected->value().kind()) << member.key();
                ++expected;
            }
            // Two items count as the same only if question, heading and evidence all agree. Two
            // cards on one sentence with different questions are therefore allowed, while the same
            // question on the same quote is a repeat.
            const QString identity = json::qstr(item.at("question").get_string()) + u'|'
                                     + json::qstr(item.at("heading").get_string()) + u'|'
                                     + json::qstr(item.at("evidence").get_string());
            EXPECT_FALSE(seen.contains(identity)) << identity.toStdString();
            seen << identity;
        }
    }
    // Cards ask what a defined term is and answer with the rest of its sentence.
    const json::Object &card = bundle.at("cards").at("items").get_array()[0].get_object();
    // The long part opens with the Spanish biology text, so the first card is expected to use the
    // Spanish question form.
    EXPECT_TRUE(json::qstr(card.at("question").get_string()).startsWith(QStringLiteral("¿Qué ")));
    // The answer is rewritten for display, with a capital at the start and a full stop at the end,
    // so it is not an exact piece of the quote. Skipping the first letter and taking 20 units
    // avoids both: from "El proceso por el cual las plantas..." the piece compared is "l proceso
    // por el cua".
    EXPECT_TRUE(json::qstr(card.at("evidence").get_string()).contains(json::qstr(card.at("answer").get_string()).mid(1, 20)));
}

// Feeds the generator input that is not tidy prose and asks two things of each case: the items
// pass the client's validation against the text as sent, and the course administration in it shows
// up in none of the displayed fields. How much material must come out depends on the case.
TEST(StudyGenerator, AwkwardTextsStillQuoteWhatWasSent)
{
    const QString logistics = QStringLiteral(
        "El curso MAT-1610 se dicta los martes y jueves a las 14:00 en la sala B-201. La profesora Ana Rojas "
        "atiende consultas por correo (arojas@uni.cl). Las tareas se entregan hasta el viernes 12 de mayo; la nota "
        "final pondera 60 exámenes y 40 tareas. El programa del curso está disponible en la plataforma.");
    // Breaks two words at line ends, "trans-\nporte" and "mitocon-\ndrial". A quote has to keep
    // the break to match the text sent, while the words shown to the student have to be joined, so
    // the generator must carry both forms of a sentence.
    const QString hyphenated = QStringLiteral(
        "La cadena de trans-\nporte de electrones es una serie de proteínas de la membrana mitocon-\ndrial interna. "
        "La cadena de transporte de electrones bombea protones hacia el espacio intermembrana.\n"
        "El gradiente de protones es la fuerza que impulsa la síntesis de ATP en la ATP sintasa.");
    // Has neither accents nor full stops; line breaks are the only borders between statements.
    // Splitting on punctuation alone would turn the whole note into one sentence.
    const QString handwriting = QStringLiteral(
        "la celula es la unidad basica de la vida\nmitocondria produce energia atp\nla membrana es una bicapa "
        "lipidica con proteinas\nribosomas hacen proteinas\nla mitocondria tiene doble membrana\natp es la moneda "
        "de energia de la celula");
    const struct {
        const char *name;
        QString text;
        // True for cases that contain a whole course text and so must give three items or more per
        // activity. The others may give little or nothing, and the empty text passes with empty
        // activities.
        bool courseText;
    } cases[] = {
        {"logistics paragraph alone", logistics, false},
        {"logistics paragraph before a course text", logistics + QStringLiteral("\n\n") + course(QStringLiteral("biologia_celular.txt")).text, true},
        {"words hyphenated across line breaks", hyphenated, false},
        {"decomposed accents", nfd(hyphenated), false},
        {"unpunctuated handwriting", handwriting, false},
        {"empty text", QString(), false},
        {"bracketed headers", QStringLiteral("[Transcripción matemática / Math transcription]\nx = 2\n\n")
                                  + course(QStringLiteral("data_structures.txt")).text, true},
    };
    for (const auto &c : cases) {
        const auto r = request(c.text);
        const json::Object bundle = study_generator::pageBundle(r);
        expectClientKeepsAll(bundle, r, c.name);
        // Only heading, body, question and answer are gathered, so the word check below covers
        // these displayed fields of the four listed activities and does not look into the evidence
        // or the quiz options.
        const QString all = study_fixtures::itemTexts(bundle, {"summary", "quiz", "cards", "mindMap"});
        // These pieces come from the logistics paragraph above: a course code, part of a mail
        // address, an hour, the grading rule and the syllabus. They are searched in all cases, but
        // can only turn up where that paragraph was sent, alone or in front of the biology text.
        for (const char *logisticsWord : {"MAT-1610", "arojas", "14:00", "pondera", "programa del curso"})
            EXPECT_FALSE(all.contains(QString::fromLatin1(logisticsWord))) << c.name << ": " << logisticsWord;
        // A logistics paragraph or a bracketed header in front must not cost the course text its
        // items, so the same minimum applies as for a clean course page.
        if (c.courseText) {
            for (const study_validation::Activity &a : study_validation::activities)
                EXPECT_GE(itemCount(bundle, a.key), 3u) << c.name << " " << a.key;
        }
    }
    // The hyphenated word reads whole in what the user sees.
    const json::Object bundle = study_generator::pageBundle(request(hyphenated));
    EXPECT_TRUE(study_fixtures::itemTexts(bundle, {"summary"}).contains(QStringLiteral("transporte")));
    // The quoted evidence is not part of this search. It may and should still read "trans-" before
    // the line break, since the client looks for it in the page as sent.
    EXPECT_FALSE(study_fixtures::itemTexts(bundle, {"summary", "cards"}).contains(QStringLiteral("trans-")));
    // Handwriting without a full stop still gives material.
    EXPECT_GE(itemCount(study_generator::pageBundle(request(handwriting)), "summary"), 2u);
}

// Generation has to be repeatable: one request gives the same bytes each time, and the batch name
// may influence the order of the quiz options and nothing else in the bundle. The test compares
// serialised bytes, so even a changed key order would show.
TEST(StudyGenerator, SameRequestSameBytesAndAnotherBatchOnlyReordersOptions)
{
    const auto c = course(QStringLiteral("newtonian_mechanics.txt"));
    auto r = request(c.text, QStringLiteral("en"));
    // The text is expected to mention the first concept and not the second. The last check of the
    // test relies on that difference.
    r.knownConcepts = {QStringLiteral("Momentum"), QStringLiteral("Angular velocity")};
    const QByteArray first = json::writeBytes(study_generator::pageBundle(r));
    EXPECT_EQ(json::writeBytes(study_generator::pageBundle(r)), first);

    // Options as a set, with the right answer named by its text.
    const auto canonical = [](json::Object bundle) {
        // Takes the bundle by value because it rewrites it. Options become their sorted texts in
        // one string and the right answer becomes its text, so placing no longer counts: a=Force,
        // b=Mass with b right and a=Mass, b=Force with a right both give "Force|Mass" and "Mass".
        for (json::Value &item : bundle.at("quiz").at("items").as_array()) {
            json::Object &o = item.as_object();
            QStringList texts;
            QString right;
            for (const json::Value &option : o.at("options").get_array()) {
                texts << json::qstr(option.at("text").get_string());
                // The ids move with the placing, so the right option has to be looked up before
                // the ids are thrown away. If no option carried the id, the text would stay empty
                // and the comparison would expose a bundle that differs in this.
                if (option.at("id") == o.at("correctOptionId"))
                    right = texts.back();
            }
            texts.sort();
            o["options"] = json::val(texts.join(u'|'));
            o["correctOptionId"] = json::val(right);
        }
        return json::writeBytes(bundle);
    };
    // Counts the batches whose bytes differ from the first result. A different batch may by chance
    // give the same order, so one change among the three is enough, but the content must agree for
    // all of them.
    int moved = 0;
    for (const QString &batch : {QStringLiteral("prep-2"), QStringLiteral("prep-3"), QStringLiteral("link-4")}) {
        r.batch = batch;
        const json::Object other = study_generator::pageBundle(r);
        // The entire bundle is compared, not the quiz alone. Were the batch name to leak into
        // another field, or to change which sentences are picked, this would fail.
        EXPECT_EQ(canonical(other), canonical(json::parse(first).as_object()));
        moved += json::writeBytes(other) != first;
    }
    EXPECT_GT(moved, 0) << "the batch places the answers";

    // Known concepts the text names come first; the others only as distractors.
    const json::Object bundle = json::parse(first).as_object();
    EXPECT_EQ(bundle.at("mindMap").at("items").get_array()[0].at("heading"), json::Value("Momentum"));
}

// The language of the material is read off the first card's question: "¿Qué " or "What ". An
// explicit "es" or "en" is followed, "source" leaves the choice to the text, and a language the
// generator does not write in falls back to the text's language and sets a notice.
TEST(StudyGenerator, LanguageFollowsTheRequestOrTheTextAndTheNoticeSaysSo)
{
    const QString spanish = course(QStringLiteral("biologia_celular.txt")).text;
    const QString english = course(QStringLiteral("data_structures.txt")).text;
    // A slide that says little: its own words when they clearly show a
    // language, else the notebook's.
    const QString slide = QStringLiteral("La mitocondria es el orgánulo que produce la energía de la célula.\n"
                                         "La membrana plasmática es una bicapa de lípidos que rodea la célula.");
    // English notes almost without function words, which give little evidence of their language.
    // Sent with a Spanish notebook they are expected to get Spanish questions, whereas the Spanish
    // slide above, with its articles and verbs, keeps its own language inside an English notebook.
    const QString bare = QStringLiteral("Mitochondria: organelle producing cellular energy, ATP.\n"
                                        "Ribosome: organelle building proteins, enzymes.\n"
                                        "Nucleus: organelle holding DNA, chromosomes.");
    // Makes three notebook pages from one text: the whole, the part from the fourth line on and
    // the part from the seventh line on. section counts from 0, so 3 skips three lines.
    const QStringList englishNotebook{english, english.section(u'\n', 3), english.section(u'\n', 6)};
    const struct {
        QString language;
        QString text;
        const char *question;
        // Says only whether a notice is expected; its wording is left open. It is true for the two
        // unsupported languages and false where "source" was settled by the text or the notebook,
        // since nothing the user asked for was refused there.
        bool notice;
        QStringList notebook;
    } cases[] = {
        {QStringLiteral("es"), spanish, "¿Qué ", false, {}},
        {QStringLiteral("en"), english, "What ", false, {}},
        {QStringLiteral("source"), english, "What ", false, {}},
        {QStringLiteral("fr"), spanish, "¿Qué ", true, {}},
        {QStringLiteral("de"), english, "What ", true, {}},
        {QStringLiteral("source"), slide, "¿Qué ", false, englishNotebook},
        {QStringLiteral("source"), bare, "¿Qué ", false, {spanish, spanish.section(u'\n', 3)}},
    };
    for (const auto &c : cases) {
        auto r = request(c.text, c.language);
        r.notebook = c.notebook;
        const json::Object bundle = study_generator::pageBundle(r);
        const json::Object &cards = bundle.at("cards").get_object();
        // Only the first card is read, so each case, even the three-line ones, has to give at
        // least one card. The check is on the opening words because the rest depends on which term
        // the generator picks first.
        EXPECT_TRUE(json::qstr(cards.at("items").get_array()[0].at("question").get_string())
                        .startsWith(QString::fromUtf8(c.question)))
            << c.language.toStdString();
        EXPECT_EQ(!json::qstr(cards.at("notice").get_string()).isEmpty(), c.notice) << c.language.toStdString();
    }
}

// A page may have no typed text and only a reading made from its image. That reading then feeds
// all activities like ordinary text, unless the request marks it as the sentence that reports a
// blank image.
TEST(StudyGenerator, VisualReadingIsMaterialUnlessItIsTheBlankSentence)
{
    auto r = request(QString());
    r.visualText = course(QStringLiteral("revolucion_industrial.txt")).text;
    json::Object bundle = study_generator::pageBundle(r);
    // The reading travels in the bundle word for word. The quotes come from it and not from the
    // page's empty text, so the client needs this exact string to check them.
    EXPECT_EQ(bundle.at("_visualText"), json::val(*r.visualText));
    EXPECT_GE(itemCount(bundle, "summary"), 3u);
    json::Object again = bundle;
    // sourceOf gives an empty text here, so the only place the validator can find the quoted words
    // is the reading inside the bundle. The quiz keeping all its items shows that it looks there.
    study_validation::validateBundle(again, sourceOf(r));
    EXPECT_EQ(itemCount(again, "quiz"), itemCount(bundle, "quiz"));

    // The sentence and the flag are set together, as a pair: the text says no text was recognised,
    // and blankVisual tells the generator so. Without the rule, the report itself would become a
    // summary entry or a card.
    r.visualText = QStringLiteral("No se reconoció texto en la imagen de esta página.");
    r.blankVisual = true;
    bundle = study_generator::pageBundle(r);
    for (const study_validation::Activity &a : study_validation::activities)
        EXPECT_EQ(itemCount(bundle, a.key), 0u) << a.key;
}

// Pins down what study_text::definition splits a sentence into. The term loses its leading article
// but keeps its capitals, and the definition loses the final full stop; a sentence that merely
// looks like a definition must give nothing.
TEST(StudyText, RecognisesDefinitionsInBothLanguages)
{
    // Positive rows differ in the linking words: "es", "se define como", "consiste en", "refers
    // to", "means", a colon. After "Se denomina ... al" the article is fused into "al", so the
    // definition starts at "paso", while after "es" it keeps its article. The later rows have the
    // same form but a pronoun as subject, a mere quality, a date, an hour or a classroom word such
    // as "tema" or "Nota".
    const struct {
        const char *sentence;
        const char *term;
        const char *definition; // "" for none
    } cases[] = {
        {"La fotosíntesis es el proceso por el cual las plantas producen glucosa.", "fotosíntesis",
         "el proceso por el cual las plantas producen glucosa"},
        {"El ciclo de Krebs se define como una ruta metabólica de la mitocondria.", "ciclo de Krebs",
         "una ruta metabólica de la mitocondria"},
        {"Se denomina ósmosis al paso de agua a través de una membrana.", "ósmosis",
         "paso de agua a través de una membrana"},
        {"Los ribosomas son complejos de ARN y proteínas.", "ribosomas", "complejos de ARN y proteínas"},
        {"Mitosis: división de una célula en dos células hijas iguales.", "Mitosis",
         "división de una célula en dos células hijas iguales"},
        {"A stack is a collection that follows the last-in, first-out principle.", "stack",
         "a collection that follows the last-in, first-out principle"},
        {"Time complexity refers to how the running time grows with the input.", "Time complexity",
         "how the running time grows with the input"},
        {"La difusión simple consiste en el paso de moléculas pequeñas a favor de su gradiente.", "difusión simple",
         "el paso de moléculas pequeñas a favor de su gradiente"},
        {"Se llama endocitosis al ingreso de materiales a la célula.", "endocitosis", "ingreso de materiales a la célula"},
        {"- Ósmosis: paso de agua a través de una membrana.", "Ósmosis", "paso de agua a través de una membrana"},
        {"Equilibrium means that the quantity demanded equals the quantity supplied.", "Equilibrium",
         "that the quantity demanded equals the quantity supplied"},
        {"Supply is defined as the quantity that producers sell at each price.", "Supply",
         "the quantity that producers sell at each price"},
        {"Complements are goods that are used together.", "Complements", "goods that are used together"},
        {"El punto de equilibrio es el precio al que la oferta iguala la demanda.", "punto de equilibrio",
         "el precio al que la oferta iguala la demanda"},
        {"La energía es importante para la vida.", "", ""},
        {"Esto es una prueba de la teoría.", "", ""},
        {"It is a long way to the top.", "", ""},
        {"La clase es a las 8 en punto.", "", ""},
        {"El parcial es el 5 de mayo.", "", ""},
        {"El tema de hoy es el transporte a través de la membrana.", "", ""},
        {"Today's topic is the market for coffee.", "", ""},
        {"The professor is a great teacher.", "", ""},
        {"Nota: repasar el capítulo 4 antes del control.", "", ""},
        {"Ellos son los que llegaron tarde a la clase.", "", ""},
        {"The answer is a clear yes.", "", ""},
    };
    for (const auto &c : cases) {
        const auto found = study_text::definition(QString::fromUtf8(c.sentence));
        // An empty expected term marks a sentence that defines nothing. The loop has to move on
        // here, since there is no result to read in the lines below.
        if (!*c.term) {
            EXPECT_FALSE(found) << c.sentence;
            continue;
        }
        ASSERT_TRUE(found) << c.sentence;
        EXPECT_EQ(found->term, QString::fromUtf8(c.term));
        EXPECT_EQ(found->definition, QString::fromUtf8(c.definition));
    }
}

// Separates talk about the course from statements of its subject. Many rows come in pairs that
// share a word, so a rule that only looks for that word fails one of the two. Add a counterpart
// when adding a row.
TEST(StudyText, TellsLogisticsFromCourseContent)
{
    // Examples of such pairs: "due on Monday" is a deadline, but friction is "due to" roughness;
    // "No lab report this week" is about the class, but "This week the Moon" is astronomy; "Who
    // can tell me" speaks to the pupils, but "Who was the first emperor" is a subject question;
    // "Write the three laws" is an order, but "Write-offs" is a noun.
    const struct {
        const char *sentence;
        bool logistics;
    } cases[] = {
        {"El curso MAT-1610 se dicta los martes.", true},
        {"Escribe a la profesora a arojas@uni.cl para dudas.", true},
        {"Las tareas se entregan el viernes antes de medianoche.", true},
        {"La nota final pondera los exámenes y las tareas.", true},
        {"Revisa el programa del curso en la plataforma.", true},
        {"The midterm is due on Monday in room 204.", true},
        {"El código genético es casi universal entre los seres vivos.", false},
        {"Las pruebas de hipótesis usan un nivel de significancia del 5 %.", false},
        {"Friction is due to the roughness of the surfaces.", false},
        {"El examen de sangre mide la glucosa.", false},
        // The course's own time, and page references.
        {"No lab report this week: the multimeters are being repaired.", true},
        {"ojo!! el martes no hay clase, excursión", true},
        {"Ver pág. 58, ej. 2 y 4.", true},
        {"Consejo: repasa con los ejercicios del final de la unidad.", true},
        {"This week the Moon is in its waxing phase.", false},
        {"A blood test measures the glucose in the blood.", false},
        // What the teacher tells the class to do, ask of it or remind it of,
        // beside statements of the subject in the same forms.
        {"Copy this table into your notebook before we start.", true},
        {"Copia esta tabla en tu cuaderno antes de seguir.", true},
        {"Write the three laws in your exercise book.", true},
        {"Apuntad esto en el cuaderno.", true},
        {"Don't forget to bring your calculator and graph paper.", true},
        {"No olvidéis traer el compás y la regla.", true},
        {"Remember to bring your lab coat and goggles.", true},
        {"Who can tell me what the word ionising reminds them of?", true},
        {"Can anyone guess why the ice floats?", true},
        {"Does everyone understand the second step?", true},
        {"¿Alguien sabe por qué flota el hielo?", true},
        {"¿Quién me dice un ejemplo de palanca?", true},
        {"Ejercicios 4–7, pág. 112.", true},
        {"Your heart pumps blood around the body.", false},
        {"Copper conducts electricity because its electrons are free to move.", false},
        {"Who was the first emperor of Rome?", false},
        {"¿Quién fue el primer emperador de Roma?", false},
        {"Write-offs reduce a company's profit.", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(study_text::isLogistics(QString::fromUtf8(c.sentence)), c.logistics) << c.sentence;
}

// A sentence has two faces: plain, the readable form with broken lines joined, and start, its
// place in the text as sent. Quotes need the second and displayed text the first, so both are
// checked.
TEST(StudyText, SentencesKeepTheirExactSpanAndJoinBrokenLines)
{
    // Packs several traps into one text: two leading spaces, a word broken before an indented
    // line, a bracketed header, and a sentence that runs over a line end without a hyphen.
    const QString text = QStringLiteral(
        "  El transporte activo usa energía de la célula para mover sus-\n  tancias. Segunda frase corta aquí.\n"
        "[Visual transcription / Interpretación visual de la página]\nUna línea larga de prosa que sigue sin punto al final\n"
        "continúa aquí en minúscula y termina.");
    const auto sentences = text_analysis::sentences(text);
    // Three sentences means the bracketed header is not one and the last two lines are read as
    // one, since the second of them goes on in lower case. The test stops here on any other count,
    // because the lines below index into the result.
    ASSERT_EQ(sentences.size(), 3u);
    EXPECT_EQ(sentences[0].plain, QStringLiteral("El transporte activo usa energía de la célula para mover sustancias."));
    // start counts from the beginning of the original text, leading spaces included, so it is 2
    // here. Had it been measured on trimmed or joined text, the two units read at that place would
    // not be "El".
    EXPECT_EQ(text.mid(sentences[0].start, 2), QStringLiteral("El"));
    EXPECT_EQ(sentences[1].plain, QStringLiteral("Segunda frase corta aquí."));
    EXPECT_TRUE(sentences[2].plain.endsWith(QStringLiteral("continúa aquí en minúscula y termina.")));

    // An abbreviation after a lone letter ends no sentence; a variable does.
    for (const auto &[line, first] : std::vector<std::pair<const char *, const char *>>{
             {"Roma fue una república desde el año 509 a. C. Augusto fue el primer emperador.",
              "Roma fue una república desde el año 509 a. C."},
             {"Los metales conducen la electricidad, p. ej. el cobre. El vidrio no.",
              "Los metales conducen la electricidad, p. ej. el cobre."},
             {"Solve for x. Then check the result.", "Solve for x."}}) {
        // The stops inside "a. C." and "p. ej." must not split, yet the stop after "C." does end
        // the sentence, because a new one follows with "Augusto". In the last row "x." ends a
        // sentence although it is a lone letter too.
        const auto found = text_analysis::sentences(QString::fromUtf8(line));
        // Exactly two sentences per line: one would mean the real border was missed, three or more
        // that an abbreviation was cut.
        ASSERT_EQ(found.size(), 2u) << line;
        EXPECT_EQ(found[0].plain, QString::fromUtf8(first)) << line;
    }
}

// Follows the whole route: three pages are turned into bundles, the client's code builds a
// connection request from them, the request is copied into the generator's own struct, and the
// result is validated against the original pages. Links, quiz items and cards are then checked for
// naming concepts that really were sent.
TEST(StudyConnections, LinksNameSentConceptsAndItemsQuoteOnePageEachThatTheClientKeeps)
{
    // Three pages prepared by the generator as a preparation run does, the
    // third with words broken across lines.
    const QString texts[] = {
        QStringLiteral("La mitocondria es el orgánulo donde ocurre la respiración celular y se produce ATP. "
                       "El ATP es la molécula que almacena energía química dentro de la célula. "
                       "La célula obtiene ATP de la glucosa gracias a la mitocondria y al oxígeno."),
        QStringLiteral("La respiración celular es el conjunto de reacciones que degradan la glucosa para obtener ATP. "
                       "La respiración celular consume oxígeno y libera dióxido de carbono en la mitocondria. "
                       "Sin oxígeno, la célula recurre a la fermentación, que produce mucho menos ATP."),
        QStringLiteral("La fotosíntesis es el proceso que transforma la energía luminosa en energía química. "
                       "Las plantas hacen fotosíntesis de día y respiración celular de día y de no-\nche en la mito-\n"
                       "condria. La fotosíntesis produce glucosa y oxígeno, que la respiración celular consume."),
    };
    // The client's connection request over the three bundles.
    json::Array pageSources;
    // Grows from page to page, so page 2 is prepared knowing the concepts of page 1, and page 3
    // those of both. The order of the pages therefore matters, and a concept already listed is not
    // added twice.
    QStringList known;
    std::vector<json::Object> packs;
    for (int i = 0; i < 3; ++i) {
        auto r = request(texts[i], QStringLiteral("es"), QStringLiteral("prep-9"));
        // Replaces the default id with p1, p2 and p3. The number is used again further down to
        // find a page's text from its id, so ids and the order of texts have to stay in step.
        r.id = QStringLiteral("p%1").arg(i + 1);
        r.title = QStringLiteral("Página %1").arg(i + 1);
        r.knownConcepts = known;
        packs.push_back(study_generator::pageBundle(r));
        // Kept from the full request for the validation at the end. The generator works later from
        // what the client's request contains, while its quotes are judged against these complete
        // pages.
        pageSources.push_back(sourceOf(r));
        ASSERT_FALSE(connections::packQuotes(packs.back()).isEmpty());
        for (const QString &c : connections::packConcepts(packs.back()))
            if (!known.contains(c))
                known << c;
    }
    std::vector<connections::Entry> entries;
    // The entries hold pointers into packs, so they are made in a second loop, after the last
    // push_back. Taking the addresses while packs was still growing could leave them dangling when
    // the vector moves its elements. packs must also stay unchanged as long as entries is in use.
    for (int i = 0; i < 3; ++i)
        entries.push_back({QStringLiteral("p%1").arg(i + 1), QStringLiteral("Página %1").arg(i + 1), &packs[size_t(i)]});
    // The client may decide there is nothing to connect and return no request; the rest of the
    // test reads the body, so it stops if that happens.
    const std::optional<json::Object> body = connections::connectionRequest(QStringLiteral("es"), entries, QStringLiteral("Biología"));
    ASSERT_TRUE(body);
    study_generator::ConnectRequest connect;
    connect.title = json::qstr(body->at("title").get_string());
    connect.language = json::qstr(body->at("language").get_string());
    connect.batch = QStringLiteral("link-7");
    // Titles and texts are taken from the client's request body and not from the texts array
    // above, so the generator sees what a server would receive.
    for (const json::Value &s : body->at("sources").get_array())
        connect.sources.push_back({json::qstr(s.at("id").get_string()), json::qstr(s.at("title").get_string()),
                                   json::qstr(s.at("text").get_string())});
    // A copy of the labels and pages that were sent, kept in the test's own types for checking the
    // links. It is filled together with connect.concepts and so holds the same entries.
    std::vector<std::pair<QString, QStringList>> concepts; // label, pages
    for (const json::Value &c : body->at("concepts").get_array()) {
        QStringList pages;
        for (const json::Value &p : c.at("pages").get_array())
            pages << json::qstr(p.get_string());
        concepts.push_back({json::qstr(c.at("label").get_string()), pages});
        connect.concepts.push_back({concepts.back().first, pages});
    }

    const json::Object result = study_generator::connections(connect);
    const json::Array &links = result.at("links").get_array();
    ASSERT_FALSE(links.empty());
    for (const json::Value &link : links) {
        const QString from = json::qstr(link.at("from").get_string());
        // A link may start only from a label that was sent, and one named on at least two pages. A
        // concept of a single page cannot carry a connection, and a label that was not sent would
        // be an invention.
        EXPECT_TRUE(std::any_of(concepts.begin(), concepts.end(), [&](const auto &c) {
            return c.first == from && c.second.size() >= 2;
        })) << from.toStdString();
        EXPECT_GE(link.at("sourceIds").get_array().size(), 2u);
    }
    // Pages this close share most of their concepts: fewer concepts are left
    // as distractors that not both pages name.
    for (const auto &[key, label, least] : {std::tuple{"quiz", "Quiz", 1u}, std::tuple{"cards", "Tarjetas", 2u}}) {
        // The third value is the least number of items expected, 1 for the quiz and 2 for the
        // cards. connections returns these as plain arrays, unlike the activities of a page
        // bundle, which are objects with a title, a notice and items.
        const json::Array &items = result.at(key).get_array();
        ASSERT_GE(items.size(), size_t(least)) << key;
        // The validator takes an activity object, so the plain array is wrapped in one. The title
        // and notice are empty here; only the number of items left after validation matters.
        json::Object activity;
        activity["title"] = "";
        activity["notice"] = "";
        activity["items"] = items;
        // Validates against the original pages, which include words broken across lines on the
        // third. A quote that had been joined or shortened on its way through the client's request
        // would not be found there, and its item would be dropped.
        study_validation::validate(activity, pageSources, QString::fromLatin1(label));
        EXPECT_EQ(activity.at("items").get_array().size(), items.size()) << key << " " << json::Value(items);
        for (const json::Value &item : items) {
            EXPECT_EQ(item.at("link"), json::Value(true));
            // An item joins exactly two pages even when its concept stands on all three, whereas a
            // link may list more.
            EXPECT_EQ(item.at("sourceIds").get_array().size(), 2u);
            // About the subject, never about the pages; one option named on both pages.
            EXPECT_FALSE(json::qstr(item.at("question").get_string()).contains(QStringLiteral("Página"))) << item;
            // Counts the options that both of the item's pages name. For the quiz this has to be
            // one: with two such options the question would have two defensible answers, and with
            // none it would have no right one.
            int onBoth = 0;
            for (const json::Value &o : item.at("options").get_array()) {
                // Option and page are reduced by the same termKey and padded with a blank on each
                // side, so only whole words match. Without the blanks a short option would also be
                // found inside a longer word and be counted by mistake.
                const QString option = u' ' + text_analysis::termKey(json::qstr(o.at("text").get_string())) + u' ';
                bool both = true;
                // Finds the page's text from its id: "p2" without its first letter is 2, less one
                // is index 1 in texts. This is why the ids above had to follow the order of the
                // array.
                for (const json::Value &id : item.at("sourceIds").get_array())
                    both = both && (u' ' + text_analysis::termKey(texts[json::qstr(id.get_string()).mid(1).toInt() - 1]) + u' ')
                                       .contains(option);
                onBoth += both;
            }
            // Cards go through the loop above as well, but the count says something only where
            // there are options to choose from.
            if (QLatin1String(key) == QLatin1String("quiz"))
                EXPECT_EQ(onBoth, 1) << item;
        }
    }
    // The same request again: the same bytes.
    EXPECT_EQ(json::writeBytes(study_generator::connections(connect)), json::writeBytes(result));
}

// Fixes the sentence a link shows and the pages it lists. The list is the union of the two
// concepts' pages, the number in the sentence is their overlap, and the wording changes for a
// single page and for full overlap.
TEST(StudyConnections, ALinkSaysOnHowManyOfItsListedPagesBothConceptsAppear)
{
    // Two concepts on the pages given; the link lists the pages of either and
    // says on how many of them both appear, in the singular for one.
    const struct {
        // First row traced: the concepts stand on p1, p2 and on p2, p3. The union is p1, p2, p3,
        // so "estas 3"; the overlap is p2 alone, so "1 página" in the singular. In the last two
        // rows both stand on p1 and p3, so overlap and union are equal and the sentence says
        // "these 2 pages" without "of".
        const char *language;
        QStringList first, second;
        QStringList listed;
        const char *relation;
    } cases[] = {
        {"es", {"p1", "p2"}, {"p2", "p3"}, {"p1", "p2", "p3"}, "aparecen juntos en 1 página de estas 3"},
        {"en", {"p1", "p2"}, {"p2", "p3"}, {"p1", "p2", "p3"}, "appear together on 1 page of these 3"},
        {"es", {"p1", "p2", "p3"}, {"p2", "p3", "p4"}, {"p1", "p2", "p3", "p4"}, "aparecen juntos en 2 páginas de estas 4"},
        {"en", {"p1", "p2", "p3"}, {"p2", "p3", "p4"}, {"p1", "p2", "p3", "p4"}, "appear together on 2 pages of these 4"},
        {"es", {"p1", "p3"}, {"p1", "p3"}, {"p1", "p3"}, "aparecen juntos en estas 2 páginas"},
        {"en", {"p1", "p3"}, {"p1", "p3"}, {"p1", "p3"}, "appear together on these 2 pages"},
    };
    for (const auto &c : cases) {
        study_generator::ConnectRequest connect;
        connect.title = QStringLiteral("Biología");
        connect.language = QString::fromLatin1(c.language);
        connect.batch = QStringLiteral("link-1");
        // Four pages are sent in all cases, and each one's text names both concepts. The expected
        // numbers are smaller, so they can only come from the page lists sent with the concepts;
        // counting in the texts would give 4 each time.
        for (int i = 1; i <= 4; ++i)
            connect.sources.push_back({QStringLiteral("p%1").arg(i), QStringLiteral("Página %1").arg(i),
                                       QStringLiteral("La fotosíntesis y la respiración celular ocurren en la célula.")});
        connect.concepts.push_back({QStringLiteral("fotosíntesis"), c.first});
        connect.concepts.push_back({QStringLiteral("respiración celular"), c.second});
        const json::Object result = study_generator::connections(connect);
        const json::Array &links = result.at("links").get_array();
        // Two concepts make one link. A second link with the ends swapped would say the same thing
        // twice.
        ASSERT_EQ(links.size(), 1u) << c.relation;
        EXPECT_EQ(json::qstr(links[0].at("relation").get_string()), QString::fromUtf8(c.relation));
        QStringList ids;
        for (const json::Value &id : links[0].at("sourceIds").get_array())
            ids << json::qstr(id.get_string());
        // Lists are compared in order, so the pages of the union must come in ascending order
        // without doubles, not as one concept's pages followed by the other's.
        EXPECT_EQ(ids, c.listed) << c.relation;
    }
}

// A country named on both pages is a weak reason to join them, so it must not be what a connection
// item is about. The test also checks that a bracketed remark inside a quoted sentence does not
// slip into the answer.
TEST(StudyConnections, PagesAreJoinedThroughAConceptNeverAPlaceAndAnswersLeaveOutAsides)
{
    // Two pages that share a country and a concept, and a sentence with a
    // student's bracketed note to ask the teacher; the concepts as the client
    // sends them, with the pages that name them.
    const struct {
        // place is a label sent as shared by both pages, aside is a word found in the bracketed
        // remark of the second page. both, first and second say which pages each label is sent
        // with.
        const char *language;
        const char *place;
        const char *aside;
        QString pages[2];
        QStringList both, first, second;
    } cases[] = {
        {"en", "Norway", "teacher",
         {QStringLiteral("Glaciers are large masses of ice that move slowly downhill. Glaciers carve deep valleys "
                         "called fjords in Norway. Abrasion is the erosion that glaciers cause when rocks in the ice "
                         "scrape the valley floor. Glaciers leave moraines of rock debris when they melt back."),
          QStringLiteral("Rivers wear away their beds and banks by erosion. Rivers carry the meltwater of glaciers to "
                         "the sea (the teacher says this matters, ask whether lakes count too). Rivers fed by glaciers "
                         "carry fine rock flour that turns the water milky. Rivers in Norway are short and steep. "
                         "Rivers deposit sand and mud where they slow down.")},
         {"Norway", "glaciers", "erosion"}, {"fjords", "abrasion", "moraines"}, {"rivers", "sand", "mud", "rock flour"}},
        {"es", "Noruega", "profe",
         {QStringLiteral("Los glaciares son grandes masas de hielo que se mueven lentamente ladera abajo. Los glaciares "
                         "excavan valles profundos llamados fiordos en Noruega. La abrasión es la erosión que causan los "
                         "glaciares cuando las rocas del hielo rascan el fondo del valle. Los glaciares dejan morrenas "
                         "de derrubios al retirarse."),
          QStringLiteral("Los ríos desgastan su cauce y sus orillas por erosión. Los ríos llevan el agua de deshielo de "
                         "los glaciares hasta el mar (la profe dijo que esto importa, preguntarle si los lagos también). "
                         "Los ríos que nacen en los glaciares arrastran harina de roca que vuelve el agua lechosa. Los "
                         "ríos de Noruega son cortos y de mucha pendiente. Los ríos depositan arena y barro donde "
                         "pierden velocidad.")},
         {"Noruega", "glaciares", "erosión"}, {"fiordos", "abrasión", "morrenas"}, {"ríos", "arena", "barro", "harina de roca"}},
    };
    for (const auto &c : cases) {
        study_generator::ConnectRequest connect;
        connect.title = QStringLiteral("Geography");
        connect.language = QString::fromLatin1(c.language);
        connect.batch = QStringLiteral("link-2");
        for (int i = 0; i < 2; ++i)
            connect.sources.push_back({QStringLiteral("p%1").arg(i + 1), QStringLiteral("Page %1").arg(i + 1), c.pages[i]});
        // The place is sent on the same terms as the real concepts, with both pages. The generator
        // gets no hint and has to tell by itself that it names a place.
        for (const QString &label : c.both)
            connect.concepts.push_back({label, {QStringLiteral("p1"), QStringLiteral("p2")}});
        for (const QString &label : c.first)
            connect.concepts.push_back({label, {QStringLiteral("p1")}});
        for (const QString &label : c.second)
            connect.concepts.push_back({label, {QStringLiteral("p2")}});
        const json::Object result = study_generator::connections(connect);
        size_t items = 0;
        for (const char *kind : {"quiz", "cards"})
            for (const json::Value &item : result.at(kind).get_array()) {
                ++items;
                // The place may still serve as a wrong option; only the heading and the right
                // option, checked below, must be something else. The aside is looked for in the
                // answer and not in the evidence, which has to repeat the page as written.
                EXPECT_NE(json::qstr(item.at("heading").get_string()), QString::fromUtf8(c.place)) << item;
                EXPECT_FALSE(json::qstr(item.at("answer").get_string()).contains(QString::fromUtf8(c.aside))) << item;
                for (const json::Value &o : item.at("options").get_array())
                    if (o.at("id") == item.at("correctOptionId"))
                        EXPECT_NE(json::qstr(o.at("text").get_string()), QString::fromUtf8(c.place)) << item;
            }
        // All checks above sit inside loops over the items, so an empty result would satisfy them.
        // This makes sure that leaving out the place did not leave out everything.
        EXPECT_GT(items, 0u) << c.language;
    }
}

// The client may send labels that are words but no terms of the subject. They come mixed with real
// ones, and the generator has to build its items and links from the real ones while the rest turn
// up nowhere as a name.
TEST(StudyConnections, PagesAreJoinedOnlyThroughATermOfTheSubject)
{
    // Two pages of a notebook whose title names its subject; a word both
    // pages only use inside a fixed phrase ("a series of", "a través de"),
    // the subject's own word, and words both pages use that are no term (a
    // verb form, one the analyser does not know after "se", an adjective, an
    // adverb, generic nouns, a noun of the course) are sent as concepts of
    // both, beside the concepts that really join them.
    const struct {
        const char *language;
        QString title;
        QString pages[2];
        // both is what is sent, banned what must not come back as a concept. Banned words are
        // listed with and without a capital where the pages use both, because the comparison below
        // is case-sensitive. The notebook's own subject is banned too: it is on each of its pages
        // and so joins nothing in particular.
        QStringList both, banned;
    } cases[] = {
        {"en", QStringLiteral("Coral reefs"),
         {QStringLiteral("A coral reef is built by a series of tiny animals called polyps. Polyps take calcium from "
                         "seawater and build limestone skeletons. Algae live inside the polyps and give them sugar "
                         "through photosynthesis. Warm, clear water lets the algae reach the sunlight they need."),
          QStringLiteral("Bleaching happens when warm water makes the polyps push the algae out. Without the algae "
                         "the reef loses its colour after a series of hot weeks. Bleached polyps starve because "
                         "photosynthesis stops. A reef can recover if the water cools and the algae return.")},
         {"polyps", "algae", "photosynthesis", "series", "reef", "coral reef"},
         {"Series", "series", "Reef", "reef", "Coral reef", "coral reef"}},
        {"es", QStringLiteral("Los puertos"),
         {QStringLiteral("Un puerto recibe las mercancías a través de sus muelles. Las grúas descargan los "
                         "contenedores de los barcos. Los contenedores esperan en la terminal hasta que los camiones "
                         "los recogen. La aduana revisa las mercancías que llegan del extranjero. Las grúas cargan las "
                         "mercancías en los contenedores."),
          QStringLiteral("Las mercancías salen del puerto a través del ferrocarril y de las carreteras. Los "
                         "contenedores viajan en trenes hasta el interior. La aduana cobra los aranceles de las "
                         "mercancías. Las grúas modernas mueven treinta contenedores por hora. Los contenedores guardan las "
                         "mercancías durante el viaje.")},
         {"mercancías", "contenedores", "aduana", "grúas", "través", "puerto", "puertos"},
         {"Través", "través", "Puerto", "puerto", "Puertos", "puertos"}},
        {"en", QStringLiteral("Medieval trade"),
         {QStringLiteral("Merchants carried wool from England to Flanders. Merchants became rich through the wool "
                         "trade, and in general the towns grew quickly where merchants settled. Guilds controlled the "
                         "price of wool in the towns. Merchants paid tolls at every part of the river."),
          QStringLiteral("The guilds of Flanders wove the wool into cloth of every kind. Merchants sold the cloth at "
                         "the great fairs. Guilds became powerful in the towns, and in general they grew quickly. "
                         "Tolls raised the price of the cloth, part of the course of trade.")},
         {"Merchants", "Wool", "Guilds", "Towns", "Became", "General", "Quickly", "Part", "Kind", "Course"},
         {"Became", "General", "Quickly", "Part", "Kind", "Course"}},
        {"es", QStringLiteral("Los Reyes Católicos"),
         {QStringLiteral("La monarquía de Castilla se alió con Aragón por el matrimonio de los reyes. La monarquía dominó a "
                         "la nobleza, que en general perdió poder. La nobleza conservó sus tierras en el acto de "
                         "sumisión. La monarquía creó la Santa Hermandad rápidamente, un tipo de milicia."),
          QStringLiteral("Boabdil se alió con Castilla contra su tío. La monarquía conquistó Granada tras un largo asedio "
                         "y rápidamente ocupó cada parte del reino. En general, la conquista reforzó a la monarquía frente "
                         "a la nobleza. La nobleza recibió tierras en Granada como premio.")},
         {"monarquía", "nobleza", "Granada", "Alió", "General", "Rápidamente", "Tipo", "Parte", "Acto", "Tema"},
         {"Alió", "General", "Rápidamente", "Tipo", "Parte", "Acto", "Tema"}},
    };
    for (const auto &c : cases) {
        study_generator::ConnectRequest connect;
        connect.title = c.title;
        connect.language = QString::fromLatin1(c.language);
        connect.batch = QStringLiteral("link-3");
        for (int i = 0; i < 2; ++i)
            connect.sources.push_back({QStringLiteral("p%1").arg(i + 1), QStringLiteral("Page %1").arg(i + 1), c.pages[i]});
        // Each label is sent as standing on both pages, including ones the texts do not bear out:
        // "Tema" occurs in neither of the two history pages. The page list alone is thus no reason
        // to accept a label.
        for (const QString &label : c.both)
            connect.concepts.push_back({label, {QStringLiteral("p1"), QStringLiteral("p2")}});
        const json::Object result = study_generator::connections(connect);
        // A banned concept as a whole quoted name, a heading, an option or a
        // link's end.
        const auto names = [&](const QString &text) {
            // Matches a banned word only where it is used as a name: as the entire text, or inside
            // quotation marks of either language. A question or option may contain "series" in the
            // course of a sentence, so a plain search would reject good items.
            return std::any_of(c.banned.begin(), c.banned.end(), [&](const QString &b) {
                return text == b || text.contains(u'«' + b + u'»') || text.contains(u'“' + b + u'”');
            });
        };
        size_t items = 0;
        for (const char *kind : {"quiz", "cards"})
            for (const json::Value &item : result.at(kind).get_array()) {
                ++items;
                EXPECT_FALSE(names(json::qstr(item.at("heading").get_string()))) << item;
                EXPECT_FALSE(names(json::qstr(item.at("question").get_string()))) << item;
                for (const json::Value &o : item.at("options").get_array())
                    EXPECT_FALSE(names(json::qstr(o.at("text").get_string()))) << item;
            }
        // Links are held to the same rule at both ends. Having no link at all is acceptable here,
        // while the line below does ask for at least one quiz item or card.
        for (const json::Value &link : result.at("links").get_array()) {
            EXPECT_FALSE(names(json::qstr(link.at("from").get_string()))) << link;
            EXPECT_FALSE(names(json::qstr(link.at("to").get_string()))) << link;
        }
        EXPECT_GT(items, 0u) << c.language;
    }
}

// Feeds hand-written model replies with one defect each, next to a usable entry, and expects the
// usable one alone to come out. Minor faults in an entry are repaired; an entry without a real
// quote, an answer or proper options is dropped.
TEST(StudyModel, RebuildsEachItemAndDropsWhatCannotBeTrusted)
{
    auto r = request(course(QStringLiteral("biologia_celular.txt")).text, QStringLiteral("es"));
    // This sentence has to stand word for word in the biology text, since entries are kept only if
    // their evidence is found there. It is filled in at each %1 of the two replies below.
    const QString quote = QStringLiteral("La mitocondria es el orgánulo donde ocurre la respiración celular.");
    // The first entry is kept and tidied. The others fall for one reason each: a quote that is not
    // in the text, a question about the course code, an empty answer, a value that is no object,
    // and a repeat of the first entry.
    const json::Value written = json::parse(QStringLiteral(R"([
        {"heading": "Mitocondria", "body": 7, "question": "¿Dónde ocurre la respiración celular?", "answer": "En la mitocondria",
         "year": 2020, "evidence": "%1", "sourceIds": [1], "keyPoints": ["ATP", 3], "options": "none"},
        {"question": "¿Qué es la fotosíntesis?", "answer": "Un proceso", "evidence": "La fotosíntesis es magia pura."},
        {"question": "¿Cuál es el código del curso?", "answer": "BIO-101", "evidence": "%1"},
        {"question": "¿Qué es la célula?", "answer": "", "evidence": "%1"},
        "not an item",
        {"heading": "Mitocondria", "body": 7, "question": "¿Dónde ocurre la respiración celular?", "answer": "En la mitocondria", "evidence": "%1"}
    ])").arg(quote).toUtf8());
    const json::Array cards = study_model::rebuildItems(&written, QStringLiteral("Tarjetas"), r);
    // The rebuilt array is printed on failure, which shows at once which of the bad entries came
    // through.
    ASSERT_EQ(cards.size(), 1u) << json::Value(cards);
    const json::Object &card = cards[0].get_object();
    // Fields of the wrong type are treated by what they are for: a year given as a number becomes
    // the text "2020", a number as body becomes empty. The model's sourceIds are replaced with the
    // page's own id, a number among the key points is left out, and options that are no list
    // become an empty one.
    EXPECT_EQ(card.at("year"), json::Value("2020"));
    EXPECT_EQ(card.at("body"), json::Value(""));
    EXPECT_EQ(card.at("sourceIds"), json::Value(json::Array{json::Value("page-1")}));
    EXPECT_EQ(card.at("keyPoints"), json::Value(json::Array{json::Value("ATP")}));
    EXPECT_EQ(card.at("options"), json::Value(json::Array()));

    // This reply wraps its list in an object with "items", where the one above was a bare array;
    // both shapes are accepted. Only the fifth entry is usable. The others have a single option,
    // two options with the same id, three options, a wrong option that is a form of the answer
    // ("Mitocondrial"), and a right id that matches no option.
    const json::Value quiz = json::parse(QStringLiteral(R"({"items": [
        {"question": "¿Dónde ocurre la respiración celular?", "options": [{"id": "a", "text": "Mitocondria"}], "correctOptionId": "a", "evidence": "%1"},
        {"question": "¿Dónde ocurre la respiración celular?", "options": [{"id": "a", "text": "Mitocondria"}, {"id": "a", "text": "Núcleo"}], "correctOptionId": "a", "evidence": "%1"},
        {"question": "¿Dónde ocurre la respiración celular?", "options": ["Mitocondria", "Núcleo", "Ribosoma"], "correctOptionId": "Mitocondria", "evidence": "%1"},
        {"question": "¿Dónde ocurre la respiración celular?", "options": ["Mitocondria", "Núcleo", "Ribosoma", "Mitocondrial"], "correctOptionId": "Mitocondria", "evidence": "%1"},
        {"question": "¿Dónde ocurre la respiración celular?", "options": ["Mitocondria", "Núcleo", "Ribosoma", "Cloroplasto"], "correctOptionId": "Mitocondria", "evidence": "%1"},
        {"question": "¿Dónde ocurre la fotosíntesis?", "options": [{"id": "x", "text": "Cloroplasto"}, {"id": "y", "text": "Núcleo"}], "correctOptionId": "z", "evidence": "%1"}
    ]})").arg(quote).toUtf8());
    const json::Array questions = study_model::rebuildItems(&quiz, QStringLiteral("Quiz"), r);
    ASSERT_EQ(questions.size(), 1u) << json::Value(questions);
    // The model gave its options as plain strings and named the right one by its text. Rebuilding
    // turns them into objects with ids and translates that text into the id, here "a".
    EXPECT_EQ(questions[0].at("correctOptionId"), json::Value("a"));
    // Three distractors, none a form of the answer: the others are dropped.
    EXPECT_EQ(questions[0].at("options").get_array().size(), 4u);

    // Models often wrap their JSON in a code fence or in polite sentences. The object has to be
    // found in each of these, and plain prose without one has to give nothing, not an empty
    // object.
    for (const char *message : {"```json\n{\"summary\": []}\n```", "Aquí está: {\"summary\": []} ¡Suerte!",
                                "{\"summary\": []}"})
        EXPECT_TRUE(study_model::messageObject(QString::fromUtf8(message))) << message;
    EXPECT_FALSE(study_model::messageObject(QStringLiteral("no JSON here")));
}

// Each refused case must fail with its own message, which also fixes the order of the checks:
// type, base64, size in bytes, PNG signature and the size stated in the header all come before the
// pixels are decoded.
TEST(StudyImage, ChecksThePageImageBeforeDecodingIt)
{
    const QByteArray prefix = "data:image/png;base64,";
    const QByteArray png = test_images::solidPng(QSize(40, 30), Qt::white);
    QByteArray wide = png;
    // Offset 16 follows from the PNG layout: 8 bytes of signature, 4 of chunk length and 4 of
    // chunk type come before the width, which is a big-endian 32-bit number. The chunk's checksum
    // is left as it was, so the expected message about the size has to come from reading the
    // header and not from a decoder's complaint.
    qToBigEndian<quint32>(50'000, wide.data() + 16); // the header claims 50,000 pixels across
    // The base64 cases differ in kind: a line break inside, a length that is no longer a multiple
    // of 4, and "====" in the middle, which keeps the length valid and must be noticed by its
    // place. The large one is 4 x 1024 x 1024 + 1 bytes, one over the limit; it is no PNG either,
    // so the expected message shows that size is tested before the signature.
    const struct {
        const char *name;
        QByteArray uri;
        const char *error; // "" when it decodes
    } cases[] = {
        {"a PNG", prefix + png.toBase64(), ""},
        {"another type", "data:image/jpeg;base64," + png.toBase64(), "debe ser un PNG"},
        {"white space in the base64", prefix + png.toBase64().insert(8, '\n'), "base64"},
        {"cut short", prefix + png.toBase64().chopped(1), "base64"},
        {"padding inside", prefix + png.toBase64().insert(4, "===="), "base64"},
        {"not a PNG", prefix + QByteArray("GIF89a-not-a-png-at-all-really").toBase64(), "no es un PNG"},
        {"over 4 MiB", prefix + QByteArray(4'194'305, 'a').toBase64(), "supera 4 MB"},
        {"a size past the cap", prefix + wide.toBase64(), "demasiado grande"},
    };
    for (const auto &c : cases) {
        // Declared anew for each case, so a message left by the case before cannot satisfy the
        // check.
        QString error;
        const auto image = study_image::decode(c.uri, error);
        if (!*c.error) {
            ASSERT_TRUE(image) << c.name << ": " << error.toStdString();
            EXPECT_EQ(image->size(), QSize(40, 30));
        } else {
            EXPECT_FALSE(image) << c.name;
            // Compares a part of the Spanish message the user gets. Rewording a message in
            // study_image means changing the matching piece in the table.
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.name << ": " << error.toStdString();
        }
    }
}

// The settings of a model endpoint are checked when it is constructed, so a bad one stops at
// start-up and not at the first request. Plain http is accepted on loopback only, the key file
// must be private to its owner and not empty, and a model name is required once there is an
// address.
TEST(StudyModel, RefusesEndpointsThatWouldLeakTheTextOrTheKey)
{
    const QString dir = test_env::freshDir(QStringLiteral("model-keys"));
    // Writes a key file and returns its path. The permissions are set explicitly after writing,
    // because a newly created file gets whatever the process's umask allows, and the cases depend
    // on exact bits.
    const auto keyFile = [&](const char *name, QFile::Permissions permissions, const QByteArray &content) {
        const QString path = dir + u'/' + QString::fromLatin1(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        file.setPermissions(permissions);
        return path;
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // The key ends with a line break, as an editor or echo would leave it, and still has to be
    // accepted.
    const QString good = keyFile("good", ownerOnly, "sk-1\n");
    const auto endpoint = [](const char *url, const char *model, const QString &key) {
        study_model::Options options;
        options.url = QString::fromLatin1(url);
        options.model = QString::fromLatin1(model);
        options.keyFile = key;
        return options;
    };
    // Each refused row departs from a usable setup in one respect, so a refusal points to that one
    // rule. The last row has no address, model or key at all and must construct without an error:
    // it stands for running with no model configured.
    const struct {
        const char *name;
        study_model::Options options;
        bool usable;
    } cases[] = {
        {"https with a private key", endpoint("https://models.example/v1/chat/completions", "m", good), true},
        {"http on loopback", endpoint("http://127.0.0.1:8080/v1/chat/completions", "m", good), true},
        {"http elsewhere", endpoint("http://models.example/v1/chat/completions", "m", good), false},
        {"a key others can read", endpoint("https://models.example/v1", "m", keyFile("open", ownerOnly | QFile::ReadOther, "sk-1\n")), false},
        {"an empty key", endpoint("https://models.example/v1", "m", keyFile("empty", ownerOnly, "")), false},
        {"a missing key file", endpoint("https://models.example/v1", "m", dir + QStringLiteral("/none")), false},
        {"no model name", endpoint("https://models.example/v1", "", good), false},
        {"no address", endpoint("", "", {}), true},
    };
    for (const auto &c : cases) {
        if (c.usable) {
            EXPECT_NO_THROW(study_model::Endpoint{c.options}) << c.name;
        } else {
            // Written with try and catch because the text of the exception matters as well: it
            // must not repeat the content of the key file, since such messages end up in logs.
            // Reaching the line after the constructor means a bad setup got through, which is
            // reported as a failure of its own.
            try {
                study_model::Endpoint endpoint(c.options);
                ADD_FAILURE() << c.name << " was accepted";
            } catch (const std::runtime_error &e) {
                EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("sk-1"))) << c.name;
            }
        }
    }
}

// A point from the model counts only with a quote that starts at a time mark and is found in the
// transcript, so the student can go to that moment of the class. Notes or gaps with nothing left
// after this are refused as a whole.
TEST(StudyModel, NotesAndGapsKeepOnlyQuotesThatAreWholeMarkedSpans)
{
    const QString transcript = QStringLiteral("[0:05] La clorofila absorbe la luz.\n[1:10] El estroma rodea los tilacoides.\n");
    // Of the three points under "Luz" the first stays, the second lacks its time mark and the
    // third is not in the transcript. The section "Vacía" loses its only point and goes with it. A
    // key term needs no quote, but the one whose term is a number is dropped.
    const json::Object written = json::parse(QStringLiteral(R"({
        "sections": [{"heading": "Luz", "points": [
            {"text": "Absorbe luz", "evidence": "[0:05] La clorofila absorbe la luz."},
            {"text": "Sin marca", "evidence": "La clorofila absorbe la luz."},
            {"text": "Inventado", "evidence": "[2:00] La clorofila es azul."}]},
          {"heading": "Vacía", "points": [{"text": "x", "evidence": "x"}]}],
        "keyTerms": [{"term": "Estroma", "definition": "El líquido del cloroplasto"}, {"term": 4, "definition": "x"}],
        "examFlags": [{"text": "Importante", "evidence": "[1:10] El estroma"}],
        "tasks": "none"})").toUtf8()).as_object();
    const auto notes = study_model::rebuildNotes(written, transcript);
    ASSERT_TRUE(notes);
    // One section is left of two. The test stops on another count because the next line reads the
    // first section.
    ASSERT_EQ(notes->at("sections").get_array().size(), 1u);
    EXPECT_EQ(notes->at("sections").get_array()[0].at("points").get_array().size(), 1u);
    EXPECT_EQ(notes->at("keyTerms").get_array().size(), 1u);
    // The quote ends before its line does, yet begins with the mark "[1:10]". The mark at the
    // start is required; reaching the end of the line is not.
    EXPECT_EQ(notes->at("examFlags").get_array().size(), 1u) << "a marked span of a line is a quote";
    // A value that is no list becomes an empty list, so readers of the notes can loop over all
    // parts without asking for their type.
    EXPECT_TRUE(notes->at("tasks").get_array().empty());
    // Without any section the result is empty and not a bare skeleton of notes, which lets the
    // caller tell a useless reply from a thin one.
    EXPECT_FALSE(study_model::rebuildNotes(json::parse(R"({"sections": []})").as_object(), transcript));

    // The two gaps differ only in the time mark of their evidence, so the one that is kept shows
    // that the rule for notes holds for gaps too.
    const json::Object gaps = json::parse(QStringLiteral(R"({"gaps": [
        {"point": "Estroma", "why": "Falta", "evidence": "El estroma rodea los tilacoides."},
        {"point": "Estroma", "why": "Falta", "evidence": "[1:10] El estroma rodea los tilacoides."}]})").toUtf8()).as_object();
    const auto kept = study_model::rebuildGaps(gaps, transcript);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->at("gaps").get_array().size(), 1u);
    EXPECT_FALSE(study_model::rebuildGaps(json::parse(R"({"gaps": []})").as_object(), transcript));
}

// Each row is a short text with wordings no card may contain and one that some card must contain.
// Most rows guard one grammatical trap, so a change to how subjects, verbs or definitions are
// found should be run against all of them.
TEST(StudyGenerator, CardsAskWhatAConceptIsOrDoesNeverWhatAPersonIsNorForAnObjectThatNamesNothing)
{
    // The texts must offer at least one good card beside the trap, otherwise asked could not be
    // met. A value of asked with a line break covers the question and the start of its answer, for
    // example "What does the right ventricle pump?" followed by "Blood to the lungs.", which shows
    // that the second clause was cut off.
    const struct {
        const char *text;
        std::vector<const char *> never; // no card asks or answers this
        const char *asked;               // a card asks this
    } cases[] = {
        {"Augusto fue el primer emperador de Roma.\nLa romanización es el proceso por el que los pueblos "
         "conquistados adoptaron la lengua latina.\nEl Senado era la asamblea de los patricios.",
         {"¿Qué es Augusto?"}, "¿Qué es la romanización?"},
        {"A fever raises body temperature, which slows the growth of many pathogens.\nDensity-dependent factors get "
         "stronger as the population grows.\nA vaccine contains a dead or weakened pathogen, so the body makes memory "
         "cells.\nA pathogen is a microorganism that causes disease.",
         {"What do density-dependent factors get?", "A dead.", "What does A "}, "What does a fever raise?"},
        // A subject narrowed by a phrase after a preposition is asked with it.
        {"The crust is the thin outer layer of the Earth.\nHeat from the core creates convection currents in the "
         "mantle.\nThe mantle is the thick layer of hot rock under the crust.",
         {"What do your notes say about"}, "What does heat from the core create?"},
        // And the answer is what the verb states, not the reason given for it.
        {"El clima es el tiempo medio de una región durante muchos años.\nLa cercanía al mar suaviza las "
         "temperaturas porque el agua se calienta y se enfría despacio.\nLa latitud determina cuánta energía solar "
         "recibe un lugar.",
         {"Las temperaturas porque"}, "¿Qué suaviza la cercanía al mar?\nLas temperaturas."},
        // Nor a second clause with its own subject.
        {"The heart is a muscular organ with four chambers.\nThe right ventricle pumps blood to the lungs and the "
         "left ventricle pumps it to the body.\nValves keep the blood flowing in one direction.",
         {"and the left ventricle"}, "What does the right ventricle pump?\nBlood to the lungs."},
        // Two verbs of one subject: the card asks what it does and the
        // answer leaves out neither, in the verb's tense; a verb of a
        // clause of its own is no second verb of the subject.
        {"Adrenaline raises the heart rate and widens the airways.\nInsulin is a hormone made by the pancreas.\n"
         "The kidneys filter the blood, which carries urea and salts.",
         {"What does adrenaline raise?"}, "What does adrenaline do?\nRaises the heart rate and widens the airways."},
        {"Los reyes absolutos concentraban el poder y gobernaban sin parlamento.\nEl absolutismo es un sistema de "
         "gobierno en el que el rey tiene todo el poder.\nLa nobleza tenía privilegios que la burguesía no tenía.",
         {"¿Qué concentraban los reyes absolutos?", "¿Qué hace la nobleza"},
         "¿Qué hacían los reyes absolutos?\nConcentraban el poder y gobernaban sin parlamento."},
        // A participle after the subject is no verb of it, nor a plain form
        // after "a"; a label that lists parts is no definition.
        {"La probabilidad condicionada P(A|B) es la probabilidad de que ocurra A sabiendo que ya ha ocurrido B.\n"
         "Partes del experimento: espacio muestral, sucesos, resultados.\nUn suceso es cualquier subconjunto del "
         "espacio muestral.",
         {"¿Qué condicionada", "¿Qué es partes", "¿Qué son partes"}, "¿Qué es un suceso?"},
        {"A truth table lists the output of a gate for every combination of inputs.\nA logic gate is an electronic "
         "component that takes binary inputs and produces one binary output.",
         {"What do a truth table"}, "What is a logic gate?"},
        // Nor through a word of an equation.
        {"Image file size in bits = width × height × colour depth.\nA pixel is the smallest dot of colour in an "
         "image.",
         {"What do image file"}, "What is a pixel?"},
        // A heading's capitals are not how a card names the term.
        {"PART 2 — THE MAGISTRATES AND THE SENATE\nThe magistrates were the elected officials who ran the state.\n"
         "The Senate was a council of former magistrates who sat for life.",
         {"MAGISTRATES?", "SENATE?", "What are the magistrates?"}, "What were the magistrates?"},
        // The question takes the sentence's own linking verb, in its number
        // and tense.
        {"The Crusades were a series of religious wars fought between 1096 and 1291.\nIndulgences were pardons that "
         "the Church granted to pilgrims.",
         {"What are the Crusades?", "What is the Crusades?"}, "What were the Crusades?"},
        {"Los templarios fueron una orden militar que protegía a los peregrinos.\nLos glóbulos blancos son las células "
         "que defienden el cuerpo de las infecciones.",
         {"¿Qué es los templarios?", "¿Qué son los templarios?", "¿Qué es los glóbulos"}, "¿Qué fueron los templarios?"},
        // A name's particle is no verb of it.
        {"Leonardo da Vinci pintó La Gioconda usando el sfumato.\nEl sfumato es una técnica que difumina los "
         "contornos con capas muy finas de pintura.",
         {"¿Qué da Leonardo"}, "¿Qué es el sfumato?"},
        // A colon that opens a clause of its own tells what happened.
        {"Truman Doctrine (1947): the USA promised to help any country resisting communism.\nContainment is the US "
         "policy of stopping communism from spreading to new countries.",
         {"What is Truman Doctrine", "What is the Truman Doctrine"}, "What is containment?"},
        // A line that describes a term after a colon is asked what
        // characterises it, never what the notes say.
        {"Commensalism: one species benefits and the other is neither helped nor harmed.\nMutualism: both species "
         "benefit from living together.\nBarnacles on a whale are an example of commensalism.",
         {"What do your notes say"}, "What characterises commensalism?\nOne species benefits and the other is neither "
         "helped nor harmed."},
        {"Oración simple: tiene un solo verbo conjugado y un solo predicado en toda la oración.\nOración compuesta: "
         "tiene dos o más verbos conjugados unidos por un nexo o por un signo de puntuación.\nEjemplo de oración "
         "simple: «Hoy llueve mucho».",
         {"¿Qué dicen tus apuntes"}, "¿Qué caracteriza a la oración simple?\nTiene un solo verbo conjugado"},
        // A remark's label is no term, nor is a word the analyser takes
        // for a noun when an article follows it ("era un"); a title over
        // lines that name their own terms is asked about by none of them.
        {"Error: la lana era un lujo.\nLa trashumancia es el traslado del ganado entre los pastos de verano y los de "
         "invierno.",
         {"¿Qué es error?", "¿Qué es Error?"}, "¿Qué es la trashumancia?"},
        {"Tip: a summary that you write yourself helps you revise.\nA nephron is the tiny filtering unit of the kidney.",
         {"What is tip?", "What is Tip?"}, "What is a nephron?"},
        {"Los bancos\nBanco central — institución que emite la moneda de un país.\nUn depósito es el dinero que un "
         "cliente guarda en el banco durante un tiempo.",
         {"¿Qué son los bancos?"}, "¿Qué es un depósito?"},
    };
    for (const auto &c : cases) {
        // No language is named in the request, yet the expected questions are in the language of
        // each text, Spanish or English.
        const json::Object bundle = study_generator::pageBundle(request(QString::fromUtf8(c.text)));
        QStringList cards;
        // Puts question and answer into one string with a line break between them, which is the
        // form the two-line values of asked are written in.
        for (const json::Value &item : bundle.at("cards").at("items").get_array())
            cards << json::qstr(item.at("question").get_string()) + u'\n' + json::qstr(item.at("answer").get_string());
        const QString all = cards.join(u'\n');
        // A plain, case-sensitive search. "MAGISTRATES?" therefore catches a heading's capitals
        // and lets "magistrates?" pass, and an unfinished piece such as "¿Qué condicionada"
        // catches all questions that begin that way.
        for (const char *n : c.never)
            EXPECT_FALSE(all.contains(QString::fromUtf8(n))) << n << "\n" << all.toStdString();
        EXPECT_TRUE(all.contains(QString::fromUtf8(c.asked))) << c.asked << "\n" << all.toStdString();
    }
}

// Lines that surround the subject must not be quoted by any activity: running headers, study tips,
// reminders, classroom tasks, labels of worked examples. Each text also holds real content, and at
// least one item has to come of it.
TEST(StudyGenerator, BoilerplateLogisticsAndClassInstructionsNeverBecomeItems)
{
    const QString header = QStringLiteral("Guía de estudio · Historia 4º ESO · Unidad 6");
    const QString tip = QStringLiteral("Haz un esquema de cada apartado y repásalo en voz alta con tus compañeros.");
    const QStringList chapters = {
        QStringLiteral("La máquina de vapor transforma el calor del carbón en movimiento. James Watt la perfeccionó."),
        QStringLiteral("El ferrocarril unió los centros industriales con los puertos del país."),
        QStringLiteral("El proletariado es la clase formada por los obreros de las fábricas."),
    };
    // Three pages with different chapters between the same first and last line. Sent with the
    // other two as its notebook, the first page shows the generator which lines repeat, and those
    // lines are boilerplate however much they read like sentences.
    QStringList pages;
    for (const QString &c : chapters)
        pages << header + u'\n' + c + u'\n' + tip;
    // Mixes Spanish and English instructions with one statement about glucose in the same
    // paragraph, so the line as a whole cannot simply be kept or dropped.
    const QString slide = QStringLiteral(
        "Próxima clase\nTraed la bata de laboratorio y el cuaderno. Quiz on Friday! Bring a pencil and your "
        "textbook. La glucosa es el azúcar que fabrican las plantas en los cloroplastos.");
    const struct {
        QString text;
        QStringList notebook;
        // Openings or whole lines that no evidence may contain. They are matched against the
        // evidence, which repeats the page as written, so they must be spelled exactly as in the
        // text, capitals included.
        QStringList never;
    } cases[] = {
        {pages[0], {pages[1], pages[2]}, {header, tip}},
        {slide, {}, {QStringLiteral("Traed la bata"), QStringLiteral("Quiz on Friday"), QStringLiteral("Bring a pencil"),
                     QStringLiteral("Próxima clase")}},
        // A footer known by its form though it stands on one page only: a
        // school, a department, a page word without its number.
        {QStringLiteral("El Barroco es el movimiento artístico y literario del siglo XVII en España.\nEl culteranismo "
                        "cuida la forma y usa cultismos y metáforas difíciles.\nEl conceptismo cuida el contenido y "
                        "juega con el doble sentido de las palabras.\nColegio Santa Teresa · Lengua Castellana · pág."),
         {},
         {QStringLiteral("Colegio Santa Teresa")}},
        // How to use the guide, asides reporting the teacher or a note to
        // ask, review questions whose answers are elsewhere, a page that opens
        // with what the teacher said of it.
        {QStringLiteral("Cómo usar esta guía: lee cada apartado y después contesta las preguntas sin mirar.\nLa "
                        "ósmosis es el paso del agua a través de una membrana semipermeable.\n(la profe dijo que la "
                        "difusión entra menos, hay que preguntarle si es así)\nLa difusión mueve las partículas desde "
                        "donde hay más concentración hasta donde hay menos.\nPreguntas de repaso (las respuestas "
                        "están en el aula virtual):"),
         {},
         {QStringLiteral("Cómo usar esta guía"), QStringLiteral("la profe dijo"), QStringLiteral("Preguntas de repaso")}},
        {QStringLiteral("Ms Patel said we can skip this page if the lesson runs short.\nGlaciers are large masses of "
                        "ice that move slowly downhill under their own weight.\nA moraine is a ridge of rock debris "
                        "left behind by a glacier.\n(she says moraines are always on the test, ask whether drumlins "
                        "count too)"),
         {},
         {QStringLiteral("Ms Patel said"), QStringLiteral("she says moraines")}},
        // A classroom activity's label, a teacher's bracketed word, a
        // revision question, a line about the unit's exercises.
        {QStringLiteral("Exit ticket: name the two gases that plants exchange with the air.\nStomata are pores in the "
                        "leaf that let carbon dioxide in and oxygen out.\n(Ms Lane: learn the guard cells!!)\nGuard "
                        "cells open and close the stomata.\nessay Q for revision: 'Why do leaves lose water?'\nEn los "
                        "ejercicios de esta unidad usaremos siempre la fórmula de la transpiración."),
         {},
         {QStringLiteral("Exit ticket"), QStringLiteral("Ms Lane"), QStringLiteral("essay Q"), QStringLiteral("esta unidad")}},
        // A worked example's answer and result, a mistake and its correction,
        // an outline of arrows and a heading that opens a list.
        {QStringLiteral("A concave mirror curves inward like the inside of a spoon.\nA convex mirror curves outward "
                        "and always gives a smaller, upright image.\nGiven: an object 10 cm tall stands in front of a "
                        "convex mirror.\nAnswer: the image is upright, smaller than the object and behind the "
                        "mirror.\nCommon mistake: pupils think a convex mirror can make a real image on a "
                        "screen.\nCorrect version: a convex mirror only ever makes a virtual image behind it."),
         {},
         {QStringLiteral("Answer:"), QStringLiteral("Common mistake:"), QStringLiteral("Correct version:")}},
        {QStringLiteral("La presión atmosférica es el peso del aire sobre la superficie de la Tierra.\nEl barómetro "
                        "mide la presión atmosférica.\nResultado: la presión en la cima es menor porque encima queda "
                        "menos aire.\nEsquema: más altura → menos aire → menos presión\nTipos de barómetros según "
                        "su funcionamiento:\n- el barómetro de mercurio\n- el barómetro aneroide"),
         {},
         {QStringLiteral("Resultado:"), QStringLiteral("Esquema:"), QStringLiteral("Tipos de barómetros")}},
        {QStringLiteral("Westbrook High School — Mathematics Department\nA linear function has a graph that is a "
                        "straight line.\nThe gradient measures how steep the line is.\nThe y-intercept is the point "
                        "where the line crosses the y-axis.\nParallel lines have the same gradient."),
         {},
         {QStringLiteral("Westbrook High School")}},
    };
    for (const auto &c : cases) {
        auto r = request(c.text);
        r.notebook = c.notebook;
        const json::Object bundle = study_generator::pageBundle(r);
        size_t items = 0;
        for (const study_validation::Activity &a : study_validation::activities)
            for (const json::Value &item : bundle.at(a.key).at("items").get_array()) {
                ++items;
                const QString evidence = json::qstr(item.at("evidence").get_string());
                // Looks both ways. An evidence that contains the unwanted line is wrong, and so is
                // one that is only a piece of it, such as "Unidad 6" out of the header. An item
                // with empty evidence fails too, because an empty string is contained in any
                // other.
                for (const QString &n : c.never)
                    EXPECT_FALSE(evidence.contains(n) || n.contains(evidence)) << a.key << ": " << item;
            }
        EXPECT_GT(items, 0u) << c.text.toStdString();
    }
}

// The first slide of a deck holds a title and no content of its own. Given the other slides, it
// gets a mind map with the title in the centre and terms of those slides around it; without them,
// or when the slide is only reminders, it gets none.
TEST(StudyGenerator, ADecksTitleSlideGetsAMapOfTheDecksSubject)
{
    // The second line is administration: subject, unit and teacher. It is there to be kept out of
    // the map, which the last check of the test sees to.
    const QString title = QStringLiteral("Plate Tectonics\nGeography 9 · Unit 3 · Ms. Rivera");
    const QStringList slides = {
        QStringLiteral("Earth's layers\nThe Earth has three main layers: the crust, the mantle and the core."),
        QStringLiteral("Tectonic plates\nThe crust is broken into large pieces called tectonic plates that float on the "
                       "mantle."),
        QStringLiteral("Convection currents\nHeat from the core creates convection currents in the mantle that move "
                       "the plates."),
        QStringLiteral("Earthquakes\nEarthquakes happen when stress builds up along a fault and is suddenly released."),
    };
    const struct {
        const char *name;
        QString text;
        QStringList notebook;
        bool map;
    } cases[] = {
        {"the title slide of a deck", title, slides, true},
        {"the same slide sent alone", title, {}, false},
        {"a title over logistics alone", QStringLiteral("Reminders\nQuiz on Friday! Bring a pencil and your textbook."),
         slides, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request(c.text);
        r.notebook = c.notebook;
        const json::Object bundle = study_generator::pageBundle(r);
        const json::Array &maps = bundle.at("mindMap").at("items").get_array();
        // Exactly one map or none. The cases without a map end here, as there is no item to look
        // into.
        ASSERT_EQ(maps.size(), c.map ? 1u : 0u);
        if (!c.map)
            continue;
        const json::Object &item = maps[0].get_object();
        EXPECT_EQ(item.at("heading"), "Plate Tectonics");
        // The evidence is the title itself. The key points come from other slides, but a quote has
        // to be found on the page the item belongs to, and the title is the one line of this page
        // that fits.
        EXPECT_EQ(item.at("evidence"), "Plate Tectonics");
        QStringList points;
        for (const json::Value &p : item.at("keyPoints").get_array())
            points << json::qstr(p.get_string());
        EXPECT_GE(points.size(), 2) << points.join(u'|').toStdString();
        // Every point is a term of another slide, never the logistics.
        for (const QString &p : points) {
            // Case is ignored because a point may be given a capital that its slide does not have
            // in the middle of a sentence.
            EXPECT_TRUE(std::any_of(slides.begin(), slides.end(),
                                    [&](const QString &sl) { return sl.contains(p, Qt::CaseInsensitive); }))
                << p.toStdString();
            // Refuses a point that is a piece of the title slide, such as "Geography" or "Unit 3".
            // "Tectonic plates" is allowed, since the title has these words only in another order
            // and form.
            EXPECT_FALSE(title.contains(p, Qt::CaseInsensitive)) << p.toStdString();
        }
    }
}

// A summary entry is read on its own, so it must not start with something that points back: a verb
// without its subject, "It is", "Por eso". Headings are no entries either, as they state nothing.
TEST(StudyGenerator, SummariesLeaveOutSentencesThatLeanOnTheOneBeforeAndTitles)
{
    const struct {
        const char *text;
        // The Spanish list also has the heading with its line break, which catches a heading
        // quoted together with the sentence under it. The sentence itself begins with the same
        // words and remains allowed.
        QStringList never; // openings no summary entry may have
    } cases[] = {
        {"La membrana plasmática\nLa membrana plasmática es una bicapa de lípidos que rodea la célula. Regula el paso "
         "de sustancias entre el interior y el exterior. Por eso, la membrana plasmática es una barrera selectiva para "
         "la célula.",
         {QStringLiteral("Regula"), QStringLiteral("Por eso"), QStringLiteral("La membrana plasmática\n")}},
        {"Air pressure\nAir pressure is the weight of the air above a surface. It is measured with a barometer in "
         "weather stations. This is why air pressure falls as you climb a mountain.",
         {QStringLiteral("It is"), QStringLiteral("This is why")}},
    };
    for (const auto &c : cases) {
        const json::Object bundle = study_generator::pageBundle(request(QString::fromUtf8(c.text)));
        const json::Array &summary = bundle.at("summary").at("items").get_array();
        // The first sentence under each heading stands on its own, so the summary has something to
        // keep and may not be empty. Without this check the loop below would prove nothing.
        EXPECT_FALSE(summary.empty()) << c.text;
        for (const json::Value &item : summary) {
            const QString evidence = json::qstr(item.at("evidence").get_string());
            // In both texts the sentences end with a full stop and the headings do not, which
            // makes the last character enough to tell them apart.
            EXPECT_TRUE(evidence.endsWith(u'.')) << "a heading as an entry: " << evidence.toStdString();
            // Only the opening counts. "It is" further inside a sentence has its subject close by
            // and does no harm.
            for (const QString &n : c.never)
                EXPECT_FALSE(evidence.startsWith(n)) << evidence.toStdString();
        }
    }
}

// The word blanked out in a quiz question has to be what the sentence is about, not a common word
// in it such as "light" or "agua". A student's bracketed remark may stay in the quoted evidence,
// but not in a question or a card's answer.
TEST(StudyGenerator, AQuizBlankIsTheSentencesKeyTermAndNoStemOrAnswerKeepsTheStudentsAsides)
{
    const struct {
        const char *text;
        QStringList never;   // no quiz answer is one of these (folded, without its article)
        // Null where no particular quiz answer is demanded, as in the Spanish row. There only the
        // forbidden answers and the handling of the aside are checked.
        const char *blanked; // a quiz answer, asked without the aside its sentence carries
        const char *aside;
    } cases[] = {
        {"The cornea is the clear dome at the front of the eye that bends incoming light.\nThe retina is the layer "
         "of light-sensitive cells at the back of the eye.\nThe pupil is the opening in the middle of the iris that "
         "lets light into the eye.\nThe fovea is a small pit in the retina packed with cones (do not mix it up with "
         "the blind spot!!)\nUnlike sound, light can travel through empty space.\nThe blind spot is the place where "
         "the optic nerve leaves the eye.\nThe lens focuses light onto the retina.",
         {QStringLiteral("light"), QStringLiteral("eye"), QStringLiteral("unlike sound")}, "The fovea", "(do not mix"},
        {"Un oasis es un lugar del desierto donde el agua subterránea llega a la superficie.\nLas dunas son colinas "
         "de arena que el viento mueve poco a poco (ojo, esto cae en el examen!!)\nLa erosión eólica es el desgaste "
         "de las rocas que produce el viento cargado de arena.\nAl contrario que en la selva, en el desierto la "
         "diferencia de temperatura entre el día y la noche es muy grande.\nLos cactus guardan agua en sus tallos "
         "carnosos.\nEl Sahara es el mayor desierto cálido del mundo.",
         {QStringLiteral("arena"), QStringLiteral("agua"), QStringLiteral("viento"), QStringLiteral("superficie"),
          QStringLiteral("al contrario que en la selva")},
         nullptr, "(ojo"},
    };
    // Anchored at the start and ending in a blank, so it takes off one leading article and leaves
    // words that merely begin with the same letters. It expects lower case, which the caller
    // provides.
    static const QRegularExpression article(QStringLiteral("^(the|a|an|el|la|los|las|un|una) "));
    for (const auto &c : cases) {
        const json::Object bundle = study_generator::pageBundle(request(QString::fromUtf8(c.text)));
        // Starts as true when the row names no answer to look for, so the check after the loop
        // then passes by itself.
        bool blanked = !c.blanked;
        for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
            const QString question = json::qstr(item.at("question").get_string());
            const QString correct = json::qstr(item.at("correctOptionId").get_string());
            // The quiz stores the right answer as an id, so its text is looked up among the
            // options. If no option had that id, the text would stay empty.
            QString answer;
            for (const json::Value &o : item.at("options").get_array())
                if (json::qstr(o.at("id").get_string()) == correct)
                    answer = json::qstr(o.at("text").get_string());
            // The whole answer is compared, not a part of it: "The eye" becomes "eye" and is
            // refused, while an answer such as "light-sensitive cells" is fine although it
            // contains a forbidden word.
            EXPECT_FALSE(c.never.contains(answer.toLower().remove(article))) << question.toStdString();
            EXPECT_FALSE(question.contains(QString::fromUtf8(c.aside))) << question.toStdString();
            // Compared with the article, as the option is shown. The test for null has to come
            // first: a null pointer turns into an empty string, which would equal an answer that
            // was not found.
            if (c.blanked && answer == QString::fromUtf8(c.blanked)) {
                blanked = true;
                EXPECT_TRUE(json::qstr(item.at("evidence").get_string()).contains(QString::fromUtf8(c.aside)))
                    << "the quote stays as written";
            }
        }
        EXPECT_TRUE(blanked) << c.text;
        // Records that some card quotes the sentence with the remark. Otherwise a generator that
        // skipped such sentences altogether would pass the check on the answers without having
        // cleaned any.
        bool asideCard = false;
        for (const json::Value &item : bundle.at("cards").at("items").get_array()) {
            const QString answer = json::qstr(item.at("answer").get_string());
            EXPECT_FALSE(answer.contains(QString::fromUtf8(c.aside))) << answer.toStdString();
            asideCard = asideCard || json::qstr(item.at("evidence").get_string()).contains(QString::fromUtf8(c.aside));
        }
        EXPECT_TRUE(asideCard) << "a card on the sentence with the aside: " << c.text;
    }
}

// A page may be a table and nothing else. Its rows then serve as summary entries, headed by their
// first cell and in the order of the page.
TEST(StudyGenerator, APageOfATableAloneGetsItsRowsAsSummary)
{
    const json::Object table = study_generator::pageBundle(request(QStringLiteral(
        "Parts and jobs\nPart | Job\nCiliary muscles | change the shape of the lens\nSclera | tough white outer coat "
        "that protects the eye\nTear glands | make tears that clean and wet the cornea")));
    QStringList headings;
    for (const json::Value &item : table.at("summary").at("items").get_array())
        headings << json::qstr(item.at("heading").get_string());
    // Three headings for five lines: the page title and the column names "Part | Job" must not
    // become entries. The comparison is exact, so an extra, missing or reordered row fails.
    EXPECT_EQ(headings, (QStringList{QStringLiteral("Ciliary muscles"), QStringLiteral("Sclera"),
                                     QStringLiteral("Tear glands")}));
}

// Checks the word analysers and the judgements built on them: readings and stems of single words,
// whether a phrase is a noun phrase, and whether a sentence speaks to the class. If one of the
// card or quiz tests fails, a failure here may show the cause.
TEST(StudyLanguage, ReadsLemmaPartOfSpeechGenderAndNumberFromTheAnalysers)
{
    using text_language::Pos;
    const struct {
        const char *word;
        Language language;
        const char *lemma;
        Pos pos;
        // 0 means that gender is not compared, which is used for the verb and the English nouns.
        // The number is compared in all rows.
        char gender;
        char number;
    } cases[] = {
        {"células", Language::Spanish, "célula", Pos::Noun, 'f', 'p'},
        {"producen", Language::Spanish, "producir", Pos::Verb, 0, 'p'},
        {"núcleo", Language::Spanish, "núcleo", Pos::Noun, 'm', 's'},
        {"cells", Language::English, "cell", Pos::Noun, 0, 'p'},
        {"layers", Language::English, "layer", Pos::Noun, 0, 'p'},
    };
    for (const auto &c : cases) {
        // Stops at once when the analyser for a language is not available, so a missing dictionary
        // is reported as such and not as a list of wrong readings.
        ASSERT_TRUE(text_language::available(c.language));
        const QList<text_language::Reading> rs = text_language::readings(QString::fromUtf8(c.word), c.language);
        // A word can have several readings, as noun and as verb for example. One reading has to
        // match in all its parts; others beside it are allowed, and their order is not fixed.
        const bool found = std::any_of(rs.begin(), rs.end(), [&](const text_language::Reading &r) {
            return r.lemma == QString::fromUtf8(c.lemma) && r.pos == c.pos && r.number == QChar::fromLatin1(c.number)
                   && (c.gender == 0 || r.gender == QChar::fromLatin1(c.gender));
        });
        EXPECT_TRUE(found) << c.word;
    }
    // Stems are compared with each other and not with a written-out form. What counts is that two
    // forms of a verb meet in the same stem, which need not be a word itself.
    EXPECT_EQ(text_language::stem(QStringLiteral("producing"), Language::English),
              text_language::stem(QStringLiteral("produces"), Language::English));
    EXPECT_EQ(text_language::stem(QStringLiteral("producen"), Language::Spanish),
              text_language::stem(QStringLiteral("producir"), Language::Spanish));

    // The rows set noun phrases beside short clauses that look much like them: "plate boundaries"
    // is one, "plates collide" is not. Taking such a clause for a term would lead to cards asking
    // what "plates collide" is.
    const struct {
        const char *phrase;
        Language language;
        bool nounPhrase;
    } phrases[] = {
        {"membrana plasmática", Language::Spanish, true},
        {"el ciclo de Calvin", Language::Spanish, true},
        {"la mitosis tiene cuatro fases", Language::Spanish, false},
        {"red blood cells", Language::English, true},
        {"the Earth has three main layers", Language::English, false},
        // Verbs the analyser knows only as nouns, or after a word it does not know.
        {"Plates slide past", Language::English, false},
        {"Most volcanoes form", Language::English, false},
        {"plates collide", Language::English, false},
        {"plate boundaries", Language::English, true},
        {"convection currents", Language::English, true},
    };
    for (const auto &p : phrases)
        EXPECT_EQ(study_language::isNounPhrase(QString::fromUtf8(p.phrase), p.language), p.nounPhrase) << p.phrase;

    // True for orders and requests to the pupils, in the Spanish plural imperative ("Traed"), the
    // English one ("Bring") or as a polite question. The two false rows are plain statements with
    // a subject in front of the verb.
    const struct {
        const char *sentence;
        bool toTheClass;
    } spoken[] = {
        {"Traed la bata de laboratorio y el cuaderno.", true},
        {"Simplificad la respuesta todo lo que podáis.", true},
        {"Bring a pencil and your textbook.", true},
        {"Can someone in the back close the door, please?", true},
        {"La mitocondria produce la energía de la célula.", false},
        {"Heat from the core creates convection currents in the mantle.", false},
    };
    for (const auto &s : spoken)
        EXPECT_EQ(study_language::addressesTheClass(QString::fromUtf8(s.sentence)), s.toTheClass) << s.sentence;
}
