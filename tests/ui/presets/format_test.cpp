// The preset text: writer, reader, the compatibility check and the values it gives.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "product/params.h"
#include "ui/presets/lines.h"
#include "ui/presets/presets.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr ProductIdentity kMorvex{"Morvex", "0.3.1"};

// The writer puts lines in a fixed order: header, format, product, version, name, category,
// author, comment, then one line per value in the preset's own order. A value whose id is in the
// table gets a trailing note with the parameter's name, and for a stepped one the chosen label. Id
// 99 is not in the table, so its line has no note.
TEST(PresetText, WrittenLines) {
    Preset p;
    // Name and comment are written on one line. Runs of whitespace holding a line break become one
    // space and the ends are trimmed, so "  Deep\n  Bass \r\n" becomes "Deep Bass".
    p.name = "  Deep\n  Bass \r\n";
    p.product = "Morvex";
    p.version = "0.3.1";
    p.category = "   ";  // blank: not written
    p.author = "Kestro";
    p.comment = "line one\nline two";
    // Ids 1, 2 and 36 are in the table; 99 is not.
    p.values = {{1, 6.5f}, {2, 1.0f}, {36, 1.0f}, {99, 0.25f}};
    EXPECT_EQ(p.to_text(morvex::param_table()),
              "# corvane preset\n"
              "format = 1\n"
              "product = Morvex\n"
              "version = 0.3.1\n"
              "name = Deep Bass\n"
              "author = Kestro\n"
              "comment = line one line two\n"
              "p1 = 6.5  # Low Gain\n"
              "p2 = 1  # Low Auto Gain: On\n"
              "p36 = 1  # Stereo: Separate\n"
              "p99 = 0.25\n");
    // Without metadata: the name line alone, even empty.
    EXPECT_EQ(Preset{}.to_text({}), "# corvane preset\nformat = 1\nname = \n");
}

// Numbers are written in fixed notation with the fewest digits that read back to the same float,
// never in exponent form. So 1e20f becomes a 21-digit integer, and a subnormal near 1.5e-44
// becomes a string of zeros after the point.
TEST(PresetText, NumbersInTheirShortestPositionalForm) {
    struct Case {
        float v;
        const char* text;
    };
    // 16777217.0f already rounds to 16777216 as a literal, because a float holds a 24-bit
    // significand and 2^24 + 1 needs 25 bits. The case fixes that the writer prints the stored
    // value. -0.0f keeps its sign.
    const Case cases[] = {{0.1f, "0.1"},         {1e-7f, "0.0000001"}, {300.0f, "300"},    {-12.25f, "-12.25"},
                          {0.0001f, "0.0001"},   {1.0f, "1"},          {0.0f, "0"},        {-0.0f, "-0"},
                          {1e20f, "100000000000000000000"},            {16777217.0f, "16777216"},
                          {1.5e-44f, "0.000000000000000000000000000000000000000000015"},
                          {123.456f, "123.456"},       {-1e-3f, "-0.001"},
                          {3.4028235e38f, "340282350000000000000000000000000000000"}};
    // An empty table gives no notes. Each expected text is therefore the bare header, the format
    // line and an empty name line, then the p7 line.
    for (const Case& c : cases) {
        Preset p;
        p.values = {{7, c.v}};
        EXPECT_EQ(p.to_text({}), std::string("# corvane preset\nformat = 1\nname = \np7 = ") + c.text + "\n");
    }
}

// Every parameter at its minimum, default, maximum and odd values reads back bit for bit.
TEST(PresetText, RoundTripsEveryParameterBitForBit) {
    const ParamTable table = morvex::param_table();
    std::vector<float> probes;
    // For each parameter the probes are both bounds, the default, two interior points and the
    // neighbours one float step inside each bound. A writer that drops a last digit fails on those
    // neighbours.
    for (const ParamSpec& s : table) {
        for (float v : {s.min, s.default_value, s.max, s.min + (s.max - s.min) * 0.3137f,
                        std::nextafter(s.max, s.min), std::nextafter(s.min, s.max), s.min + (s.max - s.min) / 3})
            probes.push_back(v);
    }
    // Extremes no table holds: the largest finite magnitude, the smallest normal, the smallest
    // subnormal, -0, and values with no exact decimal form such as 0.1 and 2/3.
    for (float v : {1e-7f, 3.4028235e38f, -3.4028235e38f, 1.17549435e-38f, 1e-45f, 0.1f, 2.0f / 3.0f, -0.0f})
        probes.push_back(v);

    Preset out;
    // '#' and '=' inside a metadata value must survive a round trip. The reader splits only at the
    // first '=' and keeps hashes in metadata.
    out.name = "Everything # with a hash = and an equals";
    out.product = "Morvex";
    out.version = "0.3.1";
    out.category = "Bass";
    out.author = "Ana \xC3\x91";
    // This text is written after "comment = ", so its leading '#' does not turn the line into a
    // comment line.
    out.comment = "# not a comment";
    // Probe i goes to the id at table position i modulo the table size, so ids repeat. The reader
    // keeps repeated ids in file order, which the index-by-index check below relies on.
    for (size_t i = 0; i < probes.size(); ++i) out.values.emplace_back(table[i % table.size()].id, probes[i]);
    // Writing with the table adds a note after each value line, and the reader must drop it again.
    const auto in = Preset::parse(out.to_text(table));
    ASSERT_TRUE(in) << in.error();
    EXPECT_EQ(in->name, out.name);
    EXPECT_EQ(in->product, out.product);
    EXPECT_EQ(in->version, out.version);
    EXPECT_EQ(in->category, out.category);
    EXPECT_EQ(in->author, out.author);
    EXPECT_EQ(in->comment, out.comment);
    ASSERT_EQ(in->values.size(), out.values.size());
    for (size_t i = 0; i < out.values.size(); ++i) {
        EXPECT_EQ(in->values[i].first, out.values[i].first);
        // Comparing bit patterns tells -0 from 0, which == treats as equal, and catches a float
        // one step off.
        EXPECT_EQ(std::bit_cast<uint32_t>(in->values[i].second), std::bit_cast<uint32_t>(out.values[i].second))
            << "value " << out.values[i].second;
    }
}

// Keys are lower-case and exact, and values follow the first '='. A malformed line is quoted
// without its trailing "# ..." text, and the first error ends the read. The format line may come
// anywhere and is accepted when its digits mean 1. 4294967297 is 2^32 + 1, so a reader keeping
// only 32 bits would see 1; that case is refused. An id after 'p' takes a leading '+' or zeros but
// not '-', and an id of 2^32 makes an unknown key.
TEST(PresetText, ReaderRules) {
    struct Case {
        const char* name;
        const char* text;
        const char* want;  // the name parsed, or the error
    };
    const Case cases[] = {
        {"a name alone", "name = x", "x"},
        {"a hash inside a name", "name = a # b", "a # b"},
        {"commented out", "# name = x", "no `name = ...` line"},
        {"a later name wins", "name = one\nname = two\n", "two"},
        {"blank and comment lines", "\n   \n# hello\n\tname = x  \n\n", "x"},
        {"CRLF", "format = 1\r\nname = x\r\n", "x"},
        {"empty name", "name =", ""},
        {"no name", "format = 1\np1 = 2\n", "no `name = ...` line"},
        {"empty text", "", "no `name = ...` line"},
        {"no equals", "name = x\nbogus line # c\n", "line 2: expected `key = value`, found \"bogus line\""},
        {"format 2", "format = 2\nname = x", "line 1: preset format \"2\" is not supported (this build reads format 1)"},
        {"format -1", "name = x\nformat = -1", "line 2: preset format \"-1\" is not supported (this build reads format 1)"},
        {"format +1", "format = +1\nname = x", "x"},
        {"format 01", "format = 01\nname = x", "x"},
        {"format empty", "format =\nname = x", "line 1: preset format \"\" is not supported (this build reads format 1)"},
        {"format huge", "format = 4294967297\nname = x",
         "line 1: preset format \"4294967297\" is not supported (this build reads format 1)"},
        {"format anywhere", "name = x\np1 = 2\nformat = 1", "x"},
        {"p+7", "name = x\np+7 = 1", "x"},
        {"p007", "name = x\np007 = 1", "x"},
        {"p-7", "name = x\np-7 = 1",
         "line 2: unknown key \"p-7\" (expected `format`, `product`, `version`, `name`, `category`, `author`, "
         "`comment` or `p<id>`)"},
        {"p alone", "p = 1\nname = x",
         "line 1: unknown key \"p\" (expected `format`, `product`, `version`, `name`, `category`, `author`, "
         "`comment` or `p<id>`)"},
        {"p+", "p+ = 1",
         "line 1: unknown key \"p+\" (expected `format`, `product`, `version`, `name`, `category`, `author`, "
         "`comment` or `p<id>`)"},
        {"id too big", "p4294967296 = 1",
         "line 1: unknown key \"p4294967296\" (expected `format`, `product`, `version`, `name`, `category`, "
         "`author`, `comment` or `p<id>`)"},
        {"capitals", "Name = x",
         "line 1: unknown key \"Name\" (expected `format`, `product`, `version`, `name`, `category`, `author`, "
         "`comment` or `p<id>`)"},
        {"empty key", " = 3",
         "line 1: unknown key \"\" (expected `format`, `product`, `version`, `name`, `category`, `author`, "
         "`comment` or `p<id>`)"},
        {"comma", "name = x\np7 = 1,5", "line 2: \"1,5\" is not a number"},
        {"empty value", "p7 =", "line 1: \"\" is not a number"},
        {"a dot alone", "p7 = .", "line 1: \".\" is not a number"},
        {"exponent without digits", "p7 = 1e", "line 1: \"1e\" is not a number"},
        {"hex", "p7 = 0x10", "line 1: \"0x10\" is not a number"},
        {"two signs", "p7 = +-1", "line 1: \"+-1\" is not a number"},
        {"infinite words only", "p7 = infin", "line 1: \"infin\" is not a number"},
        {"nan(...)", "p7 = nan(1)", "line 1: \"nan(1)\" is not a number"},
        {"the first error ends it", "p7 = x\nformat = 9", "line 1: \"x\" is not a number"},
    };
    // The name on success and the error text on failure are compared against one column, so a case
    // can expect either.
    for (const Case& c : cases) {
        auto p = Preset::parse(c.text);
        EXPECT_EQ(p ? p->name : p.error(), c.want) << c.name;
    }
}

// A preset saved by an editor that writes a UTF-8 byte-order mark first.
TEST(PresetText, AByteOrderMarkAtTheStartIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // the name parsed, or the error
    };
    const Case cases[] = {
        {"before the header", bom + "# corvane preset\nformat = 1\nname = Hand made\np1 = 2\n", "Hand made"},
        {"before the name line", bom + "name = x\n", "x"},
        {"lines still counted from it", bom + "name = x\nbogus\n", "line 2: expected `key = value`, found \"bogus\""},
        {"a mark alone", bom, "no `name = ...` line"},
    };
    for (const Case& c : cases) {
        auto p = Preset::parse(c.text);
        EXPECT_EQ(p ? p->name : p.error(), c.want) << c.name;
    }
}

// A bad line of any length is quoted as its first 64 characters and an ellipsis, so the
// message (and the status text made from it) stays a line long; a name or comment beyond
// 16 KiB and values beyond 4096 are refused.
TEST(PresetText, BadLinesAreQuotedAsShortExcerptsAndHugeTextsRefused) {
    // A line of 60000 characters, and the 64-character excerpt that messages must quote from it
    // before an ellipsis.
    const std::string line(60000, 'x'), dots(64, 'x');
    std::string many_values;
    // One value line more than the limit. Each line is 7 bytes, so a prefix of 4096 × 7 bytes
    // holds exactly 4096 of them.
    for (size_t i = 0; i <= Preset::kMaxValues; ++i) many_values += "p1 = 2\n";
    std::string e_acute;
    // 70 two-byte characters, 140 bytes in all. The excerpt keeps 64 characters, which is 128
    // bytes, so cutting by bytes would give a different quote.
    for (int i = 0; i < 70; ++i) e_acute += "\xC3\xA9";
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"a long line without '='", "name = n\n" + line, "line 2: expected `key = value`, found \"" + dots + "\u2026\""},
        {"a long value", "p1 = " + line, "line 1: \"" + dots + "\u2026\" is not a number"},
        {"a long key", line + " = 1", "line 1: unknown key \"" + dots + "\u2026\" " +
                                           "(expected `format`, `product`, `version`, `name`, `category`, `author`, "
                                           "`comment` or `p<id>`)"},
        {"a long format", "format = " + line, "line 1: preset format \"" + dots + "\u2026\" is not supported " +
                                                  "(this build reads format 1)"},
        {"64 characters are quoted whole", "p1 = " + dots, "line 1: \"" + dots + "\" is not a number"},
        {"characters, not bytes", "p1 = " + e_acute,
         "line 1: \"" + e_acute.substr(0, 128) + "\u2026\" is not a number"},
        {"a name of 16 KiB", "name = " + std::string(Preset::kMaxTextBytes, 'n'), std::string(Preset::kMaxTextBytes, 'n')},
        {"a byte more", "name = " + std::string(Preset::kMaxTextBytes + 1, 'n'), "line 1: the name is longer than 16 KiB"},
        {"a long comment", "name = n\ncomment = " + line, "line 2: the comment is longer than 16 KiB"},
        {"comment lines are not counted", "name = n\n# " + line + "\n# " + line, "n"},
        {"4096 values", "name = n\n" + many_values.substr(0, 4096 * 7), "n"},
        {"one more", "name = n\n" + many_values, "line 4098: a preset holds at most 4096 values"},
        // Lines longer than the readers look: refused at their number as their start reads.
        {"a name line of 16 MiB", "name = n\nname = " + std::string(size_t(16) << 20, 'n'),
         "line 2: the name is longer than 16 KiB"},
        {"a comment line beyond the look", "name = n\n# " + std::string(lines::kMaxLineBytes, 'c'),
         lines::too_long_message(2)},
        {"a comment beyond the look after a value", "name = n\np1 = 1 # " + std::string(lines::kMaxLineBytes, 'c'),
         lines::too_long_message(2)},
        {"a line of 31 MiB without an end", std::string(size_t(31) << 20, 'x'),
         "line 1: expected `key = value`, found \"" + dots + "\u2026\""},
    };
    for (const Case& c : cases) {
        auto p = Preset::parse(c.text);
        EXPECT_EQ(p ? p->name : p.error(), c.want) << c.name;
    }
    // The most the reader takes, written again (with every value annotated), reads back.
    const auto most = Preset::parse("name = n\ncomment = " + std::string(Preset::kMaxTextBytes, 'c') + "\n" +
                                    many_values.substr(0, 4096 * 7));
    ASSERT_TRUE(most) << most.error();
    // Writing with the table adds a note to every value line, making each line longer than the one
    // read. The result must still parse and equal the preset read first.
    const auto again = Preset::parse(most->to_text(morvex::param_table()));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *most);

    // Messages from the compatibility check cut long product and version texts to the same
    // 64-character excerpt.
    EXPECT_EQ(Preset::check_compatible(kMorvex, line, "0.3.1").error(), "it is a " + dots + "\u2026 preset, not Morvex");
    EXPECT_EQ(Preset::check_compatible(kMorvex, std::nullopt, line).error(),
              "its version \u201c" + dots + "\u2026\u201d isn't major.minor.patch");
    // "0.4.0-" + line parses as 0.4, a different minor. The quoted version is cut at 64 characters
    // in all, so after its first six characters 58 of the x's remain.
    EXPECT_EQ(Preset::check_compatible(kMorvex, std::nullopt, "0.4.0-" + line).error(),
              "it was made by Morvex 0.4.0-" + dots.substr(6) + "\u2026; this is 0.3.1, which reads 0.3.x");
}

// Accepted forms are an optional sign, a missing digit on either side of the point, exponents, and
// inf or Infinity in any case. Results round to the nearest float: too large becomes ±inf, and too
// small becomes ±0 with its sign kept. 16777217 lies halfway between 2^24 and 2^24 + 2 and rounds
// to the even 16777216. 1.4e-45 reads as the smallest subnormal.
TEST(PresetText, NumberSyntax) {
    struct Case {
        const char* text;
        float want;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"0.5", 0.5f},   {"1e3", 1000.0f}, {"1E+3", 1000.0f}, {"-2.5e-1", -0.25f}, {"+4", 4.0f},
        {".5", 0.5f},    {"5.", 5.0f},     {"007", 7.0f},     {"-0", -0.0f},       {"inf", inf},
        {"-Infinity", -inf}, {"1e39", inf}, {"-1e400", -inf},  {"1e-50", 0.0f},     {"-1e-999999999", -0.0f},
        {"0.00000000000000000000000000000000000000000000000000001", 0.0f},
        {"100000000000000000000000000000000000000000000000000000000", inf},
        {"0.1", 0.1f},   {"16777217", 16777216.0f}, {"3.4028235e38", 3.4028235e38f}, {"1.4e-45", 1e-45f},
    };
    for (const Case& c : cases) {
        // The trailing " # note" is dropped before the number is read.
        const auto p = Preset::parse(std::string("name = x\np7 = ") + c.text + " # note");
        ASSERT_TRUE(p) << c.text << ": " << p.error();
        ASSERT_EQ(p->values.size(), 1u);
        EXPECT_EQ(std::bit_cast<uint32_t>(p->values[0].second), std::bit_cast<uint32_t>(c.want)) << c.text;
    }
    // NaN is read in any case and with a sign, although "nan(1)" is refused.
    const auto nan = Preset::parse("name = x\np7 = NaN\np8 = -nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->values[0].second));
    EXPECT_TRUE(std::isnan(nan->values[1].second));
}

// Spaces around '=' are optional, and an empty value gives an empty string rather than no value. A
// value runs from the first '=' to the end of its line.
TEST(PresetText, ValuesAndMetadataAsRead) {
    const auto q = Preset::parse("name = n\ncategory=Lead\nauthor =\ncomment = two = signs\np3 = 0.5 # c\np3 = 2\np1 = 4\n");
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(q->category, "Lead");
    EXPECT_EQ(q->author, "");
    EXPECT_EQ(q->comment, "two = signs");
    EXPECT_EQ(q->product, std::nullopt);
    // Repeated ids are kept in file order; values_for decides between them later.
    EXPECT_THAT(q->values, ElementsAre(Pair(3u, 0.5f), Pair(3u, 2.0f), Pair(1u, 4.0f)));
    // A metadata value keeps a trailing '#' text, unlike a value line.
    EXPECT_EQ(Preset::parse("name = n\nversion = 0.3.1 # kept")->version, "0.3.1 # kept");
}

// Products are compared after trimming and regardless of case. Versions must share major and minor
// with the identity; patch and any suffix are ignored. A missing version counts as 0.1.0, a
// missing product passes, and an identity whose own version does not parse reads as 0.0.x.
TEST(PresetText, Compatibility) {
    struct Case {
        const char* name;
        std::optional<std::string> product, version;
        const char* want;  // "" for success
        ProductIdentity identity = kMorvex;
    };
    const Case cases[] = {
        {"same", "Morvex", "0.3.1", ""},
        {"product in other case", " morvex ", "0.3.7", ""},
        {"another patch", std::nullopt, "0.3.0-beta+2", ""},
        {"another product", "Corvane", "0.3.1", "it is a Corvane preset, not Morvex"},
        {"another minor", "Morvex", "0.4.0", "it was made by Morvex 0.4.0; this is 0.3.1, which reads 0.3.x"},
        {"no version", "Morvex", std::nullopt, "it was made by Morvex 0.1.0; this is 0.3.1, which reads 0.3.x"},
        {"nothing, for a 0.1 build", std::nullopt, std::nullopt, "", ProductIdentity{"Morvex", "0.1.9"}},
        {"unreadable version", std::nullopt, " 1.2 ", "its version \xE2\x80\x9C" "1.2\xE2\x80\x9D isn't major.minor.patch"},
        {"own version unreadable", std::nullopt, "0.0.5", "", ProductIdentity{"Morvex", "dev"}},
        {"own version unreadable, other", std::nullopt, "1.0.0",
         "it was made by Morvex 1.0.0; this is dev, which reads 0.0.x", ProductIdentity{"Morvex", "dev"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Preset::check_compatible(c.identity, c.product, c.version).error(), c.want) << c.name;
    }
}

// parse_version trims spaces and takes major and minor from three leading numbers. The separators
// may be '.', '-' or '+', and further parts are ignored. An empty part, a leading sign, a letter
// or fewer than three numbers fail it. Each number must fit 64 bits: UINT64_MAX reads, one more
// does not.
TEST(PresetText, Versions) {
    using V = std::optional<std::pair<uint64_t, uint64_t>>;
    struct Case {
        const char* text;
        V want;
    };
    const Case cases[] = {
        {"1.2.3", V({1, 2})},     {"1.2.3-beta", V({1, 2})}, {"1-2+3", V({1, 2})},     {" 10.20.30.40 ", V({10, 20})},
        {"1.2", std::nullopt},    {"1..2.3", std::nullopt},  {"1.2.x", std::nullopt},  {"+1.2.3", std::nullopt},
        {"a.b.c", std::nullopt},  {"", std::nullopt},        {"18446744073709551615.0.0", V({UINT64_MAX, 0})},
        {"18446744073709551616.0.0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

// values_for gives one value per table position, starting from each default; the checks below take
// position i to hold id i + 1. For each id the first pair wins. Values are clamped to their range
// and stepped ones rounded, while NaN, infinite values and unknown ids leave the defaults alone.
TEST(PresetText, ValuesForTheTable) {
    const ParamTable table = morvex::param_table();
    Preset p;
    p.values = {{1, 50.0f},                                            // Low Gain 0..20: clamped
                {4, 7.25f},                                            // Low Bit Depth
                {4, 9.0f},                                             // a second pair for it: ignored
                {36, 1.4f},                                            // Stereo: rounded to 1
                {38, std::numeric_limits<float>::quiet_NaN()},         // never reaches the model
                {12, std::numeric_limits<float>::infinity()},          // nor this
                {999, 3.0f}};                                          // not in the table
    const auto v = p.values_for(table);
    ASSERT_EQ(v.size(), table.size());
    // 50 is clamped to the top of the 0..20 range.
    EXPECT_EQ(v[0], 20.0f);
    EXPECT_EQ(v[3], 7.25f);
    EXPECT_EQ(v[35], 1.0f);
    // The NaN for id 38 leaves position 37 at its default, and the infinite value for id 12 does
    // the same at position 11.
    EXPECT_EQ(v[37], table[37].default_value);
    EXPECT_EQ(v[11], table[11].default_value);
    // Id 2 has no pair at all, so it keeps its default.
    EXPECT_EQ(v[1], table[1].default_value);
    // A preset of only a name gives every default.
    const auto init = Preset::parse("name = x")->values_for(table);
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(init[i], table[i].default_value) << i;
}

// A run of whitespace that holds a CR or LF becomes one space, while other runs, like the double
// space, stay. The ends are trimmed, so text of whitespace alone becomes empty.
TEST(PresetText, OneLineForm) {
    EXPECT_EQ(normalize_whitespace("  a \n\n b  c \r d\r\n"), "a b  c d");
    EXPECT_EQ(normalize_whitespace(" \n \r "), "");
    EXPECT_EQ(normalize_whitespace("x"), "x");
}

}  // namespace
