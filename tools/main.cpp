// corvane-testserver: the local Battle.net chat and logon server for trying the bot out.

#include "TestServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include <cstdio>

// Exits with 2 on bad options, an unreadable script or a bad account entry, with 1 if listening
// fails, and otherwise with the event loop's result.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-testserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local Battle.net chat server (BNCS) and logon server (BNLS) for "
                       "trying Corvane out. Accounts live in memory; unknown accounts are "
                       "created on request."));
    parser.addHelpOption();
    const QCommandLineOption bnlsPort(QStringLiteral("bnls-port"),
                                      QStringLiteral("BNLS port (default 9367)."),
                                      QStringLiteral("port"), QStringLiteral("9367"));
    const QCommandLineOption bncsPort(QStringLiteral("bncs-port"),
                                      QStringLiteral("Battle.net chat port (default 6112)."),
                                      QStringLiteral("port"), QStringLiteral("6112"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption script(
        QStringLiteral("script"), QStringLiteral("Simulated users' script (see tools/README.md)."),
        QStringLiteral("file"));
    const QCommandLineOption account(QStringLiteral("account"),
                                     QStringLiteral("An account to create at start (repeatable)."),
                                     QStringLiteral("name:password"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Also print every frame received."));
    parser.addOptions({bnlsPort, bncsPort, address, script, account, log});
    // Handles --help and unknown options by printing and exiting on its own.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // toUInt rejects "abc" and "-1", and the range test rejects 70000. 0 is accepted.
    const auto portValue = [&](const QCommandLineOption& option, quint16& port) {
        bool ok = false;
        const uint v = parser.value(option).toUInt(&ok);
        if (!ok || v > 65535) {
            err << "corvane-testserver: --" << option.names().constFirst()
                << " needs a port number from 0 to 65535\n";
            return false;
        }
        port = quint16(v);
        return true;
    };
    quint16 bnls = 0, bncs = 0;
    // Short-circuits: a bad BNLS port is reported and the chat port is never checked.
    if (!portValue(bnlsPort, bnls) || !portValue(bncsPort, bncs))
        return 2;
    // Only literal IP addresses parse, so a hostname such as "localhost" gives a null address and
    // is refused.
    const QHostAddress listenAddress(parser.value(address));
    if (listenAddress.isNull()) {
        err << "corvane-testserver: --address: not an IP address: " << parser.value(address)
            << "\n";
        return 2;
    }

    testserver::TestServer server;
    // Connected before the setup calls below, so anything the server logs while they run is
    // already printed with a local-time prefix.
    QObject::connect(&server, &testserver::TestServer::logged, [&out](const QString& line) {
        out << QDateTime::currentDateTime().toString(QStringLiteral("[HH:mm:ss] ")) << line
            << Qt::endl;
    });
    server.setVerbose(parser.isSet(log));

    for (const QString& entry : parser.values(account)) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        // A colon at index 0 means an empty name, one at the end means an empty password, and no
        // colon gives -1. Splitting at the first colon turns "bot:a:b" into name "bot" and
        // password "a:b".
        if (colon <= 0 || colon == entry.size() - 1) {
            err << "corvane-testserver: --account needs NAME:PASSWORD, got " << entry << "\n";
            return 2;
        }
        server.addAccount(entry.left(colon), entry.mid(colon + 1));
        // Only the name is echoed, never the password.
        out << "account " << entry.left(colon) << Qt::endl;
    }
    if (parser.isSet(script)) {
        QString error;
        if (!server.loadScriptFile(parser.value(script), &error)) {
            err << "corvane-testserver: " << error << "\n";
            return 2;
        }
    }
    // The chat port comes before the BNLS port here, which is the reverse of the option order
    // above.
    if (!server.start(bncs, bnls, listenAddress)) {
        err << "corvane-testserver: " << server.errorString() << "\n";
        return 1;
    }
    return app.exec();
}
