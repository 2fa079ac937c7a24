// Text to and from the system clipboard.
#pragma once

namespace libg {

int clipread(char *buf, int n);
int clipwrite(const char *text, int n);

} // namespace libg
