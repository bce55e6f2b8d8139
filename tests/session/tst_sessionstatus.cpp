/*
 * Checks the console line the bot prints for each status signal a recording client can raise, and
 * what a lost session clears. Each row of statusLines_data pairs a lambda that emits one signal
 * with the coloured segments expected, and an empty list means no line at all. statusLines counts
 * lines before and after the signal, because an unchanged last line could not prove that nothing
 * was printed. init builds and restarts a new fixture for each test, so users, names and lines
 * from one run never reach the next.
 */
#include "BotFixture.h"

#include <QTest>

#include <functional>

using namespace Palette;
using Line = QList<ChatConsole::Segment>;
using Raise = std::function<void(RecordingClient&)>;

// Lets a std::function be a QTest data column: addColumn<Raise> and QFETCH need the type
// registered as a metatype.
Q_DECLARE_METATYPE(Raise)

class TestSessionStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Assigning a new fixture destroys the previous one, with its bot and client.
        m_f = std::make_unique<BotFixture>();
        m_f->restart();
    }

    void statusLines_data()
    {
        QTest::addColumn<Raise>("raise");
        QTest::addColumn<Line>("expected"); // empty: no line at all

        // Keeps each row to one call. A generic lambda taking auto& converts to Raise because
        // Raise calls it with a RecordingClient&.
        auto row = [](const char* name, Raise raise, Line line) {
            QTest::newRow(name) << raise << line;
        };
        // clang-format off
        row("BNET connecting", [](auto& c) { emit c.OnBnetConnecting(); }, {{Green, "BNET Connecting..."}});
        row("BNET connected", [](auto& c) { emit c.OnBnetConnected(); }, {{Green, "BNET Connected!"}});
        row("BNET disconnected", [](auto& c) { emit c.OnBnetDisconnected(); }, {{Red, "BNET Disconnected."}});
        row("BNET error", [](auto& c) { emit c.OnBnetError(10061, "Connection refused"); },
            {{Red, "BNET ERROR: Connection refused"}});
        // An empty error text still prints the prefix, with nothing after it.
        row("BNET error, empty text", [](auto& c) { emit c.OnBnetError(0, ""); }, {{Red, "BNET ERROR: "}});
        row("BNLS connecting", [](auto& c) { emit c.OnBnlsConnecting(); }, {{Yellow, "BNLS Connecting."}});
        row("BNLS connected", [](auto& c) { emit c.OnBnlsConnected(); }, {{Green, "BNLS Connected!"}});
        // The enum values are built from raw ints, so these rows pin the numbers: -1 passes, while
        // 0 and 1 both print the same failure.
        row("BNLS auth passed", [](auto& c) { emit c.OnBnlsAuthResult(BnetClient::BnlsAuthResult(-1)); }, {{Green, "BNLS Authorization passed!"}});
        row("BNLS auth 0", [](auto& c) { emit c.OnBnlsAuthResult(BnetClient::BnlsAuthResult(0)); }, {{Red, "BNLS Authorization failed."}});
        row("BNLS auth 1", [](auto& c) { emit c.OnBnlsAuthResult(BnetClient::BnlsAuthResult(1)); }, {{Red, "BNLS Authorization failed."}});
        // Only rejections 1 to 3 have text. 0 here and 4 below print nothing.
        row("BNLS rejected 0", [](auto& c) { emit c.OnBnlsRejected(BnetClient::BnlsRejection(0)); }, {});
        row("BNLS rejected 1", [](auto& c) { emit c.OnBnlsRejected(BnetClient::BnlsRejection(1)); }, {{Red, "BNLS: Error! Bad CDKey."}});
        row("BNLS rejected 2", [](auto& c) { emit c.OnBnlsRejected(BnetClient::BnlsRejection(2)); }, {{Red, "BNLS: Error! Bad product version."}});
        row("BNLS rejected 3", [](auto& c) { emit c.OnBnlsRejected(BnetClient::BnlsRejection(3)); }, {{Red, "BNLS: Error! Bad BNLS revision."}});
        row("BNLS rejected 4", [](auto& c) { emit c.OnBnlsRejected(BnetClient::BnlsRejection(4)); }, {});
        row("BNLS error negative", [](auto& c) { emit c.OnBnlsError(-3, "gone"); }, {{Red, "BNLS: Error -3: gone"}});
        row("BNLS error positive", [](auto& c) { emit c.OnBnlsError(42, "x"); }, {{Red, "BNLS: Error 42: x"}});
        row("version 0", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(0)); }, {{Green, "BNET: Client version accepted!"}});
        row("version 1", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(1)); }, {{Red, "BNET: Version check failed! Bad version."}});
        // For results 2, 4, 5 and 6 the line has two segments: a green "passed" and then the red
        // reason the key failed.
        row("version 2", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(2)); },
            {{Green, "BNET: Version check passed!"}, {Red, "CDKey invalid!"}});
        row("version 3", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(3)); },
            {{Red, "BNET: Version check failed! BNLS has not been updated yet.. Try reconnecting in an hour or two."}});
        row("version 4", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(4)); },
            {{Green, "BNET: Version check passed!"}, {Red, "Your CD-key is for another game."}});
        row("version 5", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(5)); },
            {{Green, "BNET: Version check passed!"}, {Red, "Your CD-key is banned."}});
        row("version 6", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(6)); },
            {{Green, "BNET: Version check passed!"}, {Red, "Your CD-key is currently in use."}});
        // The optional second argument goes in parentheses after the reason, as "(in use by ...)"
        // for 6 and as the bare text for 1 below.
        row("version 6 names the key's holder", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(6), "Bob"); },
            {{Green, "BNET: Version check passed!"}, {Red, "Your CD-key is currently in use. (in use by Bob)"}});
        row("version 1 names the patch", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(1), "patch.mpq"); },
            {{Red, "BNET: Version check failed! Bad version. (patch.mpq)"}});
        // For result 0 the extra text is dropped.
        row("version 0 shows no info", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(0), "x"); },
            {{Green, "BNET: Client version accepted!"}});
        // Values outside the handled range, here 7 and -1, print nothing rather than a default
        // line.
        row("version 7", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(7)); }, {});
        row("version -1", [](auto& c) { emit c.OnVersionCheckResult(BnetClient::VersionCheckResult(-1)); }, {});
        row("login 0", [](auto& c) { emit c.OnLoginResult(BnetClient::LogonResult(0)); }, {{Red, "BNET: Login error - account does not exist."}});
        row("login 1", [](auto& c) { emit c.OnLoginResult(BnetClient::LogonResult(1)); }, {{Red, "BNET: Login error - Invalid password."}});
        row("login 2", [](auto& c) { emit c.OnLoginResult(BnetClient::LogonResult(2)); }, {{Green, "BNET: Login successful."}});
        row("login 3", [](auto& c) { emit c.OnLoginResult(BnetClient::LogonResult(3)); }, {{Yellow, "BNET: Attempting to create account."}});
        row("login 4", [](auto& c) { emit c.OnLoginResult(BnetClient::LogonResult(4)); }, {{Green, "BNET: Account created successfully."}});
        // clang-format on
        row("login 5", [](auto& c) { emit c.OnLoginResult(BnetClient::LogonResult(5)); }, {});
        // A logon alone adds no status line.
        row("logged on", [](auto& c) { emit c.OnLoggedOnAs("Corvane#2", "RATS 0 0"); }, {});
        // The end's own line came with the event that reported it in detail.
        row("session ended",
            [](auto& c) { emit c.OnSessionEnded(BnetClient::SessionEnd::Lost, "reset"); }, {});
    }

    void statusLines()
    {
        QFETCH(Raise, raise);
        QFETCH(Line, expected);
        // Counted before the signal, so a row that expects nothing is checked against the count
        // and not against an older last line.
        const int before = m_f->lineCount();
        raise(m_f->client);
        if (expected.isEmpty()) {
            QCOMPARE(m_f->lineCount(), before);
        } else {
            QCOMPARE(m_f->lineCount(), before + 1);
            QCOMPARE(m_f->lastLine(), expected);
        }
    }

    void disconnectionEmptiesTheListButKeepsNameAndChannel()
    {
        // No question for the quota: the line below is to go at once.
        m_f->bot->settings().setup().setDesignPace(1);
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        emit m_f->client.OnChannelJoined(QStringLiteral("Op Room"), 0, QString());
        emit m_f->client.OnUserPresent(ChatUser{.name = QStringLiteral("a"), .ping = 10});
        // The error comes before the end, in the same order the client reports a lost connection.
        emit m_f->client.OnBnetError(0, QStringLiteral("reset"));
        emit m_f->client.OnSessionEnded(BnetClient::SessionEnd::Lost, QStringLiteral("reset"));
        // The user list is emptied, while the logon name and the channel caption survive the end.
        QCOMPARE(m_f->bot->users().count(), 0);
        QCOMPARE(m_f->bot->uniqueName(), QStringLiteral("Corvane"));
        QCOMPARE(m_f->bot->roster().channelCaption(), QStringLiteral("Channel: Op Room"));
        emit m_f->client.OnBnetDisconnected(); // again, on an empty list
        emit m_f->client.OnSessionEnded(BnetClient::SessionEnd::Lost, QString());
        QCOMPARE(m_f->lastLine(), (Line{{Red, "BNET Disconnected."}}));
        QCOMPARE(m_f->bot->users().count(), 0);

        // The echo keeps the name until the next logon replaces it.
        m_f->bot->queueSend(QStringLiteral("hi"));
        // The echo still carries the old logon name, with no new logon yet.
        QCOMPARE(m_f->lastLine(), (Line{{Yellow, "<Corvane>"}, {White, "hi"}}));
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane#2"), QString());
        QCOMPARE(m_f->bot->uniqueName(), QStringLiteral("Corvane#2"));
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestSessionStatus)
#include "tst_sessionstatus.moc"
