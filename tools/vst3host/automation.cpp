#include "tools/vst3host/automation.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace automation {

namespace {

constexpr std::string_view kHeader = "# vst3host automation 1";

double continuous_value(size_t param, size_t point) {
    // A fixed, well-spread sequence in 0.2 .. 0.8.
    uint32_t h = uint32_t(param * 2654435761u + point * 40503u + 12345u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return 0.2 + 0.6 * double(h % 10007) / 10006.0;
}

template <class T>
bool parse_number(std::string_view s, T& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

std::vector<std::string_view> split(std::string_view line, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        size_t at = line.find(sep);
        parts.push_back(line.substr(0, at));
        if (at == std::string_view::npos) return parts;
        line.remove_prefix(at + 1);
    }
}

}  // namespace

std::vector<Point> schedule(std::span<const Param> params, uint64_t frames) {
    std::vector<Point> points;
    if (frames == 0) return points;
    size_t j = 0;
    for (const Param& p : params) {
        if (!p.automatable || p.hidden || p.read_only) continue;
        uint64_t shared = frames / 5 + 13;
        uint64_t staggered = 2 * frames / 5 + 7 * j + 1;
        uint64_t late = 3 * frames / 5 + 101 * j + 3;
        uint64_t at[4] = {shared, staggered, staggered + 5, late};
        for (size_t k = 0; k < 4; ++k) {
            double v;
            if (p.step_count > 0) {
                auto buckets = uint64_t(p.step_count) + 1;
                v = (double((j + k + 1) % buckets) + 0.5) / double(buckets);
            } else {
                v = continuous_value(j, k);
            }
            points.push_back({std::min(at[k], frames - 1), p.id, v, 0});
        }
        ++j;
    }
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.frame < b.frame; });
    return points;
}

std::string format_events(const Events& e) {
    std::string out = fmt::format("{}\nrate,{}\nblock,{}\nchannels,{}\nframes,{}\nframe,id,normalized,plain\n", kHeader,
                                  e.rate, e.block, e.channels, e.frames);
    for (const Point& p : e.points) out += fmt::format("{},{},{},{}\n", p.frame, p.id, p.normalized, p.plain);
    return out;
}

Result<Events> parse_events(std::string_view text) {
    Events e;
    size_t line_no = 0;
    bool header = false, rows = false;
    while (!text.empty()) {
        size_t at = text.find('\n');
        std::string_view line = text.substr(0, at);
        text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line_no == 1) {
            if (line != kHeader) return Error{"not a vst3host automation file"};
            header = true;
            continue;
        }
        if (line.empty()) continue;
        auto parts = split(line, ',');
        auto bad = [&] { return Error{fmt::format("automation file line {}: cannot read \"{}\"", line_no, line)}; };
        if (!rows) {
            if (line == "frame,id,normalized,plain") {
                rows = true;
                continue;
            }
            if (parts.size() != 2) return bad();
            bool ok = parts[0] == "rate"       ? parse_number(parts[1], e.rate)
                      : parts[0] == "block"    ? parse_number(parts[1], e.block)
                      : parts[0] == "channels" ? parse_number(parts[1], e.channels)
                      : parts[0] == "frames"   ? parse_number(parts[1], e.frames)
                                               : false;
            if (!ok) return bad();
            continue;
        }
        Point p;
        if (parts.size() != 4 || !parse_number(parts[0], p.frame) || !parse_number(parts[1], p.id) ||
            !parse_number(parts[2], p.normalized) || !parse_number(parts[3], p.plain))
            return bad();
        e.points.push_back(p);
    }
    if (!header) return Error{"not a vst3host automation file"};
    if (!rows) return Error{"the automation file has no event rows"};
    if (e.rate == 0 || e.block == 0 || e.channels == 0) return Error{"the automation file lacks rate, block or channels"};
    for (size_t i = 0; i < e.points.size(); ++i)
        if (e.points[i].frame >= e.frames || (i > 0 && e.points[i].frame < e.points[i - 1].frame))
            return Error{fmt::format("automation event {} is out of order or beyond the render", i + 1)};
    return e;
}

Status write_events(const std::filesystem::path& path, const Events& events) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string text = format_events(events);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    if (!out) return Error{fmt::format("could not write {}", path.string())};
    return {};
}

Result<Events> read_events(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{fmt::format("could not open {}", path.string())};
    std::stringstream text;
    text << in.rdbuf();
    auto events = parse_events(text.str());
    if (!events) return Error{fmt::format("{}: {}", path.string(), events.error())};
    return events;
}

}  // namespace automation
