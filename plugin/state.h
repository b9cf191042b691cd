// The "clap.state" extension and the StateBlob it saves into the host's project:
// "CRVN", version, (stable id, plain value) pairs, the editor scale (version 2 on)
// and the EditorState's string pairs (version 3). Version 3 is written; 1 to 3
// are read. Save polls the audio side first; load decodes everything before it
// changes anything, so a failed load leaves the instance as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/param.h"
#include "platform/clap/ext/state.h"
#include "platform/clap/ext/state_now.h"

struct StateError {
    enum Kind : uint8_t { BadMagic, Version, Truncated, TooLarge, TooManyStrings };

    Kind kind;
    uint32_t version = 0;  // Version: the stored one
    uint32_t count = 0;    // TooManyStrings: the stored one

    // "not corvane state (bad magic)", "state version {} is newer than this build
    // supports (3)", "state is truncated", "state is larger than 1048576 bytes",
    // "state has {} string pairs, more than this build reads (1024)".
    std::string text() const;

    friend bool operator==(const StateError&, const StateError&) = default;
};

struct DecodedState {
    std::vector<std::pair<uint32_t, float>> values;  // (index, value) as stored, known ids only
    std::optional<float> editor_scale;                // snapped; none before version 2 or when not finite
    std::vector<std::pair<std::string, std::string>> strings;
};

struct StateBlob {
    static constexpr char kMagic[4] = {'C', 'R', 'V', 'N'};
    static constexpr uint32_t kVersion = 3;
    static constexpr size_t kMaxText = 65535;
    // Far beyond any real state (a few hundred bytes and a few strings), so a
    // broken or hostile stream is refused before it costs memory or time.
    static constexpr size_t kMaxBytes = size_t(1) << 20;
    static constexpr uint32_t kMaxStrings = 1024;

    // [main-thread] Pairs for as many indices as both the table and `values` have;
    // texts cut to 65535 bytes at a UTF-8 character boundary. The result always
    // decodes: when the strings would take it past kMaxBytes, the pairs past
    // kMaxStrings go and the longest values are cut to one common length (pairs are
    // dropped from the end only when their keys alone do not fit).
    static std::vector<uint8_t> encode(ParamTable table, std::span<const float> values, float editor_scale,
                                       std::span<const std::pair<std::string, std::string>> strings);
    // Whether encode keeps the strings as they are (each text up to 65535 bytes) next
    // to `values` values.
    static bool fits(size_t values, std::span<const std::pair<std::string, std::string>> strings);

    // [main-thread] Non-finite and out-of-range values and repeated ids pass (the
    // Model decides); ids the map lacks are dropped; invalid UTF-8 in a text
    // becomes U+FFFD. Trailing bytes are ignored. More than kMaxBytes, or a
    // string count above kMaxStrings, is refused before anything is read.
    static std::variant<DecodedState, StateError> decode(std::span<const uint8_t> bytes, const ParamIdMap& ids);

    // The stored pairs whose id the map knows, as (index, value), in stored order.
    static std::vector<std::pair<uint32_t, float>> known_values(std::span<const uint8_t> pairs, uint32_t count,
                                                                const ParamIdMap& ids);
};

// The nearest of 0.75, 1, 1.25, 1.5, 2; ties go to the smaller step.
float snap_editor_scale(float x);

// The extension table get_extension answers for "clap.state".
extern const clap_plugin_state state_extension;
// The adapter's "labs.kestro.state-now": the LiveState saved on any thread.
extern const clap_plugin_state_now state_now_extension;
