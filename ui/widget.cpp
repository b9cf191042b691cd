#include "ui/widget.h"

#include <algorithm>

#include "ui/editor.h"

bool MeterWidget::update(const EditorState& state) {
    const auto& meters = state.telemetry.meters;
    const auto entry =
        std::find_if(meters.begin(), meters.end(), [&](const MeterEntry& m) { return m.control == control_; });
    if (entry == meters.end()) return false;
    if (seen_ && *seen_ == entry->stamp) return false;
    seen_ = entry->stamp;
    *reading_.borrow_mut() = entry->reading;
    return true;
}

bool ScopeWidget::update(const EditorState& state) {
    const uint64_t stamp = state.telemetry.scope_stamp;
    if (seen_ && *seen_ == stamp) return false;
    seen_ = stamp;
    *samples_.borrow_mut() = state.telemetry.scope_history;
    return true;
}
