#include "console/ChatLog.h"
#include "console/ConsoleStream.h"
#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "settings/IniStore.h"
#include "settings/SettingsLocation.h"
#include "ui/CommandLine.h"
#include "ui/HeadlessRunner.h"
#include "ui/ListsCommand.h"
#include "ui/MainWindow.h"
#include "ui/ProgramIcon.h"
#include "ui/UnixSignals.h"

#include <QApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Settings that cannot be used end the run at once with this status (sysexits' EX_CONFIG),
// which the systemd unit knows not to restart.
constexpr int ExitConfig = 78;

void printError(const QString& message)
{
    std::fprintf(stderr, "corvane: %s\n", qUtf8Printable(message));
}

SettingsLocation locate(const CommandLine& options)
{
    const SettingsLocation location =
        SettingsLocation::resolve(options.profile, QCoreApplication::applicationDirPath());
    if (!location.isValid())
        printError(QStringLiteral("no folder for the settings: ") + location.error);
    return location;
}

// Said once at start-up when the settings are not where the program is.
QString locationNotice(const SettingsLocation& location)
{
    if (!location.fallback)
        return {};
    return QStringLiteral("Settings are kept in ") + location.settingsFile() +
           QStringLiteral(" (the program's folder cannot be written)");
}

// Standard error must not hold the bot up either (a journal takes both outputs, and may
// stall): while the bot runs, a diagnostic that finds no room is lost rather than waited
// for. The flag belongs to the open file, which others may share: it is given back.
class ErrorsWithoutWaiting
{
public:
    ErrorsWithoutWaiting()
    {
        const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK) &&
            ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK) == 0)
            m_savedFlags = flags;
    }
    ~ErrorsWithoutWaiting()
    {
        if (m_savedFlags >= 0)
            ::fcntl(STDERR_FILENO, F_SETFL, m_savedFlags);
    }
    ErrorsWithoutWaiting(const ErrorsWithoutWaiting&) = delete;
    ErrorsWithoutWaiting& operator=(const ErrorsWithoutWaiting&) = delete;

private:
    int m_savedFlags = -1;
};

bool logSwitchOn(Bot& bot)
{
    return bot.settings().setup().log() == 1;
}

int runHeadless(QCoreApplication& app, const CommandLine& options)
{
    // Standard output may be a pipe whose reader goes away; the bot goes on without it.
    std::signal(SIGPIPE, SIG_IGN);
    const SettingsLocation location = locate(options);
    if (!location.isValid())
        return ExitConfig;
    IniStore store(location.settingsFile());
    store.removeStaleCopies();
    if (const QString reason = HeadlessRunner::unusableReason(store); !reason.isEmpty()) {
        printError(reason);
        return ExitConfig;
    }

    ErrorsWithoutWaiting errors;
    NetworkClient client;
    Bot bot(store, &client);
    ConsoleStream out(STDOUT_FILENO, ConsoleStream::modeFor(STDOUT_FILENO));
    out.attach(bot.console());
    ChatLog log(location.logDirectory(), [&bot] { return logSwitchOn(bot); });
    log.attach(bot.console());

    bot.openLists();
    HeadlessRunner runner(bot);
    QObject::connect(&runner, &HeadlessRunner::finished, &app, &QCoreApplication::exit);
    UnixSignals stopSignals({SIGTERM, SIGINT});
    QObject::connect(&stopSignals, &UnixSignals::received, &runner, &HeadlessRunner::stop);
    runner.start(locationNotice(location));
    return app.exec();
}

int runWindowed(QApplication& app, const CommandLine& options)
{
    QApplication::setWindowIcon(ProgramIcon::icon());
    const SettingsLocation location = locate(options);
    if (!location.isValid())
        return ExitConfig;

    IniStore store(location.settingsFile());
    store.removeStaleCopies();
    NetworkClient client;
    Bot bot(store, &client);
    ChatLog log(location.logDirectory(), [&bot] { return logSwitchOn(bot); });
    log.attach(bot.console());
    MainWindow form(bot);
    bot.openLists();
    if (const QString notice = locationNotice(location); !notice.isEmpty())
        bot.console().addChat(notice, Palette::Yellow);
    QObject::connect(&form, &MainWindow::unloaded, &app, &QCoreApplication::quit);
    // Stopped from outside, the program ends as when its window is closed.
    UnixSignals stopSignals({SIGTERM, SIGINT});
    QObject::connect(&stopSignals, &UnixSignals::received, &form, &QWidget::close);
    form.show();
    if (options.connect)
        bot.connectToServer();
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    // `corvane lists ...` edits the lists from a shell.
    if (argc > 1 && qstrcmp(argv[1], "lists") == 0) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout), err(stderr);
        return runListsCommand(app.arguments().mid(2), QCoreApplication::applicationDirPath(), out,
                               err);
    }
    // No display is needed to run without a window, nor to print help or an error.
    if (CommandLine::needsNoDisplay(argc, argv)) {
        QCoreApplication app(argc, argv);
        return runHeadless(app, CommandLine::parse(app));
    }
    QApplication app(argc, argv);
    return runWindowed(app, CommandLine::parse(app));
}
