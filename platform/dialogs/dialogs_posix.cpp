#include "platform/dialogs/dialogs.h"

namespace dialogs {
namespace {

// The product runs on Windows; this build only tests what lies around the dialogs.
class Unavailable final : public Dialog {
public:
    std::optional<Outcome> poll() override {
        return Outcome{Outcome::Failed, {}, "there are no file dialogs on this system"};
    }
};

}  // namespace

std::unique_ptr<Dialog> show(const Request&) { return std::make_unique<Unavailable>(); }

}  // namespace dialogs
