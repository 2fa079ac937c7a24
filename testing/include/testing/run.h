// Helpers shared by tests: running a built program as a user would, and
// scratch directories. A program that outlives its deadline (stretched in
// sanitizer builds, as every deadline of testing/wait.h) is killed with
// every process it started and the test fails, naming it. A program ended
// by any other signal is named on standard error, with the signal.
#pragma once

#include <string>
#include <vector>

namespace vytest {

struct Result {
    std::string out;
    std::string err;
    int code = -1;         // exit code, or -1 when killed by a signal
    int signal = 0;        // the signal that killed it, 0 if none
    bool timedout = false; // its deadline killed it (SIGKILL), with all it started
};

struct Run {
    std::vector<std::string> argv;  // argv[0] is also the program unless path is set
    std::string path;               // the file to execute, when not argv[0]
    std::string in;                 // standard input
    std::vector<std::string> env;   // extra or replaced "NAME=value" entries
    std::vector<std::string> unset; // variables removed from the environment
    std::string cwd;                // working directory, if not the test's own
    bool newgroup = false;          // run in a process group of its own
    int umask = -1;                 // the file mode mask it starts with, if not the test's
    bool nostdout = false;          // started with standard output closed
    int timeout = 20;               // seconds before it is killed and the test fails
};

Result run(const Run &r);
// Shorthand: program and arguments, optional standard input.
Result run(std::vector<std::string> argv, const std::string &in = "");

// The path of a built deliverable (bin/) or test helper program (testbin/).
std::string bin(const std::string &name);
std::string testbin(const std::string &name);

// A fresh directory, removed with everything in it when the object goes.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const std::string &path() const { return dir; }
    // dir/name
    std::string at(const std::string &name) const;
    // Writes a file (relative to the directory) and returns its path.
    std::string file(const std::string &name, const std::string &content, int mode = 0644) const;

  private:
    std::string dir;
};

std::string readfile(const std::string &path);
void writefile(const std::string &path, const std::string &content);

// A text's lines without their newlines, and lines joined back, each ending
// in a newline.
std::vector<std::string> splitlines(const std::string &text);
std::string joinlines(const std::vector<std::string> &lines);

} // namespace vytest
