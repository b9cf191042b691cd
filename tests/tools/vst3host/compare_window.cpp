// morvex_compare_window: the editor window's pixels, as the test host read them back
// from the window, against the offscreen render of the same parameter values.
//
//   morvex_compare_window <window.png> <values.txt> [scale]
//
// values.txt holds "id:N=plain" lines (what --window-values writes). The build badge in
// the bottom-left corner is left out of the comparison (the render has none) but must
// be drawn. Exit code 0 when every other pixel is within 2 of the render in each
// channel, 1 when not, 2 for bad input.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/compositor.h"
#include "platform/canvas/png.h"
#include "product/params.h"
#include "tools/render/offscreen.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvex_compare_window <window.png> <values.txt> [scale]\n");
        return 2;
    }
    const float scale = argc > 3 ? std::strtof(argv[3], nullptr) : 1.0f;
    std::ifstream png_in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(png_in), std::istreambuf_iterator<char>()};
    auto shown = canvas::decode_png(bytes);
    if (!shown) {
        std::fprintf(stderr, "morvex_compare_window: %s: %s\n", argv[1], shown.error().c_str());
        return 2;
    }
    std::vector<offscreen::Setting> settings;
    std::ifstream values(argv[2]);
    for (std::string line; std::getline(values, line);) {
        if (line.empty()) continue;
        auto s = offscreen::parse_setting(morvex::param_table(), line);
        if (!s) {
            std::fprintf(stderr, "morvex_compare_window: %s: %s\n", argv[2], s.error().c_str());
            return 2;
        }
        settings.push_back(*s);
    }
    if (settings.empty()) {
        std::fprintf(stderr, "morvex_compare_window: %s holds no values\n", argv[2]);
        return 2;
    }
    auto expected = offscreen::render(scale, settings);
    if (!expected) {
        std::fprintf(stderr, "morvex_compare_window: %s\n", expected.error().c_str());
        return 2;
    }
    if (shown->width() != expected->width() || shown->height() != expected->height()) {
        std::printf("morvex_compare_window: the window is %u x %u, the render %u x %u\n", shown->width(),
                    shown->height(), expected->width(), expected->height());
        return 1;
    }
    // Room for a badge of 40 characters.
    const DeviceRect badge = Compositor::badge_device_rect(40, 700, scale);
    int wrong = 0, badge_drawn = 0;
    for (uint32_t y = 0; y < shown->height(); ++y)
        for (uint32_t x = 0; x < shown->width(); ++x) {
            const uint8_t* a = shown->pixel(x, y);
            const uint8_t* b = expected->pixel(x, y);
            bool same = true;
            for (int c = 0; c < 3; ++c) same &= std::abs(int(a[c]) - int(b[c])) <= 2;
            const bool in_badge =
                int(x) >= badge.x && int(x) < badge.right() && int(y) >= badge.y && int(y) < badge.bottom();
            if (in_badge)
                badge_drawn += !same;
            else
                wrong += !same;
        }
    std::printf("morvex_compare_window: %s: %d of %u pixels differ from the render of %zu values; badge: %d pixels\n",
                argv[1], wrong, shown->width() * shown->height(), settings.size(), badge_drawn);
    return wrong == 0 && badge_drawn > 20 ? 0 : 1;
}
