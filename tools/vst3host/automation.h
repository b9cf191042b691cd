// Parameter automation of a test render: the points the test host sends
// through IParameterChanges, made from the plug-in's own parameter list, and
// the events file that records them (with the plain values the controller
// gave), so a checker can replay the same events.
//   auto points = automation::schedule(params, frames);
//   automation::write_events(path, {rate, block, points})  ...  read_events(path)
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace automation {

struct Param {
    uint32_t id = 0;
    int32_t step_count = 0;  // 0: continuous
    bool automatable = true;
    bool hidden = false;
    bool read_only = false;
};

struct Point {
    uint64_t frame = 0;  // from the start of the render
    uint32_t id = 0;
    double normalized = 0;
    double plain = 0;  // as the controller converts it; informational
    friend bool operator==(const Point&, const Point&) = default;
};

// Four points for each automatable, visible, writable parameter: one frame
// shared by all of them, two 5 samples apart (usually in one block), and one
// late, staggered per parameter; frames unrelated to any block size.
// Continuous values lie in 0.2..0.8; stepped ones sit mid-bucket on each
// step in turn. Sorted by frame, then in parameter order; frames < frames.
std::vector<Point> schedule(std::span<const Param> params, uint64_t frames);

struct Events {
    uint32_t rate = 0;
    uint32_t block = 0;
    uint32_t channels = 0;
    uint64_t frames = 0;
    std::vector<Point> points;
};

// A text file: a header line, "key,value" lines, then "frame,id,normalized,plain"
// rows with round-trip exact numbers.
std::string format_events(const Events& events);
Result<Events> parse_events(std::string_view text);
Status write_events(const std::filesystem::path& path, const Events& events);
Result<Events> read_events(const std::filesystem::path& path);

}  // namespace automation
