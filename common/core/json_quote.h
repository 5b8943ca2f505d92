#pragma once

#include <QString>
#include <QStringView>

namespace json {

// Appends text as the writer writes it as a JSON string (quotes and escapes),
// read back as UTF-16: qstr(write(val(s))) without the trip through UTF-8.
void appendQuoted(QString &out, QStringView s);

} // namespace json
