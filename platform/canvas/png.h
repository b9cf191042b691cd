// PNG files to pixmaps and back, for embedded assets and the asset and render tools.
// Decoding premultiplies; encoding un-premultiplies, so a round trip is exact.
//
//   Result<canvas::Pixmap> p = canvas::decode_png(bytes);     // error: the decoder's reason
//   Result<std::vector<uint8_t>> f = canvas::encode_png(p->as_ref());
//   Status s = canvas::write_png("out.png", p->as_ref());
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/canvas/pixmap.h"

namespace canvas {

// Any PNG (grey, palette, 16-bit, with or without alpha) as 8-bit premultiplied RGBA.
// The error text is the decoder's short failure reason, e.g. "unknown image type", or
// "corrupt PNG" where the decoder gives none.
Result<Pixmap> decode_png(std::span<const uint8_t> bytes);

// An RGBA PNG of the pixmap; fails only for an empty view or when encoding fails.
Result<std::vector<uint8_t>> encode_png(PixmapRef pixmap);

// encode_png into a file (created or replaced). The error says which step failed.
Status write_png(const std::string& path, PixmapRef pixmap);

}  // namespace canvas
