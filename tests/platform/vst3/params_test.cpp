#include "platform/vst3/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/vst3/strings.h"

namespace {

using namespace vst3;

ParamEntry continuous(double min, double max, double def = 0) {
    ParamEntry p;
    p.id = 1;
    p.flags = CLAP_PARAM_IS_AUTOMATABLE;
    p.min = min;
    p.max = max;
    p.def = def;
    p.name = "Gain";
    return p;
}

ParamEntry stepped(double min, double max, double def = 0) {
    ParamEntry p = continuous(min, max, def);
    p.flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    p.name = "Solo";
    return p;
}

TEST(ParamConversion, NormalizedIsThePlainValueOverTheRange) {
    struct Case {
        const char* name;
        ParamEntry p;
        double plain;
        double normalized;
    };
    const Case cases[] = {
        {"minimum", continuous(-24, 24), -24, 0.0},
        {"middle", continuous(-24, 24), 0, 0.5},
        {"maximum", continuous(-24, 24), 24, 1.0},
        {"below the range clamps", continuous(-24, 24), -40, 0.0},
        {"above the range clamps", continuous(-24, 24), 30, 1.0},
        {"stepped value", stepped(0, 3), 2, 2.0 / 3.0},
        {"empty range", continuous(5, 5), 5, 0.0},
        {"reversed range", continuous(5, 1), 3, 0.0},
        {"not a number", continuous(0, 1), NAN, 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(param::to_normalized(c.p, c.plain), c.normalized) << c.name;
}

TEST(ParamConversion, SteppedValuesFallIntoEqualBuckets) {
    ParamEntry solo = stepped(0, 3);
    const std::pair<double, double> cases[] = {
        {0.0, 0}, {0.2499, 0}, {0.25, 1}, {1.0 / 3.0, 1}, {0.5, 2}, {2.0 / 3.0, 2}, {0.75, 3}, {1.0, 3}, {1.5, 3}, {-1, 0},
    };
    for (auto [norm, plain] : cases) EXPECT_EQ(param::to_plain(solo, norm), plain) << "normalized " << norm;
    // Every step survives the round trip through its own normalized value.
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(param::to_plain(solo, param::to_normalized(solo, k)), k);
    EXPECT_EQ(param::to_plain(stepped(-2, 2), 0.5), 0);
}

TEST(ParamConversion, ContinuousPlainIsLinear) {
    ParamEntry gain = continuous(-24, 24);
    EXPECT_DOUBLE_EQ(param::to_plain(gain, 0.75), 12);
    EXPECT_DOUBLE_EQ(param::to_plain(gain, 2), 24);
    EXPECT_DOUBLE_EQ(param::to_plain(gain, NAN), -24);
}

TEST(ParamInfo, FlagsStepsAndDefault) {
    ParameterInfo info;
    param::fill_info(continuous(-24, 24, 6), info);
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(utf16::to_utf8(utf16::view(info.title, 128)), "Gain");
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(info.step_count, 0);
    EXPECT_DOUBLE_EQ(info.default_normalized_value, 30.0 / 48.0);
    EXPECT_EQ(info.units[0], 0);

    param::fill_info(stepped(0, 3, 1), info);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    EXPECT_EQ(info.step_count, 3);
    EXPECT_DOUBLE_EQ(info.default_normalized_value, 1.0 / 3.0);

    ParamEntry hidden = continuous(0, 1);
    hidden.flags = CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_PERIODIC | CLAP_PARAM_IS_BYPASS;
    param::fill_info(hidden, info);
    EXPECT_EQ(info.flags, ParameterInfo::kIsHidden | ParameterInfo::kIsReadOnly | ParameterInfo::kIsWrapAround |
                              ParameterInfo::kIsBypass);
}

TEST(ParamInfo, LongNamesAreCutToTheTitle) {
    ParamEntry p = continuous(0, 1);
    p.name = std::string(300, 'x');
    ParameterInfo info;
    param::fill_info(p, info);
    EXPECT_EQ(utf16::view(info.title, 128).size(), 127u);
}

}  // namespace
