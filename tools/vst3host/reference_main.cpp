// morvex_vst3_reference: renders the events a test-host session sent (its
// automation file and input) through Morvex's Engine directly, the way the
// plug-in's processing road applies them, and compares that with what the
// module rendered. Exit code 0 when they are equal sample for sample.
//   morvex_vst3_reference --input in.wav --events events.csv [--compare out.wav] [--output ref.wav]
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "engine/engine.h"
#include "model/param.h"
#include "product/params.h"
#include "tools/vst3host/automation.h"
#include "tools/vst3host/wav.h"

namespace {

// Printed to stdout for --help, and to stderr through fail for any unknown argument or missing
// value.
constexpr char kUsage[] =
    "usage: morvex_vst3_reference --input in.wav --events events.csv [--compare out.wav] [--output ref.wav]";

// Exit code 2 marks a usage, file or setup error. Exit code 1 is kept for a render or value
// mismatch.
int fail(const std::string& text) {
    std::fprintf(stderr, "morvex_vst3_reference: %s\n", text.c_str());
    return 2;
}

// A VST 3 normalized value as a plain value: linear over the range, stepped
// parameters in equal buckets.
double to_plain(const ParamSpec& spec, double normalized) {
    // A zero, negative or NaN span returns min. A non-finite normalized value is treated as 0.
    // Stepped example: min 0, max 3 gives steps 3, and n = 0.5 gives floor(2.0) = 2, so the plain
    // value is 2. n = 1 gives floor(4) = 4, which is capped to 3, so the top bucket is not
    // overrun.
    double min = spec.min, max = spec.max, span = max - min;
    if (!(span > 0)) return min;
    double n = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    if (spec.is_stepped()) {
        double steps = std::round(span);
        return min + std::min(steps, std::floor(n * (steps + 1)));
    }
    return min + n * span;
}

// The processing road runs with flush-to-zero and denormals-are-zero.
struct FlushDenormals {
#if defined(__SSE__) || defined(_M_X64)
    // Sets MXCSR bit 15 (flush-to-zero) and bit 6 (denormals-are-zero). The destructor restores
    // the saved state, so only the render block runs this way.
    FlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved); }
    unsigned saved;
#endif
};

}  // namespace

int main(int argc, char** argv) {
    std::string input_file, events_file, compare_file, output_file;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s\n", kUsage);
            return 0;
        }
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Every argument must be one of these four options followed by its value. Anything else,
        // or an option given as the last argument, exits with the usage text.
        bool ok = a == "--input" ? value(input_file)
                  : a == "--events" ? value(events_file)
                  : a == "--compare" ? value(compare_file)
                  : a == "--output" ? value(output_file)
                  : false;
        if (!ok) return fail(kUsage);
    }
    if (input_file.empty() || events_file.empty()) return fail("--input and --events are required");

    auto events = automation::read_events(events_file);
    if (!events) return fail(events.error());
    auto input = wav::read_file(input_file);
    if (!input) return fail(input.error());
    // Rate, channel count and length must all match, so that the event frames index the same
    // samples the module processed.
    if (input->rate != events->rate || input->channels.size() != events->channels || input->frames() != events->frames)
        return fail("the input does not match the automation file (rate, channels or length)");
    if (events->channels > 2) return fail("Morvex renders mono or stereo only");

    // The map translates the automation file's VST 3 ids into table indices; building it can fail.
    const ParamTable table = morvex::param_table();
    auto map = ParamIdMap::make(table);
    if (!map) return fail(map.error());

    // As at activate: every value from the table's defaults, then a reset.
    Engine engine(float(events->rate));
    for (uint32_t i = 0; i < table.size(); ++i) engine.set_param(i, table[i].default_value);
    engine.reset();

    // out starts as a copy of the input and is processed in place. The two-span parts array in run
    // is why more than two channels are refused above.
    wav::Audio out = *input;
    const size_t frames = out.frames(), channels = out.channels.size();
    size_t plain_mismatches = 0, unknown = 0;
    auto run = [&](size_t from, size_t to) {
        // Empty ranges are skipped, so a point on a block's first frame causes no zero-length
        // process call.
        if (to <= from) return;
        std::array<std::span<float>, 2> parts;
        for (size_t c = 0; c < channels; ++c) parts[c] = std::span<float>(out.channels[c].data() + from, to - from);
        engine.process(std::span<const std::span<float>>(parts.data(), channels));
    };
    {
        FlushDenormals ftz;
        size_t cursor = 0;
        const auto& points = events->points;
        // Walks the session's block grid, so the engine sees the same block boundaries as the
        // module. Each distinct frame that has points splits the block further. Example: with
        // block 512 and points at 100 and 300, it runs 0..100, applies the first point, runs
        // 100..300, applies the second, then runs 300..512.
        for (size_t start = 0; start < frames; start += events->block) {
            size_t end = std::min(frames, start + events->block);
            size_t at = start;
            while (cursor < points.size() && points[cursor].frame < end) {
                size_t frame = points[cursor].frame;
                run(at, frame);
                at = frame;
                // All points on one frame are applied before processing resumes, in file order, so
                // a later point for the same id wins.
                for (; cursor < points.size() && points[cursor].frame == frame; ++cursor) {
                    const automation::Point& p = points[cursor];
                    auto index = map->index_of(p.id);
                    if (!index) {
                        ++unknown;
                        continue;
                    }
                    const ParamSpec& spec = table[*index];
                    double plain = to_plain(spec, p.normalized);
                    // The tolerance is relative, 1e-9 of the value, with an absolute floor of 1e-9
                    // for values near zero. A mismatch is only counted; the recomputed plain value
                    // is the one applied.
                    if (!(std::fabs(plain - p.plain) <= 1e-9 * std::max(1.0, std::fabs(plain)))) ++plain_mismatches;
                    engine.set_param(*index, spec.sanitize(float(plain)));
                }
            }
            run(at, end);
        }
    }
    // Unknown ids are reported only after the whole render, and they exit with 2 rather than 1.
    if (unknown) return fail(fmt::format("{} automation events name ids Morvex does not have", unknown));
    if (plain_mismatches)
        std::fprintf(stderr, "morvex_vst3_reference: %zu events: the controller's plain value differs from (plain - min) / (max - min)\n",
                     plain_mismatches);

    if (!output_file.empty())
        if (auto w = wav::write_file(output_file, out); !w) return fail(w.error());
    // Plain-value mismatches alone give exit code 1, even when --compare is absent or matches
    // exactly.
    int rc = plain_mismatches ? 1 : 0;
    if (!compare_file.empty()) {
        auto module = wav::read_file(compare_file);
        if (!module) return fail(module.error());
        if (module->channels.size() != channels || module->frames() != frames)
            return fail(fmt::format("{} has {} channels of {} frames, the reference {} of {}", compare_file,
                                    module->channels.size(), module->frames(), channels, frames));
        // first starts at frames, one past the last index. It ends as the earliest differing frame
        // across all channels.
        size_t differ = 0, first = frames;
        double worst = 0;
        for (size_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < frames; ++i) {
                float a = module->channels[c][i], b = out.channels[c][i];
                // Compares bit patterns, so +0 and -0 count as different and identical NaNs count
                // as equal: equality here means bit-identical.
                if (std::memcmp(&a, &b, sizeof a) != 0) {
                    ++differ;
                    first = std::min(first, i);
                    worst = std::max(worst, std::fabs(double(a) - double(b)));
                }
            }
        if (differ) {
            std::printf("morvex_vst3_reference: FAIL %zu of %zu samples differ from the engine's render (first at frame %zu, "
                        "largest difference %g)\n",
                        differ, frames * channels, first, worst);
            return 1;
        }
        std::printf("morvex_vst3_reference: PASS the module's output equals the engine's for the same %zu events "
                    "(%zu frames, %zu channel(s), %u-sample blocks)\n",
                    events->points.size(), frames, channels, events->block);
    }
    return rc;
}
