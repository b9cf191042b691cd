#include "ui/presets/presets.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fault.h"

namespace {

using ::testing::ElementsAre;

// Records the calls that reach it; `during` runs inside list() and save().
struct Recorder final : PresetStore {
    std::vector<std::string>* calls;
    std::function<void()> during;
    int* alive;

    Recorder(std::vector<std::string>& c, int& a) : calls(&c), alive(&a) { ++*alive; }
    ~Recorder() override { --*alive; }

    std::vector<FolderListing> list() override {
        calls->push_back("list");
        if (during) during();
        return {FolderListing{{"a", "b"}, std::nullopt}};
    }
    std::optional<std::string> load(const PresetRef& p) override {
        calls->push_back("load " + p.display());
        return "text";
    }
    Status save(const PresetRef& p, std::span<const uint8_t> bytes) override {
        calls->push_back("save " + p.display() + " " + std::to_string(bytes.size()));
        if (during) during();
        return Error{"disk full"};
    }
    Status remove(const PresetRef&) override { return {}; }
    Status create_folder(std::string_view f) override {
        calls->push_back("create " + std::string(f));
        return {};
    }
    Status rename_folder(std::string_view, std::string_view) override { return {}; }
    Status delete_folder(std::string_view) override { return {}; }
    bool exists(const PresetRef&) override { return true; }
    Status rename(const PresetRef&, std::string_view) override { return {}; }
    Status move_to(const PresetRef&, std::optional<std::string_view>) override { return {}; }
    Result<std::string> new_folder() override { return std::string("New folder"); }
};

TEST(SharedPresetStore, ForwardsEveryCallAndItsResultUnchanged) {
    std::vector<std::string> calls;
    int alive = 0;
    SharedPresetStore s = SharedPresetStore::wrap(std::make_unique<Recorder>(calls, alive));
    EXPECT_EQ(s.list().front().names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.load(PresetRef("Bass", "Deep")), "text");
    const uint8_t bytes[3] = {};
    EXPECT_EQ(s.save(PresetRef(std::nullopt, "Top"), bytes).error(), "disk full");
    EXPECT_TRUE(s.create_folder("Pads"));
    EXPECT_EQ(s.note(), std::nullopt);  // the interface's default
    EXPECT_EQ(*s.new_folder(), "New folder");
    EXPECT_THAT(calls, ElementsAre("list", "load Bass/Deep", "save Top 3", "create Pads"));
}

TEST(SharedPresetStore, ReadsShareTheCellAndChangesTakeItAlone) {
    std::vector<std::string> calls;
    int alive = 0;
    auto store = std::make_unique<Recorder>(calls, alive);
    Recorder* raw = store.get();
    SharedPresetStore a = SharedPresetStore::wrap(std::move(store));
    SharedPresetStore b(a.cell());

    raw->during = [&] { EXPECT_TRUE(b.exists(PresetRef(std::nullopt, "x"))); };
    EXPECT_NO_THROW(a.list());  // a read inside a read

    raw->during = [&] { b.list(); };
    EXPECT_THROW((void)a.save(PresetRef(std::nullopt, "x"), {}), Fault);  // a read inside a change
    raw->during = [&] { (void)b.create_folder("F"); };
    EXPECT_THROW(a.list(), Fault);  // a change inside a read
    raw->during = nullptr;
    EXPECT_TRUE(a.cell().is_free());  // released also when the call faulted
}

TEST(SharedPresetStore, TheStoreGoesWithTheLastHandle) {
    std::vector<std::string> calls;
    int alive = 0;
    auto a = std::make_optional(SharedPresetStore::wrap(std::make_unique<Recorder>(calls, alive)));
    SharedPresetStore b(a->cell());
    a.reset();
    EXPECT_EQ(alive, 1);
    { SharedPresetStore gone = std::move(b); }
    EXPECT_EQ(alive, 0);
    EXPECT_THROW(SharedPresetStore::wrap(nullptr), Fault);
}

TEST(PresetPlace, KindsAndFolders) {
    EXPECT_EQ(PresetPlace::user(std::nullopt), PresetPlace::user(std::nullopt));
    EXPECT_NE(PresetPlace::user(std::nullopt), PresetPlace::user("Bass"));
    EXPECT_NE(PresetPlace::user("Bass"), PresetPlace::factory("Bass"));
    EXPECT_EQ(PresetPlace::nowhere().kind, PresetPlace::Nowhere);
    EXPECT_EQ(PresetRef("F", "n").display(), "F/n");
    EXPECT_EQ(PresetRef(std::nullopt, "n").display(), "n");
}

}  // namespace
