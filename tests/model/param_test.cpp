#include "model/param.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string fault_text(auto&& f) {
    try {
        f();
    } catch (const Fault& e) {
        return e.message();
    }
    return "no fault";
}

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// --- broken specs --------------------------------------------------------------

TEST(ParamSpec, BrokenRangeIsFatalInEveryCheckedConversion) {
    const ParamSpec backwards = ParamSpec::continuous("Broken", 2, 1, 0).with_id(1);
    const ParamSpec nan_max = ParamSpec::continuous("Broken", 0, kNaN, 0).with_id(1);
    const char* want = "min > max, or either was NaN. min = 2, max = 1";
    EXPECT_EQ(fault_text([&] { (void)backwards.sanitize(0); }), want);
    EXPECT_EQ(fault_text([&] { (void)backwards.normalize(0); }), want);
    EXPECT_EQ(fault_text([&] { (void)backwards.denormalize(0); }), want);
    EXPECT_EQ(fault_text([&] { (void)backwards.text_to_value("1"); }), want);
    EXPECT_THAT(fault_text([&] { (void)nan_max.sanitize(0); }), HasSubstr("min = 0, max = nan"));

    const ParamSpec specs[] = {backwards};
    EXPECT_EQ(fault_text([&] { (void)default_values(specs); }), want);
    EXPECT_EQ(fault_text([&] { (void)initial_values(specs, {}); }), want);

    // The plain number branch of value_text does not look at the range.
    EXPECT_EQ(backwards.value_text(1.5f), "2");
    const ParamSpec broken_toggle = ParamSpec::toggle("Broken", 0).with_id(1);
    ParamSpec t = broken_toggle;
    t.min = 1;
    t.max = 0;
    EXPECT_EQ(fault_text([&] { (void)t.value_text(0); }), "min > max, or either was NaN. min = 1, max = 0");
}

TEST(ParamSpec, NormalizeOfAnEmptyRangeIsZero) {
    const ParamSpec fixed = ParamSpec::continuous("Fixed", 3, 3, 3);
    EXPECT_EQ(fixed.normalize(3), 0.0f);
    EXPECT_EQ(fixed.normalize(100), 0.0f);
    const ParamSpec fixed_skew = fixed.with_taper(Taper::skew(3));
    EXPECT_EQ(fixed_skew.normalize(3), 0.0f);
}

// --- clamping and rounding -------------------------------------------------------

TEST(ParamSpec, SanitizeClampsKeepsNaNAndRoundsSteppedHalfAwayFromZero) {
    const ParamSpec level = ParamSpec::continuous("Level", -24, 12, 0);
    EXPECT_EQ(level.sanitize(-30), -24.0f);
    EXPECT_EQ(level.sanitize(kInf), 12.0f);
    EXPECT_EQ(level.sanitize(-kInf), -24.0f);
    EXPECT_EQ(level.sanitize(0.3f), 0.3f);
    EXPECT_TRUE(std::isnan(level.sanitize(kNaN)));

    constexpr std::string_view kLabels[] = {"A", "B", "C", "D", "E"};
    const ParamSpec choice = ParamSpec::stepped("Choice", kLabels, 0);
    EXPECT_EQ(choice.max, 4.0f);
    EXPECT_EQ(choice.sanitize(2.5f), 3.0f);
    EXPECT_EQ(choice.sanitize(2.49f), 2.0f);
    EXPECT_EQ(choice.sanitize(99), 4.0f);
    EXPECT_TRUE(std::isnan(choice.sanitize(kNaN)));
    EXPECT_TRUE(std::isnan(choice.denormalize(kNaN)));
}

// --- tapers ----------------------------------------------------------------------

TEST(Taper, Gamma_display_pair) {
    EXPECT_FLOAT_EQ(taper::pow10(-1), 0.1f);
    EXPECT_FLOAT_EQ(taper::pow10(1), 10.0f);
    EXPECT_EQ(taper::pow10(0), 1.0f);
    EXPECT_FLOAT_EQ(taper::log10(100), 2.0f);
    EXPECT_FLOAT_EQ(taper::log10(0), -6.0f);
    EXPECT_FLOAT_EQ(taper::log10(-5), -6.0f);
    EXPECT_FLOAT_EQ(taper::log10(kNaN), -6.0f);
    EXPECT_FLOAT_EQ(taper::log10(-kInf), -6.0f);
    EXPECT_EQ(taper::log10(kInf), kInf);
}

TEST(Taper, SkewFromZeroPassesZeroMidAndMax) {
    const ParamSpec s = ParamSpec::continuous("Amount", 0, 100, 0).with_taper(Taper::skew(10));
    EXPECT_EQ(s.denormalize(0), 0.0f);
    EXPECT_FLOAT_EQ(s.denormalize(0.5f), 10.0f);
    EXPECT_FLOAT_EQ(s.denormalize(1), 100.0f);
    EXPECT_FLOAT_EQ(s.normalize(10), 0.5f);
    EXPECT_EQ(s.normalize(0), 0.0f);
}

TEST(Taper, BipolarSkewIsSymmetricAboutZero) {
    const ParamSpec s = ParamSpec::continuous("Pan", -100, 100, 0).with_taper(Taper::bipolar_skew(20));
    EXPECT_FLOAT_EQ(s.denormalize(0), -100.0f);
    EXPECT_FLOAT_EQ(s.denormalize(0.25f), -20.0f);
    EXPECT_EQ(s.denormalize(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(s.denormalize(0.75f), 20.0f);
    EXPECT_FLOAT_EQ(s.denormalize(1), 100.0f);
    EXPECT_FLOAT_EQ(s.normalize(-20), 0.25f);
    EXPECT_FLOAT_EQ(s.normalize(20), 0.75f);
    EXPECT_EQ(s.normalize(0), 0.5f);
    for (int k = 0; k <= 100; ++k) {
        float t = static_cast<float>(k) / 100.0f;
        EXPECT_NEAR(s.normalize(s.denormalize(t)), t, 1e-6f) << t;
    }
    // A NaN magnitude saturates at max; the Part keeps it there.
    EXPECT_EQ(s.denormalize(kNaN), 100.0f);
}

TEST(Taper, BipolarSkewWithoutAUsableMidIsLinear) {
    // mid not below half of max
    const ParamSpec s = ParamSpec::continuous("Pan", -100, 100, 0).with_taper(Taper::bipolar_skew(60));
    EXPECT_EQ(s.denormalize(0.25f), -50.0f);
    EXPECT_EQ(s.normalize(50), 0.75f);
}

TEST(Taper, UnknownTaperKindBehavesAsLinear) {
    ParamSpec s = ParamSpec::continuous("Odd", 0, 10, 0);
    s.taper.kind = static_cast<TaperKind>(77);
    EXPECT_EQ(s.denormalize(0.5f), 5.0f);
    EXPECT_EQ(s.normalize(5), 0.5f);
}

TEST(Taper, NormalizeOfNaNStaysInsideTheUnitRange) {
    const ParamSpec linear = ParamSpec::continuous("Linear", 0, 10, 0);
    EXPECT_EQ(linear.normalize(kNaN), 0.0f);
    const ParamSpec from_zero = ParamSpec::continuous("Skew", 0, 100, 0).with_taper(Taper::skew(20));
    EXPECT_EQ(from_zero.normalize(kNaN), 0.0f);
}

// --- labels -----------------------------------------------------------------------

TEST(ParamSpec, ToggleLabelsDefaultToOffAndOn) {
    const ParamSpec plain = ParamSpec::toggle("Power", 0);
    constexpr std::string_view kPair[] = {"Peak", "Range"};
    const ParamSpec named = ParamSpec::toggle("Detect", kPair, 1);
    EXPECT_EQ(plain.label_count(), 2u);
    EXPECT_EQ(plain.label(0), "Off");
    EXPECT_EQ(plain.label(1), "On");
    EXPECT_EQ(named.label(1), "Range");
    EXPECT_TRUE(named.is_stepped());
    EXPECT_EQ(fault_text([&] { (void)plain.label(2); }), "label 2 of param \"Power\" out of range");
}

TEST(ParamSpec, ChoiceWithMoreValuesThanLabelsShowsTheNumber) {
    constexpr std::string_view kLabels[] = {"Zero", "One"};
    ParamSpec s = ParamSpec::stepped("Wide", kLabels, 0).with_unit("x");
    s.max = 5;
    EXPECT_EQ(s.value_text(1), "One");
    EXPECT_EQ(s.value_text(4), "4 x");
    EXPECT_EQ(s.value_text(-3), "Zero");
    // A label matches before any clamping: its index is the answer.
    EXPECT_EQ(s.text_to_value("one"), 1.0f);
    EXPECT_EQ(s.text_to_value("9"), 5.0f);
}

// --- value texts -----------------------------------------------------------------

TEST(ParamSpec, ValueTextIsCorrectlyRoundedFromTheExactBinaryValue) {
    const ParamSpec wide = ParamSpec::continuous("Wide", -1e30f, 1e30f, 0).with_decimals(20);
    EXPECT_EQ(wide.value_text(0.1f), "0.10000000149011611938");
    const ParamSpec two = ParamSpec::continuous("Two", 0, 1, 0).with_decimals(2);
    EXPECT_EQ(two.value_text(0.125f), "0.12");  // exact tie: even
    EXPECT_EQ(two.value_text(0.375f), "0.38");
    EXPECT_EQ(two.value_text(0.005f), "0.00");  // the f32 nearest 0.005 lies just below the tie
    EXPECT_EQ(two.value_text(0.025f), "0.03");  // and this one just above
    const ParamSpec none = ParamSpec::continuous("None", 0, 1e30f, 0);
    EXPECT_EQ(none.value_text(0.5f), "0");
    EXPECT_EQ(none.value_text(1.5f), "2");
    EXPECT_EQ(none.value_text(2.5f), "2");
    EXPECT_EQ(none.value_text(16777216.0f), "16777216");
    EXPECT_EQ(none.value_text(1e30f), "1000000015047466219876688855040");
    EXPECT_EQ(none.value_text(kInf), "inf");
    EXPECT_EQ(none.value_text(-kInf), "-inf");
    EXPECT_EQ(none.value_text(kNaN), "nan");
}

TEST(ParamSpec, ValueTextThroughADisplayPairClampsFirst) {
    const ParamSpec gamma =
        ParamSpec::continuous("Gamma", -1, 1, 0).with_display({taper::pow10, taper::log10}).with_decimals(2);
    EXPECT_EQ(gamma.taper.kind, TaperKind::FunctionPair);
    EXPECT_EQ(gamma.value_text(-7), "0.10");
    EXPECT_EQ(gamma.value_text(kNaN), "nan");
}

// --- text to value -----------------------------------------------------------------

TEST(ParamSpec, TextToValueRoundsDecimalsCorrectlyToF32) {
    const ParamSpec s = ParamSpec::continuous("Any", -1e38f, 1e38f, 0);
    EXPECT_EQ(bits(*s.text_to_value("0.1")), bits(0.1f));
    EXPECT_EQ(*s.text_to_value("16777217"), 16777216.0f);  // tie: even
    EXPECT_EQ(*s.text_to_value("16777219"), 16777220.0f);  // tie: even
    EXPECT_EQ(*s.text_to_value("16777217.000000000000000000001"), 16777218.0f);
    EXPECT_EQ(*s.text_to_value("1.000000059604644775390625"), 1.0f);  // halfway to the next f32
    EXPECT_EQ(*s.text_to_value("1.000000059604644775390626"), std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(*s.text_to_value("70.71068"), std::bit_cast<float>(0x428D6BDEu));
    EXPECT_EQ(*s.text_to_value("-0000000000000000000000000000000000000000000000000012.5"), -12.5f);
    // Too small for f32: a signed zero.
    const std::string tiny = "0." + std::string(60, '0') + "1";
    EXPECT_EQ(bits(*s.text_to_value(tiny)), bits(0.0f));
    EXPECT_EQ(bits(*s.text_to_value("-" + tiny)), bits(-0.0f));
    EXPECT_EQ(*s.text_to_value("0." + std::string(44, '0') + "14"), 1e-45f);  // subnormal kept
    // Too large: none, even for a range that would clamp it.
    EXPECT_FALSE(s.text_to_value("1" + std::string(40, '0')).has_value());
    EXPECT_FALSE(s.text_to_value(std::string(100000, '9')).has_value());
}

TEST(ParamSpec, TextToValueTrimsUnicodeWhiteSpaceOnly) {
    const ParamSpec power = ParamSpec::toggle("Power", 0);
    EXPECT_EQ(power.text_to_value("\xE2\x80\x83On\xE2\x80\xA8"), 1.0f);  // em space, line separator
    EXPECT_EQ(power.text_to_value("\r\n\v\fon\x20"), 1.0f);
    EXPECT_EQ(power.text_to_value("\xC2\x85Off"), 0.0f);  // next line
    EXPECT_FALSE(power.text_to_value("\xE2\x80\x8BOn").has_value());  // zero-width space is not white space
    EXPECT_FALSE(power.text_to_value("On\xC2").has_value());           // truncated sequence
    EXPECT_FALSE(power.text_to_value("O n").has_value());
    // Only ASCII letters fold.
    constexpr std::string_view kLabels[] = {"\xC3\x84rger", "Gut"};  // "Ärger"
    const ParamSpec mood = ParamSpec::stepped("Mood", kLabels, 0);
    EXPECT_EQ(mood.text_to_value("\xC3\x84RGER"), 0.0f);
    EXPECT_FALSE(mood.text_to_value("\xC3\xA4rger").has_value());  // "ärger"
    EXPECT_EQ(mood.text_to_value("gUT"), 1.0f);
}

TEST(ParamSpec, InfinityIsReadOnlyThroughADisplayPair) {
    const ParamSpec gamma =
        ParamSpec::continuous("Gamma", -1, 1, 0).with_display({taper::pow10, taper::log10});
    EXPECT_EQ(gamma.text_to_value("-inf"), -1.0f);
    EXPECT_EQ(gamma.text_to_value("  -InF dB"), -1.0f);
    EXPECT_FALSE(gamma.text_to_value("inf").has_value());  // log10(inf) is infinite
    EXPECT_FALSE(gamma.text_to_value("- inf").has_value());
    EXPECT_FALSE(gamma.text_to_value("nan").has_value());
    const ParamSpec plain = ParamSpec::continuous("Plain", -1, 1, 0);
    EXPECT_FALSE(plain.text_to_value("-inf").has_value());
}

// --- id map -------------------------------------------------------------------------

ParamSpec spec(const char* name, uint32_t id) { return ParamSpec::continuous(name, 0, 1, 0).with_id(id); }

TEST(ParamIdMap, ReportsTheFirstSpecWithoutAnId) {
    const ParamSpec specs[] = {spec("A", 1), ParamSpec::continuous("B", 0, 1, 0), ParamSpec::continuous("C", 0, 1, 0)};
    auto map = ParamIdMap::make(specs);
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error(),
              "param 1 (\"B\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation and "
              "projects against it");
}

TEST(ParamIdMap, ReportsSharedIdsLowerIndexFirst) {
    std::vector<ParamSpec> specs;
    for (uint32_t i = 0; i < 12; ++i) specs.push_back(spec("", 100 + i));
    specs[3] = spec("Third", 5);
    specs[9] = spec("Ninth", 5);
    auto map = ParamIdMap::make(specs);
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error(), "params \"Third\" and \"Ninth\" share id 5. Param ids must be unique");

    // The first shared id in id order is reported, whatever the table order.
    const ParamSpec twice[] = {spec("Z1", 9), spec("A1", 2), spec("Z2", 9), spec("A2", 2)};
    EXPECT_EQ(ParamIdMap::make(twice).error(), "params \"A1\" and \"A2\" share id 2. Param ids must be unique");
}

TEST(ParamIdMap, FindsIdsInAnyTableOrder) {
    const ParamSpec specs[] = {spec("a", 40), spec("b", 7), spec("c", 0), spec("d", 0xFFFFFFFE), spec("e", 8)};
    auto map = ParamIdMap::make(specs);
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(map->index_of(40), 0u);
    EXPECT_EQ(map->index_of(7), 1u);
    EXPECT_EQ(map->index_of(0), 2u);
    EXPECT_EQ(map->index_of(0xFFFFFFFE), 3u);
    EXPECT_EQ(map->index_of(8), 4u);
    for (uint32_t missing : {1u, 6u, 9u, 39u, 41u, 0xFFFFFFFFu}) EXPECT_EQ(map->index_of(missing), std::nullopt);
    EXPECT_EQ(ParamIdMap().index_of(1), std::nullopt);
    auto empty = ParamIdMap::make({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->index_of(0), std::nullopt);
}

// --- value lists -----------------------------------------------------------------------

TEST(ParamValues, InitialValuesTakeTheFirstFiniteStoredValue) {
    const ParamSpec specs[] = {
        ParamSpec::continuous("A", 0, 10, 5).with_id(1),
        ParamSpec::continuous("B", 0, 10, 50).with_id(2),  // default out of range
        ParamSpec::toggle("C", 0).with_id(3),
        ParamSpec::continuous("D", 0, 10, 1).with_id(4),
    };
    const std::pair<uint32_t, float> stored[] = {
        {1, 20}, {1, 3}, {99, 4}, {3, 0.6f}, {4, kNaN}, {4, 2}, {3, 0},
    };
    EXPECT_EQ(initial_values(specs, stored), (std::vector<float>{10, 50, 1, 2}));
    EXPECT_EQ(default_values(specs), (std::vector<float>{5, 10, 0, 1}));
    const std::pair<uint32_t, float> only_nan[] = {{1, kNaN}, {4, -kInf}};
    EXPECT_EQ(initial_values(specs, only_nan), (std::vector<float>{5, 50, 0, 1}));
}

}  // namespace
