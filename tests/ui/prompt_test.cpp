#include "tests/ui/widget_support.h"
