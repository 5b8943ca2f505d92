/*
 * Hands the licence registry one collector that turns a table of libraries into licence entries.
 * The texts are read only when the registry runs the collector, and the entries follow the order
 * of the table.
 */
#include "ui/library_licenses.h"

#include "ui/license_registry.h"

namespace library_licenses {

void registerLibraryLicenses()
{
    // Keeps a repeated call from adding the collector again, which would repeat the whole list.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    license_registry::addCollector([] {
        struct Library {
            const char *names; // what the page shows, comma-separated
            const char *file;
        };
        static const Library libraries[] = {
            {"Qt 6", "Qt.txt"},
            {"QCoro", "QCoro.txt"},
            {"Boost", "Boost.txt"},
            {"zlib", "zlib.txt"},
            {"libzip", "libzip.txt"},
            {"pugixml", "pugixml.txt"},
            {"libjpeg-turbo", "libjpeg-turbo.txt"},
            {"ISA-L", "ISA-L.txt"},
            {"OpenSSL", "OpenSSL.txt"},
            {"Tesseract OCR", "Tesseract.txt"},
            {"Leptonica", "Leptonica.txt"},
            {"eSpeak NG", "eSpeak-NG.txt"},
            {"PocketSphinx, SphinxBase", "PocketSphinx.txt"},
            {"ALSA", "ALSA.txt"},
            {"XCB", "XCB.txt"},
        };
        QList<LicenseEntry> out;
        // "PocketSphinx, SphinxBase" becomes one entry with two package names, so the separator
        // must be a comma and a space. A missing file still yields an entry, with no paragraphs.
        for (const Library &library : libraries)
            out.append(LicenseEntry{
                QString::fromUtf8(library.names).split(QStringLiteral(", ")),
                license_registry::paragraphs(license_registry::assetText(QStringLiteral("licenses/") +
                                                                         QLatin1String(library.file)))});
        return out;
    });
}

} // namespace library_licenses
