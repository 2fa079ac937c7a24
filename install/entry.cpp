/*
 * Hands install::main to the start-up code to run.
 */
#include "install/install.h"
#include "startup/startup.h"

// install::main reports its status through vyr::exits, not a return value.
VY_PROGRAM(install::main)
