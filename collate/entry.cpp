// The collate program's entry from the start-up glue.
#include "collate/collate.h"
#include "startup/startup.h"

VY_PROGRAM(collate::main)
