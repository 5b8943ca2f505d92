/*
 * Checks how an Office file is opened as a zip package and how its parts and XML are read. Most
 * tests build an archive in memory from a list of entries, some with false sizes, decode it, and
 * then ask for parts as bytes, parsed XML or relationships; one test works on real files instead.
 * A file that cannot be opened as a package raises an exception with a user message, while a bad
 * part inside a good package comes back empty. The package's running count of inflated bytes
 * serves as the measure of how much work was really done.
 */
#include "import/office_package.h"

#include "support/office_zip.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

using office_zip::Entry;

namespace {

// Decodes and drops the package, keeping the refusal's message. "(opened)" stands for success, so
// a file that is wrongly accepted shows up as a readable mismatch.
QString messageOf(const QByteArray &file)
{
    try {
        OfficePackage::decode(file);
    } catch (const OfficeFormatException &e) {
        return e.message();
    }
    return QStringLiteral("(opened)");
}

// Builds the archive and decodes it from memory; despite the name no file is involved. A refusal
// is not caught, so it fails the calling test.
std::unique_ptr<OfficePackage> open(std::vector<Entry> entries)
{
    return OfficePackage::decode(office_zip::build(entries));
}

pugi::xml_document parsed(const char *xml)
{
    pugi::xml_document document;
    // parse_ws_pcdata keeps text made of nothing but white space, which pugixml's default setting
    // drops.
    document.load_string(xml, pugi::parse_default | pugi::parse_ws_pcdata);
    return document;
}

} // namespace

TEST(OfficePackage, RefusesFilesBySizeSignatureAndDirectory)
{
    const QString tooLarge = QString::fromUtf8(office::tooLargeMessage);
    const QString notOffice = QString::fromUtf8(office::notOfficeMessage);
    const QString unreadable = QString::fromUtf8(office::unreadableMessage);

    // A file of exactly the allowed size, zeros apart from the letters PK. It gets past the size
    // and signature checks and has no zip directory to find.
    QByteArray limit(office::maxFileBytes, '\0');
    limit[0] = 'P';
    limit[1] = 'K';
    QByteArray truncated = office_zip::build({{QStringLiteral("word/document.xml"), QByteArray("<w:document/>")}});
    // The end record of a zip without a comment is 22 bytes long, so taking off ten leaves it
    // incomplete.
    truncated.chop(10);

    // The messages show the order of the checks: size first, then signature, then archive. One
    // byte above the limit is "too large" although it begins with PK. The three-byte file also
    // begins with PK but is "not Office", while the file at the limit passes with just those two
    // letters set, so length counts too.
    const struct {
        const char *what;
        QByteArray file;
        QString message;
    } cases[] = {
        // Exactly the limit passes the size check and fails later, on the archive.
        {"150 MiB", limit, unreadable},
        {"150 MiB and a byte", limit + QByteArray(1, '\0'), tooLarge},
        {"three bytes", QByteArray("PK\x03"), notOffice},
        {"PDF", QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj"), notOffice},
        {"old Word file", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12), notOffice},
        {"damaged directory", QByteArray("PK\x03\x04 this is not a zip archive at all"), unreadable},
        {"cut end record", truncated, unreadable},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageOf(c.file), c.message) << c.what;
}

TEST(OfficePackage, NamesEntriesAndLimits)
{
    // The fourth field is the size an entry declares, which may differ from what it holds: big.png
    // has four bytes but claims one more than an entry may have. The first name uses a backslash,
    // and dup.xml appears twice.
    auto package = open({
        {QStringLiteral("word\\document.xml"), QByteArray("<w:document/>")},
        {QStringLiteral("word/media/"), QByteArray()},
        {QStringLiteral("word/media/big.png"), QByteArray("tiny"), true, quint32(office::maxEntryBytes + 1)},
        {QStringLiteral("word/media/edge.bin"), QByteArray("x"), false},
        {QStringLiteral("dup.xml"), QByteArray("<first/>")},
        {QStringLiteral("dup.xml"), QByteArray("<second/>")},
    });
    // The backslash in the stored name has become a slash, so callers need a single spelling.
    EXPECT_EQ(package->bytes(QStringLiteral("word/document.xml")), QByteArray("<w:document/>"));
    // An entry whose name ends in a slash is a folder and not a part, so it is absent rather than
    // empty.
    EXPECT_FALSE(package->bytes(QStringLiteral("word/media/")));
    // An entry declared above 60 MiB is absent, whatever it really holds.
    EXPECT_FALSE(package->bytes(QStringLiteral("word/media/big.png")));
    EXPECT_FALSE(package->xml(QStringLiteral("word/media/big.png")));
    EXPECT_EQ(package->bytes(QStringLiteral("word/media/edge.bin")), QByteArray("x"));
    EXPECT_FALSE(package->bytes(QStringLiteral("Word/Document.xml"))) << "names are case-sensitive";
    // Of two entries with the same name the later one is used.
    EXPECT_STREQ(package->xml(QStringLiteral("dup.xml")).root().qualifiedName(), "second");
}

TEST(OfficePackage, InflatesNoMoreThanAnEntryDeclares)
{
    // A bomb: 200 MiB of zeros declared as 1,000 bytes, and one declared at the entry limit.
    auto zeros = [] { return office_zip::deflatedZeros(200ll << 20); };
    // Declares 1,000 bytes while its stream unpacks to 200 MiB. The other entry has the same
    // stream but declares the largest size allowed, so the declared size alone does not rule it
    // out.
    Entry small{QStringLiteral("bomb.xml"), QByteArray(), true, 1000u, zeros};
    Entry atLimit{QStringLiteral("big.xml"), QByteArray(), true, quint32(office::maxEntryBytes), zeros};
    auto package = open({small, atLimit});
    EXPECT_FALSE(package->bytes(QStringLiteral("bomb.xml")));
    // Below 1 MiB, so unpacking stopped soon after the declared 1,000 bytes and not at the end of
    // the stream.
    EXPECT_LT(package->inflated(), 1 << 20);
    EXPECT_FALSE(package->xml(QStringLiteral("big.xml")));
    // The count runs over the whole package, so it includes the first bomb as well. The extra 2
    // MiB leaves room for that and for the last block unpacked before the stop. This part is read
    // through xml(), which is bound by the same limit as bytes().
    EXPECT_LE(package->inflated(), office::maxEntryBytes + (2 << 20));
}

TEST(OfficePackage, StopsInflatingWhenItsBudgetIsSpent)
{
    // Twenty parts of 60 MiB of zeros, each honest about its size: the
    // package inflates no more than its budget over all of them.
    std::vector<Entry> entries;
    // The stream is packed once and captured by each entry. QByteArray shares its data between
    // copies, so twenty entries do not need twenty streams.
    const QByteArray stream = office_zip::deflatedZeros(office::maxEntryBytes);
    // The checksum is the right one for these zeros, so a part that is refused is refused for the
    // budget and not for damaged content.
    const quint32 crc = office_zip::zerosCrc(office::maxEntryBytes);
    for (int i = 0; i < 20; ++i)
        entries.push_back({QStringLiteral("part%1.bin").arg(i), QByteArray(), true, quint32(office::maxEntryBytes),
                           [stream] { return stream; }, crc});
    auto package = open(entries);
    int read = 0;
    for (int i = 0; i < 20; ++i)
        read += package->bytes(QStringLiteral("part%1.bin").arg(i)).has_value();
    // Whole-number division: a part counts only if it fits entirely in what is left of the budget.
    // The twenty parts ask for 1,200 MiB together, so this proves a stop only while the budget
    // stays below that.
    EXPECT_EQ(read, int(office::maxInflatedBytes / office::maxEntryBytes));
    // Allows 64 KiB above the budget for the block being unpacked when the limit is met.
    EXPECT_LE(package->inflated(), office::maxInflatedBytes + (1 << 16));
}

// A package opened from a file refuses what decode() refuses, and hands out
// parts that are read from the file again: unchanged when the file was saved
// again with the same part, refused when the part changed or the file went.
TEST(OfficePackage, PartsOfAPackageOpenedFromAFileAreReadFromItAgain)
{
    const QString folder = test_env::freshDir(QStringLiteral("package-file"));
    // Replaces the whole file under that name and returns its path. The QFile closes at the end of
    // the lambda, so the bytes are written out before anyone opens the path.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return path;
    };
    // The counterpart of messageOf() for packages opened by path. An IoError is not caught here,
    // which keeps a missing file apart from a bad one.
    const auto refusal = [](const QString &path) {
        try {
            OfficePackage::open(path);
        } catch (const OfficeFormatException &e) {
            return e.message();
        }
        return QStringLiteral("(opened)");
    };
    QByteArray cut = office_zip::build({{QStringLiteral("a.xml"), QByteArray("<a/>")}});
    cut.chop(10);
    EXPECT_EQ(refusal(write(QStringLiteral("cut.docx"), cut)), QString::fromUtf8(office::unreadableMessage));
    EXPECT_EQ(refusal(write(QStringLiteral("pdf.docx"), "%PDF-1.4\n%")), QString::fromUtf8(office::notOfficeMessage));
    const QString large = write(QStringLiteral("large.docx"), "PK\x03\x04");
    // Growing the file sets its length without writing the content. It starts with a zip
    // signature, so its size is what gets it refused.
    QFile(large).resize(office::maxFileBytes + 1);
    EXPECT_EQ(refusal(large), QString::fromUtf8(office::tooLargeMessage));
    // A missing file is an input error and not a format error, so it has its own exception type.
    EXPECT_THROW(OfficePackage::open(folder + QStringLiteral("/missing.docx")), IoError);

    // 19 bytes repeated 5,000 times, 95,000 in all.
    const QByteArray photo = QByteArray("\x89PNG picture bytes ").repeated(5000);
    const QByteArray stored = QByteArray("stored picture");
    // Builds variants of one deck. The flag puts a.png before or after the other two entries, and
    // the text of doc.xml varies in length, so the same picture can lie at different places in the
    // file.
    const auto package = [&](const QByteArray &other, bool photoFirst, const QByteArray &shown) {
        std::vector<Entry> entries{{QStringLiteral("doc.xml"), other}, {QStringLiteral("media/b.png"), stored, false}};
        entries.insert(photoFirst ? entries.begin() : entries.end(), Entry{QStringLiteral("media/a.png"), shown});
        // Holds five bytes but declares 900, so part() has to turn it down when it is asked for,
        // not later at read().
        entries.push_back({QStringLiteral("media/bad.png"), QByteArray("short"), true, 900u});
        return office_zip::build(entries);
    };
    const QString path = write(QStringLiteral("deck.pptx"), package("<a/>", true, photo));
    std::unique_ptr<OfficePackage> opened = OfficePackage::open(path);
    const std::optional<office::PartBytes> a = opened->part(QStringLiteral("media/a.png"));
    const std::optional<office::PartBytes> b = opened->part(QStringLiteral("media/b.png"));
    ASSERT_TRUE(a && b);
    // A part of a package opened from a file does not keep its bytes in memory; read() fetches
    // them when asked.
    EXPECT_FALSE(a->held());
    EXPECT_FALSE(opened->part(QStringLiteral("media/bad.png")));
    EXPECT_FALSE(opened->part(QStringLiteral("media/none.png")));
    // The package goes away before the first read, so a part must carry what it needs to find its
    // bytes on its own.
    opened.reset();
    EXPECT_EQ(a->read(), photo);
    EXPECT_EQ(b->read(), stored);

    // The decoded package is a temporary that is gone at the end of this statement. There is no
    // file to return to, so this part has to hold its bytes.
    const std::optional<office::PartBytes> held = OfficePackage::decode(package("<a/>", true, photo))->part(QStringLiteral("media/a.png"));
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->held());
    EXPECT_EQ(held->read(), photo);

    // Saved again with another text and the parts in another order: the picture is the same.
    write(QStringLiteral("deck.pptx"), package("<b>changed</b>", false, photo));
    // The text before the pictures grew and a.png moved behind b.png, so the position seen at the
    // first opening no longer leads to the picture; the part has to be found anew.
    EXPECT_EQ(a->read(), photo);
    EXPECT_EQ(b->read(), stored);
    // The picture changed (one byte, same size), or the file went: refused,
    // never another picture.
    QByteArray changed = photo;
    // Index 100 is 5 places into the sixth repeat (100 - 5 * 19), so a "p" becomes an "X". The
    // size stays at 95,000 bytes, and a comparison of sizes would miss the change.
    changed[100] = 'X';
    write(QStringLiteral("deck.pptx"), package("<a/>", true, changed));
    // The check is made for each part, so a change in one picture does not spoil another in the
    // same file.
    EXPECT_EQ(b->read(), stored);
    // The first round reads the altered picture, the second runs after the file has been removed.
    // Both give the "unreadable" message; an IoError, as open() raises for a missing file, would
    // not be caught here and would fail the test.
    for (bool removed : {false, true}) {
        if (removed)
            QFile::remove(path);
        try {
            a->read();
            ADD_FAILURE() << "read a changed part";
        } catch (const OfficeFormatException &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(office::unreadableMessage));
        }
    }
}

TEST(OfficePackage, ParsesXmlOnceAndForgivesOnlyBadUtf8)
{
    QByteArray utf16;
    // Puts a zero byte after each ASCII character, which makes the text UTF-16 in little-endian
    // order. The matching byte order mark is added where the entry is built.
    for (char c : QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x</a>")) {
        utf16.append(c);
        utf16.append('\0');
    }
    auto package = open({
        {QStringLiteral("broken.xml"), QByteArray("<a><b></a>")},
        {QStringLiteral("utf16.xml"), QByteArray("\xFF\xFE", 2) + utf16},
        {QStringLiteral("latin1.xml"), QByteArray("<a>Espa\xF1ol</a>")},
        {QStringLiteral("two-roots.xml"), QByteArray("<a/><b/>")},
        {QStringLiteral("text-around.xml"), QByteArray("junk<a/>")},
        {QStringLiteral("spaces.xml"), QByteArray("<a> <b>  x  </b>\n</a>")},
        {QStringLiteral("laughs.xml"),
         QByteArray("<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                    "<l>&b;</l>")},
    });
    EXPECT_FALSE(package->xml(QStringLiteral("broken.xml")));
    // Taken after the first failure. If the second request unpacked the part again, the count
    // would rise.
    const qint64 inflated = package->inflated();
    EXPECT_FALSE(package->xml(QStringLiteral("broken.xml")));
    EXPECT_EQ(package->inflated(), inflated) << "a failed part is not read again";
    // This is well-formed XML, but in UTF-16, and it is refused all the same.
    EXPECT_FALSE(package->xml(QStringLiteral("utf16.xml")));
    EXPECT_FALSE(package->xml(QStringLiteral("two-roots.xml")));
    EXPECT_FALSE(package->xml(QStringLiteral("text-around.xml")));
    // The byte F1 followed by "o" is not valid UTF-8. It becomes one replacement character and the
    // rest of the text survives, where the structural errors above cost the whole part.
    EXPECT_EQ(package->xml(QStringLiteral("latin1.xml")).root().text(), QStringLiteral("Espa\uFFFDol"));
    OfficeXml spaces = package->xml(QStringLiteral("spaces.xml")).root();
    EXPECT_EQ(spaces.child("b").text(), QStringLiteral("  x  "));
    // text() joins the text of the element and its descendants in document order: one space, then
    // "  x  " from b, then the line break, which gives three spaces before the x.
    EXPECT_EQ(spaces.text(), QStringLiteral("   x  \n"));
    // Entities of a document type are never expanded.
    EXPECT_EQ(package->xml(QStringLiteral("laughs.xml")).root().text(), QStringLiteral("&b;"));
    // Both sides are handles to nodes. They are equal only if the second request returned the same
    // tree, since a fresh parse would create new nodes.
    EXPECT_EQ(package->xml(QStringLiteral("spaces.xml")).node(), spaces.node().parent()) << "parsed once";
}

TEST(OfficePackage, RelationshipsResolveInternalTargets)
{
    const QByteArray rels(
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://x/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://x/hyperlink" Target="https://example.invalid/" TargetMode="External"/>)"
        R"(<Relationship Id="rId3" Type="http://x/image" Target="/ppt/media/a.png"/>)"
        R"(<Relationship Id="rId3" Type="http://x/image" Target="../media/b.png"/>)"
        R"(<Relationship Id="rId4" Type="http://x/theme" Target="../theme/theme1.xml" TargetMode="Internal"/>)"
        R"(<r:Relationship xmlns:r="x" Id="rId5" Type="http://x/notesSlide" Target="n.xml"/>)"
        R"(<Relationship Type="http://x/slideMaster" Target="m.xml"/>)"
        R"(</Relationships>)");
    // The relationships of a part lie in a _rels folder beside it, under the part's name plus
    // ".rels". The package's own are in _rels/.rels.
    auto package = open({{QStringLiteral("ppt/slides/_rels/slide1.xml.rels"), rels},
                         {QStringLiteral("_rels/.rels"), QByteArray("<Relationships><Relationship Id=\"a\" Target=\"x/y.xml\"/></Relationships>")}});
    const QString slide = QStringLiteral("ppt/slides/slide1.xml");
    const QHash<QString, QString> map = package->rels(slide);
    // Three of the eight elements' ids remain: rId1, rId3 and rId4. The external link, the
    // prefixed element and the one without an Id are left out, and the two rId3 entries share one
    // place.
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.value(QStringLiteral("rId1")), QStringLiteral("ppt/slideLayouts/slideLayout1.xml"));
    EXPECT_EQ(map.value(QStringLiteral("rId3")), QStringLiteral("ppt/media/b.png")) << "a repeated id overwrites";
    EXPECT_EQ(map.value(QStringLiteral("rId4")), QStringLiteral("ppt/theme/theme1.xml"));
    // The type is matched by its ending, so the address in front of "/slideLayout" does not
    // matter.
    EXPECT_EQ(package->relOfType(slide, u"/slideLayout"), QStringLiteral("ppt/slideLayouts/slideLayout1.xml"));
    // This relationship has no Id and so is missing from the map, yet it can be found by type. Its
    // target is taken relative to the slide's folder.
    EXPECT_EQ(package->relOfType(slide, u"/slideMaster"), QStringLiteral("ppt/slides/m.xml"));
    EXPECT_FALSE(package->relOfType(slide, u"/hyperlink")) << "external";
    EXPECT_FALSE(package->relOfType(slide, u"/notesSlide")) << "prefixed names are not relationships";
    // A part without a relationships file has an empty map, so callers need no special case for
    // it.
    EXPECT_TRUE(package->rels(QStringLiteral("ppt/slides/slide2.xml")).isEmpty());
    EXPECT_FALSE(package->relOfType(QStringLiteral("ppt/slides/slide2.xml"), u"/theme"));
    // Called without a part name, rels() reads the package's own relationships, and their targets
    // start at the root.
    EXPECT_EQ(package->rels(QString()).value(QStringLiteral("a")), QStringLiteral("x/y.xml"));
}

TEST(OfficePackage, ResolvesTargets)
{
    // The base is a folder, not a part. A leading slash ignores the base, "." and empty steps drop
    // out, and ".." at the root has no effect: from ppt/slides, three steps up pass the root after
    // two and still give x.xml. Percent signs are left as written, so a%20b.png stays as it is.
    const struct {
        const char *base, *target, *expected;
    } cases[] = {
        {"word", "media/image1.png", "word/media/image1.png"},
        {"ppt/slides", "../slideLayouts/slideLayout1.xml", "ppt/slideLayouts/slideLayout1.xml"},
        {"word", "/word/media/a.png", "word/media/a.png"},
        {"", "../x.xml", "x.xml"},
        {"ppt/slides", "../../../x.xml", "x.xml"},
        {"word", "./media/a.png", "word/media/a.png"},
        {"word", "media//a.png", "word/media/a.png"},
        {"word", "media/a%20b.png", "word/media/a%20b.png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(office::resolvePart(QString::fromUtf8(c.base), QString::fromUtf8(c.target)),
                  QString::fromUtf8(c.expected))
            << c.base << " + " << c.target;
}

TEST(OfficeXml, LooksUpByLocalName)
{
    // The document is kept in a local variable because the OfficeXml values below are handles into
    // it and must not outlive it.
    auto document = parsed(R"(<w:r xmlns:w="w"><w:rPr/><!-- note --><w:t>one</w:t><t>two</t><x:t>three</x:t>)"
                           R"(<a:blip xmlns:a="a" xmlns:r="r" r:embed="rId7" val="on" w="12240" h=" 15840 " )"
                           R"(auto="auto" zero="0" no="false" big="True" n="12.5pt" e="-1.5e2" i="+42" f="4.0"/>)"
                           R"(<:x/></w:r>)");
    OfficeXml run(document.document_element());
    EXPECT_EQ(run.child("t").text(), QStringLiteral("one"));
    // w:t, t and x:t count alike, since the prefix is ignored.
    EXPECT_EQ(run.childrenNamed("t").size(), 3u);
    EXPECT_FALSE(run.child("note"));
    EXPECT_TRUE(run.child(":x")) << "a leading colon is part of the local name";
    EXPECT_FALSE(run.child("x"));
    OfficeXml blip = run.child("blip");
    EXPECT_EQ(blip.attr("embed"), QStringLiteral("rId7"));
    // The search starts at the document, so the first step names the root element itself; each
    // further step goes one level down.
    EXPECT_EQ(OfficeXml(document).path({"r", "blip"}).node(), blip.node());
    EXPECT_FALSE(OfficeXml(document).path({"r", "nothing", "blip"}));
    // A path without steps ends where it began, and one with a step that finds nothing gives an
    // empty element instead of an error.
    EXPECT_EQ(run.path({}).node(), run.node());
    EXPECT_EQ(run.descendantsNamed("t").size(), 3u);
    EXPECT_TRUE(run.descendantsNamed("r").empty()) << "not the element itself";

    // "on" counts as true, "0" and "false" as false. "True" is false as well, because the
    // comparison minds capitals. A missing attribute gives nullopt, so the caller can tell "not
    // set" from "off".
    EXPECT_EQ(blip.flag("val"), true);
    EXPECT_EQ(blip.flag("zero"), false);
    EXPECT_EQ(blip.flag("no"), false);
    EXPECT_EQ(blip.flag("big"), false);
    EXPECT_EQ(blip.flag("missing"), std::nullopt);
    EXPECT_EQ(blip.number("w"), 12240.0);
    // Spaces around a number are accepted, but a unit behind it is not: " 15840 " is read and
    // "12.5pt" is refused as a whole, not cut to 12.5.
    EXPECT_EQ(blip.number("h"), 15840.0);
    EXPECT_EQ(blip.number("auto"), std::nullopt);
    EXPECT_EQ(blip.number("n"), std::nullopt);
    EXPECT_EQ(blip.number("e"), -150.0);
    EXPECT_EQ(blip.integer("i"), 42);
    // "4.0" is a number but not an integer; the integer reader takes no decimal point, even when
    // nothing follows it.
    EXPECT_EQ(blip.integer("f"), std::nullopt);
    EXPECT_EQ(blip.number("f"), 4.0);
    // Includes forms that C's strtod would accept, such as "inf", "nan" and "0x10", and "1e999",
    // which is beyond the range of a double. A decimal comma is refused too.
    for (const char *text : {"", " ", "inf", "nan", "-", "1e999", "0x10", "1,5"})
        EXPECT_EQ(OfficeXml::parseNumber(text), std::nullopt) << text;
    // Twenty digits exceed the 64-bit range, whose largest value has nineteen; the result is
    // nullopt and not a clipped number.
    EXPECT_EQ(OfficeXml::parseInteger("99999999999999999999"), std::nullopt);
}

TEST(OfficeXml, WalksVeryDeepDocumentsWithoutRecursion)
{
    QByteArray deep;
    // At this depth, a walk that called itself once per level could use up the stack.
    const int depth = 100000;
    for (int i = 0; i < depth; ++i)
        deep += "<w:sdt>";
    deep += "<w:t>end</w:t>";
    for (int i = 0; i < depth; ++i)
        deep += "</w:sdt>";
    auto package = open({{QStringLiteral("deep.xml"), deep}});
    OfficeXml root = package->xml(QStringLiteral("deep.xml")).root();
    ASSERT_TRUE(root);
    // The root is one of the 100,000 nested elements and does not count among its own descendants,
    // which leaves 99,999.
    EXPECT_EQ(root.descendantsNamed("sdt").size(), size_t(depth - 1));
    // The one text element lies at the very bottom, so finding it means passing through each
    // level.
    EXPECT_EQ(root.firstDescendant("t").text(), QStringLiteral("end"));
    EXPECT_EQ(root.text(), QStringLiteral("end"));
}
