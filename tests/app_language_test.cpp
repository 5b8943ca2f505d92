/*
 * Checks the Spanish-to-English text table, the lookup that translates with it, and the
 * process-wide language setting that both depend on. The table tests walk the rows returned by
 * englishTexts() and compare them with pinned counts, a copied sample and patterns that detect
 * leftover Spanish. The translation tests switch the setting and compare translate() with expected
 * strings, including texts that match a row only after its numbered placeholders are filled. The
 * last tests cover notification: the changed signal, the title language in models, and the events
 * sent to objects that have asked for a translation. Since the setting outlives each test, the
 * shared fixture puts it back to Spanish afterwards.
 */
#include "app_language.h"

#include "models.h"

#include <QEvent>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages.

using namespace Qt::Literals::StringLiterals;
using app_language::appLanguage;
using app_language::translate;

namespace {

// Rows whose English is fixed: the first thirty rows of the table, then every
// row with a placeholder, in table order.
const std::vector<app_language::TextPair> kFixedRows = {
    {u"Opciones de importación"_s, u"Import options"_s},
    {u"{0} diapositiva"_s, u"{0} slide"_s},
    {u"{0} diapositivas"_s, u"{0} slides"_s},
    {u"{0} página"_s, u"{0} page"_s},
    {u"La vista de PowerPoint es una versión simplificada. Si necesitas una copia exacta, guarda la presentación como PDF e impórtala."_s, u"PowerPoint slides are shown in a simplified form. If you need an exact copy, save the presentation as PDF and import that."_s},
    {u"El documento se vuelve a paginar en la app; todo su texto se conserva para estudiar."_s, u"The document is laid out again in the app; all of its text is kept for studying."_s},
    {u"Cómo quieres tus páginas"_s, u"How you want your pages"_s},
    {u"Solo el material"_s, u"Material only"_s},
    {u"La página toma la forma del material, sin espacio extra."_s, u"The page takes the shape of the material, with no extra space."_s},
    {u"Apuntes debajo"_s, u"Notes below"_s},
    {u"El material arriba y papel para escribir debajo."_s, u"The material on top and paper to write on below."_s},
    {u"Apuntes al lado"_s, u"Notes beside"_s},
    {u"El material a un lado y tus apuntes al otro."_s, u"The material on one side and your notes on the other."_s},
    {u"Apuntes arriba y material debajo"_s, u"Notes on top, material below"_s},
    {u"Material a la derecha"_s, u"Material on the right"_s},
    {u"Papel para tus apuntes"_s, u"Paper for your notes"_s},
    {u"Blanco"_s, u"Blank"_s},
    {u"Importar"_s, u"Import"_s},
    {u"PDF"_s, u"PDF"_s},
    {u"Lecturas, guías o diapositivas guardadas en PDF"_s, u"Readings, handouts or slides saved as PDF"_s},
    {u"Diapositivas de PowerPoint"_s, u"PowerPoint slides"_s},
    {u"Archivos .pptx de tus clases"_s, u".pptx files from your classes"_s},
    {u"Documento de Word"_s, u"Word document"_s},
    {u"Archivos .docx: guías, resúmenes, trabajos"_s, u".docx files: handouts, summaries, assignments"_s},
    {u"Fotos"_s, u"Photos"_s},
    {u"Tu cuaderno de papel, la pizarra o capturas"_s, u"Your paper notebook, the whiteboard or screenshots"_s},
    {u"Escanear con la cámara"_s, u"Scan with the camera"_s},
    {u"Recorta y mejora cada hoja en el momento"_s, u"Crops and cleans up each sheet as you go"_s},
    {u"Archivo Velora"_s, u"Velora file"_s},
    {u"Un cuaderno o material que te enviaron"_s, u"A notebook or material someone sent you"_s},
    {u"Se importaron solo las primeras {0} páginas del documento. Revisa el texto antes de estudiarlo."_s,
     u"Only the first {0} pages of the document were imported. Review the text before studying it."_s},
    {u"Ver todos ({0})"_s, u"See all ({0})"_s},
    {u"Paso {0} de {1}"_s, u"Step {0} of {1}"_s},
    {u"¡Hola, {0}!"_s, u"Hi, {0}!"_s},
    {u"{0} páginas listas"_s, u"{0} pages ready"_s},
    {u"{0} conceptos"_s, u"{0} concepts"_s},
    {u"{0} materias"_s, u"{0} subjects"_s},
    {u"Escribe páginas entre 1 y {0}."_s, u"Enter pages between 1 and {0}."_s},
    {u"Todas ({0})"_s, u"All ({0})"_s},
    {u"Te faltan {0} preguntas"_s, u"You have {0} unanswered questions"_s},
    {u"Racha de {0}"_s, u"Streak of {0}"_s},
    {u"Archivo {0}"_s, u"{0} file"_s},
    {u"Tecla: {0}"_s, u"Key: {0}"_s},
    {u"La respuesta correcta es «{0}»."_s, u"The right answer is “{0}”."_s},
    {u"Sale de {0}"_s, u"From {0}"_s},
    {u"{0} segundos"_s, u"{0} seconds"_s},
    {u"{0} preguntas"_s, u"{0} questions"_s},
    {u"Repasar las {0} falladas"_s, u"Review the {0} missed cards"_s},
    {u"Sabías {0} de {1}"_s, u"You knew {0} of {1}"_s},
    {u"{0} guardados"_s, u"{0} saved"_s},
    {u"{0} guardado"_s, u"{0} saved"_s},
    {u"Páginas {0} · {1} en total"_s, u"Pages {0} · {1} total"_s},
    {u"{0} páginas · {1} listas · {2} usarán IA"_s, u"{0} pages · {1} ready · {2} need AI"_s},
    {u"Revisar {0} páginas"_s, u"Review {0} pages"_s},
    {u"Revisar {0} página"_s, u"Review {0} page"_s},
    {u"La página {0} no existe (el cuaderno tiene {1})"_s, u"Page {0} does not exist (the notebook has {1})"_s},
    {u"Rango no válido: {0}"_s, u"Invalid range: {0}"_s},
    {u"Hace {0} días"_s, u"{0} days ago"_s},
    {u"Hace {0} día"_s, u"{0} day ago"_s},
    {u"Hace {0} h"_s, u"{0} h ago"_s},
    {u"Hace {0} min"_s, u"{0} min ago"_s},
    {u"Resultado: {0} por ciento"_s, u"Result: {0} percent"_s},
    {u"Páginas que necesitan IA: {0}"_s, u"Pages requiring AI: {0}"_s},
    {u"Preparando páginas: {0}/{1}"_s, u"Preparing pages: {0}/{1}"_s},
    {u"Preparando texto del PDF: {0}/{1}"_s, u"Preparing PDF text: {0}/{1}"_s},
    {u" En {0} páginas no se obtuvo texto; su texto anterior se conserva."_s, u" No text was recognized on {0} pages; their previous text was kept."_s},
    {u" En {0} página no se obtuvo texto; su texto anterior se conserva."_s, u" No text was recognized on {0} page; its previous text was kept."_s},
    {u"Color #{0}"_s, u"Color #{0}"_s},
    {u"Color reciente #{0}"_s, u"Recent color #{0}"_s},
    {u"Color {0}"_s, u"Color {0}"_s},
    {u"Conversión detenida. Se conservan las {0} páginas completadas."_s, u"Conversion stopped. {0} completed pages were kept."_s},
    {u"Conversión detenida. Se conserva {0} página completada."_s, u"Conversion stopped. {0} completed page was kept."_s},
    {u"Convirtiendo {0} de {1}: {2}"_s, u"Converting {0} of {1}: {2}"_s},
    {u"Editado {0}"_s, u"Edited {0}"_s},
    {u"Fuente: {0}"_s, u"Source: {0}"_s},
    {u"{0} lista"_s, u"{0} ready"_s},
    {u"{0} listas"_s, u"{0} ready"_s},
    {u"{0} solicitud de IA"_s, u"{0} AI request"_s},
    {u"{0} solicitudes de IA"_s, u"{0} AI requests"_s},
    {u"Te falta {0} pregunta"_s, u"You have {0} unanswered question"_s},
    {u"Página {0}"_s, u"Page {0}"_s},
    {u"Resultado: {0}/{1}"_s, u"Score: {0}/{1}"_s},
    {u"Se conservan las {0} páginas ya convertidas."_s, u"{0} converted pages were kept."_s},
    {u"Se conserva {0} página ya convertida."_s, u"{0} converted page was kept."_s},
    {u"Separación de las guías: {0}"_s, u"Guide spacing: {0}"_s},
    {u"Separación: {0}"_s, u"Spacing: {0}"_s},
    {u"Tamaño de fuente: {0}"_s, u"Font size: {0}"_s},
    {u"Texto de {0}"_s, u"Text for {0}"_s},
    {u"{0} página convertida. Revisa y corrige el resultado."_s, u"{0} converted page. Review and correct the result."_s},
    {u"{0} páginas convertidas. Revisa y corrige el resultado."_s, u"{0} converted pages. Review and correct the result."_s},
    {u"{0} · mantén para ajustar formas"_s, u"{0} · hold to snap shapes"_s},
    {u"¿Eliminar «{0}»?"_s, u"Delete “{0}”?"_s},
    {u"Cuaderno agregado: «{0}»"_s, u"Notebook added: “{0}”"_s},
    {u"Se restauraron {0} cuadernos"_s, u"Restored {0} notebooks"_s},
    {u"Se restauró {0} cuaderno"_s, u"Restored {0} notebook"_s},
    {u"; {0} ya estaban en este dispositivo"_s, u"; {0} were already on this device"_s},
    {u"; {0} ya estaba en este dispositivo"_s, u"; {0} was already on this device"_s},
    {u"{0} tarjetas para hoy"_s, u"{0} cards for today"_s},
    {u"Racha: {0} días"_s, u"Streak: {0} days"_s},
    {u"{0} días"_s, u"{0} days"_s},
    {u"{0} meses"_s, u"{0} months"_s},
    {u"{0} min"_s, u"{0} min"_s},
    {u"{0} tarjetas repasadas"_s, u"{0} cards reviewed"_s},
    {u"{0} páginas PDF no tienen su imagen en este dispositivo. Irán solo con su texto."_s, u"{0} PDF pages have no image on this device. They will go with their text only."_s},
    {u"{0} cuadernos ya están en este dispositivo y se conservan como están. Restáuralos como copia si buscas páginas borradas o una versión anterior. No se borra ni se reemplaza nada."_s, u"{0} notebooks are already on this device and stay as they are. Restore them as copies if you are looking for deleted pages or an earlier version. Nothing is deleted or replaced."_s},
    {u"Faltan {0} días"_s, u"{0} days left"_s},
    {u"{0} de {1} preguntas vistas · {2} para hoy"_s, u"{0} of {1} questions seen · {2} for today"_s},
    {u"{0} de {1} correctas"_s, u"{0} of {1} correct"_s},
    {u"El texto supera {0} caracteres. Elige menos páginas."_s, u"The text exceeds {0} characters. Choose fewer pages."_s},
    {u"Avisos ({0} nuevos)"_s, u"Notices ({0} new)"_s},
    {u"Velora {0} ya está disponible."_s, u"Velora {0} is now available."_s},
    {u"Nueva versión: Velora {0}"_s, u"New version: Velora {0}"_s},
    {u"Tienes la versión {0}."_s, u"You have version {0}."_s},
    {u"Revisé {0} de {1} y ninguna menciona esas palabras. Prueba con otros términos o elige otro cuaderno."_s, u"I checked {0} in {1} and none mentions those words. Try other terms or choose another notebook."_s},
    {u"El cuaderno es largo: quedarán {0} partes que podrás continuar después sin repetir estas."_s, u"This notebook is long: {0} parts will be left, which you can continue later without repeating these."_s},
    {u"Cubre todo el texto del cuaderno ({0} páginas)."_s, u"Covers all the text in the notebook ({0} pages)."_s},
    {u"Glosario parcial: cubre {0} de {1} páginas con texto."_s, u"Partial glossary: covers {0} of {1} pages with text."_s},
    {u"Última copia de seguridad: {0}"_s, u"Last backup: {0}"_s},
    {u"{0} páginas · {1} listas · {2} solicitudes de IA"_s, u"{0} pages · {1} ready · {2} AI requests"_s},
    {u"{0} de {1} solicitudes de IA"_s, u"{0} of {1} AI requests"_s},
    {u"{0} conexiones"_s, u"{0} connections"_s},
    {u"Página (1 a {0})"_s, u"Page (1 to {0})"_s},
    {u"Página {0} de {1}"_s, u"Page {0} of {1}"_s},
    {u"Marcadores ({0})"_s, u"Bookmarks ({0})"_s},
    {u"Página de «{0}»"_s, u"Page from “{0}”"_s},
    {u"Grabación de {0}"_s, u"Recording from {0}"_s},
    {u"se borra en {0} días"_s, u"deleted in {0} days"_s},
    {u"{0} elementos recuperados"_s, u"{0} items restored"_s},
    {u"Se eliminarán para siempre {0} elementos. No se puede deshacer."_s, u"{0} items will be deleted forever. This cannot be undone."_s},
    {u"{0} seleccionados"_s, u"{0} selected"_s},
    {u"{0} seleccionado"_s, u"{0} selected"_s},
    {u"Papelera ({0})"_s, u"Trash ({0})"_s},
    {u"{0} páginas"_s, u"{0} pages"_s},
    {u"{0} cuadernos"_s, u"{0} notebooks"_s},
    {u"Paso {0}"_s, u"Step {0}"_s},
    {u"Línea {0}: raíz sin contenido"_s, u"Line {0}: a root with nothing under it"_s},
    {u"Línea {0}: ¿«{1}» es exponente?"_s, u"Line {0}: is “{1}” an exponent?"_s},
    {u"Línea {0}: ¿«{1}» es subíndice?"_s, u"Line {0}: is “{1}” a subscript?"_s},
    {u"Línea {0}: ¿falta una «|»?"_s, u"Line {0}: is a “|” missing?"_s},
    {u"Línea {0}: ¿«{1}» o «{2}»?"_s, u"Line {0}: “{1}” or “{2}”?"_s},
    {u"Línea {0}: ¿«{1}»?"_s, u"Line {0}: “{1}”?"_s},
    {u"Línea {0}: leída por la IA: «{1}»; en este equipo: «{2}»."_s, u"Line {0}: read by the AI: “{1}”; on this computer: “{2}”."_s},
    {u"{0} páginas aún no están explicadas. Ábrelas para leerlas en LaTeX y explicar sus procedimientos."_s, u"{0} pages are not explained yet. Open them to read them as LaTeX and explain their procedures."_s},
    {u"{0} página aún no está explicada. Ábrela para leerla en LaTeX y explicar sus procedimientos."_s, u"{0} page is not explained yet. Open it to read it as LaTeX and explain its procedures."_s},
    {u"{0} pasos"_s, u"{0} steps"_s},
    {u"{0} de {1} pasos"_s, u"{0} of {1} steps"_s},
    {u"Repasaste todas tus fórmulas ({0}). Vuelven cuando toque."_s, u"You reviewed all your formulas ({0}). They come back when due."_s},
    {u"{0} fórmulas para hoy"_s, u"{0} formulas for today"_s},
    {u"{0} fórmula para hoy"_s, u"{0} formula for today"_s},
    {u"Ejercicio {0}"_s, u"Exercise {0}"_s},
    {u"Preparado: {0} por ciento, {1} de {2} páginas"_s, u"Prepared: {0} percent, {1} of {2} pages"_s},
    {u"{0}/{1} páginas"_s, u"{0}/{1} pages"_s},
    {u"≈ {0} min restantes"_s, u"≈ {0} min left"_s},
    {u"{0} está listo"_s, u"{0} is ready"_s},
    {u"{0} no se terminó"_s, u"{0} didn't finish"_s},
    {u"Preparando {0} · {1}%"_s, u"Preparing {0} · {1}%"_s},
    {u"Avisos ({0})"_s, u"Notices ({0})"_s},
    {u"Se omitieron {0} elementos cuyas citas no se pudieron verificar (en {1} páginas)."_s, u"{0} items were left out because their quotes could not be verified (on {1} pages)."_s},
    {u"Incluye interpretación de imágenes con IA en {0} páginas. Comprueba los diagramas con el original."_s, u"Includes AI interpretation of images on {0} pages. Check diagrams against the original."_s},
    {u"Usa {0} solicitud de IA."_s, u"Uses {0} AI request."_s},
    {u"Usa {0} solicitudes de IA."_s, u"Uses {0} AI requests."_s},
    {u"Aparece en {0} páginas"_s, u"Appears on {0} pages"_s},
    {u"Aparece en {0} página"_s, u"Appears on {0} page"_s},
    {u"Descárgala desde {0}: se instala encima y tus cuadernos se conservan."_s, u"Download it from {0}: it installs over this one and your notebooks are kept."_s},
    {u"Se encontraron páginas de un guardado que no llegó a terminar. Están a salvo en la carpeta {0}."_s, u"We found pages from a save that did not finish. They are safe in the folder {0}."_s},
    {u"{0} cuaderno"_s, u"{0} notebook"_s},
    {u"{0} carpeta"_s, u"{0} folder"_s},
    {u"{0} carpetas"_s, u"{0} folders"_s},
    {u"{0} de {1} páginas"_s, u"{0} of {1} pages"_s},
    {u"{0} de {1} archivos"_s, u"{0} of {1} files"_s},
    {u"Velora no tiene permiso para escribir en la carpeta de tu biblioteca ({0}). Revisa los permisos de esa carpeta y vuelve a intentar."_s, u"Velora is not allowed to write in your library's folder ({0}). Check that folder's permissions and try again."_s},
    {u"No se encuentra la carpeta de tu biblioteca ({0}). Si está en un disco externo o en una carpeta de red, conéctalo y vuelve a intentar."_s, u"Your library's folder ({0}) cannot be found. If it is on an external drive or a network folder, connect it and try again."_s},
    {u"La biblioteca de {0} se guardó con una versión más nueva de Velora. Actualiza Velora para abrirla; no se cambió nada."_s, u"The library in {0} was saved by a newer version of Velora. Update Velora to open it; nothing was changed."_s},
    {u"Esta biblioteca está abierta en el equipo «{0}» desde el {1}, o Velora se cerró allí sin soltarla. Si ya no la usas en ese equipo, puedes abrirla aquí."_s, u"This library is open on the computer “{0}” since {1}, or Velora closed there without letting it go. If you no longer use it on that computer, you can open it here."_s},
    {u"Esta biblioteca está abierta en otro equipo desde el {0}, o Velora se cerró allí sin soltarla. Si ya no la usas en ese equipo, puedes abrirla aquí."_s, u"This library is open on another computer since {0}, or Velora closed there without letting it go. If you no longer use it on that computer, you can open it here."_s},
    {u"Hazlo solo si Velora ya no está abierta en «{0}»: si lo está, los cambios de uno de los dos equipos se pueden perder."_s, u"Do this only if Velora is no longer open on “{0}”: if it is, the changes made on one of the two computers may be lost."_s},
    {u"Se encontró una copia de tu biblioteca guardada el {0} por otra versión de Velora, más reciente que la que se abrió. Puedes abrirla; la que se abrió también se conserva."_s, u"A copy of your library saved on {0} by another version of Velora, newer than the one opened, was found. You can open it; the one opened is kept too."_s},
    {u"{0} grupo de estudio"_s, u"{0} study group"_s},
    {u"{0} grupos de estudio"_s, u"{0} study groups"_s},
    {u"{0} página preparada"_s, u"{0} prepared page"_s},
    {u"{0} páginas preparadas"_s, u"{0} prepared pages"_s},
    {u"{0} material"_s, u"{0} material"_s},
    {u"{0} materiales"_s, u"{0} materials"_s},
    {u"{0} intento"_s, u"{0} attempt"_s},
    {u"{0} intentos"_s, u"{0} attempts"_s},
    {u"{0} tarjeta de repaso"_s, u"{0} review card"_s},
    {u"{0} tarjetas de repaso"_s, u"{0} review cards"_s},
    {u"{0} día de repaso"_s, u"{0} review day"_s},
    {u"{0} días de repaso"_s, u"{0} review days"_s},
    {u"{0} examen"_s, u"{0} exam"_s},
    {u"{0} exámenes"_s, u"{0} exams"_s},
    {u"{0} historial de preguntas"_s, u"{0} question history"_s},
    {u"{0} historiales de preguntas"_s, u"{0} question histories"_s},
    {u"{0} borrador de práctica"_s, u"{0} practice draft"_s},
    {u"{0} borradores de práctica"_s, u"{0} practice drafts"_s},
    {u"{0} red de conexiones"_s, u"{0} set of connections"_s},
    {u"{0} redes de conexiones"_s, u"{0} sets of connections"_s},
    {u"No llegaron: {0}."_s, u"Did not arrive: {0}."_s},
    {u"No llegarán: {0}."_s, u"Will not arrive: {0}."_s},
};

// Collects the distinct markers such as {0} or {1} found in a text. The result is a set, so
// position and repetition don't count: "Hace {0} días" and "{0} days ago" both give just {0},
// which lets a translation move a marker but not drop or add one.
QSet<QString> placeholders(const QString &text)
{
    // Needs at least one digit between the braces, so an empty pair is not a marker. Being static,
    // the pattern is built on the first call and reused for the thousands of texts the table tests
    // pass through here.
    static const QRegularExpression re(u"\\{\\d+\\}"_s);
    QSet<QString> out;
    // The iterator yields matches from left to right without overlap, and capture 0 is the whole
    // match with its braces. For "{0}/{1} páginas" the set ends up holding {0} and {1}.
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(0));
    return out;
}

// Decides which rows count as templates, both for the total in the first table test and for the
// sample compared with kFixedRows. The two must use the same definition or their numbers stop
// agreeing.
bool hasPlaceholder(const QString &text) { return !placeholders(text).isEmpty(); }

// Runs each test with a known language and leaves "es" behind.
class LanguageTest : public ::testing::Test {
protected:
    // Google Test calls this even when a failed ASSERT has left the test body early, so a test
    // that stopped in English can't pass that language on. Objects local to the body are already
    // destroyed by then, so this last change doesn't reach their counters or spies.
    void TearDown() override { appLanguage().setValue(u"es"_s); }
    // There is no SetUp that picks a language, so a test that needs English has to call this
    // itself. Until it does, it runs in the Spanish left by the previous TearDown.
    static void useEnglish() { appLanguage().setValue(u"en"_s); }
};

// Guards the table's structure rather than its wording: size, unique keys, no empty English, and
// the same markers on both sides. The loop uses EXPECT, so one run reports every bad row instead
// of stopping at the first.
TEST_F(LanguageTest, TableHasEveryRowOnceWithMatchingPlaceholders)
{
    const auto &rows = app_language::englishTexts();
    // The exact size is pinned, so adding or removing a row means updating this number and the
    // same one in the next test. If the row has a placeholder, the total of 172 and kFixedRows
    // change as well.
    ASSERT_EQ(rows.size(), 1484u);
    QSet<QString> keys;
    int withPlaceholders = 0;
    for (const auto &[key, english] : rows) {
        // Must run before the insert below, otherwise every key would be found in the set and
        // reported as its own duplicate.
        EXPECT_FALSE(keys.contains(key)) << "duplicate key: " << key.toStdString();
        keys.insert(key);
        EXPECT_FALSE(english.isEmpty()) << key.toStdString();
        // A marker present only in the English would have no captured text to fill it, and one
        // present only in the Spanish would lose a value such as a page count. Comparing sets
        // still allows a different order.
        EXPECT_EQ(placeholders(key), placeholders(english)) << key.toStdString() << " -> " << english.toStdString();
        // The bool converts to 0 or 1, so this adds one for each key with a marker, however many
        // markers the key has.
        withPlaceholders += hasPlaceholder(key);
    }
    // Ties in with kFixedRows: three of the first thirty rows have placeholders, so the sample
    // holds 30 + (172 - 3) = 199 rows.
    EXPECT_EQ(withPlaceholders, 172);
}

// Rebuilds the sample from the live table by the same rule that kFixedRows follows, then compares
// the two by position. A changed wording, a swapped pair of template rows or a row moved into the
// first thirty shows up as a mismatch, while a rewording of a later row without placeholders does
// not.
TEST_F(LanguageTest, FixedRowsAreExactAndInTableOrder)
{
    const auto &rows = app_language::englishTexts();
    // Has to stop the test on failure, because the next statement takes begin() + 30 and a shorter
    // table would put that past the end.
    ASSERT_EQ(rows.size(), 1484u);
    std::vector<app_language::TextPair> expected(rows.begin(), rows.begin() + 30);
    // Starts at 30 because the first thirty rows were copied whole. Starting at 0 would add the
    // three template rows among them, such as "{0} diapositiva", a second time.
    for (size_t i = 30; i < rows.size(); ++i)
        if (hasPlaceholder(rows[i].first))
            expected.push_back(rows[i]);
    // An ASSERT, since the loop below indexes both vectors with the same i and would read beyond
    // the shorter one if the sizes differed.
    ASSERT_EQ(expected.size(), kFixedRows.size());
    for (size_t i = 0; i < kFixedRows.size(); ++i) {
        // Key and English are checked separately so the output tells a moved or renamed row, where
        // both usually differ, from a changed translation, where only the second does. The row
        // number is the position in the sample, which equals the table position only for the first
        // thirty.
        EXPECT_EQ(expected[i].first, kFixedRows[i].first) << "row " << i;
        EXPECT_EQ(expected[i].second, kFixedRows[i].second) << "row " << i;
    }
}

// Keys whose English is spelled the same.
const QSet<QString> kSameInEnglish = {u"PDF"_s,       u"Quiz"_s,      u"English"_s,  u"Normal"_s, u"Serif"_s,
                                      u"Matrices"_s,  u"{0} min"_s,   u"Color {0}"_s, u"Color #{0}"_s,
                                      u"{0} material"_s};

// Passes every key through translate() and looks for signs of Spanish in what comes back, so it
// exercises the lookup as well as the stored text. Template keys go in with their braces unfilled
// and must still come out in English.
TEST_F(LanguageTest, NoEnglishTextIsLeftInSpanish)
{
    // Without this the setting would still be Spanish, translate() would return each key
    // unchanged, and nearly every row would fail.
    useEnglish();
    // These letters and opening marks are looked for anywhere in the text, even inside a word. An
    // English text that quotes an accented Spanish name would therefore fail here.
    static const QRegularExpression spanishLetters(u"[ñÑáÁéÉíÍóÓúÚüÜ¿¡]"_s);
    // Catches Spanish that has no accents to give it away. The word boundaries keep short entries
    // from hitting English words: "al" doesn't match inside "material", nor "es" inside "notes".
    // The Unicode option makes accented letters count as word characters; without it there would
    // be no boundary between the final "á" of "está" and a following space, so that word would
    // slip through.
    static const QRegularExpression spanishWords(
        u"\\b(de|del|el|la|las|los|y|o|en|es|un|una|unos|que|se|al|mi|tu|tus|para|con|por|sin|pero|también|aquí|"
        u"está|están|puedes|página|páginas|cuaderno|cuadernos)\\b"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    for (const auto &[key, english] : app_language::englishTexts()) {
        const QString shown = translate(key);
        // Listed keys skip only the "must differ" check, because equal spelling is right for them.
        // They still go through both pattern checks below. A new row whose English equals its
        // Spanish has to be added to kSameInEnglish.
        if (!kSameInEnglish.contains(key)) {
            EXPECT_NE(shown, key) << "untranslated: " << key.toStdString();
        }
        EXPECT_FALSE(spanishLetters.match(shown).hasMatch()) << key.toStdString() << " -> " << shown.toStdString();
        EXPECT_FALSE(spanishWords.match(shown).hasMatch()) << key.toStdString() << " -> " << shown.toStdString();
    }
}

// One input with its expected English. The label goes into the failure message, because all cases
// share the same loop and the line number alone would not tell them apart. When the expected
// English is left empty, the test asks only that the text changes.
struct TranslateCase {
    const char *what;
    QString text;
    QString english;
};

// Pins down how a finished text is matched to a template. The whole text must fit, case counts,
// and what a placeholder captures is copied untranslated: "¿Eliminar «Física (2024)?»?" keeps
// "Física (2024)?" as it is, while the template's own guillemets become English quotes. A text
// that fits no row comes back unchanged.
TEST_F(LanguageTest, TranslatesKeysAndTemplates)
{
    // Several cases fit more than one reading. "Faltan 12 días" also fits "{0} días", which would
    // give "Faltan 12 days", so the template with more fixed text must win. "Sabías 3 de 4 de 5"
    // must split as "3" and "4 de 5", not "3 de 4" and "5". "Paso {1} de 3" captures "{1}" and
    // "3"; filling the markers one after another would replace the captured "{1}" too and give
    // "Step 3 of 3", so the fill must not look again at inserted text.
    const TranslateCase cases[] = {
        {"plain key", u"Importar"_s, u"Import"_s},
        {"key with two blanks in a row", u"Hecho para escribir con calma.  •  Versión 0.2"_s, u""_s},
        {"plural template", u"3 diapositivas"_s, u"3 slides"_s},
        {"singular template", u"1 diapositiva"_s, u"1 slide"_s},
        {"several digits", u"120 diapositivas"_s, u"120 slides"_s},
        {"two placeholders", u"Paso 2 de 5"_s, u"Step 2 of 5"_s},
        {"three placeholders", u"10 páginas · 4 listas · 6 usarán IA"_s, u"10 pages · 4 ready · 6 need AI"_s},
        {"placeholder moves in English", u"Hace 3 días"_s, u"3 days ago"_s},
        {"longer literal wins over {0} días", u"Faltan 12 días"_s, u"12 days left"_s},
        {"longer literal wins over {0} páginas", u"Revisar 4 páginas"_s, u"Review 4 pages"_s},
        {"longer literal wins over {0} min", u"≈ 5 min restantes"_s, u"≈ 5 min left"_s},
        {"parentheses in the literal", u"Ver todos (7)"_s, u"See all (7)"_s},
        {"question mark and guillemets", u"¿Eliminar «Física (2024)?»?"_s, u"Delete “Física (2024)?”?"_s},
        {"percent and middle dot", u"Preparando «Álgebra» · 40%"_s, u"Preparing «Álgebra» · 40%"_s},
        {"slash between placeholders", u"3/9 páginas"_s, u"3/9 pages"_s},
        {"hash sign", u"Color #FF0000"_s, u"Color #FF0000"_s},
        {"capture spans a line break", u"¿Eliminar «uno\ndos»?"_s, u"Delete “uno\ndos”?"_s},
        {"captured braces are not filled again", u"Paso {1} de 3"_s, u"Step {1} of 3"_s},
        {"first capture is the shortest", u"Sabías 3 de 4 de 5"_s, u"You knew 3 of 4 de 5"_s},
        {"leading blank in the key", u" En 2 páginas no se obtuvo texto; su texto anterior se conserva."_s,
         u" No text was recognized on 2 pages; their previous text was kept."_s},
        {"neither key nor template", u"Texto que no está en la tabla"_s, u"Texto que no está en la tabla"_s},
        {"template must match the whole text", u"Hola 3 diapositivas y más"_s, u"Hola 3 diapositivas y más"_s},
        {"case-sensitive", u"3 DIAPOSITIVAS"_s, u"3 DIAPOSITIVAS"_s},
    };
    for (const TranslateCase &c : cases) {
        // Set on each pass because the previous case ended in English. Asking for the same text in
        // Spanish first and English right after also shows that the answer follows the current
        // language and isn't remembered from the earlier call.
        appLanguage().setValue(u"es"_s);
        EXPECT_EQ(translate(c.text), c.text) << c.what;
        useEnglish();
        // Chooses the weaker check for cases without a fixed translation. Comparing those with the
        // empty string would demand that the text disappear.
        if (c.english.isEmpty()) {
            EXPECT_NE(translate(c.text), c.text) << c.what;
        } else {
            EXPECT_EQ(translate(c.text), c.english) << c.what;
        }
    }
}

// Stands in for a view: a plain QObject that counts the language-change events it receives. It has
// no signals or slots of its own, so it does without the Q_OBJECT macro.
class LanguageWatcher : public QObject {
public:
    // Runs up over the object's whole life and is not reset, so the expectations below are totals
    // and not counts per change.
    int languageChanges = 0;

protected:
    // Qt hands an object's events to this function first, which makes it the place to see them
    // without a widget. Only LanguageChange is counted, so other events can't distort the totals.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++languageChanges;
        // Passing the event on keeps the normal QObject handling, such as timers and deferred
        // deletion, which would stop if this returned by itself.
        return QObject::event(e);
    }
};

// Follows one change from the setting to its listeners: the signal carries the new language, and
// models picks it up without a separate call from the test.
TEST_F(LanguageTest, HolderNotifiesOnChangeAndKeepsTitleLanguageInStep)
{
    // The counts below hold only when the start is Spanish; from English, the first setValue would
    // be no change and the spy would stay at zero.
    ASSERT_EQ(appLanguage().value(), u"es"_s);
    QSignalSpy spy(&appLanguage(), &app_language::AppLanguage::changed);
    appLanguage().setValue(u"en"_s);
    // Repeats the current value on purpose. The count of 1 below shows that only a real change
    // emits the signal.
    appLanguage().setValue(u"en"_s);
    // Stops the test if no signal arrived, because the next line reads the first recorded
    // emission.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), u"en"_s);
    EXPECT_EQ(models::titleLanguage(), u"en"_s);
    // Shows that generated titles use the new language too, not just that the stored code was
    // updated.
    EXPECT_EQ(models::defaultPageTitle(3), u"Page 3"_s);
    appLanguage().setValue(u"es"_s);
    // The spy keeps its earlier entry, so this is one emission for English plus one for the return
    // to Spanish.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(models::titleLanguage(), u"es"_s);
}

// Calling tr() with an object both translates the text and signs the object up for later language
// changes. Three watchers cover the cases: one that stays, one destroyed between two changes, and
// one that never asked for a text.
TEST_F(LanguageTest, ViewsThatTranslatedAreToldOfEachChange)
{
    LanguageWatcher kept;
    // Held by pointer so that it can be destroyed in the middle of the test, while the others live
    // until the end of the body.
    auto dropped = std::make_unique<LanguageWatcher>();
    EXPECT_EQ(app_language::tr(&kept, u"Importar"_s), u"Importar"_s);
    app_language::tr(&kept, u"Fotos"_s); // a second text does not register twice
    app_language::tr(dropped.get(), u"Fotos"_s);
    LanguageWatcher bystander;

    useEnglish();
    // Exactly one event, although this watcher asked for two texts. No event loop runs between the
    // change and this check, so the event has to be delivered before setValue returns.
    EXPECT_EQ(kept.languageChanges, 1);
    EXPECT_EQ(dropped->languageChanges, 1);
    // This watcher exists during the change but was not passed to tr(), so being a live QObject is
    // not enough to be told.
    EXPECT_EQ(bystander.languageChanges, 0);
    // The same call that gave "Importar" above now gives English, which is what a view relies on
    // when it asks for its texts again after the event.
    EXPECT_EQ(app_language::tr(&kept, u"Importar"_s), u"Import"_s);

    // Destroyed before the next change to show that a registered object may go away without
    // signing off. If it were still notified, the event would be sent to freed memory.
    dropped.reset();
    appLanguage().setValue(u"es"_s);
    // One event from the change to English plus one from this change. The extra tr() call in
    // between must not add another.
    EXPECT_EQ(kept.languageChanges, 2);
}

} // namespace
