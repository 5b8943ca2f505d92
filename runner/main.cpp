// The program: opens the main window, starts the application library from
// data/ beside the program and runs until the window is closed.
#include "command_line.h"
#include "engine_window.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    ConnectStandardStreams();
    runner::EngineProject project;
    project.arguments = ReadCommandLineArguments(argc, argv);

    // Every argument belongs to the application: the toolkit sees none of them.
    static int toolkitArgc = 1;
    QApplication app(toolkitArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // VELORA_APP_LIBRARY points the program at another application library (tests).
    const QString override = qEnvironmentVariable("VELORA_APP_LIBRARY");
    project.applicationLibrary =
        override.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app.so"))
                           : override;

    runner::EngineWindow window(std::move(project));
    if (!window.Create(QStringLiteral("Velora"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "velora: %s\n", qPrintable(window.failure()));
        return 1;
    }
    window.SetQuitWhenClosed(true);
    QApplication::exec();
    return 0;
}
