#pragma once

#include "core/json.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

// The course texts the study tests and benchmarks read (tests/data/study):
// each file's first line names its key terms as a teacher marked them
// ("terms: a; b; c"), the rest is the text.
namespace study_fixtures {

struct Course {
    QString name;
    QString text;
    QStringList keyTerms;
};

inline Course course(const QString &name)
{
    QFile f(QStringLiteral(STUDY_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing course text " + name.toStdString());
    const QString all = QString::fromUtf8(f.readAll());
    const qsizetype lineEnd = all.indexOf(u'\n');
    return {name, all.mid(lineEnd + 1), all.left(lineEnd).mid(7).split(QStringLiteral("; "))};
}

inline std::vector<Course> courses()
{
    std::vector<Course> out;
    for (const char *name : {"biologia_celular.txt", "revolucion_industrial.txt", "data_structures.txt",
                             "newtonian_mechanics.txt"})
        out.push_back(course(QString::fromLatin1(name)));
    return out;
}

// The texts of a bundle's items under the given keys, one string.
inline QString itemTexts(const json::Object &bundle, std::initializer_list<const char *> activities)
{
    QString out;
    for (const char *activity : activities)
        for (const json::Value &item : bundle.at(activity).at("items").get_array())
            for (const char *key : {"heading", "body", "question", "answer"})
                out += json::qstr(item.at(key).get_string()) + u'\n';
    return out;
}

// A part of exactly `units` UTF-16 units made of course text.
inline QString longPart(qsizetype units)
{
    QString text;
    for (int i = 0; text.size() < units; ++i)
        for (const Course &c : courses())
            text += c.text + u'\n';
    return text.left(units);
}

} // namespace study_fixtures
