#pragma once

// The licence notices of the libraries the program ships with (Qt, QCoro,
// Boost, zlib, libzip, pugixml, libjpeg-turbo, ISA-L, OpenSSL, Tesseract and
// its language data, Leptonica, eSpeak NG, PocketSphinx and its English model,
// ALSA, XCB), registered with the licence registry after the fonts, at most
// once per process. Their texts ship in the asset folder ("licenses/").
namespace library_licenses {
void registerLibraryLicenses();
} // namespace library_licenses
