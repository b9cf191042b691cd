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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/fault.h"
#include "core/layout.h"
#include "platform/canvas/png.h"
#include "product/params.h"
#include "tools/render/offscreen.h"
#include "tools/render/session.h"

namespace {

std::string usage_text() {
    return fmt::format(
        "usage: morvex_render [--scale S] --out FILE.png [--set KEY=VALUE ...] [--crop X,Y,W,H]\n"
        "       morvex_render --script FILE.session [--out-dir DIR]\n"
        "       morvex_render --help\n"
        "  S: the scale the editor is drawn at, {} to {} (default 1): one of its own scales\n"
        "     0.75, 1, 1.25, 1.5 and 2, or one of them times a display's scale (1.5 at 150 %)\n"
        "     for what a window on that display shows\n"
        "  KEY: parameter index, id:<stable id> or name; VALUE: plain value or choice label\n"
        "  X,Y,W,H: a rectangle of the editor in logical pixels, kept alone\n"
        "  a session's commands: tools/render/session.h; each png step writes DIR/NAME.png\n",
        offscreen::kMinScale, offscreen::kMaxScale);
}

// Bad usage: what was wrong, then the usage; exit code 2.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "morvex_render: %s\n%s", what.c_str(), usage_text().c_str());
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
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        }
        const bool takes_value =
            a == "--scale" || a == "--out" || a == "--script" || a == "--out-dir" || a == "--crop" || a == "--set";
        if (!takes_value)
            return usage_error(fmt::format("{} {}", a.starts_with("-") ? "unknown option" : "unexpected argument", a));
        if (i + 1 >= argc) return usage_error(fmt::format("{} needs a value", a));
        const char* v = argv[++i];
        if (a == "--scale") {
            char* end = nullptr;
            scale = std::strtof(v, &end);
            if (end == v || *end != 0) return usage_error(fmt::format("--scale needs a number, not \"{}\"", v));
        } else if (a == "--out") {
            out = v;
        } else if (a == "--script") {
            script = v;
        } else if (a == "--out-dir") {
            out_dir = v;
        } else if (a == "--crop") {
            Rect r;
            char tail = 0;
            if (std::sscanf(v, "%f,%f,%f,%f%c", &r.x, &r.y, &r.w, &r.h, &tail) != 4)
                return usage_error(fmt::format("--crop needs X,Y,W,H, not \"{}\"", v));
            crop = r;
        } else {
            auto s = offscreen::parse_setting(morvex::param_table(), v);
            if (!s) return usage_error(s.error());
            settings.push_back(*s);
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
    if (out.empty()) return usage_error("no --out FILE.png or --script FILE.session given");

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
