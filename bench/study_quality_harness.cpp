// Measures a velora-server program, given by its path, on a hand-marked set
// of study documents (tests/data/study_quality/README.md has the format),
// over HTTPS on loopback with no model, the way the app asks it:
//
//   study_quality_harness --server PATH --set FOLDER [--items FILE] [--dump FILE]
//                         [--sample N] [--seed N] [--language doc|source|es|en]
//
// The server runs on a fresh data folder; the first account registered is
// its owner. Each notebook of the set (the documents that name the same
// "notebook", in file order) is a notebook of an app library, and its pages
// are prepared by the app's own study repository ("/study/page" with the
// notebook's texts, "Notebook › Page" titles and known concepts, then
// "/study/connect"); questions go to "/study/ask" with the passages the app's
// retrieval chooses; glossary blocks, transcripts, student notes and written
// answers go to "/study/glossary", "/study/notes", "/study/gaps" and
// "/study/grade" as the study tools send them. It prints the figures as a
// table, writes --sample quiz and card items drawn at random (fixed seed) with
// their page to --items for rating by hand, and every item to --dump.
#include "account_service.h"
#include "controller.h"
#include "storage.h"
#include "study/connections.h"
#include "study/knowledge.h"
#include "study_repository.h"
#include "support/study_quality_set.h"
#include "support/study_server.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <map>

using json::Array;
using json::Object;
using namespace study_quality_set;

namespace {

const QString kPassword = QStringLiteral("long-password-1");

// Only "doc" is replaced by the document's own language; another value passes through unchanged,
// so "source" stays "source" even for an English document.
QString languageFor(const QString &option, const Doc &d) { return option == QLatin1String("doc") ? d.language : option; }

// The shape shared by the glossary, notes and gaps requests. Its ids are chosen by the caller:
// real page ids for the glossary, made-up ones such as "rec-0" for the others.
json::Object source(const QString &id, const QString &title, const QString &text)
{
    return Object{{"id", json::val(id)}, {"title", json::val(title)}, {"text", json::val(text)}};
}

// A QCoro task can be moved but not copied, so it is taken by value and handed on with std::move.
template <class T>
T await(QCoro::Task<T> task)
{
    return awaitTask(std::move(task));
}

// One notebook of the set in the app's library: its documents and, for
// each page of the set, the app's page.
struct Book {
    // Points into Harness::_docs, so that vector must not grow or be reassigned while the books
    // exist.
    std::vector<const Doc *> docs;
    // The same object the library holds: a page appended through this pointer is in the library
    // too.
    NotebookPtr notebook;
    std::map<QString, NotePagePtr> pages; // set page id -> app page
};

// The constructor loads the set, starts the server, signs in and builds the library; run() then
// takes the notebooks one at a time. Each route sets the languages for its document, gets its
// answer through the repository or the account service, and passes it to the matching score
// function, which receives _figures and _dump. Those two gather over the whole run, so they are
// complete only once run() has returned.
class Harness {
public:
    Harness(const QString &program, const QString &folder, const QString &language)
        : _docs(load(folder)), _language(language)
    {
        StudyServer::Options options;
        options.program = program;
        _server = std::make_unique<StudyServer>(options);
        AccountService &account = AccountService::instance();
        // The address and the certificate have to be in place before the first request below,
        // since registering already goes to this server over TLS.
        account.setBaseUrlForTests(_server->baseUrl());
        account.setCaCertificatesForTests({_server->certificate()});
        await(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        await(account.login(QStringLiteral("owner"), kPassword));
        _controller = std::make_unique<NotesController>(FileLibraryStore::at(_home.path()), Library());
        buildLibrary();
    }

    void run()
    {
        for (Book &book : _books) {
            prepare(book);
            for (const Doc *d : book.docs) {
                // Notes come on top of the other routes: a transcript is still asked about,
                // searched for terms, compared and graded wherever the set gives it the data. Only
                // prepare() leaves it out.
                if (d->isTranscript())
                    notes(*d);
                ask(book, *d);
                glossary(book, *d);
                gaps(*d);
                grade(*d);
            }
        }
    }

    const Figures &figures() const { return _figures; }
    const Dump &dump() const { return _dump; }

private:
    const Library &library() const { return _controller->library(); }

    void buildLibrary()
    {
        // Holds indices into _books rather than pointers, because push_back may move the books.
        // Documents of notebooks A, B, A get the indices 0, 1, 0.
        std::map<QString, size_t> byName;
        for (const Doc &d : _docs) {
            // The size offered here is the index the new book will have once pushed; when the name
            // is already known, emplace ignores it and returns the existing entry.
            auto [it, fresh] = byName.emplace(d.notebook, _books.size());
            if (fresh) {
                Book book;
                book.notebook = Notebook::fresh(d.notebook, 0xFF3366CC, std::nullopt);
                // Leaves the notebook with the set's pages alone, whatever a fresh one starts
                // with. The numbering below counts on it, as it is taken from the list's size.
                book.notebook->pages.clear();
                _controller->changeAnything([&book](Library &library) { library.notebooks.push_back(book.notebook); });
                _books.push_back(std::move(book));
            }
            // Looked up again for each document, after any push_back, so the reference is not left
            // pointing at a moved book.
            Book &book = _books[it->second];
            book.docs.push_back(&d);
            for (const Page &p : d.pages) {
                // Numbers run on across the documents of a notebook: after a first document of 3
                // pages, the second one starts at page 4.
                NotePagePtr page = NotePage::fresh(int(book.notebook->pages.size()) + 1);
                page->title = p.title;
                page->recognizedText = p.text;
                book.notebook->pages.push_back(page);
                book.pages[p.id] = page;
            }
        }
        // The pages were appended directly to the notebooks, outside changeAnything, so the change
        // is announced here before the flush is awaited.
        _controller->changed();
        await(_controller->flush());
    }

    // Sets two languages that may differ: the study language follows --language, the app language
    // follows the document, with Spanish for whatever is not "en". With --language source, an
    // English document gives "source" and "en". Each route calls this first, because the previous
    // document may have left other values. Notes and gaps send the app language, so --language
    // does not change their requests.
    void setLanguage(const Doc &d)
    {
        _controller->changeOutsidePages([&](Library &library) {
            library.studyLanguage = languageFor(_language, d);
            library.appLanguage = d.language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("es");
        });
    }

    // The book's pages that are not transcripts, prepared as a quiz set (and
    // the same pages as cards, from the cache), page bundles then scored.
    void prepare(Book &book)
    {
        // Filled together, so that sources[i] is the source of pages[i].
        std::vector<NotePagePtr> pages;
        Array sources;
        for (const Doc *d : book.docs)
            if (!d->isTranscript())
                for (const Page &p : d->pages) {
                    const NotePagePtr &page = book.pages.at(p.id);
                    pages.push_back(page);
                    sources.push_back(StudyRepository::source(*page, page->allText()));
                }
        // A notebook made only of transcripts has nothing to prepare or to score here.
        if (pages.empty())
            return;
        // The whole notebook is prepared in one go, so its first document decides the language,
        // even if that one is a transcript.
        setLanguage(*book.docs.front());
        StudyRepository &repository = StudyRepository::of(*_controller);
        const StudySource studySource(book.notebook->id, book.notebook->title, pages);
        const Object quizSet =
            await(repository.prepare(QStringLiteral("Quiz"), studySource, sources, {}, {}, {}, {}));
        const std::optional<Object> cardSet = await(repository.otherFormat(quizSet, QStringLiteral("Tarjetas")));
        // Read after setLanguage, because the saved packs are looked up below under this language.
        const QString language = library().effectiveStudyLanguage();
        // Keyed by the app's page ids, not the set's, and with the transcripts' pages included. It
        // serves the lookup handed to scoreConnections, which gives an empty text for an id
        // outside this book.
        std::map<QString, QString> textOf;
        for (const Doc *d : book.docs)
            for (const Page &p : d->pages)
                textOf[book.pages.at(p.id)->id] = p.text;
        for (const Doc *d : book.docs) {
            if (d->isTranscript())
                continue;
            for (const Page &p : d->pages) {
                const NotePagePtr &page = book.pages.at(p.id);
                // A page without a saved pack in this language is passed over and adds nothing to
                // the figures. The last argument is the text as the repository's source carries
                // it, which is not read from p.text.
                if (std::optional<Object> pack = connections::savedPack(library(), page->id, language))
                    scorePage(*d, p, *pack, _figures, _dump,
                              json::qstr(StudyRepository::source(*page, page->allText()).at("text").as_string()));
            }
        }
        // Picks the items whose "link" is the boolean true; an item without the field, or with
        // another type in it, does not count. A missing card set gives an empty list.
        const auto links = [](const std::optional<Object> &set) {
            Array out;
            if (set)
                for (const json::Value &v : set->at("result").as_object().at("items").as_array())
                    if (const json::Value *link = v.as_object().if_contains("link"); link && link->is_bool() && link->as_bool())
                        out.push_back(v);
            return out;
        };
        scoreConnections(*book.docs.front(), links(quizSet), links(cardSet),
                         [&](const QString &id) { return textOf.count(id) ? textOf.at(id) : QString(); }, _figures,
                         _dump);
    }

    void ask(const Book &book, const Doc &d)
    {
        setLanguage(d);
        const auto one = [&](const QString &q, const QStringList &passages) {
            // Searches the whole notebook, so passages of its other documents compete with those
            // of this one.
            const Retrieval found = knowledge::retrieve(library(), {book.notebook}, q);
            // With no passage found nothing is sent, and the null pointer tells scoreAsk that
            // there was no reply.
            if (found.isEmpty()) {
                scoreAsk(d, q, passages, nullptr, _figures, _dump);
                return;
            }
            Object body{{"question", json::val(q)}, {"sources", found.sources()},
                        {"language", json::val(library().effectiveStudyLanguage())}};
            const Object reply = await(AccountService::instance().request(QStringLiteral("/study/ask"), body));
            scoreAsk(d, q, passages, &reply.at("result").as_object(), _figures, _dump);
        };
        for (const auto &[q, passages] : d.questions)
            one(q, passages);
        // The empty list says that no passage is the right one for these questions.
        for (const QString &q : d.unanswerable)
            one(q, {});
    }

    // The document's pages in blocks of at most 12 parts and 18,000 units, as
    // the glossary sends a notebook's.
    void glossary(const Book &book, const Doc &d)
    {
        setLanguage(d);
        Array terms;
        Array block;
        qsizetype length = 0;
        // Sends the block gathered so far and starts a new one. The terms of the replies are
        // appended without merging, so one found in two blocks is listed twice when the document
        // is scored.
        const auto send = [&] {
            if (block.empty())
                return;
            Object body{{"sources", block}, {"language", json::val(library().effectiveStudyLanguage())}};
            const Object reply = await(AccountService::instance().request(QStringLiteral("/study/glossary"), body));
            if (const json::Value *list = reply.at("result").as_object().if_contains("terms"); list && list->is_array())
                for (const json::Value &t : list->get_array())
                    terms.push_back(t);
            block.clear();
            length = 0;
        };
        for (const Page &p : d.pages) {
            // Checked before the page is added. Pages of 10,000, 7,000 and 5,000 units make a
            // block of 17,000, and the third opens another since 22,000 is over the limit. A page
            // longer than 18,000 is still sent whole, in a block of its own, because an empty
            // block is never sent first.
            if (!block.empty() && (length + p.text.size() > 18'000 || block.size() >= 12))
                send();
            const NotePagePtr &page = book.pages.at(p.id);
            block.push_back(source(page->id, knowledge::sourceLabel(book.notebook.get(), *page), p.text));
            length += p.text.size();
        }
        // The last block, which the loop leaves unsent.
        send();
        scoreGlossary(d, terms, _figures, _dump);
    }

    // Works from the first page alone, so the document must have at least one; further pages are
    // not sent.
    void notes(const Doc &d)
    {
        setLanguage(d);
        const Page &p = d.pages.front();
        Object body{{"sources", Array{source(QStringLiteral("rec-0"), p.title, p.text.left(18'000) + u'\n')}},
                    {"language", json::val(library().appLanguage)}};
        const Object reply = await(AccountService::instance().request(QStringLiteral("/study/notes"), body));
        scoreNotes(d, reply.at("result").as_object(), _figures, _dump);
    }

    void gaps(const Doc &d)
    {
        if (d.notesText.isEmpty())
            return;
        setLanguage(d);
        // A negative notesReference takes d.all(); otherwise it is a page index counted from zero,
        // so 1 means the second page, and it must be below the number of pages.
        const QString reference = d.notesReference < 0 ? d.all() : d.pages[size_t(d.notesReference)].text;
        // The notes are trimmed before the cut, so blank space at their start does not use up any
        // of the 18,000 units.
        Object body{{"notes", source(QStringLiteral("notes-") + d.id, QStringLiteral("Apuntes"),
                                     d.notesText.trimmed().left(18'000))},
                    {"reference", source(QStringLiteral("class-") + d.id, QStringLiteral("Clase"), reference.left(18'000))},
                    {"language", json::val(library().appLanguage)}};
        const Object reply = await(AccountService::instance().request(QStringLiteral("/study/gaps"), body));
        scoreGaps(d, reply.at("result").as_object(), _figures, _dump);
    }

    // Sends the written answers in groups of at most ten: 23 answers make requests of 10, 10 and
    // 3. The ids tie each result to its answer, so the results may come back in any order.
    void grade(const Doc &d)
    {
        setLanguage(d);
        // What scoring needs besides the result: the answer's kind, and its text as the set has
        // it, while the request carries the trimmed text.
        struct Sent {
            QString kind;
            QString text;
        };
        std::vector<Sent> sent;
        Array answers;
        const auto flush = [&] {
            if (answers.empty())
                return;
            Object body{{"answers", answers}, {"language", json::val(library().effectiveStudyLanguage())}};
            const Object reply = await(AccountService::instance().request(QStringLiteral("/study/grade"), body));
            const Array &results = reply.at("result").as_object().at("results").as_array();
            for (const json::Value &r : results) {
                // The id is "q" and a position in sent: "q7" becomes 7 and finds sent[7]. An
                // answer for which no result comes back is not scored.
                const int index = json::qstr(r.as_object().at("id").as_string()).mid(1).toInt();
                scoreGrade(d, sent[size_t(index)].kind, sent[size_t(index)].text, r.as_object(), _figures, _dump);
            }
            // Both lists are emptied together, so the next group's ids start at q0 again and still
            // match the positions in sent.
            sent.clear();
            answers.clear();
        };
        for (const Card &c : d.grading)
            for (const auto &[kind, text] : c.answers) {
                // The id uses the size of sent before this answer is added to it, which is the
                // position the answer is about to take; the push into sent has to stay after this
                // one.
                answers.push_back(Object{{"id", json::val(QStringLiteral("q%1").arg(sent.size()))},
                                         {"question", json::val(c.question)},
                                         {"reference", json::val(c.reference)},
                                         {"studentAnswer", json::val(text.trimmed())}});
                sent.push_back({kind, text});
                if (answers.size() == 10)
                    flush();
            }
        // Sends what is left of a group; after an exact multiple of ten the list is empty and no
        // request is made.
        flush();
    }

    std::vector<Doc> _docs;
    QString _language;
    // Declared before _controller, whose store is opened on this folder: members are destroyed in
    // reverse order, so the controller is gone before the folder is removed.
    QTemporaryDir _home;
    std::unique_ptr<StudyServer> _server;
    std::unique_ptr<NotesController> _controller;
    std::vector<Book> _books;
    Figures _figures;
    Dump _dump;
};

// Replaces the file if it exists, and returns false when it cannot be opened. The text stream is
// declared after the file, so it is destroyed first and flushes into a file that is still open.
bool writeLines(const QString &path, const QStringList &lines)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream ts(&out);
    for (const QString &l : lines)
        ts << l << u'\n';
    return true;
}

} // namespace

// Returns 0 after a complete run, 1 when an exception ended it, and 2 when a required option is
// missing.
int main(int argc, char **argv)
{
    // Has to come before QApplication is made, which reads the platform then. A value already in
    // the environment is kept, here and for VELORA_HOME.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared ahead of the application and the harness, so the temporary folder outlives both.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("VELORA_HOME"))
        qputenv("VELORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("server"), QStringLiteral("The velora-server program to measure."), QStringLiteral("path")},
        {QStringLiteral("set"), QStringLiteral("The folder of the hand-marked set."), QStringLiteral("folder")},
        {QStringLiteral("items"), QStringLiteral("Where to write the items drawn for rating by hand."), QStringLiteral("file")},
        {QStringLiteral("dump"), QStringLiteral("Where to write every item and answer."), QStringLiteral("file")},
        {QStringLiteral("sample"), QStringLiteral("How many items to draw."), QStringLiteral("n"), QStringLiteral("20")},
        {QStringLiteral("seed"), QStringLiteral("The seed of the draw."), QStringLiteral("n"), QStringLiteral("20261217")},
        {QStringLiteral("language"), QStringLiteral("The study language: doc (each document's), source, es or en."),
         QStringLiteral("language"), QStringLiteral("doc")},
    });
    // Handles --help and unknown options by itself, ending the program there.
    args.process(app);
    if (!args.isSet(QStringLiteral("server")) || !args.isSet(QStringLiteral("set"))) {
        std::fprintf(stderr, "study_quality_harness: --server and --set are needed (see --help)\n");
        return 2;
    }
    try {
        Harness harness(args.value(QStringLiteral("server")), args.value(QStringLiteral("set")),
                        args.value(QStringLiteral("language")));
        harness.run();
        std::printf("server: %s\nset: %s\n\n", qPrintable(args.value(QStringLiteral("server"))),
                    qPrintable(args.value(QStringLiteral("set"))));
        // Printed before the files are written, so a path that cannot be opened does not cost the
        // figures of the run.
        printTable(harness.figures(), stdout);
        if (args.isSet(QStringLiteral("items"))) {
            const QStringList drawn = harness.dump().sample(args.value(QStringLiteral("sample")).toInt(),
                                                            args.value(QStringLiteral("seed")).toUInt());
            if (!writeLines(args.value(QStringLiteral("items")), drawn))
                std::fprintf(stderr, "study_quality_harness: cannot write %s\n", qPrintable(args.value(QStringLiteral("items"))));
        }
        if (args.isSet(QStringLiteral("dump")))
            writeLines(args.value(QStringLiteral("dump")), harness.dump().lines);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "study_quality_harness: %s\n", e.what());
        return 1;
    }
    return 0;
}
