/*
 * Exercises the atomic writer, the id generator and the strict UTF-8 decoder. The writer tests run
 * on real files, each in a directory of its own from test_env::freshDir, and judge the outcome by
 * what is then on disk or by the exception raised. The id test fixes both sources an id is made
 * from, the clock and the random numbers, so that it can expect one exact string.
 */
#include "core/clock.h"
#include "core/errors.h"
#include "core/files.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile)
{
    const QString dir = test_env::freshDir(QStringLiteral("atomic"));
    const QString target = dir + QStringLiteral("/a.json");
    core::files::writeAtomic(target, "one");
    core::files::writeAtomic(target, "two");
    EXPECT_EQ(core::files::readAll(target), QByteArray("two"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("a.json")});
}

TEST(AtomicFile, PrivateFilesAreReadableByTheUserAlone)
{
    const QString target = test_env::freshDir(QStringLiteral("private")) + QStringLiteral("/session.json");
    core::files::writeAtomic(target, "{}", true);
    const auto perms = QFileInfo(target).permissions();
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

TEST(AtomicFile, FailureRaisesAndLeavesNoTemporaryFile)
{
    const QString dir = test_env::freshDir(QStringLiteral("fail"));
    // A folder in the target's place cannot be replaced by a file.
    QDir().mkpath(dir + QStringLiteral("/a.json/inner"));
    EXPECT_THROW(core::files::writeAtomic(dir + QStringLiteral("/a.json"), "lost"), IoError);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("a.json")});
    EXPECT_THROW(core::files::writeAtomic(dir + QStringLiteral("/missing/b.json"), "x"), IoError);
}

TEST(Ids, HaveTheTimeAndARandomPartBelowTwoToThe30)
{
    test_env::FakeClock clock(1700000000123456);
    // Returns the largest value below the bound. The expected 1073741823 is 2^30 - 1, so the id
    // also shows which bound was asked for.
    core::random::setForTests([](std::uint32_t bound) { return bound - 1; });
    EXPECT_EQ(core::newId(), QStringLiteral("1700000000123456-1073741823"));
    core::random::setForTests({});
}

TEST(Utf8, StrictDecodingRejectsMalformedBytes)
{
    QString out;
    // The literal is split after \xB1 because a hex escape takes in every hex digit that follows,
    // and the "a" of "ana" is one.
    EXPECT_TRUE(core::utf8::decode(QByteArray("ma\xC3\xB1" "ana"), out));
    EXPECT_EQ(out, QString::fromUtf8("mañana"));
    for (const char *bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF"})
        EXPECT_FALSE(core::utf8::decode(QByteArray(bad), out)) << bad;
}

} // namespace
