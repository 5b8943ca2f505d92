#pragma once

namespace font_licenses {
// Registers the licence notices of the bundled faces (Fraunces, Inter,
// JetBrains Mono, Latin Modern Math, Material Icons, in that order) with the
// licence registry, at most once per process. Their texts are read from the
// asset folder when the licence page first asks for them.
void registerFontLicenses();
} // namespace font_licenses
