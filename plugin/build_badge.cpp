// Kept apart so only this file is rebuilt when the build stamp changes.
#include "build_stamp.h"
#include "plugin/gui.h"
#include "product/info.h"

std::string build_badge_text() {
    std::string text = "v";
    text.append(morvex::product_info().version);
    text.append(" " MORVEX_BUILD_ID " " MORVEX_BUILD_TIME);
    return text;
}
