#pragma once

// What the store's tests share: a small library, stores on fresh folders,
// and the manifests and files of a folder as they lie on disk.
#include "core/files.h"
#include "core/json.h"
#include "storage.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

namespace storage_fixture {

using wait_task::wait;

inline InkStrokePtr stroke(double x, double y)
{
    auto s = std::make_shared<InkStroke>();
    s->points = {QPointF(x, y), QPointF(x + 5, y + 3), QPointF(x + 9, y + 1)};
    s->times = {1000, 1008, 1016};
    s->pressures = {0.4, 0.6, 0.5};
    s->width = 2.5;
    s->color = 0xFF1A2B3C;
    return s;
}

// Two notebooks, three pages: strokes, a text box, page text.
inline Library sample(const QString &name)
{
    Library lib;
    lib.displayName = name;
    NotebookPtr physics = Notebook::fresh(QStringLiteral("Física"), 0xFF3366AA, std::nullopt);
    physics->pages.front()->recognizedText = QStringLiteral("Primera página");
    physics->pages.front()->strokes = {stroke(10, 10), stroke(20, 30)};
    NotePagePtr second = NotePage::fresh(2);
    second->strokes = {stroke(5, 5)};
    physics->pages.push_back(second);
    NotebookPtr history = Notebook::fresh(QStringLiteral("Historia"), 0xFF22AA66, std::nullopt);
    auto box = std::make_shared<InkTextBox>();
    box->text = QStringLiteral("caja");
    box->y = 100;
    history->pages.front()->textBoxes.push_back(box);
    lib.notebooks = {physics, history};
    return lib;
}

inline QByteArray documentOf(const Library &lib) { return json::writeBytes(lib.toJson()); }

inline QString libraryDir(const QString &name) { return test_env::freshDir(name) + QStringLiteral("/library"); }

inline std::shared_ptr<FileLibraryStore> storeAt(const QString &dir) { return FileLibraryStore::at(dir); }

inline void saveTo(const std::shared_ptr<FileLibraryStore> &store, Library &lib) { wait(store->save(lib)); }

// Every file and folder below dir with its bytes ("<dir>" for folders).
inline QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        out.insert(QDir(dir).relativeFilePath(path), info.isDir() ? QByteArray("<dir>") : core::files::readAll(path));
    }
    return out;
}

inline QString manifestPath(const QString &dir, int slot) { return dir + QStringLiteral("/manifest-%1.json").arg(slot); }

inline json::Object readManifest(const QString &dir, int slot)
{
    return json::parse(core::files::readAll(manifestPath(dir, slot))).as_object();
}

inline void writeManifest(const QString &dir, int slot, const json::Object &manifest)
{
    core::files::writeAtomic(manifestPath(dir, slot), json::writeBytes(manifest));
}

inline const char *const kStudyKeys[] = {"studyPages", "studySets", "studyLinks", "studyAttempts",
                                         "reviewCards", "reviewDays", "askHistory", "practiceDrafts"};

// A term's study records in miniature: a page's long text in its slot and in
// two sets, a text that begins with the byte the store marks references with,
// reals, nesting, and something in every record.
inline void addStudy(Library &lib)
{
    const QString page = lib.notebooks[0]->pages[0]->id;
    const json::Value text = json::val(QStringLiteral("La célula es la unidad básica de la vida. ").repeated(40));
    const json::Object source{{"id", json::val(page)}, {"text", text}, {"pageText", text}};
    lib.studyPages[page.toStdString()] =
        json::Object{{"signature", "s1"}, {"source", source}, {"bundle", json::Object{{"quiz", json::Array{1.5, -0.0, 1e300}}}}};
    for (const char *id : {"set-1", "set-2"})
        lib.studySets.push_back(json::Object{{"id", id}, {"sources", json::Array{source}}, {"note", "\x01" "no es referencia"}});
    lib.studyLinks["k1"] = json::Object{{"links", json::Array{json::Object{{"from", "a"}, {"to", "b"}}}}};
    for (int i = 0; i < 130; ++i)
        lib.studyAttempts.push_back(json::Object{{"id", json::val(QStringLiteral("a%1").arg(i))}, {"score", i * 0.1}});
    for (int i = 0; i < 300; ++i)
        lib.reviewCards[QStringLiteral("card-%1").arg(i).toStdString()] = json::Object{{"due", "2026-12-17"}, {"n", i}};
    lib.reviewDays = {QStringLiteral("2026-12-15"), QStringLiteral("2026-12-16")};
    lib.askHistory["b1"] = json::Array{json::Object{{"q", "¿Qué es?"}, {"a", text}}};
    lib.practiceDrafts["d1"] = json::Object{{"answer", "borrador"}};
}

} // namespace storage_fixture
