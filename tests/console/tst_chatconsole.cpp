#include "console/ChatConsole.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using Segment = ChatConsole::Segment;
using Line = QList<Segment>;
using namespace Palette;

Q_DECLARE_METATYPE(Line)

namespace {
const QString Stamp = QStringLiteral("[14:07:59]  ");
}

class TestChatConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_console = std::make_unique<ChatConsole>();
        m_console->setClock([] { return QTime(14, 7, 59); });
    }

    void addChat_data()
    {
        QTest::addColumn<QString>("text1");
        QTest::addColumn<quint32>("colour1");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<quint32>("colour2");
        QTest::addColumn<QList<Line>>("expected");

        QTest::newRow("single segment")
            << "abc" << Red << "" << Black << QList<Line>{{{White, Stamp}, {Red, "abc"}}};
        QTest::newRow("two segments, no separator")
            << "<From: a> " << LightOrange << "hi" << Grey
            << QList<Line>{{{White, Stamp}, {LightOrange, "<From: a> "}, {Grey, "hi"}}};
        QTest::newRow("CR LF inside is removed")
            << "a\r\nb" << Red << "" << Black << QList<Line>{{{White, Stamp}, {Red, "ab"}}};
        QTest::newRow("trailing CR LF gives one break")
            << "x" << Green << "text\r\n" << White
            << QList<Line>{{{White, Stamp}, {Green, "x"}, {White, "text"}}};
        QTest::newRow("lone LF is kept")
            << "a\nb" << Red << "" << Black
            << QList<Line>{{{White, Stamp}, {Red, "a"}}, {{Red, "b"}}};
        QTest::newRow("lone CR is kept")
            << "a\rb" << Red << "" << Black
            << QList<Line>{{{White, Stamp}, {Red, "a"}}, {{Red, "b"}}};
        QTest::newRow("LF then CR is no pair")
            << "a\n\rb" << Red << "" << Black
            << QList<Line>{{{White, Stamp}, {Red, "a"}}, {}, {{Red, "b"}}};
        QTest::newRow("both empty: timestamp alone")
            << "" << Red << "" << Black << QList<Line>{{{White, Stamp}}};
    }

    void addChat()
    {
        QFETCH(QString, text1);
        QFETCH(quint32, colour1);
        QFETCH(QString, text2);
        QFETCH(quint32, colour2);
        QFETCH(QList<Line>, expected);
        m_console->AddChat(text1, colour1, text2, colour2);
        QCOMPARE(m_console->lines(), expected);
    }

    void appendChatLineWritesSegmentsUnchanged()
    {
        m_console->AppendChatLine({{Cyan, ":"}, {Yellow, "Info"}, {Cyan, ": "}, {LightBlue, "x\r\ny"}});
        QCOMPARE(m_console->lines(),
                 (QList<Line>{{{White, Stamp}, {Cyan, ":"}, {Yellow, "Info"}, {Cyan, ": "},
                               {LightBlue, "x"}},
                              {{LightBlue, "y"}}}));
    }

    void everyCallEndsItsLine()
    {
        QSignalSpy appended(m_console.get(), &ChatConsole::lineAppended);
        m_console->AddChat("one", Red);
        m_console->AddChat("two", Green);
        QCOMPARE(m_console->plainText(), Stamp + "one\n" + Stamp + "two\n");
        QCOMPARE(appended.count(), 2);
    }

    void timestamp_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("morning") << QTime(9, 5, 3) << "[09:05:03]  ";
        QTest::newRow("after midnight") << QTime(0, 0, 5) << "[00:00:05]  ";
        QTest::newRow("before midnight") << QTime(23, 59, 59) << "[23:59:59]  ";
        QTest::newRow("afternoon, 24-hour") << QTime(14, 7, 59) << "[14:07:59]  ";
    }

    void timestamp()
    {
        QFETCH(QTime, time);
        QFETCH(QString, stamp);
        QCOMPARE(ChatConsole::timestamp(time), stamp);
    }

    void oldestLinesGoBeyondTheLimit()
    {
        for (int i = 0; i < ChatConsole::MaxBlocks + 50; ++i)
            m_console->AddChat(QString::number(i), White);
        QVERIFY(m_console->document()->blockCount() <= ChatConsole::MaxBlocks);
        const auto lines = m_console->lines();
        QCOMPARE(lines.last().last().text, Stamp + QString::number(ChatConsole::MaxBlocks + 49));
        QVERIFY(!m_console->plainText().contains(Stamp + "0\n"));
    }

private:
    std::unique_ptr<ChatConsole> m_console;
};

QTEST_MAIN(TestChatConsole)
#include "tst_chatconsole.moc"
