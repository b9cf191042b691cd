#include "base/result.h"

#include <gtest/gtest.h>

namespace {

Result<int> half(int v) {
    if (v % 2) return Error{"odd"};
    return v / 2;
}

TEST(Result, CarriesValueOrErrorText) {
    auto ok = half(4);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 2);
    EXPECT_EQ(ok.error(), "");
    auto bad = half(3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "odd");
    EXPECT_THROW((void)bad.value(), Fault);
}

TEST(Result, StringValuesAreNotErrors) {
    Result<std::string> s = std::string("text");
    EXPECT_TRUE(s);
    Status st = Error{"no"};
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), "no");
    EXPECT_TRUE(Status{});
}

}  // namespace
