// Other people's documents: worked examples, tables, slides with speaker
// notes and a title slide, homework lines, class talk. What is furniture and
// what is the subject, and what each study route makes of it.
#include "study_ask.h"
#include "study_generator.h"
#include "study_glossary.h"
#include "study_grade.h"
#include "study_layout.h"
#include "study_notes.h"

#include <QSet>

#include <gtest/gtest.h>

using study_layout::Role;
using text_analysis::Language;

namespace {

QString str(const json::Value &v, const char *key) { return json::qstr(v.at(key).get_string()); }

// The line is found by its first occurrence, so a distinctive prefix is enough, but that prefix
// must not appear earlier in the text. In kWorkedExample, "La velocidad es la distancia" is found
// at offset 34, just after the 33-character title and its newline. The layout is built from the
// whole document because some roles depend on the lines around them, such as speaker notes, which
// follow a marker.
Role roleOf(const QString &text, const QString &line)
{
    const study_layout::Layout layout(text);
    const qsizetype at = text.indexOf(line);
    // This is an expectation rather than an assertion because gtest's ASSERT macros need a
    // function that returns void. The printed line tells a mistyped prefix from a wrong role.
    EXPECT_GE(at, 0) << line.toStdString();
    return layout.roleAt(at);
}

// Every item of every activity of a bundle: its evidence, heading, question,
// answer and options, one text each.
QStringList itemTexts(const json::Object &bundle)
{
    QStringList out;
    for (const char *kind : {"summary", "quiz", "cards", "mindMap"})
        for (const json::Value &v : bundle.at(kind).at("items").get_array()) {
            // The newline between fields keeps them apart: a phrase without a line break cannot
            // match across the end of one field and the start of the next, so a hit in the joined
            // text is a hit in a single field.
            QString text = str(v, "evidence") + u'\n' + str(v, "heading") + u'\n' + str(v, "question") + u'\n'
                           + str(v, "answer");
            // Options are added so that a distractor is searched like the answer itself. An item
            // whose options array is empty contributes only its four fields.
            for (const json::Value &o : v.at("options").get_array())
                text += u'\n' + str(o, "text");
            out << text;
        }
    return out;
}

// Builds a request in which only the page text and the other pages of the notebook vary. The title
// stays the physics one even when a test passes a history page, so expectations should rest on the
// text, not on the title. With no notebook given, the page stands alone.
study_generator::PageRequest page(const QString &text, const QStringList &notebook = {})
{
    study_generator::PageRequest r;
    r.id = QStringLiteral("p1");
    r.title = QStringLiteral("Física › Página 1");
    r.text = text;
    r.language = QStringLiteral("source");
    r.batch = QStringLiteral("prep-1");
    r.notebook = notebook;
    return r;
}

// Two definitions and a plain statement, then a table, a worked example and a homework line. Both
// definitions end in "por unidad de tiempo", a phrase the furniture check below relies on, so
// rewording them means changing that check as well.
const QString kWorkedExample = QStringLiteral(
    "El movimiento rectilíneo uniforme\n"
    "La velocidad es la distancia recorrida por unidad de tiempo.\n"
    "La aceleración es el cambio de velocidad por unidad de tiempo.\n"
    "Un cuerpo en caída libre gana velocidad de forma constante por la gravedad.\n"
    "Magnitud | Unidad | Símbolo\n"
    "Velocidad | metro por segundo | m/s\n"
    "Ejemplo 1\n"
    "Datos: d = 100 m, t = 20 s\n"
    "Solución:\n"
    "Paso 1: v = d / t\n"
    "Paso 2: v = 100 / 20 = 5 m/s\n"
    "Resultado: la velocidad es 5 m/s.\n"
    "Tarea: ejercicios 4, 5 y 7 de la página 58 para el lunes.");

// Three statements of the subject, a blank line, the marker on its own line and two lines of
// notes. Three tests share this text: its notes must get their own role, stay out of the study
// items and still be citable in an answer.
const QString kSlide = QStringLiteral(
    "Factores del clima\n"
    "La latitud determina cuánta energía solar recibe un lugar.\n"
    "La cercanía al mar suaviza las temperaturas porque el agua se calienta despacio.\n"
    "El relieve obliga al aire a subir, y el aire que sube se enfría y descarga lluvia.\n"
    "\n"
    "Notas del orador:\n"
    "Mostrar el mapa físico y pedir que localicen una cordillera.\n"
    "Dejar dos minutos para que lo comenten en parejas.");

} // namespace

// Labelled lines of a worked example, a guide and an outline beside lines that
// define their terms.
const QString kLabelled = QStringLiteral(
    "A convex mirror curves outward and always gives a smaller, upright image.\n"
    "Answer: the image is upright, smaller than the object and behind the mirror.\n"
    "Mistake: \"A convex mirror makes a real image.\"\n"
    "Correct version: a convex mirror only ever makes a virtual image behind it.\n"
    "Equation: a statement that two expressions are equal.\n"
    "Uses of the convex mirror in daily life:");
// Here "Ecuación global:" introduces an arrow formula and is a label, while "Equation:" in
// kLabelled introduces a definition and is content: what follows the colon decides, not the word
// before it. Likewise, the line ending in a colon opens a list and is a label, but the bullet
// under it defines its term and is content.
const QString kEtiquetadas = QStringLiteral(
    "La presión atmosférica es el peso del aire sobre la superficie de la Tierra.\n"
    "Resultado: la presión en la cima es menor porque encima queda menos aire.\n"
    "Esquema: más altura → menos aire → menos presión\n"
    "Ecuación global: glucosa + oxígeno → dióxido de carbono + agua\n"
    "Tipos de barómetros según su funcionamiento:\n"
    "- Barómetro aneroide: instrumento que mide la presión con una cápsula metálica.");

// A worked example between two statements of the subject.
const QString kExampleLines = QStringLiteral(
    "La vida media de un isótopo es el tiempo en que se desintegra la mitad de sus núcleos radiactivos.\n"
    "Ejemplo 2. Un trazador tiene una vida media de 6 horas y una actividad inicial de 800 Bq.\n"
    "Datos: t = 18 h\n"
    "18 h son tres vidas medias: 800 → 400 → 200 → 100\n"
    "Resultado: al cabo de 18 horas quedan 100 Bq.\n"
    "El carbono-14 tiene una vida media de unos 5730 años, por eso sirve para fechar restos orgánicos.");
// The shortest form of an example: one line, with no result line to close it. The statement right
// after it must count as the subject again, so an example may not run on to the end of the
// document for want of a result.
const QString kExampleOfATerm = QStringLiteral(
    "A tide's range is the difference in height between high and low water.\n"
    "Example: the Bay of Fundy has a tidal range of about 16 metres.\n"
    "A tidal bore is a wave that travels up a river against its current when the tide comes in.");

// The notes begin on the marker's own line and continue on the next. The first of these lines is
// expected to be the marker and the second speaker notes, the same split as when the marker stands
// alone.
const QString kInlineNotes = QStringLiteral(
    "La Revolución de Febrero\nEn febrero de 1917 el zar abdicó y el poder pasó a un gobierno provisional.\n"
    "Notas del orador: preguntar a la clase qué harían con un zar que pierde todas las batallas.\n"
    "Poner el vídeo del asalto al Palacio de Invierno.");

// Checks two separate decisions. The first table needs a whole document, since a line's role can
// come from its neighbours. The second gives isCourseLogistics a lone sentence with no layout. Its
// rows are paired to rule out matching on looks: "ch. 10 & 11" is a chapter reference and counts,
// whereas "CH4 + 2 O2" is chemistry and does not.
TEST(StudyLayout, TellsTheDocumentsFurnitureFromItsSubject)
{
    // The line field is a prefix to look up in text, not necessarily a full line, and it must
    // occur there.
    struct Case {
        QString text;
        QString line;
        Role role;
    };
    // The teacher's line carries a label word, "Profesora:". The signed page after it has a bare
    // name and a bare date instead, so both ways of signing a title page are covered. Only the
    // lines under the titles are checked.
    const QString titlePage = QStringLiteral("El clima y el tiempo atmosférico\nCiencias Sociales · 1.º ESO · Curso 2025-2026\nProfesora: Ana Ruiz");
    // A title the analyser may read as a statement, signed by its teacher.
    const QString signedTitlePage = QStringLiteral(
        "Photosynthesis: Light Reactions and the Calvin Cycle\nBiology 10 · Unit 3\nMs. R. Patel\nMarch 3, 2025");
    // Many rows work in pairs, so a new rule should be tried against both sides. In kExampleLines
    // the example runs from "Ejemplo 2." through the working, its "Resultado" line is a label, and
    // the sentences before and after are content. Among the dashed lines, "Biology 10 - Mr. Okafor
    // - 14 March" is furniture, but "evaporación - condensación - precipitación" has the same
    // shape and is content.
    const std::vector<Case> cases = {
        {kWorkedExample, QStringLiteral("Datos: d = 100 m"), Role::Label},
        {kWorkedExample, QStringLiteral("Solución:"), Role::Label},
        {kWorkedExample, QStringLiteral("Paso 2: v = 100"), Role::Label},
        {kWorkedExample, QStringLiteral("Ejemplo 1"), Role::Label},
        {kWorkedExample, QStringLiteral("Resultado: la velocidad"), Role::Label},
        {kWorkedExample, QStringLiteral("Velocidad | metro"), Role::TableRow},
        {kWorkedExample, QStringLiteral("La velocidad es la distancia"), Role::Content},
        {kSlide, QStringLiteral("Notas del orador:"), Role::NotesMarker},
        {kSlide, QStringLiteral("Mostrar el mapa"), Role::SpeakerNotes},
        {kSlide, QStringLiteral("La latitud determina"), Role::Content},
        {titlePage, QStringLiteral("Ciencias Sociales"), Role::TitleFurniture},
        {titlePage, QStringLiteral("Profesora"), Role::TitleFurniture},
        {signedTitlePage, QStringLiteral("Ms. R. Patel"), Role::TitleFurniture},
        {signedTitlePage, QStringLiteral("March 3, 2025"), Role::TitleFurniture},
        {QStringLiteral("A mole is an amount of substance.\nGiven: 36 g of water\nStep 1: n = m / M\nAnswer: 2 mol of water\n"
                        "Remember: short daily reviews work better."),
         QStringLiteral("Remember:"), Role::Label},
        {QStringLiteral("A mole is an amount of substance.\nGiven: 36 g of water\nStep 1: n = m / M"), QStringLiteral("Step 1"),
         Role::Label},
        // A definition after a colon is the subject.
        {QStringLiteral("Clorofila: pigmento verde que capta la energía de la luz.\nOtra línea."), QStringLiteral("Clorofila"),
         Role::Content},
        // A worked example's answer or result, a mistake and its correction,
        // an outline of arrows and a heading that opens a list are labelled
        // lines, whatever they say; a term the line defines is not.
        // Speaker notes that start on the marker's own line.
        {kInlineNotes, QStringLiteral("Notas del orador: preguntar"), Role::NotesMarker},
        {kInlineNotes, QStringLiteral("Poner el vídeo"), Role::SpeakerNotes},
        {kLabelled, QStringLiteral("Answer: the image"), Role::Label},
        {kLabelled, QStringLiteral("Correct version:"), Role::Label},
        {kEtiquetadas, QStringLiteral("Resultado: la presión"), Role::Label},
        {kEtiquetadas, QStringLiteral("Esquema:"), Role::Label},
        {kEtiquetadas, QStringLiteral("Ecuación global:"), Role::Label},
        {kEtiquetadas, QStringLiteral("Tipos de barómetros"), Role::Label},
        {kLabelled, QStringLiteral("Uses of the convex mirror"), Role::Label},
        {kEtiquetadas, QStringLiteral("Barómetro aneroide:"), Role::Content},
        {kLabelled, QStringLiteral("Equation: a statement"), Role::Content},
        // A worked example's statement and working, to its result; the
        // subject on either side of it.
        {kExampleLines, QStringLiteral("Ejemplo 2. Un trazador"), Role::Example},
        {kExampleLines, QStringLiteral("18 h son tres"), Role::Example},
        {kExampleLines, QStringLiteral("Resultado: al cabo"), Role::Label},
        {kExampleLines, QStringLiteral("La vida media de un isótopo"), Role::Content},
        {kExampleLines, QStringLiteral("El carbono-14"), Role::Content},
        {kExampleOfATerm, QStringLiteral("Example: the Bay"), Role::Example},
        {kExampleOfATerm, QStringLiteral("A tidal bore"), Role::Content},
        // A running header of dashed parts with a teacher or a date; an
        // outline of dashed steps names neither.
        {QStringLiteral("Biology 10 - Mr. Okafor - 14 March\nThe heart has four chambers."), QStringLiteral("Biology 10"),
         Role::Furniture},
        {QStringLiteral("Lengua castellana – Prof.ª Marta Gil – 3 de marzo\nEl sujeto concuerda con el verbo."),
         QStringLiteral("Lengua castellana"), Role::Furniture},
        {QStringLiteral("Ciclo del agua\nevaporación - condensación - precipitación\nEl agua cambia de estado."),
         QStringLiteral("evaporación - condensación"), Role::Content},
    };
    // Roles are compared as integers so that a failure prints two plain numbers, with the line
    // beside them. An expectation lets the remaining rows run after one fails.
    for (const Case &c : cases)
        EXPECT_EQ(int(roleOf(c.text, c.line)), int(c.role)) << c.line.toStdString();

    // Course logistics, one cue being enough; a date of history is none.
    for (const auto &[sentence, logistics] : std::vector<std::pair<const char *, bool>>{
             {"Tarea: ejercicios 4, 5 y 7 de la página 58 para el lunes.", true},
             {"Homework: problems 3 to 9 on page 142, due Friday.", true},
             {"Read pages 88 to 91 before the next class.", true},
             {"El examen parcial será el 20 de noviembre.", true},
             {"La Bastilla fue tomada el 14 de julio de 1789.", false},
             {"The heart has four chambers.", false},
             // a student's shorthand for the course's own business
             {"prof said no class Thurs (conference)", true},
             {"hw: problem set 5 due Fri", true},
             {"midterm covers ch. 10 & 11", true},
             {"Hoy: la célula y sus partes.", true},
             {"CH4 + 2 O2 → CO2 + 2 H2O", false}})
        EXPECT_EQ(study_layout::isCourseLogistics(QString::fromUtf8(sentence)), logistics) << sentence;
}

// Runs both documents through the generator and searches every item, options included, so a label
// is caught as a distractor as well as in an answer. The word list mixes words from both
// documents, and each word is tried against both.
TEST(StudyDocuments, LabelsStepsNotesAndHomeworkAreNeverMaterialNorDistractors)
{
    for (const QString &text : {kWorkedExample, kSlide}) {
        const json::Object bundle = study_generator::pageBundle(page(text));
        const QStringList texts = itemTexts(bundle);
        // Without this, a generator that returned no items at all would pass, because the loops
        // below would have nothing to search.
        EXPECT_FALSE(texts.isEmpty());
        // The search ignores case, so the table heading "Unidad" also matches inside "por unidad
        // de tiempo". An item quoting "La velocidad es la distancia recorrida por unidad de
        // tiempo." would then fail on a proper definition, which is why items holding that phrase
        // are exempt.
        for (const QString &t : texts)
            for (const char *furniture : {"Datos", "Solución", "Paso", "Resultado", "Tarea", "Magnitud", "Unidad",
                                          "Símbolo", "Notas del orador", "Mostrar el mapa", "parejas", "m/s"})
                EXPECT_FALSE(t.contains(QString::fromUtf8(furniture), Qt::CaseInsensitive)
                             && !t.contains(QStringLiteral("por unidad de tiempo")))
                    << furniture << " in: " << t.toStdString();
    }
}

// The forbidden strings come from the example lines alone: the tracer, its 6 hours and 800 Bq, and
// the Bay of Fundy with its 16 metres. The figure of 5730 years for carbon-14 is not among them,
// because that sentence lies outside the example and states the subject. Numbers as such are not
// banned, only those of the example.
TEST(StudyDocuments, AWorkedExamplesNumbersAreNeverMadeAFactOfTheSubject)
{
    for (const QString &text : {kExampleLines, kExampleOfATerm}) {
        const QStringList texts = itemTexts(study_generator::pageBundle(page(text)));
        EXPECT_FALSE(texts.isEmpty());
        for (const QString &t : texts)
            for (const char *example : {"trazador", "6 horas", "800", "Fundy", "16 metres"})
                EXPECT_FALSE(t.contains(QString::fromUtf8(example))) << example << " in: " << t.toStdString();
    }
}

TEST(StudyDocuments, LinksJoinPagesThroughWhatBothDiscussNeverALabelAPassingWordOrAHeadingsCapitals)
{
    // Two worked examples that share their labels ("Datos"), a word each uses
    // in passing ("lugar"), a heading in capitals and the subject, which each
    // page names with what it is about (the train, the acceleration).
    const QString first = QStringLiteral(
        "CINEMÁTICA\n"
        "La velocidad es la distancia recorrida por unidad de tiempo.\n"
        "Un tren sale de un lugar a las ocho y llega a otro a las diez.\n"
        "Un tren que recorre 100 km en 2 h lleva una velocidad media de 50 km/h.\n"
        "La cinemática estudia el movimiento sin sus causas.\n"
        "Datos: d = 100 km, t = 2 h\n"
        "Datos: v = 50 km/h");
    // Shares each trap with the first page: "Datos" opens two lines on both, so repetition must
    // not make it a topic, and "lugar" turns up once in passing. "Cinemática" is in ordinary case
    // here but also a heading in capitals on the first page.
    const QString second = QStringLiteral(
        "La aceleración es el cambio de velocidad por unidad de tiempo.\n"
        "La velocidad de un coche que frena disminuye en cada lugar del camino.\n"
        "La cinemática describe la posición, la velocidad y la aceleración.\n"
        "Datos: v0 = 20 m/s, t = 4 s\n"
        "Datos: a = -5 m/s2");
    study_generator::ConnectRequest request;
    request.language = QStringLiteral("es");
    request.batch = QStringLiteral("link-1");
    // Each source is its id, title and text, in that order. The ids must match those given to the
    // concepts below, since that is how a concept names its pages.
    request.sources = {{QStringLiteral("p1"), QStringLiteral("Física › Página 1"), first},
                       {QStringLiteral("p2"), QStringLiteral("Física › Página 2"), second}};
    const QStringList both{QStringLiteral("p1"), QStringLiteral("p2")};
    // All four labels are claimed for both pages, so being listed on two pages cannot by itself
    // earn a link. The generator has to go back to the texts to tell "Velocidad" from the other
    // three.
    for (const char *label : {"Datos", "Lugar", "CINEMÁTICA", "Velocidad"})
        request.concepts.push_back({QString::fromUtf8(label), both});
    // "Tren" and "Aceleración" belong to one page each, so they cannot join the two pages. They
    // are what each page has of its own to say about velocity.
    request.concepts.push_back({QStringLiteral("Tren"), {QStringLiteral("p1")}});
    request.concepts.push_back({QStringLiteral("Aceleración"), {QStringLiteral("p2")}});
    const json::Object result = study_generator::connections(request);
    const json::Array &cards = result.at("cards").get_array();
    // Stops the test when there are no cards, as the loop below would otherwise pass without
    // checking anything.
    ASSERT_FALSE(cards.empty());
    for (const json::Value &card : cards) {
        const QString question = str(card, "question");
        EXPECT_EQ(str(card, "heading"), QStringLiteral("Velocidad")) << question.toStdString();
        // These comparisons respect case. A question may still contain "lugar" or "cinemática" as
        // ordinary words of a sentence; what it may not contain is the label as it was offered,
        // such as "CINEMÁTICA".
        for (const char *never : {"Datos", "Lugar", "CINEMÁTICA"})
            EXPECT_FALSE(question.contains(QString::fromUtf8(never))) << question.toStdString();
    }
}

// The counterpart of the furniture test: the same slide whose notes must never become quiz or card
// material must still yield them when a student asks. Dropping speaker notes from the text before
// it reaches both routes would satisfy that test and break this one.
TEST(StudyDocuments, SpeakerNotesStayAnswerableByAsk)
{
    const json::Object a = study_ask::answer(QStringLiteral("¿Qué mapa hay que mostrar para localizar una cordillera?"),
                                             {{QStringLiteral("p1"), QStringLiteral("Clima › Diapositiva 4"), kSlide}},
                                             Language::Spanish);
    // Has to be an assertion, because the next line reads the first citation, which is only
    // expected to exist when an answer was found.
    ASSERT_TRUE(a.at("found").as_bool());
    // The citation must open with the words of the notes line itself, not with the "Notas del
    // orador:" marker above it.
    EXPECT_TRUE(str(a.at("citations").get_array()[0], "text").startsWith(QStringLiteral("Mostrar el mapa físico")));
}

// The climate pages are supplied as the rest of the notebook, so the generator has them at hand as
// a source of wrong options and must still take those options from the page on Rome.
TEST(StudyDocuments, DistractorsComeFromTheAnswersDocumentNeverAnotherSubject)
{
    const QString rome = QStringLiteral(
        "La República romana\n"
        "El Senado era la asamblea de los patricios que dirigía la política exterior.\n"
        "Los cónsules eran dos magistrados elegidos cada año que gobernaban la ciudad.\n"
        "Los plebeyos lucharon durante siglos para conseguir los mismos derechos que los patricios.\n"
        "Los tribunos de la plebe defendían a los plebeyos ante los cónsules.");
    const QStringList climate = {
        QStringLiteral("El clima es el conjunto de condiciones atmosféricas que se repiten en un lugar durante muchos años.\n"
                       "La temperatura disminuye con la altitud.\nEl viento mueve las nubes."),
        QStringLiteral("La latitud determina cuánta energía solar recibe un lugar.\nEl relieve obliga al aire a subir.")};
    const json::Object bundle = study_generator::pageBundle(page(rome, climate));
    const QString climateText = climate.join(u'\n');
    for (const json::Value &q : bundle.at("quiz").at("items").get_array())
        for (const json::Value &o : q.at("options").get_array()) {
            const QString option = str(o, "text");
            // Only the last word of an option is looked up, ignoring case, so an option may be
            // worded differently from the page. "Los cónsules" is tested as "cónsules", which the
            // page contains; "condiciones atmosféricas" would be tested as "atmosféricas", which
            // it does not, and would fail.
            EXPECT_TRUE(rome.contains(option.section(u' ', -1), Qt::CaseInsensitive)) << option.toStdString();
        }
}

// Nearly every line names an exam or a quiz, so the word alone cannot decide. The accepted lines
// speak of an exam to come or of what goes into it. The rejected ones deny it ("no hay examen",
// "there's no quiz") or put it in the past ("was last week", "fue"), and each kind appears in both
// languages.
TEST(StudyDocuments, ExamCuesAreReadWithTheirNegationAndTense)
{
    struct Case {
        const char *line;
        bool cue;
    };
    for (const Case &c : std::vector<Case>{
             {"El examen de la unidad, el martes que viene, incluirá problemas de cruces.", true},
             {"Ojo, esto entra en el examen.", true},
             {"But the unit test next Thursday will cover food chains.", true},
             {"Esta semana no hay examen, tranquilos.", false},
             {"Just so you know, there's no quiz this week.", false},
             {"The quiz was last week and most of you did well.", false},
             {"El examen fue muy fácil.", false},
         })
        EXPECT_EQ(study_notes::isExamCue(QString::fromUtf8(c.line)), c.cue) << c.line;
}

// Of the seven transcript lines, the first is already in the student's notes in shorter words, so
// it is no gap. The last three are a remark that there is no exam, a memory and homework. That
// leaves the three lines in the middle, one idea each.
TEST(StudyDocuments, EachGapIsOneIdeaOnItsOwnLineAndClassTalkIsNone)
{
    const QString transcript = QStringLiteral(
        "[00:20] Un gen es un fragmento de ADN que contiene la información para un carácter.\n"
        "[00:58] Un individuo heterocigoto tiene dos alelos distintos para un carácter.\n"
        "[01:10] El alelo dominante se manifiesta aunque solo haya una copia del gen.\n"
        "[01:22] El alelo recesivo solo se manifiesta cuando hay dos copias del gen.\n"
        "[01:35] Esta semana no hay examen de genética, tranquilos.\n"
        "[02:08] Cuando yo estudiaba nos hacían memorizar todo esto sin entenderlo.\n"
        "[02:16] Para mañana, haced los problemas 2 y 3 de la página 120.");
    // The student's notes go first and the class recording second. The notes hold a single
    // condensed line, so the match with "Un gen es un fragmento de ADN…" has to survive the change
    // of wording.
    const json::Object result =
        study_notes::gaps({QStringLiteral("notes-p"), QStringLiteral("Genética"), QStringLiteral("Gen: fragmento de ADN con información para un carácter.")},
                          {QStringLiteral("class-r"), QStringLiteral("Clase"), transcript}, Language::Spanish);
    QStringList evidences;
    for (const json::Value &g : result.at("gaps").get_array())
        evidences << str(g, "evidence");
    // Comparing whole lists fixes the number and the order of the gaps as well as their text. The
    // evidence keeps its timestamp, and two neighbouring lines merged into one gap would fail,
    // even the closely related ones on dominant and recessive alleles.
    EXPECT_EQ(evidences, (QStringList{
                             QStringLiteral("[00:58] Un individuo heterocigoto tiene dos alelos distintos para un carácter."),
                             QStringLiteral("[01:10] El alelo dominante se manifiesta aunque solo haya una copia del gen."),
                             QStringLiteral("[01:22] El alelo recesivo solo se manifiesta cuando hay dos copias del gen.")}));
}

TEST(StudyDocuments, GlossaryTakesDefinitionsReadTheRightWayAndNoLabels)
{
    const QString text = QStringLiteral(
        "Datos: 36 g de agua, masa molar = 18 g/mol\n"
        "Solución: n = m / M = 2 mol\n"
        "Clorofila: pigmento verde que capta la energía de la luz.\n"
        "A mole is the amount of substance that contains 6.02 × 10²³ particles.\n"
        "This number is called Avogadro's number.\n"
        "The crust is broken into large pieces called tectonic plates that float on the mantle.");
    // A student's notes and a deck: a clause after ";", "X = …", an acronym
    // with its words, a list of "X: …" lines (not a list of names), table rows
    // under their heading (not values), never a person's name.
    const QString notes = QStringLiteral(
        "- Population: all the members of one species in an area; community: all the populations in an area.\n"
        "- deflation = general fall in prices (ppl delay buying)\n"
        "In this course, STP (standard temperature and pressure) means 0 °C and 1 atm.\n"
        "- Mutualism: both species benefit. Bees and flowers.\n"
        "- Parasitism: one species benefits and the other is harmed. A tick on a dog.\n"
        "- Losers: savers, lenders, pensioners.\n"
        "Mariano José de Larra: el gran periodista del Romanticismo español.\n"
        "Unit | Size\n"
        "Nibble | 4 bits\n"
        "Water | H2O | 18 g/mol");
    const json::Object result = study_glossary::terms(
        {{QStringLiteral("p1"), QStringLiteral("Apuntes"), text}, {QStringLiteral("p2"), QStringLiteral("Notes"), notes}});
    // Both maps are keyed by the term exactly as the glossary writes it, capital included.
    // Inserting a term again replaces its earlier entry, so if the glossary lists a term twice,
    // the checks see the later one.
    QMap<QString, QString> found;
    QMap<QString, QString> quoted;
    for (const json::Value &t : result.at("terms").get_array()) {
        found.insert(str(t, "term"), str(t, "definition"));
        quoted.insert(str(t, "term"), str(t, "evidence"));
    }
    // Definitions are expected tidied: first letter raised, closing full stop added, later
    // sentences dropped. "Mutualism: both species benefit. Bees and flowers." gives "Both species
    // benefit." STP takes the words in its brackets, not the 0 °C and 1 atm that follow "means". A
    // missing term reads as an empty string from the map, so it fails here too.
    for (const auto &[term, definition] : std::vector<std::pair<const char *, const char *>>{
             {"Community", "All the populations in an area."},
             {"Deflation", "General fall in prices (ppl delay buying)."},
             {"STP", "Standard temperature and pressure."},
             {"Mutualism", "Both species benefit."},
             {"Parasitism", "One species benefits and the other is harmed."},
             {"Nibble", "4 bits."}})
        EXPECT_EQ(found.value(QString::fromUtf8(term)), QString::fromUtf8(definition)) << term;
    // Four look-alikes: a list of names after a colon, a person with a description, the heading
    // row of a table, and a row of three cells under a heading of two. "Nibble | 4 bits", which
    // fits that heading, is accepted above.
    for (const char *term : {"Losers", "Mariano José de Larra", "Unit", "Water"})
        EXPECT_FALSE(found.contains(QString::fromUtf8(term))) << term;
    // A definition may be reworded, but its evidence must be an exact piece of one of the two
    // sources.
    for (auto it = quoted.cbegin(); it != quoted.cend(); ++it)
        EXPECT_TRUE(text.contains(it.value()) || notes.contains(it.value())) << it.key().toStdString();
    // The evidence stops at the same sentence as the definition, yet keeps the bullet dash and the
    // lower-case letter that the definition loses.
    EXPECT_EQ(quoted.value(QStringLiteral("Mutualism")), QStringLiteral("- Mutualism: both species benefit."));
    EXPECT_FALSE(found.contains(QStringLiteral("Datos")));
    EXPECT_FALSE(found.contains(QStringLiteral("Solución")));
    // "This number is called…" points back to the sentence before it, so on its own it says
    // nothing that could define the term.
    EXPECT_FALSE(found.contains(QStringLiteral("Avogadro's number")));
    EXPECT_TRUE(found.contains(QStringLiteral("Clorofila")));
    EXPECT_TRUE(found.contains(QStringLiteral("Mole")));
    // The term sits inside its own definition. Taking "called tectonic plates" out of "large
    // pieces called tectonic plates that float on the mantle" leaves the text expected here, with
    // its first letter raised. "Mole" above likewise loses its article.
    EXPECT_EQ(found.value(QStringLiteral("Tectonic plates")), QStringLiteral("Large pieces that float on the mantle."));
}

// Shared words cannot settle these verdicts. Swapping "reactant" for "product" leaves the rest of
// the sentence intact and is still incorrect, while "runs out first" for "used up first" changes
// more words and is correct. In the first two rows the same wrong answer is asked about in two
// ways, and the second question names the mitochondrion that the answer replaces. Figures count
// digit by digit: 8,9 is not 9,8.
TEST(StudyDocuments, AnotherEntityInTheRelationsPlaceIsIncorrect)
{
    struct Case {
        const char *question;
        const char *reference;
        const char *answer;
        const char *verdict;
    };
    for (const Case &c : std::vector<Case>{
             {"¿Qué produce la energía de la célula?", "La mitocondria produce la energía de la célula.",
              "El núcleo produce la energía de la célula", "incorrect"},
             {"¿Qué dicen tus apuntes sobre mitocondria?", "La mitocondria produce la energía de la célula.",
              "El núcleo produce la energía de la célula", "incorrect"},
             {"¿Qué es la mitocondria?", "La mitocondria produce la energía de la célula.",
              "La mitocondria produce la energía de la célula.", "correct"},
             {"What is the limiting reactant?", "The reactant that is used up first and stops the reaction.",
              "The product that is used up first and stops the reaction.", "incorrect"},
             {"What is the limiting reactant?", "The reactant that is used up first and stops the reaction.",
              "The reactant that runs out first, which stops the reaction.", "correct"},
             {"¿Qué es la aceleración?", "El cambio de velocidad por unidad de tiempo.",
              "El cambio de distancia por unidad de tiempo.", "incorrect"},
             {"¿Cuánto vale la aceleración de la gravedad?", "Unos 9,8 m/s².", "Unos 8,9 m/s².", "incorrect"},
         }) {
        // The fields are id, question, reference and answer, in that order; swapping the last two
        // would still compile, since all are strings. The language is worked out from the
        // reference rather than from the student's answer, so a wrong or very short answer does
        // not affect it.
        const json::Object r = study_grade::grade({QStringLiteral("q0"), QString::fromUtf8(c.question),
                                                   QString::fromUtf8(c.reference), QString::fromUtf8(c.answer)},
                                                  text_analysis::languageOf(QString::fromUtf8(c.reference), Language::Spanish));
        EXPECT_EQ(str(r, "verdict"), QString::fromLatin1(c.verdict)) << c.answer;
    }
}
