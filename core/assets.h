// The per-thread registry of named images: an ImageAsset whose source is Named finds its
// PNG bytes here by name. Misses are recorded once, in the order they happened; rasters
// made while a name was missing stay valid only for the generation they were made in.
//
//   AssetRegistry::note_missing("skin/knob@2");     // borrows the thread's registry
//   uint64_t g = AssetRegistry::current_generation();
//   AssetRegistry::current().borrow_mut()->add("skin/knob@2", bytes);  // advances g
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/cell.h"

class AssetRegistry {
public:
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

    // [main-thread] The calling thread's registry, created empty on first use.
    static const Shared<AssetRegistry>& current();

    // [main-thread] A registered asset's bytes, or null; borrows the registry shared
    // (fatal while it is borrowed exclusively).
    static Bytes get(std::string_view name);
    // [main-thread] Records a missing name; borrows the registry exclusively.
    static void note_missing(std::string_view name);
    // [main-thread] The thread's generation; fatal while the registry is borrowed
    // exclusively.
    static uint64_t current_generation();

    uint64_t generation() const { return generation_; }
    // Missing names in the order they were first missed, each once.
    const std::vector<std::string>& missing() const { return missing_order_; }
    Bytes find(std::string_view name) const;
    void record_missing(std::string_view name);

    // Registers (or replaces) a named asset and advances the generation, so that
    // rasters made while it was missing are made again.
    void add(std::string name, std::vector<uint8_t> bytes);

private:
    std::map<std::string, Bytes, std::less<>> named_;
    std::set<std::string, std::less<>> missing_;
    std::vector<std::string> missing_order_;
    uint64_t generation_ = 0;
};
