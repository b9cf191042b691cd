/*
 * Tests the state blob codec and the save and load paths of a running instance. The first group
 * builds blobs byte by byte with Blob and checks what StateBlob::decode returns: a DecodedState,
 * or a StateError for each kind of damage. It also checks how encode cuts texts to fit the size
 * and count bounds. The fixture group drives the instance's state extension through the test
 * host's chunked streams. It checks what reaches the host log, rescans, flush requests, the editor
 * state and the engine, and checks that a failed load leaves the instance unchanged.
 */
#include "plugin/state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "plugin/plugin.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"

namespace {

using testhost::Host;
using testhost::InStream;
using testhost::OutStream;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::pair<std::string, std::string>>;

// A blob written field by field, so a test can damage any of them.
struct Blob {
    // Raw bytes in write order; each builder method appends and returns *this so fields chain.
    Bytes b;
    // Writes exactly four bytes, so a test can pass a wrong magic of the same length.
    Blob& magic(const char* m = "CRVN") {
        b.insert(b.end(), m, m + 4);
        return *this;
    }
    Blob& u32(uint32_t v) {
        // Little-endian, lowest byte first: 0x01020304 is written as 04 03 02 01.
        for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
        return *this;
    }
    Blob& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    Blob& pair(uint32_t id, float v) { return u32(id).f32(v); }
    Blob& text(std::string_view t) {
        // The length prefix is two little-endian bytes, so a text longer than 65535 bytes gets a
        // prefix that wraps while all its bytes are still appended.
        b.push_back(uint8_t(t.size()));
        b.push_back(uint8_t(t.size() >> 8));
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    // The common 12-byte start of every version: magic, version, then the count of id/value pairs.
    Blob& head(uint32_t version, uint32_t n) { return magic().u32(version).u32(n); }
    Bytes bytes() const { return b; }
};

// Built once from the product's parameter table and shared by every test that decodes.
const ParamIdMap& ids() {
    static const ParamIdMap map = *ParamIdMap::make(morvex::param_table());
    return map;
}

std::variant<DecodedState, StateError> decode(const Bytes& b) { return StateBlob::decode(b, ids()); }

// Empty when the blob decodes, so a test compares against std::nullopt for success and against a
// StateError for failure.
std::optional<StateError> error_of(const Bytes& b) {
    auto r = decode(b);
    if (auto* e = std::get_if<StateError>(&r)) return *e;
    return std::nullopt;
}

// A version-3 blob with two values, a scale and two string pairs.
Bytes full_v3() {
    // The layout is 12 header bytes, two 8-byte pairs, a 4-byte scale, a 4-byte string count, then
    // four texts each with a 2-byte length prefix. That makes 61 bytes.
    return Blob().head(3, 2).pair(1, 5.0f).pair(38, 2.0f).f32(1.5f).u32(2).text("preset.name").text("Grit")
        .text("k").text("v").bytes();
}

// A version-3 blob with n empty string pairs.
Bytes with_empty_strings(uint32_t n) {
    // Each empty pair costs four bytes (two zero lengths), so n pairs add 4n bytes after the
    // 20-byte start.
    Blob b = Blob().head(3, 0).f32(1).u32(n);
    for (uint32_t k = 0; k < n; ++k) b.text("").text("");
    return b.bytes();
}

// A version-1 blob with no values, followed by zeros up to `size` bytes.
Bytes padded_to(size_t size) {
    // The zero padding sits after a complete version-1 blob, so only the byte bound can reject it.
    Bytes b = Blob().head(1, 0).bytes();
    b.resize(size, 0);
    return b;
}

TEST(StateBlob, DecodeRefusesWhatItCannotRead) {
    // Most cases report one of these two kinds, which carry nothing besides their kind.
    constexpr StateError kMagic{StateError::BadMagic}, kShort{StateError::Truncated};
    struct Case {
        const char* name;
        Bytes bytes;
        StateError want;
    };
    // Fewer than four bytes cannot hold the magic, so they read as bad magic rather than
    // truncated. Version errors carry the stored version number and TooManyStrings carries the
    // count as its third field. A huge pair count with one pair present reads as truncated, so the
    // count alone causes no refusal or large reservation. In the runaway-key case, 0x0000FFFF is
    // written as FF FF 00 00, so the key's length prefix reads 65535 with only two bytes after it.
    const Case cases[] = {
        {"empty", {}, kMagic},
        {"three bytes of the magic", Bytes{'C', 'R', 'V'}, kMagic},
        {"another magic", Blob().magic("CRVX").u32(3).u32(0).bytes(), kMagic},
        {"magic alone", Blob().magic().bytes(), kShort},
        {"no count", Blob().magic().u32(1).bytes(), kShort},
        {"version 0", Blob().head(0, 0).bytes(), StateError{StateError::Version, 0}},
        {"version 4", Blob().head(4, 0).f32(1).u32(0).bytes(), StateError{StateError::Version, 4}},
        {"a pair short", Blob().head(1, 2).pair(1, 1).bytes(), kShort},
        {"half a pair", Blob().head(1, 1).u32(1).bytes(), kShort},
        {"version 2 without its scale", Blob().head(2, 0).bytes(), kShort},
        {"version 3 without a string count", Blob().head(3, 0).f32(1).bytes(), kShort},
        {"a count in the billions", Blob().head(1, 0xFFFFFFFF).pair(1, 1).bytes(), kShort},
        {"a string count in the billions", Blob().head(3, 0).f32(1).u32(0xFFFFFFFF).bytes(),
         StateError{StateError::TooManyStrings, 0, 0xFFFFFFFF}},
        {"more string pairs than a state holds", with_empty_strings(StateBlob::kMaxStrings + 1),
         StateError{StateError::TooManyStrings, 0, StateBlob::kMaxStrings + 1}},
        {"larger than a state can be", padded_to(StateBlob::kMaxBytes + 1), StateError{StateError::TooLarge}},
        {"a key that runs past the end", Blob().head(3, 0).f32(1).u32(1).u32(0x0000FFFF).bytes(), kShort},
        {"the last value one byte short",
         [] {
             // Dropping the final byte of the last text leaves every earlier field intact.
             Bytes b = full_v3();
             b.pop_back();
             return b;
         }(),
         kShort},
    };
    // Comparing optional<StateError> with a StateError also fails when the blob decodes.
    for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.want) << c.name;
}

TEST(StateBlob, TheBoundsThemselvesLoad) {
    // Both limits are inclusive: exactly kMaxStrings pairs and exactly kMaxBytes bytes load.
    EXPECT_EQ(error_of(with_empty_strings(StateBlob::kMaxStrings)), std::nullopt);
    EXPECT_EQ(error_of(padded_to(StateBlob::kMaxBytes)), std::nullopt);
    // 1 << 20 is 1048576, the number the TooLarge text prints.
    EXPECT_EQ(StateBlob::kMaxBytes, size_t(1) << 20);
    EXPECT_EQ(StateBlob::kMaxStrings, 1024u);
}

TEST(StateBlob, EveryShorterPrefixOfAValidBlobIsTruncated) {
    // One blob per version, so every optional field is cut somewhere.
    const Bytes blobs[] = {
        Blob().head(1, 3).pair(1, 1).pair(2, 0).pair(3, 0.5f).bytes(),
        Blob().head(2, 2).pair(1, 1).pair(2, 0).f32(2).bytes(),
        full_v3(),
    };
    for (const Bytes& full : blobs) {
        ASSERT_FALSE(error_of(full));
        // Starts at 4 because shorter prefixes lack a whole magic and report BadMagic instead.
        // From there on, any cut inside a field must read as truncated.
        for (size_t n = 4; n < full.size(); ++n)
            EXPECT_EQ(error_of(Bytes(full.begin(), full.begin() + n)), StateError{StateError::Truncated}) << n;
    }
}

TEST(StateBlob, ErrorTexts) {
    EXPECT_EQ(StateError{StateError::BadMagic}.text(), "not corvane state (bad magic)");
    EXPECT_EQ(StateError{StateError::Truncated}.text(), "state is truncated");
    // Version 0 reports the same wording as a newer version, with 3 in parentheses as the highest
    // this build reads.
    EXPECT_EQ((StateError{StateError::Version, 0}).text(), "state version 0 is newer than this build supports (3)");
    EXPECT_EQ((StateError{StateError::Version, 4}).text(), "state version 4 is newer than this build supports (3)");
    EXPECT_EQ(StateError{StateError::TooLarge}.text(), "state is larger than 1048576 bytes");
    EXPECT_EQ((StateError{StateError::TooManyStrings, 0, 5000}).text(),
              "state has 5000 string pairs, more than this build reads (1024)");
}

TEST(StateBlob, DecodeKeepsKnownIdsAndPassesValuesAsStored) {
    const float nan = std::nanf("");
    // Seven pairs, of which ids 0, 39 and 0xFFFFFFFF are unknown to the map and dropped. The rest
    // appear in stored order as index id minus one: id 2 becomes 1 and id 38 becomes 37. NaN,
    // repeated and out-of-range values pass through unchanged. The string value mixes a valid
    // sequence with bad bytes, and the four trailing bytes after the last text are ignored.
    const Bytes b = Blob()
                        .head(3, 7)
                        .pair(0, 1)
                        .pair(2, 0.5f)
                        .pair(39, 1)
                        .pair(0xFFFFFFFF, 1)
                        .pair(1, nan)
                        .pair(2, 99.0f)
                        .pair(38, -7.0f)
                        .f32(nan)
                        .u32(1)
                        .text("preset.name")
                        .text("caf\xC3\xA9 \xFF\xC3")
                        .u32(0xDEADBEEF)  // trailing bytes
                        .bytes();
    auto r = decode(b);
    ASSERT_TRUE(std::holds_alternative<DecodedState>(r));
    const DecodedState& s = std::get<DecodedState>(r);
    ASSERT_EQ(s.values.size(), 4u);
    EXPECT_EQ(s.values[0], (std::pair<uint32_t, float>{1, 0.5f}));
    EXPECT_EQ(s.values[1].first, 0u);
    EXPECT_TRUE(std::isnan(s.values[1].second));
    EXPECT_EQ(s.values[2], (std::pair<uint32_t, float>{1, 99.0f})) << "repeats and ranges are the Model's business";
    EXPECT_EQ(s.values[3], (std::pair<uint32_t, float>{37, -7.0f}));
    EXPECT_EQ(s.editor_scale, std::nullopt) << "a NaN scale gives none";
    // Each bad part of the stored value becomes the three-byte replacement sequence, and the valid
    // sequence before it stays.
    EXPECT_EQ(s.strings, (Strings{{"preset.name", "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD"}}));
}

TEST(StateBlob, ScalesSnapToTheNearestStep) {
    struct Case {
        float in, want;
    };
    // The expected values show steps of 0.75, 1.0, 1.25, 1.5 and 2.0. Midpoints go to the lower
    // step, as 0.875 to 0.75 and 1.75 to 1.5, and values outside the range go to the nearer end.
    const Case cases[] = {{0.875f, 0.75f}, {1.125f, 1.0f}, {1.75f, 1.5f}, {3.0f, 2.0f}, {0.1f, 0.75f},
                          {1.3f, 1.25f},   {-4.0f, 0.75f}, {1.0f, 1.0f},  {1.49f, 1.5f},
                          {1e30f, 0.75f}};  // so far off that every step ties: the first wins
    for (const Case& c : cases) EXPECT_EQ(snap_editor_scale(c.in), c.want) << c.in;

    // A version-2 blob with no pairs, so only the scale field is read.
    auto scale_of = [](float stored) {
        return std::get<DecodedState>(decode(Blob().head(2, 0).f32(stored).bytes())).editor_scale;
    };
    EXPECT_EQ(scale_of(1.3f), 1.25f);
    // An infinite scale gives no scale, and so does version 1, which has no scale field.
    EXPECT_EQ(scale_of(INFINITY), std::nullopt);
    EXPECT_EQ(std::get<DecodedState>(decode(Blob().head(1, 0).bytes())).editor_scale, std::nullopt);
}

TEST(StateBlob, ProductBlobIs324BytesPlusStringsAndRoundTrips) {
    const ParamTable table = morvex::param_table();
    std::vector<float> values = default_values(table);
    // Spreads the values 0.37 apart per index and sanitizes them, so each one is legal and the
    // round trip is checked on values other than defaults.
    for (size_t i = 0; i < values.size(); ++i) values[i] = table[i].sanitize(table[i].min + 0.37f * float(i));
    // 324 is 12 header bytes, plus 38 pairs of 8 bytes (304), plus a 4-byte scale, plus a 4-byte
    // string count.
    EXPECT_EQ(StateBlob::encode(table, values, 1.0f, {}).size(), 324u);

    const Strings strings = {{"preset.name", "Grit \xE2\x82\xAC"}, {"preset.modified", "1"}, {"", ""}};
    const Bytes b = StateBlob::encode(table, values, 2.0f, strings);
    // Each pair adds a 2-byte prefix and the bytes of its key and value. The all-empty pair still
    // costs its two prefixes, the final 4.
    EXPECT_EQ(b.size(), 324u + (2 + 11 + 2 + 8) + (2 + 15 + 2 + 1) + 4);
    auto r = decode(b);
    ASSERT_TRUE(std::holds_alternative<DecodedState>(r));
    const DecodedState& s = std::get<DecodedState>(r);
    ASSERT_EQ(s.values.size(), 38u);
    for (uint32_t i = 0; i < 38; ++i) EXPECT_EQ(s.values[i], (std::pair{i, values[i]}));
    EXPECT_EQ(s.editor_scale, 2.0f);
    EXPECT_EQ(s.strings, strings);
}

TEST(StateBlob, LongTextsAreCutAtACharacterBoundary) {
    auto saved_value = [](const std::string& text) {
        // An empty table and value list give a blob carrying only the scale and the strings, so
        // the text cut is tested alone.
        const Bytes b = StateBlob::encode({}, {}, 1.0f, Strings{{"k", text}});
        return std::get<DecodedState>(decode(b)).strings.at(0).second;
    };
    // The 2-byte length prefix caps a stored text at 65535 bytes.
    EXPECT_EQ(saved_value(std::string(70000, 'x')), std::string(65535, 'x'));
    EXPECT_EQ(saved_value(std::string(65535, 'x')), std::string(65535, 'x'));
    const std::string euro = "\xE2\x82\xAC";
    // The euro sign takes bytes 65534..65536: it does not fit and is dropped whole.
    EXPECT_EQ(saved_value(std::string(65534, 'x') + euro + "tail"), std::string(65534, 'x'));
    // 65532 plus three bytes is exactly 65535, so here the euro fits whole and only the tail is
    // lost.
    EXPECT_EQ(saved_value(std::string(65532, 'x') + euro + "tail"), std::string(65532, 'x') + euro);
}

// What the plug-in writes must load again, whatever texts it keeps: past the bound the
// longest values are cut to one length, and the values, the scale, the keys and the
// short texts stay whole.
TEST(StateBlob, StringsBeyondTheBoundAreShortenedSoTheStateLoads) {
    const ParamTable table = morvex::param_table();
    std::vector<float> values = default_values(table);
    // Distinct legal values, so the check at the end proves values are never touched by the cut.
    for (size_t i = 0; i < values.size(); ++i) values[i] = table[i].sanitize(table[i].min + 0.29f * float(i));
    struct Case {
        const char* name;
        Strings strings;
        size_t kept;
    };
    Strings long_values, many;
    // Twenty pairs of 2+6+2+65535 bytes come to 1,310,900 bytes, past the 1,048,576-byte bound.
    // Only the long values can give way.
    for (char c = 'a'; c < 'a' + 20; ++c) long_values.emplace_back(std::string("text.") + c, std::string(65535, c));
    long_values.emplace_back("preset.modified", "1");
    // 1100 pairs, more than kMaxStrings, so pairs beyond the first 1024 are dropped.
    for (int k = 0; k < 1100; ++k) many.emplace_back("page." + std::to_string(k), "1");
    const Case cases[] = {{"twenty texts of 64 KiB", long_values, 21},
                          {"more pairs than a state holds", many, StateBlob::kMaxStrings}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fits reports that these strings, with 38 values, exceed a bound before encode adjusts
        // them.
        EXPECT_FALSE(StateBlob::fits(38, c.strings));
        const Bytes b = StateBlob::encode(table, values, 1.5f, c.strings);
        EXPECT_LE(b.size(), StateBlob::kMaxBytes);
        auto r = decode(b);
        ASSERT_TRUE(std::holds_alternative<DecodedState>(r)) << std::get<StateError>(r).text();
        const DecodedState& d = std::get<DecodedState>(r);
        for (uint32_t i = 0; i < 38; ++i) EXPECT_EQ(d.values[i], (std::pair{i, values[i]}));
        EXPECT_EQ(d.editor_scale, 1.5f);
        ASSERT_EQ(d.strings.size(), c.kept);
        for (size_t k = 0; k < c.kept; ++k) {
            EXPECT_EQ(d.strings[k].first, c.strings[k].first);
            // A kept value may be cut but must be a prefix of what was given.
            EXPECT_TRUE(c.strings[k].second.starts_with(d.strings[k].second)) << k;
            if (c.strings[k].second.size() < 1000) {
                EXPECT_EQ(d.strings[k].second, c.strings[k].second) << k;
            }
        }
        // When pairs were dropped the blob can end far below the bound, so the tightness check
        // applies only when every pair was kept.
        if (c.kept < c.strings.size()) continue;
        // Cutting all long values to one shared length lands within 64 bytes of the bound.
        EXPECT_GT(b.size(), StateBlob::kMaxBytes - 64) << "no more is cut than the bound needs";
    }
    // Four full-length texts total about 262 KB, well inside the bound, so fits accepts them
    // uncut.
    EXPECT_TRUE(StateBlob::fits(38, Strings(4, {"k", std::string(65535, 'x')})));
}

TEST(StateBlob, LossyUtf8ReplacesEachMaximalBadPart) {
    // The state's strings read through the shared decoder in this mode.
    auto lossy = [](std::string_view s) { return utf8::to_valid(s, utf8::Replace::EachMaximalPart); };
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(lossy("plain"), "plain");
    EXPECT_EQ(lossy("\xF0\x9F\x8E\xB5"), "\xF0\x9F\x8E\xB5");
    EXPECT_EQ(lossy("a\xF0\x9F\x8E"), "a" + r) << "a cut sequence is one replacement";
    EXPECT_EQ(lossy("\xC0\xAF"), r + r) << "overlong lead bytes are invalid alone";
    EXPECT_EQ(lossy("\xED\xA0\x80"), r + r + r) << "a surrogate";
    EXPECT_EQ(lossy("\xE2\x82x"), r + "x");
    EXPECT_EQ(lossy("\xF4\x90\x80\x80"), r + r + r + r) << "above U+10FFFF";
}

// --- save and load through the instance -------------------------------------------

struct State : testing::Test {
    // Declared before plugin so the host exists while the instance is created and is still alive
    // when the instance is destroyed.
    Host host;
    testhost::Plugin plugin{host};
    const clap_plugin* p = plugin.get();
    // Looked up once. Plugin::state throws if the instance offers no state extension.
    const clap_plugin_state& state = plugin.state();

    // instance_of reaches the instance's internals behind the plain CLAP pointer.
    PluginMain& main() { return instance_of(p)->plugin->main; }
    void set_editor(uint32_t index, float v) {
        // Takes the editor state mutably, edits with the editor as source, then flushes so the
        // edit reaches the parameter values the host reads.
        auto s = main().editor.borrow_mut();
        s->model.edit(EditSource::Editor).set_value(index, v);
        s->flush_edits();
    }
    std::vector<double> values() {
        std::vector<double> out;
        // Reads through the host-facing getter, where ids 1 to 38 stand for indices 0 to 37.
        for (clap_id id = 1; id <= 38; ++id) out.push_back(plugin.value(id));
        return out;
    }
    std::optional<std::string> preset_name() { return main().editor.borrow()->preset_name; }
};

TEST_F(State, SaveWritesThroughSmallChunks) {
    // At most three bytes are accepted per call, so save must loop on short writes. 324 bytes take
    // 108 calls.
    OutStream out(3);
    ASSERT_TRUE(state.save(p, out.clap()));
    EXPECT_EQ(out.bytes.size(), 324u);
    EXPECT_EQ(out.calls, 108);
    EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 4), (Bytes{'C', 'R', 'V', 'N'}));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(State, SaveFailuresAreReported) {
    // A stream that fails after 100 bytes, one that accepts nothing, and one without a write
    // function must each fail the save with the same log line.
    OutStream failing;
    failing.fail_after = 100;
    OutStream stalled;
    stalled.stall = true;
    OutStream missing;
    missing.no_function = true;
    for (OutStream* s : {&failing, &stalled, &missing}) EXPECT_FALSE(state.save(p, s->clap()));
    // A null stream is logged as host misbehaviour rather than as a write error.
    EXPECT_FALSE(state.save(p, nullptr));
    EXPECT_EQ(host.log, (std::vector<testhost::LogLine>{
                            {CLAP_LOG_ERROR, "could not write state"},
                            {CLAP_LOG_ERROR, "could not write state"},
                            {CLAP_LOG_ERROR, "could not write state"},
                            {CLAP_LOG_HOST_MISBEHAVING, "Plugin method was called with null clap_ostream pointer"}}));
}

TEST_F(State, SaveTakesWhatTheAudioSidePublished) {
    ASSERT_TRUE(plugin->activate(p, 48000, 1, 64));
    testhost::AudioBlock b(2, 2, 32);
    testhost::InputList events;
    // A value event set only through the audio side, with no editor edit.
    events.value(0, 3, 0.25);
    testhost::OutputQueue q;
    plugin->process(p, &b.process(events, q));
    plugin->deactivate(p);
    // Saved after deactivate: the value the audio thread applied must be what the save writes, at
    // index 2 for id 3.
    const Bytes saved = plugin.save();
    auto s = std::get<DecodedState>(decode(saved));
    EXPECT_EQ(s.values[2], (std::pair<uint32_t, float>{2, 0.25f}));
}

TEST_F(State, RoundTripThroughAnotherInstance) {
    for (uint32_t i = 0; i < 38; ++i) {
        const ParamSpec& spec = morvex::param_table()[i];
        // A value 30 % below each maximum, sanitized, so every parameter differs from its default.
        set_editor(i, spec.sanitize(spec.max - 0.3f * (spec.max - spec.min)));
    }
    {
        auto s = main().editor.borrow_mut();
        s->preset_name = "Crunch";
        s->preset_comment = "for drums";
        s->preset_place = PresetPlace::user("Drums");
    }
    main().editor_scale = 1.5f;
    const Bytes saved = plugin.save();
    // Four string pairs after the 324 value bytes: the name, the comment, the place and the
    // modified flag, each with two 2-byte prefixes.
    EXPECT_EQ(saved.size(), 324u + (2 + 11 + 2 + 6) + (2 + 14 + 2 + 9) + (2 + 12 + 2 + 10) + (2 + 15 + 2 + 1));

    Host other_host;
    testhost::Plugin other(other_host);
    // Read in three-byte chunks so load must loop on short reads.
    InStream in(saved, 3);
    ASSERT_TRUE(other.state().load(other.get(), in.clap()));
    EXPECT_TRUE(other_host.log.empty());
    PluginMain& m = instance_of(other.get())->plugin->main;
    EXPECT_EQ(m.editor_scale, 1.5f);
    {
        auto s = m.editor.borrow();
        EXPECT_EQ(s->preset_name, "Crunch");
        EXPECT_EQ(s->preset_comment, "for drums");
        EXPECT_EQ(s->preset_place, PresetPlace::user("Drums"));
        // The loaded state marks the preset as modified.
        EXPECT_TRUE(s->preset_modified);
    }
    for (clap_id id = 1; id <= 38; ++id) EXPECT_EQ(other.value(id), plugin.value(id)) << id;
    // A successful load asks for one value rescan and one flush, and logs nothing.
    EXPECT_EQ(other_host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    EXPECT_EQ(other_host.flush_requests, 1);
    // Saving the loaded instance reproduces the same bytes, so nothing is lost or reordered.
    EXPECT_EQ(other.save(), saved);
}

// The longest texts the editor keeps, each past what a state holds: saved, they load
// again in another instance as the same state.
TEST_F(State, MaximalPresetTextsSaveAndLoadBack) {
    const std::string euro = "\xE2\x82\xAC";
    // Whole three-byte euros until past 70000 bytes, which is 23334 of them.
    std::string long_name;
    while (long_name.size() < 70000) long_name += euro;
    {
        auto s = main().editor.borrow_mut();
        s->preset_name = long_name;
        s->preset_comment = std::string(70000, 'c');
        s->preset_place = PresetPlace::user(std::string(70000, 'f'));
        s->preset_modified = true;
    }
    const Bytes saved = plugin.save();
    EXPECT_LE(saved.size(), StateBlob::kMaxBytes);
    // Cutting texts to fit is not logged.
    EXPECT_TRUE(host.log.empty()) << host.log.front().text;

    Host other_host;
    testhost::Plugin other(other_host);
    ASSERT_TRUE(other.load(saved));
    {
        auto s = instance_of(other.get())->plugin->main.editor.borrow();
        // 65535 is divisible by 3, so 21845 whole euros fit the 2-byte length exactly.
        EXPECT_EQ(s->preset_name, long_name.substr(0, 65535 / 3 * 3)) << "whole characters only";
        EXPECT_EQ(s->preset_comment, std::string(65535, 'c'));
        // The place loads with 65530 fs, five fewer than a bare 65535-byte text.
        EXPECT_EQ(s->preset_place, PresetPlace::user(std::string(65535 - 5, 'f')));
        EXPECT_TRUE(s->preset_modified);
    }
    EXPECT_EQ(other.save(), saved);
}

TEST_F(State, EveryFailedLoadLeavesTheInstanceAsItWas) {
    // Parameters, name and scale all differ from defaults, so any partial load would show.
    set_editor(0, 9.0f);
    set_editor(37, 2.0f);
    main().editor.borrow_mut()->preset_name = "Kept";
    main().editor_scale = 1.25f;
    const auto before = values();
    // A valid version-3 blob that would change the value of id 1, the name and the scale if it
    // loaded.
    const Bytes good = Blob().head(3, 1).pair(1, 3.0f).f32(2.0f).u32(1).text("preset.name").text("New").bytes();
    // Cleared so each case is checked against an empty log, no rescans and no flushes.
    host.clear();

    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<size_t> fail_after;
        bool busy;
        const char* text;
    };
    const Case cases[] = {
        {"a stream that fails", good, 8, false, "could not read state"},
        {"one byte short", Bytes(good.begin(), good.end() - 1), {}, false, "invalid state (details on stderr)"},
        {"version 4", Blob().head(4, 0).bytes(), {}, false, "invalid state (details on stderr)"},
        {"bad magic", Bytes{'x', 'y', 'z', 'w', 0, 0, 0, 0, 0, 0, 0, 0}, {}, false,
         "invalid state (details on stderr)"},
        {"the editor state busy", good, {}, true, "editor state is busy"},
    };
    for (const Case& c : cases) {
        InStream in(c.bytes, 4);
        in.fail_after = c.fail_after;
        // The stderr detail line is captured only to keep it out of the test output.
        testing::internal::CaptureStderr();
        std::optional<decltype(main().editor.borrow())> held;
        // A shared borrow held during load is enough to make it fail as busy, since load needs the
        // editor state mutably.
        if (c.busy) held.emplace(main().editor.borrow());
        const bool loaded = state.load(p, in.clap());
        held.reset();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_EQ(host.log, (std::vector<testhost::LogLine>{{CLAP_LOG_ERROR, c.text}})) << c.name;
        EXPECT_EQ(values(), before) << c.name;
        EXPECT_EQ(preset_name(), "Kept") << c.name;
        EXPECT_EQ(main().editor_scale, 1.25f) << c.name;
        EXPECT_TRUE(host.rescans.empty()) << c.name;
        EXPECT_EQ(host.flush_requests, 0) << c.name;
        host.clear();
    }
    // After every refusal, the same instance still accepts a good blob.
    EXPECT_TRUE(plugin.load(good)) << "and a good one still loads";
    EXPECT_EQ(plugin.value(1), 3.0);
    EXPECT_EQ(preset_name(), "New");
}

TEST_F(State, StderrNamesTheReason) {
    struct Case {
        Bytes bytes;
        // no_read gives a stream without a read function, which reads as nothing and so reports
        // bad magic.
        bool no_read;
        const char* line;
    };
    const Case cases[] = {
        {{}, false, "labs.kestro.morvex: not corvane state (bad magic)\n"},
        {full_v3(), true, "labs.kestro.morvex: not corvane state (bad magic)\n"},
        {Blob().head(0, 0).bytes(), false, "labs.kestro.morvex: state version 0 is newer than this build supports (3)\n"},
        {Blob().head(4, 0).bytes(), false, "labs.kestro.morvex: state version 4 is newer than this build supports (3)\n"},
        {Blob().head(3, 0).f32(1).bytes(), false, "labs.kestro.morvex: state is truncated\n"},
    };
    for (const Case& c : cases) {
        InStream in(c.bytes);
        in.no_function = c.no_read;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(state.load(p, in.clap()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    // Each of the five failures adds one generic line to the host log, whatever its stderr reason.
    EXPECT_EQ(host.texts(CLAP_LOG_ERROR), std::vector<std::string>(5, "invalid state (details on stderr)"));
    EXPECT_FALSE(state.load(p, nullptr));
    EXPECT_EQ(host.log.back(),
              (testhost::LogLine{CLAP_LOG_HOST_MISBEHAVING, "Plugin method was called with null clap_istream pointer"}));
}

// A stream far beyond any state is refused once it runs past the bound, not read to its end.
TEST_F(State, AHugeStreamIsRefusedWithoutReadingItAll) {
    // 4 MiB delivered in 64 KiB chunks.
    InStream in(Bytes(4 * StateBlob::kMaxBytes, 'x'), 64 * 1024);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(state.load(p, in.clap()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "labs.kestro.morvex: state is larger than 1048576 bytes\n");
    EXPECT_EQ(host.texts(CLAP_LOG_ERROR), std::vector<std::string>{"invalid state (details on stderr)"});
    // One byte past the bound is enough to refuse, so load reads exactly kMaxBytes + 1 bytes.
    EXPECT_EQ(in.taken(), StateBlob::kMaxBytes + 1);
}

TEST_F(State, OlderVersionsAndOddPairsLoad) {
    set_editor(0, 9.0f);
    main().editor.borrow_mut()->preset_name = "Old";

    // Version 1: values only; the preset identity is cleared, the scale stays.
    main().editor_scale = 1.5f;
    // Version 1 has no scale and no strings: unknown ids are skipped, parameters the blob lacks
    // are reset, the preset name is cleared, and the scale is left as it was.
    ASSERT_TRUE(plugin.load(Blob().head(1, 4).pair(0, 1).pair(3, 0.5f).pair(39, 1).pair(0xFFFFFFFF, 1).bytes()));
    EXPECT_EQ(plugin.value(3), 0.5);
    EXPECT_EQ(plugin.value(1), 0.0) << "a parameter the blob lacks takes its default";
    EXPECT_EQ(preset_name(), std::nullopt);
    EXPECT_EQ(main().editor_scale, 1.5f);

    // Version 2 with 1.3 and with NaN.
    ASSERT_TRUE(plugin.load(Blob().head(2, 1).pair(1, std::nanf("")).f32(1.3f).bytes()));
    EXPECT_EQ(main().editor_scale, 1.25f);
    EXPECT_EQ(plugin.value(1), 0.0) << "a NaN value takes the default";
    // A NaN scale gives no scale, so the previous 1.25 stays.
    ASSERT_TRUE(plugin.load(Blob().head(2, 0).f32(std::nanf("")).bytes()));
    EXPECT_EQ(main().editor_scale, 1.25f);

    // Twelve bytes: every parameter at its default.
    set_editor(37, 3.0f);
    // A bare 12-byte header with zero pairs resets all 38 parameters to their defaults.
    ASSERT_TRUE(plugin.load(Blob().head(1, 0).bytes()));
    const ParamTable table = morvex::param_table();
    for (clap_id id = 1; id <= 38; ++id) EXPECT_EQ(plugin.value(id), double(table[id - 1].default_value)) << id;
    EXPECT_TRUE(host.log.empty());
}

// Processing or not: a host that processes without blocks flushes instead.
TEST_F(State, FlushIsRequestedAfterALoadWhetherOrNotTheHostProcesses) {
    const Bytes blob = Blob().head(1, 1).pair(1, 2.0f).bytes();
    ASSERT_TRUE(plugin.load(blob));
    // Without processing, the load asks the host for one flush.
    EXPECT_EQ(host.flush_requests, 1);

    ASSERT_TRUE(plugin->activate(p, 48000, 1, 64));
    ASSERT_TRUE(plugin->start_processing(p));
    host.clear();
    // While processing, the load still yields one rescan and one flush request.
    ASSERT_TRUE(plugin.load(blob));
    EXPECT_EQ(host.rescans.size(), 1u);
    EXPECT_EQ(host.flush_requests, 1);
    plugin->stop_processing(p);
    plugin->deactivate(p);

    // With no params extension offered by the host, load neither rescans nor asks for a flush, yet
    // it still succeeds.
    host.offer_params = false;
    host.clear();
    ASSERT_TRUE(plugin.load(blob));
    EXPECT_TRUE(host.rescans.empty());
    EXPECT_EQ(host.flush_requests, 0);
}

TEST_F(State, SaveWhileTheEditorStateIsChangedElsewhere) {
    OutStream out;
    {
        // A mutable borrow held elsewhere makes save fail and log that the editor state is busy.
        auto changing = main().editor.borrow_mut();
        EXPECT_FALSE(state.save(p, out.clap()));
    }
    EXPECT_EQ(host.texts(CLAP_LOG_ERROR), std::vector<std::string>{"editor state is busy"});
    auto reading = main().editor.borrow();
    EXPECT_TRUE(state.save(p, out.clap())) << "a reader elsewhere does not stop a save";
}

TEST_F(State, ALoadWhileActiveReachesTheEngineSilently) {
    ASSERT_TRUE(plugin->activate(p, 48000, 1, 64));
    {
        auto s = main().editor.borrow_mut();
        // Opens an editor gesture on index 3, which the audio side reports as id 4.
        s->model.edit(EditSource::Editor).begin_gesture(3);
        s->flush_edits();
    }
    testhost::AudioBlock b(2, 2, 32);
    testhost::InputList none;
    testhost::OutputQueue out;
    plugin->process(p, &b.process(none, out));
    EXPECT_EQ(out.types(), std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN});

    // Ids 4 and 15 set the bit depth of the first two bands, and id 26 is absent from the blob.
    ASSERT_TRUE(plugin.load(Blob().head(1, 2).pair(4, 11.0f).pair(15, 2.0f).bytes()));
    out.clear();
    plugin->process(p, &b.process(none, out));
    // The loaded state ends the gesture; the editor's, still open, goes on in a new one.
    EXPECT_EQ(out.seen, (std::vector<testhost::Seen>{testhost::gesture_event(CLAP_EVENT_PARAM_GESTURE_END, 4),
                                                     testhost::gesture_event(CLAP_EVENT_PARAM_GESTURE_BEGIN, 4)}));
    const Engine& engine = instance_of(p)->plugin->processor->engine();
    // The load reaches the engine's targets directly while the instance is active.
    EXPECT_EQ(engine.band(0).bit_depth.target, 11.0f);
    EXPECT_EQ(engine.band(1).bit_depth.target, 2.0f);
    EXPECT_EQ(engine.band(2).bit_depth.target, 4.0f) << "missing pairs load their defaults";
    plugin->deactivate(p);
}

}  // namespace
