// The editor view: createView("editor") gives an IPlugView (with content scale
// support) over the plug-in's "clap.gui", embedded in the host's HWND; and the CLAP
// host's GUI callbacks, where the plug-in asks for a new size through the host's frame.
//
//   createView → [setFrame] → getSize / checkSizeConstraint (CLAP create, lazily) →
//   attached(HWND) (set_parent, show) → onSize (adjust_size, set_size) … →
//   removed (hide, destroy) → [attached again] → release (destroy if still created)
//
// Keys are answered as not handled, so the host keeps them. The plug-in's timer runs
// on the adapter's 20 ms tick while it has one registered (from set_parent to destroy).
// A resize the plug-in asks for goes through the host's frame in the SDK's order:
// resizeView → (getSize: still the old size) → onSize → (getSize: the new one). A
// content scale set while attached reaches the plug-in as its set_scale, which asks for
// its new size itself; one the host sets inside a resizeView waits until that returns.
// [main-thread]
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/clap/window.h"
#include "platform/vst3/component.h"
#include "platform/vst3/component_internal.h"
#include "platform/vst3/view.h"

namespace vst3 {

using namespace detail;

namespace {

// The content scale factors a view takes.
constexpr float kMinContentScale = 0.5f, kMaxContentScale = 4.0f;

bool same_size(const ViewRect& a, const ViewRect& b) { return a.width() == b.width() && a.height() == b.height(); }

}  // namespace

class EditorView final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    explicit EditorView(ViewOwner& c) : c_(&c) { c_->view_opened(this); }

    // --- FUnknown ---
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (FUnknown::iid.matches(iid) || IPlugView::iid.matches(iid))
            *obj = static_cast<IPlugView*>(this);
        else if (IPlugViewContentScaleSupport::iid.matches(iid))
            *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 VST3_API addRef() override { return refs_.fetch_add(1) + 1; }
    uint32 VST3_API release() override {
        const uint32 n = refs_.fetch_sub(1) - 1;
        if (n == 0) {
            if (c_) {
                Module& module = c_->view_module();
                guarded(module, "IPlugView release", 0, [&] {
                    delete this;
                    return 0;
                });
            } else {
                delete this;
            }
        }
        return n;
    }

    // --- IPlugView ---
    tresult VST3_API isPlatformTypeSupported(FIDString type) override {
        return call("isPlatformTypeSupported", [&]() -> tresult {
            if (!type || std::strcmp(type, kPlatformTypeHWND) != 0) return kResultFalse;
            return gui()->is_api_supported && gui()->is_api_supported(plugin(), CLAP_WINDOW_API_WIN32, false)
                       ? kResultTrue
                       : kResultFalse;
        });
    }

    tresult VST3_API attached(void* parent, FIDString type) override {
        return call("attached", [&]() -> tresult {
            if (attached_) return misuse("attached while already attached");
            if (!parent || !type) return kInvalidArgument;
            if (std::strcmp(type, kPlatformTypeHWND) != 0) return kResultFalse;
            if (!create()) return kResultFalse;
            clap_window_t window{};
            window.api = CLAP_WINDOW_API_WIN32;
            window.win32 = parent;
            // Attached already while it opens: a plug-in whose display is not the one it
            // was sized for asks the frame for its size from inside set_parent.
            attached_ = true;
            if (!gui()->set_parent || !gui()->set_parent(plugin(), &window)) {
                attached_ = false;
                c_->view_log("the editor could not open in the host's window");
                destroy();
                return kResultFalse;
            }
            if (gui()->show) gui()->show(plugin());
            told_ = plugin_size();  // the host's frame is the window's size now
            return kResultOk;
        });
    }

    tresult VST3_API removed() override {
        return call("removed", [&]() -> tresult {
            if (!attached_) return misuse("removed while not attached");
            attached_ = false;
            if (gui()->hide) gui()->hide(plugin());
            destroy();
            return kResultOk;
        });
    }

    // The host keeps the keyboard and the wheel outside the editor's window.
    tresult VST3_API onWheel(float) override { return kResultFalse; }
    tresult VST3_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult VST3_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult VST3_API onFocus(TBool) override { return kResultOk; }

    tresult VST3_API getSize(ViewRect* size) override {
        return call("getSize", [&]() -> tresult {
            if (!size) return kInvalidArgument;
            if (!create()) return kResultFalse;
            // Until the host's onSize, the size it asked about is the one it still has.
            if (resize_from_) {
                *size = *resize_from_;
                return kResultOk;
            }
            const auto now = plugin_size();
            if (!now) return kResultFalse;
            *size = *now;
            told_ = *now;
            return kResultOk;
        });
    }

    tresult VST3_API onSize(ViewRect* size) override {
        return call("onSize", [&]() -> tresult {
            if (!size) return kInvalidArgument;
            if (!attached_) return misuse("onSize before attached");
            uint32_t w = side(size->width()), h = side(size->height());
            if (gui()->adjust_size) gui()->adjust_size(plugin(), &w, &h);
            if (!gui()->set_size || !gui()->set_size(plugin(), w, h)) return kResultFalse;
            resize_from_.reset();
            told_ = plugin_size();
            return kResultOk;
        });
    }

    tresult VST3_API setFrame(IPlugFrame* frame) override {
        frame_ = frame;
        return kResultOk;
    }

    tresult VST3_API canResize() override {
        return call("canResize", [&]() -> tresult {
            return gui()->can_resize && gui()->can_resize(plugin()) ? kResultTrue : kResultFalse;
        });
    }

    tresult VST3_API checkSizeConstraint(ViewRect* r) override {
        return call("checkSizeConstraint", [&]() -> tresult {
            if (!r) return kInvalidArgument;
            uint32_t w = side(r->width()), h = side(r->height());
            if (!create() || !gui()->adjust_size || !gui()->adjust_size(plugin(), &w, &h)) return kResultFalse;
            r->right = r->left + int32(std::min<uint32_t>(w, INT32_MAX - std::max(r->left, 0)));
            r->bottom = r->top + int32(std::min<uint32_t>(h, INT32_MAX - std::max(r->top, 0)));
            return kResultTrue;
        });
    }

    // --- IPlugViewContentScaleSupport ---
    tresult VST3_API setContentScaleFactor(ScaleFactor factor) override {
        return call("setContentScaleFactor", [&]() -> tresult {
            if (!std::isfinite(factor) || factor < kMinContentScale || factor > kMaxContentScale)
                return kInvalidArgument;
            // An onSize still to come inside this resizeView belongs to the old scale: fitted
            // at the new one it would shrink the editor scale.
            if (resizing_ > 0) {
                queued_scale_ = factor;
                return kResultOk;
            }
            return apply_scale(factor);
        });
    }

    // --- from the component ---

    // The plug-in's request_resize: through the host's frame, which then calls onSize.
    bool request_resize(uint32_t w, uint32_t h) {
        if (!c_ || !attached_ || !frame_) return false;
        ++resize_requests_;
        const bool outer = resizing_ == 0;
        if (outer) resize_from_ = told_;
        ViewRect r = rect(w, h);
        tresult result = kResultFalse;
        {
            struct Depth {
                int& n;
                explicit Depth(int& d) : n(++d) {}
                ~Depth() { --n; }
            } depth(resizing_);
            result = frame_->resizeView(this, &r);
        }
        if (!outer) return result == kResultOk;
        resize_from_.reset();
        // A scale the host set inside the resizeView applies now, the last one only.
        while (c_ && queued_scale_) apply_scale(*std::exchange(queued_scale_, std::nullopt));
        return result == kResultOk;
    }

    // The component is terminating: the plug-in's GUI goes first, and the view is
    // left answering failures.
    void drop_plugin() {
        if (c_ && created_) destroy();
        attached_ = false;
        std::exchange(c_, nullptr)->view_closed();
    }

private:
    ~EditorView() {
        if (!c_) return;
        if (created_) destroy();
        c_->view_closed();
    }

    const clap_plugin_gui_t* gui() const { return c_->view_gui(); }
    const clap_plugin_t* plugin() const { return c_->view_plugin(); }

    static uint32_t side(int32 v) { return v > 0 ? uint32_t(v) : 0; }

    // The plug-in's size now (its get_size).
    std::optional<ViewRect> plugin_size() const {
        uint32_t w = 0, h = 0;
        if (!gui()->get_size || !gui()->get_size(plugin(), &w, &h)) return std::nullopt;
        return rect(w, h);
    }

    static ViewRect rect(uint32_t w, uint32_t h) {
        return {0, 0, int32(std::min<uint32_t>(w, INT32_MAX)), int32(std::min<uint32_t>(h, INT32_MAX))};
    }

    // The host's content scale, given to the plug-in once it is created. With the view
    // attached the plug-in asks the frame for its new size; one that does not is asked
    // for here, so each change makes one resizeView.
    tresult apply_scale(float factor) {
        const float before = scale_;
        scale_ = factor;
        if (!created_) return kResultOk;
        const uint64_t requests = resize_requests_;
        if (gui()->set_scale && !gui()->set_scale(plugin(), double(factor))) {
            scale_ = before;
            return kResultFalse;
        }
        if (attached_ && frame_ && resize_requests_ == requests)
            if (const auto now = plugin_size(); now && !(told_ && same_size(*now, *told_)))
                request_resize(side(now->width()), side(now->height()));
        return kResultOk;
    }

    template <class F>
    tresult call(const char* what, F&& body) {
        if (!c_ || !c_->view_ready()) return kResultFalse;
        return guarded(c_->view_module(), what, kInternalError, std::forward<F>(body));
    }
    tresult misuse(const char* what) {
        c_->view_log(fmt::format("{} (host misuse)", what));
        return kResultFalse;
    }

    // The plug-in's GUI, created on first need with the host's scale.
    bool create() {
        if (created_) return true;
        if (!gui()->create || !gui()->create(plugin(), CLAP_WINDOW_API_WIN32, false)) return false;
        created_ = true;
        if (scale_ > 0 && gui()->set_scale) gui()->set_scale(plugin(), double(scale_));
        return true;
    }
    void destroy() {
        created_ = false;
        if (gui()->destroy) gui()->destroy(plugin());
    }

    ViewOwner* c_;  // null once the component let go of the plug-in
    std::atomic<uint32> refs_{1};
    IPlugFrame* frame_ = nullptr;  // the host's, not counted (it outlives the view)
    float scale_ = 0;              // 0: the host has not said
    bool created_ = false;
    bool attached_ = false;
    std::optional<ViewRect> told_;         // the size the host last learned (getSize, onSize)
    std::optional<ViewRect> resize_from_;  // inside a resizeView until the host's onSize: the old size
    int resizing_ = 0;                     // resizeView calls on the stack
    std::optional<float> queued_scale_;    // a content scale set inside a resizeView
    uint64_t resize_requests_ = 0;
};

IPlugView* VST3_API Component::createView(FIDString name) {
    return guarded(module_, "createView", static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        if (!initialised() || !gui_ext_ || !name || std::strcmp(name, kEditorViewType) != 0) return nullptr;
        // The plug-in has one editor: a second view while the first lives gets none.
        if (view_) {
            log_line("createView while the editor view is still alive");
            return nullptr;
        }
        return new EditorView(static_cast<ViewOwner&>(*this));
    });
}

void Component::view_opened(EditorView* view) {
    addRef();
    view_ = view;
    has_view_.store(true, std::memory_order_release);
}

void Component::view_closed() {
    view_ = nullptr;
    has_view_.store(false, std::memory_order_release);
    release();
}

void Component::drop_view() {
    if (view_) view_->drop_plugin();
}

void CLAP_ABI Component::host_gui_resize_hints_changed(const clap_host_t*) {}

// [thread-safe] Off the main thread the request waits for the next tick, which asks
// the host frame; a view must be open now for it to be taken.
bool CLAP_ABI Component::host_gui_request_resize(const clap_host_t* host, uint32_t width, uint32_t height) {
    auto* c = from(host);
    if (!c) return false;
    if (!c->on_main_thread()) {
        if (!c->has_view_.load(std::memory_order_acquire)) return false;
        const uint64_t asked = uint64_t(width) << 32 | height;
        if (asked == 0) return false;  // no size; 0 means none asked
        c->resize_asked_.store(asked, std::memory_order_release);
        return true;
    }
    if (!c->view_) return false;
    return guarded(c->module_, "request_resize", false, [&] { return c->view_->request_resize(width, height); });
}

void Component::serve_resize_request() {
    const uint64_t asked = resize_asked_.exchange(0, std::memory_order_acq_rel);
    if (asked == 0 || !view_) return;
    view_->request_resize(uint32_t(asked >> 32), uint32_t(asked));
}

bool CLAP_ABI Component::host_gui_request_show(const clap_host_t*) { return false; }
bool CLAP_ABI Component::host_gui_request_hide(const clap_host_t*) { return false; }
void CLAP_ABI Component::host_gui_closed(const clap_host_t*, bool) {}

}  // namespace vst3
