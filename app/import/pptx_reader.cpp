// The slide deck reader: the presentation part, each visible slide with its
// layout, master and theme, background, shapes and study text, and the
// speaker notes.
#include "import/pptx.h"
#include "import/pptx_context.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pptx {

namespace {

// Turns an opened office package into a Presentation: the presentation part gives the slide size
// and the slide order, and one _DeckReader then reads the slides in turn. For a slide it follows
// relationships to layout, master and theme, takes the background from the first owner that has
// one, lets a _SlideContext append the shapes, and builds the study text from the slide's own
// shapes and its notes. Masters and pictures are cached in the reader for the whole deck, while a
// slide's own document is released when its reading ends. An unusable deck ends in office::fail;
// an unreadable slide is just left out.
constexpr double emuPerInch = 914400;

// The size is in EMU. Written as !(width > 0), the check below also turns down a NaN, which would
// pass a plain width <= 0.
QSizeF slideSize(OfficeXml root)
{
    const OfficeXml sldSz = root.child("sldSz");
    // Each side falls back to its default alone, so a size with only cx still gets a height; the
    // pair is then judged together.
    const double width = sldSz.number("cx").value_or(defaultSlideWidth);
    const double height = sldSz.number("cy").value_or(defaultSlideHeight);
    // Nothing can be drawn on a slide without area, and an extreme aspect
    // would make pages of a few pixels or of tens of thousands: both are read
    // as the default size, so that the page layout and the renderer agree.
    if (!(width > 0) || !(height > 0) || width / height > maxSlideRatio || height / width > maxSlideRatio)
        return QSizeF(defaultSlideWidth, defaultSlideHeight);
    return QSizeF(width, height);
}

// Titles first, then rows from the top (a shape whose top is within a quarter
// inch of the row's first shape joins that row), each row from the left.
// Stands in for a pairwise comparison that is not transitive, as an order
// that is.
std::vector<const SlideShape *> studyOrder(std::vector<const SlideShape *> shapes)
{
    auto byTop = [](const SlideShape *a, const SlideShape *b) { return a->frame.top() < b->frame.top(); };
    auto byLeft = [](const SlideShape *a, const SlideShape *b) { return a->frame.left() < b->frame.left(); };
    std::vector<const SlideShape *> out;
    // Two passes over the same list put titles ahead of everything else, wherever they sit on the
    // slide.
    for (const bool titles : {true, false}) {
        std::vector<const SlideShape *> group;
        for (const SlideShape *s : shapes)
            if (s->title == titles)
                group.push_back(s);
        // The sort is stable, so shapes with equal tops keep the order they have in the shape
        // tree. The row search below relies on tops that only grow.
        std::stable_sort(group.begin(), group.end(), byTop);
        // Distance is measured from the row's first shape, not from the previous one. With tops 0,
        // 200000 and 300000 EMU, the second is 0.22 inch down and joins the row; the third is 0.33
        // inch down and starts a new row, though it is close to the second.
        for (size_t start = 0; start < group.size();) {
            size_t end = start + 1;
            while (end < group.size() && (group[end]->frame.top() - group[start]->frame.top()) / emuPerInch <= 0.25)
                ++end;
            std::stable_sort(group.begin() + qsizetype(start), group.begin() + qsizetype(end), byLeft);
            start = end;
        }
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// The first kind of content that yields something wins: text, then table, then label. An empty
// text body does not end the search. A table gives one entry per row.
QStringList entriesOf(const SlideShape &shape)
{
    if (shape.text) {
        const QString text = shape.text->text();
        if (!text.isEmpty())
            return {text};
    }
    if (shape.table) {
        QStringList rows;
        for (const auto &row : shape.table->cells) {
            QStringList cells;
            // A row has to stay on one line, so breaks inside a cell become spaces. A cell without
            // text still adds an empty string, which keeps later cells in their column: A, none, C
            // gives "A |  | C".
            for (const std::optional<SlideText> &cell : row)
                cells.append(cell ? cell->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString());
            rows.append(cells.join(QStringLiteral(" | ")));
        }
        return rows;
    }
    if (shape.label)
        return {*shape.label};
    return {};
}

} // namespace

Presentation readPresentation(const QByteArray &file, bool englishLabels)
{
    return readPresentation(OfficePackage::decode(file), englishLabels);
}

Presentation readPresentationFile(const QString &path, bool englishLabels)
{
    return readPresentation(OfficePackage::open(path), englishLabels);
}

// The package lives until this call returns, and the reader, which only refers to it, is a local
// that goes first. The checks run from cheap to costly: root, slide list, number of slides, and
// only then the slides themselves.
Presentation readPresentation(std::unique_ptr<OfficePackage> package, bool englishLabels)
{
    const QString presentationPart = QStringLiteral("ppt/presentation.xml");
    const OfficeXml root = package->xml(presentationPart).root();
    if (!root)
        office::fail(office::notPresentationMessage);

    Presentation presentation;
    presentation.size = slideSize(root);
    const QHash<QString, QString> rels = package->rels(presentationPart);
    QStringList paths;
    // The order of this list is the order of the slides. An entry whose relationship id is not
    // found is passed over.
    for (OfficeXml sldId : root.child("sldIdLst").childrenNamed("sldId")) {
        const auto found = rels.constFind(_rid(sldId));
        if (found != rels.constEnd())
            paths.append(*found);
    }
    if (paths.isEmpty())
        office::fail(office::noSlidesMessage);
    // Hidden slides count towards this limit, because a slide is known to be hidden only once its
    // part is read.
    if (paths.size() > maxSlides)
        office::fail(office::tooManySlidesMessage);

    _DeckReader reader(*package, englishLabels, root.child("defaultTextStyle"));
    // Hidden or unreadable slides leave no gap, so an index into presentation.slides may differ
    // from the position in the deck.
    for (const QString &path : paths)
        if (std::optional<SlideModel> slide = reader.slide(path))
            presentation.slides.push_back(std::move(*slide));
    if (presentation.slides.empty())
        office::fail(office::noSlideReadMessage);
    return presentation;
}

_DeckReader::_DeckReader(OfficePackage &package, bool englishLabels, OfficeXml defaultTextStyle)
    : package(package), englishLabels(englishLabels), defaultTextStyle(defaultTextStyle)
{
}

std::optional<office::PartBytes> _DeckReader::pictureBytes(const QString &partPath)
{
    // An empty result is stored as well, so a part that gave no picture is not asked for again by
    // the next shape.
    auto found = _pictures.constFind(partPath);
    if (found == _pictures.constEnd())
        found = _pictures.insert(partPath, package.part(partPath));
    return *found;
}

// Relationship ids count only within the part that defines them: the same id may name one picture
// in a slide and another in its master. The caller must therefore pass the part in which the id
// was found.
std::optional<office::PartBytes> _DeckReader::linkedPicture(const QString &partPath, const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    const QString target = package.rels(partPath).value(*id);
    if (target.isEmpty())
        return std::nullopt;
    return pictureBytes(target);
}

std::optional<SlideModel> _DeckReader::slide(const QString &path)
{
    const OfficeXml root = package.xml(path).root();
    // A slide's own parts are read once: their documents go when it is read
    // (masters and layouts stay, slides share them).
    const auto done = qScopeGuard([&] { package.release(path); });
    if (!root)
        return std::nullopt;
    if (const char *show = root.attrText("show"); show && std::strcmp(show, "0") == 0)
        return std::nullopt;

    // Each step uses the relationships of the part before it: slide to layout, layout to master.
    // Without a readable layout there is no master either, and so no inherited frames or theme
    // colours.
    const std::optional<QString> layoutPath = package.relOfType(path, u"/slideLayout");
    const OfficeXml layout = layoutPath ? package.xml(*layoutPath).root() : OfficeXml();
    const std::optional<QString> masterPath =
        layout ? package.relOfType(*layoutPath, u"/slideMaster") : std::optional<QString>();
    _SlideContext context(*this, layout, _master(masterPath));

    SlideModel slide;
    // The background: the first of slide, layout and master that has one decides.
    const std::pair<OfficeXml, QString> owners[] = {
        {root, path},
        {layout, layoutPath.value_or(QString())},
        {context.master ? context.master->root : OfficeXml(), masterPath.value_or(QString())},
    };
    // Owners are never mixed: the first bg found supplies image, gradient and colour together. Its
    // picture id is resolved against that owner's own part.
    for (const auto &[owner, ownerPath] : owners) {
        const OfficeXml bg = owner.path({"cSld", "bg"});
        if (!bg)
            continue;
        slide.backgroundImage = linkedPicture(ownerPath, _embed(bg.path({"bgPr", "blipFill", "blip"})));
        slide.backgroundGradient = context.fillGradient(bg.child("bgPr"));
        std::optional<Color> colour = context.fillColor(bg.child("bgPr"));
        if (!colour)
            colour = context.color(bg.child("bgRef"));
        // Opaque white stands in when neither bgPr nor bgRef gives a colour.
        slide.background = colour ? colour->argb() : 0xFFFFFFFF;
        break;
    }

    // Decorations of master and layout, then the slide's own shapes.
    if (const char *show = root.attrText("showMasterSp"); !show || std::strcmp(show, "0") != 0) {
        // The slide's flag switches off the decorations of both master and layout; the layout's
        // flag switches off the master's only. The master is read first, so its shapes come before
        // the layout's in the list.
        const char *layoutShows = layout.attrText("showMasterSp");
        if ((!layoutShows || std::strcmp(layoutShows, "0") != 0) && context.master)
            context.readTree(context.master->root.path({"cSld", "spTree"}), context.master->path, slide.shapes, true);
        if (layout)
            context.readTree(layout.path({"cSld", "spTree"}), *layoutPath, slide.shapes, true);
    }
    // Shapes from this index on are the slide's own. Study text and the picture check start here,
    // so a logo on the master is neither studied nor counted as a visual.
    const size_t own = slide.shapes.size();
    context.readTree(root.path({"cSld", "spTree"}), path, slide.shapes);

    // These pointers lead into slide.shapes, so that vector must not grow or shrink until the
    // entries are built.
    std::vector<const SlideShape *> studied;
    for (size_t i = own; i < slide.shapes.size(); ++i)
        if (_hasText(slide.shapes[i]))
            studied.push_back(&slide.shapes[i]);
    QStringList entries;
    for (const SlideShape *shape : studyOrder(std::move(studied)))
        entries += entriesOf(*shape);
    const QString notes = _notes(path);
    // The leading break leaves a blank line between shapes and notes once the entries are joined.
    // On a slide without other text, the trim below removes it.
    if (!notes.isEmpty())
        entries.append(QStringLiteral("\n") + (englishLabels ? QStringLiteral("Speaker notes") : QStringLiteral("Notas del orador"))
                       + QStringLiteral(":\n") + notes);
    slide.text = entries.join(QLatin1Char('\n')).trimmed();

    slide.hasVisual = slide.backgroundImage.has_value()
        || std::any_of(slide.shapes.begin() + qsizetype(own), slide.shapes.end(),
                       [](const SlideShape &s) { return s.image.has_value(); });
    // Kept for the whole import: without the room the list grew into.
    slide.shapes.shrink_to_fit();
    return slide;
}

// A table or label counts even when its strings are empty; only a text body is tested for content.
bool _DeckReader::_hasText(const SlideShape &shape)
{
    return (shape.text && !shape.text->text().isEmpty()) || shape.table || shape.label;
}

QString _DeckReader::_notes(const QString &slidePath)
{
    const std::optional<QString> notesPath = package.relOfType(slidePath, u"/notesSlide");
    if (!notesPath)
        return {};
    const auto done = qScopeGuard([&] { package.release(*notesPath); });
    QStringList entries;
    // Shapes are searched at any depth, so those inside groups are found too. A shape without a
    // placeholder type is read like the notes body.
    for (OfficeXml sp : package.xml(*notesPath).root().descendantsNamed("sp")) {
        const char *type = sp.path({"nvSpPr", "nvPr", "ph"}).attrText("type");
        if (type
            && (std::strcmp(type, "sldImg") == 0 || std::strcmp(type, "sldNum") == 0 || std::strcmp(type, "hdr") == 0
                || std::strcmp(type, "ftr") == 0))
            continue;
        const OfficeXml body = sp.child("txBody");
        if (!body)
            continue;
        QStringList paragraphs;
        for (OfficeXml p : body.childrenNamed("p")) {
            QString text;
            // The pieces are joined without a separator, because one word may be split over
            // several runs: "Hel" and "lo" give "Hello".
            for (OfficeXml t : p.descendantsNamed("t"))
                text += t.text();
            if (!text.trimmed().isEmpty())
                paragraphs.append(text);
        }
        if (!paragraphs.isEmpty())
            entries.append(paragraphs.join(QLatin1Char('\n')));
    }
    return entries.join(QLatin1Char('\n')).trimmed();
}

std::shared_ptr<const _Master> _DeckReader::_master(const std::optional<QString> &path)
{
    if (!path)
        return nullptr;
    const auto found = _masters.constFind(*path);
    if (found != _masters.constEnd())
        return *found;
    std::shared_ptr<_Master> master;
    // The root is a handle into the package's document, so a master part must stay loaded as long
    // as its record is in use.
    if (const OfficeXml root = package.xml(*path).root()) {
        master = std::make_shared<_Master>();
        master->path = *path;
        master->root = root;
        // Each attribute is one mapping: bg1="lt1" makes the slide colour bg1 stand for the theme
        // colour lt1.
        for (pugi::xml_attribute a = root.child("clrMap").node().first_attribute(); a; a = a.next_attribute())
            master->colorMap.insert(QString::fromUtf8(office::localName(a.name()).data()), QString::fromUtf8(a.value()));
        master->theme = _theme(*path);
    }
    // A null record is stored too, so an unreadable master is tried once and not again for each
    // slide.
    _masters.insert(*path, master);
    return master;
}

_Theme _DeckReader::_theme(const QString &masterPath)
{
    _Theme theme;
    const std::optional<QString> themePath = package.relOfType(masterPath, u"/theme");
    const OfficeXml scheme = themePath ? package.xml(*themePath).root().firstDescendant("clrScheme") : OfficeXml();
    for (OfficeXml entry : scheme.children()) {
        // An explicit RGB value comes first; a system colour is taken from the value the file last
        // saw for it.
        const char *value = entry.child("srgbClr").attrText("val");
        if (!value)
            value = entry.child("sysClr").attrText("lastClr");
        if (const std::optional<Color> colour = _hex(value))
            theme.colors.insert(QString::fromUtf8(entry.localName().data(), qsizetype(entry.localName().size())), *colour);
    }
    // Only these four have a default, and only where the theme gave no usable colour. Other theme
    // names stay absent from the table.
    const std::pair<const char *, quint32> defaults[] = {
        {"dk1", 0xFF000000}, {"lt1", 0xFFFFFFFF}, {"dk2", 0xFF44546A}, {"lt2", 0xFFE7E6E6}};
    for (const auto &[name, argb] : defaults)
        if (!theme.colors.contains(QLatin1String(name)))
            theme.colors.insert(QLatin1String(name), Color::fromArgb(argb));
    return theme;
}

} // namespace pptx
