// Test-only: makes GetVersionExA report another platform. Linked only into
// test programs (library win32_testseam).
#pragma once

// A platform identifier (0 Win32s, 1 the 95 line, 2 NT, others unknown), or -1
// for a failing call.
void win32_fakeplatform(int id);
