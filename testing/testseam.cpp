/*
 * Makes the console code's version query report a chosen platform id, or fail when that id is
 * negative.
 */
#include "testing/testseam.h"
#include "console/seam.h"

namespace {

int fake;

BOOL fakeversion(OSVERSIONINFOA *info) {
    if (fake < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwPlatformId = fake;
    return TRUE;
}

} // namespace

void win32_fakeplatform(int id) {
    fake = id;
    win32_versionhook = fakeversion;
}
