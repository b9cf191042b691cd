#include "platform/vst3/uuid.h"

#include <gtest/gtest.h>

namespace {

TEST(Uuid, Version5OfTheRfcExample) {
    // uuid5(NAMESPACE_DNS, "python.org") = 886313e1-3b8a-5372-9b90-0c9aee199e5d
    uuid::Bytes want = {0x88, 0x63, 0x13, 0xe1, 0x3b, 0x8a, 0x53, 0x72,
                        0x9b, 0x90, 0x0c, 0x9a, 0xee, 0x19, 0x9e, 0x5d};
    EXPECT_EQ(uuid::v5(uuid::kDnsNamespace, "python.org"), want);
}

TEST(Uuid, MorvexClassIdIsPinned) {
    // Hosts save projects against these 16 bytes: fa47b93a-fd8d-5747-bbb6-3ed7def92ff6
    // with the first three fields little-endian.
    uuid::Bytes want = {0x3a, 0xb9, 0x47, 0xfa, 0x8d, 0xfd, 0x47, 0x57,
                        0xbb, 0xb6, 0x3e, 0xd7, 0xde, 0xf9, 0x2f, 0xf6};
    EXPECT_EQ(uuid::class_id_for("labs.kestro.morvex"), want);
    EXPECT_EQ(uuid::cid_string(want), "FA47B93AFD8D5747BBB63ED7DEF92FF6");
}

TEST(Uuid, VersionAndVariantBitsAreSet) {
    for (const char* name : {"", "a", "labs.kestro.other"}) {
        auto u = uuid::v5(uuid::kDnsNamespace, name);
        EXPECT_EQ(u[6] >> 4, 5) << name;
        EXPECT_EQ(u[8] >> 6, 2) << name;
    }
}

TEST(Uuid, GuidOrderSwapsOnlyTheFirstThreeFields) {
    uuid::Bytes rfc = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uuid::Bytes want = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(uuid::guid_order(rfc), want);
    EXPECT_EQ(uuid::guid_order(want), rfc);
}

}  // namespace
