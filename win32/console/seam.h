// The one seam tests use to fake the platform; set only by the test-only
// library win32_testseam, never from anything a user controls.
#pragma once

#include "win32/win32.h"

extern BOOL (*win32_versionhook)(OSVERSIONINFOA *info);
