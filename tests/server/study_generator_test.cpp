#include "study_generator.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {
QString course(const QString &name, QStringList *terms = nullptr)
{
    QFile f(QStringLiteral(STUDY_TEST_DATA "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString all = QString::fromUtf8(f.readAll());
    const qsizetype nl = all.indexOf(u'\n');
    if (terms)
        *terms = all.left(nl).mid(7).split(QStringLiteral("; "));
    return all.mid(nl + 1);
}
}

TEST(StudyGeneratorDump, Dump)
{
    for (const char *name : {"biologia_celular.txt", "revolucion_industrial.txt", "data_structures.txt", "newtonian_mechanics.txt"}) {
        study_generator::PageRequest r;
        r.id = "p1"; r.title = "T"; r.text = course(QString::fromLatin1(name)); r.language = "source"; r.batch = "prep-1";
        const json::Object b = study_generator::pageBundle(r);
        std::string out = json::write(json::Value(b));
        printf("%s\n\n", out.c_str());
    }
}
