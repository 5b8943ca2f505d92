/*
 * Checks how chosen notebook pages become study sets: which requests reach a scripted server, what
 * stays in the library and on disk, and what a failure tells the user. The fixture logs in to that
 * server and puts one notebook in the library; a test adds pages to it, turns them into sources
 * and awaits the repository. Replies are kept per page in studyPages and finished sets in
 * studySets, so the number of requests shows what was reused. The job tests run the same
 * repository through PreparationJobs, which adds progress, errors and retry. The progress test at
 * the end needs neither server nor library.
 */
#include "study/preparation_jobs.h"
#include "study_repository.h"

#include "account_service.h"
#include "controller.h"
#include "core/errors.h"
#include "models.h"
#include "storage.h"
#include "support/study_peer.h"
#include "support/study_server.h"

#include <QDir>
#include <QImage>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using json::Array;
using json::Object;
using json::Value;
using tls_peer::Reply;
using tls_peer::Request;
using tls_peer::ScriptedPeer;

namespace {

// Member order matters: members are destroyed in reverse, so the controller goes before the server
// it may still be talking to.
struct PrepareFixture : ::testing::Test {
    study_peer::StudyPeer server;
    std::unique_ptr<NotesController> controller;
    QString folder;
    NotebookPtr book;

    // The order is fixed: the account service needs the peer's address and its test certificate
    // before login can reach it over TLS, and the tests expect a logged-in account when they
    // prepare.
    void SetUp() override
    {
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server.peer->baseUrl());
        account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        awaitTask(account.login(QStringLiteral("ana"), QStringLiteral("clave")));
        folder = test_env::freshDir(QStringLiteral("library"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), Library::empty());
        book = std::make_shared<Notebook>();
        book->id = QStringLiteral("b1");
        book->title = QStringLiteral("Biología");
        // The library and the fixture hold the same notebook object, so a page pushed to or erased
        // from book->pages changes the library at once, without going through the controller.
        controller->libraryForTests().notebooks.push_back(book);
    }
    // The account service is one instance for the whole process, so a login left behind would
    // carry over into the next test. Logging out here happens while the server member still exists
    // to answer.
    void TearDown() override
    {
        if (AccountService::instance().token())
            awaitTask(AccountService::instance().logout());
    }

    StudyRepository &repository() { return StudyRepository::of(*controller); }
    Library &library() { return controller->libraryForTests(); }

    // Numbers the page from the current page count, so the first page is 1. The text goes in
    // directly, without a controller call, and therefore counts as neither a change nor a save.
    NotePagePtr addPage(const QString &text)
    {
        NotePagePtr page = NotePage::fresh(int(book->pages.size()) + 1);
        page->recognizedText = text;
        book->pages.push_back(page);
        return page;
    }
    // Takes the text as it is at the moment of the call. After an edit the sources must be built
    // again, which is why the helper below builds them anew on each call.
    Array sourcesOf(const std::vector<NotePagePtr> &pages) const
    {
        Array out;
        for (const NotePagePtr &p : pages)
            out.push_back(StudyRepository::source(*p, p->allText()));
        return out;
    }
    StudySource source() const { return StudySource(book->id, book->title, book->pages); }

    // Runs one preparation to its end and returns the set. When parts is given it goes up by one
    // at each part callback; shouldStop can read the same counter, which lets a test stop the run
    // after an exact number of parts.
    Object prepare(const QString &activity, const std::vector<NotePagePtr> &pages,
                   std::function<bool()> shouldStop = {}, int *parts = nullptr)
    {
        return awaitTask(repository().prepare(activity, source(), sourcesOf(pages), {}, {},
                                              [parts] {
                                                  if (parts)
                                                      ++*parts;
                                              },
                                              std::move(shouldStop)));
    }

    // Gives the user's message of a refused preparation, or "ok" when it went through. Only
    // FormatError is turned into text; an exception of another type leaves the helper and fails
    // the test.
    QString failure(const QString &activity, const std::vector<NotePagePtr> &pages)
    {
        try {
            prepare(activity, pages);
            return QStringLiteral("ok");
        } catch (const FormatError &e) {
            return e.message();
        }
    }
};

// Keeps the keys in the order the object yields them. QStringList compares by position, so a test
// using this fixes the order of the fields as well as their names.
QStringList keysOf(const Object &o)
{
    QStringList keys;
    for (const auto &e : o)
        keys.append(QString::fromUtf8(e.key().data(), qsizetype(e.key().size())));
    return keys;
}

} // namespace

TEST_F(PrepareFixture, makesASetOnceAndReusesItUntilAPageChanges)
{
    const NotePagePtr a = addPage(QStringLiteral("La mitocondria produce la energía de la célula mediante la respiración."));
    // Only this page's text holds the word AVISO, and the notice expected below names this page
    // alone: a remark about one page must reach the set under that page's title.
    const NotePagePtr b = addPage(QStringLiteral("El ribosoma traduce el ARN mensajero en proteínas. AVISO"));
    const Object set = prepare(QStringLiteral("Quiz"), {a, b});
    EXPECT_EQ(keysOf(set), (QStringList{"id", "bookId", "bookTitle", "activity", "selection", "language", "sources",
                                        "createdAt", "model", "schemaVersion", "result"}));
    EXPECT_EQ(set.at("model"), "peer-1");
    EXPECT_EQ(set.at("language"), "es");
    // Two pages of one part each give two items, one for each reply of the peer.
    EXPECT_EQ(set.at("result").as_object().at("items").as_array().size(), 2u);
    EXPECT_EQ(set.at("result").as_object().at("notice").as_string(),
              (b->title + QStringLiteral(": Texto incompleto.")).toStdString());
    EXPECT_FALSE(set.contains("links")); // 2 pages: no connection step
    EXPECT_EQ(server.pageRequests().size(), 2);
    ASSERT_EQ(library().studySets.size(), 1u);
    // On disk already.
    Library loaded = awaitTask(FileLibraryStore::at(folder)->load());
    ASSERT_EQ(loaded.studySets.size(), 1u);
    EXPECT_EQ(loaded.studySets[0].as_object().at("id"), set.at("id"));
    // The page's slot holds a "bundle" once its material is complete. It is kept apart from the
    // sets, which is what lets another activity be built from it without a request.
    EXPECT_TRUE(loaded.studyPages.at(a->id.toStdString()).as_object().contains("bundle"));

    // The same again: the same set, nothing sent, nothing saved.
    const int saves = controller->changeCount();
    EXPECT_EQ(prepare(QStringLiteral("Quiz"), {a, b}).at("id"), set.at("id"));
    EXPECT_EQ(server.pageRequests().size(), 2);
    EXPECT_EQ(controller->changeCount(), saves);

    // Another activity: a new set from the cache, no request.
    const Object cards = prepare(QStringLiteral("Tarjetas"), {a, b});
    EXPECT_NE(cards.at("id"), set.at("id"));
    EXPECT_EQ(server.pageRequests().size(), 2);

    // One page changed: a new set, only that page sent again.
    controller->updateText(*b, QStringLiteral("El ribosoma sintetiza proteínas a partir del ARN."));
    const Object again = prepare(QStringLiteral("Quiz"), {a, b});
    EXPECT_NE(again.at("id"), set.at("id"));
    // Two requests from the first run plus one for the changed page. A count of 4 would mean that
    // the untouched page had lost its cached material.
    EXPECT_EQ(server.pageRequests().size(), 3);
    // A new set goes to the front of the list, so index 0 is the latest one, here the set made
    // after the edit.
    EXPECT_EQ(library().studySets[0].as_object().at("id"), again.at("id"));
}

TEST_F(PrepareFixture, reusesASetWithTheOlderSelectionKeyInTheAppLanguage)
{
    const NotePagePtr a = addPage(QStringLiteral("La mitocondria produce la energía de la célula mediante la respiración."));
    // The key without a language, as std::nullopt in the last argument shows. The stored set below
    // has just an id and this key, which is enough for it to be found.
    const QString older = StudyRepository::selectionKey(book->id, QStringLiteral("Resumen"), sourcesOf({a}), std::nullopt);
    library().studySets.push_back(Object{{"id", "old"}, {"selection", json::val(older)}});
    EXPECT_EQ(prepare(QStringLiteral("Resumen"), {a}).at("id"), "old");
    library().studyLanguage = QStringLiteral("en"); // not the app language: the older key does not count
    EXPECT_NE(prepare(QStringLiteral("Resumen"), {a}).at("id"), "old");
    // One request over both calls: the first was answered by the stored set and sent nothing, the
    // second had to ask the server in the new language.
    EXPECT_EQ(server.pageRequests().size(), 1);
    EXPECT_EQ(json::parse(server.pageRequests()[0].body.toStdString()).as_object().at("language"), "en");
}

// Refusals come before anything is sent. No page and an unknown activity share one message; a page
// holding only spaces counts as having no text and turns down the whole choice, even next to a
// usable page.
TEST_F(PrepareFixture, refusesUnusableChoices)
{
    const NotePagePtr a = addPage(QStringLiteral("Texto suficiente para estudiar la célula."));
    const NotePagePtr blank = addPage(QStringLiteral("   "));
    EXPECT_EQ(failure(QStringLiteral("Quiz"), {}), QStringLiteral("Selecciona páginas y opciones válidas."));
    EXPECT_EQ(failure(QStringLiteral("Glosario"), {a}), QStringLiteral("Selecciona páginas y opciones válidas."));
    EXPECT_EQ(failure(QStringLiteral("Quiz"), {a, blank}), QStringLiteral("Revisa las páginas seleccionadas: falta texto."));
    EXPECT_TRUE(server.pageRequests().isEmpty());
}

TEST_F(PrepareFixture, aStoppedRunKeepsItsPartsAndTheNextRunSendsOnlyTheRest)
{
    QString text;
    // Makes a text of 3 × 17,923 characters: 22 for the opening sentence with its space, 17,900
    // letters and a closing space. The assertion below makes sure it really splits into three
    // parts, since the later counts rest on that.
    for (int i = 0; i < 3; ++i)
        text += QStringLiteral("Parte %1 de la célula. ").arg(i) + QString(17900, QLatin1Char('x')) + QLatin1Char(' ');
    const NotePagePtr page = addPage(text);
    ASSERT_EQ(StudyRepository::splitText(page->allText()).size(), 3);
    int parts = 0;
    // The stop condition reads the counter that the part callback raises. It turns true after the
    // second part, so the third request is never sent and the run ends with PreparationStopped
    // instead of a set.
    EXPECT_THROW(prepare(QStringLiteral("Resumen"), {page}, [&parts] { return parts >= 2; }, &parts),
                 PreparationStopped);
    EXPECT_EQ(server.pageRequests().size(), 2);
    // An unfinished page keeps its replies under "parts"; with 2 of 3 stored, one request is
    // pending. Once the third arrives the slot has a "bundle" and nothing is pending.
    const Object slot = library().studyPages.at(page->id.toStdString()).as_object();
    EXPECT_EQ(slot.at("parts").as_array().size(), 2u);
    EXPECT_EQ(repository().pendingRequests(sourcesOf({page})[0].as_object()), 1);

    const Object set = prepare(QStringLiteral("Resumen"), {page});
    // The total since the start of the test: two from the stopped run and one from this run. The
    // set still has three items, so the stored parts were used and not lost.
    EXPECT_EQ(server.pageRequests().size(), 3);
    EXPECT_EQ(set.at("result").as_object().at("items").as_array().size(), 3u);
    EXPECT_TRUE(library().studyPages.at(page->id.toStdString()).as_object().contains("bundle"));
    EXPECT_EQ(repository().pendingRequests(sourcesOf({page})[0].as_object()), 0);
}

TEST_F(PrepareFixture, concurrentRunsOfOnePageShareOneRequest)
{
    const NotePagePtr a = addPage(QStringLiteral("La mitocondria produce la energía de la célula mediante la respiración."));
    // Both tasks are created before either is awaited. A QCoro task starts running at once, so the
    // second finds the first still waiting for its reply; awaiting the first one here would test
    // only the cache. The activities differ so that neither run can simply take over the other's
    // set.
    QCoro::Task<Object> first =
        repository().prepare(QStringLiteral("Quiz"), source(), sourcesOf({a}), {}, {}, {}, {});
    QCoro::Task<Object> second =
        repository().prepare(QStringLiteral("Resumen"), source(), sourcesOf({a}), {}, {}, {}, {});
    const Object quiz = awaitTask(std::move(first));
    const Object summary = awaitTask(std::move(second));
    EXPECT_EQ(server.pageRequests().size(), 1);
    EXPECT_EQ(quiz.at("activity"), "Quiz");
    EXPECT_EQ(summary.at("activity"), "Resumen");
}

TEST_F(PrepareFixture, threePagesAreConnectedAndSwitchingFormatNeedsNoRequest)
{
    std::vector<NotePagePtr> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back(addPage(QStringLiteral("Página %1: la mitocondria produce energía para la célula viva y sana.").arg(i)));
    const Object quiz = prepare(QStringLiteral("Quiz"), pages);
    EXPECT_EQ(quiz.at("links").as_array().size(), 1u);
    // Counts requests of every kind, not just those for pages, so that a second connection step
    // would be noticed too.
    const int sent = int(server.peer->requests().size());

    const std::optional<Object> cards = awaitTask(repository().otherFormat(quiz, QStringLiteral("Tarjetas")));
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->at("activity"), "Tarjetas");
    EXPECT_EQ(cards->at("links").as_array().size(), 1u);
    // Asking again gives the stored set instead of a new one, and asking for the format the set
    // already has gives that set itself. An unknown format gives no set and no exception.
    EXPECT_EQ(awaitTask(repository().otherFormat(quiz, QStringLiteral("Tarjetas")))->at("id"), cards->at("id"));
    EXPECT_EQ(awaitTask(repository().otherFormat(quiz, QStringLiteral("Quiz")))->at("id"), quiz.at("id"));
    EXPECT_EQ(awaitTask(repository().otherFormat(quiz, QStringLiteral("Glosario"))), std::nullopt);
    EXPECT_EQ(int(server.peer->requests().size()), sent);

    // A page prepared again with changed text: its old material no longer fits.
    controller->updateText(*pages[1], QStringLiteral("Texto nuevo de la segunda página sobre el núcleo celular."));
    EXPECT_TRUE(awaitTask(repository().otherFormat(quiz, QStringLiteral("Resumen"))).has_value()); // edit alone
    prepare(QStringLiteral("Quiz"), pages);
    // Uses a format not made so far: Tarjetas and Resumen already exist for this quiz, so a stored
    // set could have answered for them. Preparing the pages again replaced the second page's
    // material, and the quiz's old sources no longer match it.
    EXPECT_EQ(awaitTask(repository().otherFormat(quiz, QStringLiteral("Mapa mental"))), std::nullopt);
}

namespace {

Object bodyOf(const Request &r) { return json::parse(r.body.toStdString()).as_object(); }

// Returns copies, so the list stays valid when the parsed body it was read from was only a
// temporary.
QStringList textsOf(const Value &list)
{
    QStringList out;
    for (const Value &v : list.as_array())
        out.append(json::qstr(v.as_string()));
    return out;
}

} // namespace

TEST_F(PrepareFixture, eachPageGoesNamedWithItsNotebookAndWithTheTextsOfItsOtherPages)
{
    const NotePagePtr a = addPage(QStringLiteral("La mitocondria produce la energía de la célula mediante la respiración."));
    addPage(QStringLiteral("   ")); // a blank page: nothing to send
    const NotePagePtr b = addPage(QStringLiteral("• El ribosoma traduce el ARN mensajero en proteínas."));
    const NotePagePtr c = addPage(QStringLiteral("El núcleo guarda el ADN de la célula eucariota."));
    // Another notebook with a page of the same title: questions must tell them apart.
    auto other = std::make_shared<Notebook>();
    other->id = QStringLiteral("b2");
    other->title = QStringLiteral("Química");
    other->pages.push_back(NotePage::fresh(1));
    other->pages.back()->recognizedText = QStringLiteral("El enlace covalente comparte electrones.");
    library().notebooks.push_back(other);
    ASSERT_EQ(other->pages.back()->title, a->title);

    const Object set = prepare(QStringLiteral("Quiz"), {a, b, c});
    const QList<Request> pages = server.pageRequests();
    ASSERT_EQ(pages.size(), 3);
    const QString plainB = QStringLiteral("El ribosoma traduce el ARN mensajero en proteínas.");
    const struct {
        NotePagePtr page;
        // The other pages' texts in notebook order, without the blank page and without the page
        // itself. The comparison is exact, so a text from the second notebook would fail it. Page
        // b is expected in its plain form, without the bullet.
        QStringList notebook;
    } expected[] = {{a, {plainB, c->allText()}}, {b, {a->allText(), c->allText()}}, {c, {a->allText(), plainB}}};
    // Pairs requests with expectations by position, so it also requires that the pages are sent in
    // the order they were chosen.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The body needs a name of its own because sent refers into it; a reference into a
        // temporary would dangle on the next line.
        const Object body = bodyOf(pages[i]);
        const Object &sent = body.at("sources").as_array()[0].as_object();
        EXPECT_EQ(sent.at("id"), json::val(expected[i].page->id));
        EXPECT_EQ(json::qstr(sent.at("title").as_string()), QStringLiteral("Biología › ") + expected[i].page->title);
        ASSERT_TRUE(body.contains("notebook"));
        EXPECT_EQ(textsOf(body.at("notebook")), expected[i].notebook); // no blank page, not the page itself
    }
    // The set keeps the pages' own titles; only what the server writes names the notebook.
    EXPECT_EQ(set.at("sources").as_array()[0].as_object().at("title"), json::val(a->title));

    int connects = 0;
    for (const Request &r : server.peer->requests()) {
        if (!r.target.endsWith("/study/connect"))
            continue;
        ++connects;
        QStringList titles;
        // Held in a variable for the loop below: the list belongs to this object, which must
        // outlive the iteration.
        const Object body = bodyOf(r);
        for (const Value &source : body.at("sources").as_array())
            titles.append(json::qstr(source.as_object().at("title").as_string()));
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Biología › ") + a->title, QStringLiteral("Biología › ") + b->title,
                                       QStringLiteral("Biología › ") + c->title}));
    }
    EXPECT_EQ(connects, 1);
}

TEST_F(PrepareFixture, aLongNotebookSendsItsNearestPagesWithinTheServersBounds)
{
    // 70 pages; two near the prepared one hold 150,000 characters each.
    for (int i = 0; i < 70; ++i) {
        QString text = QStringLiteral("Página %1 sobre la célula.").arg(i);
        if (i == 31 || i == 32)
            text += QLatin1Char(' ') + QString(150'000, QLatin1Char('x'));
        addPage(text);
    }
    // Page 30 has 30 pages before it and 39 after it. The nearest 60 are therefore pages 0–29 and
    // 31–60, and the last nine are left out. Since page 30 itself is missing from the list, index
    // 30 holds page 31 and index 32 holds page 33.
    const NotePagePtr page = book->pages[30];
    prepare(QStringLiteral("Resumen"), {page});
    ASSERT_EQ(server.pageRequests().size(), 1);
    const QStringList notebook = textsOf(bodyOf(server.pageRequests()[0]).at("notebook"));
    ASSERT_EQ(notebook.size(), 60); // the server takes 60 pages at most
    EXPECT_EQ(notebook.front(), book->pages[0]->allText()); // pages 0-29 and 31-60, in order
    EXPECT_EQ(notebook[29], book->pages[29]->allText());
    EXPECT_EQ(notebook.back(), book->pages[60]->allText());
    qsizetype total = 0;
    for (const QString &t : notebook)
        total += t.size();
    EXPECT_LE(total, 200'000); // and 200,000 characters at most
    EXPECT_GT(total, 199'000); // cut no more than needed
    // The 58 short pages take 1,498 characters (10 of 25 and 48 of 26), which leaves 198,502 of
    // the 200,000. Shared equally, each long page can keep up to 99,251 of its 150,000-odd
    // characters. Cutting them in page order instead would keep the first whole and leave the
    // second only the remainder.
    EXPECT_EQ(notebook[30].size(), notebook[31].size()); // the two long ones cut alike
    EXPECT_TRUE(book->pages[31]->allText().startsWith(notebook[30]));
    EXPECT_EQ(notebook[32], book->pages[33]->allText()); // the short ones whole
}

TEST_F(PrepareFixture, aDocumentPageGoesAsItsPlainTextAndAsAPictureOnlyWithoutAUsableTextLayer)
{
    const QString pictures = test_env::freshDir(QStringLiteral("pdf-imports/doc"));
    // The pixels don't matter: the peer does not have to read the picture, and the test looks only
    // at whether one is sent.
    QImage picture(40, 56, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString bullets = QStringLiteral("Fotosíntesis\n\uF0B7\tLa clorofila absorbe la luz roja y azul.\n"
                                           "\uF0B7\tLos cloroplastos fabrican glucosa con agua y dióxido de carbono.");
    const QString plain = QStringLiteral("Fotosíntesis\nLa clorofila absorbe la luz roja y azul.\n"
                                         "Los cloroplastos fabrican glucosa con agua y dióxido de carbono.");
    const struct {
        const char *name;
        QString layer;
        bool ocr;
        bool picture; // the page's picture is sent to be read
    } cases[] = {
        {"a text layer with symbol-font bullets", bullets, false, false},
        {"a scanned page without a text layer", QString(), false, true},
        {"text recognised from the picture", plain, true, true},
        {"a slide of a few words", QStringLiteral("Fotosíntesis: esquema"), false, true},
        {"a layer of stray symbols", QStringLiteral("¤¤ ¦¦ ¬¬ ©© ®® 12 34 56 78 90 ab cd ef gh ij kl mn op"), false, true},
    };
    // Numbers both the picture file and the document page, so the cases don't overwrite each
    // other's picture.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = pictures + QStringLiteral("/page-%1.png").arg(n);
        ASSERT_TRUE(picture.save(file));
        // The page has no recognised text of its own, so what is sent comes from the document
        // layer. With an empty layer too, the preparation still goes through, because the picture
        // stands in for the text.
        const NotePagePtr page = addPage(QString());
        page->pdfId = QStringLiteral("doc");
        page->pdfPage = n++;
        page->pdfImage = file;
        page->pdfText = c.layer;
        page->pdfOcr = c.ocr;
        // The server's list grows over the cases, so each case is measured from its own starting
        // count.
        const int before = int(server.pageRequests().size());
        prepare(QStringLiteral("Resumen"), {page});
        ASSERT_EQ(int(server.pageRequests().size()), before + 1);
        const Object body = bodyOf(server.pageRequests().back());
        EXPECT_EQ(body.contains("pageImage"), c.picture);
        const QString sent = json::qstr(body.at("sources").as_array()[0].as_object().at("text").as_string());
        if (c.layer == bullets)
            EXPECT_EQ(sent, plain);
        // The bullet U+F0B7 lies in Unicode's private use area and means something only in its
        // symbol font, so no such character may reach the server.
        for (const QChar ch : sent)
            EXPECT_NE(ch.category(), QChar::Other_PrivateUse);
    }
}

TEST_F(PrepareFixture, jobsReportProgressAndRetryOnlyWhatIsMissing)
{
    std::vector<NotePagePtr> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back(addPage(QStringLiteral("Página %1 sobre la célula y sus partes principales.").arg(i)));
    PreparationJobs &jobs = PreparationJobs::of(*controller);
    EXPECT_EQ(&jobs, &PreparationJobs::of(*controller));
    QStringList events;
    QObject::connect(&jobs, &PreparationJobs::changed, &jobs, [&] { events.append(QStringLiteral("changed")); });
    jobs.onFinished = [&](PreparationJobPtr job) {
        events.append(QStringLiteral("finished"));
        EXPECT_EQ(job, jobs.job());
    };

    server.failFrom = 4; // counted from the next request
    // The inner braces hold two iterators and build a vector of the first two pages. The job is
    // already running when start returns, which is what the second start below runs into.
    QCoro::Task<PreparationJobPtr> running =
        jobs.start(QStringLiteral("Quiz"), repository(), 6, source(), sourcesOf({pages.begin(), pages.begin() + 2}));
    // A second start while one runs fails and leaves it alone.
    try {
        awaitTask(jobs.start(QStringLiteral("Resumen"), repository(), 1, source(), sourcesOf({pages[0]})));
        ADD_FAILURE() << "a second job started";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ya se está preparando otro material. Espera a que termine o detenlo."));
    }
    PreparationJobPtr job = awaitTask(std::move(running));
    EXPECT_EQ(job->status, JobStatus::done);
    // The last two events must be "changed" and then "finished": listeners hear of the final state
    // before the finishing callback runs.
    EXPECT_EQ(events.last(), QStringLiteral("finished"));
    EXPECT_EQ(events[events.size() - 2], QStringLiteral("changed"));

    // Six pages, the 4th request fails: 3 done; the retry expects 3.
    job = awaitTask(jobs.start(QStringLiteral("Quiz"), repository(), 6, source(), sourcesOf(pages)));
    EXPECT_EQ(job->status, JobStatus::failed);
    EXPECT_EQ(job->error, QStringLiteral("El servidor no pudo preparar la página."));
    // The first job used up requests 1 and 2. This one takes pages 1 and 2 from the cache, gets
    // page 3 with request 3 and fails on request 4, so it counts one finished request.
    EXPECT_EQ(job->doneRequests, 1); // two pages came from the cache
    server.failFrom = 0;
    ASSERT_TRUE(jobs.canRetry());
    awaitTask(jobs.retry());
    // A retry makes a new job object and leaves the failed one as it was. The expected 5 is the 6
    // requests given to the failed job less the 1 it finished.
    EXPECT_NE(jobs.job(), job);
    EXPECT_EQ(jobs.job()->requestCount, 5);
    EXPECT_EQ(jobs.job()->status, JobStatus::done);
    EXPECT_TRUE(jobs.isFor(source(), QStringLiteral("Quiz")));
    EXPECT_FALSE(jobs.isFor(source(), QStringLiteral("Resumen")));
    jobs.dismiss();
    EXPECT_TRUE(jobs.job()->dismissed);
}

TEST_F(PrepareFixture, aPageDeletedForGoodWhileItsMaterialIsMadeKeepsNoSlot)
{
    const struct {
        const char *name;
        bool toTrash; // otherwise deleted for good
    } cases[] = {{"deleted for good", false}, {"in the trash", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture, so pages, slots and trash are emptied first; a slot from
        // the first case must not answer for the second.
        book->pages.clear();
        library().studyPages = Object();
        library().trash = Array();
        const NotePagePtr gone = addPage(QStringLiteral("La mitocondria produce la energía de la célula viva. %1").arg(c.name));
        const NotePagePtr kept = addPage(QStringLiteral("El ribosoma traduce el ARN mensajero en proteínas. %1").arg(c.name));
        bool deleted = false;
        // The page goes as its first reply arrives, before that reply is stored.
        const auto onPart = [&] {
            // The callback comes again for the second page, but the deletion must happen only
            // once, at the first reply.
            if (deleted)
                return;
            deleted = true;
            std::erase(book->pages, gone);
            if (c.toTrash)
                library().trash.push_back(Object{{"id", "t1"}, {"kind", "page"}, {"data", Object{{"page", gone->toJson()}}}});
            controller->changed();
        };
        // The sources are built before the run, so the deleted page is still among them and its
        // reply still arrives. Its slot may stay only while the page exists somewhere: in the
        // trash it can be restored, deleted for good it would leave a slot without a page. The
        // library on disk must agree.
        awaitTask(repository().prepare(QStringLiteral("Quiz"), source(), sourcesOf({gone, kept}), {}, {}, onPart, {}));
        ASSERT_TRUE(deleted);
        EXPECT_EQ(library().studyPages.contains(gone->id.toStdString()), c.toTrash);
        EXPECT_TRUE(library().studyPages.contains(kept->id.toStdString()));
        const Library loaded = awaitTask(FileLibraryStore::at(folder)->load());
        EXPECT_EQ(loaded.studyPages.contains(gone->id.toStdString()), c.toTrash);
    }
}

namespace {

// Qt's message handler is a plain function pointer and cannot capture a test's variables, so the
// list is reached through this pointer. It is null outside the test that collects messages.
QStringList *capturedCritical = nullptr;
void captureCritical(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg && capturedCritical)
        capturedCritical->append(message);
}

} // namespace

TEST_F(PrepareFixture, aFaultOfTheProgramInAJobIsLoggedAndNotCalledAConnectionProblem)
{
    const NotePagePtr a = addPage(QStringLiteral("La mitocondria produce la energía de la célula mediante la respiración."));
    // A listener of the library that breaks while the job saves.
    bool thrown = false;
    QObject::connect(controller.get(), &NotesController::updated, controller.get(), [&thrown] {
        // std::exchange returns the old value, so only the first update throws; later ones pass,
        // and the job can still report how it ended.
        if (!std::exchange(thrown, true))
            throw std::logic_error("listener broke");
    });
    QStringList critical;
    capturedCritical = &critical;
    const QtMessageHandler previous = qInstallMessageHandler(captureCritical);
    PreparationJobPtr job = awaitTask(PreparationJobs::of(*controller).start(QStringLiteral("Quiz"), repository(), 1,
                                                                           source(), sourcesOf({a})));
    // Put back before the assertions: a failing ASSERT leaves the test at once, and the handler
    // would stay installed with a pointer to a list that no longer exists.
    qInstallMessageHandler(previous);
    capturedCritical = nullptr;
    ASSERT_TRUE(thrown);
    EXPECT_EQ(job->status, JobStatus::failed);
    // The user reads the general fault sentence, while the exception's own text goes to the log,
    // once. A connection message would send the user looking in the wrong place.
    EXPECT_EQ(job->error, PreparationJobs::faultSentence);
    EXPECT_NE(job->error, PreparationJobs::connectionSentence);
    ASSERT_EQ(critical.size(), 1);
    EXPECT_TRUE(critical[0].contains(QLatin1String("listener broke")));
}

TEST_F(PrepareFixture, anotherFormatAndConnectingTellAFailedSave)
{
    std::vector<NotePagePtr> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back(addPage(QStringLiteral("Página %1: la mitocondria produce energía para la célula viva y sana.").arg(i)));
    const Object quiz = prepare(QStringLiteral("Quiz"), pages);
    // The library folder can no longer be written: a plain file stands where it was.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Both calls have a result to hand back even when the save fails. They must throw instead, or
    // the user would take unsaved material for saved.
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"another format", [&] { (void)awaitTask(repository().otherFormat(quiz, QStringLiteral("Tarjetas"))); }},
        {"connecting", [&] { (void)awaitTask(repository().connectMaterial(quiz)); }},
    };
    for (const auto &[name, step] : steps) {
        SCOPED_TRACE(name);
        try {
            step();
            ADD_FAILURE() << "reported success";
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("No se pudo guardar. Revisa el espacio libre y vuelve a intentar."));
        }
    }
}

TEST(PreparationJobProgress, followsRequestsOrPagesAndEstimatesTheTimeLeft)
{
    PreparationJob job(StudySource(QStringLiteral("b"), QStringLiteral("B"), {}), QStringLiteral("Quiz"));
    job.pageCount = 4;
    job.donePages = 1;
    EXPECT_DOUBLE_EQ(job.progress(), 0.25); // no request expected: pages
    job.requestCount = 12;
    job.doneRequests = 3;
    EXPECT_DOUBLE_EQ(job.progress(), 0.25);
    // 20 of 12 would be 1.67; progress stops at 1.0 when more requests finish than were expected.
    job.doneRequests = 20;
    EXPECT_DOUBLE_EQ(job.progress(), 1.0);
    job.status = JobStatus::done;
    // A finished job counts as complete whatever its counters say: 0 of 12 still gives 1.0.
    job.doneRequests = 0;
    EXPECT_DOUBLE_EQ(job.progress(), 1.0);

    // Created before the timed job, so that the job's start is taken from this clock. Its times
    // are in microseconds: 20'000'000 is 20 s.
    test_env::FakeClock clock(1'000'000'000'000);
    PreparationJob timed(StudySource(QStringLiteral("b"), QStringLiteral("B"), {}), QStringLiteral("Quiz"));
    timed.requestCount = 10;
    timed.firstPartAt = clock.now() + 20'000'000; // the first request ended 20 s after the start
    timed.doneRequests = 1;
    clock.advanceMs(60'000);
    EXPECT_EQ(timed.remaining(), std::nullopt); // one request: nothing to measure yet
    timed.doneRequests = 3;
    // Measured from the end of the first request: 2 more requests took 60 − 20 = 40 s, so 20 s
    // each, and the 7 left need 140 s. Dividing the whole 60 s by 3 would give the same here only
    // because the first also took 20 s.
    EXPECT_EQ(timed.remaining(), std::optional<qint64>(140'000'000));
    // A job that is no longer running has no time left to tell, even with enough requests
    // measured.
    timed.status = JobStatus::stopped;
    EXPECT_EQ(timed.remaining(), std::nullopt);
}
