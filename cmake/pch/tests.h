// Headers that most test files include, compiled once for every test
// executable (velora_test_pch, tests/CMakeLists.txt): the application's
// common headers and the test libraries'. Only headers whose meaning does not
// depend on a test's own definitions belong here.
#pragma once

#include "pch/app.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>
