// Small helpers shared by the window tests.
#pragma once

#include "front/window/text.h"

namespace vantorel::test {

using front::text_of;

}  // namespace vantorel::test
