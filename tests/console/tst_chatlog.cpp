// The chat log: every console line, with its timestamp, in the file of its local day while
// the switch is on; a log that cannot be written is reported once and the bot goes on.

#include "console/ChatLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Palette;

namespace {

// Reads a whole file. A file that cannot be opened reads as "<missing>", so a failed QCOMPARE
// names that case instead of showing an empty array.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestChatLog : public QObject
{
    Q_OBJECT

    // One clock for the console and the log, moved by hand.
    QDateTime m_now;
    // Read by the log's switch lambda for each line, so assigning it between calls turns logging
    // on or off from the next line on.
    bool m_on = true;
    // One temporary folder for the whole test object; init empties it before each test, so nothing
    // planted by an earlier test remains.
    QTemporaryDir m_dir;
    // The logs folder sits two levels below the temporary folder, and neither level exists after
    // init, so ChatLog must create them itself.
    QString m_logs;
    std::unique_ptr<ChatConsole> m_console;
    std::unique_ptr<ChatLog> m_log;

    // Path of one day's log file: the logs folder, the day exactly as given, then .txt.
    QString fileOf(const char* day) const
    {
        return m_logs + u'/' + QLatin1String(day) + QStringLiteral(".txt");
    }

private Q_SLOTS:
    void init()
    {
        // Two seconds before midnight, so adding three seconds moves a test into the next day.
        m_now = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58));
        m_on = true;
        m_logs = m_dir.filePath(QStringLiteral("profile/logs"));
        // Removing and recreating the root clears links, FIFOs and folders an earlier test put
        // where files should be.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        m_console = std::make_unique<ChatConsole>();
        // The console takes only the time of m_now for its stamps, while the log gets the full
        // date and time to choose the day's file.
        m_console->setClock([this] { return m_now.time(); });
        m_log = std::make_unique<ChatLog>(
            m_logs, [this] { return m_on; }, [this] { return m_now; });
        // From here on, console lines reach the log through this connection; the tests never call
        // the console and the log separately except through write.
        m_log->attach(*m_console);
    }

    void everyLineWithItsTimestamp()
    {
        m_console->addChat(QStringLiteral("Welcome to Corvane"), Yellow);
        m_console->addChat(QStringLiteral("<Bob> "), LightOrange, QStringLiteral("grüße"), White);
        m_console->appendChatLine({{Cyan, "["}, {Yellow, "Info"}, {Cyan, "] "}, {LightBlue, "x"}});
        // Segments are joined into one text with the stamp in front and written as UTF-8, one file
        // line per console line, each ending in a newline.
        QCOMPARE(contents(fileOf("2026-03-14")), QByteArray("[23:59:58]  Welcome to Corvane\n"
                                                            "[23:59:58]  <Bob> gr\xc3\xbc\xc3\x9f"
                                                            "e\n"
                                                            "[23:59:58]  [Info] x\n"));
        // Chat is private: the folder and the file are their owner's only.
        QCOMPARE(QFile::permissions(m_logs) & 0x7077, QFile::Permissions(0x7000));
        // The mask leaves out Qt's separate "user" bits and keeps the owner, group and other bits:
        // the folder must be read, write and execute for the owner only, and the file read and
        // write for the owner only.
        QCOMPARE(QFile::permissions(fileOf("2026-03-14")) & 0x7077, QFile::Permissions(0x6000));
    }

    void aNewFileAtMidnight()
    {
        m_console->addChat(QStringLiteral("before"), White);
        m_now = m_now.addSecs(3); // 00:00:01 on the 15th
        m_console->addChat(QStringLiteral("after"), White);
        QCOMPARE(contents(fileOf("2026-03-14")), QByteArray("[23:59:58]  before\n"));
        QCOMPARE(contents(fileOf("2026-03-15")), QByteArray("[00:00:01]  after\n"));
    }

    // A line stamped just before midnight and written just after stays with its day.
    void aLineStampedBeforeMidnightKeepsItsDay()
    {
        // write takes a stamp directly, without the console; with the clock still at the evening
        // time, this line goes to that day's file.
        m_log->write(QTime(23, 59, 59), {{White, "late"}});
        m_now = QDateTime(QDate(2026, 3, 15), QTime(0, 0, 0));
        // The clock is now on the next day at 00:00:00, but a line stamped 23:59:59 still goes to
        // the previous day's file, while the 00:00:00 line goes to the new day's file.
        m_log->write(QTime(23, 59, 59), {{White, "stamped late"}});
        m_log->write(QTime(0, 0, 0), {{White, "early"}});
        QCOMPARE(contents(fileOf("2026-03-14")),
                 QByteArray("[23:59:59]  late\n[23:59:59]  stamped late\n"));
        QCOMPARE(contents(fileOf("2026-03-15")), QByteArray("[00:00:00]  early\n"));
    }

    void appendsToTheDaysFile()
    {
        // The file is made beforehand with plain Qt calls; the log must append to it and keep what
        // an earlier run wrote.
        QDir().mkpath(m_logs);
        QFile f(fileOf("2026-03-14"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[10:00:00]  from an earlier run\n");
        f.close();
        m_console->addChat(QStringLiteral("again"), White);
        QCOMPARE(contents(fileOf("2026-03-14")),
                 QByteArray("[10:00:00]  from an earlier run\n[23:59:58]  again\n"));
    }

    void theSwitchTakesEffectAtTheNextLine()
    {
        // While the switch is off not even the folder is created, not just no file.
        m_on = false;
        m_console->addChat(QStringLiteral("not logged"), White);
        QVERIFY(!QFile::exists(m_logs));
        m_on = true;
        m_console->addChat(QStringLiteral("logged"), White);
        m_on = false;
        // The switch is read for each line, so turning it off again stops the very next one.
        m_console->addChat(QStringLiteral("off again"), White);
        QCOMPARE(contents(fileOf("2026-03-14")), QByteArray("[23:59:58]  logged\n"));
    }

    void controlCharactersAreShownNotWritten()
    {
        // LF, CR and ESC inside a segment could start a fake line or carry an escape sequence into
        // the file; each is written as a printable character instead, so the file keeps one line
        // per console line.
        m_console->appendChatLine({{White, "a\nforged line\r\x1b[31m"}});
        QCOMPARE(contents(fileOf("2026-03-14")),
                 QByteArray("[23:59:58]  a\xe2\x90\x8a"
                            "forged line\xe2\x90\x8d\xe2\x90\x9b[31m\n"));
    }

    // A channel user cannot reverse what the reader of the log sees, nor start a line.
    void bidirectionalControlsAndSeparatorsAreShownNotWritten()
    {
        // Direction controls and the line separator are each replaced in the file, so the text
        // reads in stored order on one line.
        m_console->appendChatLine({{White, QStringLiteral("<Bob> \u202Eexe.txt\u2028[x]\u2066")}});
        QCOMPARE(contents(fileOf("2026-03-14")),
                 QByteArray("[23:59:58]  <Bob> \xef\xbf\xbd"
                            "exe.txt\xe2\x90\xa4[x]\xef\xbf\xbd\n"));
    }

    // Made unwritable in a way that holds for root too: the day's file is a folder.
    void anUnwritableLogIsReportedOnceAndTheBotGoesOn()
    {
        QVERIFY(QDir().mkpath(fileOf("2026-03-14")));
        m_console->addChat(QStringLiteral("one"), White);
        m_console->addChat(QStringLiteral("two"), White);
        m_console->addChat(QStringLiteral("three"), White);
        const auto lines = m_console->lines();
        // Three lines fail, but only the first failure is reported, as its own console line right
        // after "one", which gives four console lines.
        QCOMPARE(lines.size(), 4);
        // The report line holds the stamp and one red segment: the fixed wording, the path, a
        // colon and then the reason.
        QCOMPARE(lines[1].size(), 2);
        QCOMPARE(lines[1][1].colour, Red);
        QVERIFY2(lines[1][1].text.startsWith(QStringLiteral("Chat log not written to ") +
                                             fileOf("2026-03-14") + QStringLiteral(": ")),
                 qPrintable(lines[1][1].text));
        // "two" and "three" still reach the console, in order; the failing log does not stop them.
        QVERIFY(lines[2].last().text.endsWith(QStringLiteral("two")));
        QVERIFY(lines[3].last().text.endsWith(QStringLiteral("three")));

        // Once the log can be written again (here the next day), a later failure is news.
        m_now = m_now.addSecs(3);
        m_console->addChat(QStringLiteral("next day"), White);
        // The next day's file can be written, so the log first writes a line saying how many lines
        // were lost, then the line itself, both with the current stamp.
        QCOMPARE(contents(fileOf("2026-03-15")),
                 QByteArray("[00:00:01]  Chat log resumed; 3 lines were lost\n"
                            "[00:00:01]  next day\n"));
        // A folder in place of the third day's file makes the log fail again; because a write
        // succeeded in between, this failure gets a report of its own.
        QVERIFY(QDir().mkpath(fileOf("2026-03-16")));
        m_now = m_now.addDays(1);
        m_console->addChat(QStringLiteral("day three"), White);
        m_console->addChat(QStringLiteral("still"), White);
        int reports = 0;
        for (const auto& line : m_console->lines())
            if (line.last().colour == Red)
                ++reports;
        // Two red reports in all: one for each run of failures, not one for each failed line.
        QCOMPARE(reports, 2);
    }

    // Planted links and files or folders of another user are never written: the log is
    // refused once, in red, and what was planted is left as it was.
    void plantedLinksAndOthersFilesAreRefused_data()
    {
        // plant chooses what is put in the log's path before the first write; reason is the exact
        // text expected after the path in the red report.
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder is a link") << "folder link"
                                          << "the folder is a symbolic link";
        QTest::newRow("folder is another user's") << "folder theirs"
                                                  << "the folder belongs to another user";
        QTest::newRow("day file is a link") << "file link"
                                            << "the file is a symbolic link";
        QTest::newRow("day file is a dangling link") << "file dangling"
                                                     << "the file is a symbolic link";
        QTest::newRow("day file is another user's") << "file theirs"
                                                    << "the file belongs to another user";
        QTest::newRow("day file is a FIFO") << "file fifo"
                                            << "the file is not a regular file";
    }

    void plantedLinksAndOthersFilesAreRefused()
    {
        QFETCH(QString, plant);
        QFETCH(QString, reason);
        // elsewhere lies outside the logs folder and is where planted links point; it must end
        // with its one file unchanged.
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
        const QString target = elsewhere + QStringLiteral("/target.txt");
        QVERIFY(QDir().mkpath(elsewhere));
        const QByteArray planted = "[10:00:00]  someone else's\n";
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(planted);
        }
        // Root may give a file away, which is how another user's file is planted here.
        const auto giveAway = [](const QString& path) {
            // Changing the owner needs privilege; without it the row is skipped rather than
            // failed.
            if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                QSKIP("files cannot be given to another user here (not root)");
        };
        // Only for the folder-link row is the logs folder itself a link. Otherwise the real folder
        // is made owner-only, so only the planted item can cause a refusal.
        if (plant == QLatin1String("folder link")) {
            QVERIFY(QDir().mkpath(QFileInfo(m_logs).path()));
            QVERIFY(QFile::link(elsewhere, m_logs));
        } else {
            QVERIFY(QDir().mkpath(m_logs));
            QFile::setPermissions(m_logs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QString day = fileOf("2026-03-14");
        if (plant == QLatin1String("folder theirs"))
            giveAway(m_logs);
        else if (plant == QLatin1String("file link"))
            QVERIFY(QFile::link(target, day));
        else if (plant == QLatin1String("file dangling"))
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/made.txt"), day));
        else if (plant == QLatin1String("file fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(day).constData(), 0600), 0);
        else if (plant == QLatin1String("file theirs")) {
            // The copy is made while it is still ours and only then given away, so its contents
            // equal planted and can be checked at the end.
            QVERIFY(QFile::copy(target, day));
            giveAway(day);
        }

        m_console->addChat(QStringLiteral("a whisper"), White);
        m_console->addChat(QStringLiteral("another"), White);
        const auto lines = m_console->lines();
        // Two lines and one refusal: the console holds the first line, the report, then the second
        // line.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1].last().colour, Red);
        QCOMPARE(lines[1].last().text,
                 QStringLiteral("Chat log not written to ") + day + QStringLiteral(": ") + reason);
        QCOMPARE(contents(target), planted);
        // Following the dangling link would have created made.txt. It must not exist, and
        // elsewhere must hold nothing but target.txt.
        QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/made.txt")));
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("target.txt")});
        // Another user's file must not be appended to, so its contents stay exactly as planted.
        if (plant == QLatin1String("file theirs"))
            QCOMPARE(contents(day), planted);
    }

    // A full disk: the system's reason is named once, the line cut short is ended, and
    // when space returns one line says logging resumed and how many lines were lost.
    void aFullDiskIsNamedAndTheLogResumesOnALineOfItsOwn()
    {
        enum class Disk
        {
            Room,
            FillsMidLine,
            Full
        } disk = Disk::Room;
        // setWriter replaces the raw write the log uses: it takes a descriptor, the bytes and a
        // size, and returns the count written or -1 with errno set. This lets the test act out a
        // full disk.
        m_log->setWriter([&disk](int fd, const void* data, size_t size) -> ssize_t {
            if (disk == Disk::Full) {
                errno = ENOSPC;
                return -1;
            }
            // The first write in this state writes at most 16 bytes and switches to Full.
            // "[23:59:58]  two " is exactly 16 bytes, so line two ends partway.
            if (disk == Disk::FillsMidLine) {
                disk = Disk::Full;
                return ::write(fd, data, std::min<size_t>(size, 16));
            }
            return ::write(fd, data, size);
        });
        m_console->addChat(QStringLiteral("one"), White);
        disk = Disk::FillsMidLine;
        m_console->addChat(QStringLiteral("two is cut short"), White);
        m_console->addChat(QStringLiteral("three"), White);
        disk = Disk::Room;
        m_console->addChat(QStringLiteral("four"), White);
        m_console->addChat(QStringLiteral("five"), White);
        // In the file the cut line is closed with a newline and the resumed notice comes before
        // "four". On the console the same notice appears after "four".
        QCOMPARE(contents(fileOf("2026-03-14")),
                 QByteArray("[23:59:58]  one\n"
                            "[23:59:58]  two \n"
                            "[23:59:58]  Chat log resumed; 2 lines were lost\n"
                            "[23:59:58]  four\n"
                            "[23:59:58]  five\n"));
        QStringList said;
        for (const auto& line : m_console->lines()) {
            QString text;
            for (const auto& segment : line)
                text += segment.text;
            // mid(12) drops the 12-character stamp, so only the text of each line is compared.
            said << text.mid(12); // after the timestamp
        }
        // The report names the system's message for ENOSPC after the path, and appears once even
        // though "three" also failed.
        QCOMPARE(said,
                 (QStringList{QStringLiteral("one"), QStringLiteral("two is cut short"),
                              QStringLiteral("Chat log not written to ") + fileOf("2026-03-14") +
                                  QStringLiteral(": No space left on device"),
                              QStringLiteral("three"), QStringLiteral("four"),
                              QStringLiteral("Chat log resumed; 2 lines were lost"),
                              QStringLiteral("five")}));
    }

    // A line cut short by an earlier run (killed, or out of space) is ended before the next.
    void aFileEndingMidLineGetsItsLineEnded()
    {
        QDir().mkpath(m_logs);
        QFile f(fileOf("2026-03-14"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // No newline at the end, as a write stopped partway would leave the file.
        f.write("[10:00:00]  cut sh");
        f.close();
        m_console->addChat(QStringLiteral("again"), White);
        // The log ends the cut line before its own, so the earlier text stays intact and the new
        // line starts on a line of its own.
        QCOMPARE(contents(fileOf("2026-03-14")),
                 QByteArray("[10:00:00]  cut sh\n[23:59:58]  again\n"));
    }

    void aFolderThatCannotBeMadeIsReported()
    {
        // The profile folder is a file, so no logs folder can go under it.
        QFile blocker(m_dir.filePath(QStringLiteral("profile")));
        // A plain file named profile makes creating profile/logs impossible.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_console->addChat(QStringLiteral("one"), White);
        m_console->addChat(QStringLiteral("two"), White);
        const auto lines = m_console->lines();
        // The failure is reported once across the two lines, with the folder reason at the end of
        // the red text.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1].last().colour, Red);
        QVERIFY(lines[1].last().text.endsWith(QStringLiteral("the folder cannot be created")));
    }
};

QTEST_GUILESS_MAIN(TestChatLog)
#include "tst_chatlog.moc"
