/*
 * Turns the JSON of a saved library into checked objects and holds the logic that works on them:
 * hit tests on strokes, page text, visible ink, copies and look-ups. Library::fromJson drives the
 * reading from the top down, through notebooks and pages to strokes, and only then checks ids and
 * references across the whole set. Some keys make the read throw when they are wrong, others fall
 * back to a default or are dropped, so the helper picked for a key decides how strict it is. A
 * single page can also be read straight from its text, which gives null where the other path
 * throws. The title language is state shared by the whole program, and default titles depend on
 * it.
 */
#include "models.h"
#include "models_names.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "core/json_reader.h"

#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using json::Array;
using json::Object;
using json::Value;
using json_read::find;

namespace {

// Never returns, so a caller may use a value right after the check that calls this, and
// colorFromJson can end with it in place of a return. The sentences are UTF-8 because of their
// accents.
[[noreturn]] void formatError(const char *sentence) { throw FormatError(QString::fromUtf8(sentence)); }


// A required date-time: a text that parses; anything else is a type error.
core::DateTime requireDateTime(const Object &o, std::string_view key)
{
    const QString s = json_read::requireString(o, key);
    auto t = core::DateTime::parse(s);
    if (!t)
        json_read::typeError(key, "una fecha");
    return t->toLocal();
}

// A date-time when the value is a text that parses; none otherwise.
std::optional<core::DateTime> dateTimeIfText(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (!v || !v->is_string())
        return std::nullopt;
    auto t = core::DateTime::parse(json::qstr(v->get_string()));
    if (!t)
        return std::nullopt;
    return t->toLocal();
}

// Absent, null and non-text values all give none, so a wrong type under such a key does not stop
// the read.
std::optional<QString> textIfText(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (v && v->is_string())
        return json::qstr(v->get_string());
    return std::nullopt;
}

// A list (or null) whose elements must all be texts.
QStringList textList(const Object &o, std::string_view key)
{
    QStringList out;
    if (const Array *a = json_read::optList(o, key)) {
        out.reserve(qsizetype(a->size()));
        for (const Value &e : *a) {
            if (!e.is_string())
                json_read::typeError(key, "una lista de textos");
            out.append(json::qstr(e.get_string()));
        }
    }
    return out;
}

// A list (or null) whose texts are kept and other elements dropped.
QStringList textsOf(const Object &o, std::string_view key)
{
    QStringList out;
    if (const Array *a = json_read::optList(o, key)) {
        for (const Value &e : *a)
            if (e.is_string())
                out.append(json::qstr(e.get_string()));
    }
    return out;
}

// One bad stroke fails the whole list, because InkStroke::fromJson throws; nothing is skipped
// here.
StrokeList readStrokes(const Array &list, std::string_view key)
{
    StrokeList out;
    out.reserve(list.size());
    for (const Value &e : list)
        out.push_back(InkStroke::fromJson(json_read::elementMap(e, key)));
    return out;
}

// References to the arrays, not pointers: the length stays part of the type, and enumFromName
// deduces N from it.
constexpr auto &kPaperNames = models::paperNames;
constexpr auto &kPenNames = models::penNames;
constexpr auto &kKindNames = models::kindNames;

// The position of a name is the value of the enumeration, so the names must stand in the order of
// the enumerators, counted from 0: the name at position 2 gives E(2). paperStyleName and its
// siblings index the same arrays the other way round, so a reordered array would change both
// directions. The comparison is exact, case included.
template <typename E, size_t N>
std::optional<E> enumFromName(const char *const (&names)[N], std::string_view name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i])
            return E(i);
    return std::nullopt;
}
// The same search for Qt text. The names are compared as Latin-1, so a name outside that set would
// not match here.
template <typename E, size_t N>
std::optional<E> enumFromName(const char *const (&names)[N], QStringView name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return E(i);
    return std::nullopt;
}
// The enumeration value named by a text key; none when absent, null or not a name.
template <typename E, size_t N>
std::optional<E> enumAt(const char *const (&names)[N], const Value *v)
{
    if (!v || !v->is_string())
        return std::nullopt;
    const auto &s = v->get_string();
    return enumFromName<E>(names, std::string_view(s.data(), s.size()));
}

// Folder parents, in list order: a folder whose chain of parents reaches an
// id that is no folder, or runs in a loop, before it ends at the top level
// moves to the top level; a parent cleared earlier in the pass counts as the
// top level for the folders after it, so a loop breaks at its first folder.
//
// Read that way, a folder moves exactly when its chain (as stored) ends badly
// without meeting a folder listed before it: such a folder was settled
// earlier, so its own chain now ends at the top level. So for every folder it
// is enough to know whether its stored chain ends badly and the smallest list
// position on that chain, which one walk over each chain gives for all.
void repairFolderParents(std::vector<NotebookFolder> &folders, const std::unordered_map<QString, size_t> &index)
{
    // Both marks are larger than any real position, so the single test x < n ends a walk at either
    // of them. As the largest value, top also drops out of every std::min, which lets it stand for
    // "no folder on the chain".
    constexpr size_t top = SIZE_MAX;         // no parent
    constexpr size_t missing = SIZE_MAX - 1; // a parent that is no folder
    const size_t n = folders.size();
    std::vector<size_t> parent(n);
    for (size_t i = 0; i < n; ++i) {
        if (!folders[i].parentId) {
            parent[i] = top;
        } else {
            auto it = index.find(*folders[i].parentId);
            parent[i] = it == index.end() ? missing : it->second;
        }
    }
    // onWalk marks folders of the walk in progress only. Each walk turns all its folders to known
    // before the next one starts, so meeting an onWalk folder means the chain has run into itself.
    enum : char { unseen, onWalk, known };
    std::vector<char> state(n, unseen);
    std::vector<bool> endsBadly(n, false);
    std::vector<size_t> lowest(n, top); // smallest position on the chain after the folder (itself too in a loop)
    std::vector<size_t> walk;
    std::vector<size_t> placeOnWalk(n);
    for (size_t start = 0; start < n; ++start) {
        if (state[start] != unseen)
            continue;
        walk.clear();
        size_t x = start;
        // Follows the parents until the chain ends or reaches a folder already seen. Each folder
        // is walked once over the whole pass, so long chains shared by many folders still take
        // linear time, and without recursion.
        while (x < n && state[x] == unseen) {
            state[x] = onWalk;
            placeOnWalk[x] = walk.size();
            walk.push_back(x);
            x = parent[x];
        }
        bool bad;
        size_t after; // smallest position from x on
        if (x == top || x == missing) {
            bad = x == missing;
            after = top;
        } else if (state[x] == known) {
            // The rest of the chain was settled by an earlier walk. Its folder x counts too, since
            // lowest[x] covers only what comes after x unless x is in a loop.
            bad = endsBadly[x];
            after = std::min(x, lowest[x]);
        } else {
            // A loop: the folders of the walk from x on.
            bad = true;
            // Everything in the loop can reach everything else in it, so its folders share one
            // smallest position, each folder's own included.
            after = *std::min_element(walk.begin() + std::ptrdiff_t(placeOnWalk[x]), walk.end());
            for (size_t k = placeOnWalk[x]; k < walk.size(); ++k) {
                endsBadly[walk[k]] = true;
                lowest[walk[k]] = after;
                state[walk[k]] = known;
            }
            // Cuts the loop off the walk. What stays is the tail that leads into it, which the
            // unwinding below settles with the loop's result.
            walk.resize(placeOnWalk[x]);
        }
        // Unwinds from the far end back to the start: each folder takes the smallest position
        // found after it, then adds its own for the folder before. Storing before the std::min
        // matters, because lowest must leave out the folder itself outside a loop.
        while (!walk.empty()) {
            const size_t y = walk.back();
            walk.pop_back();
            endsBadly[y] = bad;
            lowest[y] = after;
            state[y] = known;
            after = std::min(after, y);
        }
    }
    // Clears only the parents that the rule moves. With folders 0 and 1 as each other's parent,
    // lowest is 0 for both: folder 0 moves (0 >= 0) and folder 1 stays inside it (0 < 1). With 0
    // inside 1 and 1 inside a missing id, lowest is 1 and top, so both move. The >= rather than >
    // is what breaks a loop at its first folder, and a folder that is its own parent.
    for (size_t i = 0; i < n; ++i)
        if (endsBadly[i] && lowest[i] >= i)
            folders[i].parentId.reset();
}

} // namespace

namespace models {

QString newId() { return core::newId(); }

namespace {
// Held in a function so that it exists from its first use, whatever order the static objects are
// made in. It has no lock: setTitleLanguage must not run while another thread reads a title.
QString &titleLanguageRef()
{
    static QString language = QStringLiteral("es");
    return language;
}
} // namespace

QString titleLanguage() { return titleLanguageRef(); }
void setTitleLanguage(const QString &language) { titleLanguageRef() = language; }

// Any language other than "en" gives the Spanish word. The result has the form that
// localizedDefaultTitle recognizes, so a title stored as "Página 3" can later be shown as "Page
// 3"; a new wording here needs the pattern there to follow.
QString defaultPageTitle(int number)
{
    return (titleLanguage() == QLatin1String("en") ? QStringLiteral("Page ") : QStringLiteral("Página "))
        + QString::number(number);
}

// Translates only titles that are a default one from end to end: "Slide 4" becomes "Diapositiva 4"
// in Spanish, while "Page 3 notes" comes back unchanged. The pattern is anchored for that reason,
// since a title typed by the user must not be altered. The digits are copied as text, so leading
// zeros survive and no number is too long.
QString localizedDefaultTitle(const QString &title, const QString &language)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("(Página|Page|Diapositiva|Slide) ([0-9]+)")));
    const QRegularExpressionMatch m = re.match(title);
    if (!m.hasMatch())
        return title;
    const QString first = m.captured(1);
    const bool en = language == QLatin1String("en");
    QString word;
    if (first == QLatin1String("Diapositiva") || first == QLatin1String("Slide"))
        word = en ? QStringLiteral("Slide") : QStringLiteral("Diapositiva");
    else
        word = en ? QStringLiteral("Page") : QStringLiteral("Página");
    return word + QLatin1Char(' ') + m.captured(2);
}

// The keys are what saved pages and text boxes hold, the labels are for display. A key taken out
// of this list is no longer accepted on reading: a text box then goes back to sans-serif and a
// page keeps its initial font.
const std::vector<KeyLabel> &textFonts()
{
    static const std::vector<KeyLabel> fonts{{QStringLiteral("sans-serif"), QStringLiteral("Estándar")},
                                             {QStringLiteral("serif"), QStringLiteral("Serif")},
                                             {QStringLiteral("monospace"), QStringLiteral("Monoespaciada")}};
    return fonts;
}

// The empty key is a valid choice, which effectiveStudyLanguage resolves to the app's language.
// "source" is passed on by it as it stands, so its callers must expect a value that is not a
// language code.
const std::vector<KeyLabel> &studyLanguages()
{
    static const std::vector<KeyLabel> languages{
        {QString(), QStringLiteral("Igual que la app")},
        {QStringLiteral("source"), QStringLiteral("Idioma original de los apuntes")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("it"), QStringLiteral("Italiano")}};
    return languages;
}

bool isTextFont(QStringView key)
{
    for (const auto &f : textFonts())
        if (f.key == key)
            return true;
    return false;
}

bool isStudyLanguage(QStringView key)
{
    for (const auto &l : studyLanguages())
        if (l.key == key)
            return true;
    return false;
}

// The enumerator indexes the names without a range check, so each new one needs its name in the
// array.
QString paperStyleName(PaperStyle style) { return QLatin1String(kPaperNames[int(style)]); }
std::optional<PaperStyle> paperStyleFromName(QStringView name) { return enumFromName<PaperStyle>(kPaperNames, name); }
QString penStyleName(PenStyle style) { return QLatin1String(kPenNames[int(style)]); }
std::optional<PenStyle> penStyleFromName(QStringView name) { return enumFromName<PenStyle>(kPenNames, name); }
QString notebookKindName(NotebookKind kind) { return QLatin1String(kKindNames[int(kind)]); }
std::optional<NotebookKind> notebookKindFromName(QStringView name)
{
    return enumFromName<NotebookKind>(kKindNames, name);
}

// Refuses absent and null values as well as wrong ones, so callers with an optional colour test
// for null first. The range is checked before the cast, which would otherwise wrap: 0x100000000
// would turn into 0.
quint32 colorFromJson(const json::Value *value)
{
    if (value) {
        if (auto i = json_read::asInt(*value); i && *i >= 0 && *i <= 0xFFFFFFFFll)
            return quint32(*i);
    }
    formatError("Color inválido");
}

// Three outcomes: absent, null or not finite gives the fallback, another type throws, and a finite
// number is brought into lo..hi. With the pencil width's 1 to 16 and fallback 4, a stored 40 gives
// 16 and null gives 4.
double _clampedDouble(const json::Value *value, std::string_view key, double fallback, double lo, double hi)
{
    if (json_read::isNullOrAbsent(value))
        return fallback;
    if (!json_read::isNumber(*value))
        json_read::typeError(key, "un número o null");
    const double d = json_read::toDouble(*value);
    // Comes before the clamp because std::clamp hands a NaN back unchanged.
    if (!std::isfinite(d))
        return fallback;
    return std::clamp(d, lo, hi);
}

// Projects p onto the line through a and b and measures to the nearest point of the segment. For a
// (0,0), b (10,0) and p (3,4), t is 30/100 = 0.3, the nearest point is (3,0) and the distance 4.
// For p (13,4), t is 1.3, cut to 1, and the distance to b is 5.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF v = b - a;
    const double len2 = v.x() * v.x() + v.y() * v.y();
    // A segment of no length would divide by zero below; the distance is then the one to its
    // single point.
    if (len2 == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    double t = ((p.x() - a.x()) * v.x() + (p.y() - a.y()) * v.y()) / len2;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = a.x() + t * v.x();
    const double cy = a.y() + t * v.y();
    return std::hypot(p.x() - cx, p.y() - cy);
}

// True when the segment from a to b, widened by radius, touches the stroke. Two segments that do
// not cross are closest at an end of one of them, so three tests cover each pair: stroke points
// against a-b, a and b against each stroke segment, and a real crossing. A stroke of one point is
// settled by the first loop alone.
bool strokeHits(const InkStroke &stroke, QPointF a, QPointF b, double radius)
{
    // The points run along the middle of the line, so half its width counts as part of the stroke.
    const double tolerance = radius + stroke.width / 2;
    const auto &pts = stroke.points;
    for (const QPointF &p : pts)
        if (distanceToSegment(p, a, b) <= tolerance)
            return true;
    const QPointF ba = b - a;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const QPointF p = pts[i];
        const QPointF q = pts[i + 1];
        if (distanceToSegment(a, p, q) <= tolerance || distanceToSegment(b, p, q) <= tolerance)
            return true;
        const QPointF qp = q - p;
        // The cross product of the two directions, close to 0 when they are parallel. Such pairs
        // are skipped, as the division would be useless and the end tests above already give their
        // distance.
        const double d = qp.x() * ba.y() - qp.y() * ba.x();
        if (std::abs(d) > 0.00001) {
            const QPointF ap = a - p;
            // Solves p + s*qp = a + u*ba; the segments cross when both s and u are within 0..1.
            // For p (0,0), q (10,0), a (5,-5) and b (5,5), d is 100 and both come out as 0.5, a
            // hit. This catches a fast move that jumps across a long segment with all four ends
            // far from the other one.
            const double s = (ap.x() * ba.y() - ap.y() * ba.x()) / d;
            const double u = (ap.x() * qp.y() - ap.y() * qp.x()) / d;
            if (s >= 0 && s <= 1 && u >= 0 && u <= 1)
                return true;
        }
    }
    return false;
}

} // namespace models

// ---------------------------------------------------------------------------
// InkStroke

namespace {

// The rules on a stroke's lists once read, shared by its readers.
bool validShape(const InkStroke &s)
{
    // At least one point, and a width above 0 and up to 100 inclusive. The count of points is what
    // validTimes and validPressures measure their lists against.
    return !s.points.empty() && std::isfinite(s.width) && s.width > 0 && s.width <= 100;
}
bool validTimes(const InkStroke &s)
{
    // A stroke may have no times at all; otherwise there is one for each point, none negative and
    // none before the one ahead of it. Equal neighbours are allowed.
    if (s.times.empty())
        return true;
    if (const std::uint32_t *cells = s.times.narrowCells()) {
        // Each time is the first plus its cell, without overflow.
        bool ok = s.times.size() == s.points.size() && s.times.base() >= 0;
        // The cells are unsigned offsets from the base, so a base of at least 0 already rules out
        // negative times and only the order is left to check. Base 100 with cells 0, 5, 5, 9
        // stands for 100, 105, 105, 109 and passes.
        for (size_t i = 1; ok && i < s.times.size(); ++i)
            ok = cells[i] >= cells[i - 1];
        return ok;
    }
    bool ok = s.times.size() == s.points.size();
    for (size_t i = 0; ok && i < s.times.size(); ++i)
        ok = s.times[i] >= 0 && (i == 0 || s.times[i] >= s.times[i - 1]);
    return ok;
}
bool validPressures(const InkStroke &s)
{
    // Like the times: none at all, or exactly one for each point.
    if (s.pressures.empty())
        return true;
    if (s.pressures.narrowCells())
        return s.pressures.size() == s.points.size(); // every cell is within 0..1
    bool ok = s.pressures.size() == s.points.size();
    for (size_t i = 0; ok && i < s.pressures.size(); ++i)
        ok = std::isfinite(s.pressures[i]) && s.pressures[i] >= 0 && s.pressures[i] <= 1;
    return ok;
}

// Everything of a stroke but its lists and width.
void readStrokeStyle(InkStroke &s, const Object &o)
{
    // A stroke without an id gets a new one at every read, so nothing saved elsewhere, such as a
    // page's convertedStrokeIds, can refer to it.
    auto id = json_read::optString(o, "id");
    s.id = id ? *id : models::newId();
    s.color = models::colorFromJson(find(o, "color"));
    s.marker = json_read::boolOr(o, "marker", false);
    // An absent style leaves the one the stroke was made with, but a name that is not known is an
    // error and not a silent default.
    if (auto style = json_read::optString(o, "penStyle")) {
        auto pen = models::penStyleFromName(*style);
        if (!pen)
            json_read::typeError("penStyle", "un estilo de pluma");
        s.penStyle = *pen;
    }
    s.straight = json_read::boolOr(o, "straight", false);
    s.shape = json_read::boolOr(o, "shape", false);
}

} // namespace

// Reads the lists in a fixed order: points and width first, since the checks on times and
// pressures compare their sizes with the number of points. Throws at the first thing that is
// wrong, and the half-filled stroke goes with it.
InkStrokePtr InkStroke::fromJson(const Object &o)
{
    auto stroke = std::make_shared<InkStroke>();
    InkStroke &s = *stroke;

    const Array &points = json_read::requireList(o, "points");
    s.points.reserve(points.size());
    for (const Value &e : points) {
        // A pair needs two leading numbers; further elements are ignored.
        const Array *pair = e.if_array();
        if (!pair || pair->size() < 2 || !json_read::isNumber((*pair)[0]) || !json_read::isNumber((*pair)[1]))
            json_read::typeError("points", "una lista de pares de números");
        const double x = json_read::toDouble((*pair)[0]);
        const double y = json_read::toDouble((*pair)[1]);
        if (!std::isfinite(x) || !std::isfinite(y))
            formatError("Punto inválido");
        s.points.emplace_back(x, y);
    }

    s.width = json_read::requireNumber(o, "width");
    if (!validShape(s))
        formatError("Trazo inválido");

    // Absent or null leaves the list empty, which the checks accept.
    if (const Array *times = json_read::optList(o, "times")) {
        s.times.reserve(times->size());
        for (const Value &e : *times) {
            auto t = json_read::asInt(e);
            if (!t)
                json_read::typeError("times", "una lista de enteros");
            s.times.push_back(*t);
        }
        if (!validTimes(s))
            formatError("Tiempos del trazo inválidos");
    }

    if (const Array *pressures = json_read::optList(o, "pressures")) {
        s.pressures.reserve(pressures->size());
        for (const Value &e : *pressures) {
            if (!json_read::isNumber(e))
                json_read::typeError("pressures", "una lista de números");
            s.pressures.push_back(json_read::toDouble(e));
        }
        if (!validPressures(s))
            formatError("Presión inválida");
    }

    readStrokeStyle(s, o);
    return stroke;
}


// ---------------------------------------------------------------------------
// InkTextBox

InkTextBoxPtr InkTextBox::fromJson(const Object &o, QSizeF pageSize)
{
    // Swaps a number that is not finite for the fallback, as the clamps below would let a NaN
    // through.
    auto number = [&](std::string_view key, double fallback) {
        const double d = json_read::numberOr(o, key, fallback);
        return std::isfinite(d) ? d : fallback;
    };
    auto box = std::make_shared<InkTextBox>();
    InkTextBox &b = *box;
    // Width and height are settled first because the limits of x and y depend on them: on a page
    // 800 wide, a box 720 wide can start at 80 at most. Each std::max keeps the upper limit from
    // falling below the lower one, which std::clamp requires; on a page smaller than the box, x
    // and y become 0.
    b.width = std::clamp(number("width", 720), 320.0, 760.0);
    b.height = std::clamp(number("height", 340), 300.0, std::max(pageSize.height() - 40, 300.0));
    b.id = json_read::requireString(o, "id");
    b.x = std::clamp(number("x", 40), 0.0, std::max(pageSize.width() - b.width, 0.0));
    b.y = std::clamp(number("y", 40), 0.0, std::max(pageSize.height() - b.height, 0.0));
    b.text = json_read::stringOr(o, "text", QString());
    const QString font = json_read::stringIfText(o, "font");
    // An unknown font is replaced, not refused, so the box and its text still load.
    b.font = models::isTextFont(font) ? font : QStringLiteral("sans-serif");
    b.fontSize = std::clamp(number("fontSize", 22), 14.0, 40.0);
    const Value *language = find(o, "language");
    b.language = language && language->is_string() && language->get_string() == "en" ? QStringLiteral("en")
                                                                                     : QStringLiteral("es");
    if (const Array *a = json_read::optList(o, "pending"))
        b.pending = readStrokes(*a, "pending");
    if (const Array *a = json_read::optList(o, "originalInk"))
        b.originalInk = readStrokes(*a, "originalInk");
    return box;
}


// ---------------------------------------------------------------------------
// NotePage

NotePagePtr NotePage::fresh(int number)
{
    auto page = std::make_shared<NotePage>();
    page->id = models::newId();
    page->title = models::defaultPageTitle(number);
    // One reading of the clock serves both times, so an untouched page has equal created and
    // updated times.
    page->createdAt = core::DateTime::now();
    page->updatedAt = page->createdAt;
    return page;
}

namespace {

// A page from its map; its strokes are taken from `strokes` when given (read
// from the text already), else from the map's "strokes".
NotePagePtr readNotePage(const Object &o, StrokeList *strokes)
{
    auto page = std::make_shared<NotePage>();
    NotePage &p = *page;
    // The page's size comes before its text boxes, which are clamped to p.size() further down.
    p.width = page_layout::pageSide(find(o, "width"), 800);
    p.height = page_layout::pageSide(find(o, "height"), 1132);
    p.id = json_read::requireString(o, "id");
    p.title = json_read::requireString(o, "title");
    p.createdAt = requireDateTime(o, "createdAt");
    p.updatedAt = requireDateTime(o, "updatedAt");

    const Value *paper = find(o, "paper");
    if (!paper || !paper->is_string())
        json_read::typeError("paper", "un texto");
    auto style = enumAt<PaperStyle>(kPaperNames, paper);
    if (!style)
        json_read::typeError("paper", "un estilo de papel");
    // Must be set before the grid spacing, whose default depends on the paper.
    p.paper = *style;

    if (const Value *v = find(o, "paperColor"); !json_read::isNullOrAbsent(v))
        p.paperColor = models::colorFromJson(v);
    if (const Value *v = find(o, "guideColor"); !json_read::isNullOrAbsent(v))
        p.guideColor = models::colorFromJson(v);

    const Value *grid = find(o, "gridSpacing");
    // With no spacing saved, lined paper gets 34 and the other papers 28. A saved value is held to
    // 8..160 and refused outside it, not clamped.
    if (json_read::isNullOrAbsent(grid)) {
        p.gridSpacing = p.paper == PaperStyle::lines ? 34 : 28;
    } else {
        // NAN sends a value that is not a number to the same error as one that is out of range.
        const double d = json_read::isNumber(*grid) ? json_read::toDouble(*grid) : NAN;
        if (!std::isfinite(d) || d < 8 || d > 160)
            formatError("Separación de papel inválida");
        p.gridSpacing = d;
    }

    p.recognizedText = json_read::stringOr(o, "recognizedText", QString());
    p.pdfId = json_read::optString(o, "pdfId");
    p.pdfImage = json_read::optString(o, "pdfImage");
    p.pdfPage = json_read::intOr(o, "pdfPage", 0);
    p.pdfText = json_read::stringOr(o, "pdfText", QString());
    p.pdfStatus = json_read::stringOr(o, "pdfStatus", QStringLiteral("ready"));
    p.pdfOcr = json_read::boolOr(o, "pdfOcr", false);

    const QString font = json_read::stringIfText(o, "textFont");
    if (models::isTextFont(font))
        p.textFont = font;

    // Goes through the layout value and back to its key, so that the page holds a key made by
    // page_layout and not the text as it was saved.
    p.layout = page_layout::key(page_layout::layoutOf(json_read::optString(o, "layout")));

    // An aspect of the wrong type, zero, negative or not finite is ignored, and the page is left
    // without one.
    if (const Value *v = find(o, "materialAspect"); v && json_read::isNumber(*v)) {
        const double a = json_read::toDouble(*v);
        if (std::isfinite(a) && a > 0)
            p.materialAspect = page_layout::clampAspect(a);
    }
    p.visual = json_read::falseOnlyWhenFalse(o, "visual");

    if (const Array *boxes = json_read::optList(o, "textBoxes")) {
        p.textBoxes.reserve(boxes->size());
        for (const Value &e : *boxes)
            p.textBoxes.push_back(InkTextBox::fromJson(json_read::elementMap(e, "textBoxes"), p.size()));
    }

    p.conversionStart = json_read::optInt(o, "conversionStart");
    p.conversionLength = json_read::intOr(o, "conversionLength", 0);
    p.showOriginalInk = json_read::boolOr(o, "showOriginalInk", false);
    p.convertedStrokeIds = textList(o, "convertedStrokeIds");

    // Absent or null gives none; a negative or non-integer revision throws. The two callers differ
    // on none: the ink then counts from 0, while the text is left tied to no revision.
    auto revision = [&](std::string_view key) -> std::optional<qint64> {
        const Value *v = find(o, key);
        if (json_read::isNullOrAbsent(v))
            return std::nullopt;
        auto i = json_read::asInt(*v);
        if (!i || *i < 0)
            formatError("Revisión de tinta inválida");
        return *i;
    };
    p.inkRevision = revision("inkRevision").value_or(0);
    p.textInkRevision = revision("textInkRevision");

    if (const Value *v = find(o, "textUpdatedAt"); !json_read::isNullOrAbsent(v))
        p.textUpdatedAt = requireDateTime(o, "textUpdatedAt");

    // Strokes read beforehand are moved out of the caller's list. Only the other path needs
    // "strokes" in the map, and there it must be a list.
    p.strokes = strokes ? std::move(*strokes) : readStrokes(json_read::requireList(o, "strokes"), "strokes");

    if (const Value *v = find(o, "math"); v && v->is_object())
        p.math = v->get_object();

    // Fills in the converted strokes for a page that has recognized text but no list of them. That
    // holds only if the text belongs to the present ink: with both revisions at 7 every writing
    // stroke counts as converted, with 7 against 8 the list stays empty and all strokes stay
    // visible. It must come after the strokes and both revisions are read.
    if (p.convertedStrokeIds.isEmpty() && !p.recognizedText.isEmpty() && p.textInkRevision
        && *p.textInkRevision == p.inkRevision) {
        for (const InkStrokePtr &s : p.strokes)
            if (s->isWriting())
                p.convertedStrokeIds.append(s->id);
    }
    return page;
}

// Lists a direct reader fills before it makes a stroke's own at their size.
struct DirectScratch {
    // The map of other keys takes its memory from the storage passed in, while the lists are
    // ordinary vectors that keep their capacity from one stroke to the next.
    explicit DirectScratch(boost::json::storage_ptr sp) : rest(std::move(sp)) {}
    std::vector<std::int64_t> cells;
    std::vector<std::array<double, 2>> points;
    std::vector<double> pressures;
    std::vector<std::int64_t> times;
    StrokeList strokes;
    Object rest; // a stroke's other keys
};

// One stroke read from the text: its lists straight into the stroke, its
// other keys into a map read by InkStroke::fromJson's own rules. Null for
// anything fromJson would refuse or that this reader leaves to it.
InkStrokePtr readStrokeDirect(json::Reader &r, DirectScratch &x)
{
    // Its id is read below.
    auto stroke = std::make_shared<InkStroke>(InkStroke::NoId{});
    InkStroke &s = *stroke;
    // The scratch still holds the last stroke's keys, and emplace does not replace a key that
    // exists, so without this the old width and colour would win.
    x.rest.clear();
    bool points = false;
    r.enterObject();
    std::string_view key;
    while (r.nextKey(key)) {
        if (key == "points") {
            using Codec = ink_lists::PointCodec;
            // Hundredths as they are written make the narrow cells at once.
            if (r.fixedPairs(x.cells, Codec::decimals, -Codec::mostCells, Codec::mostCells)) {
                // The cells hold x and y in turn, so point i is at 2i and 2i + 1, and six cells
                // make three points.
                s.points.assignNarrow(x.cells.size() / 2, [&](size_t i) {
                    return Codec::Narrow{std::int32_t(x.cells[2 * i]), std::int32_t(x.cells[2 * i + 1])};
                });
            } else {
                // Pairs of finite numbers only.
                if (!r.realPairs(x.points))
                    return nullptr;
                s.points.reserve(x.points.size());
                for (const std::array<double, 2> &pt : x.points)
                    s.points.push_back(QPointF(pt[0], pt[1]));
            }
            points = true;
        } else if (key == "times" && r.next() != json::Reader::Kind::null) {
            if (!r.integers(x.times))
                return nullptr;
            s.times.assign(x.times.begin(), x.times.end());
        } else if (key == "pressures" && r.next() != json::Reader::Kind::null) {
            using Codec = ink_lists::PressureCodec;
            if (r.fixed(x.cells, Codec::decimals, 0, Codec::mostCells)) {
                s.pressures.assignNarrow(x.cells.size(), [&](size_t i) { return Codec::Narrow(x.cells[i]); });
            } else {
                r.reals(x.pressures);
                s.pressures.assign(x.pressures.begin(), x.pressures.end());
            }
        } else {
            x.rest.emplace(key, r.value(x.rest.storage()));
        }
    }
    // Only a missing key is caught here. An empty list of points is refused by validShape below.
    if (!points)
        return nullptr;
    // A missing width throws instead of giving null, and so does a bad colour or pen style in
    // readStrokeStyle. Both ends are the same for the page, as fromJsonText turns every exception
    // into null.
    s.width = json_read::requireNumber(x.rest, "width");
    if (!validShape(s) || !validTimes(s) || !validPressures(s))
        return nullptr;
    readStrokeStyle(s, x.rest);
    return stroke;
}

} // namespace

NotePagePtr NotePage::fromJson(const Object &o) { return readNotePage(o, nullptr); }

// Null does not tell bad text from text in a form this reader leaves to fromJson, and it carries
// no message. The strokes never become JSON values as a whole; the other keys go into a map that
// readNotePage reads as usual.
NotePagePtr NotePage::fromJsonText(std::string_view text)
{
    try {
        // The page's other keys and the strokes' small values: a few KB.
        alignas(16) unsigned char buffer[32 * 1024];
        // Hands out the stack buffer first and goes to the heap when that is full. It stands
        // before the scratch and the map because both hold memory from it and must be destroyed
        // before it is.
        boost::json::monotonic_resource arena(buffer, sizeof buffer);
        const boost::json::storage_ptr sp(&arena);
        DirectScratch scratch(sp);
        json::Reader r(text);
        Object o(sp);
        StrokeList strokes;
        bool haveStrokes = false;
        r.enterObject();
        std::string_view key;
        while (r.nextKey(key)) {
            // A "strokes" value that is not an array goes into the map like any other key, and the
            // page then ends as null for want of strokes.
            if (key == "strokes" && r.next() == json::Reader::Kind::array) {
                r.enterArray();
                while (r.nextElement()) {
                    InkStrokePtr stroke = readStrokeDirect(r, scratch);
                    if (!stroke)
                        return nullptr;
                    scratch.strokes.push_back(std::move(stroke));
                }
                // The growing scratch list is moved into one sized for the final count, so the
                // page does not carry the room left over from growth.
                strokes.assign(std::make_move_iterator(scratch.strokes.begin()),
                               std::make_move_iterator(scratch.strokes.end()));
                haveStrokes = true;
            } else {
                o.emplace(key, r.value(sp));
            }
        }
        r.finish();
        if (!haveStrokes)
            return nullptr;
        return readNotePage(o, &strokes);
    } catch (...) {
        // Errors of the text reader and of the page's own rules both end here, those thrown by
        // readNotePage included.
        return nullptr;
    }
}


// The member-wise copy shares both strokes and text boxes with the original; the loop then gives
// the copy text boxes of its own. The strokes stay shared, which keeps a copy cheap, but a stroke
// changed in place would change in both pages.
NotePagePtr NotePage::clone() const
{
    auto copy = std::make_shared<NotePage>(*this);
    for (InkTextBoxPtr &b : copy->textBoxes)
        b = std::make_shared<InkTextBox>(*b);
    return copy;
}

// Joins the PDF text, the recognized text and the text boxes with blank lines between them,
// leaving out parts that are only white space. The parts are views into the page's own strings
// until they are appended to the result.
QString NotePage::allText() const
{
    // Built in one piece: a search reads this for every page.
    QVarLengthArray<QStringView, 8> parts;
    const auto add = [&](const QString &text) {
        const QStringView t = QStringView(text).trimmed();
        if (!t.isEmpty())
            parts.append(t);
    };
    add(pdfText);
    add(recognizedText);
    if (textBoxes.size() == 1) {
        add(textBoxes.front()->text);
    } else if (!textBoxes.empty()) {
        std::vector<const InkTextBox *> boxes;
        boxes.reserve(textBoxes.size());
        for (const InkTextBoxPtr &b : textBoxes)
            boxes.push_back(b.get());
        // Boxes are read from top to bottom, and from left to right at the same height. The sort
        // works on pointers, so the page's own order is not touched, and being stable it keeps
        // that order for boxes at the same place.
        std::stable_sort(boxes.begin(), boxes.end(), [](const InkTextBox *a, const InkTextBox *b) {
            return a->y < b->y || (a->y == b->y && a->x < b->x);
        });
        for (const InkTextBox *b : boxes)
            add(b->text);
    }
    // Counts a separator for every part, two characters more than needed, so the appends below do
    // not have to grow the string.
    qsizetype length = 0;
    for (QStringView part : parts)
        length += part.size() + 2;
    QString all;
    all.reserve(length);
    for (QStringView part : parts) {
        if (!all.isEmpty())
            all.append(u"\n\n");
        all.append(part);
    }
    return all;
}

// Only the shown text is translated; the stored title keeps the language it was made in.
QString NotePage::shownTitle() const { return models::localizedDefaultTitle(title, models::titleLanguage()); }

// While the original ink is shown, the part of the text that came from it is cut out, so that it
// does not appear twice. With 10 characters, start 4 and length 3, the first 4 and the last 3
// remain. A missing start or a range that does not fit the text gives an empty text.
QString NotePage::displayText() const
{
    if (!showOriginalInk || convertedStrokeIds.isEmpty())
        return recognizedText;
    if (!conversionStart || *conversionStart < 0)
        return QString();
    const qint64 start = *conversionStart;
    const qint64 length = conversionLength;
    if (length >= 0 && start + length <= recognizedText.size())
        return recognizedText.left(qsizetype(start)) + recognizedText.mid(qsizetype(start + length));
    return QString();
}

bool NotePage::isStrokeVisible(const InkStroke &stroke) const
{
    return showOriginalInk || !convertedStrokeIds.contains(stroke.id);
}

// The first test is the case where isStrokeVisible holds for every stroke, and saves one search of
// the converted ids per stroke. A change to that rule has to be made here as well. The drawing
// order is kept.
StrokeList NotePage::visibleStrokes() const
{
    if (showOriginalInk || convertedStrokeIds.isEmpty())
        return strokes;
    StrokeList out;
    out.reserve(strokes.size());
    for (const InkStrokePtr &s : strokes)
        if (isStrokeVisible(*s))
            out.push_back(s);
    return out;
}

QRectF NotePage::materialRect() const
{
    return page_layout::materialRectFor(page_layout::layoutOf(QStringView(layout)), size(), materialAspect);
}

// Calling it without an aspect clears the old one, so materialRect no longer reckons with material
// that is gone. Strokes and text boxes are not moved or scaled to the new size.
void NotePage::applyLayout(PageLayout l, std::optional<double> aspect)
{
    layout = page_layout::key(l);
    materialAspect = aspect ? std::optional<double>(page_layout::clampAspect(aspect)) : std::nullopt;
    const QSizeF s = page_layout::pageSizeFor(l, aspect);
    width = s.width();
    height = s.height();
}

// ---------------------------------------------------------------------------
// Recordings

std::optional<TranscriptLine> TranscriptLine::tryParse(const Value &value)
{
    // Anything malformed gives none and not an error, so AudioRecording::fromJson leaves out that
    // one line and keeps the rest of the transcript.
    const Object *o = value.if_object();
    if (!o)
        return std::nullopt;
    const Value *t = find(*o, "t");
    const Value *x = find(*o, "x");
    if (!t || !x || !x->is_string())
        return std::nullopt;
    auto ms = json_read::asInt(*t);
    if (!ms)
        return std::nullopt;
    return TranscriptLine{*ms, json::qstr(x->get_string())};
}


// The whole name must match: "rec-12-3.wav" does, the same name with a folder in front or another
// ending does not.
const QRegularExpression &AudioRecording::fileName()
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("rec-[0-9]+-[0-9]+\\.(m4a|wav)")));
    return re;
}

AudioRecording AudioRecording::fromJson(const Object &o)
{
    const Value *file = find(o, "file");
    const Value *started = find(o, "startedAt");
    const Value *duration = find(o, "durationMs");
    std::int64_t startedMs = 0;
    // Stays at -1 when the start or the duration is missing or unfit, so the one test for a
    // negative duration below covers both keys.
    std::int64_t durationMs = -1;
    // The start must also be representable in microseconds.
    if (started)
        if (auto i = json_read::asInt(*started); i && *i >= INT64_MIN / 1000 && *i <= INT64_MAX / 1000) {
            startedMs = *i;
            if (duration)
                durationMs = json_read::asInt(*duration).value_or(-1);
        }
    if (!file || !file->is_string() || !fileName().match(json::qstr(file->get_string())).hasMatch()
        || durationMs < 0)
        formatError("Grabación inválida");
    AudioRecording r;
    auto id = json_read::optString(o, "id");
    r.id = id ? *id : models::newId();
    r.file = json::qstr(file->get_string());
    // The multiplication cannot overflow, thanks to the range check on the start above.
    r.startedAt = core::DateTime::fromMicros(startedMs * 1000);
    r.durationMs = durationMs;
    if (const Array *lines = json_read::optList(o, "transcript")) {
        for (const Value &e : *lines)
            if (auto line = TranscriptLine::tryParse(e))
                r.transcript.push_back(std::move(*line));
    }
    return r;
}


// ---------------------------------------------------------------------------
// Folders, groups, exam plans

NotebookFolder NotebookFolder::fromJson(const Object &o)
{
    NotebookFolder f;
    f.id = json_read::requireString(o, "id");
    f.title = json_read::requireString(o, "title");
    // A parent of the wrong type puts the folder at the top level. Whether the id exists cannot be
    // known yet; repairFolderParents settles that once all folders are read.
    f.parentId = textIfText(o, "parentId");
    return f;
}


StudyGroup StudyGroup::fromJson(const Object &o)
{
    StudyGroup g;
    g.id = json_read::requireString(o, "id");
    g.title = json_read::requireString(o, "title");
    // Ids of notebooks that do not exist pass here and are removed at the end of
    // Library::fromJson.
    g.notebookIds = textList(o, "notebookIds");
    return g;
}


ExamPlan ExamPlan::fromJson(const Object &o)
{
    const Value *id = find(o, "id");
    const Value *title = find(o, "title");
    // The calendar date as written (a "Z" time keeps its own date).
    std::optional<core::DateTime> date;
    if (const Value *d = find(o, "date"); d && d->is_string())
        date = core::DateTime::parse(json::qstr(d->get_string()));
    if (!id || !id->is_string() || !title || !title->is_string() || !date)
        formatError("Examen inválido");
    ExamPlan e;
    e.id = json::qstr(id->get_string());
    e.title = json::qstr(title->get_string());
    // Keeps the date and drops the time of day. There is no toLocal before it, which could move an
    // exam saved near midnight to the next or previous day.
    e.date = core::DateTime::fromLocal(date->date());
    e.notebookIds = textsOf(o, "notebookIds");
    e.groupIds = textsOf(o, "groupIds");
    return e;
}


// Counts calendar days, whatever the hour: an exam on the 12th is 2 days away all through the
// 10th. It is 0 on the day itself and negative afterwards.
int ExamPlan::daysLeft(const core::DateTime &today) const { return int(today.date().daysTo(date.date())); }

// One match is enough, by notebook or by group. A set made for a group is covered only through the
// group's id; that the plan names a notebook of that group does not count.
bool ExamPlan::covers(const Object &studySet) const
{
    if (const Value *book = find(studySet, "bookId"); book && book->is_string()
        && notebookIds.contains(json::qstr(book->get_string())))
        return true;
    if (const Value *group = find(studySet, "groupId"); group && group->is_string()
        && groupIds.contains(json::qstr(group->get_string())))
        return true;
    return false;
}

// ---------------------------------------------------------------------------
// Notebook

NotebookPtr Notebook::fresh(const QString &title, quint32 color, const std::optional<QString> &folderId)
{
    auto nb = std::make_shared<Notebook>();
    nb->id = models::newId();
    nb->title = title;
    nb->color = color;
    nb->folderId = folderId;
    nb->createdAt = core::DateTime::now();
    // A notebook starts with one page because Library::fromJson refuses one that has none.
    nb->pages.push_back(NotePage::fresh(1));
    return nb;
}

NotebookPtr Notebook::fromJson(const Object &o)
{
    auto nb = std::make_shared<Notebook>();
    Notebook &n = *nb;
    n.id = json_read::requireString(o, "id");
    n.title = json_read::requireString(o, "title");
    n.color = models::colorFromJson(find(o, "color"));
    n.folderId = json_read::optString(o, "folderId");
    n.createdAt = requireDateTime(o, "createdAt");
    const Array &pages = json_read::requireList(o, "pages");
    n.pages.reserve(pages.size());
    for (const Value &e : pages)
        n.pages.push_back(NotePage::fromJson(json_read::elementMap(e, "pages")));
    if (const Array *recordings = json_read::optList(o, "recordings")) {
        n.recordings.reserve(recordings->size());
        for (const Value &e : *recordings)
            n.recordings.push_back(AudioRecording::fromJson(json_read::elementMap(e, "recordings")));
    }
    // Reading position, bookmarks and kind are read leniently: a value of the wrong type is
    // dropped, and an unknown kind becomes notes. The keys above throw instead.
    n.lastPageId = textIfText(o, "lastPageId");
    n.lastReadAt = dateTimeIfText(o, "lastReadAt");
    n.bookmarks = textsOf(o, "bookmarks");
    n.kind = enumAt<NotebookKind>(kKindNames, find(o, "kind")).value_or(NotebookKind::notes);
    return nb;
}


// An estimate from counts alone, without writing any text: 2 pages with 1000 points in all give
// 64000 + 131072 = 195072.
size_t Notebook::likelyTextSize() const
{
    size_t points = 0;
    for (const NotePagePtr &page : pages)
        for (const InkStrokePtr &stroke : page->strokes)
            points += stroke->points.size();
    return points * 64 + pages.size() * 65536;
}

// Pages are copied through NotePage::clone, so the two notebooks can be edited apart while they
// still share their strokes.
NotebookPtr Notebook::clone() const
{
    auto copy = std::make_shared<Notebook>(*this);
    for (NotePagePtr &p : copy->pages)
        p = p->clone();
    return copy;
}

// Never earlier than the notebook's creation, which is also the answer without pages. Only page
// times count, so a new title or colour alone does not change it.
core::DateTime Notebook::updatedAt() const
{
    core::DateTime latest = createdAt;
    for (const NotePagePtr &p : pages)
        if (p->updatedAt > latest)
            latest = p->updatedAt;
    return latest;
}

// The page last read if it still exists, otherwise the one updated last. On equal times the
// earlier page wins, as the comparison is strict; without pages the result is null.
NotePagePtr Notebook::resumePage() const
{
    if (lastPageId) {
        for (const NotePagePtr &p : pages)
            if (p->id == *lastPageId)
                return p;
    }
    NotePagePtr best;
    for (const NotePagePtr &p : pages)
        if (!best || p->updatedAt > best->updatedAt)
            best = p;
    return best;
}

// ---------------------------------------------------------------------------
// Library

Library Library::fromJson(const Object &o)
{
    Library lib;
    {
        // Checked before anything else is read, so another format is refused as such and not
        // through some error deeper down. The numbers are compared as doubles, so 1.0 is accepted
        // like 1.
        const Value *v = find(o, "version");
        const bool ok = v && json_read::isNumber(*v)
            && (json_read::toDouble(*v) == 1 || json_read::toDouble(*v) == 2);
        if (!ok)
            formatError("Formato de biblioteca no compatible");
    }

    const Array &notebooks = json_read::requireList(o, "notebooks");
    lib.notebooks.reserve(notebooks.size());
    // A single notebook that cannot be read fails the whole library, unlike the exam plans and
    // trash entries below, which are dropped one by one.
    for (const Value &e : notebooks)
        lib.notebooks.push_back(Notebook::fromJson(json_read::elementMap(e, "notebooks")));
    if (const Array *a = json_read::optList(o, "folders")) {
        lib.folders.reserve(a->size());
        for (const Value &e : *a)
            lib.folders.push_back(NotebookFolder::fromJson(json_read::elementMap(e, "folders")));
    }
    if (const Array *a = json_read::optList(o, "studyGroups")) {
        lib.studyGroups.reserve(a->size());
        for (const Value &e : *a)
            lib.studyGroups.push_back(StudyGroup::fromJson(json_read::elementMap(e, "studyGroups")));
    }

    lib.instantErase = json_read::boolOr(o, "instantErase", true);
    // An exact comparison in which a missing key or another type just counts as "no", so each
    // setting below ends in its last alternative and never in an error.
    auto textIs = [&](std::string_view key, std::string_view expected) {
        const Value *v = find(o, key);
        return v && v->is_string() && v->get_string() == expected;
    };
    lib.appLanguage = textIs("appLanguage", "en") ? QStringLiteral("en") : QStringLiteral("es");
    lib.appAppearance = textIs("appAppearance", "light") ? QStringLiteral("light")
        : textIs("appAppearance", "dark")                ? QStringLiteral("dark")
                                                         : QStringLiteral("system");
    lib.displayName = json_read::stringOr(o, "displayName", QString());
    lib.pencilWidth = models::_clampedDouble(find(o, "pencilWidth"), "pencilWidth", 4, 1, 16);
    lib.pencilOpacity = models::_clampedDouble(find(o, "pencilOpacity"), "pencilOpacity", 0.68, 0, 1);
    lib.seenReleaseNotes = json_read::stringIfText(o, "seenReleaseNotes");
    lib.setupDone = json_read::falseOnlyWhenFalse(o, "setupDone");
    if (const Array *a = json_read::optList(o, "pendingTours")) {
        // The set only finds repeats; the list keeps the order in which the tours first appear.
        QSet<QString> seen;
        for (const Value &e : *a) {
            if (!e.is_string())
                continue;
            QString tour = json::qstr(e.get_string());
            if (seen.contains(tour))
                continue;
            seen.insert(tour);
            lib.pendingTours.append(std::move(tour));
        }
    }
    lib.readingTint = textIs("readingTint", "warm") ? QStringLiteral("warm")
        : textIs("readingTint", "night")            ? QStringLiteral("night")
                                                    : QString();
    {
        const QString lang = json_read::stringIfText(o, "studyLanguage");
        // An unknown language becomes the empty key, which effectiveStudyLanguage resolves to the
        // app's language.
        lib.studyLanguage = models::isStudyLanguage(lang) ? lang : QString();
    }
    lib.mathGeneral = json_read::falseOnlyWhenFalse(o, "mathGeneral");
    lib.lastBackupAt = dateTimeIfText(o, "lastBackupAt");
    if (const Object *m = json_read::optMap(o, "importChoices")) {
        for (const auto &kv : *m)
            if (kv.value().is_string())
                lib.importChoices.emplace(kv.key(), kv.value());
    }
    if (const Object *m = json_read::optMap(o, "askHistory"))
        lib.askHistory = *m;
    if (const Object *m = json_read::optMap(o, "practiceDrafts"))
        lib.practiceDrafts = *m;
    // Entries are kept as the JSON they came in. Only their outline is checked, so data that would
    // not pass a reader is not noticed here.
    if (const Array *a = json_read::optList(o, "trash")) {
        for (const Value &e : *a) {
            const Object *entry = e.if_object();
            if (!entry)
                continue;
            const Value *id = find(*entry, "id");
            const Value *kind = find(*entry, "kind");
            const Value *data = find(*entry, "data");
            if (id && id->is_string() && kind && kind->is_string() && data && data->is_object())
                lib.trash.push_back(e);
        }
    }
    if (const Object *m = json_read::optMap(o, "studyPages"))
        lib.studyPages = *m;
    if (const Object *m = json_read::optMap(o, "studyLinks"))
        lib.studyLinks = *m;
    auto mapList = [&](std::string_view key, Array &out) {
        if (const Array *a = json_read::optList(o, key)) {
            // elementMap is called just for its check, which throws for an element that is no map;
            // the result is not needed, and the list is then copied whole.
            for (const Value &e : *a)
                json_read::elementMap(e, key);
            out = *a;
        }
    };
    mapList("studyAttempts", lib.studyAttempts);
    mapList("studySets", lib.studySets);
    if (const Array *a = json_read::optList(o, "recentColors")) {
        lib.recentColors.reserve(a->size());
        for (const Value &e : *a)
            lib.recentColors.push_back(models::colorFromJson(&e));
    }
    if (const Object *m = json_read::optMap(o, "reviewCards"))
        lib.reviewCards = *m;
    if (const Array *a = json_read::optList(o, "examPlans")) {
        for (const Value &e : *a) {
            const Object *plan = e.if_object();
            if (!plan)
                continue;
            try {
                lib.examPlans.push_back(ExamPlan::fromJson(*plan));
            } catch (const core::Error &) {
                // a bad exam plan is dropped
            }
        }
    }
    lib.reviewDays = textsOf(o, "reviewDays");

    // Records against each other.
    std::unordered_set<QString> ids;
    std::unordered_map<QString, size_t> folderIndex;
    ids.reserve(lib.folders.size() + lib.notebooks.size() * 8 + lib.studyGroups.size());
    // Folders, notebooks, pages and study groups share one set of ids, so a page may not have the
    // id of a folder either. An empty or repeated id anywhere in it fails the read.
    for (size_t i = 0; i < lib.folders.size(); ++i) {
        const QString &id = lib.folders[i].id;
        if (id.isEmpty() || !ids.insert(id).second)
            formatError("Carpeta inválida");
        folderIndex.emplace(id, i);
    }
    // Needs the finished index, since a folder may stand before its parent in the list, and the
    // positions in it must be those of lib.folders.
    repairFolderParents(lib.folders, folderIndex);
    std::unordered_set<QString> notebookIds;
    for (const NotebookPtr &nb : lib.notebooks) {
        if (nb->id.isEmpty() || nb->pages.empty() || !ids.insert(nb->id).second)
            formatError("Cuaderno inválido");
        notebookIds.insert(nb->id);
        // Unlike a folder's bad parent, which is repaired, a notebook in a folder that does not
        // exist is an error.
        if (nb->folderId && !folderIndex.count(*nb->folderId))
            formatError("La carpeta del cuaderno no existe");
        for (const NotePagePtr &p : nb->pages)
            if (p->id.isEmpty() || !ids.insert(p->id).second)
                formatError("Página duplicada o inválida");
    }
    for (StudyGroup &g : lib.studyGroups) {
        if (g.id.isEmpty() || !ids.insert(g.id).second)
            formatError("Grupo de estudio inválido");
        // Runs after the notebooks because it needs all their ids. A group that loses every
        // notebook stays, with an empty list.
        g.notebookIds.removeIf([&](const QString &id) { return !notebookIds.count(id); });
    }
    return lib;
}


// The member-wise copy would share the notebooks, so each is replaced by its own clone. Strokes
// stay shared between the two libraries.
Library Library::clone() const
{
    Library copy = *this;
    for (NotebookPtr &nb : copy.notebooks)
        nb = nb->clone();
    return copy;
}

QString Library::effectiveStudyLanguage() const { return studyLanguage.isEmpty() ? appLanguage : studyLanguage; }

void Library::addStudyAttempt(const Object &attempt)
{
    // Newest first, so the cut to 100 takes the oldest attempts off the end.
    studyAttempts.insert(studyAttempts.begin(), Value(attempt));
    if (studyAttempts.size() > 100)
        studyAttempts.resize(100);
}

// The first set with that id, or null. The pointer leads into studySets and is good only until
// that list changes. Entries that are not maps or have no text id are passed over.
const Object *Library::studySet(const QString &id) const
{
    // Converted once to UTF-8, the form in which the JSON strings are held, and not again for
    // every set.
    const std::string key = id.toStdString();
    for (const Value &set : studySets) {
        if (!set.is_object())
            continue;
        const Value *setId = set.get_object().if_contains("id");
        if (setId && setId->is_string() && setId->get_string() == key)
            return &set.get_object();
    }
    return nullptr;
}

// Runs the const search and removes the const from its result, which is allowed because this
// object is not const itself.
Object *Library::studySet(const QString &id) { return const_cast<Object *>(std::as_const(*this).studySet(id)); }

// Gathers the same kinds of ids that fromJson requires to be unique. Ids of strokes, text boxes
// and recordings are not among them.
QSet<QString> Library::ids() const
{
    QSet<QString> out;
    for (const NotebookPtr &notebook : notebooks) {
        out.insert(notebook->id);
        for (const NotePagePtr &page : notebook->pages)
            out.insert(page->id);
    }
    for (const NotebookFolder &folder : folders)
        out.insert(folder.id);
    for (const StudyGroup &group : studyGroups)
        out.insert(group.id);
    return out;
}

