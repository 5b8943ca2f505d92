#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "ink_lists.h"
#include "page_layout.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QRegularExpression;

// The library document: notebooks, pages, strokes, text boxes, folders,
// groups, exam plans, recordings and settings, with their JSON form.
//
// Conventions of every reader: keys are read in a fixed order and the first
// failure is raised, either FormatError (a Spanish sentence) or TypeError (a
// required key missing or of the wrong type). Writers emit keys in a fixed
// order; unknown keys are not kept. Geometry is in page units, colours are
// ARGB quint32, date-times are core::DateTime written in local ISO form.

enum class PaperStyle { dots, lines, blank, grid };
enum class PenStyle { ballpoint, fountain, pencil, calligraphy, brush, dotted, dashed };
enum class NotebookKind { notes, math };

struct InkStroke;
struct InkTextBox;
struct NotePage;
struct Notebook;

using InkStrokePtr = std::shared_ptr<const InkStroke>;
using StrokeList = std::vector<InkStrokePtr>;
using InkTextBoxPtr = std::shared_ptr<InkTextBox>;
using NotePagePtr = std::shared_ptr<NotePage>;
using NotebookPtr = std::shared_ptr<Notebook>;

namespace models {

// A key with the label the pickers show.
struct KeyLabel {
    QString key;
    QString label;
};

// "<microseconds since the epoch>-<random 0..2^30-1>".
QString newId();

// Language of default page titles ("es" at start; follows the UI language).
QString titleLanguage();
void setTitleLanguage(const QString &language);

// "Page N" when titleLanguage() is "en", else "Página N".
QString defaultPageTitle(int number);
// Re-localises a default title ("Página 3" <-> "Page 3", "Diapositiva 2" <-> "Slide 2");
// any other title is returned unchanged.
QString localizedDefaultTitle(const QString &title, const QString &language);

// The three text fonts ("sans-serif", "serif", "monospace") and the eight study languages.
const std::vector<KeyLabel> &textFonts();
const std::vector<KeyLabel> &studyLanguages();
bool isTextFont(QStringView key);
bool isStudyLanguage(QStringView key);

// Enumeration names as written in JSON.
inline constexpr std::array<PaperStyle, 4> paperStyles{PaperStyle::dots, PaperStyle::lines, PaperStyle::blank,
                                                       PaperStyle::grid};
inline constexpr std::array<PenStyle, 7> penStyles{PenStyle::ballpoint, PenStyle::fountain, PenStyle::pencil,
                                                   PenStyle::calligraphy, PenStyle::brush, PenStyle::dotted,
                                                   PenStyle::dashed};
QString paperStyleName(PaperStyle style);
std::optional<PaperStyle> paperStyleFromName(QStringView name);
QString penStyleName(PenStyle style);
std::optional<PenStyle> penStyleFromName(QStringView name);
QString notebookKindName(NotebookKind kind);
std::optional<NotebookKind> notebookKindFromName(QStringView name);

// Colour rule: a JSON integer 0..0xFFFFFFFF, else FormatError "Color inválido".
quint32 colorFromJson(const json::Value *value);

// Clamped-real rule: value must be a number or null/absent (else TypeError);
// null, absent or non-finite give the fallback; others are clamped to lo..hi.
double _clampedDouble(const json::Value *value, std::string_view key, double fallback, double lo, double hi);

// Eraser geometry.
double distanceToSegment(QPointF p, QPointF a, QPointF b);
// Whether the eraser's path a-b, with the radius, touches the stroke.
bool strokeHits(const InkStroke &stroke, QPointF a, QPointF b, double radius);

} // namespace models

// One pen stroke; immutable once built (shared as InkStrokePtr).
struct InkStroke {
    // A stroke of its own new id; with NoId, of none yet (for a reader that sets it).
    struct NoId {};
    InkStroke() = default;
    explicit InkStroke(NoId) : id() {}

    QString id = models::newId();
    PressureList pressures;         // empty, or one per point, each 0..1
    PointList points;               // at least one
    quint32 color = 0xFF000000;
    double width = 1;               // above 0, at most 100
    bool marker = false;
    PenStyle penStyle = PenStyle::ballpoint;
    bool straight = false;
    bool shape = false;
    TimeList times;                 // empty, or one per point, non-decreasing, >= 0 (ms since the epoch)

    // Neither marker, straight nor shape.
    bool isWriting() const { return !marker && !straight && !shape; }

    static InkStrokePtr fromJson(const json::Object &o);
    json::Object toJson() const;
};

// A handwriting text box on a page; edited in place (shared as InkTextBoxPtr).
struct InkTextBox {
    QString id = models::newId();
    double x = 40;
    double y = 0;
    double width = 720;   // 320..760
    double height = 340;  // 300 or more
    double fontSize = 22; // 14..40
    QString text;
    QString font = QStringLiteral("sans-serif");
    QString language = QStringLiteral("es");
    StrokeList pending;
    StrokeList originalInk;

    static InkTextBoxPtr fromJson(const json::Object &o, QSizeF pageSize);
    json::Object toJson() const;
};

// One page of a notebook; mutable, shared by identity (NotePagePtr).
struct NotePage {
    QString id;
    QString title;
    core::DateTime createdAt;
    core::DateTime updatedAt;
    json::Object math;
    PaperStyle paper = PaperStyle::dots;
    quint32 paperColor = 0xFFFFFEFA;
    quint32 guideColor = 0xFFD9E0DD;
    double gridSpacing = 28;
    QString recognizedText;
    QString textFont = QStringLiteral("sans-serif");
    std::optional<QString> pdfId;
    std::optional<QString> pdfImage;
    qint64 pdfPage = 0;
    QString pdfText;
    QString pdfStatus = QStringLiteral("ready");
    bool pdfOcr = false;
    double width = 800;
    double height = 1132;
    QString layout;
    std::optional<double> materialAspect;
    bool visual = true;
    std::vector<InkTextBoxPtr> textBoxes;
    std::optional<qint64> conversionStart;
    qint64 conversionLength = 0;
    bool showOriginalInk = false;
    QStringList convertedStrokeIds;
    qint64 inkRevision = 0;
    std::optional<qint64> textInkRevision;
    std::optional<core::DateTime> textUpdatedAt;
    StrokeList strokes;

    // A new page: new id, createdAt = updatedAt = now, title defaultPageTitle(number).
    static NotePagePtr fresh(int number);
    static NotePagePtr fromJson(const json::Object &o);
    // The page fromJson(json::parse(text)) gives, read straight from the text
    // without a document of its strokes (most of a page file), or null when
    // the text holds anything this reader leaves to those two, failures
    // included: they then give the page or the failure.
    static NotePagePtr fromJsonText(std::string_view text);
    json::Object toJson() const;
    // The same map with its memory taken from storage.
    json::Object toJson(boost::json::storage_ptr storage) const;
    // Appends the compact JSON text of toJson() (the same bytes as
    // json::write gives) without building a tree for the strokes.
    void appendJson(std::string &out) const;
    // A deep copy (text boxes copied; strokes are immutable and shared).
    NotePagePtr clone() const;

    // The title as shown: a default title ("Página 3", "Slide 2", whichever
    // language it was stored in) in the language of default titles
    // (models::titleLanguage), any other title as it is. Default titles are
    // not rewritten when the language changes.
    QString shownTitle() const;
    // pdfText, recognizedText and the box texts (by y, then x), trimmed, joined by a blank line.
    QString allText() const;
    // The page text drawn on the page (recognizedText without the converted range when the ink shows).
    QString displayText() const;
    QSizeF size() const { return QSizeF(width, height); }
    StrokeList visibleStrokes() const;
    QRectF materialRect() const;
    bool isStrokeVisible(const InkStroke &stroke) const;
    void applyLayout(PageLayout layout, std::optional<double> aspect);
};

// One line of a recording's transcript.
struct TranscriptLine {
    qint64 startMs = 0;
    QString text;

    // A line when the value is a map with an integer "t" and a text "x"; none otherwise.
    static std::optional<TranscriptLine> tryParse(const json::Value &value);
    json::Object toJson() const;
    friend bool operator==(const TranscriptLine &, const TranscriptLine &) = default;
};

// A class recording of a notebook.
struct AudioRecording {
    QString id = models::newId();
    QString file;
    core::DateTime startedAt;
    qint64 durationMs = 0;
    std::vector<TranscriptLine> transcript;

    // The whole name: rec-<digits>-<digits>.m4a or .wav.
    static const QRegularExpression &fileName();
    static AudioRecording fromJson(const json::Object &o);
    json::Object toJson() const;
    core::DateTime endedAt() const { return startedAt.addMillis(durationMs); }
    friend bool operator==(const AudioRecording &, const AudioRecording &) = default;
};

struct NotebookFolder {
    QString id;
    QString title;
    std::optional<QString> parentId; // none at the top level

    static NotebookFolder fromJson(const json::Object &o);
    json::Object toJson() const;
    friend bool operator==(const NotebookFolder &, const NotebookFolder &) = default;
};

struct StudyGroup {
    QString id;
    QString title;
    QStringList notebookIds;

    static StudyGroup fromJson(const json::Object &o);
    json::Object toJson() const;
    friend bool operator==(const StudyGroup &, const StudyGroup &) = default;
};

struct ExamPlan {
    QString id = models::newId();
    QString title;
    core::DateTime date; // local midnight of the exam's date
    QStringList notebookIds;
    QStringList groupIds;

    static ExamPlan fromJson(const json::Object &o);
    json::Object toJson() const;
    // Calendar days from today's date to the exam's date (0 on the day, negative after).
    int daysLeft(const core::DateTime &today) const;
    // Whether the study set's "bookId" is in notebookIds or its "groupId" in groupIds.
    bool covers(const json::Object &studySet) const;
    friend bool operator==(const ExamPlan &, const ExamPlan &) = default;
};

// A notebook: never-empty ordered pages; mutable, shared by identity (NotebookPtr).
struct Notebook {
    QString id;
    QString title;
    quint32 color = 0;
    std::optional<QString> folderId;
    core::DateTime createdAt;
    std::vector<NotePagePtr> pages;
    std::vector<AudioRecording> recordings;
    std::optional<QString> lastPageId;
    std::optional<core::DateTime> lastReadAt;
    QStringList bookmarks;
    NotebookKind kind = NotebookKind::notes;

    // New id, createdAt now, one page NotePage::fresh(1).
    static NotebookPtr fresh(const QString &title, quint32 color, const std::optional<QString> &folderId);
    static NotebookPtr fromJson(const json::Object &o);
    json::Object toJson() const;
    // Appends the compact JSON text of toJson() (the same bytes as
    // json::write gives), its pages written by NotePage::appendJson.
    void appendJson(std::string &out) const;
    // Bytes that appendJson most likely needs at the most: reserved ahead
    // (which touches no memory), its text is not copied again as it grows.
    size_t likelyTextSize() const;
    // A deep copy (pages cloned).
    NotebookPtr clone() const;

    // The latest of createdAt and every page's updatedAt.
    core::DateTime updatedAt() const;
    // The page named by lastPageId, else the most recently updated (earliest among equals).
    NotePagePtr resumePage() const;
};

// The user's whole document; owned by NotesController. A plain copy shares
// notebooks and pages: use clone() for an independent copy.
struct Library {
    std::vector<NotebookPtr> notebooks;
    std::vector<NotebookFolder> folders;
    std::vector<StudyGroup> studyGroups;
    std::vector<quint32> recentColors;
    bool instantErase = true;
    QString appLanguage = QStringLiteral("es");
    QString appAppearance = QStringLiteral("system");
    QString displayName;
    double pencilWidth = 4;
    double pencilOpacity = 0.68;
    QString seenReleaseNotes;
    bool setupDone = true;
    QStringList pendingTours; // ordered set: no repeats
    QString readingTint;
    QString studyLanguage;
    bool mathGeneral = true;
    std::optional<core::DateTime> lastBackupAt;
    json::Object importChoices; // text -> text, in order
    json::Object askHistory;
    json::Object practiceDrafts;
    json::Array trash;
    json::Array studySets;
    json::Object studyPages;
    json::Object studyLinks;
    json::Array studyAttempts;
    json::Object reviewCards;
    QStringList reviewDays;
    std::vector<ExamPlan> examPlans;

    static Library empty() { return Library(); }
    static Library fromJson(const json::Object &o);
    json::Object toJson() const;
    // Appends the compact JSON text of toJson() (the same bytes as
    // json::write gives), its notebooks written by Notebook::appendJson:
    // no tree of the strokes is built.
    void appendJson(std::string &out) const;
    // An independent deep copy (notebooks, pages and text boxes copied).
    Library clone() const;

    // studyLanguage when set, else appLanguage.
    QString effectiveStudyLanguage() const;
    // Puts the attempt first in studyAttempts and keeps the first 100.
    void addStudyAttempt(const json::Object &attempt);
    // The study set of studySets whose "id" is the given text, or none.
    // Inserting a set at the head of the list moves every element, so a set
    // held across an await is found again through this, by its id.
    json::Object *studySet(const QString &id);
    const json::Object *studySet(const QString &id) const;
    // Every id the library gives out: its notebooks', pages', folders' and
    // study groups'.
    QSet<QString> ids() const;
};
