// The editor view: createView and the CLAP host's GUI callbacks. There is no
// view yet, so the host gets none and the plug-in has no window to resize.
// [main-thread]
#include "platform/vst3/component.h"

namespace vst3 {

IPlugView* VST3_API Component::createView(FIDString) { return nullptr; }

void CLAP_ABI Component::host_gui_resize_hints_changed(const clap_host_t*) {}
bool CLAP_ABI Component::host_gui_request_resize(const clap_host_t*, uint32_t, uint32_t) { return false; }
bool CLAP_ABI Component::host_gui_request_show(const clap_host_t*) { return false; }
bool CLAP_ABI Component::host_gui_request_hide(const clap_host_t*) { return false; }
void CLAP_ABI Component::host_gui_closed(const clap_host_t*, bool) {}

}  // namespace vst3
