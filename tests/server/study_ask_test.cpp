// Questions answered offline from the passages sent: against the answering
// sentences the team marked in the course texts, and how sentences are picked.
#include "server/study_fixtures.h"
#include "study_ask.h"

#include <gtest/gtest.h>

namespace {

using text_analysis::Language;

std::vector<study_ask::Source> courseSources()
{
    std::vector<study_ask::Source> sources;
    for (const study_fixtures::Course &c : study_fixtures::courses())
        sources.push_back({c.name, QStringLiteral("Apuntes › ") + c.name, c.text});
    return sources;
}

QStringList citedTexts(const json::Object &answer)
{
    QStringList out;
    for (const json::Value &c : answer.at("citations").get_array())
        out << json::qstr(c.at("text").get_string());
    return out;
}

// A question, and the opening of a sentence cited for it ("" when it must be declined).
struct AskRow {
    const char *question;
    Language language;
    const char *cited;
};

// A question answered with a citation that opens with `cited`, or declined
// when `cited` is empty.
void expectCited(const std::vector<study_ask::Source> &sources, const char *question, Language language,
                 const char *cited)
{
    const json::Object answer = study_ask::answer(QString::fromUtf8(question), sources, language);
    const QStringList texts = citedTexts(answer);
    if (*cited == '\0') {
        EXPECT_FALSE(answer.at("found").as_bool()) << question << " — " << texts.join(u'|').toStdString();
        return;
    }
    EXPECT_TRUE(answer.at("found").as_bool()) << question;
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&](const QString &t) { return t.startsWith(QString::fromUtf8(cited)); }))
        << question << " — " << texts.join(u'|').toStdString();
}

} // namespace

TEST(StudyAsk, AnswersTheMarkedQuestionsWithTheirSentenceAndDeclinesTheOthers)
{
    const std::vector<study_ask::Source> sources = courseSources();
    int answerable = 0, cited = 0, unanswerable = 0, declined = 0, citations = 0, verbatim = 0;
    QStringList failures;
    for (const study_fixtures::AskCase &c : study_fixtures::askCases()) {
        QString sent = c.question;
        if (!c.earlier.isEmpty()) {
            const json::Object earlier = study_ask::answer(c.earlier, sources, Language::Spanish);
            sent = study_fixtures::withContext(c.question, c.earlier, json::qstr(earlier.at("answer").get_string()));
        }
        const json::Object answer = study_ask::answer(sent, sources, Language::Spanish);
        const bool found = answer.at("found").as_bool();
        for (const json::Value &citation : answer.at("citations").get_array()) {
            ++citations;
            const QString id = json::qstr(citation.at("sourceId").get_string());
            for (const study_ask::Source &s : sources)
                verbatim += s.id == id && s.text.contains(json::qstr(citation.at("text").get_string()));
        }
        if (c.sentence.isEmpty()) {
            ++unanswerable;
            declined += !found;
            if (found)
                failures << QStringLiteral("answered: ") + c.question + QStringLiteral(" → ") + citedTexts(answer).join(u'|');
            continue;
        }
        ++answerable;
        const QStringList texts = citedTexts(answer);
        const bool hit = found && std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(c.sentence); });
        cited += hit;
        if (!hit)
            failures << QStringLiteral("missed: ") + c.question + QStringLiteral(" → ") + texts.join(u'|');
    }
    ASSERT_GE(answerable, 30);
    ASSERT_GE(unanswerable, 10);
    EXPECT_GE(100.0 * cited / answerable, 80.0) << failures.join(u'\n').toStdString();
    EXPECT_GE(100.0 * declined / unanswerable, 80.0) << failures.join(u'\n').toStdString();
    EXPECT_EQ(verbatim, citations) << "every citation is a span of the source it names";
}

TEST(StudyAsk, SentencesComeFromAtMostTwoPagesAndNeverCrossALeftOutPassage)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("p1"), QStringLiteral("Bio › 1"),
         QStringLiteral("La glucosa es un azúcar simple\n[…]\nque las plantas fabrican en la fotosíntesis.")},
        {QStringLiteral("p2"), QStringLiteral("Bio › 2"), QStringLiteral("La glucosa llega a la sangre tras la digestión.")},
        {QStringLiteral("p3"), QStringLiteral("Bio › 3"),
         QStringLiteral("La glucosa se almacena como glucógeno. La glucosa se degrada en la respiración.")},
    };
    const json::Object answer = study_ask::answer(QStringLiteral("¿Glucosa?"), sources, Language::Spanish);
    EXPECT_TRUE(answer.at("found").as_bool());
    const QStringList texts = citedTexts(answer);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("La glucosa es un azúcar simple"),
                                  QStringLiteral("La glucosa llega a la sangre tras la digestión.")}));
    EXPECT_EQ(json::qstr(answer.at("answer").get_string()), texts.join(u' '));
    QSet<QString> pages;
    for (const json::Value &c : answer.at("citations").get_array())
        pages.insert(json::qstr(c.at("sourceId").get_string()));
    EXPECT_EQ(pages, (QSet<QString>{QStringLiteral("p1"), QStringLiteral("p2")}));
}

TEST(StudyAsk, NotFoundIsAFixedSentenceInTheLanguageWithoutCitations)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("p1"), QStringLiteral("Bio"), QStringLiteral("La mitocondria produce ATP.")}};
    const struct {
        const char *name;
        QString question;
        Language language;
        const char *answer;
    } cases[] = {
        {"two terms, one missing", QStringLiteral("¿Quién descubrió la mitocondria?"), Language::Spanish,
         "Las páginas consultadas no responden a esa pregunta."},
        {"in English", QStringLiteral("Who discovered the mitochondria?"), Language::English,
         "The pages consulted do not answer that question."},
        {"no terms at all", QStringLiteral("¿Y eso?"), Language::Spanish, "Las páginas consultadas no responden a esa pregunta."},
    };
    for (const auto &c : cases) {
        const json::Object answer = study_ask::answer(c.question, sources, c.language);
        EXPECT_FALSE(answer.at("found").as_bool()) << c.name;
        EXPECT_EQ(answer.at("answer"), json::Value(c.answer)) << c.name;
        EXPECT_TRUE(answer.at("citations").get_array().empty()) << c.name;
    }
}

TEST(StudyAsk, AFollowUpSplitsOffItsContextWhichOnlyWeighsLess)
{
    const study_ask::Question split = study_ask::splitQuestion(
        study_fixtures::withContext(QStringLiteral("¿y su función?"), QStringLiteral("¿Qué es el ribosoma?"),
                                    QStringLiteral("Un complejo de ARN.")));
    EXPECT_EQ(split.own, QStringLiteral("¿y su función?"));
    EXPECT_EQ(split.earlier, QStringLiteral("¿Qué es el ribosoma?"));
    // Cut inside the earlier answer, or inside the earlier question itself.
    EXPECT_EQ(study_ask::splitQuestion(QStringLiteral("¿y?\n(Pregunta anterior: ¿Qué es el ribo")).earlier,
              QStringLiteral("¿Qué es el ribo"));

    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("p1"), QStringLiteral("Bio"),
         QStringLiteral("La función de la mitocondria es producir ATP. La función del ribosoma es sintetizar proteínas.")}};
    const json::Object answer = study_ask::answer(
        study_fixtures::withContext(QStringLiteral("¿y su función?"), QStringLiteral("¿Qué es el ribosoma?"), QString()),
        sources, Language::Spanish);
    EXPECT_TRUE(answer.at("found").as_bool());
    ASSERT_FALSE(citedTexts(answer).isEmpty());
    EXPECT_EQ(citedTexts(answer).front(), QStringLiteral("La función del ribosoma es sintetizar proteínas."));
    // Alone, the earlier question's terms do not make an answer found.
    EXPECT_FALSE(study_ask::answer(study_fixtures::withContext(QStringLiteral("¿y su color?"),
                                                               QStringLiteral("¿Qué es el ribosoma?"), QString()),
                                   sources, Language::Spanish)
                     .at("found")
                     .as_bool());
}

TEST(StudyAsk, ReadsASlidesTitleWithItsLineAndDeclinesWhatThePagesDoNotSay)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("s7"), QStringLiteral("Geografía › Página 7"),
         QStringLiteral("Transform boundaries\nPlates slide past each other")},
        {QStringLiteral("s8"), QStringLiteral("Geografía › Página 8"),
         QStringLiteral("Earthquakes\nEarthquakes happen when stress builds up along a fault and is suddenly released.")},
        {QStringLiteral("s9"), QStringLiteral("Historia › Página 2"),
         QStringLiteral("La máquina de vapor es un motor que transforma el calor del carbón en movimiento. James Watt "
                        "la perfeccionó en 1769.")},
    };
    const AskRow cases[] = {
        {"What happens at transform boundaries?", Language::English, "Plates slide past each other"},
        {"¿Quién perfeccionó la máquina de vapor?", Language::Spanish, "James Watt la perfeccionó en 1769."},
        {"Who discovered transform boundaries?", Language::English, ""},
        {"How long does an earthquake last?", Language::English, ""},
        {"¿Qué es la electricidad?", Language::Spanish, ""},
        // A noun of the asker's own ("line") beside terms the pages hold; a
        // verb the pages lack still declines.
        {"Why do earthquakes happen along a fault line?", Language::English,
         "Earthquakes happen when stress builds up along a fault and is suddenly released."},
        {"Who measured earthquakes along a fault?", Language::English, ""},
        // A number asked about is never the asker's own wording.
        {"¿Quién perfeccionó la máquina de vapor de carbón en 1712?", Language::Spanish, ""},
    };
    for (const auto &c : cases) {
        const json::Object answer = study_ask::answer(QString::fromUtf8(c.question), sources, c.language);
        if (!*c.cited) {
            EXPECT_FALSE(answer.at("found").as_bool()) << c.question << ": " << answer;
            continue;
        }
        ASSERT_TRUE(answer.at("found").as_bool()) << c.question;
        EXPECT_EQ(citedTexts(answer).value(0), QString::fromUtf8(c.cited)) << c.question << ": " << answer;
    }
}

TEST(StudyAsk, FindsAPassageWordedOtherwiseAndDeclinesAnotherOrdinalOrAnotherOrgan)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("d1"), QStringLiteral("Biology › Page 1"),
         QStringLiteral("Amylase breaks starch down into maltose; it is made in the salivary glands.\n"
                        "Bile emulsifies fats, that is, it breaks big drops of fat into tiny droplets.\n"
                        "The small intestine is about 6 m long.\n"
                        "Villi are tiny folds of the small intestine wall that increase the surface area for absorption.\n"
                        "The first enzyme food meets is amylase in the mouth; the last place digestion happens is the "
                        "small intestine.")},
        {QStringLiteral("d2"), QStringLiteral("Physics › Page 1"),
         QStringLiteral("Weight is the force of gravity on an object: W = m·g, with g = 9.8 N/kg on Earth.")},
        {QStringLiteral("d3"), QStringLiteral("Ciencias › Página 1"),
         QStringLiteral("La imprenta difundió con rapidez las ideas de Lutero por toda Europa.\n"
                        "Mercurio es el planeta más cercano al Sol y Neptuno el más lejano.\n"
                        "Gonzalo de Berceo fue el primer poeta castellano de nombre conocido.")},
    };
    const struct {
        const char *question;
        const char *cited; // empty: declined
    } cases[] = {
        // The noun an asking word opens, a noun that names the relation, a
        // word of the same meaning.
        {"Which enzyme is made in the salivary glands?", "Amylase breaks starch down into maltose"},
        {"What is the job of the villi?", "Villi are tiny folds"},
        {"What is the value of g on Earth?", "Weight is the force of gravity"},
        {"¿Cuál es el planeta más próximo al Sol?", "Mercurio es el planeta más cercano"},
        {"¿Qué ayudó a extender rápidamente las ideas de Lutero?", "La imprenta difundió"},
        {"Where is the last place that digestion happens?", "The first enzyme food meets"},
        // "last" stands before another noun; "large" only through the
        // sentence before ("big drops").
        {"What is the last enzyme that food meets?", ""},
        {"How long is the large intestine?", ""},
        // Another ordinal before the same noun.
        {"¿Quién fue el primer poeta castellano de nombre conocido?", "Gonzalo de Berceo"},
        {"¿Quién fue el último poeta castellano de nombre conocido?", ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, Language::English, c.cited);
}

TEST(StudyAsk, DeclinesAnotherRelationOrNoOneAndReadsTheNotesOwnQuestionAsAHeading)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("h1"), QStringLiteral("History › Page 1"),
         QStringLiteral("Trade routes\n"
                        "The routes of the Silk Road were opened by the Han dynasty in the 2nd century BC.\n"
                        "Why did the Western Roman Empire fall?\n"
                        "Germanic invasions, a weak economy and quarrelling rulers brought the western half to its "
                        "end in 476.\n"
                        "Caravanserais were roadside inns where merchants and their camels rested for the night.\n"
                        "Marco Polo told his travels in 1298 to a twelve-year-old boy.")},
        {QStringLiteral("h2"), QStringLiteral("Historia › Página 1"),
         QStringLiteral("Machu Picchu fue construida en el siglo XV como residencia del emperador.\n"
                        "Los aerogeneradores aprovechan la fuerza del viento para mover un generador.\n"
                        "La clorofila absorbe la luz en los cloroplastos.")},
    };
    const AskRow cases[] = {
        // Asked who did something, the passage must state that relation.
        {"Who opened the routes of the Silk Road?", Language::English, "The routes of the Silk Road were opened"},
        {"Who closed the routes of the Silk Road?", Language::English, ""},
        // A century in Roman figures is nobody.
        {"¿Quién construyó Machu Picchu?", Language::Spanish, ""},
        // The notes' own question heads the line that answers it; the
        // question line itself is never the answer.
        {"Why did the Western Roman Empire fall?", Language::English, "Germanic invasions"},
        // Words that only tie the question together ("for", "their", "with")
        // weigh nothing, and an irregular form counts as its infinitive.
        {"Where did merchants rest by night along with all of their camels?", Language::English, "Caravanserais were"},
        {"¿Qué mueve el viento?", Language::Spanish, "Los aerogeneradores aprovechan"},
        // The kind of answer asked for, which the pages never name, beside
        // one term and a linking verb.
        {"¿Qué color tiene la clorofila?", Language::Spanish, ""},
        // Asked where, the passage states the happening or names a place,
        // not a date.
        {"¿Dónde murió el emperador?", Language::Spanish, ""},
        {"Where was Marco Polo born?", Language::English, ""},
        {"¿Dónde capta la luz la clorofila?", Language::Spanish, "La clorofila absorbe la luz"},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, AFramedQuestionFindsTheSentenceThatGivesItsFrameAndATableRowReadsItsHeader)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("l1"), QStringLiteral("Light › Page 1"),
         QStringLiteral("Light and colour\n"
                        "White light is split into colours by a prism.\n"
                        "The Milky Way (also called the Galaxy) holds our Sun.\n"
                        "Rainbows form when sunlight passes through raindrops.\n"
                        "Refractive index = c / v\n"
                        "The word lens comes from the Latin for lentil, because of its shape.\n"
                        "Exit ticket: explain why the sky looks blue.\n"
                        "Material | Refractive index\n"
                        "Water | 1.33\n"
                        "Glass | 1.5\n"
                        "Light bends as it enters glass.")},
        {QStringLiteral("v1"), QStringLiteral("Geología › Página 1"),
         QStringLiteral("Los volcanes\n"
                        "El magma (también llamado roca fundida) sube por la chimenea del volcán.\n"
                        "Datos: tres erupciones en el volcán Etna.\n"
                        "La lava fluye más deprisa cuando está muy caliente.\n"
                        "Volcán | Altura\n"
                        "Teide | 3715 m\n"
                        "Etna | 3357 m\n"
                        "Los volcanes se forman en los bordes de las placas.")},
    };
    const AskRow cases[] = {
        // Another name: the sentence that gives it beside the first.
        {"What is another name for the Milky Way?", Language::English, "The Milky Way (also called"},
        {"¿Cómo se llama también el magma?", Language::Spanish, "El magma (también llamado"},
        {"¿Cómo se llama también la chimenea del volcán?", Language::Spanish, ""},
        // Where a name comes from: the sentence that says so, not one that
        // only uses the name.
        {"Why is a lens called that?", Language::English, "The word lens comes from"},
        {"Why is a prism called that?", Language::English, ""},
        // How a quantity is worked out: its formula line.
        {"How do you work out the refractive index?", Language::English, "Refractive index = c / v"},
        // When: a condition answers as a date does.
        {"When do rainbows form?", Language::English, "Rainbows form when"},
        {"¿Cuándo fluye más rápido la lava?", Language::Spanish, "La lava fluye más deprisa"},
        // A value asked of a table: the row that names the thing, under the
        // header that names the quantity; a thing the table lacks declines.
        {"What is the refractive index of glass in the table?", Language::English, "Glass | 1.5"},
        {"What is the refractive index of diamond in the table?", Language::English, ""},
        {"Según la tabla, ¿qué altura tiene el Etna?", Language::Spanish, "Etna | 3357 m"},
        // A class task is never the answer.
        {"Why does the sky look blue?", Language::English, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
    // A data label's line is never cited, even where it holds the question's words.
    const json::Object etna = study_ask::answer(QStringLiteral("¿Cuántas erupciones tuvo el volcán Etna?"), sources,
                                                Language::Spanish);
    for (const QString &t : citedTexts(etna))
        EXPECT_FALSE(t.startsWith(QStringLiteral("Datos:"))) << t.toStdString();
}

TEST(StudyAsk, AnotherVerbAYesNoQuestionACountOrAnAttributeIsReadAndAStepOrAnInstructionIsNeverCited)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("r1"), QStringLiteral("History › Page 3"),
         QStringLiteral("Wars and wonders\n"
                        "The northern invasion was halted at Redford in 1187 by the Lowland Guard.\n"
                        "The siege of the castle went on for eleven years.\n"
                        "Ask the class why the castle walls were so thick.\n"
                        "The Ode to the River was written by Elena Marsh in 1820.\n"
                        "Glass does not conduct electricity, so it is used to insulate wires.\n"
                        "The telescope has a mirror 2.4 m wide.\n"
                        "2.\n"
                        "Quiz on Friday: bring your drawings of the castle walls.\n"
                        "Lenses bend light.")},
        {QStringLiteral("r2"), QStringLiteral("Historia › Página 3"),
         QStringLiteral("Roma y Cartago\n"
                        "En Zama, Escipión venció a los cartagineses en el año 202 a. C.\n"
                        "El ejército de Aníbal cruzó los Alpes en el año 218 a. C.\n"
                        "Notas del orador: Poner aquí el vídeo de los elefantes cruzando los Alpes.\n"
                        "Un elefante adulto come unos 150 kg de hierba al día.\n"
                        "Ejemplo 3.\n"
                        "Examen el viernes: traed las fichas de los elefantes.\n"
                        "Los elefantes beben agua.")},
    };
    const AskRow cases[] = {
        // The passage's verb says the same as the question's, in a passive turn.
        {"Who stopped the northern invasion at Redford?", Language::English, "The northern invasion was halted"},
        {"¿Quién derrotó a los cartagineses en Zama?", Language::Spanish, "En Zama, Escipión venció"},
        {"¿Quién les ganó a los cartagineses en Zama?", Language::Spanish, "En Zama, Escipión venció"},
        // A yes/no question is matched on its statement, not its auxiliary.
        {"Can glass conduct electricity?", Language::English, "Glass does not conduct electricity"},
        // How many of a noun: a number of it, whatever the verb; never a year.
        {"How many years did the siege of the castle last?", Language::English, "The siege of the castle went on"},
        {"¿Cuántos soldados tenía el ejército de Aníbal?", Language::Spanish, ""},
        {"When did the siege of the castle begin?", Language::English, ""},
        // The attribute asked of a subject must be in the passage.
        {"What is the rhyme scheme of the Ode to the River?", Language::English, ""},
        {"How much does the mirror of the telescope cost?", Language::English, ""},
        // The teacher's instruction about the class or the slides is no answer.
        {"Why were the castle walls so thick?", Language::English, ""},
        {"¿Cómo cruzaron los elefantes los Alpes en el vídeo?", Language::Spanish, ""},
        // Course logistics answers a question about the exam or homework only.
        {"What drawings of the castle walls do we bring to the quiz?", Language::English, "Quiz on Friday"},
        {"¿Qué hay que traer al examen?", Language::Spanish, "Examen el viernes"},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
    // Nor is it ever cited for a question of the subject that shares its words.
    for (const auto &[question, language] :
         {std::pair{"Who drew the castle walls?", Language::English},
          std::pair{"¿Quién hizo las fichas de los elefantes?", Language::Spanish},
          std::pair{"¿Quién dibujó a los elefantes el viernes?", Language::Spanish}}) {
        const json::Object answer = study_ask::answer(QString::fromUtf8(question), sources, language);
        for (const QString &t : citedTexts(answer))
            EXPECT_FALSE(t.startsWith(QStringLiteral("Quiz on")) || t.startsWith(QStringLiteral("Examen el")))
                << question << " — " << t.toStdString();
    }
    // A bare step or example number is never cited beside the answer.
    for (const auto &[question, language] :
         {std::pair{"¿Cuánta hierba come al día un elefante adulto?", Language::Spanish},
          std::pair{"How wide is the mirror of the telescope?", Language::English}}) {
        const json::Object answer = study_ask::answer(QString::fromUtf8(question), sources, language);
        EXPECT_TRUE(answer.at("found").as_bool()) << question;
        for (const QString &t : citedTexts(answer))
            EXPECT_FALSE(t == QStringLiteral("Ejemplo 3.") || t == QStringLiteral("2.")) << question << " — " << t.toStdString();
    }
}

TEST(StudyAsk, AWorkedExamplesAnswerReadsWithItsStatementAndATimeMarkIsNoNumber)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("w1"), QStringLiteral("Physics › Page 4"),
         QStringLiteral("Efficiency\n"
                        "Example 1.\n"
                        "A kettle takes in 2000 J of electrical energy and gives 1600 J of heat to the water.\n"
                        "useful energy out ÷ energy in\n"
                        "Answer: the efficiency is 80 %.\n"
                        "In 1474 Margaret was crowned queen of the island.\n"
                        "The small lake is about 3 km long.")},
        {QStringLiteral("w2"), QStringLiteral("Historia › Clase 2"),
         QStringLiteral("[03:10] Los gremios reunían a los artesanos de un mismo oficio.\n"
                        "[04:25] El maestro artesano enseñaba el oficio a los aprendices.\n"
                        "Vespucio convirtió sus viajes en cartas muy leídas.\n"
                        "En la forja los herreros calentaban el hierro hasta ponerlo al rojo.\n"
                        "Çatalhöyük fue uno de los primeros poblados y llegó a tener unos 6000 habitantes.")},
    };
    const AskRow cases[] = {
        // The number asked of a worked example: its answer's line, read with
        // the statement that holds the question's numbers.
        {"What is the efficiency of a kettle that takes in 2000 J and gives out 1600 J?", Language::English,
         "Answer: the efficiency is 80 %"},
        // "Become" only links: the date of the crowning answers.
        {"When did Margaret become queen?", Language::English, "In 1474 Margaret was crowned queen"},
        // How many of a noun the passage never names; a transcript's time
        // mark is no number.
        {"How many boats does the small lake have?", Language::English, ""},
        {"¿A cuántos aprendices enseñaba el oficio el maestro artesano?", Language::Spanish, ""},
        // A measure asked by its name wants a number: the sentence without
        // one does not give it.
        {"What length is the small lake?", Language::English, "The small lake is about 3 km long."},
        {"¿Qué temperatura alcanzaba el hierro en la forja de los herreros?", Language::Spanish, ""},
        // How many of a noun: a number of that noun, not of another one
        // (after "cuántos" a noun, though "poblados" may be read as a verb).
        {"¿Cuántos habitantes tuvo Çatalhöyük?", Language::Spanish, "Çatalhöyük fue uno"},
        {"¿Cuántos poblados había cerca de Çatalhöyük?", Language::Spanish, ""},
        // A Spanish verb form folded without its accent is still its verb.
        {"¿Quién transformó sus viajes en cartas?", Language::Spanish, "Vespucio convirtió"},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, WhatOrWhoXIsIsAnsweredBySentenceThatSaysItNotOneThatOnlyNamesX)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("v1"), QStringLiteral("Geography › Volcanoes"),
         QStringLiteral("Volcanoes\n"
                        "Magma is molten rock stored beneath the surface.\n"
                        "The eruption of Tambora in 1815 cooled the whole planet, and farmers in Vermont lost their crops.\n"
                        "Lahars, geysers and hot springs surround many active volcanoes.\n"
                        "Pliny the Younger described the eruption of Vesuvius in a letter to Tacitus.\n"
                        "Pompeii, a Roman town near Naples, was buried by Vesuvius in AD 79.\n"
                        "The ash settled into layers called tephra.")},
        {QStringLiteral("v2"), QStringLiteral("Literatura › El modernismo"),
         QStringLiteral("El modernismo\n"
                        "Rubén Darío, el poeta nicaragüense, publicó Azul en 1888.\n"
                        "Los modernistas admiraban a los simbolistas franceses.\n"
                        "En sus versos abundan la sinécdoque, la aliteración y los colores.\n"
                        "Como el cisne era elegante, aparece en muchos poemas.\n"
                        "Se llama alejandrino al verso de catorce sílabas.")},
    };
    const AskRow cases[] = {
        // Said: a defining verb, an apposition (open or closed by a comma),
        // "called X", "se llama X".
        {"What is magma?", Language::English, "Magma is molten rock"},
        {"What was Pompeii?", Language::English, "Pompeii, a Roman town"},
        {"What is tephra?", Language::English, "The ash settled into layers called tephra"},
        {"¿Quién fue Rubén Darío?", Language::Spanish, "Rubén Darío, el poeta nicaragüense"},
        {"¿Qué es un alejandrino?", Language::Spanish, "Se llama alejandrino"},
        // Only named: the agent of another event, an object, a place, a list
        // item, a subject with a quality only.
        {"Who was Pliny the Younger?", Language::English, ""},
        {"Who was Tacitus?", Language::English, ""},
        {"What is Vermont?", Language::English, ""},
        {"What is a lahar?", Language::English, ""},
        {"¿Quiénes eran los simbolistas franceses?", Language::Spanish, ""},
        {"¿Qué es la sinécdoque?", Language::Spanish, ""},
        {"¿Qué es la aliteración?", Language::Spanish, ""},
        {"¿Qué era el cisne?", Language::Spanish, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, AnAskingImperativeIsReadAsItsQuestion)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("i1"), QStringLiteral("Biology › Cells"),
         QStringLiteral("Organelles\n"
                        "Mitochondria and chloroplasts make the energy a plant cell uses.\n"
                        "Ribosomes build proteins, such as keratin and collagen.\n"
                        "The regions of the brain are studied in the next unit.\n"
                        "Robert Hooke gave the cell its name; a cork slice was his first example.")},
        {QStringLiteral("i2"), QStringLiteral("Geografía › Ríos"),
         QStringLiteral("Los ríos\n"
                        "El Ebro, el Duero y el Tajo nacen en el Sistema Ibérico.\n"
                        "Los embalses guardan agua para el riego y la electricidad.\n"
                        "Cada embalse se nombra por el pueblo que cubre; di tú los usos de tu comarca.")},
    };
    const AskRow cases[] = {
        {"Name the two organelles that make a plant cell's energy.", Language::English, "Mitochondria and chloroplasts"},
        {"Give an example of a protein that ribosomes build.", Language::English, "Ribosomes build proteins"},
        {"Nombra los tres ríos que nacen en el Sistema Ibérico.", Language::Spanish, "El Ebro, el Duero y el Tajo"},
        {"Di dos usos del agua de los embalses.", Language::Spanish, "Los embalses guardan agua"},
        // The imperative frames nothing the pages lack.
        {"Name the three regions of the heart.", Language::English, ""},
        {"Nombra dos afluentes del Ebro.", Language::Spanish, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, LabelsAreReadAsTheLayoutReadsThemATaskIsNeverCitedAndAnAnswerReadsWithItsExample)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("e1"), QStringLiteral("Física › Ejemplos"),
         QStringLiteral("Ejemplo 1. Un tren recorre 300 km en 2 horas.\n"
                        "Datos: d = 300 km, t = 2 h\n"
                        "Solución: la velocidad media del tren es 150 km/h.\n"
                        "Tarea 2: calcula la velocidad media de un coche que recorre 240 km en 3 horas por la autopista.\n"
                        "Causas principales de la gran crisis:\n"
                        "La gran crisis empezó porque los bancos prestaron demasiado dinero.")},
    };
    const AskRow cases[] = {
        // "Solución:" names the example's answer: it reads with the statement.
        {"¿Cuál es la velocidad media de un tren que recorre 300 km en 2 horas?", Language::Spanish,
         "Solución: la velocidad media del tren es 150 km/h."},
        // A class task states nothing, however long what follows its label.
        {"¿Qué velocidad media tiene un coche que recorre 240 km en 3 horas?", Language::Spanish, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
    // A heading that ends in a colon heads its lines; it is never quoted beside them.
    const json::Object causes = study_ask::answer(QStringLiteral("¿Por qué empezó la gran crisis?"),
                                                  sources, Language::Spanish);
    const QStringList texts = citedTexts(causes);
    EXPECT_TRUE(texts.contains(QStringLiteral("La gran crisis empezó porque los bancos prestaron demasiado dinero.")))
        << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Causas principales de la gran crisis:"))) << texts.join(u'|').toStdString();
}

TEST(StudyAsk, TheSubjectMetInOneLineWithTheKindAskedAnswersWhateverItsVerb)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("e1"), QStringLiteral("History › Page 1"),
         QStringLiteral("The Black Death\n"
                        "The plague reached Sicily for the first time in 1347, on ships from the Black Sea.\n"
                        "Halley described the great comet of 1682 and worked out its orbit.\n"
                        "In Danzig, Johannes Hevelius observed the comet without knowing of Halley's work.\n"
                        "The plague arrived at Messina on ships from the Black Sea.\n"
                        "Hevelius built his own telescopes in 1641.\n"
                        "Tycho Brahe measured the positions of the stars with great care.")},
        {QStringLiteral("e2"), QStringLiteral("Historia › Página 1"),
         QStringLiteral("La peste entró en Sicilia en 1347.\n"
                        "Gutenberg perdió su taller en 1455.")},
    };
    const AskRow cases[] = {
        // The subject in two groups of words, and a date, a name or a place
        // of its own: the verb may be worded otherwise; an ordinal before a
        // verb is an adverb, not "first" of a noun.
        {"When did the plague first come to Sicily?", Language::English, "The plague reached Sicily"},
        {"¿Cuándo llegó la peste a Sicilia?", Language::Spanish, "La peste entró en Sicilia"},
        {"Who spotted the comet independently of Halley?", Language::English, "In Danzig, Johannes Hevelius"},
        // No one named but after an article or a preposition ("the Black
        // Sea", "at Messina"): nobody who did it.
        {"Who brought the plague to Messina?", Language::English, ""},
        // The subject one name or one group: its verb is the question.
        {"When did Hevelius die?", Language::English, ""},
        {"¿Cuándo murió Gutenberg?", Language::Spanish, ""},
        // Asked where, with a word the pages never use ("born"): the
        // sentence that names the rest names a place too.
        {"Where was Tycho Brahe born?", Language::English, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, AVerbOfTheSameActItsNounOrAPhraseOfItAnswersAndAnotherActDeclines)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("a1"), QStringLiteral("History › Page 1"),
         QStringLiteral("King Harald was assassinated in Oslo in 1136 by Sigurd Slembe.\n"
                        "Charles Darwin published his theory of evolution in 1859.\n"
                        "The abbey of Cluny was established by Duke William in 910.\n"
                        "The bishop crowned King Magnus in 1163.")},
        {QStringLiteral("a2"), QStringLiteral("Historia › Página 1"),
         QStringLiteral("Carlos V abdicó en su hijo Felipe en 1556.\n"
                        "Narciso Monturiol desarrolló el submarino Ictíneo en Barcelona.\n"
                        "Con la escritura apareció la historia en Mesopotamia hacia el 3300 a. C.")},
    };
    const AskRow cases[] = {
        // A verb of the same act, in either language.
        {"Who killed King Harald?", Language::English, "King Harald was assassinated"},
        {"Who founded the abbey of Cluny?", Language::English, "The abbey of Cluny was established"},
        {"¿Cuándo renunció al trono Carlos V?", Language::Spanish, "Carlos V abdicó"},
        // One group of the subject with a verb of the same act is enough.
        {"¿Quién inventó el submarino Ictíneo?", Language::Spanish, "Narciso Monturiol desarrolló"},
        // A phrase of several words for the act, and its noun.
        {"When did Charles Darwin make public his theory of evolution?", Language::English, "Charles Darwin published"},
        {"¿Dónde se produjo la aparición de la historia?", Language::Spanish, "Con la escritura apareció"},
        // Another act, or "found" read as "find", still declines.
        {"Who crowned King Harald?", Language::English, ""},
        {"Who killed King Magnus?", Language::English, ""},
        {"Who found the abbey of Cluny?", Language::English, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, AValueIsFoundInTheTableUnderItsCaptionAndInTheAnswerOfTheExampleNamed)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("t1"), QStringLiteral("Física › Página 1"),
         QStringLiteral("El punto de fusión es la temperatura a la que un sólido se funde.\n"
                        "Punto de fusión (°C)\n"
                        "Metal | Valor\n"
                        "Plomo | 327\n"
                        "Estaño | 232\n"
                        "Ejemplo 1\n"
                        "Un bloque de plomo de 3 kg se calienta de 20 °C a 100 °C.\n"
                        "Se pide: la energía que absorbe.\n"
                        "Q = 3 · 130 · 80\n"
                        "Resultado: Q = 31 200 J.\n"
                        "Ejemplo 2\n"
                        "Un cable de estaño recibe 4600 J y su temperatura sube 20 °C.\n"
                        "Se pide: la masa del cable.\n"
                        "m = 4600 / (230 · 20)\n"
                        "Resultado: m = 1 kg.")},
        {QStringLiteral("t2"), QStringLiteral("Physics › Page 1"),
         QStringLiteral("Example 1. A spring stretches 4 cm under a load of 2 N. How far does it stretch under 5 N?\n"
                        "Given:\n"
                        "x1 = 4 cm, F1 = 2 N, F2 = 5 N.\n"
                        "Solution:\n"
                        "Step 1: x2 = x1 · F2 / F1.\n"
                        "Answer: x2 = 10 cm.")},
    };
    const AskRow cases[] = {
        // A row reads the caption over its table's header.
        {"¿Cuál es el punto de fusión del plomo?", Language::Spanish, "Plomo | 327"},
        {"¿Qué punto de fusión tiene el estaño?", Language::Spanish, "Estaño | 232"},
        // A thing whose attribute is asked, and the pages never name, is no
        // wording of the asker's: the definition of the attribute does not answer.
        {"¿Cuál es el punto de fusión del hierro?", Language::Spanish, ""},
        // Asked of a numbered example, that example's answer line answers,
        // read with everything the example states before it; its labels
        // ("Given:", "Solution:") do not end it.
        {"¿Qué masa tiene el cable del ejemplo 2?", Language::Spanish, "Resultado: m = 1 kg."},
        {"¿Cuánta energía absorbe el bloque del ejemplo 1?", Language::Spanish, "Resultado: Q = 31 200 J."},
        {"How far does the spring of example 1 stretch under 5 N?", Language::English, "Answer: x2 = 10 cm."},
        // An example the pages do not have, or a thing of another example.
        {"¿Cuánta energía absorbe el bloque del ejemplo 3?", Language::Spanish, ""},
        {"¿Qué masa tiene el bloque del ejemplo 2?", Language::Spanish, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, AListsItemsReadTheHeadingThatEndsInAColonOverThem)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("l1"), QStringLiteral("History › Page 1"),
         QStringLiteral("The railways\n"
                        "Effects of the railways:\n"
                        "- farm goods reached city markets fresh\n"
                        "- clocks were set to one national time\n"
                        "- seaside towns grew quickly\n"
                        "\n"
                        "the first lines were built for coal")},
        {QStringLiteral("l2"), QStringLiteral("Historia › Página 1"),
         QStringLiteral("El ferrocarril\n"
                        "Consecuencias del ferrocarril:\n"
                        "- bajó el precio del carbón\n"
                        "- creció la industria del hierro")},
    };
    const AskRow cases[] = {
        {"Name three effects of the railways.", Language::English, "- farm goods reached city markets fresh"},
        {"Nombra dos consecuencias del ferrocarril.", Language::Spanish, "- bajó el precio del carbón"},
        // After a blank line the list is over.
        {"Name an effect of the railways on coal.", Language::English, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, AQuestionWordedUnlikeItsLineFindsItByActNumberDefinitionOrExampleAnswer)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("w1"), QStringLiteral("Science › Page 1"),
         QStringLiteral("Thomas Wilson produced the first chess clock in 1883.\n"
                        "A copper wire connects the battery to the bulb.\n"
                        "A chess player starts with sixteen pieces.\n"
                        "A relay race has 4 runners.\n"
                        "The curve crosses the axis where x = 25.\n"
                        "Smallpox was declared eradicated in 1980.\n"
                        "Brass: an alloy of copper + zinc\n"
                        "Venice was the richest port of its sea because its ships carried the spice trade.\n"
                        "Simple machines:\n"
                        "- the lever\n"
                        "- the pulley\n"
                        "\n"
                        "Example 1\n"
                        "A 1200 kg car moves at 10 m/s. What is its kinetic energy?\n"
                        "Answer: 60 000 J")},
        {QStringLiteral("w2"), QStringLiteral("Tecnología › Página 1"),
         QStringLiteral("Alessandro Volta construyó la primera pila en 1800.\n"
                        "De ahí viene el nombre de «pila»: los discos se apilaban.\n"
                        "Se habla de carga completa cuando la pila da su voltaje nominal.\n"
                        "Ejemplo 1\n"
                        "Una linterna usa tres pilas de 1,5 V en serie.\n"
                        "Resultado: 4,5 V")},
    };
    const AskRow cases[] = {
        // A verb of the same act: making, joining, doing away with.
        {"Who made the first chess clock?", Language::English, "Thomas Wilson produced"},
        {"What attaches the battery to the bulb?", Language::English, "A copper wire connects"},
        {"When was smallpox wiped out?", Language::English, "Smallpox was declared eradicated"},
        {"¿Quién fabricó la primera pila?", Language::Spanish, "Alessandro Volta construyó"},
        // A number in words is its figure, and a figure is never read inside a longer one.
        {"How many pieces does a chess player start with?", Language::English, "A chess player starts with sixteen"},
        {"Does a relay race have four runners?", Language::English, "A relay race has 4 runners"},
        {"Does the curve cross the axis at x = 2?", Language::English, ""},
        // A definition line answers how its term is obtained.
        {"How is brass obtained?", Language::English, "Brass: an alloy"},
        // Where a name comes from; a verb of holding something to be so frames the question.
        {"¿Por qué se llama pila?", Language::Spanish, "De ahí viene el nombre"},
        {"¿Cuándo se considera que la carga es completa?", Language::Spanish, "Se habla de carga completa"},
        // An example's answer line gives the value its statement asks, stop or none.
        {"What is the kinetic energy of the 1200 kg car?", Language::English, "Answer: 60 000 J"},
        {"¿Qué voltaje reciben las pilas de la linterna?", Language::Spanish, "Resultado: 4,5 V"},
        // Asked why, a line that gives a cause may word one common word otherwise.
        {"Why was Venice so wealthy?", Language::English, "Venice was the richest port"},
        {"Why did Venice lose its fleet?", Language::English, ""},
        // The kind an asking imperative counts is its noun, after the adjectives the list's heading holds.
        {"Name the two simple tools.", Language::English, "- the lever"},
        // Another act, or a thing the lines do not have, still declines.
        {"Who destroyed the first battery?", Language::English, ""},
        {"How is bronze obtained?", Language::English, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}

TEST(StudyAsk, ARowNamedByItsCodeAndAWordOfAnotherFamilyFindTheirLine)
{
    const std::vector<study_ask::Source> sources = {
        {QStringLiteral("c1"), QStringLiteral("School › Page 1"),
         QStringLiteral("Grade | Meaning\n"
                        "A | excellent\n"
                        "B | good\n"
                        "F | fail\n"
                        "A lighthouse keeper lived beside the lamp all year.\n"
                        "In childhood, bones grow fastest during sleep.\n"
                        "A child learns to read at about six.\n"
                        "The density of gold is about 19 g/cm3.")},
        {QStringLiteral("c2"), QStringLiteral("Ciudad › Página 1"),
         QStringLiteral("La elección del alcalde se hace cada cuatro años.\n"
                        "El pleno del ayuntamiento elige a su secretario por mayoría.")},
    };
    const AskRow cases[] = {
        // A letter written alone as a capital names its row, and only its own.
        {"What does grade F mean?", Language::English, "F | fail"},
        {"What does grade B mean?", Language::English, "B | good"},
        {"What does grade E mean?", Language::English, ""},
        // A sentence's opening article is no code.
        {"Who lived beside grade A?", Language::English, ""},
        // A word and the noun derived from it meet.
        {"What do the bones of a child do during sleep?", Language::English, "In childhood, bones grow"},
        {"How dense is gold?", Language::English, "The density of gold"},
        {"¿Cada cuánto se elige al alcalde?", Language::Spanish, "La elección del alcalde"},
        {"¿Cómo es la elección del secretario?", Language::Spanish, "El pleno del ayuntamiento elige"},
        {"How dense is silver?", Language::English, ""},
    };
    for (const auto &c : cases)
        expectCited(sources, c.question, c.language, c.cited);
}
