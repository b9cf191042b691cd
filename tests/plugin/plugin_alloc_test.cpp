// The processing road and the active parameter flush allocate nothing and take
// no lock: with editor edits waiting, host automation, a state reload and an
// overflow reload, through the CLAP glue as a host calls it.
#include "tests/bridge/count_allocations.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "plugin/plugin.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define MORVEX_COUNT_LOCKS 1
#endif
#else
#define MORVEX_COUNT_LOCKS 1
#endif
#endif

#if defined(MORVEX_COUNT_LOCKS)
#include <dlfcn.h>
#include <pthread.h>

namespace {
thread_local long g_locks = 0;
}

// Every mutex a library locks goes through here (it interposes the C library's).
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    using Lock = int (*)(pthread_mutex_t*);
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    ++g_locks;
    return real(m);
}
#endif

namespace {

long locks_taken() {
#if defined(MORVEX_COUNT_LOCKS)
    return g_locks;
#else
    return 0;
#endif
}

TEST(PluginRealtime, ProcessAndTheActiveFlushAllocateNothing) {
#if defined(MORVEX_COUNT_LOCKS)
    // The counter itself works: a std::mutex is seen.
    {
        const long before = locks_taken();
        std::mutex m;
        m.lock();
        m.unlock();
        ASSERT_EQ(locks_taken(), before + 1);
    }
#endif
    testhost::Host host;
    testhost::Plugin plugin(host);
    const clap_plugin* p = plugin.get();
    ASSERT_TRUE(plugin->activate(p, 48000, 1, 512));
    ASSERT_TRUE(plugin->start_processing(p));
    const clap_plugin_params& params = plugin.params();
    PluginMain& main = instance_of(p)->plugin->main;
    const std::vector<uint8_t> state = plugin.save();

    testhost::AudioBlock b(2, 2, 512);
    b.fill_input(0, -0.9f, 0.0035f);
    b.fill_input(1, 0.4f, -0.001f);
    testhost::InputList events;
    for (uint32_t k = 0; k < 8; ++k) events.value(k * 60, 1 + 4 * k, 1.0 + k);
    events.add(testhost::param_mod(100, 15, 0.5));
    testhost::OutputQueue out(1 << 16);

    for (int round = 0; round < 6; ++round) {
        {
            auto s = main.editor.borrow_mut();
            auto ctx = s->model.edit(EditSource::Editor);
            ctx.begin_gesture(3);
            for (int k = 0; k < 20; ++k) ctx.set_value(3, 1.0f + float((k + round) % 15));
            ctx.end_gesture(3);
            s->flush_edits();
            if (round % 3 == 1)  // an overflow: the ring holds 1024
                for (int k = 0; k < 1100; ++k) s->host->send(LinkMessage::value_of(5, float(k % 2)));
        }
        const bool reload = round % 3 == 2;
        if (reload) {
            ASSERT_TRUE(plugin.load(state));
        }
        out.clear();
        const long locks = locks_taken();
        {
            AllocationCount count;
            if (round % 2 == 0) {
                EXPECT_EQ(plugin->process(p, &b.process(events, out)), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
            } else {
                params.flush(p, events.clap(), out.clap());
                EXPECT_EQ(plugin->process(p, &b.process(events, out)), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
            }
            EXPECT_EQ(count.seen(), 0) << "round " << round;
        }
        EXPECT_EQ(locks_taken(), locks) << "round " << round;
        // A reload discards the queued edits, so only then may the host hear nothing.
        if (!reload) {
            EXPECT_FALSE(out.seen.empty()) << "round " << round;
        }
    }
    plugin->stop_processing(p);
    plugin->deactivate(p);
    EXPECT_TRUE(host.log.empty());
}

}  // namespace
