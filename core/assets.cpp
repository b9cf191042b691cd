#include "core/assets.h"

#include <utility>

#include "base/per_thread.h"

const Shared<AssetRegistry>& AssetRegistry::current() {
    static PerThread<Shared<AssetRegistry>> slot(
        [] { return new Shared<AssetRegistry>(Shared<AssetRegistry>::make()); });
    return slot.get();
}

AssetRegistry::Bytes AssetRegistry::get(std::string_view name) {
    return current().borrow()->find(name);
}

void AssetRegistry::note_missing(std::string_view name) {
    current().borrow_mut()->record_missing(name);
}

uint64_t AssetRegistry::current_generation() {
    return current().borrow()->generation();
}

AssetRegistry::Bytes AssetRegistry::find(std::string_view name) const {
    const auto it = named_.find(name);
    return it == named_.end() ? nullptr : it->second;
}

void AssetRegistry::record_missing(std::string_view name) {
    if (missing_.contains(name)) return;
    missing_.emplace(name);
    missing_order_.emplace_back(name);
}

void AssetRegistry::add(std::string name, std::vector<uint8_t> bytes) {
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    named_.insert_or_assign(std::move(name), std::move(shared));
    ++generation_;
}
