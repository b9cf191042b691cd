// The product as the plug-in builds it: vendor, names, version, the parameter
// table, the factory presets, the faceplate and the editor builder, plus the
// user-preset store the instance hands its editor.
//
//   const ProductInfo& p = morvex::product_info();          // static
//   EditorState s = p.build_editor(std::move(host_link));    // PluginMain
//   if (auto store = product_preset_store(p)) s.set_presets(std::move(store), p.factory_presets);
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "bridge/native.h"
#include "core/layout.h"
#include "model/param.h"
#include "ui/editor.h"
#include "ui/presets/presets.h"

struct ProductInfo {
    std::string_view vendor;
    std::string_view display_name;
    std::string_view version;
    std::string_view short_name;
    ParamTable params;
    std::span<const FactoryPreset> factory_presets;
    const ImageAsset* faceplate;  // the Layout's; static
    EditorState (*build_editor)(std::unique_ptr<HostLink> host);
};

namespace morvex {

// [any thread] Morvex's description; static.
const ProductInfo& product_info();

}  // namespace morvex

// [main-thread] The user-preset store under "APPDATA"\<vendor>\<display name>\Presets,
// or none when "APPDATA" is not set; nothing is created on disk.
std::unique_ptr<PresetStore> product_preset_store(const ProductInfo& product);
