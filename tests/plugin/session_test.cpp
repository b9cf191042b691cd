// A whole session as a host drives it: load the module, list and automate the
// parameters, edit in the editor, flush while stopped, save, restore into a new
// instance, tear down. Every event the plug-in sends is checked as a host sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/entry.h"
#include "plugin/plugin.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"

namespace {

using testhost::gesture_event;
using testhost::Seen;
using testhost::value_event;
using Events = std::vector<Seen>;

constexpr uint16_t kBegin = CLAP_EVENT_PARAM_GESTURE_BEGIN;
constexpr uint16_t kEnd = CLAP_EVENT_PARAM_GESTURE_END;

using testhost::editor_drag;

TEST(Session, AHostDrivesTheWholeLifecycle) {
    testhost::Host host;
    ASSERT_TRUE(clap_entry.init("C:\\Program Files\\Common Files\\VST3\\Morvex.vst3"));
    auto* factory = static_cast<const clap_plugin_factory*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    const clap_plugin* p = factory->create_plugin(factory, host.clap(), "labs.kestro.morvex");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->init(p));
    auto& params = *static_cast<const clap_plugin_params*>(p->get_extension(p, CLAP_EXT_PARAMS));
    auto& state = *static_cast<const clap_plugin_state*>(p->get_extension(p, CLAP_EXT_STATE));

    // The host lists the parameters and reads their values and texts.
    ASSERT_EQ(params.count(p), 38u);
    for (uint32_t i = 0; i < 38; ++i) {
        clap_param_info info;
        ASSERT_TRUE(params.get_info(p, i, &info));
        double v;
        ASSERT_TRUE(params.get_value(p, info.id, &v));
        EXPECT_EQ(v, info.default_value) << info.name;
        char text[64];
        EXPECT_TRUE(params.value_to_text(p, info.id, v, text, sizeof text)) << info.name;
    }

    ASSERT_TRUE(p->activate(p, 44100.0, 16, 256));
    ASSERT_TRUE(p->start_processing(p));

    // Automation at several times over three blocks.
    testhost::AudioBlock b(2, 2, 256);
    b.fill_input(0, -0.7f, 0.005f);
    b.fill_input(1, 0.7f, -0.005f);
    testhost::OutputQueue out;
    double mid_bits = 0;
    for (int block = 0; block < 3; ++block) {
        testhost::InputList events;
        events.value(0, 15, 3.0 + block).value(100, 15, 2.0 + block).value(100, 34, 300.0 + 10 * block)
            .value(255, 38, block);
        mid_bits = 2.0 + block;
        ASSERT_EQ(p->process(p, &b.process(events, out)), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
        for (const auto& c : b.out)
            for (float s : c) ASSERT_TRUE(std::isfinite(s));
    }
    EXPECT_TRUE(out.seen.empty()) << "automation is never echoed";
    double v;
    ASSERT_TRUE(params.get_value(p, 15, &v));
    EXPECT_EQ(v, mid_bits);
    ASSERT_TRUE(params.get_value(p, 34, &v));
    EXPECT_EQ(v, 320.0);

    // A knob drag in the editor reaches the host with the next block.
    editor_drag(p, 0, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
    testhost::InputList none;
    p->process(p, &b.process(none, out));
    EXPECT_EQ(out.seen, (Events{gesture_event(kBegin, 1), value_event(1, 1.0), value_event(1, 2.0),
                                value_event(1, 3.0), value_event(1, 4.0), value_event(1, 5.0), gesture_event(kEnd, 1)}));
    const Engine& engine = instance_of(p)->plugin->processor->engine();
    EXPECT_NEAR(engine.band(0).gain.target, std::pow(10.0f, 5.0f / 20.0f), 1e-5f) << "the drag's last value";

    // The host stops; an edit made meanwhile goes out through a flush it asked for.
    p->stop_processing(p);
    out.clear();
    editor_drag(p, 35, {0.0f});
    instance_of(p)->plugin->main.request_flush_if_edits();
    EXPECT_EQ(host.flush_requests, 1);
    params.flush(p, none.clap(), out.clap());
    EXPECT_EQ(out.seen, (Events{gesture_event(kBegin, 36), value_event(36, 0.0), gesture_event(kEnd, 36)}));

    // Save, deactivate, and restore the project into a new instance.
    testhost::OutStream saved(11);
    ASSERT_TRUE(state.save(p, saved.clap()));
    EXPECT_EQ(saved.bytes.size(), 324u + 2 + 15 + 2 + 1) << "the values and the modified mark";
    p->deactivate(p);
    p->destroy(p);

    testhost::Host host2;
    const clap_plugin* q = factory->create_plugin(factory, host2.clap(), "labs.kestro.morvex");
    ASSERT_TRUE(q->init(q));
    auto& state2 = *static_cast<const clap_plugin_state*>(q->get_extension(q, CLAP_EXT_STATE));
    auto& params2 = *static_cast<const clap_plugin_params*>(q->get_extension(q, CLAP_EXT_PARAMS));
    testhost::InStream in(saved.bytes, 13);
    ASSERT_TRUE(state2.load(q, in.clap()));
    EXPECT_EQ(host2.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    const std::pair<clap_id, double> want[] = {{1, 5.0}, {15, mid_bits}, {34, 320.0}, {36, 0.0}, {38, 2.0}, {2, 1.0}};
    for (auto [id, value] : want) {
        ASSERT_TRUE(params2.get_value(q, id, &v));
        EXPECT_EQ(v, value) << id;
    }
    // The restored values start the new Engine, and are not sent back to the host.
    ASSERT_TRUE(q->activate(q, 48000.0, 16, 256));
    testhost::OutputQueue out2;
    q->process(q, &b.process(none, out2));
    EXPECT_TRUE(out2.seen.empty());
    EXPECT_EQ(instance_of(q)->plugin->processor->engine().band(1).bit_depth.target, float(mid_bits));
    q->deactivate(q);
    q->destroy(q);

    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(host2.log.empty());
    clap_entry.deinit();
    EXPECT_EQ(entry::init_count(), 0u);
}

}  // namespace
