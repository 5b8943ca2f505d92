/*
 * Turns argv into a list with one entry per argument after the program name, so an undecodable
 * argument leaves an empty string and later positions do not shift.
 */
#include "command_line.h"

#include "core/files.h"

std::vector<std::string> ReadCommandLineArguments(int argc, const char *const *argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        QString text;
        arguments.push_back(core::utf8::decode(bytes, text) ? bytes.toStdString() : std::string());
    }
    return arguments;
}

void ConnectStandardStreams()
{
    // The program inherits its parent's streams: nothing to connect.
}
