/*
 * Turns parsed JSON into writing strokes, checking each value before using it. The first failed
 * check throws BadInk with its Spanish sentence, so a caller gets the whole ink or none of it. A
 * stroke has its points, its times and its flags checked in that order, and is then skipped or
 * handed to appendStroke.
 */
#include "handwriting/math_ink_json.h"

#include "core/json_read.h"

#include <boost/json.hpp>

#include <cmath>

namespace math_ink {
namespace {

// Does not return, which lets the code after a check use the pointer it tested.
[[noreturn]] void refuse(const char *sentence) { throw BadInk{QString::fromUtf8(sentence)}; }

// A missing or null flag reads as false; a number or a string is refused rather than taken as
// true.
bool flag(const boost::json::object &o, std::string_view key)
{
    const boost::json::value *v = o.if_contains(key);
    if (v && !v->is_bool() && !v->is_null())
        refuse("Cada trazo debe decir con verdadero o falso si es marcador, recta o forma.");
    return v && v->is_bool() && v->get_bool();
}

} // namespace

Strokes strokesFromJson(const boost::json::value &value)
{
    const boost::json::array *list = value.if_array();
    if (!list)
        refuse("Los trazos deben ser una lista.");
    if (list->size() > kMaxStrokes)
        refuse("La página tiene demasiados trazos para leerla.");
    Strokes ink;
    std::size_t points = 0;
    for (const boost::json::value &item : *list) {
        const boost::json::object *o = item.if_object();
        const boost::json::value *pts = o ? o->if_contains("points") : nullptr;
        if (!pts || !pts->is_array() || pts->get_array().empty())
            refuse("Cada trazo debe tener una lista de puntos [x, y].");
        const boost::json::array &xy = pts->get_array();
        points += xy.size();
        // Strokes skipped further down count too, and the bound comes before the reserve, so an
        // oversized stroke is refused before memory is set aside for it.
        if (points > kMaxPoints)
            refuse("La página tiene demasiados puntos para leerla.");
        Stroke stroke;
        stroke.reserve(xy.size());
        for (const boost::json::value &v : xy) {
            const boost::json::array *p = v.if_array();
            if (!p || p->size() < 2 || !json_read::isNumber((*p)[0]) || !json_read::isNumber((*p)[1]))
                refuse("Cada trazo debe tener una lista de puntos [x, y].");
            const Point point{json_read::toDouble((*p)[0]), json_read::toDouble((*p)[1]), 0};
            if (!std::isfinite(point.x) || !std::isfinite(point.y))
                refuse("Cada trazo debe tener una lista de puntos [x, y].");
            stroke.push_back(point);
        }
        const boost::json::value *t = o->if_contains("times");
        const boost::json::array *times = t && !t->is_null() ? t->if_array() : nullptr;
        if (t && !t->is_null() && !times)
            refuse("Los tiempos de un trazo deben ser una lista de milisegundos.");
        const bool timed = times && !times->empty();
        if (timed && times->size() != xy.size())
            refuse("Un trazo debe tener un tiempo por punto, o ninguno.");
        for (std::size_t i = 0; timed && i < stroke.size(); ++i) {
            const std::optional<std::int64_t> ms = json_read::asInt((*times)[i]);
            // Equal times pass: 0, 8, 8 is accepted and 0, 8, 7 refused. The order is checked
            // within one stroke, not between strokes.
            if (!ms || *ms < 0 || (i > 0 && double(*ms) < stroke[i - 1].t))
                refuse("Los tiempos de un trazo deben ser milisegundos que no retroceden.");
            stroke[i].t = double(*ms);
        }
        // Every flag is checked before one of them skips the stroke.
        const bool marker = flag(*o, "marker"), straight = flag(*o, "straight"), shape = flag(*o, "shape");
        if (marker || straight || shape)
            continue;
        // appendStroke needs a stroke with a point, which the empty check above ensures.
        appendStroke(ink, std::move(stroke), timed);
    }
    return ink;
}

} // namespace math_ink
