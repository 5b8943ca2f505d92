// Written answers graded offline: against the answers the team marked by
// hand, and the parts of a result (missing clauses, feedback, language).
#include "server/study_fixtures.h"
#include "study_grade.h"

#include <gtest/gtest.h>

namespace {

using text_analysis::Language;

json::Object gradeOne(const QString &question, const QString &reference, const QString &answer,
                      Language language = Language::Spanish)
{
    return study_grade::grade(study_grade::Answer{QStringLiteral("q0"), question, reference, answer}, language);
}

QString verdictOf(const json::Object &result) { return json::qstr(result.at("verdict").get_string()); }

// A card's question and reference, a student's answer and the verdict it
// must get ("not correct": anything but correct).
struct GradeCase {
    const char *question;
    const char *reference;
    const char *answer;
    const char *verdict;
};

template <std::size_t N>
void expectGraded(const GradeCase (&cases)[N])
{
    for (const GradeCase &c : cases) {
        const json::Object result = gradeOne(QString::fromUtf8(c.question), QString::fromUtf8(c.reference),
                                             QString::fromUtf8(c.answer));
        if (QLatin1String(c.verdict) == QLatin1String("not correct"))
            EXPECT_NE(verdictOf(result), QLatin1String("correct")) << c.answer << " — " << result;
        else
            EXPECT_EQ(verdictOf(result), QString::fromLatin1(c.verdict)) << c.answer << " — " << result;
    }
}

} // namespace

TEST(StudyGrade, NoWrongAnswerIsCorrectAndNineInTenRightAnswersAre)
{
    study_fixtures::GradeConfusion confusion;
    QStringList misgraded;
    for (const study_fixtures::GradedAnswer &a : study_fixtures::gradeCards()) {
        const json::Object result = gradeOne(a.question, a.reference, a.answer);
        const QString verdict = verdictOf(result);
        ++confusion.counts[confusion.markIndex(a.mark)][confusion.verdictIndex(verdict)];
        if ((a.mark == '+' && verdict != QLatin1String("correct")) || (a.mark == '-' && verdict == QLatin1String("correct")))
            misgraded << QStringLiteral("%1 %2 → %3").arg(QChar::fromLatin1(a.mark), a.answer, verdict);
    }
    ASSERT_GE(confusion.marked('+') + confusion.marked('~') + confusion.marked('-'), 40);
    EXPECT_EQ(confusion.wrongCorrect(), 0) << misgraded.join(u'\n').toStdString();
    EXPECT_GE(confusion.rightCorrect(), 90.0) << misgraded.join(u'\n').toStdString();
    // What the right answers that are not correct get: partial, never incorrect.
    EXPECT_EQ(confusion.counts[0][2], 0) << misgraded.join(u'\n').toStdString();
}

TEST(StudyGrade, ResultsNameTheMissingClausesVerbatimAndSpeakTheLanguage)
{
    const QString question = QStringLiteral("¿Qué hace la membrana plasmática?");
    const QString reference = QStringLiteral("Separa el interior de la célula del medio externo; regula el paso de "
                                             "sustancias mediante proteínas de transporte.");
    const struct {
        const char *name;
        QString answer;
        Language language;
        const char *verdict;
        QStringList missing;
        const char *feedback;
    } cases[] = {
        {"the whole idea", QStringLiteral("Regula el paso de sustancias con proteínas de transporte y separa el interior "
                                          "de la célula del medio externo."),
         Language::Spanish, "correct", {}, "Tu respuesta recoge la idea de la ficha."},
        {"half of it", QStringLiteral("Separa el interior de la célula del medio externo."), Language::Spanish, "partial",
         {QStringLiteral("regula el paso de sustancias mediante proteínas de transporte")},
         "Tu respuesta recoge parte de la idea; revisa lo que falta."},
        {"half of it, in English", QStringLiteral("Separa el interior de la célula del medio externo."), Language::English,
         "partial", {QStringLiteral("regula el paso de sustancias mediante proteínas de transporte")},
         "Your answer has part of the idea; see what is missing."},
        {"only accents and capitals differ",
         QStringLiteral("SEPARA EL INTERIOR DE LA CELULA DEL MEDIO EXTERNO; REGULA EL PASO DE SUSTANCIAS MEDIANTE "
                        "PROTEINAS DE TRANSPORTE"),
         Language::Spanish, "correct", {}, "Tu respuesta recoge la idea de la ficha."},
        {"the question copied back", question, Language::Spanish, "incorrect",
         {QStringLiteral("Separa el interior de la célula del medio externo"),
          QStringLiteral("regula el paso de sustancias mediante proteínas de transporte")},
         "Tu respuesta no recoge la idea de la ficha."},
        {"negated", QStringLiteral("No separa el interior de la célula del medio externo ni regula el paso de sustancias "
                                   "mediante proteínas de transporte."),
         Language::Spanish, "incorrect", {}, "Tu respuesta niega algo que la ficha afirma, o al revés."},
    };
    for (const auto &c : cases) {
        const json::Object result = gradeOne(question, reference, c.answer, c.language);
        EXPECT_EQ(result.at("id"), json::Value("q0")) << c.name;
        EXPECT_EQ(verdictOf(result), QString::fromLatin1(c.verdict)) << c.name;
        QStringList missing;
        for (const json::Value &m : result.at("missing").get_array())
            missing << json::qstr(m.get_string());
        EXPECT_EQ(missing, c.missing) << c.name;
        EXPECT_EQ(json::qstr(result.at("feedback").get_string()), QString::fromUtf8(c.feedback)) << c.name;
    }
}

TEST(StudyGrade, ABatchAnswersEachIdInOrderWithItsTextsLanguage)
{
    const std::vector<study_grade::Answer> answers = {
        {QStringLiteral("q3"), QStringLiteral("What is momentum?"),
         QStringLiteral("The product of a body's mass and its velocity."),
         QStringLiteral("the product of the mass and the velocity of a body")},
        {QStringLiteral("q12"), QStringLiteral("¿Qué es el ATP?"),
         QStringLiteral("La molécula que almacena energía química en la célula."), QStringLiteral("Un azúcar.")},
    };
    // "source" and the other languages: the feedback follows each answer's texts.
    for (const char *language : {"source", "fr"}) {
        const json::Array results = study_grade::grade(answers, QString::fromLatin1(language)).at("results").get_array();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].at("id"), json::Value("q3"));
        EXPECT_EQ(results[0].at("verdict"), json::Value("correct"));
        EXPECT_EQ(results[0].at("feedback"), json::Value("Your answer has the idea of the card."));
        EXPECT_EQ(results[1].at("id"), json::Value("q12"));
        EXPECT_EQ(results[1].at("verdict"), json::Value("incorrect"));
        EXPECT_EQ(results[1].at("feedback"), json::Value("Tu respuesta no recoge la idea de la ficha."));
    }
}

TEST(StudyGrade, DenyingChangingOrTurningTheCardIsIncorrectAndAParaphraseIsCorrect)
{
    const GradeCase cases[] = {
        {"¿Qué orgánulo produce la energía de la célula?", "La mitocondria produce la energía de la célula.",
         "El núcleo produce la energía de la célula", "incorrect"},
        {"¿Qué orgánulo produce la energía de la célula?", "La mitocondria produce la energía de la célula.",
         "La mitocondria no produce la energía de la célula.", "incorrect"},
        {"Si una helada destruye la cosecha, ¿qué pasa?", "La oferta baja y el precio sube.",
         "La oferta sube y el precio baja.", "incorrect"},
        {"Si una helada destruye la cosecha, ¿qué pasa?", "La oferta baja y el precio sube.",
         "Baja la oferta de naranjas y sube su precio.", "correct"},
        {"What is climate?", "Climate is the average weather of a region over at least thirty years.",
         "Climate is the average weather of a region over at least three years.", "incorrect"},
        {"What is climate?", "Climate is the average weather of a region over at least thirty years.",
         "The average weather of a region over thirty years or more.", "correct"},
        {"¿Cuántas horas duraba la jornada?", "Los obreros trabajaban jornadas de catorce horas.",
         "Los obreros trabajaban jornadas de ocho horas.", "incorrect"},
        {"What moves the tectonic plates?", "Convection currents in the mantle move the plates.",
         "The plates move the convection currents in the mantle.", "incorrect"},
        // A verb of the same meaning is the same relation; a quantity word
        // turned to its opposite is another fact.
        {"What happens when the skin gets too hot?", "When the skin gets too hot, sweat glands release sweat onto its surface.",
         "Sweat glands secrete sweat.", "correct"},
        {"¿Por qué se calienta rápido la arena?", "Como tiene poca masa, la arena se calienta rápido al sol.",
         "Porque tiene mucha masa.", "incorrect"},
        // A question of how many or when is answered by the reference's
        // number, in figures or in words; another number is wrong.
        {"How many chambers does the heart have?", "The human heart has four muscular chambers.", "Four", "correct"},
        {"How many chambers does the heart have?", "The human heart has four muscular chambers.", "4 chambers", "correct"},
        {"How many chambers does the heart have?", "The human heart has four muscular chambers.", "Two", "incorrect"},
        {"¿Cuándo cayó el Imperio romano de Occidente?", "El Imperio romano de Occidente cayó en 476 con la deposición de Rómulo Augústulo.",
         "En 476", "correct"},
        {"¿Cuándo cayó el Imperio romano de Occidente?", "El Imperio romano de Occidente cayó en 476 con la deposición de Rómulo Augústulo.",
         "En 1453", "incorrect"},
        // An irregular verb form counts as its infinitive.
        {"What did the settlers take to the colony?", "The settlers took cattle.", "Cattle", "correct"},
        // A decimal mark read away, a sign dropped, an opposite word, two
        // terms turned round a linking word.
        {"What is the value of g on Earth?", "g = 9.8 N/kg on Earth.", "98 N/kg", "incorrect"},
        {"What is the value of g on Earth?", "g = 9.8 N/kg on Earth.", "9,8 N/kg", "correct"},
        {"What is the real interest rate?", "About −2%, so the saver loses.", "2%", "incorrect"},
        {"What is the real interest rate?", "About −2%, so the saver loses.", "−2%", "correct"},
        {"What is an acid?", "A substance that releases hydrogen ions when it dissolves in water.",
         "A substance that accepts hydrogen ions in water.", "incorrect"},
        {"¿Qué publicó Lutero en 1517?", "Martín Lutero publicó sus 95 tesis en 1517 contra la venta de indulgencias.",
         "Unas tesis a favor de la venta de indulgencias", "incorrect"},
        {"What does amylase do?", "Amylase breaks starch down into maltose.", "Amylase breaks maltose down into starch",
         "incorrect"},
        {"What are menu costs?", "The costs of changing prices, such as reprinting menus and price tags.",
         "Costs that have nothing to do with changing prices", "incorrect"},
        // The same relation in a passive, with a word of the same meaning,
        // or without the reference's asides.
        {"¿Qué produce el movimiento de rotación?", "La rotación produce el día y la noche.",
         "El día y la noche son producidos por la rotación", "correct"},
        {"¿Cuál es el planeta más cercano al Sol?", "Mercurio es el planeta más cercano al Sol.",
         "El más próximo al Sol es Mercurio", "correct"},
        {"¿Cuáles eran los tres estamentos?",
         "El clero (los que rezan), la nobleza (los que luchan) y los campesinos (los que trabajan).",
         "Clero, nobleza y campesinos", "correct"},
        {"¿Cuáles eran los tres estamentos?",
         "El clero (los que rezan), la nobleza (los que luchan) y los campesinos (los que trabajan).",
         "Clero, nobleza y burguesía", "not correct"},
        // What the question asks is the place it leaves open around its verb,
        // or the clause it names: the subject alone, the object without the
        // reference's second clause, a surname for the whole name.
        {"What carries the pollen of grasses?", "Wind carries the light pollen of grasses over long distances.",
         "The wind.", "correct"},
        {"What do bees collect from flowers?", "Bees collect nectar from flowers and carry pollen between them.",
         "Nectar.", "correct"},
        {"What do salt marshes do with the energy of waves?",
         "Salt marshes absorb the energy of waves and protect the coast.", "They absorb it.", "correct"},
        {"¿Qué buscaba la poesía pura?", "La poesía pura buscaba la belleza y eliminaba la anécdota.", "La belleza.",
         "correct"},
        {"¿Quién escribió el Romancero gitano?", "Federico García Lorca escribió el Romancero gitano.",
         "Fue escrito por Lorca.", "correct"},
        // A word of the same family, a number said as a count of times, a
        // lack said with "no".
        {"What is pollination?", "Pollination is the transfer of pollen from an anther to a stigma.",
         "Transferring pollen from an anther to a stigma.", "correct"},
        {"What pulls the oceans to cause tides?", "The gravity of the Moon pulls the oceans and causes tides.",
         "The Moon's gravitational pull.", "correct"},
        {"How often does a high tide come?", "A high tide comes about twice a day.", "Two times each day.", "correct"},
        {"¿Qué es el verso libre?", "El verso libre es un verso sin rima ni medida fija.",
         "Un verso que no tiene rima ni una medida fija.", "correct"},
        // Another entity in that place or at the head of the definition,
        // the roles turned round the question's verb, an opposite verb.
        {"What pulls the oceans to cause tides?", "The gravity of the Moon pulls the oceans and causes tides.",
         "The gravity of the Sun.", "incorrect"},
        {"¿Qué buscaba la poesía pura?", "La poesía pura buscaba la belleza y eliminaba la anécdota.",
         "Buscaba la anécdota.", "incorrect"},
        {"¿Qué buscaba la poesía pura?", "La poesía pura buscaba la belleza y eliminaba la anécdota.",
         "Rechazaba la belleza.", "incorrect"},
        {"¿Qué es el verso libre?", "El verso libre es un verso sin rima ni medida fija.",
         "Una estrofa sin rima ni medida fija.", "incorrect"},
        {"¿Qué capta la clorofila?", "La clorofila es un pigmento verde que capta la energía de la luz.",
         "La luz capta la energía de la clorofila.", "incorrect"},
        // A verb the reference lacks at the head of the answer is no other
        // subject: it says what the reference's verb says.
        {"What does chlorophyll do?", "Chlorophyll lets plant cells capture light energy.",
         "It helps plant cells capture light energy.", "correct"},
        {"¿Qué hacen las raíces?", "Las raíces absorben el agua y las sales minerales del suelo.",
         "Toman el agua y las sales minerales del suelo.", "correct"},
        {"What does the valve do?", "The valve lets blood flow into the ventricle.",
         "It stops blood flowing into the ventricle.", "incorrect"},
        // Number words side by side are one number.
        {"How many bones does an adult have?", "An adult skeleton has two hundred and six bones.", "206 bones", "correct"},
        {"How many bones does an adult have?", "An adult skeleton has two hundred and six bones.", "Two hundred and sixty",
         "incorrect"},
        {"¿Cuántas especies de aves viven en la isla?", "En la isla viven unas mil doscientas especies de aves.",
         "Unas 1200 especies", "correct"},
        {"¿Cuántas especies de aves viven en la isla?", "En la isla viven unas mil doscientas especies de aves.",
         "Unas doscientas especies", "incorrect"},
        // A cause given as the effect: round "because", "so", "caused", or
        // the reference's own verb.
        {"Why does ice float on water?", "Ice floats on water because it is less dense than liquid water.",
         "Because it floats, ice becomes less dense than liquid water.", "incorrect"},
        {"Why does ice float on water?", "Ice floats on water because it is less dense than liquid water.",
         "It is less dense than liquid water, so it floats.", "correct"},
        {"What weakened the Roman economy?", "Heavy taxes on farmers weakened the Roman economy.",
         "The weak Roman economy caused heavy taxes on farmers.", "incorrect"},
        {"¿Por qué se oxida el hierro?", "El hierro se oxida porque reacciona con el oxígeno del aire húmedo.",
         "Porque se oxida, el hierro reacciona con el oxígeno del aire húmedo.", "incorrect"},
        // A verb of lacking is "not have"; the ends of a movement or a
        // direction given the other way round are another fact.
        {"Why can't fungi photosynthesise?", "Fungi cannot photosynthesise because they have no chlorophyll.",
         "Because they lack chlorophyll.", "correct"},
        {"¿Por qué el agua destilada no conduce la electricidad?",
         "El agua destilada no conduce la electricidad porque no tiene iones libres.", "Porque carece de iones libres.",
         "correct"},
        {"Where do veins carry blood?", "Veins carry blood from the body to the heart.", "From the heart to the body.",
         "incorrect"},
        {"Where do veins carry blood?", "Veins carry blood from the body to the heart.",
         "They take the blood from the body to the heart.", "correct"},
        {"¿Hacia dónde pasa el calor?", "El calor pasa desde el cuerpo más caliente hasta el cuerpo más frío.",
         "Desde el cuerpo más frío hasta el más caliente.", "incorrect"},
        {"Which way does the diaphragm move when you breathe in?",
         "When you breathe in, the diaphragm contracts and moves down.", "It contracts and moves up.", "incorrect"},
        // What is asked is the side of the card that holds the question's
        // main clause (not its condition), or, between two such sides, the
        // one with more of the question's words; its opposite is wrong.
        {"¿Qué ocurre con las exportaciones si se devalúa la moneda?",
         "Si se devalúa la moneda, las importaciones se encarecen y las exportaciones aumentan.", "Aumentan.", "correct"},
        {"What happens between two like charges?", "Like charges repel each other and unlike charges attract each other.",
         "They repel each other.", "correct"},
        {"What happens between two like charges?", "Like charges repel each other and unlike charges attract each other.",
         "They attract each other.", "incorrect"},
        // Thousands written with a mark, and "mil millones".
        {"¿Cuántas neuronas tiene el cerebro humano?", "El cerebro humano tiene unos ochenta y seis mil millones de neuronas.",
         "Unos 86.000 millones.", "correct"},
        {"How far is the Moon from the Earth?", "The Moon is about 384,000 km from the Earth.",
         "About three hundred and eighty-four thousand kilometres.", "correct"},
        // An apposition after the reference's only comma is no part of the
        // answer, unless it names what the question asks.
        {"¿Quién pintó Las Meninas?", "Velázquez, pintor de cámara de Felipe IV.", "Velázquez.", "correct"},
        {"¿Quién pintó Las Meninas?", "Velázquez, pintor de cámara de Felipe IV.", "Goya.", "incorrect"},
        {"¿Qué forma y qué color tiene la señal de stop?", "Octogonal, de color rojo.", "Octogonal.", "not correct"},
        // Verbs of permission are one meaning; their denial is not.
        {"What does a visa do?", "A visa allows a traveller to enter a country.", "It lets a traveller enter a country.",
         "correct"},
        {"What does a visa do?", "A visa allows a traveller to enter a country.",
         "It does not let a traveller enter a country.", "incorrect"},
        {"¿Qué hace el pasaporte?", "El pasaporte permite viajar a otros países.", "Deja viajar a otros países.", "correct"},
        // A negation carries across "y", "and" to the next noun, not past a verb.
        {"¿Cómo es un desierto?", "Un desierto es un lugar sin lluvias ni vegetación abundante.",
         "Un lugar que carece de lluvias y de vegetación abundante.", "correct"},
        {"¿Cómo es un desierto?", "Un desierto es un lugar sin lluvias ni vegetación abundante.",
         "Un lugar que carece de lluvias y tiene vegetación abundante.", "incorrect"},
        {"What is a haiku?", "A haiku is a short poem with no rhyme or title.", "A short poem that lacks rhyme and a title.",
         "correct"},
        // The question's verb in another form ("grew" for "grow") is given,
        // not wanted; a clause of time or cause after the open place is not
        // asked.
        {"What did the farmers grow in the valley?", "The farmers grew wheat and barley in the valley.", "Wheat and barley.",
         "correct"},
        {"What did the farmers grow in the valley?", "The farmers grew wheat and barley in the valley.", "Rice and maize.",
         "incorrect"},
        {"¿Dónde murió Cervantes?", "Cervantes murió en Madrid cuando ya era un autor famoso.", "En Madrid.", "correct"},
        {"¿Dónde murió Cervantes?", "Cervantes murió en Madrid cuando ya era un autor famoso.", "En Sevilla.", "incorrect"},
        {"What did the storm destroy?", "The storm destroyed the old bridge while the town slept.", "The old bridge.", "correct"},
        // A share in words is its percentage; "goes up", "goes down" say
        // "increases", "decreases".
        {"What share of its oil does the region export?", "The region exports three quarters of its oil.", "75 % of its oil.",
         "correct"},
        {"What share of its oil does the region export?", "The region exports three quarters of its oil.", "A half of its oil.",
         "incorrect"},
        {"¿Qué parte de los votos obtuvo el partido?", "El partido obtuvo el 25 % de los votos.", "Una cuarta parte de los votos.",
         "correct"},
        {"¿Qué parte de los votos obtuvo el partido?", "El partido obtuvo el 25 % de los votos.", "Un tercio de los votos.",
         "incorrect"},
        {"Who was the third king of the dynasty?", "Alfonso was the third king of the dynasty.", "Alfonso.", "correct"},
        {"What happens to the pressure when the gas is heated?", "The pressure increases when the gas is heated.",
         "The pressure goes up.", "correct"},
        {"What happens to the pressure when the gas is heated?", "The pressure increases when the gas is heated.",
         "The pressure goes down.", "incorrect"},
        // The reference said again with one term replaced by another thing
        // is another fact; said in other words or order it is not.
        {"What did the Congress of Vienna do?", "The Congress of Vienna gave Prussia land along the Rhine.",
         "It gave Austria land along the Rhine.", "incorrect"},
        {"What did the Congress of Vienna do?", "The Congress of Vienna gave Prussia land along the Rhine.",
         "It gave land along the Rhine to Prussia.", "correct"},
        {"What did the Congress of Vienna do?", "The Congress of Vienna gave Prussia land along the Rhine.",
         "It handed Prussia land along the Rhine.", "correct"},
        {"What does the Golgi apparatus do?", "The Golgi apparatus packs proteins into vesicles.", "It packs lipids into vesicles.",
         "incorrect"},
        {"What is an electromagnet?", "An electromagnet is a coil of wire wrapped around an iron core.",
         "A coil of wire wrapped around a wooden core.", "incorrect"},
        // Two words of one root that name two roles ("driver", "driven") keep
        // their sides: given the other way round, the relation is turned.
        {"In a gear train, what does the driver gear do?", "In a gear train the driver gear turns the driven gear.",
         "The driven gear turns the driver gear.", "incorrect"},
        {"In a gear train, what does the driver gear do?", "In a gear train the driver gear turns the driven gear.",
         "It turns the driven gear.", "correct"},
        // A clause that opens with its verb shares the subject of the one
        // before: the question's subject there asks its place.
        {"¿Dónde se condensa el vapor de agua?", "El vapor de agua se enfría en la atmósfera y se condensa en las nubes.",
         "En las nubes.", "correct"},
        {"Where does the vapour condense?", "The vapour cools in the air and condenses in the clouds.", "In the clouds.", "correct"},
        {"Where does the vapour condense?", "The vapour cools in the air and condenses in the clouds.", "In the air.", "not correct"},
        {"¿Dónde se enfría el vapor de agua?", "El vapor de agua se enfría en la atmósfera y se condensa en las nubes.",
         "En la atmósfera.", "correct"},
        // An adjective of taste or quantity put in place of its opposite is
        // another fact; the same adjective kept is not.
        {"¿Cuánta agua guardan los glaciares?", "Los glaciares guardan casi el 70 % del agua dulce del planeta.",
         "Casi el 70 % del agua salada.", "incorrect"},
        {"¿Cuánta agua guardan los glaciares?", "Los glaciares guardan casi el 70 % del agua dulce del planeta.",
         "Casi el 70 % del agua dulce.", "correct"},
        {"How does sea water compare with river water?", "Sea water holds more salt than river water.", "It holds less salt.",
         "incorrect"},
        {"¿Cómo es el agua fría comparada con el agua cálida?", "El agua fría es más densa que el agua cálida.", "Menos densa.",
         "incorrect"},
        // Whole classes of opposites: direction of rays, position above or
        // below, heating and cooling, rising and sinking.
        {"What does a convex lens do to parallel rays?",
         "A convex lens makes parallel rays converge at the focus and forms a real image.",
         "It makes parallel rays diverge at the focus and forms a real image.", "incorrect"},
        {"¿Dónde está el ático?", "El ático está encima del garaje.", "Debajo del garaje.", "incorrect"},
        {"¿Qué le pasa al globo?", "El globo asciende, se enfría y se encoge.", "El globo desciende, se calienta y se encoge.",
         "incorrect"},
    };
    expectGraded(cases);
}

// Numbers are read as quantities: the same value in another unit, power of
// ten or in words is the same fact, another unit or power of ten is
// another; a quotient's sides, a list's items and a negated verb are read as
// such.
TEST(StudyGrade, QuantitiesQuotientsListsAndNegatedVerbsAreReadAsSuch)
{
    const GradeCase cases[] = {
        {"How fast does sound travel in air?", "Sound travels at about 340 m/s in air.", "0.34 km/s", "correct"},
        {"How fast does sound travel in air?", "Sound travels at about 340 m/s in air.",
         "Three hundred and forty metres per second.", "correct"},
        {"How fast does sound travel in air?", "Sound travels at about 340 m/s in air.", "340 km/s", "incorrect"},
        {"How fast does sound travel in air?", "Sound travels at about 340 m/s in air.", "340 km/h", "incorrect"},
        {"How fast does sound travel in air?", "Sound travels at about 340 m/s in air.", "About 340.", "correct"},
        {"What is the mass of the Earth?", "The Earth's mass is 6 × 10²⁴ kg.", "6 x 10^24 kg", "correct"},
        {"What is the mass of the Earth?", "The Earth's mass is 6 × 10²⁴ kg.", "6 × 10^21 kg", "incorrect"},
        {"What is the mass of the Earth?", "The Earth's mass is 6 × 10²⁴ kg.", "6 × 10²⁴ g", "incorrect"},
        {"¿A qué distancia está la Luna?", "La Luna está a unos 384 000 km de la Tierra.", "A 384.000 kilómetros de la Tierra.", "correct"},
        {"¿A qué distancia está la Luna?", "La Luna está a unos 384 000 km de la Tierra.", "A 384 000 m de la Tierra.", "incorrect"},
        {"What power does the bulb use?", "The bulb uses 60 W.", "0.06 kW", "correct"},
        {"What power does the bulb use?", "The bulb uses 60 W.", "60 J", "incorrect"},
        // A number given more precisely than the reference's decimal is it.
        {"How long is the pendulum?", "The pendulum is about 2.5 m long.", "2.46 metres", "correct"},
        {"How long is the pendulum?", "The pendulum is about 2.5 m long.", "2.46 cm", "incorrect"},
        {"What is the pH of pure water?", "Pure water has a pH of 7.", "7.4", "incorrect"},
        // "and" joins number words only as tens and units or after hundreds.
        {"How long does the larva stage last?", "The larva stage lasts two to five days.", "Between two and five days.",
         "correct"},
        {"How long does the larva stage last?", "The larva stage lasts two to five days.", "Seven days.", "incorrect"},
        {"How is density worked out?", "Density is the mass divided by the volume.", "The volume divided by the mass.",
         "incorrect"},
        {"How is density worked out?", "Density is the mass divided by the volume.", "Mass over volume.", "correct"},
        {"¿Cómo se calcula la velocidad media?", "La velocidad media es la distancia recorrida entre el tiempo empleado.",
         "Tiempo empleado / distancia recorrida", "incorrect"},
        {"¿Cómo se calcula la velocidad media?", "La velocidad media es la distancia recorrida entre el tiempo empleado.",
         "Distancia recorrida / tiempo empleado", "correct"},
        {"¿Cómo es el cuarzo?", "El cuarzo es un mineral duro, transparente y brillante, formado por sílice.",
         "Brillante, transparente y duro, formado por sílice.", "correct"},
        {"¿Qué le pasa al alumno con el libro?", "El alumno no tiene el libro y lo busca.", "No tiene el libro y no lo busca.",
         "incorrect"},
        {"¿Qué le pasa al alumno con el libro?", "El alumno no tiene el libro y lo busca.", "No tiene el libro y lo busca.",
         "correct"},
    };
    expectGraded(cases);
}

TEST(StudyGrade, AnotherOperationMultiplierOrAskedTermInTheReferencesPlaceIsIncorrect)
{
    const GradeCase cases[] = {
        {"How is speed worked out?", "Speed is the distance divided by the time taken.", "The distance minus the time taken.",
         "incorrect"},
        {"How is speed worked out?", "Speed is the distance divided by the time taken.", "The distance divided by the time taken.",
         "correct"},
        {"¿Cómo se calcula la densidad?", "La densidad es la masa dividida entre el volumen.", "La masa multiplicada por el volumen.",
         "incorrect"},
        {"¿Cómo se calcula la densidad?", "La densidad es la masa dividida entre el volumen.", "Se divide la masa entre el volumen.",
         "correct"},
        {"What does the third law of motion say?", "The reaction force equals the action force in size.",
         "The reaction force is twice the action force in size.", "incorrect"},
        // The asked term replaced between the two words beside it.
        {"What does the law of reflection say?",
         "The law of reflection says that the angle of reflection is equal to the angle of incidence.",
         "The angle of refraction is equal to the angle of incidence.", "incorrect"},
        {"What does the law of reflection say?",
         "The law of reflection says that the angle of reflection is equal to the angle of incidence.",
         "The angle of reflection is equal to the angle of incidence.", "correct"},
    };
    expectGraded(cases);
}
