// The start-up glue every program begins in: platform check, the wide command
// line turned into a UTF-8 argument vector, and the program's main.
#pragma once

// 1 when the wide (W) variants of Windows calls are used, 0 for the ANSI (A)
// ones; set once before main.
extern int usewide;
// The program name as invoked, quotes removed; set before main.
extern char *argv0;

// The process entry of every program; calls appmain.
void startup();
// Splits text in place into at most slots - 1 words, ends argv with a null
// pointer and returns the count.
int splitargs(char **argv, int slots, char *text);
// The value for usewide, or ends the process on an unsupported platform.
int checkplatform();
// The last-resort report: a message box captioned "fatal error", exit code 1.
[[noreturn]] void winfatal(const char *msg);

// Supplied by each program (see VY_PROGRAM): its own main.
int appmain(int argc, char **argv);

// Names the function startup calls, e.g. VY_PROGRAM(collate::main).
#define VY_PROGRAM(fn)                                                                             \
    int appmain(int argc, char **argv) {                                                           \
        return fn(argc, argv);                                                                     \
    }
