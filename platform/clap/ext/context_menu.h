// "clap.context-menu/1": host and plug-in add items to each other's context
// menus, and the plug-in may ask the host to pop its menu up. Main thread.
#pragma once

#include "platform/clap/plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
inline constexpr char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";

enum : uint32_t {
    CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0,
    CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1,  // id is a parameter id
};

typedef struct clap_context_menu_target {
    uint32_t kind;
    clap_id id;
} clap_context_menu_target_t;

typedef uint32_t clap_context_menu_item_kind_t;
enum : uint32_t {
    CLAP_CONTEXT_MENU_ITEM_ENTRY = 0,          // clap_context_menu_entry_t
    CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY = 1,    // clap_context_menu_check_entry_t
    CLAP_CONTEXT_MENU_ITEM_SEPARATOR = 2,      // no data
    CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU = 3,  // clap_context_menu_submenu_t
    CLAP_CONTEXT_MENU_ITEM_END_SUBMENU = 4,    // no data
    CLAP_CONTEXT_MENU_ITEM_TITLE = 5,          // clap_context_menu_item_title_t
};

typedef struct clap_context_menu_entry {
    const char* label;
    bool is_enabled;
    clap_id action_id;
} clap_context_menu_entry_t;

typedef struct clap_context_menu_check_entry {
    const char* label;
    bool is_enabled;
    bool is_checked;
    clap_id action_id;
} clap_context_menu_check_entry_t;

typedef struct clap_context_menu_item_title {
    const char* title;
    bool is_enabled;
} clap_context_menu_item_title_t;

typedef struct clap_context_menu_submenu {
    const char* label;
    bool is_enabled;
} clap_context_menu_submenu_t;

// Collects items; item_data points to the record of item_kind.
typedef struct clap_context_menu_builder {
    void* ctx;
    bool(CLAP_ABI* add_item)(const struct clap_context_menu_builder* builder,
                             clap_context_menu_item_kind_t item_kind, const void* item_data);
    bool(CLAP_ABI* supports)(const struct clap_context_menu_builder* builder,
                             clap_context_menu_item_kind_t item_kind);
} clap_context_menu_builder_t;

typedef struct clap_plugin_context_menu {
    // [main-thread] target null: the whole plug-in.
    bool(CLAP_ABI* populate)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                             const clap_context_menu_builder_t* builder);
    // [main-thread]
    bool(CLAP_ABI* perform)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                            clap_id action_id);
} clap_plugin_context_menu_t;

typedef struct clap_host_context_menu {
    // [main-thread]
    bool(CLAP_ABI* populate)(const clap_host_t* host, const clap_context_menu_target_t* target,
                             const clap_context_menu_builder_t* builder);
    // [main-thread]
    bool(CLAP_ABI* perform)(const clap_host_t* host, const clap_context_menu_target_t* target,
                            clap_id action_id);
    // [main-thread]
    bool(CLAP_ABI* can_popup)(const clap_host_t* host);
    // [main-thread] x, y in the plug-in window's coordinates.
    bool(CLAP_ABI* popup)(const clap_host_t* host, const clap_context_menu_target_t* target,
                          int32_t screen_index, int32_t x, int32_t y);
} clap_host_context_menu_t;

}  // extern "C"

static_assert(sizeof(clap_context_menu_target) == 8);
static_assert(sizeof(clap_context_menu_entry) == 16);
static_assert(offsetof(clap_context_menu_entry, action_id) == 12);
static_assert(sizeof(clap_context_menu_check_entry) == 16);
static_assert(offsetof(clap_context_menu_check_entry, is_checked) == 9);
static_assert(offsetof(clap_context_menu_check_entry, action_id) == 12);
static_assert(sizeof(clap_context_menu_item_title) == 16);
static_assert(sizeof(clap_context_menu_submenu) == 16);
static_assert(sizeof(clap_context_menu_builder) == 24);
static_assert(sizeof(clap_plugin_context_menu) == 16);
static_assert(sizeof(clap_host_context_menu) == 32);
