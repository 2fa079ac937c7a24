/*
 * Hands exprtest::main to the startup macro, keeping the evaluator independent of it.
 */
#include "exprtest/exprtest.h"
#include "startup/startup.h"

VY_PROGRAM(exprtest::main)
