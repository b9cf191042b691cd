#include "base/fault.h"

void fault(std::string message) { throw Fault(std::move(message)); }
