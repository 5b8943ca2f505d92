// The build's asset folder and build folder for these tests. ctest normally
// passes them as VELORA_ASSET_DIR and VELORA_TEST_BIN; when it does not, the
// folders this test binary was built for stand in.
#include <QByteArray>
#include <QtGlobal>
#include "build_paths.h"

namespace {
const bool environmentReady = [] {
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", (QByteArray(VELORA_TEST_BUILD_DIR) + "/data/assets"));
    if (qEnvironmentVariableIsEmpty("VELORA_TEST_BIN"))
        qputenv("VELORA_TEST_BIN", QByteArray(VELORA_TEST_BUILD_DIR));
    return true;
}();
} // namespace
