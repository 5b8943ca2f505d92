/*
 * Turns the models into JSON by two routes that must agree: a boost::json tree, or text appended
 * to a string. The write helpers in the unnamed namespace fix each model's keys, their order and
 * which ones are left out, and the toJson methods just call them. The text route uses the same
 * helpers with the bulky list held back, then fills it in by going down from library to notebook
 * to page to stroke. Strokes alone have a second, hand-written form. Strings pass through one
 * per-thread buffer, so each converted view has to be copied before the next conversion.
 */
#include "models.h"
#include "models_names.h"

#include "core/json_read.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>

#include <algorithm>
#include <array>
#include <cmath>

using json::Array;
using json::Object;
using json::Value;

// The models' JSON forms as the program writes them: each model's tree, and
// the text of pages, notebooks and libraries written straight from the model.
// ---------------------------------------------------------------------------
// Writers. Texts go to UTF-8 through one per-thread buffer straight into the
// tree's own strings.

namespace {

using boost::json::storage_ptr;

// Pads to two places, so 7 gives "07"; longer numbers are left as they are.
QString twoDigits(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// Memory for the small tree of a page without its strokes (more comes from the heap).
constexpr size_t kPageScratch = 64 * 1024;


// UTF-16 to UTF-8 in a reusable per-thread buffer; an unpaired surrogate becomes U+FFFD.
boost::json::string_view utf8(const QString &s)
{
    // The returned view points into this buffer and lasts until the next call on the same thread.
    // Callers hand it straight to something that copies it; holding two views at once would leave
    // the first one showing the second text, or dangling after a resize.
    thread_local std::string buf;
    const auto *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    // Three bytes per UTF-16 unit is the upper bound: a unit below 0x10000 takes at most three,
    // and a surrogate pair takes four for its two units. The loop can therefore write without
    // checking for space. The buffer grows and is not shrunk, so later calls rarely allocate.
    if (buf.size() < size_t(n) * 3)
        buf.resize(size_t(n) * 3);
    char *out = buf.data();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            *out++ = char(c);
            continue;
        }
        // Two-byte form: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A high half counts as a pair when a low half follows; the i + 1 < n test comes first
            // so that a high half at the very end does not read past the text.
            if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600, written as F0 9F 98 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
                // The low half is used up here; without this step it would come round again as an
                // unpaired surrogate.
                ++i;
                *out++ = char(0xF0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3F));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
                continue;
            }
            // Falls through to the three-byte form below, giving EF BF BD for the one bad unit.
            c = 0xFFFD;
        }
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return boost::json::string_view(buf.data(), size_t(out - buf.data()));
}

Value textValue(const QString &s, const storage_ptr &sp) { return Value(utf8(s), sp); }
Value optTextValue(const std::optional<QString> &s, const storage_ptr &sp)
{
    // An absent text becomes an explicit null, so the key stays in the map. Keys that vanish when
    // unset are handled by an if at their emplace instead.
    return s ? textValue(*s, sp) : Value(nullptr, sp);
}
// Date-times are converted to local time before being written as ISO text.
Value timeValue(const core::DateTime &t, const storage_ptr &sp) { return textValue(t.toLocal().toIso(), sp); }

Value textsValue(const QStringList &list, const storage_ptr &sp)
{
    Array a(sp);
    a.reserve(size_t(list.size()));
    for (const QString &s : list)
        a.emplace_back(utf8(s));
    return a;
}

// Builds an array by calling write(item, sp) for each item in order. The writer must build its
// result in the storage it is given: boost::json moves a value between equal storages but copies
// it element by element between different ones.
template <typename List, typename Write>
Value listValue(const List &list, const storage_ptr &sp, Write write)
{
    Array a(sp);
    a.reserve(list.size());
    for (const auto &item : list)
        a.emplace_back(write(item, sp));
    return a;
}

// Keep in step with writeInkStrokeText.
Object writeInkStroke(const InkStroke &s, const storage_ptr &sp)
{
    // The object takes its storage from sp, and each value placed in it is stored there too. Keys
    // keep the order of insertion, which is the order the text shows, so moving an emplace changes
    // the output. The reserve matches the ten keys below and avoids regrowing the table.
    Object o(sp);
    o.reserve(10);
    o.emplace("id", utf8(s.id));
    // Range construction sizes each table once and fills it in place.
    o.emplace("pressures", Array(s.pressures.begin(), s.pressures.end(), sp));
    Array pts(sp);
    pts.reserve(s.points.size());
    for (const QPointF &pt : s.points) {
        // A point is an array of two numbers, x then y, not a map.
        const double xy[2] = {pt.x(), pt.y()};
        pts.emplace_back(Array(xy, xy + 2, sp));
    }
    o.emplace("points", std::move(pts));
    // A signed 64-bit integer holds the whole quint32 range, so 0xFF000000 is written as
    // 4278190080 and does not turn negative.
    o.emplace("color", std::int64_t(s.color));
    o.emplace("width", s.width);
    o.emplace("marker", s.marker);
    // The enum value is the index into the name table, so a new style has to be added at the same
    // position in both.
    o.emplace("penStyle", boost::json::string_view(models::penNames[int(s.penStyle)]));
    o.emplace("straight", s.straight);
    o.emplace("shape", s.shape);
    o.emplace("times", Array(s.times.begin(), s.times.end(), sp));
    return o;
}

Value strokesValue(const StrokeList &strokes, const storage_ptr &sp)
{
    return listValue(strokes, sp, [](const InkStrokePtr &s, const storage_ptr &sp) { return writeInkStroke(*s, sp); });
}

Object writeInkTextBox(const InkTextBox &b, const storage_ptr &sp)
{
    Object o(sp);
    o.reserve(11);
    o.emplace("id", utf8(b.id));
    o.emplace("x", b.x);
    o.emplace("y", b.y);
    o.emplace("width", b.width);
    o.emplace("height", b.height);
    o.emplace("text", utf8(b.text));
    o.emplace("font", utf8(b.font));
    o.emplace("fontSize", b.fontSize);
    o.emplace("language", utf8(b.language));
    o.emplace("pending", strokesValue(b.pending, sp));
    o.emplace("originalInk", strokesValue(b.originalInk, sp));
    return o;
}

// The text of writeInkStroke, written straight from the stroke.
void writeInkStrokeText(const InkStroke &s, json::TextWriter &w)
{
    // Keys, order and number forms here must give the same bytes as serialising the tree of
    // writeInkStroke. A key added there has to be added here by hand, with its comma inside the
    // literal.
    w.lit("{\"id\":");
    w.string(utf8(s.id));
    w.lit(",\"pressures\":[");
    const size_t pressureCount = s.pressures.size();
    // When the list keeps its values as whole thousandths, they are formatted from those integers,
    // without going through a double. A null pointer means the list has no such form, and the
    // values are written as reals instead.
    if (const std::uint16_t *thousandths = s.pressures.narrowCells()) {
        for (size_t i = 0; i < pressureCount; ++i) {
            // Room is claimed for the whole item, the comma included, and commit then marks where
            // the written text ends. Anything more written per item has to fit in the claimed
            // size.
            char *p = w.room(24);
            if (i)
                *p++ = ',';
            w.commit(json::formatFixed<3>(p, thousandths[i]));
        }
    } else {
        for (size_t i = 0; i < pressureCount; ++i) {
            if (i)
                w.put(',');
            w.real(s.pressures[i]);
        }
    }
    w.lit("],\"points\":[");
    const size_t pointCount = s.points.size();
    // The same two ways as for the pressures, but in hundredths and with one pair per cell; the 48
    // characters must cover the comma, both brackets and both numbers.
    if (const ink_lists::PointCodec::Narrow *hundredths = s.points.narrowCells()) {
        for (size_t i = 0; i < pointCount; ++i) {
            char *p = w.room(48);
            if (i)
                *p++ = ',';
            *p++ = '[';
            p = json::formatFixed<2>(p, hundredths[i].x);
            *p++ = ',';
            p = json::formatFixed<2>(p, hundredths[i].y);
            *p++ = ']';
            w.commit(p);
        }
    } else {
        for (size_t i = 0; i < pointCount; ++i) {
            w.raw(i ? ",[" : "[");
            w.real(s.points[i].x());
            w.put(',');
            w.real(s.points[i].y());
            w.put(']');
        }
    }
    w.lit("],\"color\":");
    w.integer(std::int64_t(s.color));
    w.lit(",\"width\":");
    w.real(s.width);
    w.lit(",\"marker\":");
    w.boolean(s.marker);
    w.lit(",\"penStyle\":");
    w.string(models::penNames[int(s.penStyle)]);
    w.lit(",\"straight\":");
    w.boolean(s.straight);
    w.lit(",\"shape\":");
    w.boolean(s.shape);
    w.lit(",\"times\":");
    w.put('[');
    for (size_t i = 0; i < s.times.size(); ++i) {
        if (i)
            w.put(',');
        // Unlike pressures and points, times have a single path: each is written as a whole
        // number.
        w.integer(std::int64_t(s.times[i]));
    }
    w.put(']');
    w.put('}');
}

Object writeNotePage(const NotePage &p, const storage_ptr &sp, bool withStrokes = true)
{
    Object o(sp);
    // Enough for the 31 keys a page can have when every optional one is present.
    o.reserve(34);
    o.emplace("id", utf8(p.id));
    o.emplace("title", utf8(p.title));
    // The map is copied into this object's storage, so the page keeps its own.
    if (!p.math.empty())
        o.emplace("math", p.math);
    o.emplace("createdAt", timeValue(p.createdAt, sp));
    o.emplace("updatedAt", timeValue(p.updatedAt, sp));
    o.emplace("paper", boost::json::string_view(models::paperNames[int(p.paper)]));
    o.emplace("paperColor", std::int64_t(p.paperColor));
    o.emplace("guideColor", std::int64_t(p.guideColor));
    o.emplace("gridSpacing", p.gridSpacing);
    o.emplace("recognizedText", utf8(p.recognizedText));
    o.emplace("textFont", utf8(p.textFont));
    o.emplace("pdfId", optTextValue(p.pdfId, sp));
    o.emplace("pdfPage", std::int64_t(p.pdfPage));
    o.emplace("pdfImage", optTextValue(p.pdfImage, sp));
    o.emplace("pdfText", utf8(p.pdfText));
    o.emplace("pdfStatus", utf8(p.pdfStatus));
    o.emplace("pdfOcr", p.pdfOcr);
    // From here to visual, a key is left out when the page holds the value NotePage starts with.
    // The literals 800 and 1132 repeat the initial values in models.h: a missing width stands for
    // 800, so changing one place alone alters what existing text means.
    if (p.width != 800)
        o.emplace("width", p.width);
    if (p.height != 1132)
        o.emplace("height", p.height);
    if (!p.layout.isEmpty())
        o.emplace("layout", utf8(p.layout));
    if (p.materialAspect)
        o.emplace("materialAspect", *p.materialAspect);
    if (!p.visual)
        o.emplace("visual", false);
    // The boxes' pending and originalInk strokes go into the tree even when withStrokes is false;
    // that flag holds back the page's own strokes and nothing else.
    o.emplace("textBoxes", listValue(p.textBoxes, sp, [](const InkTextBoxPtr &b, const storage_ptr &sp) {
                  return writeInkTextBox(*b, sp);
              }));
    // An unset start is null, which keeps it distinct from a conversion starting at 0.
    o.emplace("conversionStart", p.conversionStart ? Value(std::int64_t(*p.conversionStart), sp) : Value(nullptr, sp));
    o.emplace("conversionLength", std::int64_t(p.conversionLength));
    o.emplace("showOriginalInk", p.showOriginalInk);
    o.emplace("convertedStrokeIds", textsValue(p.convertedStrokeIds, sp));
    o.emplace("inkRevision", std::int64_t(p.inkRevision));
    o.emplace("textInkRevision", p.textInkRevision ? Value(std::int64_t(*p.textInkRevision), sp) : Value(nullptr, sp));
    o.emplace("textUpdatedAt", p.textUpdatedAt ? timeValue(*p.textUpdatedAt, sp) : Value(nullptr, sp));
    // Last: appendJson writes the strokes after the rest.
    if (withStrokes)
        o.emplace("strokes", strokesValue(p.strokes, sp));
    return o;
}

Object writeTranscriptLine(const TranscriptLine &l, const storage_ptr &sp)
{
    Object o(sp);
    o.reserve(2);
    o.emplace("t", std::int64_t(l.startMs));
    o.emplace("x", utf8(l.text));
    return o;
}

Object writeAudioRecording(const AudioRecording &r, const storage_ptr &sp)
{
    Object o(sp);
    o.reserve(5);
    o.emplace("id", utf8(r.id));
    o.emplace("file", utf8(r.file));
    // A recording's start is written as a number of milliseconds, not as the ISO text used for
    // other date-times.
    o.emplace("startedAt", std::int64_t(r.startedAt.millis()));
    o.emplace("durationMs", std::int64_t(r.durationMs));
    if (!r.transcript.empty())
        o.emplace("transcript", listValue(r.transcript, sp, writeTranscriptLine));
    return o;
}

Object writeNotebookFolder(const NotebookFolder &f, const storage_ptr &sp)
{
    Object o(sp);
    o.reserve(3);
    o.emplace("id", utf8(f.id));
    o.emplace("title", utf8(f.title));
    // A top-level folder has no parentId key at all, whereas a notebook without a folder writes
    // folderId as null.
    if (f.parentId)
        o.emplace("parentId", utf8(*f.parentId));
    return o;
}

Object writeStudyGroup(const StudyGroup &g, const storage_ptr &sp)
{
    Object o(sp);
    o.reserve(3);
    o.emplace("id", utf8(g.id));
    o.emplace("title", utf8(g.title));
    o.emplace("notebookIds", textsValue(g.notebookIds, sp));
    return o;
}

Object writeExamPlan(const ExamPlan &e, const storage_ptr &sp)
{
    // Just the calendar day is kept: 5 March 2027 is written as "2027-03-05", with the year padded
    // to four places. The time of day and zone are dropped.
    const QDate d = e.date.date();
    Object o(sp);
    o.reserve(5);
    o.emplace("id", utf8(e.id));
    o.emplace("title", utf8(e.title));
    o.emplace("date", utf8(QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-')
                           + twoDigits(d.month()) + QLatin1Char('-') + twoDigits(d.day())));
    o.emplace("notebookIds", textsValue(e.notebookIds, sp));
    o.emplace("groupIds", textsValue(e.groupIds, sp));
    return o;
}

// With withPages false, "pages" holds null in its place: the caller writes the pages.
Object writeNotebook(const Notebook &n, const storage_ptr &sp, bool withPages = true)
{
    Object o(sp);
    o.reserve(11);
    o.emplace("id", utf8(n.id));
    o.emplace("title", utf8(n.title));
    o.emplace("color", std::int64_t(n.color));
    o.emplace("folderId", optTextValue(n.folderId, sp));
    o.emplace("createdAt", timeValue(n.createdAt, sp));
    if (withPages)
        o.emplace("pages", listValue(n.pages, sp, [](const NotePagePtr &p, const storage_ptr &sp) {
                      return writeNotePage(*p, sp);
                  }));
    else
        o.emplace("pages", nullptr);
    if (!n.recordings.empty())
        o.emplace("recordings", listValue(n.recordings, sp, writeAudioRecording));
    if (n.lastPageId)
        o.emplace("lastPageId", utf8(*n.lastPageId));
    if (n.lastReadAt)
        o.emplace("lastReadAt", timeValue(*n.lastReadAt, sp));
    if (!n.bookmarks.isEmpty())
        o.emplace("bookmarks", textsValue(n.bookmarks, sp));
    // A missing kind stands for notes.
    if (n.kind != NotebookKind::notes)
        o.emplace("kind", boost::json::string_view(models::kindNames[int(n.kind)]));
    return o;
}

// With withNotebooks false, "notebooks" holds null in its place: the caller writes them.
Object writeLibrary(const Library &l, const storage_ptr &sp, bool withNotebooks = true)
{
    Object o(sp);
    o.reserve(30);
    o.emplace("version", 2);
    if (withNotebooks)
        o.emplace("notebooks", listValue(l.notebooks, sp, [](const NotebookPtr &n, const storage_ptr &sp) {
                      return writeNotebook(*n, sp);
                  }));
    else
        o.emplace("notebooks", nullptr);
    o.emplace("folders", listValue(l.folders, sp, writeNotebookFolder));
    o.emplace("studyGroups", listValue(l.studyGroups, sp, writeStudyGroup));
    Array colors(sp);
    colors.reserve(l.recentColors.size());
    for (quint32 c : l.recentColors)
        colors.emplace_back(std::int64_t(c));
    o.emplace("recentColors", std::move(colors));
    o.emplace("instantErase", l.instantErase);
    o.emplace("appLanguage", utf8(l.appLanguage));
    o.emplace("appAppearance", utf8(l.appAppearance));
    o.emplace("displayName", utf8(l.displayName));
    o.emplace("pencilWidth", l.pencilWidth);
    o.emplace("pencilOpacity", l.pencilOpacity);
    o.emplace("seenReleaseNotes", utf8(l.seenReleaseNotes));
    // Flags that start as true are written when false, and empty texts, lists and maps in this
    // stretch are skipped, which keeps an untouched library short.
    if (!l.setupDone)
        o.emplace("setupDone", false);
    if (!l.pendingTours.isEmpty())
        o.emplace("pendingTours", textsValue(l.pendingTours, sp));
    if (!l.readingTint.isEmpty())
        o.emplace("readingTint", utf8(l.readingTint));
    if (!l.studyLanguage.isEmpty())
        o.emplace("studyLanguage", utf8(l.studyLanguage));
    if (!l.mathGeneral)
        o.emplace("mathGeneral", false);
    if (l.lastBackupAt)
        o.emplace("lastBackupAt", timeValue(*l.lastBackupAt, sp));
    if (!l.importChoices.empty())
        o.emplace("importChoices", l.importChoices);
    if (!l.askHistory.empty())
        o.emplace("askHistory", l.askHistory);
    if (!l.practiceDrafts.empty())
        o.emplace("practiceDrafts", l.practiceDrafts);
    if (!l.trash.empty())
        o.emplace("trash", l.trash);
    // Unlike trash or studyLinks, these are written even when empty. The JSON values held by the
    // library are copied deeply into the tree, so their size counts in both routes.
    o.emplace("studySets", l.studySets);
    o.emplace("studyPages", l.studyPages);
    if (!l.studyLinks.empty())
        o.emplace("studyLinks", l.studyLinks);
    o.emplace("studyAttempts", l.studyAttempts);
    o.emplace("reviewCards", l.reviewCards);
    o.emplace("reviewDays", textsValue(l.reviewDays, sp));
    o.emplace("examPlans", listValue(l.examPlans, sp, writeExamPlan));
    return o;
}

} // namespace


// An empty storage_ptr means boost::json's default resource, the heap.
Object InkStroke::toJson() const { return writeInkStroke(*this, {}); }

Object InkTextBox::toJson() const { return writeInkTextBox(*this, {}); }

Object NotePage::toJson() const { return writeNotePage(*this, {}); }

// The returned object goes on using the given storage, so a resource passed by plain pointer has
// to outlive it.
Object NotePage::toJson(boost::json::storage_ptr storage) const { return writeNotePage(*this, storage); }

void NotePage::appendJson(std::string &out) const
{
    // Everything but the strokes goes through a small tree in memory kept
    // from one page to the next; the strokes, nearly all of a page's text,
    // are written straight from the model.
    thread_local std::unique_ptr<unsigned char[]> block(new unsigned char[kPageScratch]);
    // Each call starts a new arena at the beginning of the same block. The arena is declared
    // before the object that lives in it, so it is destroyed after it.
    boost::json::monotonic_resource arena(block.get(), kPageScratch);
    const Object o = writeNotePage(*this, storage_ptr(&arena), false);
    json::TextWriter w(out);
    w.put('{');
    w.members(o, 1);
    // The leading comma relies on the map having members, which holds because id and title are
    // written for every page.
    w.lit(",\"strokes\":[");
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (i)
            w.put(',');
        writeInkStrokeText(*strokes[i], w);
    }
    w.lit("]}");
}

Object TranscriptLine::toJson() const { return writeTranscriptLine(*this, {}); }

Object AudioRecording::toJson() const { return writeAudioRecording(*this, {}); }

Object NotebookFolder::toJson() const { return writeNotebookFolder(*this, {}); }

Object StudyGroup::toJson() const { return writeStudyGroup(*this, {}); }

Object ExamPlan::toJson() const { return writeExamPlan(*this, {}); }

Object Notebook::toJson() const { return writeNotebook(*this, {}); }

namespace {

// Writes the map's members as the tree writer would, except the one named
// `key`, whose value `write` appends to the text itself.
template <typename WriteList>
void appendWithList(const Object &o, std::string_view key, std::string &out, WriteList &&write)
{
    // The list's key must already be in the map, with null as its placeholder: that null is
    // skipped, and write runs when the loop reaches the key. If the key were missing, write would
    // not run and the list would be absent from the text.
    json::TextWriter w(out);
    w.put('{');
    bool first = true;
    for (const auto &kv : o) {
        if (!first)
            w.put(',');
        first = false;
        w.string(kv.key());
        w.put(':');
        if (kv.key() == key) {
            // The writer can hold text back, while write appends to the string directly. Flushing
            // first puts the key and its colon ahead of the list.
            w.flush();
            write();
        } else {
            w.value(kv.value(), 1);
        }
    }
    w.put('}');
}

} // namespace

void Notebook::appendJson(std::string &out) const
{
    // The map holds everything except the pages, which are appended one at a time, so no tree
    // spans the whole notebook.
    const Object o = writeNotebook(*this, {}, false);
    appendWithList(o, "pages", out, [&] {
        out += '[';
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i)
                out += ',';
            pages[i]->appendJson(out);
        }
        out += ']';
    });
}

Object Library::toJson() const { return writeLibrary(*this, {}); }

void Library::appendJson(std::string &out) const
{
    // Allows for the text already in out, 64 KiB for the library's other data, and each notebook's
    // own estimate. With out empty and books of 1,000,000 and 500,000 bytes, this reserves
    // 1,565,536. It is an estimate, not a limit: the string still grows if the text turns out
    // longer.
    size_t likely = out.size() + 65536;
    for (const NotebookPtr &book : notebooks)
        likely += book->likelyTextSize();
    if (out.capacity() < likely)
        out.reserve(likely);
    const Object o = writeLibrary(*this, {}, false);
    appendWithList(o, "notebooks", out, [&] {
        out += '[';
        for (size_t i = 0; i < notebooks.size(); ++i) {
            if (i)
                out += ',';
            // Each notebook appends to the same string, so the space reserved above serves the
            // nested calls as well.
            notebooks[i]->appendJson(out);
        }
        out += ']';
    });
}

