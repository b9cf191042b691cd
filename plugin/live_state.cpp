#include "plugin/live_state.h"

#include "plugin/state.h"

LiveState::LiveState(ParamTable table) : table_(table), values_(std::make_unique<std::atomic<uint64_t>[]>(table.size())) {
    for (size_t i = 0; i < table.size(); ++i) values_[i].store(slot(table[i].default_value, 0), std::memory_order_relaxed);
}

void LiveState::set(uint32_t index, float value) noexcept {
    if (index < table_.size()) values_[index].store(slot(value, pushes_), std::memory_order_release);
}

void LiveState::set_applied(uint32_t index, float value, uint32_t taken) noexcept {
    if (index >= table_.size()) return;
    // One compare-and-exchange with the check: a load's store between them cannot be
    // overwritten by a value it supersedes.
    std::atomic<uint64_t>& s = values_[index];
    uint64_t seen = s.load(std::memory_order_relaxed);
    while (uint32_t(seen >> 32) <= taken &&
           !s.compare_exchange_weak(seen, slot(value, taken), std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void LiveState::set_all(std::span<const float> values) noexcept {
    ++pushes_;
    for (size_t i = 0; i < values.size() && i < table_.size(); ++i) set(uint32_t(i), values[i]);
}

void LiveState::set_rest(uint32_t as_of, float editor_scale, StatePairs strings) {
    bool modified = false;
    for (const auto& [key, value] : strings)
        if (key == "preset.modified") modified = true;
    std::lock_guard lock(rest_mutex_);
    editor_scale_ = editor_scale;
    strings_ = std::move(strings);
    modified_.store(modified, std::memory_order_release);
    rest_taken_.store(as_of, std::memory_order_release);
}

std::optional<std::vector<uint8_t>> LiveState::encode(std::span<const std::pair<uint32_t, float>> ahead) const {
    std::vector<float> values(table_.size());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::bit_cast<float>(uint32_t(values_[i].load(std::memory_order_acquire)));
    for (const auto& [index, value] : ahead)
        if (index < values.size()) values[index] = value;
    std::lock_guard lock(rest_mutex_);
    if (!rest_current()) return std::nullopt;
    return StateBlob::encode(table_, values, editor_scale_, strings_);
}

void LiveStateLink::send(const LinkMessage& message) {
    switch (message.kind) {
        case LinkKind::Value:
            live_.set(message.index, message.value);
            // The first editor value after a preset marks it modified, a string of the state.
            if (!live_.says_modified()) rest_changed();
            break;
        case LinkKind::GestureBegin:
        case LinkKind::GestureEnd:
        case LinkKind::Marker:
            break;
        default:  // page selections, preset loads: strings of the state
            rest_changed();
            break;
    }
    inner_->send(message);
}

void LiveStateLink::push_values(std::span<const float> values) {
    live_.set_all(values);
    inner_->push_values(values);
}

void LiveStateLink::rest_changed() {
    const bool was_current = live_.rest_current();
    live_.mark_rest_changed();
    if (was_current && host_ && host_->request_callback) host_->request_callback(host_);
}
