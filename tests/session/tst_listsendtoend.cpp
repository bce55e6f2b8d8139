// Two bots against the local server sharing one lists database (an SQLite file, then
// PostgreSQL): a master's change through one bot is enforced by the other, a safe user is
// spared, users present when a bot comes back are screened, and the lists outlive a bot.
#include "LocalServerBot.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "lists/ListStore.h"

#include <QTemporaryDir>
#include <QTest>

using testserver::TestServer;

namespace {

// One bot: its own profile, client and channel.
struct Rig
{
    // Each rig has its own temporary directory, so the two bots never share a settings file; only
    // the lists database string passed in is common to both.
    QTemporaryDir dir;
    // Members are built in declaration order, so dir must stay above store: the settings path is
    // taken from dir while store is being built.
    IniStore store{dir.filePath(QStringLiteral("settings.dll"))};
    std::unique_ptr<NetworkClient> client;
    // Declared after client, so it is destroyed first; the bot is handed client.get() and must not
    // outlive it.
    std::unique_ptr<Bot> bot;
    QString name, home;

    Rig(TestServer& server, const QString& account, const QString& channel, const QString& database)
        : name(account), home(channel)
    {
        // The account has to exist on the server before the bot logs on with the shared password.
        server.addAccount(account, localserver::Password);
        auto set = [&](const char* section, const char* key, const QString& value) {
            store.writeIni(QLatin1String(section), QLatin1String(key), value);
        };
        // The server's ports and the home channel are written first; the remaining keys turn on
        // the master, the trigger, reconnecting and the banlist.
        localserver::pointAt(store, server.bncsPort(), server.bnlsPort(), channel);
        set("Main", "Username", account);
        set("Main", "Master", QStringLiteral("Boss"));
        set("Main", "Trigger", QStringLiteral("!"));
        set("Main", "Reconnect", QStringLiteral("1"));
        set("Mod", "BotBan", QStringLiteral("1"));
        set("Lists", "Database", database);
        // The constructor only builds the bot; logOn connects it.
        start();
    }

    void start()
    {
        // The old bot goes before client is replaced on the next line, because it still refers to
        // the old client.
        bot.reset();
        client = localserver::networkClient(5000);
        bot = localserver::startedBot(store, client.get());
        // Every delay in the schedule is cut to a tenth, so a lost session is retried within the
        // tests' timeouts; a 15000 ms wait, for example, becomes 1500 ms.
        ReconnectPolicy::Schedule fast;
        for (qint64& delay : fast.delaysMs)
            delay /= 10;
        bot->reconnect().setSchedule(fast);
        // Opened on every start, so a rebuilt bot reads the shared database afresh.
        bot->openLists();
    }

    bool inChannel(TestServer& server) const
    {
        // Both the bot's own caption and the server's record must name the home channel; either
        // view alone does not count as being in the channel.
        return bot->roster().channelCaption() == QStringLiteral("Channel: ") + home &&
               server.channelOf(bot->uniqueName()) == home;
    }
};

} // namespace

class TestListsEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestServer> m_server;
    QString m_database;
    std::unique_ptr<Rig> m_a, m_b;

    void logOn(Rig& rig)
    {
        rig.bot->connectToServer();
        // Waits up to 15 s for both views to agree.
        QTRY_VERIFY_WITH_TIMEOUT(rig.inChannel(*m_server), 15000);
    }
    // Polls the server's log of chat commands from the account every 50 ms and returns false once
    // the timeout has passed.
    bool sentBy(const Rig& rig, const QString& line, int timeoutMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // QStringList::contains compares whole entries, so the line must match a command
            // exactly, reason included.
            if (m_server->chatCommandsFrom(rig.name).contains(line))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private Q_SLOTS:
    // Each test runs once for each backend row.
    void initTestCase_data() { testdb::addBackendRows(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Sets m_database for the current row; shared.db is named relative to the fresh directory
        // made on the line above.
        CORVANE_LISTS_DATABASE(m_database, *m_dir, "shared.db");
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        m_a = std::make_unique<Rig>(*m_server, QStringLiteral("BotA"), QStringLiteral("Room A"),
                                    m_database);
        // Both rigs are given the same database, which is what lets one bot see the other's
        // changes.
        m_b = std::make_unique<Rig>(*m_server, QStringLiteral("BotB"), QStringLiteral("Room B"),
                                    m_database);
        // Checked before logging on, so a database that fails to open stops the test here.
        QVERIFY(m_a->bot->lists()->isOpen());
        QVERIFY(m_b->bot->lists()->isOpen());
        logOn(*m_a);
        logOn(*m_b);
    }

    void cleanup()
    {
        // The rigs go before the server, so both bots shut down while it still exists.
        m_a.reset();
        m_b.reset();
        m_server.reset();
    }

    // The master adds a pattern through bot A; a matching user entering bot B's channel is
    // banned by B; a safelisted user with the plug flag is not.
    void aChangeThroughOneBotIsEnforcedByTheOther()
    {
        // The master is only in bot A's channel, so every command goes through A.
        m_server->addSimulatedUser(QStringLiteral("Boss"), m_a->home, 20);
        m_server->simulatedSay(QStringLiteral("Boss"), QStringLiteral("!banlist add troll* flood"));
        QVERIFY(sentBy(*m_a, QStringLiteral("/w Boss Added troll* to the banlist: flood.")));
        m_server->simulatedSay(QStringLiteral("Boss"), QStringLiteral("!safelist add Friend"));
        QVERIFY(sentBy(*m_a, QStringLiteral("/w Boss Added Friend to the safelist.")));

        // B learns of A's change only through the database, hence the wait. The lookup uses
        // lowercase "friend" for an entry added as "Friend".
        QTRY_VERIFY_WITH_TIMEOUT(
            m_b->bot->lists()->list(ListKind::Safelist).find(QStringLiteral("friend")), 10000);
        m_server->addSimulatedUser(QStringLiteral("TrollKing"), m_b->home, 20);
        // The reason in the ban line is the one the master gave: flood.
        QVERIFY(sentBy(*m_b, QStringLiteral("/ban TrollKing flood")));
        // Friend enters before Plugger, so by the time Plugger's ban appears, B has already dealt
        // with Friend.
        m_server->addSimulatedUser(QStringLiteral("Friend"), m_b->home, 20, 0x10);
        m_server->addSimulatedUser(QStringLiteral("Plugger"), m_b->home, 20, 0x10);
        QVERIFY(sentBy(*m_b, QStringLiteral("/ban Plugger Plug Ban")));
        // Searches every command B sent, not just the last one.
        QVERIFY(
            !m_server->chatCommandsFrom(m_b->name).join(u'\n').contains(QStringLiteral("Friend")));
        QVERIFY(m_server->channelMembers(m_b->home).contains(QStringLiteral("Friend")));
    }

    // A banlisted user who is there while the bot is away is banned when it is back.
    void aUserPresentWhileTheBotWasAwayIsBanned()
    {
        // Reconnect is on, so B comes back by itself after the server drops it.
        m_server->closeConnection(m_server->connectionOf(m_b->name), QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(m_server->channelOf(m_b->name).isEmpty(), 10000);
        m_server->addSimulatedUser(QStringLiteral("Lurker"), m_b->home, 20);
        // A separate store on the same database adds the entry, so neither bot's own commands are
        // involved; an empty string from add means success.
        ListStore shell(m_database);
        QVERIFY(shell.open());
        ListEntry entry;
        entry.pattern = QStringLiteral("lurker");
        QCOMPARE(shell.add(entry), QString());
        // Allows for the shortened reconnect wait plus logon.
        QTRY_VERIFY_WITH_TIMEOUT(m_b->inChannel(*m_server), 20000);
        // The entry was added without a reason, so the ban carries the list's name.
        QVERIFY(sentBy(*m_b, QStringLiteral("/ban Lurker Banlist")));
    }

    // The lists outlive the bot: restarted, it enforces what was added before.
    void entriesSurviveARestart()
    {
        m_server->addSimulatedUser(QStringLiteral("Boss"), m_a->home, 20);
        m_server->simulatedSay(QStringLiteral("Boss"), QStringLiteral("!banlist add Pest 1h"));
        QVERIFY(sentBy(*m_a, QStringLiteral("/w Boss Added Pest to the banlist for 1h.")));
        // Rebuilds the bot on the same profile and database, dropping the old session.
        m_a->start();
        logOn(*m_a);
        // Pest enters only after the restart, so only the reloaded list can cause the ban.
        m_server->addSimulatedUser(QStringLiteral("Pest"), m_a->home, 20);
        QVERIFY(sentBy(*m_a, QStringLiteral("/ban Pest Banlist")));
    }
};

QTEST_MAIN(TestListsEndToEnd)
#include "tst_listsendtoend.moc"
