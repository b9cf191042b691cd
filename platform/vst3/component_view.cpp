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
// [main-thread]
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/clap/window.h"
#include "platform/vst3/component.h"
#include "platform/vst3/component_internal.h"
#include "platform/vst3/view.h"

namespace vst3 {

using namespace detail;

class EditorView final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    explicit EditorView(Component& c) : c_(&c) {
        c_->addRef();
        c_->view_ = this;
    }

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
                Module& module = c_->module_;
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
            if (!gui()->set_parent || !gui()->set_parent(plugin(), &window)) {
                c_->log_line("the editor could not open in the host's window");
                destroy();
                return kResultFalse;
            }
            if (gui()->show) gui()->show(plugin());
            attached_ = true;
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
            uint32_t w = 0, h = 0;
            if (!create() || !gui()->get_size || !gui()->get_size(plugin(), &w, &h)) return kResultFalse;
            *size = rect(w, h);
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
            if (!(factor > 0) || !std::isfinite(factor)) return kInvalidArgument;
            scale_ = factor;
            if (!created_) return kResultOk;  // given to the plug-in when it is created
            if (gui()->set_scale) gui()->set_scale(plugin(), double(factor));
            // The editor's size in the host's pixels changed with the scale.
            uint32_t w = 0, h = 0;
            if (attached_ && frame_ && gui()->get_size && gui()->get_size(plugin(), &w, &h)) {
                ViewRect r = rect(w, h);
                frame_->resizeView(this, &r);
            }
            return kResultOk;
        });
    }

    // --- from the component ---

    // The plug-in's request_resize: through the host's frame, which then calls onSize.
    bool request_resize(uint32_t w, uint32_t h) {
        if (!c_ || !attached_ || !frame_) return false;
        ViewRect r = rect(w, h);
        return frame_->resizeView(this, &r) == kResultOk;
    }

    // The component is terminating: the plug-in's GUI goes first, and the view is
    // left answering failures.
    void drop_plugin() {
        if (c_ && created_) destroy();
        attached_ = false;
        c_->view_ = nullptr;
        c_->release();
        c_ = nullptr;
    }

private:
    ~EditorView() {
        if (!c_) return;
        if (created_) destroy();
        c_->view_ = nullptr;
        c_->release();
    }

    const clap_plugin_gui_t* gui() const { return c_->gui_ext_; }
    const clap_plugin_t* plugin() const { return c_->plugin_; }

    static uint32_t side(int32 v) { return v > 0 ? uint32_t(v) : 0; }
    static ViewRect rect(uint32_t w, uint32_t h) {
        return {0, 0, int32(std::min<uint32_t>(w, INT32_MAX)), int32(std::min<uint32_t>(h, INT32_MAX))};
    }

    template <class F>
    tresult call(const char* what, F&& body) {
        if (!c_ || !c_->initialised() || !c_->gui_ext_) return kResultFalse;
        return guarded(c_->module_, what, kInternalError, std::forward<F>(body));
    }
    tresult misuse(const char* what) {
        c_->log_line(fmt::format("{} (host misuse)", what));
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

    Component* c_;
    std::atomic<uint32> refs_{1};
    IPlugFrame* frame_ = nullptr;  // the host's, not counted (it outlives the view)
    float scale_ = 0;              // 0: the host has not said
    bool created_ = false;
    bool attached_ = false;
};

IPlugView* VST3_API Component::createView(FIDString name) {
    return guarded(module_, "createView", static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        if (!initialised() || !gui_ext_ || !name || std::strcmp(name, kEditorViewType) != 0) return nullptr;
        // The plug-in has one editor: a second view while the first lives gets none.
        if (view_) {
            log_line("createView while the editor view is still alive");
            return nullptr;
        }
        return new EditorView(*this);
    });
}

void Component::drop_view() {
    if (view_) view_->drop_plugin();
}

void CLAP_ABI Component::host_gui_resize_hints_changed(const clap_host_t*) {}

bool CLAP_ABI Component::host_gui_request_resize(const clap_host_t* host, uint32_t width, uint32_t height) {
    auto* c = from(host);
    if (!c || std::this_thread::get_id() != c->main_thread_ || !c->view_) return false;
    return guarded(c->module_, "request_resize", false, [&] { return c->view_->request_resize(width, height); });
}

bool CLAP_ABI Component::host_gui_request_show(const clap_host_t*) { return false; }
bool CLAP_ABI Component::host_gui_request_hide(const clap_host_t*) { return false; }
void CLAP_ABI Component::host_gui_closed(const clap_host_t*, bool) {}

}  // namespace vst3
