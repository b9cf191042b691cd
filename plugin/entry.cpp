#include "plugin/entry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/clap/host_log.h"
#include "platform/clap/strings.h"
#include "plugin/plugin.h"
#include "product/info.h"
#include "product/params.h"

namespace {

struct Built;

// The factory with the way back to its block; the factory pointer a host holds
// is this record's address.
struct FactoryBox {
    clap_plugin_factory factory;
    const Built* block;
};
static_assert(std::is_standard_layout_v<FactoryBox>);

// The descriptor and the factory, with every string they point at. Its
// address (and so the factory's) stays fixed while it exists.
struct Built {
    Built();
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;

    std::string id, name, vendor, url, manual_url, support_url, version, description;
    std::vector<std::string> feature_texts;
    std::vector<const char*> features;
    clap_plugin_descriptor descriptor{};
    FactoryBox factory{};
};

struct EntryState {
    std::mutex mutex;
    std::unique_ptr<Built> built;
    uint64_t count = 0;
} g_entry;

// The block a factory pointer belongs to.
const Built& block_of(const clap_plugin_factory* factory) {
    return *reinterpret_cast<const FactoryBox*>(factory)->block;
}

void factory_misuse(const char* what) {
    clapbind::stderr_line(clapbind::kFactoryErrorPrefix,
                          std::string("Plugin factory method was called with null ") + what + " pointer");
}

uint32_t CLAP_ABI plugin_count(const clap_plugin_factory* factory) {
    if (!factory) {
        factory_misuse("clap_plugin_factory");
        return 0;
    }
    return 1;
}

const clap_plugin_descriptor* CLAP_ABI plugin_descriptor(const clap_plugin_factory* factory, uint32_t index) {
    if (!factory) {
        factory_misuse("clap_plugin_factory");
        return nullptr;
    }
    return index == 0 ? &block_of(factory).descriptor : nullptr;
}

const clap_plugin* CLAP_ABI create_plugin(const clap_plugin_factory* factory, const clap_host* host,
                                          const char* plugin_id) {
    if (!factory) {
        factory_misuse("clap_plugin_factory");
        return nullptr;
    }
    if (!host) {
        factory_misuse("clap_host");
        return nullptr;
    }
    const Built& b = block_of(factory);
    if (!plugin_id || std::strcmp(plugin_id, b.descriptor.id) != 0) return nullptr;
    try {
        return create_instance(host, &b.descriptor, morvex::product_info());
    } catch (...) {
        // Out of memory, or the product description failed to build.
        clapbind::stderr_line(clapbind::kFactoryErrorPrefix, "could not create the plugin instance");
        return nullptr;
    }
}

Built::Built()
    : id(morvex::kPluginId),
      name(morvex::kName),
      vendor(morvex::kVendor),
      url(morvex::kUrl),
      manual_url(morvex::kManualUrl),
      support_url(morvex::kSupportUrl),
      version(morvex::kVersion),
      description(morvex::kDescription),
      feature_texts(morvex::kFeatures.begin(), morvex::kFeatures.end()) {
    std::vector<const char*> texts;
    for (const std::string& f : feature_texts) texts.push_back(f.c_str());
    features = descriptor::features(texts);
    descriptor = clap_plugin_descriptor{
        .clap_version = CLAP_VERSION,
        .id = id.c_str(),
        .name = name.c_str(),
        .vendor = vendor.c_str(),
        .url = url.c_str(),
        .manual_url = manual_url.c_str(),
        .support_url = support_url.c_str(),
        .version = version.c_str(),
        .description = description.c_str(),
        .features = features.data(),
    };
    factory = FactoryBox{{&plugin_count, &plugin_descriptor, &create_plugin}, this};
}

// Under the mutex.
void build_if_absent() {
    if (g_entry.built) return;
    g_entry.built = std::make_unique<Built>();
    g_entry.count = 1;
}

}  // namespace

namespace descriptor {

std::vector<const char*> features(std::span<const char* const> list) {
    std::vector<const char*> out(list.begin(), list.end());
    out.push_back(nullptr);
    return out;
}

}  // namespace descriptor

namespace entry {

bool CLAP_ABI init(const char*) {
    std::lock_guard lock(g_entry.mutex);
    if (g_entry.built) {
        ++g_entry.count;
        return true;
    }
    try {
        build_if_absent();
    } catch (...) {
        return false;  // out of memory: the host unloads the module
    }
    return true;
}

void CLAP_ABI deinit() {
    std::lock_guard lock(g_entry.mutex);
    if (!g_entry.built) return;
    if (g_entry.count < 2) {
        g_entry.built.reset();
        g_entry.count = 0;
    } else {
        --g_entry.count;
    }
}

const void* CLAP_ABI get_factory(const char* factory_id) {
    if (!factory_id) return nullptr;
    std::lock_guard lock(g_entry.mutex);
    try {
        build_if_absent();
    } catch (...) {
        return nullptr;
    }
    if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    return &g_entry.built->factory.factory;
}

uint64_t init_count() {
    std::lock_guard lock(g_entry.mutex);
    return g_entry.built ? g_entry.count : 0;
}

}  // namespace entry

extern "C" const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION,
    &entry::init,
    &entry::deinit,
    &entry::get_factory,
};
