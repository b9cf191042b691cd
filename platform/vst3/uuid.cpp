#include "platform/vst3/uuid.h"

#include <cstring>

#include "platform/vst3/sha1.h"

namespace uuid {

const Bytes kDnsNamespace = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                             0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

Bytes v5(const Bytes& name_space, std::string_view name) {
    Sha1 h;
    h.update(name_space.data(), name_space.size());
    h.update(name);
    auto d = h.finish();
    Bytes u;
    std::memcpy(u.data(), d.data(), 16);
    u[6] = uint8_t((u[6] & 0x0F) | 0x50);
    u[8] = uint8_t((u[8] & 0x3F) | 0x80);
    return u;
}

Bytes guid_order(const Bytes& b) {
    return {b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6],
            b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
}

Bytes class_id_for(std::string_view clap_id) { return guid_order(v5(kDnsNamespace, clap_id)); }

std::string cid_string(const Bytes& g) {
    static constexpr char hex[] = "0123456789ABCDEF";
    Bytes rfc = guid_order(g);
    std::string s;
    s.reserve(32);
    for (uint8_t b : rfc) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

}  // namespace uuid
