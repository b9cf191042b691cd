// morvex_render: the product's editor drawn offscreen into a PNG file, or a scripted
// session of input played on the live editor, each picture it takes a PNG file.
//
//   morvex_render --scale 1.5 --out editor.png [--set KEY=VALUE ...] [--crop X,Y,W,H]
//   morvex_render --script docs/sessions/tooltip.session --out-dir pictures
//
// --crop keeps a logical rectangle of the frame (for a close look at a detail).
// KEY is a parameter's table index, "id:<stable id>" or its name; VALUE a plain value
// or a choice label (--set "Mid On=Off" --set id:36=Linked).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/fault.h"
#include "core/layout.h"
#include "platform/canvas/png.h"
#include "product/params.h"
#include "tools/render/offscreen.h"
#include "tools/render/session.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: morvex_render [--scale S] --out FILE.png [--set KEY=VALUE ...] [--crop X,Y,W,H]\n"
                         "       morvex_render --script FILE.session [--out-dir DIR]\n"
                         "  S: editor scale (0.75, 1, 1.25, 1.5, 2; default 1)\n"
                         "  KEY: parameter index, id:<stable id> or name; VALUE: plain value or choice label\n"
                         "  a session's commands: tools/render/session.h; each png step writes DIR/NAME.png\n");
    return 2;
}

int play(const std::string& script_path, const std::string& out_dir) {
    std::ifstream in(script_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "morvex_render: cannot read %s\n", script_path.c_str());
        return 1;
    }
    const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    const Status done = session::run(script, [&](const std::string& name, const canvas::Pixmap& p) -> Status {
        const std::string path = (std::filesystem::path(out_dir) / (name + ".png")).string();
        if (auto w = canvas::write_png(path, p.as_ref()); !w) return Error{w.error()};
        std::printf("%s\n", path.c_str());
        return {};
    });
    if (!done) {
        std::fprintf(stderr, "morvex_render: %s: %s\n", script_path.c_str(), done.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    float scale = 1;
    std::string out;
    std::vector<offscreen::Setting> settings;
    std::optional<Rect> crop;
    std::string script, out_dir = ".";
    for (int i = 1; i < argc; ++i) {
        const bool has_arg = i + 1 < argc;
        if (std::strcmp(argv[i], "--scale") == 0 && has_arg) {
            char* end = nullptr;
            scale = std::strtof(argv[++i], &end);
            if (*end != 0) return usage();
        } else if (std::strcmp(argv[i], "--out") == 0 && has_arg) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--script") == 0 && has_arg) {
            script = argv[++i];
        } else if (std::strcmp(argv[i], "--out-dir") == 0 && has_arg) {
            out_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--crop") == 0 && has_arg) {
            Rect r;
            char tail = 0;
            if (std::sscanf(argv[++i], "%f,%f,%f,%f%c", &r.x, &r.y, &r.w, &r.h, &tail) != 4) return usage();
            crop = r;
        } else if (std::strcmp(argv[i], "--set") == 0 && has_arg) {
            auto s = offscreen::parse_setting(morvex::param_table(), argv[++i]);
            if (!s) {
                std::fprintf(stderr, "morvex_render: %s\n", s.error().c_str());
                return 2;
            }
            settings.push_back(*s);
        } else {
            return usage();
        }
    }
    if (!script.empty()) {
        try {
            return play(script, out_dir);
        } catch (const Fault& f) {
            std::fprintf(stderr, "morvex_render: %s\n", f.what());
            return 1;
        }
    }
    if (out.empty()) return usage();

    try {
        auto frame = offscreen::render(scale, settings);
        if (!frame) {
            std::fprintf(stderr, "morvex_render: %s\n", frame.error().c_str());
            return 1;
        }
        if (crop) {
            auto part = offscreen::cut(*frame, layout::device_rect(*crop, scale));
            if (!part) {
                std::fprintf(stderr, "morvex_render: %s\n", part.error().c_str());
                return 1;
            }
            frame = std::move(*part);
        }
        if (auto written = canvas::write_png(out, frame->as_ref()); !written) {
            std::fprintf(stderr, "morvex_render: %s\n", written.error().c_str());
            return 1;
        }
    } catch (const Fault& f) {
        std::fprintf(stderr, "morvex_render: %s\n", f.what());
        return 1;
    }
    return 0;
}
