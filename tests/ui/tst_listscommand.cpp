// `corvane lists ...`: the lists of a profile edited from a shell, in the database the
// bots use.
#include "lists/ListStore.h"
#include "settings/IniStore.h"
#include "ui/ListsCommand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

// Runs runListsCommand in-process against a temporary profile folder, capturing what it writes to
// standard output and standard error in two strings. run prepends --profile and that folder to the
// arguments and returns the exit status; init deletes the database and the settings file so each
// test starts without either. The tests expect 0 on success, 1 when a well-formed command is
// refused or part of its work fails, and 2 with a usage text for a malformed command line. They
// also read the database back through ListStore to check that the bots see the same entries.
class TestListsCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_out, m_err;

    // The arguments are taken by value so the profile prefix can be added; both streams are
    // flushed before returning so m_out and m_err hold everything written.
    int run(QStringList arguments)
    {
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out), err(&m_err);
        arguments.prepend(m_dir.path());
        arguments.prepend(QStringLiteral("--profile"));
        const int status = runListsCommand(arguments, m_dir.path(), out, err);
        out.flush();
        err.flush();
        return status;
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("corvane.db")));
        QFile::remove(m_dir.filePath(QStringLiteral("settings.dll")));
    }

    void addShowDelete()
    {
        // The words after the duration are joined with single blanks into the reason, giving
        // "flooding again".
        QCOMPARE(run({"add", "banlist", "Troll*", "7d", "flooding", "again"}), 0);
        QCOMPARE(m_out, QStringLiteral("Added Troll* to the banlist.\n"));
        QCOMPARE(run({"add", "safelist", "Friend"}), 0);
        QCOMPARE(run({"show", "banlist"}), 0);
        // show prints one entry per line as six tab-separated fields; the pattern is first, the
        // reason second, the expiry fifth (filled because of 7d) and the last field reads 0 for a
        // new entry.
        const QStringList fields = m_out.trimmed().split(u'\t');
        QCOMPARE(fields.size(), 6);
        QCOMPARE(fields[0], QStringLiteral("Troll*"));
        QCOMPARE(fields[1], QStringLiteral("flooding again"));
        QVERIFY(!fields[4].isEmpty()); // expires
        QCOMPARE(fields[5], QStringLiteral("0"));
        // The bots' store sees the same entries.
        ListStore store(ListStore::defaultLocation(m_dir.path()));
        QVERIFY(store.open());
        // Lookups here and in del use the lower-case pattern, so names match without regard to
        // case.
        QVERIFY(store.list(ListKind::Safelist).find(QStringLiteral("friend")));
        QCOMPARE(run({"del", "banlist", "troll*"}), 0);
        QCOMPARE(run({"show", "banlist"}), 0);
        QCOMPARE(m_out, QString());
        // Deleting an entry that is already gone is a refusal: status 1 and a message on standard
        // error.
        QCOMPARE(run({"del", "banlist", "troll*"}), 1);
        QVERIFY(m_err.contains(QStringLiteral("not on the banlist")));
    }

    // A phrase is the rest of the line, in one argument or several, and has no reason.
    void phrasesTakeTheRestOfTheLine()
    {
        // The phrase arrives as three arguments and is joined with single blanks; the ? and * are
        // kept as typed.
        QCOMPARE(run({"add", "phrases", "buy", "cheap", "g?ld"}), 0);
        QCOMPARE(m_out, QStringLiteral("Added buy cheap g?ld to the phrases.\n"));
        QCOMPARE(run({"add", "phrases", "visit *.example"}), 0);
        QCOMPARE(run({"show", "phrases"}), 0);
        QStringList lines = m_out.trimmed().split(u'\n');
        lines.sort();
        QCOMPARE(lines.size(), 2);
        // Two tabs follow each phrase because its reason field is empty.
        QVERIFY2(lines[0].startsWith(QStringLiteral("buy cheap g?ld\t\t")), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(QStringLiteral("visit *.example\t\t")), qPrintable(lines[1]));
        // Deletion matches the phrase without regard to case, so "BUY cheap g?ld" removes the
        // first phrase.
        QCOMPARE(run({"del", "phrases", "BUY", "cheap", "g?ld"}), 0);
        QCOMPARE(run({"export", "phrases"}), 0);
        // export without a file writes to standard output as pattern, tab, reason; only the second
        // phrase remains.
        QCOMPARE(m_out, QStringLiteral("visit *.example\t\n"));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // Malformed command lines give status 2 and a usage text; refused content in a well-formed
        // command gives status 1.
        QTest::newRow("no command") << QStringList{} << 2 << "usage:";
        QTest::newRow("unknown list") << QStringList{"show", "friends"} << 2 << "usage:";
        QTest::newRow("unknown command") << QStringList{"drop", "banlist"} << 2 << "usage:";
        QTest::newRow("pattern for everyone")
            << QStringList{"add", "banlist", "*"} << 1 << "would match everyone";
        // 9999 days is beyond the one-year limit the message names.
        QTest::newRow("absurd duration")
            << QStringList{"add", "banlist", "x", "9999d"} << 1 << "longer than a year";
        QTest::newRow("missing import file")
            << QStringList{"import", "banlist", "/nonexistent/file"} << 1 << "cannot be read";
    }
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        QCOMPARE(run(arguments), status);
        QVERIFY2(m_err.contains(said), qPrintable(m_err));
    }

    // Broken lines are each named; the rest are imported; export gives them back.
    void importAndExport()
    {
        const QString file = m_dir.filePath(QStringLiteral("in.txt"));
        QFile in(file);
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write("Troll\tflood\n*\tbroken\nOther\n\na b\n");
        in.close();
        // A partly failed import still exits 1, while the count of imported entries goes to
        // standard output.
        QCOMPARE(run({"import", "banlist", file}), 1);
        QVERIFY(m_out.contains(QStringLiteral("Imported 2 entries")));
        QVERIFY2(m_err.contains(QStringLiteral("line 2: \"*\"")), qPrintable(m_err));
        QVERIFY2(m_err.contains(QStringLiteral("line 5: \"a b\"")), qPrintable(m_err));
        const QString outFile = m_dir.filePath(QStringLiteral("out.txt"));
        QCOMPARE(run({"export", "banlist", outFile}), 0);
        QFile out(outFile);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The entries come out as Other then Troll, not in import order, and each line carries a
        // tab even when the reason is empty.
        QCOMPARE(out.readAll(), QByteArray("Other\t\nTroll\tflood\n"));
    }

    // [Lists] Database of the profile's settings names the database.
    void settingsNameTheDatabase()
    {
        const QString elsewhere = m_dir.filePath(QStringLiteral("shared.db"));
        IniStore settings(m_dir.filePath(QStringLiteral("settings.dll")));
        // The setting is written before the command runs, so the command finds it in the profile's
        // settings file.
        QVERIFY(settings.writeIni(QStringLiteral("Lists"), QStringLiteral("Database"), elsewhere));
        QCOMPARE(run({"add", "masters", "Helper"}), 0);
        ListStore store(elsewhere);
        QVERIFY(store.open());
        QVERIFY(store.list(ListKind::Masters).find(QStringLiteral("helper")));
        // With the setting in place, the default corvane.db in the profile is never created.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("corvane.db"))));
        QVERIFY(QDir().mkdir(m_dir.filePath(QStringLiteral("folder.db"))));
        QVERIFY(settings.writeIni(QStringLiteral("Lists"), QStringLiteral("Database"),
                                  m_dir.filePath(QStringLiteral("folder.db"))));
        // A folder at the configured database path is refused with status 1.
        QCOMPARE(run({"show", "masters"}), 1);
        QVERIFY2(m_err.contains(QStringLiteral("not a regular file")), qPrintable(m_err));
    }
};

// QTEST_GUILESS_MAIN suffices, as the command writes only to streams.
QTEST_GUILESS_MAIN(TestListsCommand)
#include "tst_listscommand.moc"
