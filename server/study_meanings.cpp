/*
 * Relates single words of a text, in English and Spanish, by what they say: whether two share a
 * meaning, name the same act, are opposites or grow from one word, and what number, ordinal or
 * month a word stands for. The word lists below are turned, on first use, into lookup tables that
 * do not change afterwards. Most lookups go by root, not spelling: a word is folded, cut to its
 * root, then replaced by the name of its meaning group through commonRoot. Opposites are keyed by
 * those group names, so a root has to pass through commonRoot before opposite can find it. Acts go
 * by another way, with verbLemma first taking irregular verb forms back to their infinitive.
 * Number words and fixed phrases are compared as folded words, with no root taken.
 */
#include "study_meanings.h"

#include "text/text_analysis.h"
#include "text/text_language.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace study_meanings {

namespace {

// Each line: words of one meaning, the first one naming the group.
const char *const kSameMeaning[] = {
    // English
    "produce produces produced create creates created generate generates generated",
    "cause causes caused provoke provokes provoked trigger triggers triggered",
    "increase increases increased raise raises raised rise rises boost boosts grow grows",
    "decrease decreases decreased reduce reduces reduced lower lowers lowered diminish diminishes decline declines fall falls fell drop drops dropped "
    "cut cuts lessen lessens lessened",
    "kill kills killed destroy destroys destroyed",
    "break breaks split splits",
    "turn turns turned convert converts converted transform transforms transformed",
    "oppose opposes opposed resist resists resisted",
    "big bigger biggest large larger largest huge",
    "small smaller smallest little tiny",
    "maximum largest greatest",
    "fast faster fastest quick quicker quickly rapid rapidly",
    "near nearer nearest closer closest",
    "far farther farthest distant",
    "begin begins began start starts started",
    "finish finishes finished end ends ended",
    "join joins joined unite unites united unify unifies unified connect connects connected link links linked",
    "stick sticks attach attaches attached bind binds",
    "support supports supported sustain sustains sustained",
    "environment habitat",
    "unemployment joblessness",
    "need needs needed require requires required",
    "contain contains contained include includes included",
    "show shows showed display displays displayed",
    "fight fights fought combat battle battles",
    "collect collects collected gather gathers gathered",
    "release releases released secrete secretes secreted discharge discharges discharged",
    "attack attacks attacked assault assaults assaulted raid raids raided",
    "spread spreads extend extends extended",
    "stop stops stopped halt halts halted prevent prevents prevented block blocks blocked",
    "defeat defeats defeated beat beats beaten overcome overcomes overcame win wins won",
    "replace replaces replaced substitute substitutes substituted",
    "let lets allow allows allowed enable enables enabled permit permits permitted",
    // Spanish
    "producir produce producen produjo producido producida producidos producidas generar genera generan generado "
    "crear crea crean creado creada provocar provoca provocan provocado causar causa causan causado originar "
    "origina originan",
    "aumentar aumenta aumentan aumento subir sube suben incrementar incrementa elevar eleva crecer crece crecen",
    ("disminuir disminuye disminuyen reducir reduce reducen redujo bajar baja bajan descender desciende decrecer "
     "decrece"),
    "cercano cercana cercanos cercanas proximo proxima proximos proximas",
    "lejano lejana lejanos lejanas alejado alejada alejados alejadas distante distantes",
    "rapido rapida rapidos rapidas rapidamente rapidez veloz deprisa",
    "lento lenta lentos lentas despacio",
    "grande grandes enorme enormes",
    "pequeno pequena pequenos pequenas diminuto diminuta",
    "matar mata matan destruir destruye destruyen eliminar elimina eliminan",
    "romper rompe rompen",
    "transformar transforma transforman convertir convierte convierten",
    "nacer nace nacio surgir surge surgio aparecer aparece aparecio",
    "fundar funda fundo fundado fundada instituir establecer establecio",
    "empezar empieza empezo comenzar comienza comenzo iniciar inicia inicio",
    "terminar termina termino acabar acaba acabo finalizar finaliza concluir concluye",
    "luchar lucha luchan combatir combate combaten pelear",
    "unir une unen juntar junta conectar conecta enlazar enlaza",
    "gobernar gobierna gobiernan mandar manda mandan regir rige",
    "recordar recuerda acordarse acuerda",
    "difundir difunde difundio extender extiende propagar propaga",
    "contener contiene contienen incluir incluye incluyen",
    "buscar busca buscan buscaba buscaban perseguir persigue persiguen perseguia perseguian",
    "necesitar necesita necesitan requerir requiere requieren",
    "distinto distinta distintos distintas diferente diferentes",
    "liberar libera liberan libero soltar suelta sueltan desprender desprende desprenden segregar segrega segregan",
    "ataque ataques atacar ataca atacan asalto asaltos asaltar asalta asaltan",
    "poco poca pocos pocas escaso escasa escasos escasas",
    "derrotar derrota derrotan derroto derrotado vencer vence vencen vencio vencido batir ganar gana ganan gano ganaron",
    "dirigir dirige dirigen dirigio dirigido encabezar encabeza encabezan encabezo liderar lidera lideran lidero",
    "sustituir sustituye sustituyen sustituyo reemplazar reemplaza reemplazan reemplazo",
    "clero eclesiastico eclesiasticos",
    "permitir permite permiten permitio permitieron permitido permitida dejar deja dejan dejo dejaron",
};

// Each line: an act, the verbs that name it and their nouns, in English and
// Spanish; the first word names the act. A form that is another verb's as
// well stays out ("found", which the analyser reads as "find"). Words joined by "+" are a phrase
// whose first word is a verb in any of its forms ("made public", "dio a
// conocer").
const char *const kSameAct[] = {
    "kill kills killed killing assassinate assassinates assassinated assassination murder murders murdered execute "
    "executes executed execution slay slays slew slain "
    "matar mata matan mato mataron matado matada asesinar asesina asesinan asesino asesinaron asesinado asesinada "
    "asesinato ejecutar ejecuta ejecutan ejecuto ejecutaron ejecutado ejecutada ejecucion",
    "publish publishes published publication present presents presented presentation issue issues issued "
    "make+public bring+out "
    "publicar publica publican publico publicaron publicado publicada publicacion presentar presenta presentan "
    "presento presentaron presentado presentada presentacion dar+a+conocer sacar+a+la+luz",
    "founded founds founding foundation establish establishes established establishment create creates created "
    "creation set+up "
    "fundar funda fundan fundo fundaron fundado fundada fundacion establecer establece establecen establecio "
    "establecieron establecido establecida crear crea crean creo crearon creado creada creacion instituir instituyo",
    "invent invents invented invention devise devises devised develop develops developed create creates created "
    "come+up+with "
    "inventar inventa inventan invento inventaron inventado inventada invencion idear ideo idearon ideado "
    "ideada desarrollar desarrolla desarrollan desarrollo desarrollaron desarrollado desarrollada crear crea crean "
    "creo crearon creado creada",
    "capture captures captured seize seizes seized take takes took taken conquer conquers conquered conquest arrest "
    "arrests arrested "
    "capturar captura capturan capturo capturaron capturado capturada apresar apresa apreso apresaron apresado "
    "apresada tomar toma toman tomo tomaron tomado tomada conquistar conquista conquistan conquisto conquistaron "
    "conquistado conquistada conquista arrestar arresta arresto arrestaron arrestado arrestada detener detiene "
    "detuvo detuvieron detenido detenida",
    "abdicate abdicates abdicated abdication renounce renounces renounced renunciation give+up step+down "
    "abdicar abdica abdico abdicaron abdicacion renunciar renuncia renuncian renuncio renunciaron",
    "spread spreads spreading transmit transmits transmitted transmission pass+on catch catches caught "
    "difundir difunde difunden difundio difundieron difundido difundida difusion transmitir transmite transmiten "
    "transmitio transmitieron transmitido transmitida transmision contagiar contagia contagian contagio contagiaron "
    "contagiado propagar propaga propagan propago propagaron propagado propagacion",
    "cause causes caused responsible lead+to leads+to led+to result+in "
    "causar causa causan causo causaron causado provocar provoca provocan provoco provocaron provocado originar "
    "origina originan origino originaron ocasionar ocasiona ocasiono responsable dar+lugar+a",
    "appear appears appeared appearance emerge emerges emerged emergence arise arises arose "
    "aparecer aparece aparecen aparecio aparecieron aparicion surgir surge surgen surgio surgieron surgimiento",
    // Making a thing, joining one thing to another, doing away with one. A
    // phrase of a regular verb lists its past as well ("wiped+out").
    "make makes made making produce produces produced production manufacture manufactures manufactured build builds "
    "built construct constructs constructed forms formed formation generate generates generated "
    "fabricar fabrica fabrican fabrico fabricaron fabricado fabricada "
    "fabricacion producir produce producen produjo produjeron producido producida produccion construir construye "
    "construyen construyo construyeron construido construida construccion formar forman formo formaron formado "
    "formada formacion generar genera generan generaron generado generada elaborar elabora elaboran elaborado elaborada",
    "attach attaches attached attachment connect connects connected connection join joins joined link links linked "
    "bind binds bound fasten fastens fastened anchor anchors anchored "
    "unir une unen unio unieron unido unida conectar conecta conectan conecto conectado conectada conexion enlazar "
    "enlaza enlazan enlazado enlazada sujetar sujeta sujetan fijar fija fijan fijado fijada",
    "eradicate eradicates eradicated eradication eliminate eliminates eliminated elimination wipe+out wiped+out "
    "stamp+out stamped+out "
    "erradicar erradica erradican erradico erradicaron erradicado erradicada erradicacion eliminar elimina eliminan "
    "elimino eliminaron eliminado eliminada eliminacion",
    "unite unites united unification unify unifies unified "
    "unificar unifica unifican unifico unificaron unificado unificada unificacion unir une unen unio unieron union",
};

// Each line: two groups of words that say opposite things.
const char *const kOpposites[][2] = {
    {"increase", "decrease"},
    {"gain gains gained", "lose loses lost"},
    {"add adds added", "remove removes removed"},
    {"accept accepts accepted absorb absorbs absorbed", "release releases released emit emits emitted donate donates"},
    {"attract attracts attracted", "repel repels repelled"},
    {"directly direct", "inversely inverse"},
    {"positive", "negative"},
    {"maximum", "minimum"},
    {"high higher highest", "low lowest"},
    {"strong stronger", "weak weaker"},
    {"hot hotter warm", "cold colder cool"},
    {"inside", "outside"},
    {"speed speeds accelerate accelerates", "slow slows"},
    {"speed speeds help helps aid aids ease eases", "oppose"},
    {"let lets allow allows allowed enable enables enabled", "stop"},
    {"aumentar", "disminuir"},
    {"ganar gana ganan gano", "perder pierde pierden perdio"},
    {"anadir anade anaden agregar agrega", "quitar quita quitan"},
    {"aceptar acepta aceptan absorber absorbe absorben captar capta captan", "liberar libera liberan emitir emite emiten ceder cede ceden"},
    {"atraer atrae atraen", "repeler repele repelen"},
    {"directamente directa directo", "inversamente inversa inverso"},
    {"positivo positiva", "negativo negativa"},
    {"maximo maxima", "minimo minima"},
    {"alto alta altos altas", "bajo baja bajos bajas"},
    {"fuerte fuertes", "debil debiles"},
    {"caliente calientes calido", "frio fria frios"},
    {"favor", "contra"},
    {"acelerar acelera aceleran", "frenar frena frenan"},
    {"buscar", "rechazar rechaza rechazan rechazaba rechazaban evitar evita evitan evitaba evitaban"},
    {"accept", "reject rejects rejected refuse refuses refused"},
    {"seek seeks sought", "avoid avoids avoided"},
    {"abrir abre abren", "cerrar cierra cierran"},
    {"rapido", "lento"},
    {"poco", "mucho"},
    {"little", "much"},
    {"cercano", "lejano"},
    {"near", "far"},
    {"fast", "slow"},
    {"big", "small"},
    {"grande", "pequeno"},
    {"same mismo misma mismos mismas", "distinto"},
    {"igual iguales", "distinto"},
    // Directions and sides.
    {"up upward upwards", "down downward downwards"},
    {"upper", "lower"},
    {"toward towards", "away"},
    {"enter enters entered", "exit exits exited"},
    {"left", "right"},
    {"north northern", "south southern"},
    {"east eastern", "west western"},
    {"arriba", "abajo"},
    {"superior superiores", "inferior inferiores"},
    {"entrar entra entran entro", "salir sale salen salio"},
    {"izquierdo izquierda izquierdos izquierdas", "derecho derecha derechos derechas"},
    {"norte", "sur"},
    {"deep deeper deepest", "shallow shallower"},
    {"profundo profunda profundos profundas", "superficial superficiales"},
    {"inner internal interior", "outer external exterior"},
    {"interno interna internos internas", "externo externa externos externas"},
    {"cerca", "lejos"},
    {"above", "below beneath"},
    {"encima", "debajo"},
    {"ascend ascends ascended ascending", "descend descends descended descending"},
    {"ascender asciende ascienden ascendio", "descender desciende descienden descendio"},
    {"converge converges converged converging convergent", "diverge diverges diverged diverging divergent"},
    {"convergen convergente convergentes", "divergen divergente divergentes"},
    // Heating and cooling; wet and dry.
    {"heats heated warms warmed", "cools cooled"},
    {"calentar calienta calientan calento", "enfriar enfria enfrian enfrio"},
    {"wet humid moist damp", "dry"},
    {"humedo humeda humedos humedas", "seco seca secos secas"},
    // Sizes.
    {"large larger largest bigger biggest", "small smaller smallest tiny"},
    {"grandes", "pequena pequenos pequenas"},
    {"long longer longest", "short shorter shortest"},
    {"largo larga largos largas", "corto corta cortos cortas"},
    {"wide wider widest", "narrow narrower narrowest"},
    {"ancho ancha anchos anchas", "estrecho estrecha estrechos estrechas"},
    {"thick thicker", "thin thinner"},
    {"grueso gruesa gruesos gruesas", "delgado delgada delgados delgadas fino fina finos finas"},
    // Tastes; fresh water against salt water.
    {"sweet sweeter", "salty bitter sour"},
    {"dulce dulces", "salado salada salados saladas amargo amarga amargos amargas"},
    {"fresh freshwater", "salt saltwater saline"},
    // Quantities.
    {"more", "less fewer"},
    {"mas", "menos"},
    {"many", "few"},
    {"most", "least"},
    {"rich richer", "poor poorer"},
    {"rico rica ricos ricas", "pobre pobres"},
    {"full", "empty"},
    {"lleno llena llenos llenas", "vacio vacia vacios vacias"},
    {"mayor mayores", "menor menores"},
    // Ages.
    {"old older oldest", "young younger youngest new newer newest"},
    {"ancient", "modern"},
    {"viejo vieja viejos viejas", "joven jovenes nuevo nueva nuevos nuevas"},
    {"antiguo antigua antiguos antiguas", "moderno moderna modernos modernas"},
};

// Prepositions and quantifiers of several words, folded; "de" also matches
// "del" and "of" nothing else.
const char *const kFixedPhrases[] = {
    // English
    "a series of", "a lot of", "lots of", "in front of", "a number of", "a variety of", "a range of", "a couple of",
    "a kind of", "a sort of", "a bit of", "a great deal of", "by means of", "in terms of", "in spite of",
    "on behalf of", "in place of", "instead of", "in case of", "as a result of", "in addition to", "with respect to",
    "in the middle of", "on top of", "by way of", "in the course of",
    // Spanish
    "a traves de", "por medio de", "en medio de", "a pesar de", "en lugar de", "en vez de", "a partir de",
    "a lo largo de", "al cabo de", "por parte de", "a cargo de", "en cuanto a", "por encima de", "por debajo de",
    "en frente de", "frente a", "alrededor de", "a causa de", "a fin de", "en torno a", "a base de", "a raiz de",
    "una serie de", "un monton de", "gran parte de", "la mayor parte de", "por culpa de", "en funcion de",
    "a modo de", "en forma de", "a medida que", "a menudo", "sin embargo", "por lo tanto", "de hecho",
};

// The listed phrases cut into words, ready to be compared word by word with a text's folded words
// in inFixedPhrase. No root is taken, so a phrase matches only in the form it is listed in, which
// suits expressions that do not inflect.
const std::vector<QStringList> &fixedPhrases()
{
    // Built on the first call and kept for the life of the program, like the other tables here.
    // Being local to the function, it is not set up before it is needed, and C++ guarantees that
    // only one thread builds it.
    static const std::vector<QStringList> phrases = [] {
        std::vector<QStringList> out;
        // The split is on single spaces and keeps empty parts, so a phrase must be listed with
        // exactly one space between its words: a double space would add an empty word that has to
        // be matched too.
        for (const char *p : kFixedPhrases)
            out.push_back(QString::fromLatin1(p).split(u' '));
        return out;
    }();
    return phrases;
}

// Maps the root of each listed word to the name of its meaning group, which is the root of a word
// in the group. Two words mean the same when their roots map to the same name. This function must
// not call commonRoot or opposites, since both come back here and would enter the table while it
// is still being built.
const QHash<QString, QString> &groups()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> out;
        // The order of the lines matters: a later line can join a group that an earlier line made,
        // and then takes the earlier name. Adding a line near the top can therefore change the
        // name that later groups go by.
        for (const char *line : kSameMeaning) {
            // The roots are all gathered before any is stored, because the group's name may depend
            // on a word far down the line.
            QStringList roots;
            for (const QString &w : QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts))
                roots << text_analysis::root(text_analysis::fold(w));
            // A word of two lines (Spanish "reduce", English "reduce") joins
            // their groups under the first line's name.
            QString head = roots.front();
            // The search goes in the order of the line and stops at the first root already known.
            // "producir" and "produce" open a Spanish line, and "produce" is also in the first
            // English line, so the Spanish verbs end up under the English group's name.
            for (const QString &r : roots)
                if (out.contains(r)) {
                    head = out.value(r);
                    break;
                }
            // Each root of the line is pointed at the chosen name, including those stored before,
            // since insert replaces the value. Roots that appear only in earlier lines keep the
            // name they had.
            for (const QString &r : roots)
                out.insert(r, head);
        }
        return out;
    }();
    return map;
}

// A word of an act as it is looked up: the root of its infinitive ("took" as
// "take", "dio" as "dar").
QString actRoot(const QString &folded) { return text_analysis::root(verbLemma(folded)); }

// The lookup form of kSameAct, read by actsOf. Single words and phrases are kept apart because a
// single word is found by one hash lookup, while a phrase has to be compared with the words that
// follow in the text.
struct ActTable {
    QHash<QString, QStringList> words;        // root → the acts it names alone
    std::vector<std::pair<QStringList, QString>> phrases; // a phrase's roots and folded words → its act
};

// Builds the act table from kSameAct. An act is named by the first entry of its line as written
// ("publish", "founded"), not by a root, so reordering a line changes the name that actsOf
// returns.
const ActTable &actTable()
{
    static const ActTable table = [] {
        ActTable out;
        for (const char *line : kSameAct) {
            // The entries are not folded here, so they must be listed already folded: lower case
            // and without accents. The later words of a phrase are compared letter by letter with
            // a text's folded words, and an accent in the list would keep them from matching.
            const QStringList entries = QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
            const QString act = entries.front();
            for (const QString &e : entries) {
                if (e.contains(u'+')) {
                    QStringList words = e.split(u'+');
                    // Only the first word of a phrase is reduced to a root, so it matches in any
                    // form of the verb; the rest stay as written. "make+public" becomes the root
                    // of "make" followed by "public", which "made public" meets once "made" is
                    // taken back to "make".
                    words.front() = actRoot(words.front());
                    out.phrases.emplace_back(words, act);
                    continue;
                }
                // Both roots are stored because the two can differ for an irregular form. The
                // infinitive's root serves the forms that verbLemma resolves; the plain root
                // serves a form that verbLemma leaves alone, even one that is not listed, as long
                // as it has the same root.
                for (const QString &r : {text_analysis::root(e), actRoot(e)}) {
                    QStringList &acts = out.words[r];
                    // Several forms in a line usually share one root, so the act is added once. A
                    // root may still name more than one act: "create" is listed both under
                    // "founded" and under "invent", and gets both.
                    if (!acts.contains(act))
                        acts << act;
                }
            }
        }
        return out;
    }();
    return table;
}

// Maps a group name, or a root that has no group, to the set of those it is opposed to. Building
// it calls commonRoot and so builds the meaning groups first; the dependency must stay in that one
// direction.
const QHash<QString, QSet<QString>> &opposites()
{
    static const QHash<QString, QSet<QString>> map = [] {
        QHash<QString, QSet<QString>> out;
        const auto rootsOf = [](const char *line) {
            // Taking the group name lets a pair list one word of a group and cover the rest.
            // {"big", "small"} also sets "huge" against "tiny", because those are in the same two
            // groups of kSameMeaning. Forms that come down to one name merge in the set.
            QSet<QString> roots;
            for (const QString &w : QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts))
                roots.insert(commonRoot(text_analysis::root(text_analysis::fold(w))));
            return roots;
        };
        for (const auto &pair : kOpposites) {
            const QSet<QString> one = rootsOf(pair[0]);
            const QSet<QString> other = rootsOf(pair[1]);
            // The pair is stored in both directions, so a question about opposites has the same
            // answer whichever word comes first. The sets grow by union because a word may be in
            // several pairs: "distinto" is opposed both to "mismo" and to "igual".
            for (const QString &r : one)
                out[r].unite(other);
            for (const QString &r : other)
                out[r].unite(one);
        }
        return out;
    }();
    return map;
}

// Maps a number word, ordinal or month to a value written as text, the same in both languages:
// "siete" and "seven" both give "7". Keys are folded words, so "dieciséis" has to be looked up as
// "dieciseis".
const QHash<QString, QString> &numberWords()
{
    static const QHash<QString, QString> words = [] {
        QHash<QString, QString> map;
        // Two words and their shared value. The columns are usually Spanish and English, but the
        // second may hold another form ("doscientas") or repeat the first ("twice"). Ordinals keep
        // their ending and months carry an "m", so that "tres" (3), "tercero" (3rd) and "marzo"
        // (m3) never compare as equal.
        const char *const numbers[][3] = {
            {"una", "one", "1"},        {"uno", "one", "1"},     {"dos", "two", "2"},        {"tres", "three", "3"},  {"cuatro", "four", "4"},   {"cinco", "five", "5"},
            {"seis", "six", "6"},       {"siete", "seven", "7"}, {"ocho", "eight", "8"},    {"nueve", "nine", "9"},
            {"diez", "ten", "10"},      {"once", "eleven", "11"}, {"doce", "twelve", "12"}, {"trece", "thirteen", "13"},
            {"catorce", "fourteen", "14"}, {"quince", "fifteen", "15"}, {"dieciseis", "sixteen", "16"},
            {"diecisiete", "seventeen", "17"}, {"dieciocho", "eighteen", "18"}, {"diecinueve", "nineteen", "19"},
            {"veinte", "twenty", "20"}, {"treinta", "thirty", "30"}, {"cuarenta", "forty", "40"},
            {"cincuenta", "fifty", "50"}, {"sesenta", "sixty", "60"}, {"setenta", "seventy", "70"},
            {"ochenta", "eighty", "80"}, {"noventa", "ninety", "90"}, {"cien", "hundred", "100"},
            {"ciento", "hundred", "100"}, {"doscientos", "doscientas", "200"}, {"trescientos", "trescientas", "300"},
            {"cuatrocientos", "cuatrocientas", "400"}, {"quinientos", "quinientas", "500"}, {"seiscientos", "seiscientas", "600"},
            {"setecientos", "setecientas", "700"}, {"ochocientos", "ochocientas", "800"}, {"novecientos", "novecientas", "900"},
            {"mil", "thousand", "1000"}, {"millon", "million", "1000000"},
            {"millones", "millions", "1000000"}, {"twice", "twice", "2"}, {"thrice", "thrice", "3"}, {"primero", "first", "1st"}, {"primera", "first", "1st"},
            {"segundo", "second", "2nd"}, {"segunda", "second", "2nd"}, {"tercero", "third", "3rd"},
            {"tercera", "third", "3rd"}, {"cuarto", "fourth", "4th"}, {"cuarta", "fourth", "4th"},
            {"quinto", "fifth", "5th"}, {"quinta", "fifth", "5th"}, {"sexto", "sixth", "6th"}, {"sexta", "sixth", "6th"},
            {"septimo", "seventh", "7th"}, {"septima", "seventh", "7th"}, {"octavo", "eighth", "8th"},
            {"octava", "eighth", "8th"}, {"noveno", "ninth", "9th"}, {"novena", "ninth", "9th"},
            {"decimo", "tenth", "10th"}, {"decima", "tenth", "10th"}, {"eleventh", "eleventh", "11th"},
            {"twelfth", "twelfth", "12th"}, {"thirteenth", "thirteenth", "13th"}, {"fourteenth", "fourteenth", "14th"},
            {"fifteenth", "fifteenth", "15th"}, {"sixteenth", "sixteenth", "16th"}, {"seventeenth", "seventeenth", "17th"},
            {"eighteenth", "eighteenth", "18th"}, {"nineteenth", "nineteenth", "19th"}, {"twentieth", "twentieth", "20th"},
            {"enero", "january", "m1"}, {"febrero", "february", "m2"}, {"marzo", "march", "m3"},
            {"abril", "april", "m4"},   {"mayo", "may", "m5"},     {"junio", "june", "m6"},    {"julio", "july", "m7"},
            {"agosto", "august", "m8"}, {"septiembre", "september", "m9"}, {"setiembre", "september", "m9"},
            {"octubre", "october", "m10"}, {"noviembre", "november", "m11"}, {"diciembre", "december", "m12"},
        };
        // Some words come up in more than one row ("one", "hundred", "september"), each time with
        // the same value, so it does not matter that a later insert replaces an earlier one. A new
        // row that reuses a word must keep its value, or the last row wins.
        for (const auto &n : numbers) {
            map.insert(QString::fromLatin1(n[0]), QString::fromLatin1(n[2]));
            map.insert(QString::fromLatin1(n[1]), QString::fromLatin1(n[2]));
        }
        return map;
    }();
    return words;
}

} // namespace

// The name of a root's meaning group, or the root itself when it is in no group, so the result can
// be compared directly in either case. It expects a root: a whole word would be found only where
// it happens to equal its own root.
QString commonRoot(const QString &root) { return groups().value(root, root); }

// Tells a root that is in a listed group from one that commonRoot merely hands back unchanged.
bool grouped(const QString &root) { return groups().contains(root); }

namespace {

// A Spanish verb form folded without its written accent ("convirtio",
// "murio", "fundo"), as the analyser knows it: the last vowel accented.
QString accentedLast(const QString &folded)
{
    static const QString plain = QStringLiteral("aeiou");
    static const QString accented = QStringLiteral("áéíóú");
    // The two strings run in parallel: "o" is at position 3 in the first and "ó" at position 3 in
    // the second, so "murio" becomes "murió". A word that ends in another letter gives an empty
    // string, which tells the caller there is nothing to retry. The word must not be empty, since
    // its last letter is read.
    const qsizetype at = plain.indexOf(folded.back());
    return at < 0 ? QString() : folded.chopped(1) + accented[at];
}

} // namespace

// Gives the infinitive of an irregular verb form, and returns the word unchanged in every other
// case: a regular form, a word that may be a noun, a word the analyser does not know. The result
// is therefore not always an infinitive, and it is meant to be cut to its root next, as actRoot
// does.
QString verbLemma(const QString &folded)
{
    // Words of one or two letters and numbers are returned as they are. This check also keeps an
    // empty word from reaching front() here and back() in accentedLast.
    if (folded.size() < 3 || folded.front().isDigit())
        return folded;
    // English is asked first, and the first language that has any reading decides. Spanish is
    // consulted only for words that have no English reading, so a form spelled alike in both
    // languages is taken as English.
    for (const text_analysis::Language language : {text_analysis::Language::English, text_analysis::Language::Spanish}) {
        // For Spanish there is a second try with the last vowel accented, since folding has
        // removed the accent that the analyser may need to know a past tense. It is made only when
        // the plain form has no reading, so a word known without an accent is not turned into
        // another one.
        QList<text_language::Reading> rs = text_language::readings(folded, language);
        if (rs.isEmpty() && language == text_analysis::Language::Spanish)
            if (const QString written = accentedLast(folded); !written.isEmpty())
                rs = text_language::readings(written, language);
        if (rs.isEmpty())
            continue;
        // One possible noun reading is enough to leave the word alone, even when it may also be a
        // verb. Without context the two cannot be told apart, and changing a noun to some verb's
        // infinitive would give it the wrong root.
        if (std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) {
                return r.pos == text_language::Pos::Noun || r.pos == text_language::Pos::ProperNoun;
            }))
            return folded;
        // The first verb reading that has a lemma is used. For "took" the lemma is "take", whose
        // root does not begin "took", so "take" is returned.
        for (const text_language::Reading &r : rs)
            if (r.pos == text_language::Pos::Verb && !r.lemma.isEmpty()) {
                const QString lemma = text_analysis::fold(r.lemma).toLower();
                // A regular form starts with its infinitive's root ("luchaba",
                // "luchar"): its own root already does.
                return folded.startsWith(text_analysis::root(lemma)) ? folded : lemma;
            }
        // The language knew the word, but not as a verb with a lemma. The search ends here and
        // does not go on to the next language.
        return folded;
    }
    return folded;
}

// Whether two roots come from one word: equal, differing only in a voiced or voiceless last
// consonant, or sharing a long enough beginning after which each has only a known ending. It takes
// roots or stems, not whole words. Two equal roots may be empty, but otherwise neither may be,
// because the first letter of both is read.
bool sameFamily(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Numbers are the same only when they are equal: 1500 and 15000 share a beginning but are not
    // of one family.
    if (a.front().isDigit() || b.front().isDigit())
        return false;
    // A root's last consonant turns voiceless before a noun's ending:
    // "eleg(ir)" and "elec(ción)", "describ(ir)" and "descrip(ción)".
    static const QSet<QString> voicing = {QStringLiteral("gc"), QStringLiteral("cg"), QStringLiteral("bp"),
                                          QStringLiteral("pb")};
    // "eleg" and "elec" have the same length, agree in "ele" and end in the listed pair "gc". This
    // has to come before the test on the shared beginning, which would turn them down for having
    // only three letters in common. The pairs are listed in both orders because either root may
    // come first.
    if (a.size() == b.size() && a.size() >= 4 && a.chopped(1) == b.chopped(1)
        && voicing.contains(QString(a.back()) + b.back()))
        return true;
    // p ends up as the length of the longest shared beginning. What is left of each root starts
    // exactly where the two part, which may be inside an ending, not at its start.
    qsizetype p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p])
        ++p;
    // Five letters in common, or a whole root of four ("dens", "densiti").
    if (p < 5 && !(p == 4 && std::min(a.size(), b.size()) == 4))
        return false;
    // Endings that make a noun, verb or adjective of the same word, in
    // either language, once the inflection is gone.
    static const QSet<QString> endings = {
        QStringLiteral("al"),    QStringLiteral("ation"), QStringLiteral("ational"), QStringLiteral("ity"),
        QStringLiteral("iti"),   QStringLiteral("ive"),   QStringLiteral("ion"),     QStringLiteral("ence"),
        QStringLiteral("ent"),   QStringLiteral("ance"),  QStringLiteral("ant"),     QStringLiteral("ce"),
        QStringLiteral("ial"),   QStringLiteral("ic"),    QStringLiteral("ical"),    QStringLiteral("ous"),
        QStringLiteral("able"),  QStringLiteral("ible"),  QStringLiteral("ment"),    QStringLiteral("ness"),
        QStringLiteral("ure"),   QStringLiteral("ura"),   QStringLiteral("eza"),     QStringLiteral("dad"),
        QStringLiteral("idad"),  QStringLiteral("aje"),   QStringLiteral("dor"),     QStringLiteral("or"),
        QStringLiteral("er"),    QStringLiteral("ing"),   QStringLiteral("ed"),      QStringLiteral("ia"),
        QStringLiteral("ico"),   QStringLiteral("ica"),   QStringLiteral("oso"),     QStringLiteral("osa"),
        QStringLiteral("ante"),  QStringLiteral("ente"),  QStringLiteral("ancia"),   QStringLiteral("encia"),
        QStringLiteral("hood"),
    };
    // Both remainders must be acceptable. "dens" and "densiti" share four letters, the whole of
    // the shorter root, and leave nothing and "iti", so they are one family. "form" and "formula"
    // also share four, but "ula" is not a listed ending, so they are not.
    const QString restA = a.mid(p);
    const QString restB = b.mid(p);
    const auto fits = [&](const QString &rest) {
        return rest.isEmpty() || rest == QLatin1String("i") || rest == QLatin1String("e") || endings.contains(rest);
    };
    return fits(restA) && fits(restB);
}

// Whether two folded words belong together, tried from the strictest test to the loosest: a root
// in common, roots of one family, then stems in each language. Since familyRoots gives group
// names, words of one meaning count as well: "big" and "huge" are accepted at the first test.
bool wordsOfOneFamily(const QString &a, const QString &b)
{
    const QStringList rootsA = familyRoots(a);
    const QStringList rootsB = familyRoots(b);
    for (const QString &r : rootsA)
        if (rootsB.contains(r))
            return true;
    // The first entry is the word's own root or its group's name, and familyRoots never returns an
    // empty list, so front() is valid. The roots added from lemmas take part only in the exact
    // comparison above.
    if (sameFamily(rootsA.front(), rootsB.front()))
        return true;
    // A doctrine or its follower is not the thing it is named from
    // ("costumbrismo" and "costumbres").
    static const QRegularExpression doctrine(QStringLiteral("(?:ism|ismo|ist|ista)s?$"));
    // The word is refused only when exactly one of the two has such an ending; two doctrines or
    // two followers can still match. It stands after the root tests and before the stems, so it
    // holds back just the looser comparison that follows.
    if (doctrine.match(a).hasMatch() != doctrine.match(b).hasMatch())
        return false;
    for (const text_analysis::Language language : {text_analysis::Language::English, text_analysis::Language::Spanish}) {
        const QString stemA = text_language::stem(a, language);
        const QString stemB = text_language::stem(b, language);
        if (!stemA.isEmpty() && (stemA == stemB || sameFamily(stemA, stemB)))
            return true;
        // A Spanish participle of its own form ("escrito", "escribió").
        if (language == text_analysis::Language::Spanish && std::min(stemA.size(), stemB.size()) >= 6
            && std::abs(stemA.size() - stemB.size()) <= 1) {
            // Only the last letter of the shorter stem, and what the longer one has beyond it, may
            // differ. With stems "escrit" and "escrib" the shorter length is 6 and the first five
            // letters, "escri", agree. The minimum of six letters means that at least five must
            // match, so short stems are not joined by chance.
            const qsizetype shorter = std::min(stemA.size(), stemB.size());
            if (stemA.left(shorter - 1) == stemB.left(shorter - 1))
                return true;
        }
    }
    return false;
}

// The roots a folded word can be known by, as group names and without repeats: its own first, then
// those of the lemmas from its English and Spanish readings. Callers may rely on the list having
// at least one entry and on the word's own root being at the front.
QStringList familyRoots(const QString &folded)
{
    QStringList out{commonRoot(text_analysis::root(folded))};
    if (folded.size() < 4 || folded.front().isDigit())
        return out;
    // Both languages are asked and every reading counts, unlike verbLemma, which stops at the
    // first language that knows the word and leaves nouns alone. Here a wider list is wanted,
    // because a single root in common is enough to relate two words.
    for (const text_analysis::Language language : {text_analysis::Language::English, text_analysis::Language::Spanish})
        for (const text_language::Reading &r : text_language::readings(folded, language)) {
            if (r.lemma.isEmpty())
                continue;
            const QString root = commonRoot(text_analysis::root(text_analysis::fold(r.lemma).toLower()));
            if (!out.contains(root))
                out << root;
        }
    return out;
}

// Gives, for each word of a text, the acts it names, in a list parallel to the words: entry i
// belongs to word i and is empty when it names none. Two passages speak of the same act where
// their lists share a name, whatever the verb, noun or language used.
std::vector<QStringList> actsOf(const std::vector<text_analysis::Word> &words)
{
    const ActTable &table = actTable();
    // Sized in full before the loop, because a phrase that starts at one word also writes into the
    // entries of the words after it.
    std::vector<QStringList> out(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const QString &folded = words[i].folded;
        // Short words and numbers cannot open an act, but they can still receive one as a later
        // part of a phrase, such as "up" in "gave up".
        if (folded.size() < 3 || folded.front().isDigit())
            continue;
        const QString root = actRoot(folded);
        for (const QString &act : table.words.value(root))
            if (!out[i].contains(act))
                out[i] << act;
        // Phrases are tried even when the word already names an act by itself, so it can end up
        // with both. A phrase that would run past the end of the text is skipped before any of its
        // words are read.
        for (const auto &[phrase, act] : table.phrases) {
            const size_t n = size_t(phrase.size());
            if (phrase.front() != root || i + n > words.size())
                continue;
            // The first word has already matched by root; the others must be equal as folded words
            // and follow without a gap.
            bool all = true;
            for (size_t k = 1; k < n && all; ++k)
                all = words[i + k].folded == phrase[qsizetype(k)];
            // All the words of the phrase get the act, not just the verb: in "dio a conocer" the
            // three entries each receive "publish". The check for repeats matters because a word
            // may have the act by itself or from another phrase.
            for (size_t k = 0; all && k < n; ++k)
                if (!out[i + k].contains(act))
                    out[i + k] << act;
        }
    }
    return out;
}

// Expects group names, as commonRoot or familyRoots give them; a plain root that belongs to a
// group under another name is not found. A root with no listed opposite gives an empty set and so
// false.
bool opposite(const QString &a, const QString &b) { return opposites().value(a).contains(b); }

// The shared value of a number word, or an empty string when the word is not listed. Digits are
// not keys, so "7" gives an empty string while "seven" gives "7"; a caller that compares the two
// has to use the digits as they stand.
QString numberValue(const QString &folded) { return numberWords().value(folded); }

// Whether the word at a position is part of a complete listed phrase in the text, at whatever
// place in the phrase it stands. The same word outside such a phrase gives false: "front" counts
// in "in front of" but not alone.
bool inFixedPhrase(const std::vector<text_analysis::Word> &words, size_t at)
{
    if (at >= words.size())
        return false;
    const QString &word = words[at].folded;
    // The contraction "del" is accepted where a phrase lists "de", so each Spanish phrase needs
    // listing only once. It does not work the other way round, and "al" is not matched to "a".
    const auto matches = [](const QString &written, const QString &listed) {
        return written == listed || (listed == QLatin1String("de") && written == QLatin1String("del"));
    };
    for (const QStringList &phrase : fixedPhrases()) {
        const qsizetype n = phrase.size();
        for (qsizetype j = 0; j < n; ++j) {
            // The phrase must fit in the text when its word j is placed at this position. The test
            // that the position is at least j comes before the subtraction, because these are
            // unsigned numbers and would wrap round to a huge value instead of going below zero.
            if (!matches(word, phrase[j]) || at < size_t(j) || at - size_t(j) + size_t(n) > words.size())
                continue;
            // Where the phrase would start. In "a traves del rio", asking about "del" at position
            // 2 matches "de" at j = 2, so the start is 0, and the three words from there match "a
            // traves de".
            const size_t first = at - size_t(j);
            bool all = true;
            for (qsizetype k = 0; k < n && all; ++k)
                all = matches(words[first + size_t(k)].folded, phrase[k]);
            if (all)
                return true;
        }
    }
    return false;
}

} // namespace study_meanings
