// A person's road in the real program, under a private X server, on a fresh
// application folder, against velora-server on loopback, in the light
// Spanish and the dark English look: the driver (road_driver.cpp, script
// "received") prepares a quiz of the first page and receives it back as a
// package from Ana, opens it from "Recibidos" as the quiz game, then reads the
// notebook with the study chip on and the night tint, and goes back to writing.
#include "road/road_program.h"
#include "runner/x_server.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include "account_service.h"
#include "controller.h"
#include "storage.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");


struct Look {
    const char *appearance;
    const char *language;
    const char *note; // the received note as shown
};

class MaterialProgramRoad : public ::testing::TestWithParam<Look> {};

} // namespace

TEST_P(MaterialProgramRoad, aQuizReceivedFromAnaThenTheNotebookReadAtNight)
{
    const Look look = GetParam();
    XServer display;
    ASSERT_TRUE(display.ok());
    StudyServer server;
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString certificate = dir.filePath(QStringLiteral("server.pem"));
    ASSERT_TRUE(road_program::openLuciasAccount(server, kPassword, certificate));
    // The person's library: one notebook of two pages of course text.
    {
        Library library = Library::empty();
        library.appAppearance = QString::fromLatin1(look.appearance);
        library.appLanguage = QString::fromLatin1(look.language);
        library.seenReleaseNotes = QStringLiteral("0.9.2");
        library.pendingTours.clear();
        auto book = std::make_shared<Notebook>();
        book->id = QStringLiteral("biologia");
        book->title = QStringLiteral("Biología celular");
        const QString text = QStringLiteral(
            "La mitocondria es el orgánulo donde ocurre la respiración celular. En su membrana interna se encuentra la "
            "cadena de transporte de electrones, que bombea protones y permite sintetizar ATP. ");
        for (int i = 0; i < 2; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            page->recognizedText = QStringLiteral("Tema %1. ").arg(i + 1) + text.repeated(2);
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
    const QString shots = (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots/program/")) + QString::fromLatin1(look.appearance)
                          + u'-' + QString::fromLatin1(look.language);
    const road_program::Run run = road_program::run(
        (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/velora")), QString::fromUtf8(VELORA_ROAD_DRIVER), reportFile,
        {{QStringLiteral("VELORA_HOME"), home},
         {QStringLiteral("VELORA_SERVER_URL"), server.baseUrl()},
         {QStringLiteral("VELORA_SERVER_CERTIFICATE"), certificate},
         {QStringLiteral("VELORA_ROAD_SCRIPT"), QStringLiteral("received")},
         {QStringLiteral("VELORA_ROAD_USER"), QStringLiteral("lucia:") + kPassword},
         {QStringLiteral("VELORA_ROAD_SHOTS"), shots}},
        300000);
    const QMap<QString, QString> &report = run.report;
    const std::string &context = run.context;
    ASSERT_TRUE(run.ended) << context;
    ASSERT_TRUE(report.contains(QStringLiteral("done"))) << report.value(QStringLiteral("failed")).toStdString() << context;
    EXPECT_EQ(report.value(QStringLiteral("received-note")), QString::fromUtf8(look.note));
    EXPECT_EQ(report.value(QStringLiteral("back")), QStringLiteral("1"));
    // On disk: the prepared quiz and Ana's copy of it, and the night tint.
    const Library stored = awaitTask(FileLibraryStore::at(home + QStringLiteral("/library"))->load());
    EXPECT_EQ(stored.readingTint, QStringLiteral("night"));
    int fromAna = 0;
    for (const json::Value &v : stored.studySets)
        if (const json::Value *r = v.as_object().if_contains("received"))
            fromAna += r->as_object().at("from") == "Ana";
    EXPECT_EQ(fromAna, 1);
    EXPECT_TRUE(QFile::exists(shots + QStringLiteral("/road-received-quiz.png")));
}

INSTANTIATE_TEST_SUITE_P(Looks, MaterialProgramRoad,
                         ::testing::Values(Look{"light", "es", "Recibido de Ana"}, Look{"dark", "en", "Received from Ana"}),
                         [](const ::testing::TestParamInfo<Look> &info) {
                             return std::string(info.param.appearance) + "_" + info.param.language;
                         });
