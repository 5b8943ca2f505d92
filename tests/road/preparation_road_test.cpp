// A person's road with a study preparation in the real program, under a
// private X server, on a real library folder, against velora-server on
// loopback: the driver (road_driver.cpp, script "preparation") starts the job
// as the study screen will, follows the banner over every tab, opens
// "Preparación", stops and continues, goes back to work until the home
// message, and closes the banner. The server's model address is a slow
// scripted endpoint that always fails, so each page takes a while and the
// server sends its offline material.
#include "road/road_program.h"
#include "runner/x_server.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"

#include "account_service.h"
#include "controller.h"
#include "storage.h"
#include "study_repository.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");


} // namespace

TEST(PreparationRoad, aPersonFollowsAPreparationFromHomeToItsEnd)
{
    XServer display;
    ASSERT_TRUE(display.ok());
    // Every model call waits, then fails: the server sends offline material.
    tls_peer::ScriptedPeer model([](const tls_peer::Request &) { return tls_peer::Reply{500, "{}", {}, 450}; });
    StudyServer server({{}, true,
                        {QStringLiteral("--model-url"), model.baseUrl(QStringLiteral("/v1/chat/completions")),
                         QStringLiteral("--model-name"), QStringLiteral("slow"), QStringLiteral("--model-ca-file"),
                         tls_peer::testCertificate().certPath}});
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString certificate = dir.filePath(QStringLiteral("server.pem"));
    ASSERT_TRUE(road_program::openLuciasAccount(server, kPassword, certificate));
    // The person's library: one notebook of 24 pages of course text.
    {
        Library library = Library::empty();
        library.appAppearance = QStringLiteral("light");
        library.seenReleaseNotes = QStringLiteral("0.9.2");
        auto book = std::make_shared<Notebook>();
        book->id = QStringLiteral("biologia");
        book->title = QStringLiteral("Biología celular");
        // Pages of three subjects, each sentence marked with its page: a
        // sentence on three pages or more is the notebook's boilerplate, of
        // which the server makes no material.
        const QStringList topics = road_program::cellTopics();
        for (int i = 0; i < 24; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            page->recognizedText = QStringLiteral("Tema %1. ").arg(i + 1)
                                    + topics[i % 3].arg(QStringLiteral(" (apartado %1)").arg(i + 1)).repeated(3);
            book->pages.push_back(page);
        }
        library.notebooks.push_back(book);
        NotesController controller(FileLibraryStore::at(home + QStringLiteral("/library")), std::move(library));
        controller.changed();
        awaitTask(controller.flush());
        ASSERT_FALSE(controller.saveError());
    }

    const QString reportFile = dir.filePath(QStringLiteral("report.txt"));
    const road_program::Run run = road_program::run(
        (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/velora")), QString::fromUtf8(VELORA_ROAD_DRIVER), reportFile,
        {{QStringLiteral("VELORA_HOME"), home},
         {QStringLiteral("VELORA_SERVER_URL"), server.baseUrl()},
         {QStringLiteral("VELORA_SERVER_CERTIFICATE"), certificate},
         {QStringLiteral("VELORA_ROAD_SCRIPT"), QStringLiteral("preparation")},
         {QStringLiteral("VELORA_ROAD_USER"), QStringLiteral("lucia:") + kPassword},
         {QStringLiteral("VELORA_ROAD_SHOTS"), (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots/preparation"))}},
        600000);
    const QMap<QString, QString> &report = run.report;
    const std::string &context = run.context;
    ASSERT_TRUE(run.ended) << context;
    ASSERT_TRUE(report.contains(QStringLiteral("done"))) << report.value(QStringLiteral("failed")).toStdString() << context;

    // 24 page requests and one connection request expected; the stop came
    // between them, and the retry expected only what was left.
    EXPECT_EQ(report.value(QStringLiteral("expected")), QStringLiteral("25"));
    EXPECT_TRUE(report.value(QStringLiteral("banner")).startsWith(QStringLiteral("Preparando «Biología celular» · ")))
        << report.value(QStringLiteral("banner")).toStdString();
    const int stoppedAfter = report.value(QStringLiteral("stopped-after")).toInt();
    EXPECT_GT(stoppedAfter, 0);
    EXPECT_LT(stoppedAfter, 25);
    EXPECT_EQ(report.value(QStringLiteral("retry-expects")).toInt(), 25 - stoppedAfter);
    EXPECT_EQ(report.value(QStringLiteral("message")), QStringLiteral("«Biología celular» está listo"));
    EXPECT_EQ(report.value(QStringLiteral("banner-done")), QStringLiteral("«Biología celular» está listo"));
    EXPECT_EQ(report.value(QStringLiteral("dismissed")), QStringLiteral("1"));

    // On disk: the quiz set of the 24 pages, each page's material, the connections.
    const Library stored = awaitTask(FileLibraryStore::at(home + QStringLiteral("/library"))->load());
    ASSERT_EQ(stored.studySets.size(), 1u);
    const json::Object &set = stored.studySets[0].as_object();
    EXPECT_EQ(set.at("activity"), "Quiz");
    EXPECT_EQ(set.at("sources").as_array().size(), 24u);
    EXPECT_FALSE(set.at("result").as_object().at("items").as_array().empty());
    for (const NotePagePtr &page : stored.notebooks[0]->pages)
        EXPECT_TRUE(stored.studyPages.at(page->id.toStdString()).as_object().contains("bundle"));
    EXPECT_EQ(stored.studyLinks.size(), 1u);
    // Each page was asked for once: the stop lost nothing.
    int pageRequests = 0;
    for (const QString &line : server.log())
        pageRequests += line.contains(QStringLiteral(" POST /study/page 200 ")) ? 1 : 0;
    EXPECT_EQ(pageRequests, 24);
}
