// morvex_art --out <folder>: draws every image of the product's art at the scales 1,
// 1.5 and 2 and writes the PNG files into the folder (normally product/art).
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fault.h"
#include "tools/art/art.h"

namespace {

constexpr char kUsage[] = "usage: morvex_art --out <folder>\n";

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        auto files = art::write_all(out);
        if (!files) {
            std::fprintf(stderr, "morvex_art: %s\n", files.error().c_str());
            return 1;
        }
        for (const std::string& f : *files) std::printf("%s\n", f.c_str());
    } catch (const Fault& f) {
        std::fprintf(stderr, "morvex_art: %s\n", f.what());
        return 1;
    }
    return 0;
}
