// Morvex's art, drawn from code: the faceplate and the frames of the four skins, each
// rendered natively at the variant scales 1, 1.5 and 2 and written as PNG files that the
// product embeds (product/art/). Run by hand after a change (see product/art/README.md).
//
//   canvas::Pixmap p = art::draw(art::Image::KnobBody1, 2.0f);   // 128 x 128
//   Result<std::vector<std::string>> files = art::write_all("product/art");
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/canvas/pixmap.h"

namespace art {

// In the order of the product's art table.
enum class Image : uint8_t {
    Faceplate,
    KnobCap,
    KnobBody1,
    KnobBody2,
    KnobBody3,
    KnobBody4,
    KnobBody5,
    KnobBody6,
    ButtonOff,
    ButtonOn,
    ToggleDown,
    ToggleMiddle,
    ToggleUp,
};
inline constexpr size_t kImageCount = 13;

struct ImageInfo {
    Image image;
    const char* stem;  // file name without the scale suffix
    float width, height;  // logical size
};

inline constexpr std::array<float, 3> kScales = {1.0f, 1.5f, 2.0f};

std::span<const ImageInfo> images();
// "faceplate-1x.png", "knob-body3-1.5x.png", ...
std::string file_name(const ImageInfo& info, float scale);

// The image at a device scale (its logical size times the scale, rounded).
canvas::Pixmap draw(Image image, float scale);

// Every image at every variant scale, as PNG files in dir. Returns the paths written,
// or the first failure (a file that cannot be written, a PNG that cannot be encoded).
Result<std::vector<std::string>> write_all(const std::string& dir);

// The angle (degrees, clockwise) by which body frame k (1..6) turns the knob's grip:
// the frames split one 15-degree period of the grip pattern into six steps.
float body_turn(uint32_t frame);

}  // namespace art
