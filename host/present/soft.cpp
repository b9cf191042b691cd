#include "host/present/soft.h"

#include <vector>

#include "platform/win32/framebuffer.h"

namespace present::soft {

namespace {

class FramebufferDevice final : public Device {
public:
    explicit FramebufferDevice(std::unique_ptr<win32::Framebuffer> fb) : fb_(std::move(fb)) {}

    Status reallocate(uint32_t width, uint32_t height) override { return fb_->resize(width, height); }
    uint32_t* pixels() override { return fb_->pixels().data(); }
    Status copy_whole() override {
        const win32::Area all{0, 0, int32_t(fb_->width()), int32_t(fb_->height())};
        return fb_->copy({&all, 1});
    }
    Status copy_rects(std::span<const DeviceRect> rects) override {
        areas_.clear();
        for (const DeviceRect& r : rects) areas_.push_back({r.x, r.y, r.w, r.h});
        return fb_->copy(areas_);
    }
    void validate() override { fb_->validate(); }

    win32::Framebuffer& framebuffer() { return *fb_; }

private:
    std::unique_ptr<win32::Framebuffer> fb_;
    std::vector<win32::Area> areas_;  // kept, so ordinary paints do not allocate
};

}  // namespace

Result<std::unique_ptr<Device>> open(win32::RawHandle window) {
    auto fb = win32::Framebuffer::create(window);
    if (!fb) return Error{fb.error()};
    return std::unique_ptr<Device>(new FramebufferDevice(std::move(*fb)));
}

void* bitmap_handle(Device& device) {
    auto* d = dynamic_cast<FramebufferDevice*>(&device);
    return d ? d->framebuffer().bitmap_handle() : nullptr;
}

void* dc_handle(Device& device) {
    auto* d = dynamic_cast<FramebufferDevice*>(&device);
    return d ? d->framebuffer().dc_handle() : nullptr;
}

}  // namespace present::soft

namespace present {

Result<Surface> create_surface(win32::RawHandle window) {
    auto device = soft::open(window);
    if (!device) return Error{device.error()};
    return Surface(std::move(*device));
}

}  // namespace present
