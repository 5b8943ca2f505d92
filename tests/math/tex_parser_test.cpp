#include "math/formula_corpus.h"
#include "math/tex.h"

#include <gtest/gtest.h>

namespace {
TEST(TexParser, Placeholder) { EXPECT_TRUE(tex::parse(QStringLiteral("x")).ok); }
} // namespace
