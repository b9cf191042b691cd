#include "engine/quantiser.h"
#include <gtest/gtest.h>
TEST(X, Y) {}
