#include "product/info.h"

#include "product/editor.h"
#include "product/params.h"
#include "ui/presets/file_store.h"

namespace morvex {

const ProductInfo& product_info() {
    static const ProductInfo info{
        .vendor = kVendor,
        .display_name = kName,
        .version = kVersion,
        .short_name = kShortName,
        .params = param_table(),
        .factory_presets = {},  // Morvex ships none
        .faceplate = &editor_layout().faceplate,
        .build_editor = &build_editor_state,
    };
    return info;
}

}  // namespace morvex

std::unique_ptr<PresetStore> product_preset_store(const ProductInfo& product) {
    return FilePresetStore::make(product.vendor, product.display_name);
}
