// Painter colours: straight (not premultiplied) RGBA, each component 0..1. Colour
// constants are written as 0..255 components and divided by 255 here.
#pragma once

#include <cmath>
#include <cstdint>

struct Colour {
    float r = 0, g = 0, b = 0, a = 0;

    static constexpr Colour rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    // A blend of two colours can leave the valid range (NaN from a 0/0 factor);
    // painters fall back to a known colour then.
    bool is_valid() const {
        auto ok = [](float c) { return std::isfinite(c) && c >= 0.0f && c <= 1.0f; };
        return ok(r) && ok(g) && ok(b) && ok(a);
    }

    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};
