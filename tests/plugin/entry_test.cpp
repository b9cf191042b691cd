#include "plugin/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "product/params.h"
#include "tests/plugin/test_host.h"

namespace {

const clap_plugin_factory* factory() {
    return static_cast<const clap_plugin_factory*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

TEST(Entry, RecordCarriesClapVersionAndFunctions) {
    EXPECT_EQ(clap_entry.clap_version.major, 1u);
    EXPECT_EQ(clap_entry.clap_version.minor, 2u);
    EXPECT_EQ(clap_entry.clap_version.revision, 2u);
    EXPECT_EQ(clap_entry.init, &entry::init);
    EXPECT_EQ(clap_entry.deinit, &entry::deinit);
    EXPECT_EQ(clap_entry.get_factory, &entry::get_factory);
}

TEST(Entry, InitCountsAndTheLastDeinitDrops) {
    ASSERT_EQ(entry::init_count(), 0u);
    EXPECT_TRUE(clap_entry.init("any path"));
    EXPECT_TRUE(clap_entry.init(nullptr));
    EXPECT_EQ(entry::init_count(), 2u);
    const void* f = factory();
    clap_entry.deinit();
    EXPECT_EQ(entry::init_count(), 1u);
    EXPECT_EQ(factory(), f) << "the block stays while an init is outstanding";
    clap_entry.deinit();
    EXPECT_EQ(entry::init_count(), 0u);
    clap_entry.deinit();  // nothing left: nothing happens
    EXPECT_EQ(entry::init_count(), 0u);
}

TEST(Entry, GetFactoryBeforeInitBuildsWithCountOne) {
    ASSERT_EQ(entry::init_count(), 0u);
    EXPECT_NE(factory(), nullptr);
    EXPECT_EQ(entry::init_count(), 1u);
    clap_entry.deinit();
    EXPECT_EQ(entry::init_count(), 0u);
}

TEST(Entry, GetFactoryAnswersOnlyTheWholeId) {
    clap_entry.init("");
    EXPECT_NE(clap_entry.get_factory("clap.plugin-factory"), nullptr);
    EXPECT_EQ(clap_entry.get_factory("clap.plugin-factoryx"), nullptr);
    EXPECT_EQ(clap_entry.get_factory("clap.plugin-factor"), nullptr);
    EXPECT_EQ(clap_entry.get_factory("clap.preset-discovery-factory/2"), nullptr);
    EXPECT_EQ(clap_entry.get_factory(nullptr), nullptr);
    clap_entry.deinit();
}

TEST(Entry, DescriptorHasTheProductsStringsAndNoNulls) {
    clap_entry.init("");
    const clap_plugin_factory* f = factory();
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_eq(d->clap_version, CLAP_VERSION));
    EXPECT_STREQ(d->id, "labs.kestro.morvex");
    EXPECT_STREQ(d->name, "Morvex");
    EXPECT_STREQ(d->vendor, "Kestro Labs");
    EXPECT_STREQ(d->version, "0.3.1");
    for (const char* s : {d->url, d->manual_url, d->support_url, d->description}) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "");
    }
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "audio-effect");
    EXPECT_STREQ(d->features[1], "distortion");
    EXPECT_STREQ(d->features[2], "stereo");
    EXPECT_EQ(d->features[3], nullptr);
    clap_entry.deinit();
}

TEST(Entry, FeatureArrayOfAnEmptyListHoldsOnlyTheNull) {
    auto empty = descriptor::features({});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], nullptr);
    const char* two[] = {"a", "b"};
    EXPECT_THAT(descriptor::features(two), testing::ElementsAre(two[0], two[1], nullptr));
}

TEST(Factory, CreateMatchesTheIdExactly) {
    testhost::Host host;
    clap_entry.init("");
    const clap_plugin_factory* f = factory();
    for (const char* wrong : {"LABS.KESTRO.MORVEX", "labs.kestro.morvex ", "labs.kestro.morve", ""})
        EXPECT_EQ(f->create_plugin(f, host.clap(), wrong), nullptr) << wrong;
    EXPECT_EQ(f->create_plugin(f, host.clap(), nullptr), nullptr);
    EXPECT_TRUE(host.log.empty()) << "refusals never reach the host log";

    const clap_plugin* p = f->create_plugin(f, host.clap(), "labs.kestro.morvex");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->desc, f->get_plugin_descriptor(f, 0));
    EXPECT_NE(p->plugin_data, nullptr);
    p->destroy(p);
    EXPECT_TRUE(host.log.empty()) << "destroying an instance never initialised says nothing";
    clap_entry.deinit();
}

TEST(Factory, NullFactoryAndNullHostGoToStderrOnly) {
    testhost::Host host;
    clap_entry.init("");
    const clap_plugin_factory* f = factory();
    testing::internal::CaptureStderr();
    EXPECT_EQ(f->get_plugin_count(nullptr), 0u);
    EXPECT_EQ(f->get_plugin_descriptor(nullptr, 0), nullptr);
    EXPECT_EQ(f->create_plugin(nullptr, host.clap(), "labs.kestro.morvex"), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, "labs.kestro.morvex"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string null_factory =
        "[CLAP_PLUGIN_FACTORY_ERROR] Plugin factory method was called with null clap_plugin_factory pointer\n";
    EXPECT_EQ(err, null_factory + null_factory + null_factory +
                       "[CLAP_PLUGIN_FACTORY_ERROR] Plugin factory method was called with null clap_host pointer\n");
    EXPECT_TRUE(host.log.empty());
    clap_entry.deinit();
}

}  // namespace
