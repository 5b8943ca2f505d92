#pragma once

#include <QString>

namespace server {

// Makes a folder the server keeps its data in (with its parents) when it is
// missing, readable and writable by the server's user alone. An existing
// folder is left exactly as it is, but refused with an IoError that says why
// when anybody else could put or replace files in it: it belongs to another
// user, or its group or everybody may write to it.
void ensurePrivateFolder(const QString &folder);

} // namespace server
