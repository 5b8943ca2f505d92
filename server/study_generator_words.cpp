#include "study_generator_words.h"

#include "study_text.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace study_generator_words {

using text_analysis::Word;

namespace {

const char *const kConnectors[] = {"de", "del", "of"};
const char *const kInnerArticles[] = {"la", "las", "los", "el", "the"};

} // namespace

bool isConnector(const QString &folded)
{
    return std::any_of(std::begin(kConnectors), std::end(kConnectors),
                       [&](const char *c) { return folded == QLatin1String(c); });
}

bool isInnerArticle(const QString &folded)
{
    return std::any_of(std::begin(kInnerArticles), std::end(kInnerArticles),
                       [&](const char *c) { return folded == QLatin1String(c); });
}

bool aboutTheNotes(const QString &key)
{
    static const QSet<QString> words = [] {
        const char *const list[] = {
            // Spanish (folded)
            "palabra", "palabras", "tabla", "tablas", "figura", "figuras", "pagina", "paginas", "diapositiva",
            "diapositivas", "paso", "pasos", "resto", "final", "fin", "lector", "lectores", "aviso", "nota",
            "notas", "esquema", "diagrama", "apartado", "seccion", "capitulo", "resumen", "pregunta", "preguntas",
            "respuesta", "respuestas", "ejercicio", "ejercicios", "lista", "numero", "proceso", "procesos",
            "cosa", "cosas",
            // English
            "word", "words", "table", "tables", "figure", "figures", "page", "pages", "slide", "slides", "step",
            "steps", "rest", "end", "reader", "readers", "warning", "note", "notes", "diagram", "section",
            "chapter", "summary", "question", "questions", "answer", "answers", "exercise", "exercises", "list",
            "number", "process", "processes", "thing", "things",
        };
        QSet<QString> set;
        for (const char *w : list)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    QStringList ws = key.split(u' ', Qt::SkipEmptyParts);
    while (!ws.isEmpty() && isInnerArticle(ws.front()))
        ws.removeFirst();
    return ws.size() == 1 && words.contains(ws.front());
}

bool allDigits(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

bool isContent(const Word &w, const QString &plain)
{
    if (study_text::isStopWord(w.folded) || allDigits(w.folded))
        return false;
    if (w.folded.size() >= 3)
        return true;
    const QString written = plain.mid(w.start, w.end - w.start);
    return written.size() >= 2 && written != written.toLower();
}

bool joined(const QString &plain, const std::vector<Word> &ws, size_t from, size_t to)
{
    for (size_t k = from; k < to; ++k)
        for (qsizetype i = ws[k].end; i < ws[k + 1].start; ++i)
            if (!plain[i].isSpace())
                return false;
    return true;
}

} // namespace study_generator_words
