/*
 * Saves and restores the instance state as a little-endian byte blob. It holds a magic, a version,
 * a count, (id, float bits) pairs, the editor scale and a counted list of length-prefixed
 * key/value texts. encode passes the strings through fit_strings so the blob stays within
 * kMaxBytes. decode checks the size, magic, version and every length before it builds a
 * DecodedState. PluginMain::save_state polls host values, then encodes the editor model.
 * load_state decodes in full before it touches the editor, then asks the host to rescan values,
 * restores the scale and refreshes the live state. The callbacks at the end wrap these in
 * glue::call and treat null pointers as misuse.
 */
#include "plugin/state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/utf8.h"
#include "platform/clap/extension_table.h"
#include "platform/clap/host_log.h"
#include "platform/clap/streams.h"
#include "plugin/glue.h"
#include "plugin/params.h"
#include "plugin/plugin.h"
#include "product/params.h"

using clapbind::Needs;
using glue::Activity;
using glue::Reply;

namespace {

// Little-endian: the low byte first, as get_u16 reads it.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(v >> s));
}

// No bounds check: callers must already have ensured that at + 4 <= b.size().
uint32_t get_u32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t get_u16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }


// At most n bytes, never ending inside a multi-byte character.
std::string_view cut_to(std::string_view text, size_t n) {
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

std::string_view cut_text(std::string_view text) { return cut_to(text, StateBlob::kMaxText); }

void put_text(std::vector<uint8_t>& out, std::string_view text) {
    // Texts reaching here were cut to kMaxText (65535), so the length fits in 16 bits.
    put_u16(out, static_cast<uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The string pairs as a state of `values` values holds them: every text cut to
// kMaxText; then, only when the whole would pass kMaxBytes, the pairs past
// kMaxStrings dropped, the last pairs dropped while their keys alone do not fit, and
// the longest values cut to one common length, so values and short texts stay whole.
struct FittedStrings {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    bool shortened = false;
};

FittedStrings fit_strings(size_t values, std::span<const std::pair<std::string, std::string>> strings) {
    FittedStrings fit;
    for (const auto& [key, value] : strings) fit.pairs.emplace_back(cut_text(key), cut_text(value));
    if (fit.pairs.size() > StateBlob::kMaxStrings) {
        fit.pairs.resize(StateBlob::kMaxStrings);
        fit.shortened = true;
    }
    // 20 bytes are magic, version, value count, scale and string count, each 4 bytes; each value
    // pair takes 8.
    const size_t fixed = 20 + 8 * values;
    auto framing = [&] {
        size_t n = fixed;
        // Each pair costs two 2-byte length prefixes plus its key; values are handled separately
        // below.
        for (const auto& [key, value] : fit.pairs) n += 4 + key.size();
        return n;
    };
    while (!fit.pairs.empty() && framing() > StateBlob::kMaxBytes) {
        fit.pairs.pop_back();
        fit.shortened = true;
    }
    // The min keeps the subtraction from wrapping when the fixed part alone exceeds kMaxBytes and
    // every pair was dropped.
    const size_t room = StateBlob::kMaxBytes - std::min(framing(), StateBlob::kMaxBytes);
    auto value_bytes = [&](size_t cap) {
        size_t n = 0;
        for (const auto& [key, value] : fit.pairs) n += std::min(value.size(), cap);
        return n;
    };
    if (value_bytes(StateBlob::kMaxText) <= room) return fit;
    // The largest common length that fits (cutting at a character boundary only shortens).
    size_t lo = 0, hi = StateBlob::kMaxText;
    while (lo < hi) {
        // Rounding mid up makes each lo = mid step move forward, so the loop ends.
        const size_t mid = (lo + hi + 1) / 2;
        if (value_bytes(mid) <= room) lo = mid;
        else hi = mid - 1;
    }
    // cut_to may back up further to a character boundary, which only lowers the total below room.
    for (auto& [key, value] : fit.pairs) value = cut_to(value, lo);
    fit.shortened = true;
    return fit;
}

// Reads length-prefixed texts; false once one runs past the end.
class TextReader {
public:
    TextReader(std::span<const uint8_t> bytes, size_t at) : bytes_(bytes), at_(at) {}

    bool read(std::string& out) {
        // The code compares remaining bytes instead of adding to at_, so nothing can overflow. at_
        // moves only after each check passes, so it never passes the end.
        if (bytes_.size() - at_ < 2) return false;
        const size_t n = get_u16(bytes_, at_);
        at_ += 2;
        if (bytes_.size() - at_ < n) return false;
        const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + at_), n);
        out = utf8::to_valid(text, utf8::Replace::EachMaximalPart);
        at_ += n;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_;
};

}  // namespace

std::string StateError::text() const {
    switch (kind) {
        case BadMagic: return "not corvane state (bad magic)";
        case Version:
            return "state version " + std::to_string(version) + " is newer than this build supports (" +
                   std::to_string(StateBlob::kVersion) + ")";
        case Truncated: return "state is truncated";
        case TooLarge: return "state is larger than " + std::to_string(StateBlob::kMaxBytes) + " bytes";
        case TooManyStrings:
            return "state has " + std::to_string(count) + " string pairs, more than this build reads (" +
                   std::to_string(StateBlob::kMaxStrings) + ")";
    }
    // Reached only for a kind value outside the enum.
    return "state is truncated";
}

float snap_editor_scale(float x) {
    constexpr float kSteps[] = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    // A strict < keeps the earlier step on a tie: 1.125 is 0.125 from both 1.0 and 1.25, so it
    // snaps to 1.0.
    float best = kSteps[0];
    for (float c : kSteps)
        if (std::fabs(c - x) < std::fabs(best - x)) best = c;
    return best;
}

std::vector<uint8_t> StateBlob::encode(ParamTable table, std::span<const float> values, float editor_scale,
                                       std::span<const std::pair<std::string, std::string>> strings) {
    // Extra values or extra table entries are not written.
    const size_t n = std::min(table.size(), values.size());
    std::vector<uint8_t> out;
    out.reserve(20 + 8 * n);
    for (char c : kMagic) out.push_back(uint8_t(c));
    put_u32(out, kVersion);
    put_u32(out, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        put_u32(out, table[i].id);
        // The raw bits are stored, so NaN and infinities round-trip unchanged.
        put_u32(out, std::bit_cast<uint32_t>(values[i]));
    }
    put_u32(out, std::bit_cast<uint32_t>(editor_scale));
    const FittedStrings fit = fit_strings(n, strings);
    put_u32(out, static_cast<uint32_t>(fit.pairs.size()));
    for (const auto& [key, value] : fit.pairs) {
        put_text(out, key);
        put_text(out, value);
    }
    return out;
}

bool StateBlob::fits(size_t values, std::span<const std::pair<std::string, std::string>> strings) {
    // shortened is set by dropping pairs or by the common-length cut, not by cutting one text to
    // kMaxText.
    return !fit_strings(values, strings).shortened;
}

std::vector<std::pair<uint32_t, float>> StateBlob::known_values(std::span<const uint8_t> pairs, uint32_t count,
                                                                const ParamIdMap& ids) {
    std::vector<std::pair<uint32_t, float>> known;
    // The reserve is bounded by ids.size(), since only known ids are kept.
    known.reserve(std::min<size_t>(count, ids.size()));
    for (size_t i = 0; i < count; ++i) {
        const uint32_t id = get_u32(pairs, 8 * i);
        if (auto index = ids.index_of(id)) known.emplace_back(*index, std::bit_cast<float>(get_u32(pairs, 8 * i + 4)));
    }
    return known;
}

std::variant<DecodedState, StateError> StateBlob::decode(std::span<const uint8_t> bytes, const ParamIdMap& ids) {
    // Checks run in this order: size, magic, then the 12-byte header of magic, version and count.
    if (bytes.size() > kMaxBytes) return StateError{StateError::TooLarge};
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) return StateError{StateError::BadMagic};
    if (bytes.size() < 12) return StateError{StateError::Truncated};
    const uint32_t version = get_u32(bytes, 4);
    // Version 0 and versions newer than kVersion are both reported with the stored number.
    if (version < 1 || version > kVersion) return StateError{StateError::Version, version};

    // Version 1 blobs have no scale field.
    const size_t scale_bytes = version == 1 ? 0 : 4;
    const size_t rest = bytes.size() - 12;
    if (rest < scale_bytes) return StateError{StateError::Truncated};
    const uint32_t n = get_u32(bytes, 8);
    // Dividing instead of computing 8 * n avoids overflow on a huge stored count. With 20 bytes
    // after the header and a scale, (20 - 4) / 8 = 2 allows n up to 2.
    if ((rest - scale_bytes) / 8 < n) return StateError{StateError::Truncated};

    DecodedState state;
    state.values = known_values(bytes.subspan(12, 8 * size_t(n)), n, ids);
    const size_t after_pairs = 12 + 8 * size_t(n);
    if (version >= 2) {
        const float scale = std::bit_cast<float>(get_u32(bytes, after_pairs));
        // A non-finite scale leaves editor_scale empty, so load keeps the current scale.
        if (std::isfinite(scale)) state.editor_scale = snap_editor_scale(scale);
    }
    if (version >= 3) {
        const size_t at = after_pairs + 4;
        if (bytes.size() - at < 4) return StateError{StateError::Truncated};
        const uint32_t m = get_u32(bytes, at);
        // The count is refused before any text is read or stored.
        if (m > kMaxStrings) return StateError{StateError::TooManyStrings, 0, m};
        TextReader reader(bytes, at + 4);
        for (uint32_t k = 0; k < m; ++k) {
            std::string key, value;
            if (!reader.read(key) || !reader.read(value)) return StateError{StateError::Truncated};
            state.strings.emplace_back(std::move(key), std::move(value));
        }
    }
    return state;
}

// --- PluginMain ---------------------------------------------------------------

Status PluginMain::save_state(const clap_ostream* stream) {
    // Host values are polled only if the editor can be borrowed mutably right now; a busy editor
    // is caught by the borrow below.
    if (auto state = editor.try_borrow_mut()) state->poll_host_values();
    auto state = editor.try_borrow();
    if (!state) return Error{"editor state is busy"};
    const auto strings = state->state_strings();
    const std::vector<uint8_t> bytes = StateBlob::encode(shared->params, state->model.values(), editor_scale, strings);
    // The borrow is released before logging and writing to the host's stream.
    state.release();
    // The state still loads; the user should know which texts it lost.
    if (!StateBlob::fits(shared->params.size(), strings))
        clapbind::log(host, CLAP_LOG_WARNING,
                      "the preset texts were shortened to keep the saved state within " +
                          std::to_string(StateBlob::kMaxBytes) + " bytes");
    refresh_live_state();
    if (!clapbind::write_all(stream, std::as_bytes(std::span(bytes)))) return Error{"could not write state"};
    return {};
}

void PluginMain::refresh_live_state() {
    LiveState& live = shared->live;
    const uint32_t as_of = live.rest_changes();
    auto state = editor.try_borrow();
    if (!state) return;
    live.set_rest(as_of, editor_scale, state->state_strings());
}

Status PluginMain::load_state(const clap_istream* stream) {
    // Past the bound the read stops; decode then names the stream too large.
    auto read = clapbind::read_to_end(stream, StateBlob::kMaxBytes);
    if (!read) return Error{"could not read state"};
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read->data()), read->size());

    auto decoded = StateBlob::decode(bytes, shared->ids);
    // The details go to stderr; the host gets one generic error text.
    if (const auto* error = std::get_if<StateError>(&decoded)) {
        clapbind::stderr_line(std::string(morvex::kPluginId) + ": ", error->text());
        return Error{"invalid state (details on stderr)"};
    }
    DecodedState& loaded = std::get<DecodedState>(decoded);

    // This is checked after decoding and before any change, so a busy editor leaves the instance
    // as it was.
    if (!editor.is_free()) return Error{"editor state is busy"};
    // Pending host values are taken in first, so the loaded values are applied over them.
    editor.borrow_mut()->poll_host_values();
    {
        auto state = editor.borrow_mut();
        state->apply_loaded_values(loaded.values);
        state->restore_strings(loaded.strings);
    }

    auto* params = clapbind::host_extension<clap_host_params>(host, CLAP_EXT_PARAMS);
    // Asks the host to read back the changed values, when it supports that.
    if (params && params->rescan) params->rescan(host, CLAP_PARAM_RESCAN_VALUES);

    // The scale is touched only when the blob has one that differs from the current scale.
    if (loaded.editor_scale && *loaded.editor_scale != editor_scale) restore_editor_scale(*loaded.editor_scale);

    refresh_live_state();
    request_flush_if_edits();
    return {};
}

void PluginMain::restore_editor_scale(float scale) {
    if (!window) {
        editor_scale = scale;  // the next window opens at it
        frame_scale.reset();
        return;
    }
    // With a window open the host decides: the scale changes only when it takes the size.
    const auto* gui = clapbind::host_extension<clap_host_gui>(host, CLAP_EXT_GUI);
    if (!gui || !gui->request_resize) return;
    const auto [w, h] = size_for_host(scale);
    // If the host refuses the size, the scale stays as it was.
    if (!gui->request_resize(host, w, h)) return;
    editor_scale = scale;
    frame_scale.reset();
    // window is checked again after the host call.
    if (window) window->set_scale(scale);
}

// --- the extension's callbacks ---------------------------------------------------

bool Plugin::save_state(const clap_plugin* object, const clap_ostream* stream) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!stream) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_ostream"));
        auto saved = i.plugin->main.save_state(stream);
        if (!saved) return Error{saved.error()};
        return true;
    });
}

bool Plugin::load_state(const clap_plugin* object, const clap_istream* stream) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!stream) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_istream"));
        auto loaded = i.plugin->main.load_state(stream);
        if (!loaded) return Error{loaded.error()};
        return true;
    });
}

// Any thread but the audio thread: nothing here touches PluginMain but on the main
// thread, where the strings are taken first.
bool Plugin::save_state_now(const clap_plugin* object, const clap_ostream* stream, const clap_state_now_value* ahead,
                            uint32_t count) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!stream) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_ostream"));
        // A null array is accepted when count is 0.
        if (!ahead && count > 0) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_state_now_value"));
        const PluginShared& shared = *i.plugin->shared;
        std::vector<std::pair<uint32_t, float>> values;
        values.reserve(count);
        for (uint32_t k = 0; k < count; ++k)
            if (const auto index = shared.ids.index_of(ahead[k].id))
                values.emplace_back(*index, shared.params[*index].sanitize(narrow_to_f32(ahead[k].value)));
        const auto* check = clapbind::host_extension<clap_host_thread_check>(i.host, CLAP_EXT_THREAD_CHECK);
        // The live state is refreshed only when the host confirms this is the main thread.
        if (check && check->is_main_thread && check->is_main_thread(i.host)) i.plugin->main.refresh_live_state();
        const std::optional<std::vector<uint8_t>> bytes = shared.live.encode(values);
        // This returns false without an error message, unlike a failed write.
        if (!bytes) return false;  // the strings changed since the main thread took them
        if (!clapbind::write_all(stream, std::as_bytes(std::span(*bytes)))) return Error{"could not write state"};
        return true;
    });
}

const clap_plugin_state state_extension{&Plugin::save_state, &Plugin::load_state};
const clap_plugin_state_now state_now_extension{&Plugin::save_state_now};
