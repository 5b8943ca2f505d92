#pragma once

#include <string>
#include <vector>

// The program's start on each platform (linux/command_line.cpp,
// windows/command_line.cpp).

// The command-line arguments after the program name, in order, as UTF-8. An
// argument that cannot be converted is passed on as "". On Windows they are
// read from the process's own UTF-16 command line, not from argv.
std::vector<std::string> ReadCommandLineArguments(int argc, const char *const *argv);

// Gives the program's standard output and standard error somewhere to go. A
// Windows GUI program attaches to the console it was started from, or, under
// a debugger without one, opens a console of its own; elsewhere the streams
// already are those of the terminal or the parent.
void ConnectStandardStreams();
