/*
 * Runs PackageFiles against real files to check how packages enter and leave the application and
 * how their image folders are removed. The discard tests work on the received folder of the test
 * home. The others use a fixture that points TMPDIR at a fresh folder and answers file dialogs
 * from a queue, so results can be checked through the recorded requests and the bytes on disk.
 * PackageFiles is a single shared instance and TMPDIR belongs to the process, so the fixture has
 * to undo its changes after each test. Each asynchronous call is waited for before its result is
 * checked.
 */
#include "package_files.h"

#include "core/clock.h"
#include "file_dialogs.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT here leaves only this helper, not the calling test, which would then go on
// without the folder.
void makeImagesFolder(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(path));
    QFile image(path + QStringLiteral("/image-0.png"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("png");
}

TEST(PackageFilesDiscardImages, deletesOnlyTheFolderOfAValidId)
{
    const QString root = test_env::freshDir(QStringLiteral("received"));
    const QString folder = root + QStringLiteral("/1717171717171717-77");
    // The neighbour's id differs only in its last digit, so deleting by prefix or clearing the
    // whole parent folder would be noticed.
    const QString other = root + QStringLiteral("/1717171717171717-78");
    makeImagesFolder(folder);
    makeImagesFolder(other);
    QCoro::waitFor(PackageFiles::instance().discardImages(QStringLiteral("1717171717171717-77")));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/image-0.png")));
    // Gone already: nothing to do, no error.
    QCoro::waitFor(PackageFiles::instance().discardImages(QStringLiteral("1717171717171717-77")));
}

TEST(PackageFilesDiscardImages, touchesNothingForAnIdOutsideItsForm)
{
    const QString root = test_env::freshDir(QStringLiteral("received"));
    // Pairs an id with the folder it would reach if it were simply joined to the received folder:
    // "../x" leads to x in the test home, and the empty id to the received folder itself.
    struct Case {
        QString id;
        QString existing;
    };
    // The id with a final newline is there because a regular expression ending in "$" also matches
    // just before such a newline, so a check written that way would let it through.
    const Case cases[] = {
        {QStringLiteral("../x"), test_env::home() + QStringLiteral("/x")},
        {QStringLiteral(".."), test_env::home()},
        {QStringLiteral(""), root},
        {QStringLiteral("1-2\n"), root + QStringLiteral("/1-2\n")},
        // The other import id form is not a received-package id.
        {QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), root + QStringLiteral("/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The folder is really created for each case, so a deletion would show as a missing image
        // rather than pass unnoticed.
        makeImagesFolder(c.existing);
        QCoro::waitFor(PackageFiles::instance().discardImages(c.id));
        EXPECT_TRUE(QFileInfo::exists(c.existing + QStringLiteral("/image-0.png")));
    }
}

// The temporary folder and the file dialogs of one test.
class PackageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _oldTmp = qgetenv("TMPDIR");
        tmp = test_env::freshDir(QStringLiteral("tmp"));
        // Must be set before the test calls PackageFiles, since the tests look for its working
        // folders under this path.
        qputenv("TMPDIR", tmp.toUtf8());
        // Stands in for the user: it records each request and hands out the queued answers in
        // order. With an empty queue it returns no paths, which is how a test cancels a dialog.
        file_dialogs::setForTests([this](const file_dialogs::Request &r) {
            requests.push_back(r);
            // The answer is copied before pop_front(), which destroys the element that front()
            // refers to.
            QStringList a = answers.empty() ? QStringList() : answers.front();
            if (!answers.empty())
                answers.pop_front();
            return a;
        });
    }
    void TearDown() override
    {
        file_dialogs::setForTests({});
        qputenv("TMPDIR", _oldTmp);
        // The path lives in the shared instance and would otherwise be handed to a later test.
        PackageFiles::instance().incomingPath.reset();
    }
    // Creates the parent folders as needed, replaces an existing file and returns the path, so a
    // test can build and name a file in one expression.
    static QString write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Sets the entry's own modification time (a link's, not its target's) hours back.
    static void makeOld(const QString &path, int hours)
    {
        const timespec when{::time(nullptr) - hours * 3600, 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
            << path.toStdString();
    }
    // A file that can't be opened reads as empty, so comparing with non-empty bytes also fails for
    // a missing file.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString tmp;
    std::vector<file_dialogs::Request> requests;
    std::deque<QStringList> answers;

private:
    QByteArray _oldTmp;
};

TEST_F(PackageFilesTest, SaveCopiesToTheChosenPlaceWithTheExtension)
{
    const QString dir = test_env::freshDir(QStringLiteral("saved"));
    const QString package = write(tmp + QStringLiteral("/velora-out/1-1/Biología.velora"), "package bytes");
    // The extension is recognised in any letter case and then kept as typed. Any other ending
    // counts as part of the name, so "notas.txt" becomes "notas.txt.velora".
    const struct {
        QString chosen;
        QString written;
    } cases[] = {
        {dir + QStringLiteral("/sin extensión"), dir + QStringLiteral("/sin extensión.velora")},
        {dir + QStringLiteral("/Mayúsculas.VeLoRa"), dir + QStringLiteral("/Mayúsculas.VeLoRa")},
        {dir + QStringLiteral("/notas.txt"), dir + QStringLiteral("/notas.txt.velora")},
    };
    for (const auto &c : cases) {
        answers.push_back({c.chosen});
        EXPECT_TRUE(wait_task::wait(PackageFiles::instance().save(package)));
        EXPECT_EQ(read(c.written), QByteArray("package bytes")) << c.written.toStdString();
        EXPECT_EQ(requests.back().kind, file_dialogs::Request::Kind::save);
        EXPECT_EQ(requests.back().suggestedName, QStringLiteral("Biología.velora"));
    }
    // An existing file is replaced; a cancelled dialog writes nothing.
    write(package, "newer bytes");
    answers.push_back({cases[0].written});
    EXPECT_TRUE(wait_task::wait(PackageFiles::instance().save(package)));
    EXPECT_EQ(read(cases[0].written), QByteArray("newer bytes"));
    // No answer is left in the queue, so this dialog counts as cancelled and save() gives false.
    EXPECT_FALSE(wait_task::wait(PackageFiles::instance().save(package)));
    // Three names were written, and the replacement reused one of them, so a fourth file would
    // mean a stray copy.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 3);
}

TEST_F(PackageFilesTest, OutgoingMakesANewFolderAndClearsWhatIsOlderThanADay)
{
    const QString out = tmp + QStringLiteral("/velora-out");
    const QString oldFile = write(out + QStringLiteral("/old.velora"), "x");
    const QString oldFolder = write(out + QStringLiteral("/1-1/old.velora"), "x");
    const QString fresh = write(out + QStringLiteral("/2-2/fresh.velora"), "x");
    const QString target = write(test_env::freshDir(QStringLiteral("linked")) + QStringLiteral("/keep.txt"), "x");
    std::filesystem::create_symlink(QFile::encodeName(QFileInfo(target).path()).toStdString(),
                                    QFile::encodeName(out + QStringLiteral("/link")).toStdString());
    // Ages are set after all the files exist, because creating an entry in a folder renews that
    // folder's own time. Only the folder 1-1 is aged, not the file inside it, so the age of the
    // top entry decides for its contents.
    for (const QString &path : {oldFile, out + QStringLiteral("/1-1"), out + QStringLiteral("/link")})
        makeOld(path, 48);
    // At 23 hours this folder is just inside the one-day limit and has to stay.
    makeOld(out + QStringLiteral("/2-2"), 23);

    const QString file = wait_task::wait(PackageFiles::instance().outgoing(QStringLiteral("Tema 1: células")));
    // The colon becomes an underscore while the space and the accent are kept.
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("Tema 1_ células.velora"));
    EXPECT_TRUE(QFileInfo(QFileInfo(file).path()).isDir());
    EXPECT_FALSE(QFileInfo::exists(file)) << "made by the writer, not here";
    EXPECT_FALSE(QFileInfo::exists(oldFile));
    EXPECT_FALSE(QFileInfo::exists(oldFolder));
    EXPECT_FALSE(QFileInfo(out + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target)) << "a link goes, never what it points to";
    EXPECT_TRUE(QFileInfo::exists(fresh));
}

TEST_F(PackageFilesTest, TheIncomingPackageIsHandedOutOnceAsACopy)
{
    const QString named = write(test_env::freshDir(QStringLiteral("named")) + QStringLiteral("/clase.velora"), "bytes");
    PackageFiles &files = PackageFiles::instance();
    files.incomingPath = named;
    const std::optional<QString> copy = wait_task::wait(files.takeIncoming());
    ASSERT_TRUE(copy);
    // The caller gets a copy under a fixed name in a folder of its own, so working on it leaves
    // the named file alone.
    EXPECT_NE(*copy, named);
    EXPECT_TRUE(QFileInfo(*copy).path().startsWith(tmp + QStringLiteral("/velora-in-")));
    EXPECT_EQ(QFileInfo(*copy).fileName(), QStringLiteral("received.velora"));
    EXPECT_EQ(read(*copy), QByteArray("bytes"));
    EXPECT_FALSE(wait_task::wait(files.takeIncoming())) << "once per run";

    files.incomingPath = named + QStringLiteral(".gone");
    EXPECT_FALSE(wait_task::wait(files.takeIncoming()));

    // The open dialog hands out copies the same way; nothing chosen gives none.
    answers.push_back({named});
    const std::optional<QString> opened = wait_task::wait(files.open());
    ASSERT_TRUE(opened);
    EXPECT_EQ(read(*opened), QByteArray("bytes"));
    EXPECT_EQ(requests.back().kind, file_dialogs::Request::Kind::openOne);
    EXPECT_EQ(requests.back().groups.at(0).label, QStringLiteral("Velora"));
    // The single answer was used by the call above, so this dialog is cancelled and gives no path.
    EXPECT_FALSE(wait_task::wait(files.open()));
    EXPECT_TRUE(wait_task::wait(files.workspace()).startsWith(tmp + QStringLiteral("/velora-read-")));
}

} // namespace
