// A writer for the store's process tests, run on the library of $VELORA_HOME.
//
//   store_child loop        edits and saves state after state until killed;
//                           prints "saving N" before and "saved N" after each save
//   store_child quit NAME   sets the display name, the text of the first page
//                           and the study set "salida" to NAME, telling each
//                           change, then quits at once; the changes must be
//                           saved on the way out
//   store_child count       loads the library and prints "pages N", its page count
//   store_child crash K     loads state N, saves state N + 1 and ends at once
//                           (exit code 9) before step K of that save, after
//                           printing "step K <path>" and, for a file, leaving
//                           half of its temporary file; prints "saved N + 1"
//                           when the save has fewer steps
//
// State N: displayName "N"; notebook 0 has 1 + N % 5 pages, each with the text
// "estado N"; the first page of notebook 1 has N % 7 strokes; notebook 2 is
// never changed. Study records: the set "s" (and the set "t" in odd states)
// holds N and a long text naming N, the review state "c<N % 300>" holds N,
// the page slot "fijo" never changes.
#include "controller.h"
#include "storage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    (void)::write(1, out.constData(), size_t(out.size()));
}

InkStrokePtr stroke(int i)
{
    auto s = std::make_shared<InkStroke>();
    for (int k = 0; k < 40; ++k)
        s->points.push_back(QPointF(10 + i * 12 + k, 100 + (k % 7)));
    s->width = 3;
    return s;
}

void ensureNotebooks(NotesController &c)
{
    if (!c.library().notebooks.empty())
        return;
    NotebookPtr fixed = c.addNotebook(QStringLiteral("Fijo"), 0xFF112233, std::nullopt);
    c.updateText(*fixed->pages[0], QStringLiteral("sin cambios"));
    c.addNotebook(QStringLiteral("Trazos"), 0xFF445566, std::nullopt);
    c.addNotebook(QStringLiteral("Páginas"), 0xFF778899, std::nullopt); // new notebooks go first
}

void applyState(NotesController &c, int n)
{
    const Library &lib = c.library();
    Notebook &pages = *lib.notebooks[0];
    const size_t want = size_t(1 + n % 5);
    while (pages.pages.size() < want)
        c.addPage(pages);
    while (pages.pages.size() > want)
        c.deletePage(pages, *pages.pages.back());
    for (const NotePagePtr &page : pages.pages)
        c.updateText(*page, QStringLiteral("estado %1").arg(n));
    StrokeList strokes;
    for (int i = 0; i < n % 7; ++i)
        strokes.push_back(stroke(i));
    c.replaceStrokes(*lib.notebooks[1]->pages[0], strokes);
    const auto set = [n](const char *id) {
        return json::Object{{"id", id}, {"state", n}, {"text", json::val(QStringLiteral("estado %1 ").arg(n).repeated(200))}};
    };
    c.changeAnything([&](Library &changed) {
        changed.displayName = QString::number(n);
        changed.studySets = json::Array{set("s")};
        if (n % 2)
            changed.studySets.push_back(set("t"));
        changed.reviewCards[QStringLiteral("c%1").arg(n % 300).toStdString()] = n;
        if (!changed.studyPages.contains("fijo"))
            changed.studyPages["fijo"] = json::Object{{"text", json::val(QStringLiteral("sin cambios ").repeated(200))}};
    });
}

// Ends the program before step `at` of a save, as a kill would.
void crashAt(int at)
{
    FileLibraryStore::setStepHookForTests([at](int step, FileLibraryStore::SaveStep kind, const QString &path) {
        if (step != at)
            return;
        say("step " + QByteArray::number(step) + ' ' + path.toUtf8());
        if (kind != FileLibraryStore::SaveStep::writeFile)
            ::_exit(9);
        // A write cut off in its temporary file.
        QFile torn(path + QStringLiteral(".1-1.tmp"));
        if (torn.open(QIODevice::WriteOnly))
            torn.write("{\"cut\":");
        torn.close();
        ::_exit(9);
    });
}

QCoro::Task<void> crash(std::shared_ptr<NotesController> c, int at)
{
    ensureNotebooks(*c);
    const int n = c->library().displayName.toInt() + 1;
    applyState(*c, n);
    crashAt(at);
    co_await c->flush();
    say((c->saveError() ? "failed " : "saved ") + QByteArray::number(n));
    QCoreApplication::quit();
}

QCoro::Task<void> loop(std::shared_ptr<NotesController> c)
{
    ensureNotebooks(*c);
    for (int n = c->library().displayName.toInt() + 1;; ++n) {
        applyState(*c, n);
        say("saving " + QByteArray::number(n));
        co_await c->flush();
        if (c->saveError()) {
            say("failed " + QByteArray::number(n));
            QCoreApplication::exit(2);
            co_return;
        }
        say("saved " + QByteArray::number(n));
    }
}

std::shared_ptr<NotesController> controller;

QCoro::Task<void> start(QString mode, QString name)
{
    bool failed = false;
    try {
        std::shared_ptr<FileLibraryStore> store = co_await FileLibraryStore::open();
        Library lib = co_await store->load();
        controller = std::make_shared<NotesController>(store, std::move(lib));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "load failed: %s\n", e.what());
        QCoreApplication::exit(3);
        failed = true;
    }
    if (failed)
        co_return;
    if (mode == QLatin1String("loop")) {
        co_await loop(controller);
    } else if (mode == QLatin1String("crash")) {
        co_await crash(controller, name.toInt());
    } else if (mode == QLatin1String("count")) {
        size_t pages = 0;
        for (const NotebookPtr &book : controller->library().notebooks)
            pages += book->pages.size();
        say("pages " + QByteArray::number(qulonglong(pages)));
        QCoreApplication::quit();
    } else {
        ensureNotebooks(*controller);
        controller->changeOutsidePages([&](Library &lib) { lib.displayName = name; });
        controller->updateText(*controller->library().notebooks[0]->pages[0], name);
        controller->changeStudySets(QStringLiteral("salida"), [&](json::Array &sets) {
            sets.erase(std::remove_if(sets.begin(), sets.end(),
                                      [](const json::Value &v) { return v.is_object() && v.get_object().if_contains("id") &&
                                                                     *v.get_object().if_contains("id") == "salida"; }),
                       sets.end());
            sets.push_back(json::Object{{"id", "salida"}, {"name", json::val(name)}});
        });
        QCoreApplication::quit(); // well before the autosave would run
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes{QStringLiteral("loop"), QStringLiteral("quit"), QStringLiteral("count"), QStringLiteral("crash")};
    if (args.size() < 2 || !modes.contains(args[1])) {
        std::fprintf(stderr, "usage: store_child loop | quit NAME | count | crash K\n");
        return 1;
    }
    QTimer::singleShot(0, [&] { (void)start(args[1], args.value(2)); });
    const int code = app.exec();
    controller.reset();
    return code;
}
