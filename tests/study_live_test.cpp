// The study client against the real velora-server over TLS, on a real library
// folder: one page part sent and checked, preparing material and connecting
// pages; what is sent (read from the server's log), what lands on disk, and
// how stops, failed saves and a server that goes away end a run.
#include "study/preparation_jobs.h"
#include "study_repository.h"

#include "account_service.h"
#include "controller.h"
#include "core/errors.h"
#include "core/files.h"
#include "import/import_files.h"
#include "models.h"
#include "server/study_fixtures.h"
#include "storage.h"
#include "study/study_validation.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"
#include "text/text_analysis.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using json::Array;
using json::Object;
using json::Value;

namespace {

// Shared by both accounts of these tests and by the extra clients that sign in as the owner, so a
// registration and its later logins must use the same value.
const QString kPassword = QStringLiteral("long-password-1");

// The paragraphs of the course texts, biology first: each page of a test is
// one or more of them.
QStringList paragraphs()
{
    // Texts are cut at blank lines. A piece is measured after trimming and must be longer than 120
    // characters, so one of exactly 120 is left out.
    QStringList out;
    for (const study_fixtures::Course &c : study_fixtures::courses())
        for (const QString &p : c.text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts))
            if (p.trimmed().size() > 120)
                out.append(p.trimmed());
    return out;
}

// Fixture with a running server, a signed-in owner and an empty library holding one notebook.
// Tests add pages, run a preparation, then compare three places: the server's log, the library in
// memory and the library read again from the folder.
struct LiveStudy : ::testing::Test {
    // Held by pointer so that a test can reset it in mid-run to make the server go away. After
    // that, mark() and studyLines() must not be called, since both read the server's log.
    std::unique_ptr<StudyServer> server;
    std::unique_ptr<NotesController> controller;
    QString folder;
    NotebookPtr book;

    void SetUp() override
    {
        // The server comes first because its address and its certificate are needed before the
        // account service can register anyone.
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server->baseUrl());
        // Two certificates are accepted: the server's own and the one of the scripted peer, so
        // that a test can point the same client at that peer later without further setup.
        account.setCaCertificatesForTests({server->certificate(), tls_peer::testCertificate().certificate});
        // The first account of a server is its owner, approved for study.
        awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        // Registering comes before the login, and the session opened here is the one that the
        // study requests of a test use until it signs out.
        awaitTask(account.login(QStringLiteral("owner"), kPassword));
        folder = test_env::freshDir(QStringLiteral("library"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), Library::empty());
        book = std::make_shared<Notebook>();
        // A fixed id, because the saved connections are later checked to carry "b1" as their
        // source.
        book->id = QStringLiteral("b1");
        book->title = QStringLiteral("Biología");
        controller->libraryForTests().notebooks.push_back(book);
    }
    void TearDown() override
    {
        // The account service is one instance for the whole process, so a session left open here
        // would reach the next test. Tests that signed out themselves have no token and skip the
        // request.
        try {
            if (AccountService::instance().token())
                awaitTask(AccountService::instance().logout());
        } catch (const std::exception &) {
            // the server may be gone by now; the session is forgotten anyway
        }
    }

    StudyRepository &repository() { return StudyRepository::of(*controller); }
    Library &library() { return controller->libraryForTests(); }
    // Reads through a new store on the same folder, so the answer comes from the files and not
    // from the controller's memory. Nothing is flushed first: a test that calls this relies on the
    // awaited operation having saved before it returned.
    Library onDisk() { return awaitTask(FileLibraryStore::at(folder)->load()); }

    NotePagePtr addPage(const QString &text)
    {
        // The number is taken before the page is appended, so the first page gets 1.
        NotePagePtr page = NotePage::fresh(int(book->pages.size()) + 1);
        page->recognizedText = text;
        book->pages.push_back(page);
        return page;
    }
    std::vector<NotePagePtr> addPages(int count, int paragraphsEach = 1)
    {
        // Split once and kept for the later tests of the process. The list must not be empty,
        // since the index below is taken modulo its size.
        static const QStringList texts = paragraphs();
        std::vector<NotePagePtr> out;
        for (int i = 0; i < count; ++i) {
            QStringList chosen;
            // With 2 paragraphs each, page i = 1 takes texts 2 and 3. Past the end the index wraps
            // round, and a second call starts again from text 0, so pages can share paragraphs;
            // the heading with the page number keeps their texts different.
            for (int k = 0; k < paragraphsEach; ++k)
                chosen.append(texts[(i * paragraphsEach + k) % texts.size()]);
            // The size is read before addPage appends, so the number in the heading is the one the
            // page itself gets.
            out.push_back(addPage(QStringLiteral("Página %1.\n").arg(book->pages.size() + 1) + chosen.join(u'\n')));
        }
        return out;
    }
    // Describes each page by its text at the time of the call. After a page is edited the array is
    // out of date and must be built again, which prepare() below does on each call.
    static Array sourcesOf(const std::vector<NotePagePtr> &pages)
    {
        Array out;
        for (const NotePagePtr &p : pages)
            out.push_back(StudyRepository::source(*p, p->allText()));
        return out;
    }
    // Names the whole notebook even when a test prepares a few of its pages; the chosen pages
    // travel separately, through sourcesOf().
    StudySource source() const { return StudySource(book->id, book->title, book->pages); }

    // Goes straight to the repository, without a job around it, so a failure arrives as an
    // exception instead of a job status.
    Object prepare(const QString &activity, const std::vector<NotePagePtr> &pages)
    {
        return awaitTask(repository().prepare(activity, source(), sourcesOf(pages), {}, {}, {}, {}));
    }

    // The server's log lines of study requests from the given line on. A
    // request of its own goes last, so that every line of what was sent
    // before has arrived.
    QStringList studyLines(int from)
    {
        // Taken before the refresh, so that the "/me" line waited for is the one this call causes
        // and not an older one.
        const int mark = int(server->log().size());
        awaitTask(AccountService::instance().refresh());
        // A null match means the line did not arrive; the test is then marked as failed, because
        // the list below could be incomplete.
        EXPECT_FALSE(server->waitForLog(QRegularExpression(QStringLiteral(" GET /me ")), mark).isNull());
        QStringList out;
        for (const QString &line : server->log().mid(from))
            if (line.contains(QStringLiteral(" /study/")))
                out.append(line);
        return out;
    }
    // A position in the server's log. Take it just before the action under test and hand it to
    // studyLines(), which ignores the lines before it.
    int mark() { return int(server->log().size()); }
    static int count(const QStringList &lines, const QString &route)
    {
        int n = 0;
        // The route has to stand between " POST " and " 200 ", so a refused request does not
        // count, nor does a longer path that merely starts with the same route.
        for (const QString &l : lines)
            n += l.contains(QStringLiteral(" POST ") + route + QStringLiteral(" 200 ")) ? 1 : 0;
        return n;
    }

    // The library folder cannot be written while a plain file stands in its
    // place (permission bits do not stop a test running as root).
    void blockFolder()
    {
        // A failed assertion leaves this helper but not the test that called it. The library
        // itself stays intact under the ".away" name until unblockFolder() brings it back.
        ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
        core::files::writeAtomic(folder, "not a folder");
    }
    void unblockFolder()
    {
        // The plain file has to go first, since the folder returns to the very same path.
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".away"), folder));
    }
};

// A set without "result" or "items" throws here, which also fails the test.
size_t itemCount(const Object &set) { return set.at("result").as_object().at("items").as_array().size(); }

} // namespace

TEST_F(LiveStudy, aFourPageSetIsMadeOnceAndOnlyAChangedPageIsSentAgain)
{
    // Four short pages need one request each, and connecting them takes one more: 4 + 1 = 5 lines
    // in the log.
    const std::vector<NotePagePtr> pages = addPages(4);
    int from = mark();
    const Object set = prepare(QStringLiteral("Quiz"), pages);
    QStringList sent = studyLines(from);
    EXPECT_EQ(count(sent, QStringLiteral("/study/page")), 4) << sent.join(u'\n').toStdString();
    EXPECT_EQ(count(sent, QStringLiteral("/study/connect")), 1);
    EXPECT_EQ(sent.size(), 5); // nothing else, and nothing refused
    EXPECT_EQ(set.at("model"), "velora-extractive-1");
    EXPECT_GE(itemCount(set), 4u);
    // Read with no flush in between, which shows that the set was already saved when the
    // preparation returned.
    const Library stored = onDisk();
    ASSERT_EQ(stored.studySets.size(), 1u);
    EXPECT_EQ(stored.studySets[0].as_object().at("id"), set.at("id"));
    // A page's saved work is kept under the page id, and "bundle" is there once the whole page has
    // been prepared; a page with parts still to come has no bundle, as the stopped job below
    // shows.
    for (const NotePagePtr &p : pages)
        EXPECT_TRUE(stored.studyPages.at(p->id.toStdString()).as_object().contains("bundle"));

    // The same again: the same set, nothing sent, nothing saved.
    const int changes = controller->changeCount();
    from = mark();
    EXPECT_EQ(prepare(QStringLiteral("Quiz"), pages).at("id"), set.at("id"));
    EXPECT_TRUE(studyLines(from).isEmpty());
    EXPECT_EQ(controller->changeCount(), changes);

    // One page changed: only that page is sent (and the pages are connected
    // again, since their key changed with it).
    controller->updateText(*pages[2], pages[2]->recognizedText + QStringLiteral("\nLa célula también almacena energía en forma de glucógeno y de lípidos."));
    from = mark();
    // prepare() describes the pages afresh, so the edited text reaches the repository here.
    const Object again = prepare(QStringLiteral("Quiz"), pages);
    sent = studyLines(from);
    EXPECT_NE(again.at("id"), set.at("id"));
    EXPECT_EQ(count(sent, QStringLiteral("/study/page")), 1);
    EXPECT_EQ(count(sent, QStringLiteral("/study/connect")), 1);
    // The changed pages give a second set beside the first one, which is not replaced.
    EXPECT_EQ(onDisk().studySets.size(), 2u);
}

TEST_F(LiveStudy, aStoppedJobKeepsItsPartsOnDiskAndTheRetrySendsOnlyTheRest)
{
    // One page of three parts of 18,000 units.
    const NotePagePtr page = addPage(study_fixtures::longPart(17'990) + QStringLiteral(" \n")
                                     + study_fixtures::longPart(17'990) + QStringLiteral(" \n")
                                     + study_fixtures::longPart(2'000));
    // If longPart gives the lengths asked for, the text has 17,992 + 17,992 + 2,000 = 37,984
    // units. Two parts of 18,000 hold 36,000, so a third is needed. The counts in the rest of the
    // test depend on this.
    ASSERT_EQ(StudyRepository::splitText(page->allText()).size(), 3);
    const Array pageSources = sourcesOf({page});
    // Counts the parts of this page that are not stored yet: 3 here, 1 after the stop and 0 once
    // the retry is done.
    const int expected = repository().pendingRequests(pageSources[0].as_object());
    EXPECT_EQ(expected, 3);

    PreparationJobs &jobs = PreparationJobs::of(*controller);
    // The controller is the context object, so Qt drops the connection when the controller is
    // destroyed.
    QObject::connect(&jobs, &PreparationJobs::changed, controller.get(), [&jobs] {
        // The retry has a single request, so its own count does not get to 2 and this handler
        // leaves it alone.
        if (jobs.job() && jobs.job()->doneRequests == 2)
            jobs.stop(); // while nothing is under way: the third part is never asked for
    });
    int from = mark();
    // A stop ends the awaited task normally, with the job in the stopped state; it does not throw.
    PreparationJobPtr job = awaitTask(jobs.start(QStringLiteral("Resumen"), repository(), expected, source(), pageSources));
    EXPECT_EQ(job->status, JobStatus::stopped);
    EXPECT_EQ(count(studyLines(from), QStringLiteral("/study/page")), 2);
    // The two parts received before the stop are on disk, but the page gets no bundle until the
    // third one is in.
    const Object slot = onDisk().studyPages.at(page->id.toStdString()).as_object();
    EXPECT_EQ(slot.at("parts").as_array().size(), 2u);
    EXPECT_FALSE(slot.contains("bundle"));
    EXPECT_EQ(repository().pendingRequests(pageSources[0].as_object()), 1);

    // A new mark, so that the two requests of the stopped run are not counted again.
    from = mark();
    ASSERT_TRUE(jobs.canRetry());
    awaitTask(jobs.retry());
    // Read from jobs.job(), the current job, and not from the pointer kept from the first start.
    EXPECT_EQ(jobs.job()->requestCount, 1);
    EXPECT_EQ(jobs.job()->status, JobStatus::done);
    EXPECT_EQ(count(studyLines(from), QStringLiteral("/study/page")), 1);
    EXPECT_TRUE(onDisk().studyPages.at(page->id.toStdString()).as_object().contains("bundle"));
    EXPECT_EQ(repository().pendingRequests(pageSources[0].as_object()), 0);
}

TEST_F(LiveStudy, aFailedSaveFailsTheJobWithItsSentenceAndTheNextRunResumes)
{
    // About 20,992 units, which is more than one part of 18,000 and less than two, so the job has
    // two requests to make.
    const NotePagePtr page = addPage(study_fixtures::longPart(17'990) + QStringLiteral(" \n") + study_fixtures::longPart(3'000));
    const Array pageSources = sourcesOf({page});
    PreparationJobs &jobs = PreparationJobs::of(*controller);
    // Blocked before the job starts, so that the save after the very first part is the one that
    // fails.
    blockFolder();
    PreparationJobPtr job = awaitTask(jobs.start(QStringLiteral("Tarjetas"), repository(), 2, source(), pageSources));
    EXPECT_EQ(job->status, JobStatus::failed);
    EXPECT_EQ(job->error, QStringLiteral("No se pudo guardar. Revisa el espacio libre y vuelve a intentar."));
    EXPECT_EQ(job->doneRequests, 1); // the first part came, its save failed, nothing more was asked
    // The part whose save failed stays in memory. This is why the retry below asks for one part
    // and not for two.
    EXPECT_EQ(library().studyPages.at(page->id.toStdString()).as_object().at("parts").as_array().size(), 1u);

    unblockFolder();
    // Taken after the failed run, so the single page request counted below belongs to the retry.
    const int from = mark();
    awaitTask(jobs.retry());
    EXPECT_EQ(jobs.job()->status, JobStatus::done);
    EXPECT_EQ(count(studyLines(from), QStringLiteral("/study/page")), 1);
    const Library stored = onDisk();
    EXPECT_TRUE(stored.studyPages.at(page->id.toStdString()).as_object().contains("bundle"));
    // The failed run left no set behind, so the retry's set is the one on disk.
    EXPECT_EQ(stored.studySets.size(), 1u);
}

TEST_F(LiveStudy, aSecondStartIsRefusedAndTheFirstJobGoesOn)
{
    const std::vector<NotePagePtr> pages = addPages(2);
    PreparationJobs &jobs = PreparationJobs::of(*controller);
    // A QCoro task runs at once until its first suspension, so this job is already under way when
    // the second start comes. The task is kept in a variable to be awaited after that refusal.
    QCoro::Task<PreparationJobPtr> first = jobs.start(QStringLiteral("Quiz"), repository(), 2, source(), sourcesOf(pages));
    try {
        // The refusal comes as an exception of the second start and does not touch the state of
        // the first.
        awaitTask(jobs.start(QStringLiteral("Resumen"), repository(), 1, source(), sourcesOf({pages[0]})));
        ADD_FAILURE() << "a second job started";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ya se está preparando otro material. Espera a que termine o detenlo."));
    }
    EXPECT_EQ(awaitTask(std::move(first))->status, JobStatus::done);
    // The current job is still the quiz; the refused summary did not take its place.
    EXPECT_EQ(jobs.job()->activity, QStringLiteral("Quiz"));
}

TEST_F(LiveStudy, theServerGoingAwayMidRunFailsTheJobAndKeepsWhatWasStored)
{
    const std::vector<NotePagePtr> pages = addPages(3);
    PreparationJobs &jobs = PreparationJobs::of(*controller);
    QObject::connect(&jobs, &PreparationJobs::changed, controller.get(), [this, &jobs] {
        // The pointer is tested first because the signal can come again after the reset with the
        // count still at 1.
        if (server && jobs.job() && jobs.job()->doneRequests == 1)
            server.reset(); // between two requests
    });
    // Four requests are announced: one for each of the three pages and one to connect them.
    PreparationJobPtr job = awaitTask(jobs.start(QStringLiteral("Quiz"), repository(), 4, source(), sourcesOf(pages)));
    EXPECT_EQ(job->status, JobStatus::failed);
    EXPECT_EQ(job->error, QStringLiteral("No se pudo conectar. Comprueba Internet e inténtalo de nuevo."));
    const Library stored = onDisk();
    EXPECT_TRUE(stored.studyPages.at(pages[0]->id.toStdString()).as_object().contains("bundle"));
    // Pages are prepared in order, one at a time, so the second has no entry at all when the
    // server goes after the first.
    EXPECT_FALSE(stored.studyPages.contains(pages[1]->id.toStdString()));
    // A set is made when the whole run succeeds, so the stored first page does not lead to a
    // partial one.
    EXPECT_TRUE(stored.studySets.empty());
}

TEST_F(LiveStudy, aPageReadVisuallyWithoutItsImageYetAsksToWait)
{
    const NotePagePtr page = addPage(QStringLiteral("Diagrama de la célula con sus orgánulos principales."));
    // With these two fields the page counts as an imported one that must be read with its picture,
    // and no picture has been provided for it.
    page->pdfId = QStringLiteral("doc-1");
    page->visual = true;
    const int from = mark();
    try {
        prepare(QStringLiteral("Resumen"), {page});
        ADD_FAILURE() << "prepared without the page image";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Espera a que termine la importación del PDF. Su imagen es necesaria para leer los diagramas."));
    }
    // The missing image is noticed on the client's side, before a request is made, even though the
    // page does have some text.
    EXPECT_TRUE(studyLines(from).isEmpty());
}

TEST_F(LiveStudy, formatSwitchingSendsNothingAndFailsOnceAPageWasPreparedAgain)
{
    const std::vector<NotePagePtr> pages = addPages(3);
    const Object quiz = prepare(QStringLiteral("Quiz"), pages);
    const int from = mark();
    // Another format is built from what is already stored for the pages, which is why the log
    // shows no study request.
    const std::optional<Object> cards = awaitTask(repository().otherFormat(quiz, QStringLiteral("Tarjetas")));
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->at("activity"), "Tarjetas");
    EXPECT_GE(itemCount(*cards), 3u);
    EXPECT_EQ(cards->at("links"), quiz.at("links"));
    // Asking again returns the same set, so the folder still holds two: the quiz and the cards.
    EXPECT_EQ(awaitTask(repository().otherFormat(quiz, QStringLiteral("Tarjetas")))->at("id"), cards->at("id"));
    EXPECT_TRUE(studyLines(from).isEmpty());
    EXPECT_EQ(onDisk().studySets.size(), 2u);

    controller->updateText(*pages[0], pages[0]->recognizedText + QStringLiteral("\nEl núcleo guarda el ADN de la célula."));
    // Preparing the edited page replaces what the quiz was made from. Its pages no longer match
    // the stored ones, so the next change of format gives no set.
    prepare(QStringLiteral("Resumen"), pages);
    EXPECT_EQ(awaitTask(repository().otherFormat(quiz, QStringLiteral("Mapa mental"))), std::nullopt);
}

// ---- connections between pages ----

TEST_F(LiveStudy, threePreparedPagesAreConnectedOnceUnderTheirKey)
{
    // Three pages, since a preparation of two makes no connection request.
    const std::vector<NotePagePtr> pages = addPages(3, 2);
    const Array pageSources = sourcesOf(pages);
    int from = mark();
    const Object set = prepare(QStringLiteral("Quiz"), pages);
    EXPECT_EQ(count(studyLines(from), QStringLiteral("/study/connect")), 1);
    ASSERT_TRUE(set.contains("links"));
    EXPECT_FALSE(set.at("links").as_array().empty());
    // Computed from the same source and page descriptions that prepare() builds for itself, so it
    // names the same record as long as no page has been edited.
    const std::string key = repository()._linksKey(source(), pageSources).toStdString();
    const Library stored = onDisk();
    ASSERT_TRUE(stored.studyLinks.contains(key));
    const Object &saved = stored.studyLinks.at(key).as_object();
    EXPECT_EQ(saved.at("sourceId"), "b1");
    // No study language has been set in the library at this point, and the record is stored as
    // "es".
    EXPECT_EQ(saved.at("language"), "es");
    EXPECT_EQ(saved.at("links"), set.at("links"));
    EXPECT_EQ(repository().pendingConnections(source(), pageSources), 0);

    // The same selection again, through the connections section and through
    // another activity: nothing is sent.
    from = mark();
    // The connections are found under their key, so this succeeds without a request.
    ASSERT_TRUE(awaitTask(repository().connectMaterial(set)));
    EXPECT_EQ(prepare(QStringLiteral("Tarjetas"), pages).at("links"), set.at("links"));
    EXPECT_TRUE(studyLines(from).isEmpty());

    // Another study language: the pages and their connections are asked for again.
    library().studyLanguage = QStringLiteral("en");
    from = mark();
    const Object english = prepare(QStringLiteral("Quiz"), pages);
    QStringList sent = studyLines(from);
    EXPECT_EQ(count(sent, QStringLiteral("/study/page")), 3);
    EXPECT_EQ(count(sent, QStringLiteral("/study/connect")), 1);
    // The connections of the two languages lie side by side under different keys: 1 + 1 = 2.
    EXPECT_EQ(onDisk().studyLinks.size(), 2u);

    // A changed page: a new key, sent again.
    library().studyLanguage = QString();
    controller->updateText(*pages[1], pages[1]->recognizedText + QStringLiteral("\nLos ribosomas fabrican las proteínas de la célula."));
    from = mark();
    prepare(QStringLiteral("Quiz"), pages);
    sent = studyLines(from);
    EXPECT_EQ(count(sent, QStringLiteral("/study/page")), 1);
    EXPECT_EQ(count(sent, QStringLiteral("/study/connect")), 1);
    // Each new key adds a record and the earlier ones stay: the first, the English one and that of
    // the edited page.
    EXPECT_EQ(onDisk().studyLinks.size(), 3u);
}

TEST_F(LiveStudy, theServerStoppedBetweenTwoGroupsSavesNoConnections)
{
    // An even count, because the loop below takes the pages in pairs and reads pages[i + 1].
    const std::vector<NotePagePtr> pages = addPages(46);
    // Prepared two by two: no connection step yet.
    for (size_t i = 0; i < pages.size(); i += 2)
        prepare(QStringLiteral("Resumen"), {pages[i], pages[i + 1]});
    const Array pageSources = sourcesOf(pages);
    // The 46 pages are too many for one connection request and are split into two groups, which
    // gives the test a moment between them.
    EXPECT_EQ(repository().pendingConnections(source(), pageSources), 2);
    const int from = mark();
    int requests = 0;
    // The connection step is called directly, so that its callback, run after a group's reply, can
    // take the server down at an exact point.
    const std::optional<Object> saved = awaitTask(repository()._connections(
        source(), pageSources, QStringLiteral("link-1"), [&] {
            if (++requests == 1) {
                // the first group's reply has come: the server goes before the second
                EXPECT_FALSE(server->waitForLog(QRegularExpression(QStringLiteral(" POST /study/connect 200 ")), from).isNull());
                server.reset();
            }
        }));
    EXPECT_EQ(requests, 1);
    // The first group's links had arrived, but a result that covers part of the pages is given up
    // as a whole and stored neither in memory nor on disk.
    EXPECT_EQ(saved, std::nullopt);
    EXPECT_TRUE(library().studyLinks.empty());
    EXPECT_TRUE(onDisk().studyLinks.empty());
}

TEST_F(LiveStudy, aMalformedReplyKeepsNothingAndTheRealServerThenConnects)
{
    const std::vector<NotePagePtr> pages = addPages(3, 2);
    // The third page is prepared on its own so that the three pages have stored work, although no
    // set covers them together.
    prepare(QStringLiteral("Resumen"), {pages[2]});
    const Object set = prepare(QStringLiteral("Resumen"), {pages[0], pages[1]}); // two pages: not connected
    // The set as the connections section would see it with all three pages.
    Object threePages = set;
    // Only the sources change. The id is still that of the saved two-page set, and the connections
    // end up in that saved set.
    threePages["sources"] = sourcesOf(pages);

    // A peer that answers "/study/connect" with a quiz item of the wrong shape.
    tls_peer::ScriptedPeer peer([](const tls_peer::Request &r) {
        // Other routes get a 404, so an unexpected request would not pass for a success.
        if (!r.target.endsWith("/study/connect"))
            return tls_peer::Reply{404, R"({"error":"No existe"})", {}, 0};
        return tls_peer::Reply{200, R"({"result":{"links":[{"from":"célula","to":"ATP"}],"quiz":[{"heading":"","body":"","question":"¿Qué une las páginas?","answer":"","explanation":"","author":"","work":"","year":2020,"evidence":"La célula es la unidad estructural y funcional de todos los seres vivos.","correctOptionId":"a","sourceIds":[],"keyPoints":[],"options":[{"id":"a","text":"Uno"},{"id":"b","text":"Dos"}],"link":true}],"cards":[]}})", {}, 0};
    });
    // From here the signed-in client talks to the peer, whose certificate was accepted in SetUp.
    AccountService::instance().setBaseUrlForTests(peer.baseUrl());
    EXPECT_FALSE(awaitTask(repository().connectMaterial(threePages)));
    // One request and no second try after the unusable reply.
    EXPECT_EQ(peer.requests().size(), 1);
    // The reply also carried a link, and that is dropped together with the bad quiz item.
    EXPECT_TRUE(library().studyLinks.empty());

    AccountService::instance().setBaseUrlForTests(server->baseUrl());
    const int from = mark();
    ASSERT_TRUE(awaitTask(repository().connectMaterial(threePages)));
    // Nothing was stored from the peer's reply, so the connection has to be asked for again, while
    // the prepared pages are not.
    EXPECT_EQ(count(studyLines(from), QStringLiteral("/study/connect")), 1);
    const Library stored = onDisk();
    EXPECT_EQ(stored.studyLinks.size(), 1u);
    // The links are stored under their key and also written into the saved set that was passed in
    // by id.
    EXPECT_TRUE(StudyRepository::findSet(stored, json::qstr(set.at("id").as_string()))->contains("links"));
}

TEST_F(LiveStudy, signedOutConnectingSendsNothingAndSavesNothing)
{
    const std::vector<NotePagePtr> pages = addPages(3);
    // One page at a time, so three pages have stored work but no connection was requested for
    // them.
    for (const NotePagePtr &p : pages)
        prepare(QStringLiteral("Resumen"), {p});
    // A copy of a saved set is given three sources, so the saved one keeps its single page.
    Object set = library().studySets[0].as_object();
    set["sources"] = sourcesOf(pages);
    awaitTask(AccountService::instance().logout());
    const int from = mark();
    EXPECT_FALSE(awaitTask(repository().connectMaterial(set)));
    // Another client's sign-in goes last, so that every line before it has arrived.
    auto other = accountServiceFor(*server);
    awaitTask(other->login(QStringLiteral("owner"), kPassword));
    EXPECT_FALSE(server->waitForLog(QRegularExpression(QStringLiteral(" POST /login ")), from).isNull());
    // This looks for the route in any line, whatever its status, so a refused request would be
    // noticed too.
    for (const QString &line : server->log().mid(from))
        EXPECT_FALSE(line.contains(QStringLiteral("/study/"))) << line.toStdString();
    EXPECT_TRUE(library().studyLinks.empty());
    EXPECT_TRUE(onDisk().studyLinks.empty());
}

// ---- one page part, as the study client sends it ----

TEST_F(LiveStudy, aPagePartComesBackValidatedAndTaggedWithTheServersModel)
{
    // Works below the repository: the service returns the bundle of one part and the test stores
    // nothing.
    StudyService &service = repository().service();
    const QString text = study_fixtures::course(QStringLiteral("biologia_celular.txt")).text;
    const Object textPart{{"id", "p1"}, {"title", "Página 1"}, {"text", json::val(text)}};
    // Arguments of an awaited coroutine are named values, never temporaries.
    const QString language = QStringLiteral("es");
    const QString batch = QStringLiteral("prep-1");
    const QStringList known;
    const Object bundle = awaitTask(service.generatePage(textPart, language, batch, known));
    EXPECT_EQ(bundle.at("_model"), "velora-extractive-1");
    // Each activity must come with one to five items in a bundle made from a single page.
    for (const study_validation::Activity &a : study_validation::activities) {
        const Array &items = bundle.at(a.key).as_object().at("items").as_array();
        EXPECT_FALSE(items.empty()) << a.key;
        EXPECT_LE(items.size(), 5u) << a.key;
        // Both sides are folded before comparing, and the first 30 characters of the quote are
        // looked for, so a difference further on is not noticed.
        for (const Value &item : items) // every quote is the page's own
            EXPECT_TRUE(text_analysis::fold(text).contains(
                text_analysis::fold(json::qstr(item.at("evidence").as_string()).left(30))))
                << json::write(item);
    }

    // A page read visually: its picture goes with the part, and the reading comes back.
    const QString folder = ImportFiles::root() + QStringLiteral("/imp-1");
    // This local folder belongs to the imported files and hides the fixture's library folder of
    // the same name.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString picture = folder + QStringLiteral("/page-1.png");
    ASSERT_TRUE(study_fixtures::printedPage(study_fixtures::printedSpanish()).save(picture, "PNG"));
    // The text is empty, so whatever is read comes from the picture.
    const Object imagePart{{"id", "p2"}, {"title", "Página 2"}, {"text", ""}, {"pdfImage", json::val(picture)}};
    const Object visual = awaitTask(service.generatePage(imagePart, language, batch, known));
    EXPECT_EQ(visual.at("_model"), "velora-extractive-1");
    // Folding drops accents, so the word is looked for without one.
    EXPECT_TRUE(text_analysis::fold(json::qstr(visual.at("_visualText").as_string())).contains(QStringLiteral("fotosintesis")))
        << json::write(visual.at("_visualText"));
}

TEST_F(LiveStudy, aPagePartThatCannotGoSendsNothingAndTheServersRefusalReachesThePerson)
{
    StudyService &service = repository().service();
    const QString folder = ImportFiles::root() + QStringLiteral("/imp-2");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString large = folder + QStringLiteral("/page-1.png");
    {
        // The inner block closes the file, and so writes it out completely, before its size is
        // looked at.
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit. The content is a single repeated byte and no picture: the size
        // alone decides the refusal.
        f.write(QByteArray(StudyService::pageImageLimit + 1, '\x89'));
    }
    const QString language = QStringLiteral("es");
    const QString batch = QStringLiteral("prep-2");
    const QStringList known;
    // Turns a call into the sentence a person would read, or "ok" when it went through, so that
    // each case below is one comparison.
    auto failure = [&](const Object &part) {
        try {
            // A named copy that lives until the awaited call has ended.
            const Object sent = part;
            awaitTask(service.generatePage(sent, language, batch, known));
            return QStringLiteral("ok");
        } catch (const FormatError &e) {
            return e.message();
        }
    };
    auto imagePart = [](const QString &path) {
        return Object{{"id", "p1"}, {"title", "Página 1"}, {"text", ""}, {"pdfImage", json::val(path)}};
    };
    const Object textPart{{"id", "p1"}, {"title", "Página 1"}, {"text", "La célula es la unidad de los seres vivos."}};
    int from = mark();
    EXPECT_EQ(failure(imagePart(large)), QStringLiteral("La imagen de esta página supera 4 MB."));
    EXPECT_EQ(failure(imagePart(folder + QStringLiteral("/page-9.png"))),
              QStringLiteral("No se encuentra la imagen del PDF. Vuelve a importar el documento para conservar sus diagramas."));
    // Both the oversized and the missing picture are refused before anything goes out.
    EXPECT_TRUE(studyLines(from).isEmpty());

    // Signed out: nothing goes.
    awaitTask(AccountService::instance().logout());
    from = mark();
    EXPECT_EQ(failure(textPart), QStringLiteral("Inicia sesión desde Mi perfil para usar Estudio."));
    // A separate client signs in, because the signed-out one cannot mark the end of the log.
    auto other = accountServiceFor(*server);
    awaitTask(other->login(QStringLiteral("owner"), kPassword));
    EXPECT_FALSE(server->waitForLog(QRegularExpression(QStringLiteral(" POST /login ")), from).isNull());
    for (const QString &line : server->log().mid(from))
        EXPECT_FALSE(line.contains(QStringLiteral("/study/"))) << line.toStdString();

    // A person the owner has not approved yet reads the server's own sentence.
    awaitTask(AccountService::instance().registerAccount(QStringLiteral("ben"), QStringLiteral("Ben"), kPassword, true));
    // An account that waits for approval can sign in; it is the study request that the server
    // refuses.
    awaitTask(AccountService::instance().login(QStringLiteral("ben"), kPassword));
    EXPECT_EQ(failure(textPart), QStringLiteral("Tu cuenta está pendiente de autorización del administrador."));
}
