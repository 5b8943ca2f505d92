// Quiz options: of the answer's kind, whole terms as the page writes them, and
// a blank that gives nothing of the answer away.
#include "server/study_page_request.h"
#include "study_generator.h"
#include "study_quiz_options.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using study_page_request::request;

namespace {

// Splits one quiz item into its parts: the text of the correct option goes out through answer, the
// texts of the others are returned in the order the item lists them. The tests below build on this
// split, most of them checking the wrong options against the right one, so a change here changes
// what they all measure.
QStringList quizOptions(const json::Value &item, QString &answer)
{
    // Filled only with options whose id differs from the correct one. If no id matched, all the
    // options would end up here and answer would keep what the caller put in it, which is why the
    // callers declare a fresh, empty answer for each item.
    QStringList out;
    // The item names its answer by id and not by position or text, so the right option is found
    // wherever it stands in the list.
    const QString correct = json::qstr(item.at("correctOptionId").get_string());
    for (const json::Value &o : item.at("options").get_array()) {
        const QString text = json::qstr(o.at("text").get_string());
        // The ids are compared, not the texts: a wrong option that repeats the answer's wording
        // still lands among the others, where the tests can catch it.
        if (json::qstr(o.at("id").get_string()) == correct)
            answer = text;
        else
            out << text;
    }
    // The answer is left out, so a size of 3 here means four options on the screen, and a size of
    // 2 means three.
    return out;
}

// Without its article, folded: "La membrana plasmática" → "membrana plasmatica".
QString bare(const QString &option)
{
    // simplified() trims the ends and turns runs of white space into one blank, so the split gives
    // no empty words in between. An empty option still gives a list of one empty word, which keeps
    // front() valid.
    QStringList words = text_analysis::fold(option).simplified().split(u' ');
    // Definite articles only, already folded to match the words. "a" and "an" stay on the option,
    // so the tests that meet them take them off with a pattern of their own. Static, so the list
    // is built once and not for each option.
    static const QStringList articles = {QStringLiteral("el"), QStringLiteral("la"), QStringLiteral("los"),
                                         QStringLiteral("las"), QStringLiteral("the")};
    // The size check keeps an option that is nothing but an article, such as "la", from becoming
    // empty. One word at most is dropped: "la membrana plasmatica" gives "membrana plasmatica",
    // and an article further inside the term stays.
    if (words.size() > 1 && articles.contains(words.front()))
        words.removeFirst();
    // Joined again with single blanks, so two spellings of a term that differ in case, accents,
    // spacing or a leading definite article compare as equal strings.
    return words.join(u' ');
}

} // namespace

// Runs several small pages through the generator and checks each wrong option against the answer
// beside it. The switches of a row add a check for that page alone; the number of options and the
// rule against forms of one word hold for every page in the table.
TEST(StudyGenerator, QuizItemsHaveThreeDistractorsOfTheAnswersKindAndNoneAFormOfIt)
{
    // The last fields have defaults, so a row gives only as many as it needs. They are filled by
    // position: to reach oneKind a row must write headings first, as "2, false, true" does.
    const struct {
        const char *name;
        const char *text;
        // The least number of items the page must yield. A size_t, so that it compares with
        // quiz.size() without mixing signed and unsigned.
        size_t atLeast;
        bool headings = false; // its headings in capitals are never options
        bool oneKind = false;  // a process ("-tion") only among processes, a thing among things
        const char *answer = nullptr;    // this answer never has
        const char *notBeside = nullptr; // an option holding this beside it
    } pages[] = {
        {"four sentences",
         "La mitocondria es el orgánulo que produce la energía de la célula. El núcleo contiene el ADN. La membrana "
         "plasmática regula el paso de sustancias. Los ribosomas sintetizan las proteínas.",
         1},
        {"forms of one word",
         "La fotosíntesis es el proceso por el que las plantas fabrican su alimento con la luz.\nLa célula "
         "fotosintética tiene muchos cloroplastos en su citoplasma.\nLas plantas fotosintetizan durante el día y "
         "respiran siempre.\nEl cloroplasto contiene la clorofila, un pigmento verde.\nLa clorofila capta la energía "
         "de la luz del sol.",
         1},
        {"english notes",
         "The heart is a muscular organ that pumps blood through the body.\nArteries carry blood away from the heart.\n"
         "Veins carry blood back to the heart.\nThe lungs add oxygen to the blood.\nThe kidneys filter the blood.",
         1},
        {"headings in capitals",
         "EL CICLO DEL AGUA\nLa evaporación convierte el agua del mar en vapor.\nLa condensación forma las nubes "
         "en el aire frío.\nLA PRECIPITACIÓN\nLa precipitación devuelve el agua a la tierra como lluvia o nieve.\n"
         "LA ESCORRENTÍA\nLa escorrentía lleva el agua de lluvia a los ríos y al mar.\nLa infiltración llena los "
         "acuíferos bajo el suelo.",
         1, true},
        {"things and processes",
         "A beaker is a glass container with a lip for pouring.\nA burette is a long glass tube with a tap that "
         "measures volumes of liquid.\nA pipette is a thin tube that moves a small volume of liquid.\nA flask is a "
         "glass container with a narrow neck.\nFiltration is the separation of an insoluble solid from a liquid.\n"
         "Evaporation is the change of a liquid into a gas below its boiling point.\nDistillation is the separation "
         "of liquids by their boiling points.\nCrystallisation is the formation of solid crystals from a solution.",
         2, false, true},
        {"a term the page gives the answer's qualifier",
         "La célula es la unidad básica de la vida.\nLas células procariotas no tienen núcleo y su ADN está libre en el "
         "citoplasma.\nLas bacterias son organismos procariotas.\nLas células eucariotas tienen un núcleo rodeado por "
         "una membrana.\nLos animales, las plantas y los hongos están formados por células eucariotas.\nTodos los "
         "seres vivos están formados por una o más células.\nLas células procariotas son más pequeñas que las células "
         "eucariotas.",
         2, false, false, "Las células procariotas", "bacterias"},
    };
    // The failed checks below are EXPECT, not ASSERT, so one bad option does not hide what the
    // other options, items and pages give; p.name in each message tells which page it was.
    for (const auto &p : pages) {
        const auto r = request(QString::fromUtf8(p.text));
        // Kept in a named variable because quiz on the next line refers into it; the bundle has to
        // outlive the loop over its items.
        const json::Object bundle = study_generator::pageBundle(r);
        const json::Array &quiz = bundle.at("quiz").at("items").get_array();
        // Comes before the loop because every other check sits inside it: a page that gave no
        // items would otherwise pass without anything being looked at.
        EXPECT_GE(quiz.size(), p.atLeast) << p.name;
        for (const json::Value &item : quiz) {
            QString answer;
            const QStringList others = quizOptions(item, answer);
            // Three wrong options and the answer make four. Printing the whole item shows at once
            // which option is missing or in excess.
            EXPECT_EQ(others.size(), 3) << p.name << ": " << item;
            for (const QString &o : others) {
                // Four capitals in a row mark a term taken from a heading, as "CICLO" or
                // "PRECIPITACIÓN" would be; \p{Lu} counts accented capitals too. A short
                // abbreviation such as "ADN" has three and does not match, nor does the single
                // capital that opens a sentence.
                EXPECT_FALSE(p.headings && o.contains(QRegularExpression(QStringLiteral("\\p{Lu}{4}"))))
                    << p.name << ": " << o.toStdString();
                // != binds tighter than &&, so this fails when exactly one of the two ends in
                // "tion". "Filtration" beside "Distillation" passes, and so does "beaker" beside
                // "flask"; "beaker" beside "Filtration" fails.
                EXPECT_FALSE(p.oneKind && o.endsWith(QLatin1String("tion")) != answer.endsWith(QLatin1String("tion")))
                    << p.name << ": " << o.toStdString() << " for " << answer.toStdString();
                // The order of the tests matters: p.answer is null on the pages that do not use
                // it, and && then stops before either pointer is turned into a string. A row that
                // sets answer must set notBeside too, since a null one becomes an empty string,
                // which every option contains.
                EXPECT_FALSE(p.answer && answer == QString::fromUtf8(p.answer) && o.contains(QString::fromUtf8(p.notBeside)))
                    << p.name << ": " << o.toStdString() << " for " << answer.toStdString();
                // The words that tell them apart: kinds of one thing share
                // their head ("células procariotas", "células eucariotas").
                QStringList aw = bare(answer).split(u' '), dw = bare(o).split(u' ');
                // Walks a copy, because the body removes words from aw itself. A word found in
                // both is dropped from both: "celulas procariotas" and "celulas eucariotas" come
                // out as "procariotas" and "eucariotas".
                for (const QString &w : QStringList(aw))
                    if (dw.removeAll(w) > 0)
                        aw.removeAll(w);
                // What is left of each term, as one string. Either can be empty: "celula" beside
                // "celula fotosintetica" leaves nothing on the first side.
                const QString a = aw.join(u' '), d = dw.join(u' ');
                // An empty side means one term is held whole in the other. Otherwise neither
                // remainder may contain the other or share its first five letters: "fotosintesis"
                // and "fotosintetica" both open with "fotos" and fail, while "procariotas" and
                // "eucariotas" give "proca" and "eucar" and pass. left(5) of a shorter word is the
                // whole word.
                EXPECT_FALSE(a.isEmpty() || d.isEmpty() || a.contains(d) || d.contains(a) || a.left(5) == d.left(5))
                    << p.name << ": " << o.toStdString() << " is a form of " << answer.toStdString();
            }
        }
    }
}

// Among names, options are of the answer's kind: the people who act in the
// notes (the analyser knows the name, or the notes open a statement with it
// and a verb of action) are never offered beside places, nor places beside
// them; too few of the kind, and the item is not made.
TEST(StudyGenerator, QuizOptionsOfANameAreSomeoneForSomeoneAndAPlaceForAPlace)
{
    // Each page mixes people and places that turn up in the same statements, so a choice made by
    // nearness on the page alone would mix them as well.
    const struct {
        const char *text;
        // Parts of names, looked for inside an option: "Urban" is found in "Pope Urban II" and
        // "Cortés" in "Hernán Cortés", so it does not matter how much of the name the option
        // takes.
        std::vector<const char *> people;
        // A name in neither list, such as "Europe" or "Triple Alianza", is not judged; add it to
        // one of them if it should count.
        std::vector<const char *> places;
    } cases[] = {
        {"Saladin retook Jerusalem in 1187 after the battle of Hattin.\nRichard the Lionheart led the Third Crusade "
         "but never took Jerusalem.\nThe crusaders captured Jerusalem in 1099 after a long siege.\nThe Fourth Crusade "
         "sacked Constantinople in 1204 instead of reaching Jerusalem.\nMerchants from Genoa shipped goods to Acre.\n"
         "Pilgrims travelled to Jerusalem from all over Europe.\n"
         "Pope Urban II called the First Crusade at Clermont in 1095.",
         {"Saladin", "Richard", "Urban"},
         {"Jerusalem", "Constantinople", "Genoa", "Acre", "Clermont", "Hattin"}},
        {"Moctezuma II recibió a Hernán Cortés en Tenochtitlan en 1519.\nCuauhtémoc defendió Tenochtitlan durante el "
         "asedio de 1521.\nLa Triple Alianza unió a Tenochtitlan, Texcoco y Tlacopan en 1428.\nLos mexicas "
         "fundaron Tenochtitlan sobre un islote del lago de Texcoco.\nCortés desembarcó en Veracruz con quinientos "
         "soldados.",
         {"Moctezuma", "Cortés", "Cuauhtémoc"},
         {"Tenochtitlan", "Texcoco", "Tlacopan", "Veracruz"}},
    };
    // No least number of items is asked for here, since an item that cannot find enough options of
    // its kind is left out of the quiz.
    for (const auto &c : cases) {
        const json::Object bundle = study_generator::pageBundle(request(QString::fromUtf8(c.text)));
        for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
            QString answer;
            // Not const, unlike in most of the other tests, because the answer is added to it on
            // the next line.
            QStringList options = quizOptions(item, answer);
            // The answer counts as one of the options here, so that a place asked for among three
            // people is caught as surely as a person among three places.
            options << answer;
            // True when at least one option holds at least one of the names. It looks at the
            // answer too, which has already been added to options, and it tells capitals from
            // small letters.
            const auto any = [&](const std::vector<const char *> &names) {
                return std::any_of(options.begin(), options.end(), [&](const QString &o) {
                    return std::any_of(names.begin(), names.end(),
                                       [&](const char *n) { return o.contains(QString::fromUtf8(n)); });
                });
            };
            // Fails only when both kinds appear in one item: "Saladin | Jerusalem | Acre | Genoa"
            // has a person and places, while "Jerusalem | Acre | Genoa | Hattin" has places alone
            // and passes.
            EXPECT_FALSE(any(c.people) && any(c.places)) << options.join(QStringLiteral(" | ")).toStdString();
        }
    }
}

// "a" or "an" before a blank agrees with one first sound only: it is blanked
// with the answer, and each option takes its own ("An _____ shows …" gave
// "apostrophe" away among "colon", "comma", "hyphen").
TEST(StudyGenerator, AnIndefiniteArticleIsBlankedWithTheAnswer)
{
    // Picked so that the first letter is not enough. "hour" opens with a vowel sound and takes
    // "an"; "unit", "European" and "one-way" are written with a vowel but open with a consonant
    // sound and take "a". "Ice" shows that a capital makes no difference.
    const struct {
        const char *word;
        const char *article;
    } words[] = {{"apostrophe", "an"}, {"colon", "a"},   {"hour", "an"},     {"unit", "a"},
                 {"umbrella", "an"},   {"European", "a"}, {"one-way", "a"},  {"Ice", "an"}};
    // Checks the rule on its own first, because the page test below uses the same function to say
    // what the right article is; a mistake in it would otherwise go unnoticed there.
    for (const auto &w : words)
        EXPECT_EQ(quiz_options::indefiniteArticle(QString::fromUtf8(w.word)), QString::fromLatin1(w.article)) << w.word;
    // Two of the six terms take "An" and four take "A", so an article left standing before the
    // blank would cut the choice down, and a single article put before every option would be wrong
    // for some.
    const json::Object bundle = study_generator::pageBundle(request(QStringLiteral(
        "An apostrophe shows either possession or a contraction in a written sentence.\n"
        "A colon introduces a list, an explanation or a quotation after a full clause.\n"
        "A hyphen joins two words into one idea, as in well-known or part-time.\n"
        "A semicolon joins two closely related sentences without a conjunction.\n"
        "A comma marks a short pause inside a sentence or between the items of a list.\n"
        "An ellipsis shows that words were left out of a quotation.")));
    // Counts the items seen, so that the test cannot pass on a page that gave no quiz.
    int items = 0;
    for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
        const QString question = json::qstr(item.at("question").get_string());
        // Matches "A _____" and "an _____" anywhere in the question. The \b keeps it from matching
        // the end of a longer word, as in "than _____", and "the _____" is allowed because "the"
        // fits any of the terms.
        EXPECT_FALSE(question.contains(QRegularExpression(QStringLiteral("\\b[Aa]n? _____")))) << question.toStdString();
        QString answer;
        QStringList options = quizOptions(item, answer);
        // The answer is added so that its article is checked along with those of the other
        // options.
        options << answer;
        for (const QString &o : options) {
            // Splits off the first word to see whether it is an article. Only the word straight
            // after it decides which one is right.
            const QStringList ws = o.split(u' ');
            // The size is tested first, so ws[1] exists whenever it is read. An option with no
            // indefinite article is left alone. For "An ellipsis" the first word becomes "an",
            // which has to equal what indefiniteArticle gives for "ellipsis".
            if (ws.size() > 1 && (ws[0].toLower() == QLatin1String("a") || ws[0].toLower() == QLatin1String("an")))
                EXPECT_EQ(ws[0].toLower(), quiz_options::indefiniteArticle(ws[1])) << o.toStdString();
        }
        ++items;
    }
    // At least one item must have gone through the checks above.
    EXPECT_GT(items, 0);
}

// A name of the notes (written with its capital inside a sentence, never in
// small letters, here or on another page of the notebook) is offered only
// among names, with its capital and without an article: never "the renoir"
// among the things a painter painted.
TEST(StudyGenerator, ANameOfTheNotebookIsNeverAnOptionAmongCommonNouns)
{
    // The page itself never writes Renoir, Monet or Degas. If one of them shows up as an option,
    // it can only have come from the notebook set below.
    study_generator::PageRequest r = request(QStringLiteral(
        "The critics mocked the painting at the first exhibition in Paris.\n"
        "The painters carried the new paint tubes outdoors to paint the light.\n"
        "The light changed the colours of the river every hour.\n"
        "Short brushstrokes gave the painting its sense of movement.\n"
        "The exhibition showed the painting beside the ballet dancers of the opera."));
    // Each of the three names stands at least once away from the start of a sentence ("and Monet",
    // "and Renoir", "Later Degas"), where its capital marks it as a name; a capital at the start
    // of a sentence would show nothing.
    r.notebook = {QStringLiteral("Claude Monet painted the harbour in 1872.\nRenoir and Monet worked at Argenteuil.\n"
                                 "Later Degas and Renoir painted dancers and cafés.")};
    const json::Object bundle = study_generator::pageBundle(r);
    for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
        QString answer;
        // Only the wrong options are examined. The answer is fetched for the message, to show what
        // the name was offered beside.
        const QStringList options = quizOptions(item, answer);
        // Lowered before the search, so "Renoir", "renoir" and "the renoir" all fail. The three
        // names are plain ASCII, which is why QLatin1String is enough here, while names with
        // accents elsewhere go through fromUtf8.
        for (const QString &o : options)
            for (const char *name : {"renoir", "monet", "degas"})
                EXPECT_FALSE(o.toLower().contains(QLatin1String(name))) << o.toStdString() << " beside " << answer.toStdString();
    }
}

// A word the notes only ever write inside a longer name ("Martín" of "San
// Martín", "Marshall" of "the Marshall Plan") is no option of its own.
TEST(StudyGenerator, APieceOfALongerNameIsNoOption)
{
    // In each text the piece is written only as part of the longer name, while the people around
    // it, such as Bolívar or Truman, do stand alone and are fair options. The piece would look
    // like one more of them.
    const struct {
        const char *text;
        const char *piece;
    } cases[] = {
        {"Simón Bolívar liberó Venezuela en 1821.\nSan Martín cruzó los Andes en 1817.\nAntonio José de Sucre venció "
         "en Ayacucho en 1824.\nMiguel Hidalgo lanzó el Grito de Dolores en 1810.\nEn 1822 Bolívar y San Martín se "
         "reunieron en Guayaquil.\nSucre fue el primer presidente de Bolivia.\nHidalgo fue fusilado en 1811.",
         "Martín"},
        {"Truman promised to help any country resisting communism.\nThe Marshall Plan gave American aid to rebuild "
         "Western Europe.\nStalin blockaded West Berlin in 1948.\nKennedy ordered a naval blockade of Cuba in 1962.\n"
         "Khrushchev agreed to remove the missiles from Cuba.\nGorbachev opened the Soviet Union to reforms.",
         "Marshall"},
    };
    for (const auto &c : cases) {
        // The bundle has to stay in a named variable: the loop below walks an array inside it.
        const json::Object bundle = study_generator::pageBundle(request(QString::fromUtf8(c.text)));
        for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
            QString answer;
            // quizOptions runs once, before the first turn of the loop, so answer is already
            // filled when the message uses it.
            for (const QString &o : quizOptions(item, answer)) {
                // Splitting gives at least one word even for an empty option, so back() on the
                // next line is valid.
                const QStringList words = o.split(u' ');
                // Looks at the last word, so an article in front does not hide the piece: "the
                // Marshall" fails just as "Marshall" does. "the Marshall Plan" ends in "Plan" and
                // passes.
                EXPECT_NE(words.back(), QString::fromUtf8(c.piece)) << o.toStdString() << " beside " << answer.toStdString();
            }
        }
    }
}

// Spanish gives "el" to a feminine singular noun whose first sound is a stressed "a". The rule is
// checked first on articleOf alone, with terms built by hand, and then on the options of a whole
// page.
TEST(StudyGenerator, AFeminineNounThatOpensWithAStressedATakesElAsAnOption)
{
    // Each row changes one condition of the rule. The plural "aguas" keeps "las"; "hambre" counts
    // because its h is silent; "arena", "aldea" and "acción" open with an "a" that is not
    // stressed. In "alta montaña" the stressed word is an adjective, so "la" stays, whereas in
    // "águila real" it is the noun. "árbol" takes "el" simply because it is masculine.
    const struct {
        const char *display;
        char gender, number;
        const char *article;
    } terms[] = {
        {"agua", 'f', 's', "el"},        {"aguas", 'f', 'p', "las"},     {"área", 'f', 's', "el"},
        {"hambre", 'f', 's', "el"},      {"águila real", 'f', 's', "el"}, {"aula", 'f', 's', "el"},
        {"arena", 'f', 's', "la"},       {"aldea", 'f', 's', "la"},      {"alta montaña", 'f', 's', "la"},
        {"casa", 'f', 's', "la"},        {"acción", 'f', 's', "la"},     {"árbol", 'm', 's', "el"},
    };
    for (const auto &t : terms) {
        // A new Term for each row, with only the display, gender and number set, so nothing
        // carries over from the row before.
        quiz_options::Term term;
        term.display = QString::fromUtf8(t.display);
        term.gender = QChar::fromLatin1(t.gender);
        term.number = QChar::fromLatin1(t.number);
        // The language is passed explicitly, since the rule belongs to Spanish. The article comes
        // back alone, without the term, and in small letters.
        EXPECT_EQ(quiz_options::articleOf(term, text_analysis::Language::Spanish), QString::fromLatin1(t.article)) << t.display;
    }
    // Through the page: water offered as an option is "el agua", never "la agua".
    const json::Object bundle = study_generator::pageBundle(request(QStringLiteral(
        "La fotosintesis es el proceso por el que las plantas fabrican glucosa a partir de agua y dioxido de carbono "
        "usando la luz del sol. Ocurre en los cloroplastos, que contienen clorofila. La respiracion celular es el "
        "proceso que libera la energia de la glucosa en las mitocondrias. Las mitocondrias son los organulos donde se "
        "produce la respiracion celular.")));
    // The page writes "agua" only in "a partir de agua", with no article to copy, so an article on
    // that option has to be worked out.
    for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
        QString answer;
        // The call fills answer before << appends it, so the list ends with the correct option
        // after the wrong ones.
        const QStringList options = quizOptions(item, answer) << answer;
        for (const QString &o : options)
            EXPECT_FALSE(o.toLower() == QLatin1String("la agua")) << options.join(QStringLiteral(" | ")).toStdString();
    }
}

// Gathers every answer, option and card heading that a page produces and compares each, without
// its article, with the words barred for that page. The match is on the whole term, so a longer
// term that merely contains a barred word is not rejected.
TEST(StudyGenerator, AWordAboutTheNotesThemselvesIsNeverAnAnswerAnOptionOrACardsConcept)
{
    // A barred term led by a word that bare does not strip needs an entry of its own: "this
    // lesson" stands beside "lesson", and "esta guia de estudio" beside "guia de estudio". An
    // entry with a capital or an accent might never match, as it is compared with folded text.
    const struct {
        const char *text;
        QStringList never; // folded, without an article
    } cases[] = {
        {"The Republic was a state in which power belonged to the citizens.\nThe word comes from the Latin res "
         "publica.\nThe table shows the main offices of the Republic.\nThe consuls led the army and ran the state.\n"
         "The Senate was a council of former magistrates who sat for life.\nThe tribunes protected the plebeians "
         "against the magistrates.\nThe dictator held supreme power for six months.\nThe plebeians were the "
         "common citizens of Rome.",
         {QStringLiteral("word"), QStringLiteral("table")}},
        {"Paso 1: se elige la cadena principal, que es la más larga y la que tiene más carbonos.\nPaso 2: se numera "
         "la cadena desde el extremo más cercano a un radical.\nUn radical es un grupo de átomos que resulta de "
         "quitar un hidrógeno a un hidrocarburo.\nEl benceno es el hidrocarburo aromático más sencillo.\nLos alcanos "
         "son hidrocarburos con enlaces simples.\nEl petróleo es una mezcla de hidrocarburos que se separa por "
         "destilación.",
         {QStringLiteral("paso")}},
        // A word about the notes labelling a remark; a title over a statement
        // of its own; a label over a list of three phrases.
        {"El Romanticismo es un movimiento artístico y cultural del siglo XIX.\nOjo: no confundir el Romanticismo "
         "con lo romántico en el sentido de amoroso.\nEl subjetivismo es la expresión de los sentimientos del "
         "autor.\nLa evasión es la huida de una realidad que decepciona.\nEl nacionalismo es el interés por las "
         "tradiciones de cada pueblo.\nEl costumbrismo es la descripción de las costumbres de la época.\nEl "
         "subjetivismo, la evasión y el nacionalismo son los rasgos del Romanticismo.",
         {QStringLiteral("ojo")}},
        {"Teoría\nEl suceso contrario de A, que se escribe Ā, ocurre cuando no ocurre A.\nUn suceso es cualquier "
         "subconjunto del espacio muestral.\nEl espacio muestral es el conjunto de todos los resultados posibles de "
         "un experimento aleatorio.\nUn experimento aleatorio es aquel cuyo resultado no se puede predecir.\nLa "
         "regla de Laplace da la probabilidad de un suceso cuando los resultados del espacio muestral son "
         "equiprobables.\nDos sucesos incompatibles no pueden ocurrir en el mismo experimento aleatorio.\nLa regla "
         "de Laplace solo vale para resultados equiprobables.\nConsecuencias: fin del Antiguo Régimen en Francia, ascenso de la burguesía y difusión del "
         "liberalismo por Europa.",
         {QStringLiteral("teoria"), QStringLiteral("consecuencias")}},
        // The document itself, by the name of its kind.
        {"The Crusades were a series of religious wars.\nThis lesson covers the causes of the wars.\nThe lesson ends "
         "with the effects on trade.\nThe crusaders captured Jerusalem in 1099.\nThe Knights Templar protected the "
         "pilgrims on the roads.\nThe pope promised indulgences to the crusaders.",
         {QStringLiteral("lesson"), QStringLiteral("this lesson")}},
        {"La guía de estudio resume el tema de la respiración.\nLa faringe es un conducto que comparten el aparato "
         "digestivo y el respiratorio.\nLa laringe contiene las cuerdas vocales.\nLa tráquea se divide en dos "
         "bronquios.\nLos alvéolos son pequeños sacos rodeados de capilares.\nEl diafragma es un músculo de la "
         "respiración.\nEsta guía de estudio termina con la laringe.",
         {QStringLiteral("guia de estudio"), QStringLiteral("guia"), QStringLiteral("esta guia de estudio")}},
    };
    for (const auto &c : cases) {
        const json::Object bundle = study_generator::pageBundle(request(QString::fromUtf8(c.text)));
        const json::Array &quiz = bundle.at("quiz").at("items").get_array();
        // Two items at least, so that the page is known to have real terms to ask about and the
        // barred words were not avoided by making no quiz.
        EXPECT_GE(quiz.size(), 2u) << c.text;
        // One list for the quiz and the cards together, because the same words are barred from
        // both.
        QStringList seen;
        for (const json::Value &item : quiz) {
            QString answer;
            // The first << appends the whole list of wrong options, the second the answer, which
            // the call has filled by then.
            seen << quizOptions(item, answer) << answer;
        }
        // A card's heading is the concept it asks about, so it is held to the same rule as an
        // option.
        for (const json::Value &item : bundle.at("cards").at("items").get_array())
            seen << json::qstr(item.at("heading").get_string());
        // bare turns "The word" into "word" and "Teoría" into "teoria", the form in which the
        // barred terms are written. The page text goes into the message because one list may fail
        // for several pages.
        for (const QString &s : seen)
            EXPECT_FALSE(c.never.contains(bare(s))) << s.toStdString() << " in\n" << c.text;
    }
}

TEST(StudyGenerator, BlanksAskForOneTermWholeNeverAnyMemberOfAClassAPieceOfANameOrALineThatIntroducesAList)
{
    // Several of the pages are raw notes with arrows, headings, page footers and speaker notes,
    // since blanks go wrong more easily there than in full sentences.
    const struct {
        const char *text;
        std::vector<const char *> never; // no quiz question holds this, nor an option is it
        bool quizzed = true;             // the page gets a question (the notes' page may get none)
    } cases[] = {
        {"Todos los seres vivos están formados por una o más células.\nLas bacterias son organismos procariotas sin "
         "núcleo.\nLos animales son seres vivos pluricelulares.\nLas células procariotas no tienen núcleo.\nLas "
         "células eucariotas tienen núcleo y orgánulos.\nLa membrana plasmática rodea la célula.",
         {"Todos _____"}},
        // Pages of the team's set whose quizzes had these.
        {"The specific response\nThe third line of defence is specific: lymphocytes recognise one particular "
         "pathogen.\nAn antigen is a molecule on the surface of a pathogen that the immune system recognises "
         "as foreign.\nB lymphocytes make antibodies, proteins that bind to one antigen and mark the "
         "pathogen for destruction.\nT lymphocytes kill body cells that are already infected.\nMemory cells "
         "stay in the blood after an infection, so a second infection by the same pathogen is fought much "
         "faster.\nA vaccine contains a dead or weakened pathogen, or one of its antigens, so the body makes "
         "memory cells without getting ill.\nEdward Jenner made the first vaccine, against smallpox, in "
         "1796.\nSpeaker notes\nShow the antibody animation here. Remind them the worksheet is due Friday.",
         {"T _____", "B _____"}},
        {"Year 8 Biology | Revision guide | Topic 4: Digestion\nA balanced diet\nA balanced diet contains "
         "the right amounts of carbohydrates, proteins, fats, vitamins, minerals, fibre and "
         "water.\nCarbohydrates: the main source of energy\nProteins: growth and repair of cells\nFibre "
         "keeps food moving through the intestines and prevents constipation.\nVitamin C deficiency causes "
         "scurvy, a disease in which the gums bleed.\nIodine test: starch turns iodine solution from "
         "orange-brown to blue-black.\nBiuret test: protein turns biuret solution from blue to "
         "purple.\nPractice questions on the back - answers in class on Friday.\nRiverside Academy - Science "
         "Dept - page 3 of 3",
         {"_____ C "}},
        {"Pintura: novedades\nLa perspectiva lineal crea la ilusión de profundidad con líneas que se juntan "
         "en un punto de fuga.\nBrunelleschi descubrió las reglas de la perspectiva hacia 1420.\nEl sfumato "
         "es una técnica que difumina los contornos con capas muy finas de pintura.\nLa pintura al óleo, que "
         "seca despacio, permitía corregir y dar más detalle que el temple.\nLas figuras se colocan en "
         "composiciones triangulares, equilibradas y simétricas.\nLeonardo da Vinci pintó La Gioconda usando "
         "el sfumato.\nNotas del orador:\nProyectar La Gioconda a pantalla completa. Recordar que el "
         "comentario de la lámina es para el jueves.",
         {"fuga"}},
        {"TEORÍA DEL CONOCIMIENTO\n- 2 tipos de conocimiento (uno x cada mundo):\n  • doxa = opinión → del "
         "mundo sensible → imaginación (eikasía) + creencia (pístis)\n  • epistéme = ciencia → del mundo "
         "inteligible → razonamiento matemático (diánoia) + intelección (nóesis)\n- reminiscencia "
         "(anámnesis): conocer = recordar. El alma ya vio las Ideas antes de nacer y al encarnarse las "
         "olvida → los sentidos \"despiertan\" el recuerdo\n- ej. del Menón: Sócrates hace q un esclavo sin "
         "estudios resuelva un problema de geometría solo con preguntas → prueba de q ya lo sabía\n- método: "
         "DIALÉCTICA = ascenso de la razón desde las hipótesis hasta las Ideas y hasta la Idea de Bien\nMITO "
         "DE LA CAVERNA (libro VII de la República)\n- prisioneros encadenados desde niños, solo ven sombras "
         "en la pared → creen q eso es la realidad\n- uno se libera y sale, le duele la luz → poco a poco ve "
         "las cosas reales y al final el sol\n- sol = Idea de Bien; sombras = mundo sensible; salir = "
         "proceso de educación (paideia)\n- vuelve a liberar a los demás → se ríen de él y quieren matarlo "
         "(= alusión a Sócrates!!)\n- sentido del mito: educativo, político (el filósofo debe gobernar) y "
         "del conocimiento\ncomentario de texto del mito para el viernes → ejercicios 1-4 de la pág. 64",
         {"tipos de _____"}, false},
        {"HIST 110 · Ancient Mediterranean — Study Guide 3: The Roman Republic (509–27 BC)\nPART 6 — THE "
         "CRISIS OF THE REPUBLIC (133–60 BC)\nConquest made the elite immensely rich, but it ruined many "
         "small farmers, who served for years in the legions while their farms were neglected.\nTheir land "
         "was bought up for latifundia, large estates worked by slaves brought from the conquered "
         "lands.\nThe ruined farmers drifted to Rome, where they formed a poor and restless urban crowd.\nIn "
         "133 BC the tribune Tiberius Gracchus proposed to give public land to the landless poor; he was "
         "killed by a group of senators and their supporters.\nHis brother Gaius Gracchus, tribune in 123 "
         "and 122 BC, took up the same programme and added cheap grain for the urban poor; he died in the "
         "violence of 121 BC.\nFrom then on politicians split into two groups: the optimates, who defended "
         "the authority of the Senate, and the populares, who sought power through the assemblies and the "
         "support of the people.\nIn 107 BC the consul Marius began recruiting landless men into the army; "
         "because these soldiers expected land from their general when they retired, they were more loyal to "
         "him than to the state.\nThe Social War (91–88 BC) was fought by Rome's Italian allies, who "
         "demanded citizenship; Rome won the war but had to grant it.\nIn 88 BC Sulla marched on Rome with "
         "his army, something no general had done before, and later made himself dictator.\nIn 73–71 BC a "
         "slave revolt led by the gladiator Spartacus was crushed by Crassus and Pompey.\nWestbrook High "
         "School · Social Studies Dept. · page 6 of 7",
         {"CRISIS OF _____", "REPUBLIC"}},
        {"CAUSES\n1) demand-pull = \"too much money chasing too few goods\" → AD grows faster than the "
         "economy can produce\n   - e.g. big govt spending, tax cuts, easy credit, consumer boom\n2) "
         "cost-push = costs of production ↑ (oil, wages, raw materials) → firms pass it on → prices ↑\n   - "
         "e.g. 1970s oil shocks (OPEC) → inflation + unemployment at the same time = stagflation\n3) money "
         "supply → quantity theory: MV = PQ (M money, V velocity, P price level, Q real output)\n   - if V "
         "and Q ≈ constant, ↑M → ↑P\n   - Friedman: \"inflation is always and everywhere a monetary "
         "phenomenon\"\n- hyperinflation = extremely high inflation, usually > 50% a MONTH\n   - Germany "
         "1923 (Weimar): workers paid twice a day, wheelbarrows of cash\n   - Zimbabwe 2008–09: 100 trillion "
         "dollar note\n   - cause: govt prints money to pay its bills\n- wage-price spiral = prices ↑ → "
         "workers ask for ↑ wages → costs ↑ → prices ↑ again → ...\n- expectations matter!! if ppl expect "
         "inflation they ask for raises now → it becomes self-fulfilling",
         {"→", " = "}, false},
    };
    for (const auto &c : cases) {
        const json::Object bundle = study_generator::pageBundle(request(QString::fromUtf8(c.text)));
        const json::Array &quiz = bundle.at("quiz").at("items").get_array();
        // Only pages marked as quizzed must give an item. For the others an empty quiz is
        // accepted, but any item they do give goes through the same checks below.
        if (c.quizzed)
            EXPECT_FALSE(quiz.empty()) << c.text;
        for (const json::Value &item : quiz) {
            // The question as the student sees it, with five underscores where the answer was; the
            // barred pieces spell the blank in the same way.
            const QString question = json::qstr(item.at("question").get_string());
            QString answer;
            const QStringList options = quizOptions(item, answer) << answer;
            // One list serves two checks: a piece is searched for anywhere in the question, but an
            // option has to equal it whole to fail.
            for (const char *n : c.never) {
                // Capitals count here. "REPUBLIC" catches a question built from the heading about
                // the crisis of the republic, while a sentence that writes "Republic" is still
                // allowed.
                EXPECT_FALSE(question.contains(QString::fromUtf8(n))) << question.toStdString();
                // bare is applied to the option first, so "la fuga" and "Fuga" are both compared
                // as "fuga".
                for (const QString &o : options)
                    EXPECT_NE(bare(o), QString::fromUtf8(n)) << question.toStdString();
            }
        }
    }
}

// Options of the answer's kind: the terms the page writes side by side with
// it first; never a subject taken with its verb ("Weathering breaks") as an
// answer or an option.
TEST(StudyGenerator, QuizOptionsComeFromTheAnswersOwnRunAndAreNeverAVerbForm)
{
    // The fields are not compared in the same way. The run holds folded terms without an article,
    // because it is matched through bare; never and neverAsked are matched as written, which is
    // why both "the Saladin" and "The Saladin" are listed. The last two fields have defaults, and
    // an empty list or a null pointer switches its check off.
    const struct {
        const char *text;
        std::vector<const char *> run;   // an item's answer among these has two options among them
        std::vector<const char *> never; // no option or answer holds these words
        std::vector<const char *> apart = {}; // never two of these in one item (forms of one word)
        const char *neverAsked = nullptr;     // no question holds this (a term cut from its name)
    } cases[] = {
        {"Unidades exteriores a la Meseta\nFuera de la Meseta están los Pirineos, las Cordilleras Béticas y los "
         "Montes Vascos.\nLos Pirineos separan la península de Francia; su pico más alto es el Aneto.\nLas "
         "Cordilleras Béticas recorren el sur y el este de Andalucía; en ellas está el Mulhacén, el pico más alto "
         "de la península.\nLos Montes Vascos unen los Pirineos con la Cordillera Cantábrica.\nLas depresiones "
         "son zonas hundidas entre montañas:\n• Depresión del Ebro, entre los Pirineos y el Sistema Ibérico.\n• "
         "Depresión del Guadalquivir, entre Sierra Morena y las Cordilleras Béticas.",
         {"pirineos", "cordilleras beticas", "montes vascos"}, {}},
        {"How sedimentary rock forms\nSediment turns into rock in five steps:\n1. Weathering breaks rock into small "
         "pieces.\n2. Erosion carries the pieces away by water or wind.\n3. Deposition drops the sediment in "
         "layers at the bottom of a lake.\n4. Compaction squeezes the layers under the weight of new sediment.\n5. "
         "Cementation glues the grains together with dissolved minerals.\nSandstone, shale and limestone are "
         "common sedimentary rocks.",
         {}, {"breaks", "squeezes", "glues"}},
        // A form of a short answer is no option beside it.
        {"Storing data\nComputers store all data as binary digits, or bits, each of which is either 0 or 1.\nA bit is "
         "the smallest unit of data; 8 bits make a byte.\nA byte holds one character of text, such as a letter or a "
         "digit.\nA nibble is half a byte, that is 4 bits.",
         {}, {}, {"bit", "bits"}},
        // A term is never cut from the name that completes it.
        {"La ley de Ohm\nLa ley de Ohm relaciona la tensión, la intensidad y la resistencia de un circuito.\nLa tensión "
         "se mide en voltios y la intensidad se mide en amperios.\nLa resistencia se mide en ohmios con un "
         "polímetro.",
         {}, {}, {}, "_____ de Ohm"},
        {"The Schlieffen Plan aimed to defeat France quickly before turning on Russia.\nThe plan failed at the Battle "
         "of the Marne in 1914.\nThe Western Front became a line of trenches from the Channel to Switzerland.\nThe "
         "USA joined the war in 1917.\nAustria-Hungary declared war on Serbia in July 1914.",
         {}, {"The Austria-Hungary", "the Austria-Hungary"}, {}, "_____ of the Marne"},
        // A person takes no article beside a term that has one, and keeps
        // the capital of the name; a span of time alone is no option.
        {"La poesía modernista\nRubén Darío publicó Azul en 1888 y abrió el camino a la nueva poesía.\nEl modernismo "
         "buscó la belleza y la musicalidad del verso.\nEl simbolismo influyó en la poesía de Darío durante muchos "
         "años.\nEl parnasianismo aportó el gusto por la forma perfecta.\nEl exotismo llevó los poemas a lugares "
         "lejanos y a épocas remotas.\nEl cisne es el símbolo de la belleza en los poemas de Darío.\nLos años "
         "finales del siglo trajeron el cansancio de la vida moderna.\nAmado Nervo escribió poemas místicos durante "
         "años.",
         {}, {"El rubén", "el rubén", "El Rubén", "el Rubén", "El amado", "el amado", "Los años", "los años"}},
        {"The Crusades\nRichard led the Third Crusade against Saladin.\nThe crusaders travelled to the Holy Land over "
         "many years.\nThe knights built castles along the coast.\nThe pilgrims visited Jerusalem.\nThe merchants of "
         "Venice grew rich from the years of war.\nSaladin retook Jerusalem in 1187.",
         {}, {"the Richard", "The Richard", "the richard", "the Saladin", "The Saladin", "The years", "the years"}},
    };
    for (const auto &c : cases) {
        const json::Object bundle = study_generator::pageBundle(request(QString::fromUtf8(c.text)));
        const json::Array &quiz = bundle.at("quiz").at("items").get_array();
        // Counts the items whose answer belongs to the run, so that a page with a run must ask
        // about it at least once.
        int inRun = 0;
        for (const json::Value &item : quiz) {
            const QString question = json::qstr(item.at("question").get_string());
            QString answer;
            // Kept apart from the answer because the run is judged on the wrong options alone;
            // counting the answer in would make the demand weaker by one.
            const QStringList others = quizOptions(item, answer);
            // Adds the answer to a copy and leaves others as it was. The checks on never and apart
            // use this full list, since neither an answer nor an option may break them.
            const QStringList options = QStringList(others) << answer;
            // Looks inside the text of each option, so "breaks" catches "Weathering breaks" as
            // well as the verb alone.
            for (const char *w : c.never)
                for (const QString &text : options)
                    EXPECT_FALSE(text.contains(QString::fromUtf8(w))) << question.toStdString();
            // Counts how many of the forms are present as whole options, in any case. "bit"
            // without "bits" gives 1 and passes; both together give 2 and fail. With an empty list
            // the count is 0 and the check passes.
            EXPECT_LT(std::count_if(c.apart.begin(), c.apart.end(),
                                    [&](const char *w) { return options.contains(QString::fromUtf8(w), Qt::CaseInsensitive); }),
                      2)
                << question.toStdString();
            // The pointer is null on the pages that do not use it, so it is tested before it is
            // turned into a string.
            if (c.neverAsked)
                EXPECT_FALSE(question.contains(QString::fromUtf8(c.neverAsked))) << question.toStdString();
            // True when a text, folded and without its article, equals a term of the run: "las
            // Cordilleras Béticas" matches "cordilleras beticas". On a page with no run it is
            // always false.
            const auto member = [&](const QString &o) {
                return std::any_of(c.run.begin(), c.run.end(), [&](const char *r) { return bare(o) == QString::fromUtf8(r); });
            };
            // The rest of the loop applies only to answers from the run. An item about something
            // else on the page has passed its checks by now and may take its options from
            // elsewhere.
            if (!member(answer))
                continue;
            ++inRun;
            // The run on the page about the mountains has three terms, so an item that asks for
            // the Pirineos must offer both the Cordilleras Béticas and the Montes Vascos.
            EXPECT_GE(std::count_if(others.begin(), others.end(), member), 2) << question.toStdString();
        }
        // Without this, a page whose quiz never asked about the run would skip the check above for
        // every item and still pass.
        if (!c.run.empty())
            EXPECT_GT(inRun, 0) << c.text;
    }
}

// Siblings of the answer come first: the terms the page names with its head
// and other words, though no list puts them side by side; never a label with
// what follows it ("Infrared: skin").
TEST(StudyGenerator, QuizOptionsAreTheAnswersSiblingsByTheirHeadAndNeverALabelledLine)
{
    // Each kind of triangle has a line to itself, so only the shared word "triangle" ties them
    // together. The line that opens with "Perimeter:" is there to tempt the generator into
    // offering a label with its text.
    const json::Object bundle = study_generator::pageBundle(request(QStringLiteral(
        "An equilateral triangle has three equal sides and three equal angles.\n"
        "An isosceles triangle always shows two equal sides and two equal angles.\n"
        "A scalene triangle is drawn with three sides of different lengths.\n"
        "A rhombus keeps four equal sides but its angles need not be right angles.\n"
        "Perimeter: the distance around the outside of a shape.\n"
        "A trapezium needs only one pair of parallel sides.\n"
        "The area of a shape measures the surface inside its sides.")));
    // Small letters and no article, the form that the answer has once bare and the pattern below
    // have worked on it.
    const QStringList triangles{QStringLiteral("equilateral triangle"), QStringLiteral("isosceles triangle"),
                                QStringLiteral("scalene triangle")};
    int asked = 0;
    for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
        QString answer;
        const QStringList others = quizOptions(item, answer);
        // A colon is enough to tell a labelled line from a term, as no term on this page contains
        // one.
        for (const QString &o : others)
            EXPECT_FALSE(o.contains(u':')) << o.toStdString();
        // bare leaves "a" and "an" in place, so they are taken off here: "An isosceles triangle"
        // becomes "isosceles triangle". The blank in the pattern keeps a word such as "angle"
        // whole.
        const QString a = bare(answer).remove(QRegularExpression(QStringLiteral("^an? ")));
        // Items about the rhombus, the perimeter or another term have no such siblings and are not
        // judged further.
        if (!triangles.contains(a))
            continue;
        ++asked;
        // Each of the other two triangles must be among the wrong options, in any order. endsWith
        // is used because an option may still carry "a" or "an" after bare: "a scalene triangle"
        // ends with "scalene triangle".
        for (const QString &t : triangles)
            if (t != a)
                EXPECT_TRUE(std::any_of(others.begin(), others.end(), [&](const QString &o) { return bare(o).endsWith(t); }))
                    << t.toStdString() << " not offered beside " << answer.toStdString();
    }
    // At least one question must have been about a triangle, otherwise the check on siblings never
    // ran.
    EXPECT_GT(asked, 0);
}


// Two siblings of the answer make an item of their own: no third option of
// another kind beside them.
TEST(StudyGenerator, TwoSiblingsOfTheAnswerAreItsOnlyOptions)
{
    // The page has three kinds of "erupciones" and also other subjects, such as the magma chamber,
    // the flows and the crater, from which a third option could be filled up. The test is that
    // none of them is used for that.
    const json::Object bundle = study_generator::pageBundle(request(QStringLiteral(
        "Las erupciones explosivas lanzan ceniza y rocas muy alto sobre el volcán.\n"
        "Las erupciones efusivas dejan salir lava fluida durante semanas.\n"
        "Las erupciones freáticas ocurren cuando el magma convierte en vapor el agua del suelo.\n"
        "La cámara magmática está bajo el volcán y lo alimenta de roca fundida.\n"
        "Las coladas piroclásticas bajan por las laderas a cientos de kilómetros por hora.\n"
        "El cráter de la cumbre guarda a veces un lago cuando el volcán se calma.\n"
        "Las erupciones explosivas son más peligrosas que las erupciones efusivas.")));
    // Folded like the output of bare, hence "freaticas" without its accent.
    const QStringList kinds{QStringLiteral("erupciones explosivas"), QStringLiteral("erupciones efusivas"),
                            QStringLiteral("erupciones freaticas")};
    int asked = 0;
    for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
        QString answer;
        const QStringList others = quizOptions(item, answer);
        // The same steps for the answer and for the options, so that both are compared with kinds
        // in one form.
        const auto kindOf = [&](const QString &o) {
            return bare(o).remove(QRegularExpression(QStringLiteral("^an? ")));
        };
        // Only items that ask for one of the three eruptions have exactly two siblings, so the
        // others are passed over.
        if (!kinds.contains(kindOf(answer)))
            continue;
        ++asked;
        // Two here, not the three that the first test asks for: the answer and its two siblings
        // make a complete item of three options.
        EXPECT_EQ(others.size(), 2) << others.join(QStringLiteral(" | ")).toStdString();
        // With the size checked above, this makes sure that the two places went to eruptions and
        // not to another term of the page.
        for (const QString &o : others)
            EXPECT_TRUE(kinds.contains(kindOf(o))) << o.toStdString() << " beside " << answer.toStdString();
    }
    // Guards against a quiz with no question about the eruptions, for which nothing above would
    // have been checked.
    EXPECT_GT(asked, 0);
}

// Terms a short page defines as things of one class are each other's
// options: a page of definitions still gets its quiz.
TEST(StudyGenerator, TermsDefinedAsThingsOfOneClassAreEachOthersOptions)
{
    // Two terms are defined with the same class word, "proceso", and a third, the mitochondria,
    // with another, "organulos". The two processes share no head and no list, so the class in
    // their definitions is what links them.
    const json::Object bundle = study_generator::pageBundle(request(QStringLiteral(
        "La fotosintesis es el proceso por el que las plantas fabrican glucosa a partir de agua y dioxido de carbono "
        "usando la luz del sol. Ocurre en los cloroplastos, que contienen clorofila. La respiracion celular es el "
        "proceso que libera la energia de la glucosa en las mitocondrias. Las mitocondrias son los organulos donde se "
        "produce la respiracion celular.")));
    // Must hold exactly two terms: the sibling is found below by swapping index 0 and 1.
    const QStringList processes{QStringLiteral("fotosintesis"), QStringLiteral("respiracion celular")};
    int asked = 0;
    for (const json::Value &item : bundle.at("quiz").at("items").get_array()) {
        QString answer;
        const QStringList others = quizOptions(item, answer);
        // Also needed by the index sum below: for a term that is not in the list indexOf gives -1,
        // and 1 minus that is 2, past the end.
        if (!processes.contains(bare(answer)))
            continue;
        ++asked;
        // Picks the other process. For the answer "La respiracion celular" bare gives "respiracion
        // celular", at index 1, and 1 - 1 = 0 gives "fotosintesis".
        const QString sibling = processes.at(1 - processes.indexOf(bare(answer)));
        // One of the wrong options has to be the sibling, wherever it stands in the list. What the
        // remaining options are is left open, as the page defines only two processes.
        EXPECT_TRUE(std::any_of(others.begin(), others.end(), [&](const QString &o) { return bare(o) == sibling; }))
            << sibling.toStdString() << " not offered beside " << answer.toStdString();
    }
    // The page must have asked for one of the two processes at least once, which also shows that a
    // page this short still gets a quiz.
    EXPECT_GT(asked, 0);
}
