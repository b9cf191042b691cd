// SHA-1 (FIPS 180-4), for name-based (version 5) UUIDs of class ids only;
// not for anything that needs collision resistance.
// Use: Sha1 h; h.update(bytes) …; auto d = h.finish();  or sha1::digest(bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class Sha1 {
public:
    using Digest = std::array<uint8_t, 20>;

    Sha1();
    void update(const void* data, size_t size);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // The digest of everything given; the object is spent afterwards.
    Digest finish();

private:
    void block(const uint8_t* p);

    uint32_t h_[5];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t total_ = 0;  // bytes
};

namespace sha1 {
Sha1::Digest digest(const void* data, size_t size);
inline Sha1::Digest digest(std::string_view text) { return digest(text.data(), text.size()); }
}  // namespace sha1
