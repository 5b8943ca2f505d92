#pragma once

#include "core/errors.h"
#include "import/part_bytes.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <pugixml.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The one failure of the Office readers that reaches the user: its message is
// a finished Spanish sentence, shown unchanged.
class OfficeFormatException : public core::Error {
public:
    using Error::Error;
};

namespace office {

// The messages of the Office readers, quoted exactly.
inline const char *const tooLargeMessage = "El archivo supera el límite de 150 MB.";
inline const char *const notOfficeMessage =
    "Este archivo no es .pptx ni .docx. Ábrelo en PowerPoint, Word o Google y guárdalo como .pptx, .docx o PDF.";
inline const char *const unreadableMessage =
    "No se pudo abrir el archivo. Comprueba que no esté dañado ni protegido con contraseña.";
inline const char *const notWordMessage = "Este archivo no es un documento de Word (.docx).";
inline const char *const emptyDocumentMessage = "El documento está vacío.";
inline const char *const notPresentationMessage = "Este archivo no es una presentación de PowerPoint (.pptx).";
inline const char *const noSlidesMessage = "La presentación no tiene diapositivas.";
inline const char *const tooManySlidesMessage = "Importa una presentación de 1 a 500 diapositivas.";
inline const char *const noSlideReadMessage = "No se pudo leer ninguna diapositiva de la presentación.";

// Throws OfficeFormatException with one of the messages above.
[[noreturn]] void fail(const char *message);

// The largest file, the largest single part, and the most bytes that one
// package inflates over its whole life (a bound on hostile archives that
// repeat or nest their parts; far above what real documents read).
inline constexpr qint64 maxFileBytes = 157286400;  // 150 MiB
inline constexpr qint64 maxEntryBytes = 62914560;  // 60 MiB
inline constexpr qint64 maxInflatedBytes = 1073741824; // 1 GiB

// The part name that a relationship target resolves to from a base folder:
// "." and empty segments dropped, ".." climbing (never above the top), a
// leading "/" starting from the top. Never begins with "/".
QString resolvePart(const QString &baseFolder, const QString &target);

// The folder of a part name: everything before its last "/" (empty at the top).
QString folderOf(const QString &partName);

// The local name of a qualified XML name: the text after the first ":" unless
// the ":" comes first.
std::string_view localName(const char *qualifiedName);

} // namespace office

// Lookups on one XML node that match element and attribute names by local
// name, ignoring prefixes and namespaces. A default-made value is "none";
// every lookup on none gives none. Holds no state of its own: the node
// belongs to the document it came from.
class OfficeXml {
public:
    OfficeXml() = default;
    OfficeXml(pugi::xml_node node) : _node(node) {}

    explicit operator bool() const { return bool(_node); }
    pugi::xml_node node() const { return _node; }
    // The qualified name as written (w:p) and its local name (p).
    const char *qualifiedName() const { return _node.name(); }
    std::string_view localName() const { return office::localName(_node.name()); }
    bool is(std::string_view local) const { return _node && localName() == local; }

    // The root element of a parsed document (this node when it is an element).
    OfficeXml root() const;

    OfficeXml child(std::string_view local) const;
    std::vector<OfficeXml> childrenNamed(std::string_view local) const;
    // All elements below this one with the name, depth first in document order.
    std::vector<OfficeXml> descendantsNamed(std::string_view local) const;
    // The first of descendantsNamed, found without collecting the others.
    OfficeXml firstDescendant(std::string_view local) const;
    OfficeXml path(std::initializer_list<std::string_view> locals) const;
    // Every child element, in order.
    std::vector<OfficeXml> children() const;

    std::optional<QString> attr(std::string_view local) const;
    // The attribute's text without a copy (nullptr when missing).
    const char *attrText(std::string_view local) const;
    std::optional<double> number(std::string_view local) const;
    std::optional<qint64> integer(std::string_view local) const;
    std::optional<bool> flag(std::string_view local) const;

    // All text and CDATA inside the node, concatenated, white space kept.
    QString text() const;

    // Parsing of whole attribute texts, as number() and integer() do it.
    static std::optional<double> parseNumber(std::string_view text);
    static std::optional<qint64> parseInteger(std::string_view text);

private:
    pugi::xml_node _node;
};

// One Office Open XML package (a zip archive of parts), held whole in memory
// or read from its file.
// Parts are inflated on request; XML parts are parsed once and kept. Used by
// one reader on one thread and dropped with it.
class OfficePackage {
public:
    // Opens the package; throws OfficeFormatException with the size, signature
    // or unreadable-archive message. Inflates nothing.
    static std::unique_ptr<OfficePackage> decode(QByteArray file);
    // Opens the package file at `path` as decode() opens bytes (the same
    // messages; IoError when it cannot be read), reading its parts from the
    // file as they are asked for. The parts that part() hands out are read
    // from the file again when needed.
    static std::unique_ptr<OfficePackage> open(const QString &path);
    ~OfficePackage();
    OfficePackage(const OfficePackage &) = delete;
    OfficePackage &operator=(const OfficePackage &) = delete;

    // The part's inflated bytes; none when the part is missing, above the
    // entry limit, cannot be inflated or the package's inflation budget is spent.
    std::optional<QByteArray> bytes(const QString &partName);
    // The part for a document's model: as bytes() finds it (none where
    // bytes() gives none), held unless the package was opened from a file,
    // whose parts are checked here without being kept and read again from
    // it later (see PartBytes).
    std::optional<office::PartBytes> part(const QString &partName);
    // The parsed document of the part (its document node), or none when the
    // part is missing or not well-formed XML. Parsed once per package.
    OfficeXml xml(const QString &partName);
    // Relationship id -> resolved part name of the part's internal relationships.
    QHash<QString, QString> rels(const QString &partName);
    // The first internal relationship whose type ends with the suffix.
    std::optional<QString> relOfType(const QString &partName, QStringView typeSuffix);
    // Drops the parsed document of a part read for the last time and of its
    // relationships: a reader going through many parts holds one at a time.
    // Documents handed out for the part must no longer be used.
    void release(const QString &partName);

    // Part names present, for tests and diagnostics.
    QStringList partNames() const;
    // Bytes inflated so far.
    qint64 inflated() const { return _inflated; }

private:
    struct Entry {
        quint64 index = 0;
        qint64 size = 0;
        quint32 crc = 0;
    };
    struct Parsed;
    OfficePackage() = default;
    // Inflates the entry through `sink`, a piece at a time, within the
    // declared size and the package's budget; false when that fails.
    bool inflate(const Entry &entry, const std::function<void(const char *, qsizetype)> &sink);
    // Lists the archive's entries (throws the unreadable message).
    void listEntries();

    QByteArray _file;
    std::shared_ptr<office::PartOrigin> _origin; // set when opened from a file
    void *_archive = nullptr; // zip_t
    QHash<QString, Entry> _entries;
    QHash<QString, std::shared_ptr<Parsed>> _xmlCache; // null entry: no usable document
    QHash<QString, QHash<QString, QString>> _relsCache;
    qint64 _inflated = 0;
};
