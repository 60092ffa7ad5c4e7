#include <gtest/gtest.h>

#include "options.h"

TEST(Placeholder, Builds) { SUCCEED(); }
