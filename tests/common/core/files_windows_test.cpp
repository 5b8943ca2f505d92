#include "core/files_windows.h"

#include <gtest/gtest.h>

namespace {

using namespace core::files::windows;

TEST(AtomicFileOnWindows, TemporaryIsFreshUnlessTheCallerChoseItAndTheRenameIsWriteThrough)
{
    EXPECT_EQ(temporaryDisposition(false), kCreateNew);
    EXPECT_EQ(temporaryDisposition(true), kCreateAlways);
    EXPECT_EQ(replaceFlags(), 0x9ul);
}

TEST(AtomicFileOnWindows, PathsGetWindowsSeparatorsAndLongOnesTheExtendedPrefix)
{
    const QString deep = QStringLiteral("/") + QString(300, QLatin1Char('d')) + QStringLiteral("/library.json");
    struct Case {
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {"C:/Users/ana/AppData/Roaming/velora/library.json", "C:\\Users\\ana\\AppData\\Roaming\\velora\\library.json"},
        {"C:\\Users\\ana/mixed\\library.json", "C:\\Users\\ana\\mixed\\library.json"},
        {"velora/library.json", "velora\\library.json"},
        // Long absolute paths go past the classic limit with the prefix.
        {"C:" + deep, "\\\\?\\C:" + QString(deep).replace('/', '\\')},
        // Windows resolves no "." or ".." in a prefixed path: they are resolved first.
        {"C:/a/./b/..//c" + deep, "\\\\?\\C:\\a\\c" + QString(deep).replace('/', '\\')},
        {"//server/share" + deep, "\\\\?\\UNC\\server\\share" + QString(deep).replace('/', '\\')},
        // Already prefixed, or relative (where the prefix does not apply): unchanged but for separators.
        {"\\\\?\\C:" + deep, "\\\\?\\C:" + QString(deep).replace('/', '\\')},
        {"velora" + deep, "velora" + QString(deep).replace('/', '\\')},
        // Just below the limit: 259 units stay as they are.
        {"C:/" + QString(256, QLatin1Char('x')), "C:\\" + QString(256, QLatin1Char('x'))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromStdWString(nativePath(c.path)), c.expected) << c.path.left(40).toStdString();
    // 260 units and more need the prefix.
    EXPECT_EQ(QString::fromStdWString(nativePath("C:/" + QString(257, QLatin1Char('x')))),
              "\\\\?\\C:\\" + QString(257, QLatin1Char('x')));
}

} // namespace
