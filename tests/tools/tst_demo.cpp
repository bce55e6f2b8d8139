// The demo as scripts/run.sh sets it up: the bot, with the settings run.sh copies, in the
// channel tools/demo.script brings to life, must show every moderation case the README
// promises. The script's pauses are shortened; the bot's own flood delay is not.

#include "SimScript.h"
#include "TestServer.h"

#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "settings/IniStore.h"
#include "settings/Layout.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using testserver::TestServer;

class DemoTest : public QObject
{
    Q_OBJECT

private:
    // The demo's settings file, which run.sh copies, pointed at the given ports.
    static QString demoSettings(quint16 bncsPort, quint16 bnlsPort, QString* account,
                                QString* password)
    {
        QFile file(QStringLiteral(CORVANE_DEMO_SETTINGS));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString settings = QString::fromUtf8(file.readAll());
        const auto value = [&](const QString& key) {
            return QRegularExpression(QStringLiteral("^%1=(\\S+)$").arg(key),
                                      QRegularExpression::MultilineOption)
                .match(settings)
                .captured(1);
        };
        *account = value(QStringLiteral("Username"));
        *password = value(QStringLiteral("Password"));
        settings.replace(QStringLiteral("127.0.0.1:6112"),
                         QStringLiteral("127.0.0.1:%1").arg(bncsPort));
        settings.replace(QStringLiteral("127.0.0.1:9367"),
                         QStringLiteral("127.0.0.1:%1").arg(bnlsPort));
        return settings;
    }

private slots:
    // As run.sh copies it, and with the WarCraft III products in its place: the bot logs on
    // with either logon, enters its home channel and moderates alike.
    void demoShowsEveryModerationCase_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("cdKey");
        QTest::newRow("as run.sh copies it") << QString() << QString();
        QTest::newRow("WAR3") << "WAR3"
                              << "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        QTest::newRow("W3XP") << "W3XP"
                              << "ABCDEFGHIJKLMNOPQRSTUVWXYZ,23456789ABCDEFGHJKLMNPQRST";
    }

    void demoShowsEveryModerationCase()
    {
        QFETCH(QString, product);
        QFETCH(QString, cdKey);
        TestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QString error;
        auto script = testserver::SimScript::load(QStringLiteral(CORVANE_DEMO_SCRIPT), &error);
        QVERIFY2(script, qPrintable(error));
        // Five times the demo's speed: any faster and the script brings more bans than the
        // server's quota lets out, and bans go before the answers this test waits for.
        for (testserver::ScriptStep& step : script->steps)
            step.seconds /= 5;
        script->loopDelay /= 5;
        server.loadScript(*script);

        QString account, password;
        QString settings = demoSettings(server.bncsPort(), server.bnlsPort(), &account, &password);
        QVERIFY2(settings.contains(QStringLiteral("[Main]")),
                 "no settings in the demo's settings file");
        if (!product.isEmpty()) {
            settings.replace(QRegularExpression(QStringLiteral("^Client=.*$"),
                                                QRegularExpression::MultilineOption),
                             QStringLiteral("Client=") + product);
            settings.replace(QRegularExpression(QStringLiteral("^CDKey=.*$"),
                                                QRegularExpression::MultilineOption),
                             QStringLiteral("CDKey=") + cdKey);
        }
        QVERIFY(!account.isEmpty() && !password.isEmpty());
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("settings.dll")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings.toUtf8());
        file.close();

        IniStore store(file.fileName());
        NetworkClient client;
        Bot bot(store, &client);
        bot.start(loadLayout(store));
        bot.connectToServer();
        QTRY_COMPARE_WITH_TIMEOUT(server.channelOf(account), QStringLiteral("Corvane"), 15000);
        if (!product.isEmpty()) {
            const testserver::ConnectionRecord logon =
                server.connection(server.connectionOf(account));
            QVERIFY2(logon.logonSteps.filter(QStringLiteral("SID_AUTH_INFO ") + product).size() ==
                         1,
                     qPrintable(logon.logonSteps.join(QStringLiteral(" | "))));
            QVERIFY2(
                logon.logonSteps.filter(QStringLiteral("SID_AUTH_ACCOUNTLOGONPROOF 0x0e")).size() ==
                    1,
                qPrintable(logon.logonSteps.join(QStringLiteral(" | "))));
        }

        const QStringList expected = {
            QStringLiteral("/ban Lagger1 Ping Ban"),
            QStringLiteral("/ban PlugBot1 Plug Ban"),
            QStringLiteral("/ban Flagged1 IPBANNED"),
            QStringLiteral("My trigger is [!]"),
            QStringLiteral("I am a Corvane by the Corvane developers: Version 0.1"),
            QStringLiteral("hello"),
            QStringLiteral("/ban Spammer1 Spamming"),
        };
        for (const QString& line : expected)
            QVERIFY2(server.waitForChatCommand(line, 60000),
                     qPrintable(line + QStringLiteral("\nsent: ") +
                                server.chatCommands().join(QStringLiteral(" | "))));
        // The bot never bans the master or the well-behaved.
        for (const QString& line : server.chatCommands()) {
            QVERIFY2(!line.contains(QStringLiteral("Boss")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("Chatter")), qPrintable(line));
        }
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptRound() >= 2, 30000);
    }
};

QTEST_GUILESS_MAIN(DemoTest)
#include "tst_demo.moc"
