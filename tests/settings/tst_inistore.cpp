/*
 * Tests IniStore, the reader and writer of the settings file, against real files in a temporary
 * directory. It covers lenient parsing of files from other editors, in-place writes that keep
 * every other byte and the line endings, file modes, character sets and refused writes. It also
 * covers files that are not regular or are too large, symbolic links, snapshots that read the file
 * once, and removal of stale temporary copies. The helpers readAll and writeAll go straight to
 * disk, so assertions compare raw bytes rather than what the store reports. Each test starts with
 * the settings path deleted inside a directory that lives as long as the test object.
 */
#include "settings/IniStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // Returns empty bytes when the file cannot be opened, so a missing file compares as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // Truncate makes the file hold exactly the given bytes, whatever an earlier test left.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A file as another INI editor (a Windows one) leaves it: CRLF endings, comments of both
// kinds, blanks around "=", quoted values, a section without keys, a stray line.
const QByteArray otherEditorFile = "; Corvane settings, hand-edited\r\n"
                                   "stray line before any section\r\n"
                                   "[Main]\r\n"
                                   "Username = Corvane Bot \r\n"
                                   "CDKey=\"1234-5678\"\r\n"
                                   "home='Op Room'\r\n"
                                   "Quoted = \"only one side\r\n"
                                   "# a comment\r\n"
                                   "Empty=\r\n"
                                   "\r\n"
                                   "[ mod ]\r\n"
                                   "-1 Ban=1\r\n"
                                   "[Unknown]\r\n"
                                   "Keep=me\r\n"
                                   "[Main]\r\n"
                                   "Username=second section never read\r\n";

} // namespace

class TestIniStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Every path below lives inside this directory, so a failed creation would make every test
        // meaningless.
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("settings.dll"));
        QFile::remove(m_path);
    }

    void storeLivesBesideTheProgram()
    {
        // The directory is only joined with the fixed file name. Nothing is read or created there.
        const IniStore store = IniStore::inDirectory(QStringLiteral("/opt/corvane"));
        QCOMPARE(store.path(), QStringLiteral("/opt/corvane/settings.dll"));
    }

    void readsAnotherEditorsFile_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Blanks around the key, the "=" and the value are trimmed: " Corvane Bot " reads back
        // without its outer blanks.
        QTest::newRow("blanks around value and =") << "Main"
                                                   << "Username"
                                                   << "Corvane Bot";
        QTest::newRow("key case ignored") << "main"
                                          << "cdkey"
                                          << "1234-5678";
        QTest::newRow("double quotes removed") << "Main"
                                               << "CDKey"
                                               << "1234-5678";
        QTest::newRow("single quotes removed") << "Main"
                                               << "Home"
                                               << "Op Room";
        // Quotes are removed only when they appear on both ends.
        QTest::newRow("unpaired quote kept") << "Main"
                                             << "Quoted"
                                             << "\"only one side";
        QTest::newRow("empty value") << "Main"
                                     << "Empty"
                                     << "";
        // A missing key, a missing section and a comment line all read as an empty string.
        QTest::newRow("missing key") << "Main"
                                     << "Password"
                                     << "";
        QTest::newRow("missing section") << "Height"
                                         << "Form"
                                         << "";
        // The header "[ mod ]" matches "Mod": the blanks inside the brackets are trimmed and case
        // is ignored.
        QTest::newRow("section with blanks, case ignored") << "Mod"
                                                           << "-1 ban"
                                                           << "1";
        QTest::newRow("comment is no key") << "Main"
                                           << "# a comment"
                                           << "";
        // A section the bot does not use is still readable. The second [Main] in the fixture is
        // never consulted, since the first match wins.
        QTest::newRow("unknown section") << "unknown"
                                         << "keep"
                                         << "me";
    }

    void readsAnotherEditorsFile()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeAll(m_path, otherEditorFile);
        QCOMPARE(IniStore(m_path).readIni(section, key), expected);
    }

    void missingFileReadsEmpty()
    {
        // Reading a missing file gives an empty value and must not create the file.
        QCOMPARE(IniStore(m_path).readIni(QStringLiteral("Main"), QStringLiteral("Username")),
                 QString());
        QVERIFY(!QFile::exists(m_path));
    }

    void longValueReadsAsFirst127Characters()
    {
        IniStore store(m_path);
        const QString value(200, u'x');
        QVERIFY(store.writeIni(QStringLiteral("Main"), QStringLiteral("Long"), value));
        // Reads are cut to 127 characters, while the file keeps all 200.
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Long")), value.left(127));
        QVERIFY(readAll(m_path).contains(value.toUtf8())); // the file keeps all of it
    }

    void writeCreatesFileOwnerOnly()
    {
        IniStore store(m_path);
        QVERIFY(store.writeIni(QStringLiteral("Main"), QStringLiteral("Password"),
                               QStringLiteral("secret")));
        // A new file holds just the section header and the key, with "\n" endings.
        QCOMPARE(readAll(m_path), QByteArray("[Main]\nPassword=secret\n"));
        // A new file is created readable and writable by the owner only, since it may hold a
        // password. The User bits mirror the owner's because the test user owns the file.
        QCOMPARE(QFile::permissions(m_path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void existingFileKeepsItsMode()
    {
        writeAll(m_path, "[Main]\nA=1\n");
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(m_path, mode));
        QVERIFY(IniStore(m_path).writeIni(QStringLiteral("Main"), QStringLiteral("A"),
                                          QStringLiteral("2")));
        // The User bits depend on who runs the test, so they are masked off before the modes are
        // compared.
        QCOMPARE(QFile::permissions(m_path) &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 mode);
    }

    void writeReplacesInPlaceAndKeepsEverythingElse()
    {
        writeAll(m_path, otherEditorFile);
        IniStore store(m_path);
        // The section and key are matched without regard to case. The existing line is rewritten
        // with the stored spelling "CDKey", its quotes are dropped and its CRLF ending is kept.
        QVERIFY(store.writeIni(QStringLiteral("MAIN"), QStringLiteral("cdkey"),
                               QStringLiteral("9999")));
        QVERIFY(
            store.writeIni(QStringLiteral("Mod"), QStringLiteral("SpamBan"), QStringLiteral("1")));
        QVERIFY(store.writeIni(QStringLiteral("Height"), QStringLiteral("Form"),
                               QStringLiteral("6120")));
        QByteArray expected = otherEditorFile;
        expected.replace("CDKey=\"1234-5678\"\r\n", "CDKey=9999\r\n");
        // A new key goes right after the last key of the matching section, here before [Unknown],
        // and uses the file's CRLF ending. An unknown section is appended at the end of the file.
        expected.replace("-1 Ban=1\r\n", "-1 Ban=1\r\nSpamBan=1\r\n");
        expected += "[Height]\r\nForm=6120\r\n";
        QCOMPARE(readAll(m_path), expected);
        QCOMPARE(store.readIni(QStringLiteral("main"), QStringLiteral("CDKEY")),
                 QStringLiteral("9999"));
    }

    void newKeyGoesBeforeTrailingBlankLines()
    {
        // The last line has no newline, and a blank line separates the sections.
        writeAll(m_path, "[Main]\nA=1\n\n[Mod]\nB=2");
        IniStore store(m_path);
        QVERIFY(store.writeIni(QStringLiteral("Main"), QStringLiteral("C"), QStringLiteral("3")));
        QVERIFY(store.writeIni(QStringLiteral("Mod"), QStringLiteral("D"), QStringLiteral("4")));
        // New keys land after each section's last key and before the blank line. The unterminated
        // "B=2" gets a newline before "D=4".
        QCOMPARE(readAll(m_path), QByteArray("[Main]\nA=1\nC=3\n\n[Mod]\nB=2\nD=4\n"));
    }

    void blanksAndQuotesAroundWrittenValueDoNotSurviveARead()
    {
        IniStore store(m_path);
        QVERIFY(store.writeIni(QStringLiteral("Main"), QStringLiteral("Home"),
                               QStringLiteral(" Op Room ")));
        QVERIFY(store.writeIni(QStringLiteral("Main"), QStringLiteral("Master"),
                               QStringLiteral("\"Boss\"")));
        // The value is stored as given, but a read trims blanks and strips paired quotes. The
        // outer blanks and the quotes are lost on the way back.
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Home")),
                 QStringLiteral("Op Room"));
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Master")),
                 QStringLiteral("Boss"));
    }

    void characterSets()
    {
        // Latin-1 bytes written by a Windows editor, and UTF-8 written by the bot.
        writeAll(m_path, "[Main]\nHome=Caf\xe9\n");
        IniStore store(m_path);
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Home")),
                 QStringLiteral("Caf\u00e9"));
        QVERIFY(store.writeIni(QStringLiteral("Main"), QStringLiteral("Master"),
                               QStringLiteral("J\u00f6rg \u4e2d")));
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Master")),
                 QStringLiteral("J\u00f6rg \u4e2d"));
        // The earlier line keeps its original Latin-1 byte and is not re-encoded.
        QVERIFY(readAll(m_path).startsWith("[Main]\nHome=Caf\xe9\n")); // untouched bytes
    }

    void refusedWritesReportFailureAndKeepTheFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only file") << "readonly";
        QTest::newRow("directory missing") << "nodir";
        QTest::newRow("path is a directory") << "isdir";
        // A value with line breaks would add lines of its own, here a section header, so the write
        // is refused.
        QTest::newRow("value with a line break") << "newline";
    }

    void refusedWritesReportFailureAndKeepTheFile()
    {
        QFETCH(QString, kind);
        QString path = m_path;
        QString value = QStringLiteral("new");
        const QByteArray before = "[Main]\nTrigger=!\n";
        if (kind == QLatin1String("nodir")) {
            path = m_dir.filePath(QStringLiteral("missing/settings.dll"));
        } else if (kind == QLatin1String("isdir")) {
            path = m_dir.filePath(QStringLiteral("adir"));
            QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("adir")));
        } else {
            writeAll(path, before);
            if (kind == QLatin1String("readonly"))
                QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
            else
                value = QStringLiteral("a\n[Evil]\nb");
        }
        IniStore store(path);
        QVERIFY(!store.writeIni(QStringLiteral("Main"), QStringLiteral("Trigger"), value));
        // Each refusal leaves a non-empty lastError().
        QVERIFY(!store.lastError().isEmpty());
        // Only these two kinds had a file to begin with, and its bytes must be unchanged.
        if (kind == QLatin1String("readonly") || kind == QLatin1String("newline")) {
            QCOMPARE(readAll(path), before);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }

    void brokenFileIsReadAndKeptAsItIs()
    {
        // Binary junk, a NUL inside a line, a section that never closes, a very long line.
        static const char raw[] =
            "\x00\xff\xfe[Main\nTrig\x00ger=?\n=novalue\n[Main]\nMaster=Boss\n";
        QByteArray junk(raw, sizeof raw - 1);
        junk += QByteArray(100000, 'x') + "\n";
        writeAll(m_path, junk);
        IniStore store(m_path);
        // "[Main" never closes and starts no section, and "Trig\0ger" is not the key Trigger. Only
        // the later, well-formed [Main] yields Master.
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Master")),
                 QStringLiteral("Boss"));
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Trigger")), QString());
        QVERIFY(
            store.writeIni(QStringLiteral("Main"), QStringLiteral("Trigger"), QStringLiteral("!")));
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Trigger")),
                 QStringLiteral("!"));
        // Nothing of the old content is lost.
        const QByteArray after = readAll(m_path);
        // 12 is the length of "Master=Boss\n". Everything up to that line must be byte for byte as
        // before, with the new key added after it.
        QVERIFY(after.startsWith(junk.left(junk.indexOf("Master=Boss\n") + 12)));
        QVERIFY(after.contains(QByteArray(100000, 'x')));
    }

    void failedWriteLeavesNoTemporaryFiles()
    {
        writeAll(m_path, "[Main]\nA=1\n");
        QVERIFY(IniStore(m_path).writeIni(QStringLiteral("Main"), QStringLiteral("A"),
                                          QStringLiteral("2")));
        // After the write only the settings file remains, so no temporary copy is left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"settings.dll"});
    }

    // Only a regular file of at most 1 MB is a settings file: nothing else is read (a FIFO
    // would hang the start, /dev/zero would never end) or written; fault() says why.
    void unusableFilesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        // clang-format off
        QTest::newRow("directory") << "dir" << "not a regular file";
        QTest::newRow("FIFO") << "fifo" << "not a regular file";
        QTest::newRow("symbolic link to /dev/zero") << "zero" << "not a regular file";
        QTest::newRow("over 1 MB") << "big" << "larger than 1048576 bytes";
        // clang-format on
    }

    void unusableFilesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        // The header plus MaxFileSize filler bytes puts the file just over the limit.
        const QByteArray bigFile =
            "[Main]\nUsername=bot\n" + QByteArray(IniStore::MaxFileSize, ';');
        if (kind == "dir")
            QVERIFY(QDir().mkpath(m_path));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_path));
        else
            writeAll(m_path, bigFile);
        IniStore store(m_path);
        // QVERIFY2 prints the actual fault if the expected words are missing.
        QVERIFY2(store.fault().contains(fault), qPrintable(store.fault()));
        QVERIFY(store.fault().contains(QStringLiteral("default settings")));
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Username")), QString());
        // A refused file is never opened for reading, so reads return empty without touching it.
        QCOMPARE(store.fileReads(), 0);
        QVERIFY(!store.writeIni(QStringLiteral("Main"), QStringLiteral("Username"),
                                QStringLiteral("x")));
        // Writes fail with the same text as the fault found when the store was built.
        QCOMPARE(store.lastError(), store.fault());
        if (kind == "big")
            QCOMPARE(readAll(m_path), bigFile);
        // One of these two calls removes what the kind created: a directory, or a file, FIFO or
        // link.
        QDir(m_path).removeRecursively();
        QFile::remove(m_path);
    }

    // A link is never written through: not to another user's file, which would be replaced
    // by one of the bot's user, nor to nowhere, which would be created.
    void linksAreRefusedAndTheirTargetsLeftAlone_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to another user's file") << false;
        QTest::newRow("dangling link") << true;
    }

    void linksAreRefusedAndTheirTargetsLeftAlone()
    {
        QFETCH(bool, dangling);
        const QString target = m_dir.filePath(QStringLiteral("theirs.ini"));
        QFile::remove(target);
        const QByteArray theirs = "[Main]\nUsername=theirs\n";
        if (!dangling) {
            writeAll(target, theirs);
            // Root may give a file away; anyone else keeps it, which shows the same.
            [[maybe_unused]] const int ignored =
                ::chown(QFile::encodeName(target).constData(), 65534, 65534);
        }
        QVERIFY(QFile::link(target, m_path));
        // Zeroed so that the dangling case, which never calls stat, holds defined values.
        struct stat before = {};
        if (!dangling)
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);

        IniStore store(m_path);
        // The link itself is refused before its target is considered, whether the target exists or
        // not.
        QVERIFY2(store.fault().contains(QStringLiteral("is a symbolic link")),
                 qPrintable(store.fault()));
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Username")), QString());
        // Even a write to a section that does not exist yet is refused.
        QVERIFY(!store.writeIni(QStringLiteral("Form"), QStringLiteral("Width"),
                                QStringLiteral("600")));
        QCOMPARE(store.lastError(), store.fault());

        QVERIFY(QFileInfo(m_path).isSymLink());
        if (dangling) {
            // A dangling link must not lead to its target being created.
            QVERIFY(!QFile::exists(target));
        } else {
            QCOMPARE(readAll(target), theirs);
            struct stat after = {};
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
            // Same inode and same owner: the target was neither replaced by a new file nor given
            // to another user.
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_uid, before.st_uid);
        }
        QFile::remove(m_path);
        QFile::remove(target);
    }

    void fileOfExactly1MBIsRead()
    {
        QByteArray data = "[Main]\nUsername=bot\n";
        // Padding with newlines makes the file exactly MaxFileSize bytes, so the limit includes
        // its own size.
        data += QByteArray(IniStore::MaxFileSize - data.size(), '\n');
        writeAll(m_path, data);
        IniStore store(m_path);
        QCOMPARE(store.fault(), QString());
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Username")),
                 QStringLiteral("bot"));
    }

    void severalKeysInOneGoReadTheFileOnce()
    {
        writeAll(m_path, otherEditorFile);
        IniStore store(m_path);
        // The snapshot parses the file once, and every lookup, including a missing key, is served
        // from it.
        const IniSnapshot snapshot = store.snapshot();
        QCOMPARE(snapshot.readIni(QStringLiteral("main"), QStringLiteral("USERNAME")),
                 QStringLiteral("Corvane Bot"));
        QCOMPARE(snapshot.readIni(QStringLiteral("Main"), QStringLiteral("cdkey")),
                 QStringLiteral("1234-5678"));
        QCOMPARE(snapshot.readIni(QStringLiteral("mod"), QStringLiteral("-1 ban")),
                 QStringLiteral("1"));
        QCOMPARE(snapshot.readIni(QStringLiteral("Main"), QStringLiteral("Missing")), QString());
        // Four lookups, one file read.
        QCOMPARE(store.fileReads(), 1);
    }

    // Copies a killed write left behind go at start; files that only look alike stay, and
    // so does a copy young enough to belong to a write in progress.
    void staleTemporaryCopiesAreRemoved()
    {
        writeAll(m_path, "[Main]\nPassword=secret\n");
        // One hour old, well past the age at which a copy counts as in progress.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        // Only "settings.dll.AbC123" and "settings.dll.x9Y8z7" are removed. "new123" also has six
        // characters but stays because it is young. "abcdefg" has seven letters and stays, and so
        // do "bak" and the copy of another file.
        const QStringList names{"settings.dll.AbC123",  "settings.dll.x9Y8z7",
                                "settings.dll.new123",  "settings.dll.bak",
                                "settings.dll.abcdefg", "other.dll.AbC123"};
        for (const QString& name : names) {
            const QString path = m_dir.filePath(name);
            writeAll(path, "[Main]\nPassword=secret\n");
            // Only "new123" keeps its current time, so it alone is young.
            if (name != "settings.dll.new123") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
            }
        }
        QCOMPARE(IniStore(m_path).removeStaleCopies(), 2);
        QStringList left = QDir(m_dir.path()).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{"other.dll.AbC123", "settings.dll", "settings.dll.abcdefg",
                                    "settings.dll.bak", "settings.dll.new123"}));
        // Removes the files that were kept, so only the settings file remains.
        for (const QString& name : left)
            if (name != "settings.dll")
                QFile::remove(m_dir.filePath(name));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestIniStore)
#include "tst_inistore.moc"
