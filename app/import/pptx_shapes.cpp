// Slide shapes: the shape tree walk with groups and alternate content,
// placeholders inherited from layout and master, outlines, custom paths,
// pictures with crops, and graphic frames (tables, diagrams, charts).
#include "import/pptx.h"
#include "import/pptx_context.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace pptx {

namespace {

// Walks the shape tree of a slide, layout or master and appends what can be shown to one flat
// list, in tree order. readTree hands each child to the reader for its kind; groups and diagram
// drawings call readTree again, one level deeper and with a new _Transform, so frames come out in
// slide EMU at any nesting. A reader that returns none leaves its shape out. Relationship ids are
// resolved against the part being walked, which is why partPath travels along with the elements.
// The context also keeps the diagram count and the list of open drawings, both shared by all walks
// of a slide.
QString typeOf(OfficeXml ph) { return ph.attr("type").value_or(QStringLiteral("body")); }

bool flagOf(OfficeXml xfrm, std::string_view name) { return xfrm.flag(name).value_or(false); }

} // namespace

// Only a prefixed attribute counts, since the same element may also carry a plain id with another
// meaning: id="256" r:id="rId2" gives "rId2".
QString _rid(OfficeXml element)
{
    for (pugi::xml_attribute a = element.node().first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *colon = std::strchr(name, ':');
        if (colon && colon != name && std::strcmp(colon + 1, "id") == 0)
            return QString::fromUtf8(a.value());
    }
    return {};
}

std::optional<QString> _embed(OfficeXml element) { return element.attr("embed"); }

// Scales first, then shifts: with dx 100 and sx 2, a left of 10 and a width of 30 become 120 and
// 60.
QRectF _Transform::apply(const QRectF &rect) const
{
    const double left = dx + rect.left() * sx;
    const double top = dy + rect.top() * sy;
    return QRectF(left, top, rect.width() * sx, rect.height() * sy);
}

// None means that the element does not place itself, which lets _shape go on to the layout and
// master. A missing number inside off or ext is read as 0 instead.
std::optional<QRectF> _SlideContext::_frame(OfficeXml element)
{
    const OfficeXml xfrm = element.child("xfrm");
    const OfficeXml off = xfrm.child("off");
    const OfficeXml ext = xfrm.child("ext");
    if (!off || !ext)
        return std::nullopt;
    return QRectF(off.number("x").value_or(0), off.number("y").value_or(0), ext.number("cx").value_or(0),
                  ext.number("cy").value_or(0));
}

// A slot stays empty when its guide is missing or is not a plain value, so a stored 0 can be told
// from no value.
std::array<std::optional<double>, 3> _SlideContext::_adjustments(OfficeXml prstGeom)
{
    std::array<std::optional<double>, 3> out;
    for (OfficeXml gd : prstGeom.child("avLst").childrenNamed("gd")) {
        const char *name = gd.attrText("name");
        const char *formula = gd.attrText("fmla");
        if (!name || !formula || std::strncmp(name, "adj", 3) != 0 || std::strncmp(formula, "val ", 4) != 0)
            continue;
        // Plain "adj" fills the same slot as "adj1". The test for the end of the name after the
        // digit keeps "adj10" from being taken for "adj1"; any other name gives 0 and is skipped.
        const int index = name[3] == 0 ? 1 : (name[3] >= '1' && name[3] <= '3' && name[4] == 0 ? name[3] - '0' : 0);
        bool ok = false;
        // The offset skips the four characters of "val ", so "val 50000" gives 50000.
        const double value = QByteArray(formula + 4).trimmed().toDouble(&ok);
        // Guides far outside the frame are not drawn as stored.
        if (index > 0 && ok && std::isfinite(value))
            out[size_t(index - 1)] = std::clamp(value, -1000000.0, 1000000.0);
    }
    return out;
}

// Nested calls append to the same list, so maxShapesPerSlide holds for the whole slide, with the
// decorations of master and layout included. Whatever is already in the list stays when a limit
// ends the walk.
void _SlideContext::readTree(OfficeXml tree, const QString &partPath, std::vector<SlideShape> &out, bool decorations,
                             const _Transform &transform, int depth)
{
    if (!tree || depth > maxNesting)
        return;
    for (OfficeXml child : tree.children()) {
        if (out.size() >= size_t(maxShapesPerSlide))
            return;
        if (child.is("AlternateContent")) {
            // The fallback is preferred over the first choice. Just the first element inside is
            // read, and it then goes through the same tests as an ordinary child.
            OfficeXml content = child.child("Fallback");
            if (!content)
                content = child.child("Choice");
            const std::vector<OfficeXml> inside = content.children();
            if (inside.empty())
                continue;
            child = inside.front();
        }
        // Remembered so that a child that throws halfway can be undone. Inside a group the nested
        // walk catches first, so one bad member does not cost the group its other shapes.
        const size_t before = out.size();
        try {
            const std::string_view name = child.localName();
            if (name == "sp") {
                if (std::optional<SlideShape> shape = _shape(child, partPath, transform, decorations))
                    out.push_back(std::move(*shape));
            } else if (name == "cxnSp") {
                if (std::optional<SlideShape> shape = _connector(child, transform))
                    out.push_back(std::move(*shape));
            } else if (name == "pic") {
                if (std::optional<SlideShape> shape = _picture(child, partPath, transform))
                    out.push_back(std::move(*shape));
            } else if (name == "grpSp") {
                _group(child, partPath, out, decorations, transform, depth);
            } else if (name == "graphicFrame" && !decorations) {
                // Frames are read for the slide's own tree and for diagram drawings, both walked
                // with decorations false. Frames on a master or layout are skipped.
                _graphicFrame(child, partPath, transform, out, depth);
            }
        } catch (const std::exception &) {
            // The child is left out whole; the walk goes on.
            out.resize(before);
        }
    }
}

void _SlideContext::_group(OfficeXml group, const QString &partPath, std::vector<SlideShape> &out, bool decorations,
                           const _Transform &transform, int depth)
{
    const OfficeXml xfrm = group.path({"grpSpPr", "xfrm"});
    const OfficeXml off = xfrm.child("off"), ext = xfrm.child("ext");
    const OfficeXml chOff = xfrm.child("chOff"), chExt = xfrm.child("chExt");
    // Without all four elements there is no mapping from child to group coordinates, so the
    // members keep the parent's transform. The level still rises, which bounds the recursion.
    if (!off || !ext || !chOff || !chExt) {
        readTree(group, partPath, out, decorations, transform, depth + 1);
        return;
    }
    auto n = [](OfficeXml e, std::string_view a) { return e.number(a).value_or(0); };
    // A child extent of 0 would mean dividing by zero; the scale is then 1 and the members are
    // only shifted.
    const double sx = n(chExt, "cx") != 0 ? n(ext, "cx") / n(chExt, "cx") : 1;
    const double sy = n(chExt, "cy") != 0 ? n(ext, "cy") / n(chExt, "cy") : 1;
    _Transform inner;
    // The group's mapping is applied first, the parent's second, folded into one transform. With
    // off 1000, ext 2000, chOff 500 and chExt 1000, sx is 2 and a child at 500 lands at 1000.
    // Under a parent with sx 0.5 and dx 100, inner.dx is 100 and inner.sx is 1, so the same child
    // lands at 600, just as the parent would place 1000.
    inner.dx = (n(off, "x") - n(chOff, "x") * sx) * transform.sx + transform.dx;
    inner.dy = (n(off, "y") - n(chOff, "y") * sy) * transform.sy + transform.dy;
    inner.sx = sx * transform.sx;
    inner.sy = sy * transform.sy;
    readTree(group, partPath, out, decorations, inner, depth + 1);
}

// Titles match centred titles, and body, subTitle and obj match each other; other types match only
// themselves. A placeholder without a type arrives here as "body", through typeOf.
bool _SlideContext::_sameKind(const QString &a, const QString &b)
{
    auto title = [](const QString &t) { return t == QLatin1String("title") || t == QLatin1String("ctrTitle"); };
    auto body = [](const QString &t) {
        return t == QLatin1String("body") || t == QLatin1String("subTitle") || t == QLatin1String("obj");
    };
    return (title(a) && title(b)) || (body(a) && body(b)) || a == b;
}

// Returns the matching shape of the layout first and of the master second; either may be empty. An
// element that is no placeholder inherits nothing.
std::pair<OfficeXml, OfficeXml> _SlideContext::_inherited(OfficeXml ph) const
{
    if (!ph)
        return {};
    const QString wanted = typeOf(ph);
    const std::optional<QString> index = ph.attr("idx");
    auto find = [&](OfficeXml root, bool byType) -> OfficeXml {
        const OfficeXml tree = root.path({"cSld", "spTree"});
        if (!tree)
            return {};
        OfficeXml sameKind;
        for (OfficeXml sp : tree.descendantsNamed("sp")) {
            const OfficeXml candidate = sp.path({"nvSpPr", "nvPr", "ph"});
            if (!candidate)
                continue;
            // An equal idx wins at once, even over a same-kind shape met earlier. For a body with
            // idx 2, a layout body with idx 1 is only remembered, and the one with idx 2 is
            // returned. The master search passes byType and goes by kind alone.
            if (!byType && index && candidate.attr("idx") == index)
                return sp;
            // Keeps the first of its kind in tree order as the answer for when no idx matches.
            if (!sameKind && _sameKind(typeOf(candidate), wanted))
                sameKind = sp;
        }
        return sameKind;
    };
    return {find(layout, false), master ? find(master->root, true) : OfficeXml()};
}

// An explicit noFill ends the search, so the shape's style cannot bring the line back. Otherwise
// the outline's own fill goes before the style's reference.
std::optional<Color> _SlideContext::_lineColor(OfficeXml shape) const
{
    const OfficeXml ln = shape.path({"spPr", "ln"});
    if (ln.child("noFill"))
        return std::nullopt;
    if (std::optional<Color> c = fillColor(ln))
        return c;
    const OfficeXml lnRef = shape.path({"style", "lnRef"});
    // An index of 0, or none, means that the style draws no line, even if the reference holds a
    // colour.
    if (lnRef.integer("idx").value_or(0) >= 1)
        return color(lnRef);
    return std::nullopt;
}

// The default of 12700 EMU is one point (914400 / 72). The width is returned as stored; group
// scaling is not applied to it.
double _SlideContext::_lineWidth(OfficeXml shape) { return shape.path({"spPr", "ln"}).number("w").value_or(12700); }

std::optional<LineEnd> _SlideContext::_lineEnd(OfficeXml shape, std::string_view which)
{
    const OfficeXml end = shape.path({"spPr", "ln"}).child(which);
    const char *type = end.attrText("type");
    if (!type || std::strcmp(type, "none") == 0)
        return std::nullopt;
    // Small gives 2 and large gives 5; medium, a missing attribute or an unknown word gives 3.
    auto factor = [&](std::string_view attribute) {
        const char *size = end.attrText(attribute);
        return size && std::strcmp(size, "sm") == 0 ? 2.0 : size && std::strcmp(size, "lg") == 0 ? 5.0 : 3.0;
    };
    return LineEnd{QString::fromUtf8(type), factor("w"), factor("len")};
}

std::optional<SlideShape> _SlideContext::_shape(OfficeXml sp, const QString &partPath, const _Transform &transform,
                                                bool decorations)
{
    const OfficeXml ph = sp.path({"nvSpPr", "nvPr", "ph"});
    // Placeholders on a master or layout are templates for the slide's shapes. Drawing them as
    // decorations would put their prompt text on the slide.
    if (decorations && ph)
        return std::nullopt;
    // None here means "not a placeholder", which differs from a placeholder without a type: that
    // one becomes "body". _text gets the same distinction.
    const std::optional<QString> type = ph ? std::optional<QString>(typeOf(ph)) : std::nullopt;
    if (type && (*type == QLatin1String("sldNum") || *type == QLatin1String("dt") || *type == QLatin1String("ftr")))
        return std::nullopt;
    const auto [layoutPlaceholder, masterPlaceholder] = _inherited(ph);

    const OfficeXml spPr = sp.child("spPr");
    // The nearest frame wins whole: the shape's own, then the layout's, then the master's.
    // Position and size are never mixed from two sources.
    std::optional<QRectF> frame = _frame(spPr);
    if (!frame)
        frame = _frame(layoutPlaceholder.child("spPr"));
    if (!frame)
        frame = _frame(masterPlaceholder.child("spPr"));
    // One side may be 0, as in a horizontal rule without height; a frame with neither width nor
    // height is dropped.
    if (!frame || (frame->width() <= 0 && frame->height() <= 0))
        return std::nullopt;

    std::optional<Color> fill;
    std::optional<SlideGradient> gradient;
    // An explicit noFill also blocks the fill of the style below, not just the shape's own.
    if (!spPr.child("noFill")) {
        fill = fillColor(spPr);
        gradient = fillGradient(spPr);
        // The style's colour is a last resort. A shape filled with a picture does not get it, or
        // the colour would be added to the picture.
        if (!fill && !spPr.child("blipFill")) {
            const OfficeXml fillRef = sp.path({"style", "fillRef"});
            if (fillRef.integer("idx").value_or(0) >= 1)
                fill = color(fillRef);
        }
    }

    SlideShape shape;
    // A preset name comes first, then "custom" for a drawn path; a shape with neither is a
    // rectangle.
    shape.geometry = spPr.child("prstGeom").attr("prst").value_or(spPr.child("custGeom") ? QStringLiteral("custom")
                                                                                          : QStringLiteral("rect"));
    shape.title = type && (*type == QLatin1String("title") || *type == QLatin1String("ctrTitle"));
    // The inherited bodies are passed nearest first, layout before master. Either may be an empty
    // element.
    shape.text = _text(sp.child("txBody"), type, {layoutPlaceholder.child("txBody"), masterPlaceholder.child("txBody")});
    shape.image = reader.linkedPicture(partPath, _embed(spPr.path({"blipFill", "blip"})));
    const std::optional<Color> line = _lineColor(sp);
    const bool hasText = shape.text && !shape.text->text().isEmpty();
    // Drops shapes with nothing to show, such as a placeholder left empty on the slide. Fill,
    // line, picture and text must all be known by this point.
    if (!fill && !line && !shape.image && !hasText)
        return std::nullopt;

    const OfficeXml xfrm = spPr.child("xfrm");
    shape.frame = transform.apply(*frame);
    // The file counts rotation in 60000ths of a degree: 5400000 gives 90.
    shape.rotation = xfrm.number("rot").value_or(0) / 60000;
    shape.flipH = flagOf(xfrm, "flipH");
    shape.flipV = flagOf(xfrm, "flipV");
    shape.adjust = _adjustments(spPr.child("prstGeom"));
    if (shape.geometry == QLatin1String("custom"))
        shape.path = _customPath(spPr.child("custGeom"));
    // The gradient is stored only along with a fill colour; without one, neither is set.
    if (fill) {
        shape.fill = fill->argb();
        shape.gradient = std::move(gradient);
    }
    // Width and line ends mean something only for a visible outline, so they are left unset
    // without a line colour.
    if (line) {
        shape.line = line->argb();
        shape.lineWidth = _lineWidth(sp);
        shape.headEnd = _lineEnd(sp, "headEnd");
        shape.tailEnd = _lineEnd(sp, "tailEnd");
    }
    return shape;
}

// Connectors have no placeholder to inherit from, so one without its own frame is left out. Unlike
// in _shape, the size is not tested.
std::optional<SlideShape> _SlideContext::_connector(OfficeXml cxn, const _Transform &transform)
{
    const OfficeXml spPr = cxn.child("spPr");
    const std::optional<QRectF> frame = _frame(spPr);
    if (!frame)
        return std::nullopt;
    SlideShape shape;
    const OfficeXml xfrm = spPr.child("xfrm");
    shape.frame = transform.apply(*frame);
    shape.rotation = xfrm.number("rot").value_or(0) / 60000;
    shape.flipH = flagOf(xfrm, "flipH");
    shape.flipV = flagOf(xfrm, "flipV");
    // Elbow and curved connectors keep their preset path; any other is a straight line.
    const OfficeXml prstGeom = spPr.child("prstGeom");
    const QString preset = prstGeom.attr("prst").value_or(QString());
    if (preset.startsWith(QLatin1String("bentConnector")) || preset.startsWith(QLatin1String("curvedConnector"))) {
        shape.geometry = preset;
        shape.adjust = _adjustments(prstGeom);
    } else {
        shape.geometry = QStringLiteral("line");
    }
    // A connector consists of its line alone, so it gets an opaque dark grey when _lineColor finds
    // nothing.
    shape.line = _lineColor(cxn).value_or(Color::fromArgb(0xFF404040)).argb();
    shape.lineWidth = _lineWidth(cxn);
    shape.headEnd = _lineEnd(cxn, "headEnd");
    shape.tailEnd = _lineEnd(cxn, "tailEnd");
    return shape;
}

// Returns the commands of all usable paths in one list. None means that not a single command could
// be read.
std::optional<std::vector<PathCommand>> _SlideContext::_customPath(OfficeXml custGeom) const
{
    std::vector<PathCommand> commands;
    for (OfficeXml path : custGeom.child("pathLst").childrenNamed("path")) {
        const double w = path.number("w").value_or(0);
        const double h = path.number("h").value_or(0);
        // Points are divided by this size below, so a path without a positive width and height is
        // skipped.
        if (w <= 0 || h <= 0)
            continue;
        for (OfficeXml step : path.children()) {
            std::vector<QPointF> points;
            // Points become fractions of the path's own box, independent of the shape's frame: x
            // 50 in a path of width 200 gives 0.25.
            for (OfficeXml pt : step.childrenNamed("pt"))
                points.emplace_back(pt.number("x").value_or(0) / w, pt.number("y").value_or(0) / h);
            const std::string_view name = step.localName();
            if (name == "moveTo")
                commands.push_back({'M', std::move(points)});
            else if (name == "lnTo")
                commands.push_back({'L', std::move(points)});
            else if (name == "cubicBezTo" && points.size() == 3)
                commands.push_back({'C', std::move(points)});
            else if (name == "quadBezTo" && points.size() == 2)
                commands.push_back({'Q', std::move(points)});
            else if (name == "close")
                commands.push_back({'Z', {}});
        }
    }
    if (commands.empty())
        return std::nullopt;
    return commands;
}

std::optional<SlideShape> _SlideContext::_picture(OfficeXml pic, const QString &partPath, const _Transform &transform)
{
    const OfficeXml spPr = pic.child("spPr");
    const std::optional<QRectF> frame = _frame(spPr);
    const std::optional<QString> id = _embed(pic.path({"blipFill", "blip"}));
    if (!frame || !id)
        return std::nullopt;
    // The id is looked up in the part being walked, so pictures on a master or in a diagram
    // drawing resolve through their own relationships. A picture without bytes is left out.
    std::optional<office::PartBytes> bytes = reader.linkedPicture(partPath, id);
    if (!bytes)
        return std::nullopt;
    SlideShape shape;
    shape.frame = transform.apply(*frame);
    shape.image = std::move(bytes);
    if (const OfficeXml srcRect = pic.path({"blipFill", "srcRect"})) {
        // The file counts crops in 100000ths of the side: 25000 gives 0.25. A negative value
        // becomes 0, and a single side cuts at most 0.95.
        auto cut = [&](std::string_view side) {
            return std::clamp(srcRect.number(side).value_or(0) / 100000, 0.0, 0.95);
        };
        // The order is left, top, right, bottom.
        shape.crop = std::array<double, 4>{cut("l"), cut("t"), cut("r"), cut("b")};
    }
    const OfficeXml xfrm = spPr.child("xfrm");
    shape.rotation = xfrm.number("rot").value_or(0) / 60000;
    shape.flipH = flagOf(xfrm, "flipH");
    shape.flipV = flagOf(xfrm, "flipV");
    return shape;
}

std::optional<QString> _SlideContext::_attrNamed(OfficeXml element) { return element.attr("dm"); }

// Takes two hops: the frame's relIds leads to the data part, whose dataModelExt names the drawing.
// A failure at any hop returns none, and the caller falls back to the diagram's texts.
std::optional<std::pair<OfficeXml, QString>> _SlideContext::_diagramDrawing(OfficeXml data,
                                                                            const QString &partPath) const
{
    const std::optional<QString> dataId = _attrNamed(data.child("relIds"));
    if (!dataId)
        return std::nullopt;
    const QHash<QString, QString> rels = reader.package.rels(partPath);
    const QString dataPart = rels.value(*dataId);
    if (dataPart.isEmpty())
        return std::nullopt;
    const OfficeXml extension = reader.package.xml(dataPart).root().firstDescendant("dataModelExt");
    const std::optional<QString> drawingId = extension.attr("relId");
    if (!drawingId)
        return std::nullopt;
    // The drawing's id is looked up in the relationships of the part that holds the frame, not in
    // those of the data part.
    const QString drawingPart = rels.value(*drawingId);
    if (drawingPart.isEmpty())
        return std::nullopt;
    const OfficeXml drawing = reader.package.xml(drawingPart).root();
    if (!drawing)
        return std::nullopt;
    // The part path goes along because pictures inside the drawing are resolved against it.
    return std::make_pair(drawing, drawingPart);
}

// Gives one string for each point that has visible text, in document order. Used when no drawing
// can be shown.
QStringList _SlideContext::_diagramTexts(OfficeXml data, const QString &partPath) const
{
    const std::optional<QString> dataId = _attrNamed(data.child("relIds"));
    if (!dataId)
        return {};
    const QString dataPart = reader.package.rels(partPath).value(*dataId);
    if (dataPart.isEmpty())
        return {};
    QStringList texts;
    for (OfficeXml pt : reader.package.xml(dataPart).root().descendantsNamed("pt")) {
        // Two levels share the name t: the child of pt is the text body, and the elements below it
        // hold the characters.
        const OfficeXml body = pt.child("t");
        if (!body)
            continue;
        QString text;
        for (OfficeXml t : body.descendantsNamed("t"))
            text += t.text();
        if (!text.trimmed().isEmpty())
            texts.append(text);
    }
    return texts;
}

void _SlideContext::_graphicFrame(OfficeXml element, const QString &partPath, const _Transform &transform,
                                  std::vector<SlideShape> &out, int depth)
{
    // A graphic frame carries its xfrm as a direct child, so the element itself is passed, not an
    // spPr.
    const std::optional<QRectF> frame = _frame(element);
    const OfficeXml data = element.path({"graphic", "graphicData"});
    if (!frame || !data)
        return;
    const QRectF placed = transform.apply(*frame);
    const QString uri = data.attr("uri").value_or(QString());

    if (const OfficeXml tbl = data.child("tbl")) {
        SlideTable table;
        for (OfficeXml column : tbl.child("tblGrid").childrenNamed("gridCol"))
            table.columnWidths.push_back(column.number("w").value_or(0));
        for (OfficeXml tr : tbl.childrenNamed("tr")) {
            // A row without a height gets 370840 EMU, about 0.41 inch.
            table.rowHeights.push_back(tr.number("h").value_or(370840));
            auto &cells = table.cells.emplace_back();
            auto &fills = table.fills.emplace_back();
            for (OfficeXml tc : tr.childrenNamed("tc")) {
                // A cell covered by a merge keeps its place with no text, so that cells, fills and
                // column widths still line up by index. Its fill is read all the same.
                const bool merged = tc.flag("hMerge").value_or(false) || tc.flag("vMerge").value_or(false);
                cells.push_back(merged ? std::nullopt : _text(tc.child("txBody"), QStringLiteral("table")));
                const std::optional<Color> fill = fillColor(tc.child("tcPr"));
                fills.push_back(fill ? std::optional<quint32>(fill->argb()) : std::nullopt);
            }
        }
        SlideShape shape;
        shape.frame = placed;
        shape.table = std::move(table);
        out.push_back(std::move(shape));
        return;
    }

    if (uri.endsWith(QLatin1String("/diagram"))) {
        if (const auto drawing = _diagramDrawing(data, partPath)) {
            // Diagram drawings that lead back to one being walked, that nest
            // too deep or that are too many for one slide are left out.
            if (depth >= maxNesting || _diagramWalks >= maxDiagramDrawings || _openDrawings.contains(drawing->second))
                return;
            // The count is never lowered, so it limits the drawings walked for the slide as a
            // whole. The list beside it shrinks again and holds just those open at the moment, so
            // the same drawing may appear twice side by side but not inside itself.
            ++_diagramWalks;
            _openDrawings.append(drawing->second);
            const size_t before = out.size();
            // The drawing's coordinates start at the frame's corner, so the origin is the placed
            // frame and the scale is that of the surroundings. With the frame at 1000 and sx 1, a
            // shape at 200 lands at 1200.
            _Transform inner{placed.left(), placed.top(), transform.sx, transform.sy};
            try {
                readTree(drawing->first.firstDescendant("spTree"), drawing->second, out, false, inner, depth + 1);
            } catch (...) {
                // The entry must go on this way out too: readTree catches the exception further up
                // and goes on, and a leftover entry would make later frames with this drawing look
                // like loops.
                _openDrawings.removeLast();
                throw;
            }
            _openDrawings.removeLast();
            // A drawing that added no shape counts as no drawing, and the labelled box below takes
            // its place.
            if (out.size() > before)
                return;
        }
        const QStringList texts = _diagramTexts(data, partPath);
        SlideShape shape;
        shape.frame = placed;
        // The label is also what entriesOf puts into the study text, so the diagram's words are
        // kept even when its shapes are not.
        shape.label = texts.isEmpty() ? (reader.englishLabels ? QStringLiteral("Diagram") : QStringLiteral("Diagrama"))
                                      : texts.join(QLatin1Char('\n'));
        shape.line = 0xFFBFBFBF;
        shape.lineWidth = 9525;
        out.push_back(std::move(shape));
        return;
    }

    if (uri.endsWith(QLatin1String("/chart"))) {
        // Without a chart element, the relationship id is looked for on graphicData itself.
        OfficeXml chart = data.child("chart");
        if (!chart)
            chart = data;
        const QString chartPart = reader.package.rels(partPath).value(_rid(chart));
        QString title;
        if (!chartPart.isEmpty()) {
            // Just the title is taken from the chart part; the chart's data is not drawn. The
            // frame becomes a pale box with a label.
            const OfficeXml titleElement = reader.package.xml(chartPart).root().firstDescendant("title");
            for (OfficeXml t : titleElement.descendantsNamed("t"))
                title += t.text();
            title = title.trimmed();
        }
        const QString word = reader.englishLabels ? QStringLiteral("Chart") : QStringLiteral("Gráfico");
        SlideShape shape;
        shape.frame = placed;
        // A chart titled Sales reads "Chart: Sales" with English labels; without a title the word
        // stands alone.
        shape.label = title.isEmpty() ? word : word + QStringLiteral(": ") + title;
        shape.fill = 0xFFF4F4F4;
        shape.line = 0xFFBFBFBF;
        shape.lineWidth = 9525;
        out.push_back(std::move(shape));
    }
}

} // namespace pptx
