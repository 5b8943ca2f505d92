#pragma once

#include "core/json.h"
#include "handwriting/math_ink_strokes.h"
#include "models.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class NotesController;
class QImage;

// One step of a worked solution: its formula, why it is taken, and whether it
// was written in the notes (any "origin" but "ai").
struct MathStep {
    QString latex;
    QString explanation;
    bool fromNotes = true;

    static MathStep fromJson(const json::Object &o);
};

// An exercise of a page's explanation, rebuilt from the stored JSON each time
// it is needed.
struct MathExercise {
    QString title;
    QString statement;
    QString unknown;
    QString result;
    QString unitsCheck;
    QStringList givens;
    std::vector<MathStep> steps;
    std::map<qint64, QString> issues; // a step's zero-based position → the problem

    // Text keys missing, null or of another type read as ""; givens keep
    // their texts, steps their objects; an issue needs an integer "step" and
    // takes "problem" in its text form (absent: ""), a later one replacing an
    // earlier one for the same step.
    static MathExercise fromJson(const json::Object &o);
    // The LaTeX of every step, then "Resultado: " and the result when there
    // is one, one per line.
    QString solution() const;
};

// A formula found on a page.
struct MathFormula {
    QString name;
    QString latex;
    QString meaning;
    bool fromNotes = true;
};

// The math page data, NotePage::math: the page's reading into LaTeX
// ("transcript"), its explanation ("explanation") and the study server calls
// that make them. Every write replaces its own key only and ends with
// NotesController::changed; everything runs on the UI thread.
namespace math_data {

// A copy of "transcript" when it is an object with a text "markdown".
std::optional<json::Object> transcriptOf(const NotePage &page);
// The transcript's markdown, untrimmed, when it is not blank.
std::optional<QString> mathMarkdownOf(const NotePage &page);
// A reading (not a correction) whose ink revision is not the page's.
bool transcriptStale(const NotePage &page);
// Stores a corrected or typed transcript: "edited" true, the page's ink
// revision now; the uncertainties of a reading stay.
void saveMathTranscript(NotesController &controller, NotePage &page, const QString &markdown);
// The page's handwriting as the math reader takes it: the writing strokes in
// order with their times.
math_ink::Strokes inkOf(const NotePage &page);
// Reads the page into LaTeX and stores the transcript with the ink revision
// the page had when the call began: a page with handwriting is read here
// from its strokes (lines the reader is unsure of come back as
// uncertainties; the transcript says "readHere" true), one without through
// the study server.
// Failures (the page image, the server) leave the page data as it was.
QCoro::Task<void> transcribeMathPage(NotesController &controller, NotePagePtr page);
// Whether the page holds work to read, explain or check: strokes, text, or a
// reading in LaTeX (typed or corrected by hand).
bool hasWork(const NotePage &page);
// The work written on the page, as math text, one line a step. Written with
// the pen: the page's reading or correction while it stands (not stale and
// not blank), else a fresh reading from the strokes (transcribeMathPage,
// which stores it). Without strokes: its reading, else its text. None for a
// page with neither (its picture is all there is to read).
QCoro::Task<std::optional<QString>> pageWork(NotesController &controller, NotePagePtr page);

// The stored explanation while it belongs to the present markdown.
std::optional<json::Object> explanationOf(const NotePage &page);
std::vector<MathExercise> exercisesOf(const NotePage &page);
// The formulas of the current explanation whose "latex" is a text.
std::vector<MathFormula> formulasOf(const NotePage &page);
// Explains the present markdown through the study server and stores the
// result under the markdown's hash. Without markdown: FormatError "Primero
// lee la página en LaTeX." and nothing is sent.
QCoro::Task<void> explainMathPage(NotesController &controller, NotePagePtr page);

// The practice key of an exercise: the stable hash of its statement, "|" and
// "true" or "false" for the harder switch.
QString practiceKey(const MathExercise &exercise, bool harder);
// The exercises stored under the key in "practice", in stored order; empty
// when "practice" is not an object or the key holds no list.
std::vector<MathExercise> practiceOf(const NotePage &page, const QString &key);
// The stored practice for the exercise, unless it is empty or more is true:
// then three new exercises from the study server, appended to the stored
// list and returned with it. Failures leave the page data as it was.
QCoro::Task<std::vector<MathExercise>> practiceExercises(NotesController &controller, NotePagePtr page,
                                                         MathExercise exercise, bool harder, bool more);

// The page image data URL of a page: a process-wide function that tests and
// other platforms may replace. Its default is pageImageWith(page, the
// project's PNG encoder).
using PageImage = std::function<QCoro::Task<QString>(NotePagePtr page)>;
PageImage &mathPageImage();

inline constexpr qsizetype kMaxPageImageBytes = 3'900'000;
inline constexpr double kPageImageScales[] = {1.9, 1.3, 0.9};
// The page rendered (note_export::renderNotePage) at each scale in turn, on a
// worker thread, each image encoded and released before the next: the first
// PNG shorter than kMaxPageImageBytes as "data:image/png;base64,…". When none
// is: FormatError "La página es demasiado grande para leerla."; an encoding
// without bytes fails too.
QCoro::Task<QString> pageImageWith(NotePagePtr page, std::function<QByteArray(const QImage &)> encode);

// The notebooks of kind math, in library order.
std::vector<NotebookPtr> mathNotebooks(const Library &library);
// The page's typed text: its PDF text, its recognised text and its text
// boxes' texts, those that are not blank, joined with a line break.
QString _typed(const NotePage &page);

} // namespace math_data
