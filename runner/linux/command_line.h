#pragma once

#include <string>
#include <vector>

// The command-line arguments after the program name, in order, as UTF-8. An
// argument that is not valid UTF-8 is passed on as "".
std::vector<std::string> ReadCommandLineArguments(int argc, const char *const *argv);
