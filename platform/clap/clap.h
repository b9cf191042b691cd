// Everything of our CLAP 1.2.2 declarations in one include: core records,
// events, streams and every extension the plug-in and the VST3 adapter use.
#pragma once

#include "platform/clap/abi.h"
#include "platform/clap/entry.h"
#include "platform/clap/events.h"
#include "platform/clap/host.h"
#include "platform/clap/plugin.h"
#include "platform/clap/plugin_features.h"
#include "platform/clap/process.h"
#include "platform/clap/stream.h"

#include "platform/clap/ext/audio_ports.h"
#include "platform/clap/ext/context_menu.h"
#include "platform/clap/ext/gui.h"
#include "platform/clap/ext/latency.h"
#include "platform/clap/ext/log.h"
#include "platform/clap/ext/note_ports.h"
#include "platform/clap/ext/params.h"
#include "platform/clap/ext/preset_load.h"
#include "platform/clap/ext/state.h"
#include "platform/clap/ext/state_now.h"
#include "platform/clap/ext/tail.h"
#include "platform/clap/ext/thread_check.h"
#include "platform/clap/ext/timer_support.h"
#include "platform/clap/ext/track_info.h"
