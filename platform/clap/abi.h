// Foundations of our CLAP 1.2.2 declarations: calling convention, version,
// ids, string sizes, colours and fixed-point times. Every other header under
// platform/clap/ includes this one first; nothing here has behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

// Hosts call through plain C function pointers. On Windows x64 there is one
// calling convention, but naming it keeps the intent visible.
#if defined(_WIN32)
#define CLAP_ABI __cdecl
#define CLAP_EXPORT __declspec(dllexport)
#else
#define CLAP_ABI
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// --- version --------------------------------------------------------------

typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

inline constexpr uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr uint32_t CLAP_VERSION_REVISION = 2;
inline constexpr clap_version_t CLAP_VERSION = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR,
                                                CLAP_VERSION_REVISION};

// Versions 0.x were experimental; every 1.x is binary compatible.
constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

constexpr bool clap_version_lt(clap_version_t a, clap_version_t b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.revision < b.revision;
}
constexpr bool clap_version_eq(clap_version_t a, clap_version_t b) {
    return a.major == b.major && a.minor == b.minor && a.revision == b.revision;
}
constexpr bool clap_version_ge(clap_version_t a, clap_version_t b) { return !clap_version_lt(a, b); }

// --- ids and fixed sizes --------------------------------------------------

typedef uint32_t clap_id;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Capacities of the char arrays in info records, terminating NUL included.
enum : uint32_t {
    CLAP_NAME_SIZE = 256,
    CLAP_PATH_SIZE = 1024,
};

// --- colour (track info) --------------------------------------------------

typedef struct clap_color {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} clap_color_t;

// --- fixed-point musical and wall-clock times (transport) -----------------

typedef int64_t clap_beattime;  // beats × 2^31
typedef int64_t clap_sectime;   // seconds × 2^31

inline constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t(1) << 31;
inline constexpr int64_t CLAP_SECTIME_FACTOR = int64_t(1) << 31;

}  // extern "C"

static_assert(sizeof(clap_version) == 12);
static_assert(sizeof(clap_color) == 4);
static_assert(sizeof(bool) == 1, "CLAP's bool is one byte");
