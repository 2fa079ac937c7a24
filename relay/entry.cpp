/*
 * Makes relay::main the program's body, which ends through exits and never returns.
 */
#include "relay/relay.h"
#include "startup/startup.h"

VY_PROGRAM(relay::main)
