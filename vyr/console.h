// The console: "/dev/cons" is the process's controlling terminal.
#pragma once

#include <sys/stat.h>

namespace vyr {

int iscons(const char *path);
// stat of the controlling terminal's own device node (not of "/dev/tty",
// which every process shares), so that it can be compared with a descriptor.
int consstat(struct stat *st);

} // namespace vyr
