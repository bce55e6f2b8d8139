#pragma once

#include <QString>

class QCoreApplication;

// What the command line asks for. `corvane --help` lists it.
struct CommandLine
{
    bool headless = false; // no window, no tray icon, no display; connects at start
    bool connect = false;  // connect at start
    QString profile;       // the folder for settings.dll and the logs; empty: the default

    // Whether the run needs no window system: a run without a window, or one that only
    // prints help, the version or a command-line error. Looked at before any application
    // object exists, because which one to build depends on it.
    static bool needsNoDisplay(int argc, char** argv);

    // Parses the application's arguments. --help, --version and errors are printed and the
    // program ends here, as is usual.
    static CommandLine parse(const QCoreApplication& app);
};
