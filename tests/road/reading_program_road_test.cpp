// A person's road to the reading screen in the real program, under a private
// X server, on a fresh application folder, against velora-server on loopback:
// the driver (road_driver.cpp, script "reading") prepares the first page,
// opens the notebook from the library, reads it with the page study panel
// (the prepared page's summary, the next page's offer to prepare it), picks
// the night tint and goes back to the editor on the page read last.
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

TEST(ReadingProgramRoad, aPersonReadsAPreparedNotebookAndGoesBackToWriting)
{
    XServer display;
    ASSERT_TRUE(display.ok());
    StudyServer server;
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString certificate = dir.filePath(QStringLiteral("server.pem"));
    ASSERT_TRUE(road_program::openLuciasAccount(server, kPassword, certificate));
    // The person's library: one notebook of three pages of course text.
    {
        Library library = Library::empty();
        library.appAppearance = QStringLiteral("light");
        library.seenReleaseNotes = QStringLiteral("0.9.2");
        library.pendingTours.clear();
        auto book = std::make_shared<Notebook>();
        book->id = QStringLiteral("biologia");
        book->title = QStringLiteral("Biología celular");
        // Pages of their own subjects: a sentence on three pages or more is the
        // notebook's boilerplate, of which the server makes no material.
        const QStringList topics = road_program::cellTopics();
        for (int i = 0; i < 3; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            page->recognizedText = QStringLiteral("Tema %1. ").arg(i + 1) + topics[i].arg(QString()).repeated(2);
            book->pages.push_back(page);
        }
        book->lastPageId = book->pages[0]->id;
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
         {QStringLiteral("VELORA_ROAD_SCRIPT"), QStringLiteral("reading")},
         {QStringLiteral("VELORA_ROAD_USER"), QStringLiteral("lucia:") + kPassword},
         {QStringLiteral("VELORA_ROAD_SHOTS"), (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots/reading"))}},
        300000);
    const QMap<QString, QString> &report = run.report;
    const std::string &context = run.context;
    ASSERT_TRUE(run.ended) << context;
    ASSERT_TRUE(report.contains(QStringLiteral("done"))) << report.value(QStringLiteral("failed")).toStdString() << context;
    EXPECT_EQ(report.value(QStringLiteral("summary")), QStringLiteral("1"));
    EXPECT_EQ(report.value(QStringLiteral("empty")), QStringLiteral("1"));
    EXPECT_EQ(report.value(QStringLiteral("tint")), QStringLiteral("night"));
    EXPECT_EQ(report.value(QStringLiteral("back-on")), QStringLiteral("2"));
    // On disk: the night tint and the first page's material.
    const Library stored = awaitTask(FileLibraryStore::at(home + QStringLiteral("/library"))->load());
    EXPECT_EQ(stored.readingTint, QStringLiteral("night"));
    EXPECT_TRUE(stored.studyPages.at(stored.notebooks[0]->pages[0]->id.toStdString()).as_object().contains("bundle"));
}
