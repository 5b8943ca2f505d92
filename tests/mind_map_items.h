// A study item as the mind-map tests write it: a heading with its key points,
// sources and body.
#pragma once

#include "models.h"

#include <QStringList>

inline json::Object item(const QString &heading, const QStringList &points = {}, const QStringList &sourceIds = {},
                         const QString &body = {})
{
    json::Array ids, list;
    for (const QString &id : sourceIds)
        ids.push_back(json::val(id));
    for (const QString &p : points)
        list.push_back(json::val(p));
    return json::Object{{"heading", json::val(heading)},
                        {"body", json::val(body)},
                        {"keyPoints", list},
                        {"sourceIds", ids},
                        {"evidence", "una cita"}};
}
