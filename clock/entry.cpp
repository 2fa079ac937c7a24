/*
 * Hands purrdial::main to the start-up glue, apart from the clock's drawing code.
 */
#include "clock.h"

#include "startup/startup.h"

VY_PROGRAM(purrdial::main)
