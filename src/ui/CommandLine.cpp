/*
 * Declares the program's options once in Parser and uses them in two passes. needsNoDisplay runs
 * on the raw argv before any application object exists and decides, without printing anything,
 * whether a window system is needed. parse runs later with the application. There,
 * QCommandLineParser::process prints help, the version or option errors and ends the program. Each
 * pass builds its own Parser, so both see the same option set.
 */
#include "ui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption headless{
        QStringLiteral("headless"),
        QStringLiteral("Run without a window or tray icon (no display needed), connect at "
                       "start and print every console line on standard output. SIGTERM and "
                       "SIGINT close the session and end the program.")};
    QCommandLineOption connect{QStringLiteral("connect"), QStringLiteral("Connect at start.")};
    QCommandLineOption profile{
        QStringLiteral("profile"),
        QStringLiteral("Keep settings.dll and the chat logs in <dir> (created when missing) "
                       "instead of beside the program, or in ~/.config/corvane when the "
                       "program's folder cannot be written."),
        QStringLiteral("dir")};

    Parser()
    {
        parser.setApplicationDescription(
            QStringLiteral("A chat bot for Battle.net chat channels."));
        // "-platform" and the like are the window system's; they stay whole words.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(headless);
        parser.addOption(connect);
        parser.addOption(profile);
    }
};

} // namespace

bool CommandLine::needsNoDisplay(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Parser p;
    // parse() only records what it finds and never prints or exits. Anything that would make
    // process() print later is answered true below.
    p.parser.parse(arguments);
    if (p.parser.isSet(p.headless) || p.parser.isSet(QStringLiteral("help")) ||
        p.parser.isSet(QStringLiteral("help-all")) || p.parser.isSet(QStringLiteral("version")))
        return true;
    // The window system's own options (-platform, -style...) are unknown to this parser and
    // left to the window system; any other unknown option, or an argument that no option
    // takes, is an error printed without one.
    static const QStringList withValue{
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet")};
    static const QStringList withoutValue{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                          QStringLiteral("nograb"), QStringLiteral("dograb"),
                                          QStringLiteral("qmljsdebugger")};
    // An unknown option that belongs to neither list will be printed as an error by parse, and
    // that run needs no display.
    for (const QString& name : p.parser.unknownOptionNames())
        if (!withValue.contains(name) && !withoutValue.contains(name))
            return true;
    // The parser does not know the window system's options, so it leaves their values as
    // positional arguments. For example, "-platform xcb" gives one counted option and one
    // positional "xcb", which is not more, so false. Adding a stray "extra" makes two positionals
    // against one and returns true.
    qsizetype windowSystemValues = 0;
    for (const QString& argument : arguments.mid(1)) {
        // Strips one or two leading dashes. For a word without a dash the result means nothing,
        // which is why startsWith('-') is checked as well.
        const QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
        if (argument.startsWith(u'-') && withValue.contains(name))
            ++windowSystemValues;
    }
    if (p.parser.positionalArguments().size() > windowSystemValues)
        return true;
    return false;
}

CommandLine CommandLine::parse(const QCoreApplication& app)
{
    Parser p;
    p.parser.process(app);
    // Any positional argument is an error here, and only the first is named in the message.
    if (!p.parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\n\n%s",
                     qUtf8Printable(QCoreApplication::applicationName()),
                     qUtf8Printable(p.parser.positionalArguments().first()),
                     qUtf8Printable(p.parser.helpText()));
        std::exit(EXIT_FAILURE);
    }
    CommandLine result;
    result.headless = p.parser.isSet(p.headless);
    // --headless implies connecting at start.
    result.connect = p.parser.isSet(p.connect) || result.headless;
    result.profile = p.parser.value(p.profile);
    // An empty value, as from "--profile=", passes the parser but names no folder.
    if (p.parser.isSet(p.profile) && result.profile.isEmpty()) {
        std::fprintf(stderr, "%s: --profile needs a folder\n",
                     qUtf8Printable(QCoreApplication::applicationName()));
        std::exit(EXIT_FAILURE);
    }
    return result;
}
