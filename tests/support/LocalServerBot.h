#pragma once

#include "TestServer.h"
#include "bnet/ChatClient.h"
#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "settings/IniStore.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// What the tests and benchmarks that run the whole bot against the local server share: the
// settings that point the bot at the server, and the real client component.
namespace localserver {

inline const QString Account = QStringLiteral("Corvane");
inline const QString Password = QStringLiteral("pw");
inline const QString Key = QStringLiteral("1234567890123"); // a StarCraft key the server takes

// Writes [Main] so that Connect logs the account on to the server at these ports (both on
// 127.0.0.1) as StarCraft and enters the home channel. Returns false when a write failed.
inline bool pointAt(IniStore& store, quint16 bncsPort, quint16 bnlsPort, const QString& home,
                    const QString& password = Password)
{
    const QString main = QStringLiteral("Main");
    bool ok = true;
    auto set = [&](const char* key, const QString& value) {
        ok = store.writeIni(main, QLatin1String(key), value) && ok;
    };
    set("Username", Account);
    set("Password", password);
    set("Server", QStringLiteral("127.0.0.1:%1").arg(bncsPort));
    set("BNLS", QStringLiteral("127.0.0.1:%1").arg(bnlsPort));
    set("Client", QStringLiteral("STAR"));
    set("CDKey", Key);
    set("Home", home);
    return ok;
}

// Fresh settings in a temporary folder of their own, and a local server listening on ephemeral
// ports of 127.0.0.1 with the bot's account on it. Returns why the server could not start, or an
// empty string.
inline QString setUp(std::unique_ptr<QTemporaryDir>& dir, std::unique_ptr<IniStore>& store,
                     std::unique_ptr<testserver::TestServer>& server)
{
    dir = std::make_unique<QTemporaryDir>();
    store = std::make_unique<IniStore>(dir->filePath(QStringLiteral("settings.dll")));
    server = std::make_unique<testserver::TestServer>();
    if (!server->start())
        return server->errorString();
    server->addAccount(Account, Password);
    return {};
}

struct Ports
{
    quint16 bncs = 0;
    quint16 bnls = 0;
};

// Starts a server that lives on a thread of its own, from another thread, with the bot's account
// on it, and returns its ports. configure (if any) runs on the server's thread after the start.
inline Ports startOnItsThread(testserver::TestServer* server,
                              const std::function<void(testserver::TestServer&)>& configure = {})
{
    Ports ports;
    QMetaObject::invokeMethod(
        server,
        [&] {
            server->start();
            if (configure)
                configure(*server);
            server->addAccount(Account, Password);
            ports = {server->bncsPort(), server->bnlsPort()};
        },
        Qt::BlockingQueuedConnection);
    return ports;
}

// The real client component; each logon step may wait stepTimeoutMs for its answer (0: the
// component's own default).
inline std::unique_ptr<NetworkClient> networkClient(int stepTimeoutMs = 0)
{
    auto client = std::make_unique<NetworkClient>();
    if (stepTimeoutMs > 0) {
        bnet::ChatClient* inner = client->chatClient();
        auto settings = inner->settings();
        settings.stepTimeout = stepTimeoutMs;
        inner->setSettings(settings);
    }
    return client;
}

// A bot on those settings and that client, started as the program starts it (title
// "Corvane"); it does not connect by itself.
inline std::unique_ptr<Bot> startedBot(IniStore& store, BnetClient* client)
{
    auto bot = std::make_unique<Bot>(store, client);
    Layout layout;
    layout.caption = Account;
    bot->start(layout);
    return bot;
}

// What a test of the whole bot against the local server keeps from init() to cleanup():
// settings in a folder of their own, the server, the real client component and the bot.
class Fixture : public QObject
{
protected:
    // setUp() above on these members.
    QString setUp() { return localserver::setUp(m_dir, m_store, m_server); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniStore> m_store;
    std::unique_ptr<testserver::TestServer> m_server;
    std::unique_ptr<NetworkClient> m_client;
    std::unique_ptr<Bot> m_bot;
};

} // namespace localserver
