// The state as of now: every road's value change is in it at once, a save waits for
// nothing, and it is refused only while the strings may have changed since the main
// thread took them.
#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "bridge/native.h"
#include "plugin/live_state.h"
#include "plugin/state.h"
#include "product/params.h"

namespace {

const ParamIdMap& ids() {
    static const ParamIdMap map = *ParamIdMap::make(morvex::param_table());
    return map;
}

float value_in(const std::vector<uint8_t>& bytes, uint32_t index) {
    const auto decoded = StateBlob::decode(bytes, ids());
    for (const auto& [i, v] : std::get<DecodedState>(decoded).values)
        if (i == index) return v;
    return -1000.0f;
}

// What the Bridge's editor end would get; only the calls are seen.
class Inner final : public HostLink {
public:
    void send(const LinkMessage&) override { ++sent; }
    void poll(const std::function<void(uint32_t, float)>&) override {}
    void push_values(std::span<const float>) override { ++pushed; }
    TelemetryReader* telemetry() override { return nullptr; }
    int sent = 0, pushed = 0;
};

struct Host {
    clap_host_t host{};
    int callbacks = 0;
    Host() {
        host.host_data = this;
        host.request_callback = [](const clap_host_t* h) { ++static_cast<Host*>(h->host_data)->callbacks; };
    }
};

TEST(LiveState, ValuesFromAnyRoadAreInTheNextSave) {
    LiveState live(morvex::param_table());
    EXPECT_FALSE(live.encode()) << "refused until the main thread took the strings once";
    live.set_rest(live.rest_changes(), 1.25f, {{"page.bands", "1"}});
    ASSERT_TRUE(live.encode());
    EXPECT_EQ(value_in(*live.encode(), 3), morvex::param_table()[3].default_value);

    std::thread([&] { live.set_applied(3, 7.5f, 0); }).join();  // the audio thread's automation
    std::vector<uint8_t> bytes;
    std::thread([&] { bytes = *live.encode(); }).join();  // a worker's save
    EXPECT_EQ(value_in(bytes, 3), 7.5f);
    const auto decoded = std::get<DecodedState>(StateBlob::decode(bytes, ids()));
    EXPECT_EQ(decoded.editor_scale, 1.25f);
    ASSERT_EQ(decoded.strings.size(), 1u);
    EXPECT_EQ(decoded.strings[0].second, "1");
    live.set(uint32_t(morvex::param_table().size()), 1.0f);  // past the table: nothing
}

TEST(LiveState, TheEditorsSendsKeepItCurrentAndStringChangesWaitForTheMainThread) {
    LiveState live(morvex::param_table());
    Host host;
    auto inner = std::make_unique<Inner>();
    Inner* seen = inner.get();
    LiveStateLink link(live, &host.host, std::move(inner));
    live.set_rest(live.rest_changes(), 1.0f, {});

    // The first editor value marks the preset modified: the strings change.
    link.send(LinkMessage::value_of(5, 2.0f));
    EXPECT_FALSE(live.encode());
    EXPECT_EQ(host.callbacks, 1) << "the main thread is asked to take them";
    live.set_rest(live.rest_changes(), 1.0f, {{"preset.modified", "1"}});
    ASSERT_TRUE(live.encode());
    EXPECT_EQ(value_in(*live.encode(), 5), 2.0f);
    // Later values change no string.
    link.send(LinkMessage::value_of(5, 3.0f));
    link.send(LinkMessage::gesture_end(5));
    ASSERT_TRUE(live.encode());
    EXPECT_EQ(value_in(*live.encode(), 5), 3.0f);
    // A page selection does; the host is asked once while they wait.
    link.send(LinkMessage::page_selection(0, 1));
    link.send(LinkMessage::page_selection(0, 2));
    EXPECT_FALSE(live.encode());
    EXPECT_EQ(host.callbacks, 2);
    // A strings take that began before the change is not current.
    live.set_rest(live.rest_changes() - 1, 1.0f, {});
    EXPECT_FALSE(live.encode());

    std::vector<float> loaded(morvex::param_table().size(), 0.5f);
    link.push_values(loaded);
    live.set_rest(live.rest_changes(), 1.0f, {});
    EXPECT_EQ(value_in(*live.encode(), 0), 0.5f);
    EXPECT_EQ(seen->sent, 5);
    EXPECT_EQ(seen->pushed, 1);
}

// Regression: a host value the audio side applied after a state load was pushed, but
// before it took the load, stayed in the state, while the Bridge dropped it and the
// plug-in played the load's value.
TEST(LiveState, AHostValueALoadSupersedesNeverOverwritesTheLoad) {
    LiveState live(morvex::param_table());
    std::vector<float> values;
    for (const ParamSpec& spec : morvex::param_table()) values.push_back(spec.default_value);
    auto ends = Bridge::make(values, 64, 0);
    BridgeAudioEnd& audio = ends.second;
    LiveStateLink link(live, nullptr, std::make_unique<EditorLink>(std::move(ends.first)));
    live.set_rest(live.rest_changes(), 1.0f, {});
    const auto reload = [&] { return audio.reload_silently([](uint32_t, float) {}); };

    live.set_applied(3, 7.5f, audio.taken_push());
    EXPECT_EQ(value_in(*live.encode(), 3), 7.5f);
    values[3] = 12.0f;
    link.push_values(values);
    live.set_applied(3, 9.0f, audio.taken_push());  // a block the load overtook
    EXPECT_EQ(value_in(*live.encode(), 3), 12.0f);
    ASSERT_TRUE(reload());
    live.set_applied(3, 9.0f, audio.taken_push());  // after the load: the latest
    EXPECT_EQ(value_in(*live.encode(), 3), 9.0f);
    // Two loads before the audio side takes either: it takes the newer at once.
    link.push_values(values);
    values[3] = 2.0f;
    link.push_values(values);
    live.set_applied(3, 5.0f, audio.taken_push());
    EXPECT_EQ(value_in(*live.encode(), 3), 2.0f);
    ASSERT_TRUE(reload());
    EXPECT_FALSE(reload());
    live.set_applied(3, 5.0f, audio.taken_push());
    EXPECT_EQ(value_in(*live.encode(), 3), 5.0f);
    // The editor's own change is the latest whatever push the audio side has taken.
    link.send(LinkMessage::value_of(3, 6.0f));
    live.set_rest(live.rest_changes(), 1.0f, {{"preset.modified", "1"}});
    ASSERT_TRUE(live.encode());
    EXPECT_EQ(value_in(*live.encode(), 3), 6.0f);
}

}  // namespace
