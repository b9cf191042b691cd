#include "ui/presets/presets.h"

#include "base/fault.h"

SharedPresetStore SharedPresetStore::wrap(std::unique_ptr<PresetStore> store) {
    if (!store) fault("a shared preset store needs a store");
    return SharedPresetStore(Cell::make(std::move(store)));
}

// Reads take a shared borrow, changes an exclusive one; each lasts for the call.

std::vector<FolderListing> SharedPresetStore::list() { return (*cell_.borrow())->list(); }

std::optional<std::string> SharedPresetStore::load(const PresetRef& preset) {
    return (*cell_.borrow())->load(preset);
}

Status SharedPresetStore::save(const PresetRef& preset, std::span<const uint8_t> bytes) {
    return (*cell_.borrow_mut())->save(preset, bytes);
}

Status SharedPresetStore::remove(const PresetRef& preset) { return (*cell_.borrow_mut())->remove(preset); }

Status SharedPresetStore::create_folder(std::string_view folder) {
    return (*cell_.borrow_mut())->create_folder(folder);
}

Status SharedPresetStore::rename_folder(std::string_view from, std::string_view to) {
    return (*cell_.borrow_mut())->rename_folder(from, to);
}

Status SharedPresetStore::delete_folder(std::string_view folder) {
    return (*cell_.borrow_mut())->delete_folder(folder);
}

std::optional<std::string> SharedPresetStore::note() { return (*cell_.borrow())->note(); }

bool SharedPresetStore::exists(const PresetRef& preset) { return (*cell_.borrow())->exists(preset); }

Status SharedPresetStore::rename(const PresetRef& preset, std::string_view new_name) {
    return (*cell_.borrow_mut())->rename(preset, new_name);
}

Status SharedPresetStore::move_to(const PresetRef& preset, std::optional<std::string_view> folder) {
    return (*cell_.borrow_mut())->move_to(preset, folder);
}

Result<std::string> SharedPresetStore::new_folder() { return (*cell_.borrow_mut())->new_folder(); }
