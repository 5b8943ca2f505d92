#pragma once

#include "study_generator.h"

#include <QString>

// A page sent to the study generator as the app sends one, for the tests of
// what it makes of a page.
namespace study_page_request {

inline study_generator::PageRequest request(const QString &text, const QString &language = QStringLiteral("source"),
                                            const QString &batch = QStringLiteral("prep-1"))
{
    study_generator::PageRequest r;
    r.id = QStringLiteral("page-1");
    r.title = QStringLiteral("Apuntes");
    r.text = text;
    r.language = language;
    r.batch = batch;
    return r;
}

} // namespace study_page_request
