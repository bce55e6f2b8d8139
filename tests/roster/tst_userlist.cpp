/*
 * Exercises the bot's user list model as channel events arrive from the recording client: joins,
 * presence reports, flags changes, leaves and channel changes. Table rows feed short event scripts
 * and compare the resulting rows with their ping sub-items. Other tests cover names cut to a byte
 * bound, remembered leaves that stop late flags changes from re-adding a user, and tooltips built
 * from flags, product and ping. A seeded random run cross-checks the model's name index against a
 * plain list. A few smaller tests cover the channel caption, the list colour, double-click name
 * insertion and console history.
 */
#include "BotFixture.h"
#include "client/UserName.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace Palette;
using Line = QList<ChatConsole::Segment>;

// Each row of the list as "name:ping,ping..." (sub-items after the colon).
Q_DECLARE_METATYPE(QStringList)

class TestUserList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test starts from a fresh fixture and a restarted bot, so no rows or remembered leaves
    // carry over between tests.
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->restart();
    }

    // Events as "kind name ping": J joined, P present, F flags changed, L left, C channel.
    void sequences_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("rows");

        // The channel join comes before the presence reports, so both reported users stay listed.
        QTest::newRow("channel then present users")
            << QStringList{"C x", "P a 10", "P b 20"} << QStringList{"a:10", "b:20"};
        // clang-format off
        QTest::newRow("ping -1 and 0") << QStringList{"J a -1", "J b 0"} << QStringList{"a:-1", "b:0"};
        // clang-format on
        QTest::newRow("present then flags change: one row, the new ping")
            << QStringList{"P bob 10", "F bob 30"} << QStringList{"bob:30"};
        // Repeated flags changes for one name update its row in place instead of adding rows, so
        // the last ping, 3, is what shows.
        QTest::newRow("a join and two flags changes (PvPGN): one row")
            << QStringList{"J new 1", "F new 2", "F new 3"} << QStringList{"new:3"};
        QTest::newRow("flags of everyone after one change (official servers)")
            << QStringList{"P a 1", "P b 2", "P c 3", "F a 1", "F b 5", "F c 3"}
            << QStringList{"a:1", "b:5", "c:3"};
        // Updating zed leaves it first, ahead of amy, so updates never reorder rows.
        QTest::newRow("an update keeps the row's place")
            << QStringList{"J zed 1", "J amy 2", "F zed 9"} << QStringList{"zed:9", "amy:2"};
        // Bob, BOB and bob all meet one row because names match ignoring case. The row keeps the
        // spelling it was added with and takes the latest ping.
        QTest::newRow("the name as first listed stays")
            << QStringList{"J Bob 1", "P BOB 2", "F bob 3"} << QStringList{"Bob:3"};
        // A flags change name is cut after its first star, and "c*acc" cut to "acc" still finds
        // the row listed under the full name.
        QTest::newRow("Diablo II: flags change cut after the star updates the character row")
            << QStringList{"P c*acc 5", "F c*acc 7"} << QStringList{"c*acc:7"};
        // The account part alone, in any letter case, finds the row listed as c*Acc.
        QTest::newRow("Diablo II: flags change under the account alone")
            << QStringList{"J c*Acc 5", "F acc 7"} << QStringList{"c*Acc:7"};
        // Leaves match a row under the full name, under the bare account in any case, or under the
        // account with a leading star.
        QTest::newRow("Diablo II: leave under the full name")
            << QStringList{"P c*acc 5", "F c*acc 7", "L c*acc"} << QStringList{};
        QTest::newRow("Diablo II: leave under the account")
            << QStringList{"P c*acc 5", "L ACC"} << QStringList{};
        // clang-format off
        QTest::newRow("Diablo II: leave under *account") << QStringList{"P c*acc 5", "L *acc"}
                                                         << QStringList{};
        // With nothing after the star there is no account part, so a* and b* are separate users
        // and leaving a* removes only its row.
        QTest::newRow("names with nothing after the star are users of their own")
            << QStringList{"J a* 1", "J b* 2", "L a*"} << QStringList{"b*:2"};
        // The row added by a flags change under acc is found again by the join of c*acc, so there
        // is one row and one leave clears it.
        QTest::newRow("Diablo II: the account row found by the character form")
            << QStringList{"F acc 3", "J c*acc 4", "L c*acc"} << QStringList{};
        // Matching by account compares the whole account, so a change for acc2 leaves x*acc1
        // untouched.
        QTest::newRow("Diablo II: two accounts stay apart")
            << QStringList{"J x*acc1 1", "J x*acc2 2", "F acc2 5"} << QStringList{"x*acc1:1", "x*acc2:5"};
        // Cut after the first star, a*b*c becomes b*c, which is added as a new row.
        QTest::newRow("flags change, two stars") << QStringList{"F a*b*c 1"} << QStringList{"b*c:1"};
        // Cutting abc* after its star leaves an empty name, and no row is added for it.
        QTest::newRow("flags change ending in a star adds nothing")
            << QStringList{"F abc* 1"} << QStringList{};
        // Only flags change names are cut; a join keeps a*b whole.
        QTest::newRow("joined names are not cut") << QStringList{"J a*b 1"} << QStringList{"a*b:1"};
        QTest::newRow("a flags change for a user never listed adds the user")
            << QStringList{"F ghost 0"} << QStringList{"ghost:0"};
        // A leave removes the row however its letters are cased.
        QTest::newRow("leave ignores letter case") << QStringList{"J Bob 1", "L bOB"} << QStringList{};
        // clang-format on
        QTest::newRow("a flags change after the leave does not bring the row back")
            << QStringList{"J a 1", "J b 2", "L a", "F a 1", "F b 2"} << QStringList{"b:2"};
        // The remembered leave also blocks the account form, so "F acc" after c*acc left adds
        // nothing.
        QTest::newRow("Diablo II: nor under the account")
            << QStringList{"J c*acc 1", "L c*acc", "F acc 1"} << QStringList{};
        // A new join clears the remembered leave, so the later flags change updates the row again.
        QTest::newRow("joining again after a leave lists the user again")
            << QStringList{"J a 1", "L a", "J a 3", "F a 4"} << QStringList{"a:4"};
        QTest::newRow("a leave in the middle keeps the order")
            << QStringList{"J a 1", "J b 2", "J c 3", "L b"} << QStringList{"a:1", "c:3"};
        QTest::newRow("leave of an unknown name changes nothing")
            << QStringList{"J a 1", "L zed"} << QStringList{"a:1"};
        // Each channel join empties the list, so only b from the second channel remains.
        QTest::newRow("new channel empties the list first")
            << QStringList{"C x", "P a 1", "C y", "P b 2"} << QStringList{"b:2"};
        // The channel join also drops remembered leaves, so a flags change for a, who left before
        // it, adds a again.
        QTest::newRow("a new channel forgets who left the old one")
            << QStringList{"J a 1", "L a", "C y", "F a 2"} << QStringList{"a:2"};
        // clang-format off
        QTest::newRow("rows stay in report order")
            << QStringList{"J zed 1", "J amy 2", "J Bob 3"} << QStringList{"zed:1", "amy:2", "Bob:3"};
        // clang-format on
    }

    void sequences()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, rows);
        for (const QString& event : events) {
            // Each event is split on spaces into kind, name and optional ping, so the names in the
            // table never contain spaces.
            const QStringList p = event.split(u' ');
            const QString& name = p[1];
            // Leave and channel events carry no ping field, so 0 is used for them.
            const qint32 ping = p.size() > 2 ? p[2].toInt() : 0;
            if (p[0] == "C")
                emit m_f->client.OnChannelJoined(name, 0, QString());
            else if (p[0] == "P")
                emit m_f->client.OnUserPresent(ChatUser{.name = name, .ping = ping});
            else if (p[0] == "J")
                emit m_f->client.OnUserJoined(ChatUser{.name = name, .ping = ping});
            else if (p[0] == "F")
                emit m_f->client.OnUserFlagsChanged(ChatUser{.name = name, .ping = ping});
            else if (p[0] == "L")
                emit m_f->client.OnUserLeft(ChatUser{.name = name});
        }
        QStringList actual;
        UserListModel& users = m_f->bot->users();
        // Each row becomes its name, a colon and its comma-joined sub-items, the same form the
        // table uses.
        for (int i = 0; i < users.count(); ++i)
            actual << users.text(i) + u':' + users.subItems(i).join(u',');
        QCOMPARE(actual, rows);
        // What the list shows: the name and only the first sub-item.
        for (int i = 0; i < users.count(); ++i)
            QCOMPARE(users.data(users.index(i, UserListModel::LagColumn)).toString(),
                     users.subItems(i).value(0));
    }

    // Names of any length are listed and remembered cut to the bound, so that each row and
    // each remembered leave costs at most that much; the list still follows joins, leaves
    // and late flags changes.
    void longNamesAreListedAndRememberedCut()
    {
        // Both names are far beyond any bound: 65000 repeated letters, and b followed by 65000 x.
        const QString longA(65000, u'a');
        const QString longB = u'b' + QString(65000, u'x');
        emit m_f->client.OnUserJoined(ChatUser{.name = longA, .ping = 1});
        emit m_f->client.OnUserPresent(ChatUser{.name = longB, .ping = 2});
        // The flags change under the full long name still finds the row stored in cut form, and
        // its ping 3 replaces 1.
        emit m_f->client.OnUserFlagsChanged(ChatUser{.name = longA, .ping = 3});
        UserListModel& users = m_f->bot->users();
        QCOMPARE(users.count(), 2);
        QCOMPARE(users.text(0), UserName::shown(longA));
        QCOMPARE(users.subItems(0).value(0), QStringLiteral("3"));
        for (int i = 0; i < users.count(); ++i) {
            // Each stored text may exceed MaxBytes by at most three UTF-8 bytes and must end with
            // the ellipsis character, so both rows are cut the same way.
            QVERIFY(users.text(i).toUtf8().size() <= UserName::MaxBytes + 3);
            QVERIFY(users.text(i).endsWith(QChar(UserName::Ellipsis)));
        }
        emit m_f->client.OnUserLeft(ChatUser{.name = longA});
        // After the leave, a flags change under the same long name does not bring the row back, so
        // the remembered leave matches the name in its cut form.
        emit m_f->client.OnUserFlagsChanged(ChatUser{.name = longA, .ping = 4});
        QCOMPARE(users.count(), 1);
        QCOMPARE(users.text(0), UserName::shown(longB));

        // Leaves of names never seen: remembered, cut, and none comes back as a row.
        for (int i = 0; i < 4000; ++i)
            emit m_f->client.OnUserLeft(
                ChatUser{.name = QString::number(i) + QString(65000, u'z')});
        // The last of the 4000 long unseen names is still remembered after all the others, so a
        // flags change under it adds no row.
        emit m_f->client.OnUserFlagsChanged(
            ChatUser{.name = QStringLiteral("3999") + QString(65000, u'z'), .ping = 1});
        QCOMPARE(users.count(), 1);
    }

    // The tooltip says what the server said of the user, in words.
    void rowTooltip_data()
    {
        QTest::addColumn<qint32>("flags");
        QTest::addColumn<QString>("product");
        QTest::addColumn<qint32>("ping");
        QTest::addColumn<QString>("tooltip");
        // 0x12 names two flags, channel operator and plug. Named flags appear in the fixed order
        // shown by the all-flags row.
        QTest::newRow("operator with plug")
            << qint32(0x12) << "SEXP" << 25
            << "Product: StarCraft: Brood War\nFlags: channel operator, plug (no UDP)\nPing: 25 ms";
        QTest::newRow("no flags, never answered")
            // clang-format off
            << qint32(0) << "D2DV" << -1 << "Product: Diablo II\nFlags: none\nPing: -1 (never answered)";
        QTest::newRow("all named flags")
            << qint32(0x7F) << "W2BN" << 0
            << "Product: WarCraft II Battle.net Edition\nFlags: Blizzard representative, channel "
               "operator, speaker, Battle.net administrator, plug (no UDP), squelched, special "
               "guest\nPing: 0 ms";
        // Bits without a name are gathered and printed in hex after the named ones: 0x1024 shows
        // speaker and squelched and leaves 0x1000. An unknown product code is shown as received.
        QTest::newRow("unknown bits and product")
            << qint32(0x1024) << "XYZW" << 7
            << "Product: XYZW\nFlags: speaker, squelched, other flags 0x1000\nPing: 7 ms";
        // An empty product reads as unknown. A ping of 0 or above is given in ms, while -1 reads
        // as never answered.
        QTest::newRow("no product") << qint32(0) << "" << 1 << "Product: unknown\nFlags: none\nPing: 1 ms";
        // clang-format on
    }

    void rowTooltip()
    {
        QFETCH(qint32, flags);
        QFETCH(QString, product);
        QFETCH(qint32, ping);
        QFETCH(QString, tooltip);
        UserListModel& users = m_f->bot->users();
        // Joined plainly, then the flags change brings what the tooltip shows.
        emit m_f->client.OnUserJoined(ChatUser{
            .name = QStringLiteral("c*Bob"), .ping = 1, .product = QStringLiteral("STAR")});
        // The flags change under the bare account Bob finds the row joined as c*Bob, and its
        // product replaces STAR in the tooltip.
        emit m_f->client.OnUserFlagsChanged(ChatUser{
            .name = QStringLiteral("Bob"), .flags = flags, .ping = ping, .product = product});
        QCOMPARE(users.count(), 1);
        // Both columns must carry the same tooltip.
        for (int column : {0, 1})
            QCOMPARE(users.data(users.index(0, column), Qt::ToolTipRole).toString(), tooltip);
    }

    // The index beside the rows agrees with a plain list under random adds, finds and removes.
    void indexAgreesWithAPlainList()
    {
        // A standalone model with no bot or client, so only addRow, removeAt, findByText and clear
        // act on it.
        UserListModel users;
        QStringList plain;
        // The fixed seed makes every run take the same 20000 steps, so a failure repeats.
        QRandomGenerator rng(1234);
        // 300 possible names, half of them upper-cased when added, make duplicates that differ
        // only in case common.
        auto name = [&] { return QStringLiteral("u%1").arg(rng.bounded(300)); };
        for (int step = 0; step < 20000; ++step) {
            // Half the steps add, three in ten remove a random row when there is one, and the rest
            // search; a remove drawn on an empty list falls through to a search.
            const int op = int(rng.bounded(10));
            if (op < 5) {
                QString n = name();
                if (rng.bounded(2))
                    n = n.toUpper();
                // addRow must return the new row's index, which is always the end of the list.
                QCOMPARE(users.addRow(n), plain.size());
                plain.append(n);
            } else if (op < 8 && !plain.isEmpty()) {
                const int row = int(rng.bounded(plain.size()));
                users.removeAt(row);
                plain.removeAt(row);
            } else {
                const QString n = name();
                int expected = -1;
                for (int i = 0; i < plain.size(); ++i)
                    if (plain[i].compare(n, Qt::CaseInsensitive) == 0) {
                        expected = i;
                        break;
                    }
                // findByText must return the first row equal to the name ignoring case, or -1 when
                // none is, as the linear search computes.
                QCOMPARE(users.findByText(n), expected);
            }
            QCOMPARE(users.count(), plain.size());
            // Every 1000 steps all texts are compared in order, and one time in four both lists
            // are cleared so the index is also rebuilt from empty.
            if (step % 1000 == 0) {
                for (int i = 0; i < plain.size(); ++i)
                    QCOMPARE(users.text(i), plain[i]);
                if (rng.bounded(4) == 0) {
                    users.clear();
                    plain.clear();
                }
            }
        }
    }

    void channelJoinedLineAndCaption()
    {
        QSignalSpy caption(&m_f->bot->roster(), &ChannelRoster::channelCaptionChanged);
        // Before any join the caption is the bare label.
        QCOMPARE(m_f->bot->roster().channelCaption(), QStringLiteral("Channel:"));
        m_f->bot->settings().setup().setDesignPace(1); // no question for the quota after it
        emit m_f->client.OnChannelJoined(QStringLiteral("Op Room"), 0, QString());
        QCOMPARE(m_f->lastLine(), (Line{{Yellow, "Joinned: Op Room"}}));
        // Exactly one caption change is emitted for the join, carrying the label followed by the
        // channel name.
        QCOMPARE(caption.count(), 1);
        QCOMPARE(caption.first().first().toString(), QStringLiteral("Channel: Op Room"));
    }

    void joinSetsTheListWhite()
    {
        // Setting red first makes the join's reset to White visible, both in textColour and in the
        // foreground colour the view reads.
        m_f->bot->users().setTextColour(Red);
        emit m_f->client.OnUserJoined(ChatUser{.name = QStringLiteral("a"), .ping = 1});
        QCOMPARE(m_f->bot->users().textColour(), White);
        QCOMPARE(m_f->bot->users()
                     .data(m_f->bot->users().index(0, 0), Qt::ForegroundRole)
                     .value<QColor>(),
                 QColor(Qt::white));
    }

    void doubleClickAppendsTheSelectedName_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("result");
        QTest::newRow("appended without separator") << "hi" << 1 << "hiBob";
        QTest::newRow("empty input") << "" << 0 << "amy";
        // A selection of -1 leaves the input unchanged.
        QTest::newRow("no selection") << "hi" << -1 << "hi";
    }

    void doubleClickAppendsTheSelectedName()
    {
        QFETCH(QString, input);
        QFETCH(int, selected);
        QFETCH(QString, result);
        emit m_f->client.OnUserPresent(ChatUser{.name = QStringLiteral("amy"), .ping = 1});
        emit m_f->client.OnUserPresent(ChatUser{.name = QStringLiteral("Bob"), .ping = 1});
        // The selected row's name is appended straight after the input: amy is row 0 and Bob row
        // 1. Nothing is sent to the server.
        QCOMPARE(m_f->bot->roster().appendSelectedName(input, selected), result);
        QVERIFY(m_f->client.sent().isEmpty());
    }

    void consoleKeepsEarlierLinesAcrossChannelsAndSessions()
    {
        // A line added before a channel join, a close by the server and a reconnect must still be
        // in the console afterwards.
        m_f->bot->console().addChat(QStringLiteral("earlier"), White);
        emit m_f->client.OnChannelJoined(QStringLiteral("x"), 0, QString());
        m_f->client.closedByServer();
        m_f->bot->connectToServer();
        QVERIFY(m_f->bot->console().plainText().contains(QStringLiteral("earlier")));
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestUserList)
#include "tst_userlist.moc"
