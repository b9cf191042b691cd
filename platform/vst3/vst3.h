// Everything of our VST 3 declarations in one include: base types, the
// factory, the component and processor, the controller and the view.
#pragma once

#include "platform/vst3/controller.h"
#include "platform/vst3/factory.h"
#include "platform/vst3/funknown.h"
#include "platform/vst3/processor.h"
#include "platform/vst3/types.h"
#include "platform/vst3/view.h"
