// Name-based (version 5, SHA-1) UUIDs and the VST 3 class id made from a
// CLAP plug-in id: uuid::v5 in RFC 4122 byte order, then uuid::guid_order
// for the 16 bytes of a Windows class id; uuid::cid_string for moduleinfo.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace uuid {

using Bytes = std::array<uint8_t, 16>;

// 6ba7b810-9dad-11d1-80b4-00c04fd430c8 in RFC byte order.
extern const Bytes kDnsNamespace;

// RFC 4122 version 5: SHA-1 of namespace and name, version and variant set.
Bytes v5(const Bytes& name_space, std::string_view name);

// RFC order to Windows GUID order: the first three fields little-endian,
// the last eight bytes unchanged. Its own inverse.
Bytes guid_order(const Bytes& rfc);

// The class id a CLAP plug-in id gets under VST 3 (GUID order).
Bytes class_id_for(std::string_view clap_id);

// 32 upper-case hex digits of a class id in GUID order, as VST 3 prints it:
// the GUID's fields as numbers, so the text reads like the RFC form.
std::string cid_string(const Bytes& guid_order_bytes);

}  // namespace uuid
