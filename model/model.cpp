#include "model/model.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace {

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

// --- ModelJournal -------------------------------------------------------------

void ModelJournal::push(ModelEvent event) {
    if (count_ == ring_.size()) {
        std::vector<ModelEvent> grown(ring_.empty() ? 64 : ring_.size() * 2);
        for (size_t i = 0; i < count_; ++i) grown[i] = at(i);
        ring_ = std::move(grown);
        head_ = 0;
    }
    ring_[(head_ + count_) & (ring_.size() - 1)] = event;
    ++count_;
}

ModelJournal::Runs ModelJournal::unread(uint64_t& cursor) const {
    size_t start = cursor < base_ ? 0 : static_cast<size_t>(std::min<uint64_t>(cursor - base_, count_));
    cursor = base_ + count_;
    size_t n = count_ - start;
    if (n == 0) return {};
    size_t first = (head_ + start) & (ring_.size() - 1);
    size_t first_len = std::min(n, ring_.size() - first);
    Runs runs;
    runs.first = std::span<const ModelEvent>(ring_.data() + first, first_len);
    runs.second = std::span<const ModelEvent>(ring_.data(), n - first_len);
    return runs;
}

void ModelJournal::trim(std::span<const uint64_t> cursors) {
    if (cursors.empty()) return;
    uint64_t m = *std::min_element(cursors.begin(), cursors.end());
    uint64_t passed = m < base_ ? 0 : m - base_;
    size_t k = static_cast<size_t>(std::min<uint64_t>(count_, passed));
    if (k == 0) return;
    head_ = (head_ + k) & (ring_.size() - 1);
    count_ -= k;
    base_ += k;
}

// --- UndoHistory --------------------------------------------------------------

void UndoHistory::open_group() {
    if (!open_) open_.emplace();
}

void UndoHistory::close_group() {
    if (!open_) return;
    UndoGroup group = std::move(*open_);
    open_.reset();
    if (!group.empty()) commit(std::move(group));
}

void UndoHistory::commit(UndoGroup group) {
    redo_.clear();
    undo_.push_back(std::move(group));
    while (undo_.size() > depth_) undo_.pop_front();
}

void UndoHistory::record(UndoEntry entry) {
    if (open_) {
        open_->push_back(entry);
    } else {
        commit(UndoGroup{entry});
    }
}

std::optional<UndoGroup> UndoHistory::pop_undo() {
    if (undo_.empty()) return std::nullopt;
    UndoGroup group = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(group);
    return group;
}

std::optional<UndoGroup> UndoHistory::pop_redo() {
    if (redo_.empty()) return std::nullopt;
    UndoGroup group = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(group);
    return group;
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
}

// --- EditContext --------------------------------------------------------------

void EditContext::set_value(uint32_t index, float plain) { model_->set_value(source_, index, plain); }

void EditContext::set_normalized(uint32_t index, float t) {
    float plain = model_->spec(index).denormalize(t);
    model_->set_value(source_, index, plain);
}

void EditContext::begin_gesture(uint32_t index) { model_->begin_gesture(source_, index); }

void EditContext::end_gesture(uint32_t index) { model_->end_gesture(source_, index); }

void EditContext::reset_to_default(uint32_t index) {
    float def = model_->spec(index).default_value;
    model_->begin_gesture(source_, index);
    model_->set_value(source_, index, def);
    model_->end_gesture(source_, index);
}

void EditContext::apply_values(std::span<const float> values) {
    if (!values.empty()) model_->check_index(static_cast<uint32_t>(values.size() - 1));
    model_->history_.open_group();
    for (uint32_t i = 0; i < values.size(); ++i) {
        float v = values[i];
        if (std::isnan(v) || same_bits(v, model_->values_[i])) continue;
        model_->begin_gesture(source_, i);
        model_->set_value(source_, i, v);
        model_->end_gesture(source_, i);
    }
    model_->history_.close_group();
}

// --- Model ----------------------------------------------------------------------

Model::Model(ParamTable params)
    : values_(default_values(params)), slots_(params.size()), params_(params) {}

void Model::check_index(uint32_t index) const {
    if (index >= params_.size()) {
        fault(fmt::format("param index {} out of range: the model has {} params", index, params_.size()));
    }
}

void Model::set_value(EditSource source, uint32_t index, float plain) {
    check_index(index);
    if (std::isnan(plain)) return;
    float v = params_[index].sanitize(plain);
    if (same_bits(v, values_[index])) return;
    values_[index] = v;
    journal_.push({ModelEventKind::Value, source, index, v});
}

void Model::begin_gesture(EditSource source, uint32_t index) {
    check_index(index);
    GestureSlot& slot = slots_[index];
    if (!slot.is_idle()) return;
    slot.begin_value = values_[index];
    slot.owner = source;
    journal_.push({ModelEventKind::GestureBegin, source, index, 0.0f});
}

void Model::end_gesture(EditSource source, uint32_t index) {
    check_index(index);
    GestureSlot& slot = slots_[index];
    EditSource owner = std::exchange(slot.owner, EditSource::Idle);
    if (owner == EditSource::Idle) return;
    journal_.push({ModelEventKind::GestureEnd, source, index, 0.0f});
    float now = values_[index];
    if (owner == EditSource::Editor && !same_bits(now, slot.begin_value)) {
        history_.record({index, slot.begin_value, now});
    }
}

void Model::load_values(std::span<const std::pair<uint32_t, float>> values) {
    std::vector<float> loaded;
    loaded.reserve(params_.size());
    for (const ParamSpec& s : params_) loaded.push_back(s.default_value);
    for (const auto& [index, value] : values) {
        if (index < loaded.size() && std::isfinite(value)) loaded[index] = value;
    }
    for (uint32_t i = 0; i < loaded.size(); ++i) set_value(EditSource::Host, i, loaded[i]);
    history_.clear();
    for (uint32_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].is_idle()) slots_[i].begin_value = values_[i];
    }
}

void Model::load_values(uint32_t index, float value) { set_value(EditSource::Host, index, value); }

bool Model::undo() {
    if (any_gesture_open()) return false;
    std::optional<UndoGroup> group = history_.pop_undo();
    if (!group) return false;
    for (auto it = group->rbegin(); it != group->rend(); ++it) apply_history_value(it->index, it->old_value);
    return true;
}

bool Model::redo() {
    if (any_gesture_open()) return false;
    std::optional<UndoGroup> group = history_.pop_redo();
    if (!group) return false;
    for (const UndoEntry& e : *group) apply_history_value(e.index, e.new_value);
    return true;
}

void Model::apply_history_value(uint32_t index, float value) {
    begin_gesture(EditSource::History, index);
    set_value(EditSource::History, index, value);
    end_gesture(EditSource::History, index);
}

float Model::value(uint32_t index) const {
    check_index(index);
    return values_[index];
}

float Model::normalized(uint32_t index) const {
    check_index(index);
    return params_[index].normalize(values_[index]);
}

std::vector<float> Model::values(uint32_t first, uint32_t last) const {
    if (first > last || last > params_.size()) {
        fault(fmt::format("param range {}..{} out of range: the model has {} params", first, last, params_.size()));
    }
    return std::vector<float>(values_.begin() + first, values_.begin() + last);
}

std::vector<std::pair<uint32_t, float>> Model::id_values(uint32_t first, uint32_t last) const {
    if (first > last || last > params_.size()) {
        fault(fmt::format("param range {}..{} out of range: the model has {} params", first, last, params_.size()));
    }
    std::vector<std::pair<uint32_t, float>> out;
    out.reserve(last - first);
    for (uint32_t i = first; i < last; ++i) out.emplace_back(params_[i].id, values_[i]);
    return out;
}

const ParamSpec& Model::spec(uint32_t index) const {
    check_index(index);
    return params_[index];
}

const GestureSlot& Model::gesture(uint32_t index) const {
    check_index(index);
    return slots_[index];
}

bool Model::any_gesture_open() const {
    for (const GestureSlot& s : slots_) {
        if (!s.is_idle()) return true;
    }
    return false;
}
