#include "BotFixture.h"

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
    void init() { m_f = std::make_unique<BotFixture>(); m_f->restart(); }

    // Events as "kind name ping": J joined, P present, F flags changed, L left, C channel.
    void sequences_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("channel then present users")
            << QStringList{"C x", "P a 10", "P b 20"} << QStringList{"a:10", "b:20"};
        QTest::newRow("ping -1 and 0") << QStringList{"J a -1", "J b 0"} << QStringList{"a:-1", "b:0"};
        QTest::newRow("present then flags change: two rows")
            << QStringList{"P bob 10", "F bob 30"} << QStringList{"bob:10,30", "bob:"};
        QTest::newRow("flags change cuts after the first star")
            << QStringList{"P c*acc 5", "F c*acc 7"} << QStringList{"c*acc:5", "acc:7"};
        QTest::newRow("leave under the full name keeps the cut row")
            << QStringList{"P c*acc 5", "F c*acc 7", "L c*acc"} << QStringList{"acc:7"};
        QTest::newRow("flags change, two stars") << QStringList{"F a*b*c 1"} << QStringList{"b*c:1"};
        QTest::newRow("flags change ending in a star adds nothing")
            << QStringList{"F abc* 1"} << QStringList{};
        QTest::newRow("joined names are not cut") << QStringList{"J a*b 1"} << QStringList{"a*b:1"};
        QTest::newRow("leave ignores letter case") << QStringList{"J Bob 1", "L bOB"} << QStringList{};
        QTest::newRow("leave removes only the first of two")
            << QStringList{"J bob 1", "J BOB 2", "L Bob"} << QStringList{"BOB:"};
        QTest::newRow("leave of an unknown name changes nothing")
            << QStringList{"J a 1", "L zed"} << QStringList{"a:1"};
        QTest::newRow("new channel empties the list first")
            << QStringList{"C x", "P a 1", "C y", "P b 2"} << QStringList{"b:2"};
        QTest::newRow("rows stay in report order")
            << QStringList{"J zed 1", "J amy 2", "J Bob 3"} << QStringList{"zed:1", "amy:2", "Bob:3"};
    }

    void sequences()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, rows);
        for (const QString& event : events) {
            const QStringList p = event.split(u' ');
            const QString& name = p[1];
            const qint32 ping = p.size() > 2 ? p[2].toInt() : 0;
            if (p[0] == "C")
                emit m_f->client.OnChannelJoined(name, 0, QString());
            else if (p[0] == "P")
                emit m_f->client.OnUserPresent(name, 0, QString(), ping, QString(), 0, 0);
            else if (p[0] == "J")
                emit m_f->client.OnUserJoined(name, 0, QString(), ping, QString(), 0);
            else if (p[0] == "F")
                emit m_f->client.OnUserFlagsChanged(name, 0, QString(), ping, QString());
            else if (p[0] == "L")
                emit m_f->client.OnUserLeft(name, 0, 0);
        }
        QStringList actual;
        UserListModel& users = m_f->bot->users();
        for (int i = 0; i < users.count(); ++i)
            actual << users.text(i) + u':' + users.subItems(i).join(u',');
        QCOMPARE(actual, rows);
        // What the list shows: the name and only the first sub-item.
        for (int i = 0; i < users.count(); ++i)
            QCOMPARE(users.data(users.index(i, UserListModel::LagColumn)).toString(),
                     users.subItems(i).value(0));
    }

    void channelJoinedLineAndCaption()
    {
        QSignalSpy caption(&m_f->bot->roster(), &ChannelRoster::channelCaptionChanged);
        QCOMPARE(m_f->bot->roster().channelCaption(), QStringLiteral("Channel:"));
        emit m_f->client.OnChannelJoined(QStringLiteral("Op Room"), 0, QString());
        QCOMPARE(m_f->lastLine(), (Line{{Yellow, "Joinned: Op Room"}}));
        QCOMPARE(caption.count(), 1);
        QCOMPARE(caption.first().first().toString(), QStringLiteral("Channel: Op Room"));
    }

    void joinSetsTheListWhite()
    {
        m_f->bot->users().setTextColour(Red);
        emit m_f->client.OnUserJoined(QStringLiteral("a"), 0, QString(), 1, QString(), 0);
        QCOMPARE(m_f->bot->users().textColour(), White);
        QCOMPARE(m_f->bot->users().data(m_f->bot->users().index(0, 0), Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::white));
    }

    void doubleClickAppendsTheSelectedName_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("result");
        QTest::newRow("appended without separator") << "hi" << 1 << "hiBob";
        QTest::newRow("empty input") << "" << 0 << "amy";
        QTest::newRow("no selection") << "hi" << -1 << "hi";
    }

    void doubleClickAppendsTheSelectedName()
    {
        QFETCH(QString, input);
        QFETCH(int, selected);
        QFETCH(QString, result);
        emit m_f->client.OnUserPresent(QStringLiteral("amy"), 0, QString(), 1, QString(), 0, 0);
        emit m_f->client.OnUserPresent(QStringLiteral("Bob"), 0, QString(), 1, QString(), 0, 0);
        QCOMPARE(m_f->bot->roster().appendSelectedName(input, selected), result);
        QVERIFY(m_f->client.sent().isEmpty());
    }

    void consoleKeepsEarlierLinesAcrossChannelsAndSessions()
    {
        m_f->bot->console().AddChat(QStringLiteral("earlier"), White);
        emit m_f->client.OnChannelJoined(QStringLiteral("x"), 0, QString());
        emit m_f->client.OnBnetDisconnected();
        m_f->bot->Connect();
        QVERIFY(m_f->bot->console().plainText().contains(QStringLiteral("earlier")));
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestUserList)
#include "tst_userlist.moc"
