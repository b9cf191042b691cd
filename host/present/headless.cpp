#include "host/present/headless.h"

#include <algorithm>
#include <map>
#include <memory>

#include "host/present.h"

namespace present::headless {

namespace {

std::map<const void*, Screen*>& screens() {
    static std::map<const void*, Screen*> all;
    return all;
}
int g_live = 0;

class MemoryDevice final : public Device {
public:
    explicit MemoryDevice(const void* hwnd) : hwnd_(hwnd) {
        screens()[hwnd_] = &screen_;
        ++g_live;
    }
    ~MemoryDevice() override {
        auto it = screens().find(hwnd_);
        if (it != screens().end() && it->second == &screen_) screens().erase(it);
        --g_live;
    }

    Status reallocate(uint32_t width, uint32_t height) override {
        words_.assign(size_t(width) * height, 0);
        screen_.width = width;
        screen_.height = height;
        screen_.pixels.assign(words_.size(), 0);
        ++screen_.reallocations;
        return {};
    }
    uint32_t* pixels() override { return words_.data(); }
    Status copy_whole() override {
        screen_.pixels = words_;
        ++screen_.whole_copies;
        return {};
    }
    Status copy_rects(std::span<const DeviceRect> rects) override {
        for (const DeviceRect& r : rects) {
            for (int32_t y = r.y; y < r.y + r.h && uint32_t(y) < screen_.height; ++y) {
                const size_t at = size_t(y) * screen_.width + size_t(r.x);
                const size_t n = std::min<size_t>(size_t(r.w), screen_.width - size_t(r.x));
                std::copy_n(words_.begin() + ptrdiff_t(at), n, screen_.pixels.begin() + ptrdiff_t(at));
            }
            ++screen_.rect_copies;
        }
        return {};
    }
    void validate() override { ++screen_.validations; }

private:
    const void* hwnd_;
    std::vector<uint32_t> words_;
    Screen screen_;
};

}  // namespace

const Screen* screen(const void* hwnd) {
    auto it = screens().find(hwnd);
    return it == screens().end() ? nullptr : it->second;
}

int live_surfaces() { return g_live; }

}  // namespace present::headless

namespace present {

Result<Surface> create_surface(win32::RawHandle window) {
    if (!window.hwnd) return Error{"no window to present to"};
    return Surface(std::make_unique<headless::MemoryDevice>(window.hwnd));
}

}  // namespace present
