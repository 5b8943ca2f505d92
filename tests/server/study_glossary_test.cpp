// The glossary's terms made offline: how they compare with the terms the
// team marked by hand, and how parts, repeats and logistics are handled.
#include "server/study_fixtures.h"
#include "study_glossary.h"

#include <gtest/gtest.h>

namespace {

QString text(const json::Value &v, const char *key) { return json::qstr(v.at(key).get_string()); }

// The terms the glossary takes from one page of this text, each with its
// evidence quoted from the text.
void expectTerms(const char *text8, const QStringList &terms)
{
    const QString body = QString::fromUtf8(text8);
    const json::Object reply = study_glossary::terms({{QStringLiteral("p1"), QStringLiteral("Apuntes"), body}});
    QStringList found;
    for (const json::Value &t : reply.at("terms").get_array()) {
        found << text(t, "term");
        EXPECT_TRUE(body.contains(text(t, "evidence"))) << text8;
    }
    EXPECT_EQ(found, terms) << text8;
}

} // namespace

TEST(StudyGlossary, FindsTheMarkedTermsWithVerbatimEvidenceAndNoLogistics)
{
    for (const study_fixtures::GlossaryNotes &notes : study_fixtures::glossaryNotes()) {
        const json::Object reply = study_glossary::terms({{QStringLiteral("p1"), QStringLiteral("Apuntes"), notes.text}});
        const study_fixtures::GlossaryScore score = study_fixtures::scoreGlossary(notes, reply.at("terms").get_array());
        EXPECT_GE(score.precision(), 80.0) << notes.name.toStdString() << ": " << reply.at("terms");
        EXPECT_GE(score.recall(), 70.0) << notes.name.toStdString() << ": " << reply.at("terms");
        EXPECT_EQ(score.logistics, 0) << notes.name.toStdString();
        EXPECT_EQ(score.notVerbatim, 0) << notes.name.toStdString();
    }
}

TEST(StudyGlossary, TermsComeOnceInTextOrderFromThePartThatDefinesThem)
{
    const std::vector<study_glossary::Part> parts = {
        {QStringLiteral("page-a"), QStringLiteral("Libro › A"),
         QStringLiteral("La célula es la unidad básica de los seres vivos.\nEl parcial es el 5 de mayo.\n"
                        "La ósmosis es el paso de agua a través de una membrana.")},
        {QStringLiteral("page-b"), QStringLiteral("Libro › B"),
         QStringLiteral("La celula es otra cosa distinta en estos apuntes repetidos.\n"
                        "El citoplas-\nma es el medio acuoso que rodea a los orgánulos.")},
        {QStringLiteral("page-b#1"), QStringLiteral("Libro › B (2/2)"), QStringLiteral("Esto es importante.")},
    };
    const json::Object reply = study_glossary::terms(parts);
    EXPECT_EQ(reply.at("notice"), json::Value(""));
    const json::Array &terms = reply.at("terms").get_array();
    const struct {
        const char *term;
        const char *definition;
        const char *sourceId;
    } expected[] = {
        {"Célula", "La unidad básica de los seres vivos.", "page-a"},
        {"Ósmosis", "El paso de agua a través de una membrana.", "page-a"},
        {"Citoplasma", "El medio acuoso que rodea a los orgánulos.", "page-b"},
    };
    ASSERT_EQ(terms.size(), std::size(expected)) << terms;
    for (size_t i = 0; i < terms.size(); ++i) {
        EXPECT_EQ(text(terms[i], "term"), QString::fromUtf8(expected[i].term));
        EXPECT_EQ(text(terms[i], "definition"), QString::fromUtf8(expected[i].definition));
        EXPECT_EQ(text(terms[i], "sourceId"), QString::fromUtf8(expected[i].sourceId));
    }
    // The evidence is the sentence as sent, its word broken at the line end included.
    EXPECT_EQ(text(terms[2], "evidence"), QStringLiteral("El citoplas-\nma es el medio acuoso que rodea a los orgánulos."));
}

TEST(StudyGlossary, NamingPatternsOfBothLanguagesAndOnlyNounPhrases)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        {"Water that flows over the ground back to rivers and the sea is called runoff.", {QStringLiteral("Runoff")}},
        {"Red blood cells carry oxygen using a protein called haemoglobin.", {QStringLiteral("Haemoglobin")}},
        {"Wind is air moving from an area of high pressure to an area of low pressure.", {QStringLiteral("Wind")}},
        {"La clorofila\nPigmento verde que capta la energía de la luz.", {QStringLiteral("Clorofila")}},
        {"Se llama bien sustitutivo a un bien que puede reemplazar a otro, como el té y el café.",
         {QStringLiteral("Bien sustitutivo")}},
        {"La mitosis tiene cuatro fases: profase, metafase, anafase y telofase.", {}},
        {"The Earth has three main layers: the crust, the mantle and the core.", {}},
        // Laws stated with "says that" or as a formula with its words, a
        // naming verb in another tense, "es decir", a bare noun after "are".
        {"Newton's first law says that an object stays at rest unless a net force acts on it.",
         {QStringLiteral("Newton's first law")}},
        {"Newton's second law: F = m·a (the net force equals mass times acceleration).",
         {QStringLiteral("Newton's second law")}},
        {"La segunda ley de Kepler dice que un planeta se mueve más deprisa cuando está más cerca del Sol.",
         {QStringLiteral("Segunda ley de Kepler")}},
        {"Se llamaba indulgencias a los documentos que la Iglesia vendía para perdonar las penas.",
         {QStringLiteral("Indulgencias")}},
        {"El calvinismo, es decir, la doctrina de Juan Calvino, defendía la predestinación.",
         {QStringLiteral("Calvinismo")}},
        {"Enzymes are biological catalysts, i.e. proteins that speed up reactions without being used up.",
         {QStringLiteral("Enzymes")}},
        // "X: …" with a noun phrase that goes on with a participle or a
        // relative; what follows a semicolon is left out.
        {"Terminal velocity: the constant speed reached when air resistance equals the weight of a falling object.",
         {QStringLiteral("Terminal velocity")}},
        {"Luteranismo: doctrina de Lutero, según la cual el hombre se salva solo por la fe.", {QStringLiteral("Luteranismo")}},
        // A measure, a description, a statement after a label, a list and a
        // label with a calculation are none.
        {"Solution: the area goes up ten times.", {}},
        {"Los temas de las Rimas: la poesía y el poeta, el amor ilusionado, el desengaño amoroso, y la muerte.", {}},
        {"The small intestine is about 6 m long.", {}},
        {"Los planetas interiores son rocosos y pequeños.", {}},
        {"Mass is measured in kilograms and does not change from place to place.", {}},
        {"Example 1\nGiven: m = 5 kg, a = 2 m/s²\nSolution: F = 5 × 2 = 10 N", {}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, TermsTheWriterNamesInAsidesAfterADashOrUnderAHeading)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // The writer names the term: "we call", "by X we mean", "por X se
        // entiende", "se conoce como X el que", "X is what we call".
        {"We call the basic units of heredity genes.", {QStringLiteral("Genes")}},
        {"We call the layer of gases around the Earth the atmosphere.", {QStringLiteral("Atmosphere")}},
        {"We call the tiny air sacs of the lungs alveoli.", {QStringLiteral("Alveoli")}},
        {"By producers we mean the organisms that make their own food.", {QStringLiteral("Producers")}},
        {"Por erosión se entiende el desgaste de las rocas por el agua y el viento.", {QStringLiteral("Erosión")}},
        {"Se conoce como roca sedimentaria la que se forma por capas de sedimentos.", {QStringLiteral("Roca sedimentaria")}},
        {"Evaporation is what we call the change of a liquid into a gas at its surface.", {QStringLiteral("Evaporation")}},
        // The name after "known as" / "called", the thing named before it;
        // a subject that only points back gives way to the aside.
        {"The wearing away of rock by water and wind is known as weathering.", {QStringLiteral("Weathering")}},
        {"This dry region was called Tierra Caliente, the \"hot land\", by the settlers.", {}},
        // Asides: "also known as", "también llamado", "X, o Y,", a pair of
        // dashes, a bracket that opens with "a" or follows a quoted term.
        {"The trachea, also known as the windpipe, carries air to the lungs.", {QStringLiteral("Trachea")}},
        {"El magma, también llamado roca fundida, es la roca líquida del interior de la Tierra.", {QStringLiteral("Magma")}},
        {"La erosión, o desgaste de las rocas, modela el relieve.", {QStringLiteral("Erosión")}},
        {"El relieve —el conjunto de formas de la superficie terrestre— cambia con el tiempo.", {QStringLiteral("Relieve")}},
        {"A delta (a fan of sediment at a river's mouth) forms where the river slows.", {QStringLiteral("Delta")}},
        {"\"Isobars\" (lines joining places of equal pressure) appear on weather maps.", {QStringLiteral("Isobars")}},
        // A term, a dash and a noun phrase; a heading and the phrase under it.
        {"Estuary\nThe wide mouth of a river, where fresh water meets the sea.", {QStringLiteral("Estuary")}},
        {"Tributary — a smaller river that flows into a larger one.", {QStringLiteral("Tributary")}},
        {"Meandros — curvas que describe un río en su curso medio.", {QStringLiteral("Meandros")}},
        // None: a list in brackets, a short form, a date, a list after "o",
        // a dash before a statement.
        {"Los planetas interiores (Mercurio, Venus, Tierra y Marte) son rocosos.", {}},
        {"The river Nile (6,650 km) flows north into the Mediterranean.", {}},
        {"Puedes elegir el agua, o el zumo, para la merienda.", {}},
        {"Exam next week — bring a calculator and a pencil.", {}},
        // A term in mid-sentence before "that is" / "es decir"; a term in
        // quotes, its capitals the writer's emphasis.
        {"Water rises through the xylem, that is, the tubes that carry water up from the roots.", {QStringLiteral("Xylem")}},
        {"Las crecidas cubren la llanura aluvial, es decir, la zona llana que bordea el río.",
         {QStringLiteral("Llanura aluvial")}},
        {"\"Transpiration\" means the loss of water vapour through the leaves.", {QStringLiteral("Transpiration")}},
        {"The \"Ozone Layer\" is the part of the stratosphere that absorbs ultraviolet light.", {QStringLiteral("Ozone Layer")}},
        // A term the tagger reads otherwise in its place that the analyser
        // also knows as a noun.
        {"Estrato: cada una de las capas en que se disponen las rocas sedimentarias.", {QStringLiteral("Estrato")}},
        {"El exilio: salida forzada del país al terminar la guerra.", {QStringLiteral("Exilio")}},
        // In a run of "X: …" lines, an example and a list of what a term has
        // or does define nothing.
        {"Tides: the regular rise and fall of the level of the sea.\nEffects of tides: erosion, mixing of water, food for "
         "shore birds.\nExample: the Bay of Fundy has a tidal range of 16 metres.",
         {QStringLiteral("Tides")}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, ADictatedPastOrCapitalisedDefinitionIsReadAndALabelledStatementIsNot)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // A transcript line: its time stamp and the speaker's lead-in are
        // not the term.
        {"[02:14] Right, copy this: the ozone hole is the thinning of the ozone layer over the poles.",
         {QStringLiteral("Ozone hole")}},
        {"[05:40] Apuntad esto: los glaciares son masas de hielo que se desplazan lentamente.", {QStringLiteral("Glaciares")}},
        {"[07:02] Next one: a watershed is the line that separates two river basins.", {QStringLiteral("Watershed")}},
        // The past tense, "unos", quotes and "meant"; "what we call X is".
        {"Los «fueros» eran leyes propias que el rey concedía a una ciudad.", {QStringLiteral("Fueros")}},
        {"Los diezmos fueron unos impuestos que los campesinos pagaban a la Iglesia.", {QStringLiteral("Diezmos")}},
        {"Tithe meant that peasants gave a tenth of their harvest to the Church.", {QStringLiteral("Tithe")}},
        {"What we call a delta is the fan of sediment a river leaves at its mouth.", {QStringLiteral("Delta")}},
        {"Lo que llamamos «meandro» es una curva que describe un río en su curso medio.", {QStringLiteral("Meandro")}},
        // A name in capitals with a date after it, said to be a kind of
        // thing; a person is no term.
        {"The Edict of Nantes (1598) was a decree that granted religious freedom to French Protestants.",
         {QStringLiteral("Edict of Nantes")}},
        {"Charles Darwin was a naturalist who sailed on the Beagle.", {}},
        // A label over a statement, an outline or an equation defines
        // nothing.
        {"Mistake: the Moon is a planet.", {}},
        {"[12:30] Correct version: the Moon is a satellite of the Earth.", {}},
        {"Error: el Sol es un planeta del sistema solar.", {}},
        {"Esquema: evaporación → condensación → precipitación → escorrentía", {}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, TermsDefinedInThePastWithAFormulaBeforeAColonOrInAnApposition)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // A bare noun phrase after a past copula, a number opening it.
        {"Guilds were associations of craftsmen that controlled a trade in a town.", {QStringLiteral("Guilds")}},
        {"Los pretores eran dos magistrados elegidos cada año que juzgaban los pleitos.", {QStringLiteral("Pretores")}},
        // A definition followed by its formula or its values.
        {"Momentum is the product of the mass and the velocity of a body: p = m·v.", {QStringLiteral("Momentum")}},
        {"La presión es la fuerza que actúa sobre cada unidad de superficie, P = F / S, medida en pascales.",
         {QStringLiteral("Presión")}},
        // The noun phrase before a colon in mid-sentence, after an article
        // or a verb, and a noun phrase that goes on about it after the colon.
        {"[04:10] So the poem is an ode: a long poem that praises someone.", {QStringLiteral("Ode")}},
        {"The poem is an ode: a long poem that praises someone.", {QStringLiteral("Ode")}},
        {"Los volcanes forman una roca volcánica: una roca que se enfría deprisa en la superficie.",
         {QStringLiteral("Roca volcánica")}},
        // An apposition that closes the sentence and says what the term is.
        {"Lack of iron causes anaemia, a condition in which the blood carries too little oxygen.",
         {QStringLiteral("Anaemia")}},
        {"Los campesinos pagaban la talla, que era un impuesto directo sobre las tierras.", {QStringLiteral("Talla")}},
        // None: a phrase that points elsewhere; a list, a statement or a
        // bare adjective after the colon; a list in the apposition; a name.
        {"Its main export was wool, sold to the towns of Flanders.", {}},
        {"Hay dos tipos de células: las procariotas y las eucariotas.", {}},
        {"The reaction has one product: water forms on the cold glass.", {}},
        {"Se elige la cadena principal, que es la más larga.", {}},
        {"The blood carries oxygen to the heart, the brain and the muscles.", {}},
        {"The army crossed the Rubicon, a small river in the north of Italy.", {}},
        // What a thing is made of is not what it is.
        {"A galaxy is made of stars, gas and dust held together by gravity.", {}},
        {"El bronce está hecho de cobre y estaño.\nEl granito es una roca formada por cuarzo, feldespato y mica.",
         {QStringLiteral("Granito")}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, SpeakersArrowsNominalisedTermsAndListsAfterAColon)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // A speaker's label is not a term; every sentence of the speaker's
        // line is read for its own words, and a question defines nothing.
        {"Profesora: El tímpano es el espacio semicircular que queda encima de la puerta.\nAlumno 2: ¿Eso entra?",
         {QStringLiteral("Tímpano")}},
        {"Teacher: Okay, sit down. Write this: a delta is a landform made of sediment at the mouth of a river.\n"
         "Student 2: Is that on the test?\nTeacher: Yes.",
         {QStringLiteral("Delta")}},
        {"Profesora: Repasamos lo de ayer.\nAlumna: Vale.\nProfesora: Para el jueves, la ficha.", {}},
        // A note with an arrow; an arrow inside the term leaves its first
        // part; more arrows make an outline; a verb defined by a verb.
        {"Calving → blocks of ice breaking off the front of a glacier into the sea", {QStringLiteral("Calving")}},
        {"Dolmen → sepulcro colectivo: grandes piedras verticales cubiertas por una losa.", {QStringLiteral("Dolmen")}},
        {"Esquema → lana → Burgos → Flandes", {}},
        {"Domesticar = adaptar una especie salvaje a vivir con el ser humano", {QStringLiteral("Domesticar")}},
        {"Correr = moverse deprisa", {}},
        // After an article, words the analyser reads otherwise are a noun
        // phrase when the sentence says what they are.
        {"El gracioso es el criado que acompaña al galán y hace reír al público.", {QStringLiteral("Gracioso")}},
        {"The crusader states were small kingdoms set up along the eastern Mediterranean.",
         {QStringLiteral("Crusader states")}},
        {"El resultado es el mismo en todos los casos.", {}},
        // A list of things after a colon is no definition.
        {"Materiales: piedra, madera y cal.", {}},
        {"Causes of glacier retreat: warmer summers, less snowfall and dark dust on the ice.", {}},
        {"Herramientas: hoz y molino.", {}},
        {"Ecosystem: the plants, animals and soil of one area.", {QStringLiteral("Ecosystem")}},
        {"Greguería: frase breve e ingeniosa que mezcla humor y metáfora.", {QStringLiteral("Greguería")}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, NamesAfterTheirDefinitionAppositionsKeyTermListsAndAbbreviations)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // The name closes the sentence after the words that point back.
        {"When a glacier moves many times faster than usual for a few months, this is called a surge.",
         {QStringLiteral("Surge")}},
        {"Los muros reciben la fuerza que la bóveda hace hacia los lados; a esto se le llama empuje lateral.",
         {QStringLiteral("Empuje lateral")}},
        {"Right, this is called a cirque.", {}},
        // A noun and a clause about it between commas after the term.
        {"Permafrost, ground that stays frozen for two years or more, covers a quarter of the land.",
         {QStringLiteral("Permafrost")}},
        {"Bile, which is stored in the gall bladder, breaks fat into droplets.", {}},
        // One line or two under a heading that names the terms.
        {"Key terms\nCrevasse: a deep crack in the surface of a glacier.", {QStringLiteral("Crevasse")}},
        {"Términos clave\nClaustro: patio rodeado de galerías junto a la iglesia.", {QStringLiteral("Claustro")}},
        // A definition goes on past an abbreviation's stop.
        {"El ajedrezado, p. ej. el de la catedral de Jaca, es una decoración de cuadrados alternos en relieve.",
         {QStringLiteral("Ajedrezado")}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}


TEST(StudyGlossary, ListLinesWithoutStopsAndTablesThatListWhatANameHas)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // Each bulleted line is read on its own, even when none ends with a
        // stop and a label opens the one before.
        {"WHO LOSES\n- losers: people on fixed incomes, savers, lenders\n- deflation = general fall in prices (people delay buying)\n"
         "- disinflation = inflation still positive but slowing down",
         {QStringLiteral("Deflation"), QStringLiteral("Disinflation")}},
        // A column of names: no row defines its first cell.
        {"City | Government | Main strength\nAthens | democracy | navy and trade\nSparta | oligarchy with two kings | army", {}},
        {"Glacier | Country | Length\nPerito Moreno | Argentina | about 30 km\nAletsch | Switzerland | a long valley glacier", {}},
        // Rows numbered by the column's own word.
        {"Etapa | Años | Rasgo\nPrimera etapa | hasta 1929 | poesía pura y neopopularismo\n"
         "Segunda etapa | 1929-1936 | surrealismo y rehumanización",
         {}},
        // Cells of names, dates and numbers only.
        {"Río | Nace en | Desemboca en\nDuero | Picos de Urbión | océano Atlántico\nEbro | Fontibre (Cantabria) | mar Mediterráneo",
         {}},
        // Terms of the subject with what they do or have, in words.
        {"Office | Number | Term | Main duties\nConsul | 2 | 1 year | led the armies; presided over the Senate\n"
         "Quaestor | 20 | 1 year | managed the treasury and public finances",
         {QStringLiteral("Consul"), QStringLiteral("Quaestor")}},
        {"Familia | Grupo funcional | Terminación\nAlcohol | –OH (hidroxilo) | -ol\nCetona | –CO– (carbonilo en medio) | -ona",
         {QStringLiteral("Alcohol"), QStringLiteral("Cetona")}},
        {"Term | Meaning\nCirque | a bowl-shaped hollow at the head of a glacier", {QStringLiteral("Cirque")}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, AnswersBeforeADefinitionRelativeAsidesAndNamesInTheNextSentence)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // The answer to a question opens the sentence that defines.
        {"¿Es gótico? No, el gótico es el estilo que vino después, con arcos apuntados y vidrieras.", {QStringLiteral("Gótico")}},
        {"Yes, a pier is a support that stands between the two ends of a bridge.", {QStringLiteral("Pier")}},
        {"No, that is not right.", {}},
        // What the term is, in a relative clause between commas; not a name,
        // nor a clause that says what happens to it.
        {"La portada, que es la primera página del periódico, reúne las noticias más importantes.", {QStringLiteral("Portada")}},
        {"El Ebro, que es el río más caudaloso, nace en Fontibre.", {}},
        // Named in the sentence after the one that says what it is.
        {"Puede unirse a otros átomos de carbono formando cadenas largas. Esta propiedad se llama concatenación.",
         {QStringLiteral("Concatenación")}},
        {"Example 1: 2 + 3 = 5\nThis result is called the sum.", {}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, ListHeadingsAndTheirItemsCasesOfUseAndAsidesBeforeAnArrow)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // A phrase that names a list, or a word of class logistics, is no
        // term, whatever follows its colon.
        {"Causas demográficas: Europa tenía exceso de población y poca tierra.", {}},
        {"Main causes: the rivers flooded the fields every spring.", {}},
        {"Examen: el jueves entra todo el tema.", {}},
        // The "X: …" items under a heading that names a list of functions
        // or parts are items, not terms; "X = …" under it still defines.
        {"Functions of the skeleton\nSupport: holds the body up.\nProtection: the skull covers the brain.", {}},
        {"Funciones de los bancos\n- Custodia: guardan el dinero de los clientes.\n- Préstamo: prestan el dinero depositado.", {}},
        {"CAUSES\n1) demand-pull = too much money chasing too few goods in the economy", {QStringLiteral("Demand-pull")}},
        // A heading of kinds or features keeps its terms.
        {"2. CARACTERÍSTICAS\n- Subjetivismo: el autor expresa sus sentimientos íntimos; el yo ocupa el centro.\n"
         "- Evasión: huida de una realidad que decepciona, hacia la Edad Media.",
         {QStringLiteral("Subjetivismo"), QStringLiteral("Evasión")}},
        // The case in which the writer speaks of the term.
        {"Se habla de pleno empleo cuando solo queda el paro de quienes cambian de trabajo.", {QStringLiteral("Pleno empleo")}},
        {"We speak of conductive hearing loss when sound cannot pass through the middle ear.",
         {QStringLiteral("Conductive hearing loss")}},
        {"Se habla de ello cuando llegue el momento.", {}},
        // Another name in brackets between the term and its arrow.
        {"Eardrum (tympanic membrane) → thin sheet of tissue that vibrates when sound reaches it", {QStringLiteral("Eardrum")}},
        // A title over a phrase that a participle opens.
        {"Cochlea\nA coiled tube filled with fluid, where vibrations are turned into nerve signals.", {QStringLiteral("Cochlea")}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, TableUnitsGivenInEachOtherAndTermsNamedAfterSomeone)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // A number of another of the table's units says what a unit is; a
        // number of anything else does not.
        {"Unit | Size\nByte | 8 bits\nKilobyte (KB) | 1,000 bytes\nMegabyte (MB) | 1,000 KB",
         {QStringLiteral("Byte"), QStringLiteral("Kilobyte"), QStringLiteral("Megabyte")}},
        {"Vehículo | Distancia\nBicicleta | 20 km\nCoche | 400 km", {}},
        // A common noun named after someone, at a line's start.
        {"Curva de Phillips: relación inversa entre la inflación y el paro a corto plazo.", {QStringLiteral("Curva de Phillips")}},
        {"Conflict of the Orders: the long struggle in which the plebeians won political rights.",
         {QStringLiteral("Conflict of the Orders")}},
        {"Juan de Austria: el hermanastro del rey que mandó la flota.", {}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}

TEST(StudyGlossary, ARemarksLabelIsNoTermAndAListEndsAtABlankLine)
{
    const struct {
        const char *text;
        QStringList terms;
    } cases[] = {
        // "Ojo", "Tip", "Mistake" label a remark on the notes, whatever
        // follows their colon.
        {"Ojo: el magma que sale al exterior se llama lava.", {}},
        {"Mistake: \"The dog wagged it's tail.\"", {}},
        // A list heading's items end at a blank line: the "X: …" line after
        // it defines.
        {"Consecuencias de una erupción\n- Daños: casas destruidas por la lava.\n\nPiroclastos: fragmentos de roca que "
         "el volcán lanza al aire.",
         {QStringLiteral("Piroclastos")}},
        {"Functions of the ear\nHearing: turns sound into nerve signals.\n\nDecibel: the unit that measures how loud a "
         "sound is.",
         {QStringLiteral("Decibel")}},
        {"Functions of the ear\nHearing: turns sound into nerve signals.\nBalance: keeps the body upright.", {}},
    };
    for (const auto &c : cases)
        expectTerms(c.text, c.terms);
}
