#pragma once

#include <QStringList>

// The guided tours a library can hold pending (Library::pendingTours), in the
// order the set is filled.
namespace tour_names {

inline QStringList all()
{
    return {QStringLiteral("library"), QStringLiteral("editor"), QStringLiteral("study"), QStringLiteral("reading")};
}

} // namespace tour_names
