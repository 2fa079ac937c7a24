// A console program's options as one table of rows (optrow.h), read from
// the command line by the one walker (optwalk.h) under the program's
// policies; the program's --help is made from the same rows.
#pragma once

#include "options/optrow.h"
#include "options/optwalk.h"
