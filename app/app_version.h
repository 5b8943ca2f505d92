#pragma once

#include <QString>

namespace app_version {
// The application's version text, fixed at build time: shown to the user,
// sent with the notices request and stored as the last release notes seen.
inline constexpr char kText[] = "0.9.2";
inline QString text() { return QString::fromLatin1(kText); }
} // namespace app_version
