#include "ui/presets/presets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/fault.h"
#include "base/utf8.h"
#include "platform/files/files.h"
#include "ui/presets/lines.h"
#include "ui/presets/unicode.h"

SharedPresetStore SharedPresetStore::wrap(std::unique_ptr<PresetStore> store) {
    if (!store) fault("a shared preset store needs a store");
    return SharedPresetStore(Cell::make(std::move(store)));
}

Result<bool> PresetStore::save_new(const PresetRef& preset, std::span<const uint8_t> bytes) {
    if (exists(preset)) return false;
    if (Status saved = save(preset, bytes); !saved) return Error{saved.error()};
    return true;
}

std::vector<std::string> PresetStore::folder_names() {
    std::vector<std::string> names;
    for (FolderListing& l : list())
        if (l.folder) names.push_back(std::move(*l.folder));
    return names;
}

Result<std::optional<std::string>> PresetStore::read(const PresetRef& preset) { return load(preset); }

namespace {

// Name by name through the store's own calls.
class StoreImportWriter final : public PresetImportWriter {
public:
    explicit StoreImportWriter(PresetStore& store) : store_(store) {}

    std::vector<std::string> taken(const std::optional<std::string>& folder) override {
        std::vector<std::string> names;
        for (const FolderListing& l : store_.list()) {
            if (l.folder != folder) continue;
            for (const std::string& n : l.names) names.push_back(unicode::to_lower(n));
        }
        return names;
    }
    Result<bool> save_new(const PresetRef& preset, std::span<const uint8_t> bytes) override {
        return store_.save_new(preset, bytes);
    }

private:
    PresetStore& store_;  // borrowed; outlives the writer
};

}  // namespace

std::unique_ptr<PresetImportWriter> PresetStore::import_writer() { return std::make_unique<StoreImportWriter>(*this); }

// Reads take a shared borrow, changes an exclusive one; each lasts for the call.

std::vector<FolderListing> SharedPresetStore::list() { return (*cell_.borrow())->list(); }

std::vector<std::string> SharedPresetStore::folder_names() { return (*cell_.borrow())->folder_names(); }

std::optional<std::string> SharedPresetStore::load(const PresetRef& preset) {
    return (*cell_.borrow())->load(preset);
}

Result<std::optional<std::string>> SharedPresetStore::read(const PresetRef& preset) {
    return (*cell_.borrow())->read(preset);
}

Status SharedPresetStore::save(const PresetRef& preset, std::span<const uint8_t> bytes) {
    return (*cell_.borrow_mut())->save(preset, bytes);
}

Result<bool> SharedPresetStore::save_new(const PresetRef& preset, std::span<const uint8_t> bytes) {
    return (*cell_.borrow_mut())->save_new(preset, bytes);
}

Status SharedPresetStore::remove(const PresetRef& preset) { return (*cell_.borrow_mut())->remove(preset); }

Status SharedPresetStore::create_folder(std::string_view folder) {
    return (*cell_.borrow_mut())->create_folder(folder);
}

Status SharedPresetStore::rename_folder(std::string_view from, std::string_view to) {
    return (*cell_.borrow_mut())->rename_folder(from, to);
}

Result<FolderRemoval> SharedPresetStore::delete_folder(std::string_view folder, std::span<const std::string> presets) {
    return (*cell_.borrow_mut())->delete_folder(folder, presets);
}

std::optional<std::string> SharedPresetStore::note() { return (*cell_.borrow())->note(); }

bool SharedPresetStore::exists(const PresetRef& preset) { return (*cell_.borrow())->exists(preset); }

Status SharedPresetStore::rename(const PresetRef& preset, std::string_view new_name) {
    return (*cell_.borrow_mut())->rename(preset, new_name);
}

Status SharedPresetStore::move_to(const PresetRef& preset, std::optional<std::string_view> folder) {
    return (*cell_.borrow_mut())->move_to(preset, folder);
}

Result<std::string> SharedPresetStore::new_folder() { return (*cell_.borrow_mut())->new_folder(); }

// --- names ---

namespace {

using lines::ascii_iequal;
using lines::excerpt;

// The longest file name in bytes of UTF-8 that ext4 and most POSIX file systems take.
// Windows counts UTF-16 units, at most as many as the bytes: refused everywhere by bytes,
// a name fits every system a library may travel to.
constexpr size_t kMaxFileNameBytes = 255;

// The characters Windows keeps out of file names, refused on every system so that a
// preset or a library made on one system opens on the other.
constexpr std::u32string_view kWindowsForbidden = U"<>:\"/\\|?*";

// Control characters: Windows refuses 1 to 31 in file names, and none of 0 to 31 and
// 127 to 159 shows in a list.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// A name that Windows takes for a device whatever follows its first dot, in any case:
// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with the digits ¹ ² ³), CONIN$, CONOUT$;
// blanks before the dot do not count. Refused everywhere, so a library travels.
bool is_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (ascii_iequal(base, device)) return true;
    if (base.size() < 4 || !(ascii_iequal(base.substr(0, 3), "COM") || ascii_iequal(base.substr(0, 3), "LPT")))
        return false;
    const std::string_view digit = base.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00B9" || digit == "\u00B2" ||
           digit == "\u00B3";
}

Result<std::string> check_name(std::string_view name, std::string_view what, size_t max_bytes) {
    const std::string_view trimmed = unicode::trim(name);
    if (trimmed.empty()) return Error{fmt::format("a {} needs a name", what)};
    if (trimmed.front() == '.' || !utf8::is_valid(trimmed)) {
        return Error{fmt::format("\"{}\" can't be a {} name (no / \\ : or leading dot)", excerpt(trimmed), what)};
    }
    for (size_t i = 0; i < trimmed.size();) {
        const size_t at = i;
        const char32_t c = utf8::next(trimmed, i);
        if (kWindowsForbidden.find(c) != std::u32string_view::npos) {
            return Error{fmt::format("a name cannot contain \u201C{}\u201D", trimmed.substr(at, i - at))};
        }
        if (is_control(c)) return Error{fmt::format("a name cannot contain the control character U+{:04X}", uint32_t(c))};
    }
    if (trimmed.size() > max_bytes) {
        return Error{fmt::format("\"{}\" can't be a {} name (too long for a file name)", excerpt(trimmed), what)};
    }
    if (is_device_name(trimmed)) {
        return Error{fmt::format("\"{}\" can't be a {} name (Windows keeps it for a device)", excerpt(trimmed), what)};
    }
    return std::string(trimmed);
}

}  // namespace

Result<std::string> check_preset_name(std::string_view name) {
    return check_name(name, "preset", kMaxFileNameBytes - std::string_view(".preset").size());
}

Result<std::string> check_folder_name(std::string_view name) {
    auto checked = check_name(name, "folder", kMaxFileNameBytes);
    if (checked && ascii_iequal(*checked, "Uncategorised")) {
        return Error{fmt::format("\"{}\" is the root's name; choose another", *checked)};
    }
    // Windows drops a dot at the end of a folder's name: "Drums." would be "Drums".
    // (A preset's file name ends in ".preset", so a preset name may end in one.)
    if (checked && checked->back() == '.') {
        return Error{fmt::format("\"{}\" can't be a folder name (no dot at the end)", excerpt(*checked))};
    }
    return checked;
}

Result<PresetRef> PresetRef::validated() const {
    std::optional<std::string> clean_folder;
    if (folder) {
        auto f = check_folder_name(*folder);
        if (!f) return Error{f.error()};
        clean_folder = std::move(*f);
    }
    auto n = check_preset_name(name);
    if (!n) return Error{n.error()};
    return PresetRef(std::move(clean_folder), std::move(*n));
}

namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// compare_names for ASCII texts, whose lower-case forms are theirs byte for byte with
// A-Z lowered: no forms to build, which is most of a folder listing's sort.
std::strong_ordering compare_ascii_names(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    const size_t n = std::min(a.size(), b.size());
    // Equal bytes are equal lower-case forms: skip them eight at a time, since sorted
    // names share long beginnings ("Pad 1234" and "Pad 1235").
    size_t i = 0;
    for (uint64_t x, y; i + 8 <= n; i += 8) {
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) break;
    }
    for (; i < n; ++i)
        if (const auto c = lower(a[i]) <=> lower(b[i]); c != 0) return c;
    if (const auto c = a.size() <=> b.size(); c != 0) return c;
    return a <=> b;
}

}  // namespace

std::strong_ordering compare_names(std::string_view a, std::string_view b) {
    if (is_ascii(a) && is_ascii(b)) return compare_ascii_names(a, b);
    // std::string_view compares bytes as unsigned char: UTF-8 order.
    if (const auto c = unicode::to_lower(a) <=> unicode::to_lower(b); c != 0) return c;
    return a <=> b;
}

void sort_names(std::vector<std::string>& names) {
    if (std::all_of(names.begin(), names.end(), [](const std::string& n) { return is_ascii(n); })) {
        // Equal in this order means the same text, so stability changes nothing.
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return compare_ascii_names(a, b) < 0; });
        return;
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& n : names) {
        std::string key = unicode::to_lower(n);
        keyed.emplace_back(std::move(key), std::move(n));
    }
    std::stable_sort(keyed.begin(), keyed.end());  // (lower form, text): the same order
    for (size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

bool is_preset_file_name(std::string_view file_name) {
    const std::string lower = unicode::to_lower(file_name);
    for (std::string_view ending : {std::string_view(".preset"), std::string_view(".presetbank")}) {
        if (lower.size() > ending.size() && lower.ends_with(ending)) return true;
    }
    return false;
}

std::string numbered_folder_name(uint64_t n) { return fmt::format("New Folder {}", n); }

// --- reading preset files ---

std::string too_large_message() { return fmt::format("the file is larger than {} MiB", kMaxPresetFileBytes >> 20); }

std::string not_utf8_message() { return "the file is not UTF-8 text"; }

Result<PresetFileReader> PresetFileReader::open(const std::filesystem::path& path) {
    auto file = files::FileReader::open(path, kMaxPresetFileBytes);
    if (!file) return Error{file.error()};
    if (!*file) return Error{too_large_message()};
    return PresetFileReader(std::move(**file));
}

Result<bool> PresetFileReader::read_some(size_t bytes) {
    piece_.clear();
    const Result<bool> end = file_.read_some(piece_, bytes);
    if (!end) return Error{file_.too_large() ? too_large_message() : end.error()};
    read_ += piece_.size();
    // A character cut at the end of the piece waits for the rest of it.
    std::string_view data = piece_;
    std::string joined;
    if (!partial_.empty()) {
        joined = partial_ + piece_;
        data = joined;
        partial_.clear();
    }
    size_t whole = data.size();
    for (size_t back = 1; back <= 3 && back <= data.size(); ++back) {
        const uint8_t b = uint8_t(data[data.size() - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (length > back && !*end) whole = data.size() - back;
        break;
    }
    if (utf8::first_invalid(data.substr(0, whole)) != whole) return Error{not_utf8_message()};
    partial_ = std::string(data.substr(whole));
    keep(data.substr(0, whole));
    return *end;
}

void PresetFileReader::keep(std::string_view bytes) {
    constexpr size_t kKept = lines::kMaxLineBytes + 1;
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        const std::string_view part = bytes.substr(0, nl);
        if (line_ < kKept) text_ += part.substr(0, kKept - line_);
        line_ += part.size();
        if (line_ > lines::kMaxLineBytes) cut_ = true;
        if (nl == std::string_view::npos) return;
        text_ += '\n';
        line_ = 0;
        bytes.remove_prefix(nl + 1);
    }
}

Result<std::string> read_preset_file(const std::filesystem::path& path) {
    auto reader = PresetFileReader::open(path);
    if (!reader) return Error{reader.error()};
    for (;;) {
        const Result<bool> end = reader->read_some(size_t(256) << 10);
        if (!end) return Error{end.error()};
        if (*end) return std::move(reader->text());
    }
}

Result<std::string> check_preset_file(std::optional<std::string> bytes) {
    if (!bytes) return Error{too_large_message()};
    if (!utf8::is_valid(*bytes)) return Error{not_utf8_message()};
    return std::move(*bytes);
}

// --- the preset text format ---

namespace {

constexpr std::string_view kKeys =
    "(expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` or `p<id>`)";

// The value syntax: a sign, then digits with an optional fraction and exponent, or
// inf, infinity or nan in any case. The nearest f32.
std::optional<float> parse_number(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (ascii_iequal(s, "inf") || ascii_iequal(s, "infinity")) return negative ? -kInf : kInf;
    if (ascii_iequal(s, "nan")) return std::copysign(std::numeric_limits<float>::quiet_NaN(), negative ? -1.0f : 1.0f);

    const auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    // The shape, and the power of ten of the first non-zero digit (for values out of range).
    size_t i = 0, int_digits = 0, frac_digits = 0;
    std::optional<int64_t> lead;
    for (; digit(i); ++i, ++int_digits)
        if (!lead && s[i] != '0') lead = int64_t(i);  // fixed up below, once the length is known
    if (lead) lead = int64_t(int_digits) - 1 - *lead;
    if (i < s.size() && s[i] == '.') {
        for (++i; digit(i); ++i, ++frac_digits)
            if (!lead && s[i] != '0') lead = -int64_t(frac_digits) - 1;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool below = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) below = s[i++] == '-';
        if (!digit(i)) return std::nullopt;
        for (; digit(i); ++i)
            if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
        if (below) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    float value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = (lead && *lead + exponent > 0) ? kInf : 0.0f;  // beyond f32: infinity or zero
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The shortest decimal that reads back to the same f32, written out positionally:
// the fewest significant digits, then zeros (1e20 is "100000000000000000000").
std::string format_value(float v) {
    if (!std::isfinite(v)) {
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(r.ptr - buf));  // "-d.ddde+XX"
    const size_t e = sci.find('e');
    std::string out = sci.starts_with('-') ? "-" : "";
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    // digits d0 d1 d2... stand for d0.d1d2... x 10^exponent.
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0." + std::string(size_t(-point), '0') + digits;
    } else if (size_t(point) >= digits.size()) {
        out += digits + std::string(size_t(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    }
    return out;
}

void append_meta(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    const std::string line = normalize_whitespace(*value);
    if (line.empty()) return;
    out += fmt::format("{} = {}\n", key, line);
}

}  // namespace

std::string normalize_whitespace(std::string_view text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = unicode::trim(text.substr(start, end - start));
        if (!piece.empty()) {
            if (!out.empty()) out += ' ';
            out += piece;
        }
        start = end + 1;
    }
    return out;
}

std::string Preset::to_text(ParamTable table) const {
    std::string out = fmt::format("{}\nformat = {}\n", kHeader, kFormat);
    append_meta(out, "product", product);
    append_meta(out, "version", version);
    out += fmt::format("name = {}\n", normalize_whitespace(name));
    append_meta(out, "category", category);
    append_meta(out, "author", author);
    append_meta(out, "comment", comment);
    for (const auto& pair : values) {
        const uint32_t id = pair.first;
        const float value = pair.second;
        out += fmt::format("p{} = {}", id, format_value(value));
        const auto spec = std::find_if(table.begin(), table.end(), [&](const ParamSpec& s) { return s.id == id; });
        if (spec != table.end()) {
            if (spec->is_stepped()) {
                out += fmt::format("  # {}: {}", spec->name, spec->value_text(value));
            } else {
                out += fmt::format("  # {}", spec->name);
            }
        }
        out += '\n';
    }
    return out;
}

Result<Preset> Preset::parse(std::string_view text) {
    text = lines::skip_bom(text);
    Preset preset;
    bool named = false;
    std::optional<Error> error;
    lines::for_each(text, [&](size_t number, lines::Line cut_line) {
        const std::string_view line = cut_line.text;
        const size_t hash = line.find('#');
        const std::string_view key_part = unicode::trim(line.substr(0, hash));
        // A line longer than any that is written is refused at its number, as its first
        // bytes show: a text too long, a value that is no number; a comment too long.
        const auto too_long = [&] {
            error = Error{lines::too_long_message(number)};
            return false;
        };
        if (key_part.empty()) return cut_line.cut ? too_long() : true;
        const size_t eq = key_part.find('=');
        if (eq == std::string_view::npos) {
            error = Error{fmt::format("line {}: expected `key = value`, found \"{}\"", number, excerpt(key_part))};
            return false;
        }
        const std::string_view key = unicode::trim(key_part.substr(0, eq));
        const std::string_view value = unicode::trim(key_part.substr(eq + 1));
        std::optional<std::string>* meta = nullptr;
        if (key == "product") meta = &preset.product;
        if (key == "version") meta = &preset.version;
        if (key == "category") meta = &preset.category;
        if (key == "author") meta = &preset.author;
        if (key == "comment") meta = &preset.comment;
        if (meta || key == "name") {
            // From the whole line: a '#' inside a name or comment belongs to it.
            const std::string_view whole = unicode::trim(line.substr(line.find('=') + 1));
            if (cut_line.cut || whole.size() > kMaxTextBytes) {
                error = Error{fmt::format("line {}: the {} is longer than {} KiB", number, key, kMaxTextBytes >> 10)};
                return false;
            }
            if (meta) {
                *meta = std::string(whole);
            } else {
                preset.name = std::string(whole);
                named = true;
            }
            return true;
        }
        // A cut value is not the whole value: refused as its start reads.
        const bool cut_value = cut_line.cut && hash == std::string_view::npos;
        if (key == "format") {
            if (cut_value || lines::parse_u32(value) != kFormat) {
                error = Error{fmt::format("line {}: preset format \"{}\" is not supported (this build reads format {})",
                                          number, excerpt(value), kFormat)};
                return false;
            }
            return cut_line.cut ? too_long() : true;
        }
        if (key.starts_with('p')) {
            if (const auto id = lines::parse_u32(key.substr(1))) {
                const auto v = cut_value ? std::nullopt : parse_number(value);
                if (!v) {
                    error = Error{fmt::format("line {}: \"{}\" is not a number", number, excerpt(value))};
                    return false;
                }
                if (cut_line.cut) return too_long();
                if (preset.values.size() == kMaxValues) {
                    error = Error{fmt::format("line {}: a preset holds at most {} values", number, kMaxValues)};
                    return false;
                }
                preset.values.emplace_back(*id, *v);
                return true;
            }
        }
        error = Error{fmt::format("line {}: unknown key \"{}\" {}", number, excerpt(key), kKeys)};
        return false;
    });
    if (error) return *error;
    if (!named) return Error{"no `name = ...` line"};
    return preset;
}

std::optional<std::pair<uint64_t, uint64_t>> parse_version(std::string_view text) {
    text = unicode::trim(text);
    uint64_t numbers[3] = {};
    for (uint64_t& n : numbers) {
        const size_t end = std::min(text.find_first_of(".-+"), text.size());
        const std::string_view piece = text.substr(0, end);
        if (piece.empty()) return std::nullopt;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            const uint64_t digit = uint64_t(c - '0');
            if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
            n = n * 10 + digit;
        }
        if (&n != &numbers[2]) {
            if (end == text.size()) return std::nullopt;  // fewer than three pieces
            text.remove_prefix(end + 1);
        }
    }
    return std::pair{numbers[0], numbers[1]};
}

Status Preset::check_compatible(const ProductIdentity& identity, const std::optional<std::string>& product,
                                const std::optional<std::string>& version) {
    if (product) {
        const std::string_view p = unicode::trim(*product);
        if (!ascii_iequal(p, identity.name))
            return Error{fmt::format("it is a {} preset, not {}", excerpt(p), identity.name)};
    }
    const std::string_view v = version ? unicode::trim(*version) : std::string_view("0.1.0");
    const auto theirs = parse_version(v);
    if (!theirs) return Error{fmt::format("its version \u201c{}\u201d isn't major.minor.patch", excerpt(v))};
    const auto ours = parse_version(identity.version).value_or(std::pair<uint64_t, uint64_t>{0, 0});
    if (*theirs == ours) return {};
    return Error{fmt::format("it was made by {} {}; this is {}, which reads {}.{}.x", identity.name, excerpt(v),
                             identity.version, ours.first, ours.second)};
}

Result<bool> Preset::check_importable(const ProductIdentity& identity, const std::optional<std::string>& product,
                                      const std::optional<std::string>& version) {
    const Status same = check_compatible(identity, product, version);
    if (same) return false;
    if (product && !ascii_iequal(unicode::trim(*product), identity.name)) return Error{same.error()};
    const auto theirs = parse_version(version ? unicode::trim(*version) : std::string_view("0.1.0"));
    const auto ours = parse_version(identity.version);
    if (!theirs || !ours || *theirs > *ours) return Error{same.error()};
    return true;
}

std::vector<float> Preset::values_for(ParamTable table) const { return initial_values(table, values); }

Result<Preset> load_listed_preset(PresetStore& store, std::span<const FactoryPreset> factory,
                                  const PresetPlace& place, const std::string& name) {
    std::optional<std::string> text;
    if (place.kind == PresetPlace::Factory) {
        const auto f = std::find_if(factory.begin(), factory.end(), [&](const FactoryPreset& p) {
            return p.folder == place.folder && p.name == name;
        });
        if (f != factory.end()) text = std::string(f->text);
    } else if (place.kind == PresetPlace::User) {
        // One that is there but cannot be read says why (too large, not UTF-8, the
        // system's error); only a missing one has gone.
        Result<std::optional<std::string>> read = store.read(PresetRef(place.folder, name));
        if (!read) return Error{fmt::format("\u201C{}\u201D: {}", name, read.error())};
        text = std::move(*read);
    }
    if (!text) return Error{fmt::format("\u201C{}\u201D has gone", name)};
    Result<Preset> preset = Preset::parse(*text);
    if (!preset) return Error{fmt::format("\u201C{}\u201D: {}", name, preset.error())};
    preset->name = name;
    return preset;
}
