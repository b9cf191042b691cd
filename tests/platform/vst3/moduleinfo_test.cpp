#include "platform/vst3/moduleinfo.h"

#include <gtest/gtest.h>

#include "fake_plugin.h"
#include "host_objects.h"
#include "platform/vst3/module.h"

namespace {

TEST(ModuleInfo, DescribesTheFactoryAndItsClass) {
    fake::reset();
    testhost::ManualDriver driver;
    vst3::Module module(&fake::entry, "Morvex.vst3", driver);
    vst3::IPluginFactory* factory = module.get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    auto json = moduleinfo::write_json(factory, "Morvex");
    factory->release();
    ASSERT_TRUE(json) << json.error();
    const std::string& j = *json;
    for (const char* part : {
             "\"Name\": \"Morvex\"",
             "\"Version\": \"0.3.1\"",
             "\"Vendor\": \"Kestro Labs\"",
             "\"Unicode\": true",
             "\"Classes Discardable\": false",
             "\"Compatibility\": []",
             "\"CID\": \"FA47B93AFD8D5747BBB63ED7DEF92FF6\"",
             "\"Category\": \"Audio Module Class\"",
             "\"SDKVersion\": \"VST 3.8.0\"",
             "\"Sub Categories\": [\"Fx\", \"Distortion\"]",
             "\"Class Flags\": 0",
             "\"Cardinality\": 2147483647",
             "\"Snapshots\": []",
         })
        EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
    EXPECT_EQ(std::count(j.begin(), j.end(), '{'), std::count(j.begin(), j.end(), '}'));
    EXPECT_EQ(j.find(",\n  }"), std::string::npos) << "no trailing commas";
}

TEST(ModuleInfo, QuotesTextAsJson) {
    EXPECT_EQ(moduleinfo::quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(moduleinfo::quote("tab\there\x01"), "\"tab\\there\\u0001\"");
    EXPECT_EQ(moduleinfo::quote("K\xC3\xB6ln"), "\"K\xC3\xB6ln\"");
}

TEST(ModuleInfo, NoFactoryIsAnError) {
    auto json = moduleinfo::write_json(nullptr, "x");
    EXPECT_FALSE(json);
    EXPECT_EQ(json.error(), "no factory");
}

}  // namespace
