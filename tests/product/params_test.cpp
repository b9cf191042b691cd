#include "product/params.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using morvex::param_table;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const ParamSpec& by_name(std::string_view name) {
    for (const ParamSpec& s : param_table()) {
        if (s.name == name) return s;
    }
    throw std::runtime_error("no param " + std::string(name));
}

struct Row {
    const char* name;
    ParamKind kind;
    std::vector<std::string_view> labels;  // as the user sees them
    const char* unit;
    float min, max, def;
    TaperKind taper;
    uint32_t mid_bits;
    int decimals;
};

std::vector<Row> band_rows(const char* band, float on, float decay) {
    auto n = [&](const char* slot) { return std::string(band) + " " + slot; };
    static std::vector<std::string> names;  // keeps the c_str()s alive
    const char* slots[] = {"Gain", "Auto Gain", "Gamma", "Bit Depth", "Smoothing", "Crush Mode",
                           "Mix",  "Level",     "On",    "Detect",    "Decay"};
    names.reserve(64);
    std::vector<const char*> nm;
    for (const char* s : slots) nm.push_back(names.emplace_back(n(s)).c_str());
    const uint32_t kFour = std::bit_cast<uint32_t>(4.0f), kTwenty = std::bit_cast<uint32_t>(20.0f);
    return {
        {nm[0], ParamKind::Continuous, {}, "dB", 0, 20, 0, TaperKind::Linear, 0, 1},
        {nm[1], ParamKind::Toggle, {"Off", "On"}, "", 0, 1, 1, TaperKind::Linear, 0, 0},
        {nm[2], ParamKind::Continuous, {}, "", -1, 1, 0, TaperKind::FunctionPair, 0, 2},
        {nm[3], ParamKind::Continuous, {}, "bits", 1, 16, 4, TaperKind::Skew, kFour, 1},
        {nm[4], ParamKind::Continuous, {}, "%", 0, 100, 0, TaperKind::Skew, kTwenty, 0},
        {nm[5], ParamKind::Toggle, {"Asymmetric", "Symmetric"}, "", 0, 1, 0, TaperKind::Linear, 0, 0},
        {nm[6], ParamKind::Continuous, {}, "%", 0, 100, 100, TaperKind::Linear, 0, 0},
        {nm[7], ParamKind::Continuous, {}, "dB", -24, 12, 0, TaperKind::Linear, 0, 1},
        {nm[8], ParamKind::Toggle, {"Off", "On"}, "", 0, 1, on, TaperKind::Linear, 0, 0},
        {nm[9], ParamKind::Toggle, {"Peak", "Range"}, "", 0, 1, 1, TaperKind::Linear, 0, 0},
        {nm[10], ParamKind::Continuous, {}, "ms", 1, 5000, decay, TaperKind::Skew, 0x428D6BDE, 0},
    };
}

std::vector<Row> expected_table() {
    std::vector<Row> rows;
    for (auto& r : band_rows("Low", 0, 300)) rows.push_back(r);
    for (auto& r : band_rows("Mid", 1, 115)) rows.push_back(r);
    for (auto& r : band_rows("High", 1, 40)) rows.push_back(r);
    rows.push_back({"Low Xover", ParamKind::Continuous, {}, "Hz", 40, 1000, 200, TaperKind::Skew,
                    std::bit_cast<uint32_t>(200.0f), 0});
    rows.push_back({"High Xover", ParamKind::Continuous, {}, "Hz", 500, 12000, 2500, TaperKind::Skew, 0x451917D7, 0});
    rows.push_back({"Stereo", ParamKind::Choice, {"Mono", "Separate", "Linked"}, "", 0, 2, 2, TaperKind::Linear, 0, 0});
    rows.push_back({"Mix", ParamKind::Continuous, {}, "%", 0, 100, 100, TaperKind::Linear, 0, 0});
    rows.push_back({"Solo", ParamKind::Choice, {"Off", "Low", "Mid", "High"}, "", 0, 3, 0, TaperKind::Linear, 0, 0});
    return rows;
}

TEST(ParamTable, EveryRowMatchesTheProductDescription) {
    auto table = param_table();
    auto rows = expected_table();
    ASSERT_EQ(table.size(), 38u);
    ASSERT_EQ(rows.size(), 38u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ParamSpec& s = table[i];
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(s.name, r.name);
        EXPECT_EQ(s.id, i + 1);
        EXPECT_TRUE(s.automatable);
        EXPECT_EQ(s.kind, r.kind);
        ASSERT_EQ(s.label_count(), r.labels.size());
        for (size_t l = 0; l < r.labels.size(); ++l) EXPECT_EQ(s.label(l), r.labels[l]);
        EXPECT_EQ(s.unit, r.unit);
        EXPECT_EQ(s.min, r.min);
        EXPECT_EQ(s.max, r.max);
        EXPECT_EQ(s.default_value, r.def);
        EXPECT_EQ(s.taper.kind, r.taper);
        if (r.taper == TaperKind::Skew) {
            EXPECT_EQ(std::bit_cast<uint32_t>(s.taper.mid), r.mid_bits);
        }
        EXPECT_EQ(s.display.has_value(), r.taper == TaperKind::FunctionPair);
        EXPECT_EQ(s.decimals, r.decimals);
    }
}

TEST(ParamTable, IndicesFollowBandTimesElevenPlusSlot) {
    auto t = param_table();
    EXPECT_EQ(t[morvex::band_param(1, morvex::kSlotDecay)].name, "Mid Decay");
    EXPECT_EQ(t[morvex::band_param(2, morvex::kSlotOn)].name, "High On");
    EXPECT_EQ(t[morvex::kParamLowXover].name, "Low Xover");
    EXPECT_EQ(t[morvex::kParamSolo].name, "Solo");
}

TEST(ParamTable, ProductConstants) {
    EXPECT_STREQ(morvex::kPluginId, "labs.kestro.morvex");
    EXPECT_STREQ(morvex::kName, "Morvex");
    EXPECT_STREQ(morvex::kVendor, "Kestro Labs");
    EXPECT_STREQ(morvex::kVersion, "0.3.1");
    EXPECT_STREQ(morvex::kUrl, "");
    EXPECT_STREQ(morvex::kManualUrl, "");
    EXPECT_STREQ(morvex::kSupportUrl, "");
    EXPECT_STREQ(morvex::kDescription, "");
    ASSERT_EQ(morvex::kFeatures.size(), 3u);
    EXPECT_STREQ(morvex::kFeatures[0], "audio-effect");
    EXPECT_STREQ(morvex::kFeatures[1], "distortion");
    EXPECT_STREQ(morvex::kFeatures[2], "stereo");
}

TEST(ParamTable, SkewRowsPutTheirMidAtHalfTravelAndEndsAtTheRange) {
    int skew_rows = 0;
    for (const ParamSpec& s : param_table()) {
        if (s.taper.kind != TaperKind::Skew) continue;
        SCOPED_TRACE(std::string(s.name));
        ++skew_rows;
        EXPECT_FLOAT_EQ(s.denormalize(0.5f), s.taper.mid);
        EXPECT_FLOAT_EQ(s.normalize(s.taper.mid), 0.5f);
        EXPECT_EQ(s.denormalize(0.0f), s.min);
        EXPECT_EQ(s.denormalize(1.0f), s.max);
    }
    EXPECT_EQ(skew_rows, 3 * 3 + 2);
    EXPECT_FLOAT_EQ(by_name("Low Decay").denormalize(0.5f), 70.71068f);
    EXPECT_FLOAT_EQ(by_name("High Xover").denormalize(0.5f), 2449.49f);
}

TEST(ParamTable, EveryRowReachesItsRangeEnds) {
    for (const ParamSpec& s : param_table()) {
        SCOPED_TRACE(std::string(s.name));
        EXPECT_EQ(s.denormalize(0.0f), s.min);
        EXPECT_EQ(s.denormalize(1.0f), s.max);
        EXPECT_EQ(s.denormalize(-3.0f), s.min);
        EXPECT_EQ(s.denormalize(7.0f), s.max);
        EXPECT_EQ(s.normalize(s.min), 0.0f);
        EXPECT_EQ(s.normalize(s.max), 1.0f);
    }
}

TEST(ParamTable, NormalizeUndoesDenormalizeOnEveryContinuousRow) {
    for (const ParamSpec& s : param_table()) {
        if (s.is_stepped()) continue;
        SCOPED_TRACE(std::string(s.name));
        for (int k = 0; k <= 1000; ++k) {
            float t = static_cast<float>(k) / 1000.0f;
            EXPECT_NEAR(s.normalize(s.denormalize(t)), t, 4e-7f) << "t = " << t;
        }
    }
}

TEST(ParamTable, SmoothingStartsAtZeroAndEndsAtOne) {
    const ParamSpec& s = by_name("Low Smoothing");
    EXPECT_EQ(s.normalize(0.0f), 0.0f);
    EXPECT_EQ(s.normalize(100.0f), 1.0f);
    EXPECT_EQ(s.denormalize(0.0f), 0.0f);
}

TEST(ParamTable, SteppedRowsLandOnWholeNumbers) {
    const ParamSpec& solo = by_name("Solo");
    EXPECT_EQ(solo.denormalize(0.5f), 2.0f);  // 1.5 rounds away from zero
    EXPECT_EQ(solo.denormalize(0.16f), 0.0f);
    EXPECT_EQ(solo.denormalize(0.17f), 1.0f);
    EXPECT_EQ(by_name("Stereo").sanitize(1.5f), 2.0f);
    EXPECT_EQ(by_name("Stereo").sanitize(-0.4f), -0.0f);
    EXPECT_EQ(by_name("Low On").denormalize(0.5f), 1.0f);
}

TEST(ParamTable, DenormalizeOfNaNIsNaNOnEveryRow) {
    for (const ParamSpec& s : param_table()) {
        SCOPED_TRACE(std::string(s.name));
        EXPECT_TRUE(std::isnan(s.denormalize(kNaN)));
        EXPECT_TRUE(std::isnan(s.sanitize(kNaN)));
    }
}

struct TextCase {
    const char* param;
    float value;
    const char* text;
};

TEST(ParamTable, ValueTexts) {
    const TextCase cases[] = {
        {"Low Gain", 0, "0.0 dB"},
        {"Low Bit Depth", 4, "4.0 bits"},
        {"Low Decay", 300, "300 ms"},
        {"Low Gamma", 0, "1.00"},
        {"Low Gamma", -1, "0.10"},
        {"Low Gamma", 1, "10.00"},
        {"Low Gamma", 3, "10.00"},  // clamped before the display mapping
        {"Stereo", 2, "Linked"},
        {"Stereo", 1.4f, "Separate"},
        {"Stereo", 9, "Linked"},
        {"Solo", -2, "Off"},
        {"Low Auto Gain", 1, "On"},
        {"Low Crush Mode", 0, "Asymmetric"},
        {"Low Detect", 1, "Range"},
        {"Low Gain", 25, "25.0 dB"},  // no clamp without a display pair
        {"Low Smoothing", 12.5f, "12 %"},
        {"Low Smoothing", 13.5f, "14 %"},
        {"Low Smoothing", 0.5f, "0 %"},
        {"Low Level", -0.05f, "-0.1 dB"},  // -0.0500000007 lies beyond the tie
        {"Low Level", 0.25f, "0.2 dB"},
        {"Low Level", 0.75f, "0.8 dB"},
        {"Low Level", -0.0f, "-0.0 dB"},
        {"Low Level", -0.04f, "-0.0 dB"},
        {"High Xover", 12000, "12000 Hz"},
        {"Low Gain", 1e9f, "1000000000.0 dB"},
        {"Low On", kNaN, "Off"},
        {"Low Crush Mode", kNaN, "Asymmetric"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(by_name(c.param).value_text(c.value), c.text) << c.param << " at " << c.value;
    }
}

struct ParseCase {
    const char* param;
    const char* text;
    std::optional<float> want;
};

TEST(ParamTable, TextsThatParse) {
    const ParseCase cases[] = {
        {"Low Gain", "12 dB", 12.0f},
        {"Low Gain", "12.5dB", 12.5f},
        {"Low Gain", "+3", 3.0f},
        {"Low Gain", ".5", 0.5f},
        {"Low Gain", "5.", 5.0f},
        {"Low Gain", "99", 20.0f},
        {"Low Level", "  -30", -24.0f},
        {"Low Level", "\t-3.25 dB\n", -3.25f},
        {"Low Decay", "1e3", 1.0f},  // the exponent is not read
        {"Low Decay", "250ms", 250.0f},
        {"Low On", "on", 1.0f},
        {"Low On", "ON", 1.0f},
        {"Low On", " On ", 1.0f},
        {"Low On", "off", 0.0f},
        {"Low On", "1", 1.0f},
        {"Low On", "0.7", 1.0f},
        {"Low Detect", "range", 1.0f},
        {"Low Detect", "1", 1.0f},
        {"Low Detect", "PEAK", 0.0f},
        {"Low Crush Mode", "1", 1.0f},
        {"Low Crush Mode", "symmetric", 1.0f},
        {"Stereo", "linked", 2.0f},
        {"Stereo", "\xC2\xA0mono\xE3\x80\x80", 0.0f},  // no-break space, ideographic space
        {"Stereo", "5", 2.0f},
        {"Solo", "mid", 2.0f},
        {"Low Gamma", "0", -1.0f},
        {"Low Gamma", "-inf", -1.0f},
        {"Low Gamma", "-INFINITY", -1.0f},
        {"Low Gamma", "10", 1.0f},
        {"Low Gamma", "1", 0.0f},
        {"Low Gamma", "1inf", 0.0f},  // a number before "inf" is read as the number
    };
    for (const ParseCase& c : cases) {
        auto got = by_name(c.param).text_to_value(c.text);
        ASSERT_TRUE(got.has_value()) << c.param << " '" << c.text << "'";
        EXPECT_FLOAT_EQ(*got, *c.want) << c.param << " '" << c.text << "'";
    }
    auto gamma = by_name("Low Gamma").text_to_value("2");
    ASSERT_TRUE(gamma);
    EXPECT_FLOAT_EQ(*gamma, 0.30103f);
}

TEST(ParamTable, TextsThatGiveNone) {
    const ParseCase cases[] = {
        {"Low Gain", "", std::nullopt},
        {"Low Gain", ".", std::nullopt},
        {"Low Gain", "+", std::nullopt},
        {"Low Gain", "-", std::nullopt},
        {"Low Gain", "1.2.3", std::nullopt},
        {"Low Gain", "dB", std::nullopt},
        {"Low Gain", "inf", std::nullopt},
        {"Low Gain", "nan", std::nullopt},
        {"Low Gain", "--1", std::nullopt},
        {"Low Gain", "+-1", std::nullopt},
        {"Low Gain", "1000000000000000000000000000000000000000000000000000", std::nullopt},  // beyond f32
        {"Low Gamma", "inf", std::nullopt},
        {"Low Gamma", "+inf", std::nullopt},
        {"Low Gamma", "in", std::nullopt},
        {"Low On", "onn", std::nullopt},
        {"Low On", "yes", std::nullopt},
        {"Stereo", "linked!", std::nullopt},
        {"Stereo", "\xC0 mono", std::nullopt},  // an invalid byte is not white space
    };
    for (const ParseCase& c : cases) {
        auto got = by_name(c.param).text_to_value(c.text);
        EXPECT_FALSE(got.has_value()) << c.param << " '" << c.text << "' gave " << got.value_or(0);
    }
}

TEST(ParamTable, EveryValueTextReadsBackToItsValue) {
    for (const ParamSpec& s : param_table()) {
        SCOPED_TRACE(std::string(s.name));
        for (int k = 0; k <= 20; ++k) {
            float v = s.denormalize(static_cast<float>(k) / 20.0f);
            auto back = s.text_to_value(s.value_text(v));
            ASSERT_TRUE(back.has_value()) << s.value_text(v);
            // The text is rounded to the row's decimals (Gamma's through the display).
            float tolerance = s.display ? 0.025f : 0.5f * std::pow(10.0f, -static_cast<float>(s.decimals)) + 1e-4f;
            EXPECT_NEAR(*back, v, tolerance) << s.value_text(v);
        }
    }
}

TEST(ParamTable, IdMapFindsEveryStableId) {
    auto map = ParamIdMap::make(param_table());
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(map->index_of(0), std::nullopt);
    EXPECT_EQ(map->index_of(39), std::nullopt);
    EXPECT_EQ(map->index_of(kNoParamId), std::nullopt);
    EXPECT_EQ(map->index_of(1), 0u);
    EXPECT_EQ(map->index_of(38), 37u);
    for (uint32_t id = 1; id <= 38; ++id) EXPECT_EQ(map->index_of(id), id - 1);
}

TEST(ParamTable, DefaultValuesAreTheTableDefaults) {
    auto values = default_values(param_table());
    ASSERT_EQ(values.size(), 38u);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], param_table()[i].default_value);
    EXPECT_EQ(values[morvex::band_param(0, morvex::kSlotOn)], 0.0f);
    EXPECT_EQ(values[morvex::band_param(1, morvex::kSlotOn)], 1.0f);
    EXPECT_EQ(values[morvex::band_param(1, morvex::kSlotDecay)], 115.0f);
    EXPECT_EQ(values[morvex::band_param(2, morvex::kSlotDecay)], 40.0f);
}

}  // namespace
