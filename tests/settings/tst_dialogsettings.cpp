/*
 * Tests LiveSettings over an IniStore file in a temporary directory. It checks how stored text
 * becomes check states, the pace value and the reconnect switch, the exact bytes and key order
 * each save writes, and case-insensitive loading. It also checks that edits stay live until the
 * section is unloaded and then give way to the file, and that a save failure is reported key by
 * key. A section is loaded on first use and unloaded by every save, so any read after a save
 * reloads it from the file. init deletes the settings file and its ".ro" sibling before each test,
 * and the directory lives as long as the test object.
 */
#include "settings/DialogSettings.h"
#include "settings/IniStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestDialogSettings : public QObject
{
    Q_OBJECT

    // Replaces the settings file with this text.
    bool writeFile(const QByteArray& text) const
    {
        // WriteOnly truncates the file, and a short write counts as failure as well as a failed
        // open.
        QFile f(m_path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

private Q_SLOTS:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("settings.dll"));
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral(".ro"));
    }

    void checkStateFromStoredText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        // Blank text reads as state 0.
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("2 greyed") << "2" << 2;
        // Text is read as a leading number: "1abc" gives 1 and " 1" skips the blank.
        QTest::newRow("leading number") << "1abc" << 1;
        QTest::newRow("blank first") << " 1" << 1;
        // Fractions are rounded, half to even: 0.7 gives 1 and 2.5 gives 2. Any result outside 0
        // to 2, including -1, 5 and 1e300, falls back to 0.
        QTest::newRow("rounded") << "0.7" << 1;
        QTest::newRow("half to even") << "2.5" << 2;
        QTest::newRow("out of range") << "5" << 0;
        QTest::newRow("negative") << "-1" << 0;
        QTest::newRow("not a number") << "yes" << 0;
        QTest::newRow("huge") << "1e300" << 0;
    }

    void checkStateFromStoredText()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        QCOMPARE(checkStateFromText(text), state);
    }

    void setupSaveWritesEveryKeyInOrder()
    {
        IniStore store(m_path);
        LiveSettings live(store);
        SetupSettings& setup = live.setup();
        setup.setText(SetupSettings::Username, QStringLiteral("bot"));
        setup.setText(SetupSettings::Trigger, QStringLiteral("!"));
        setup.setPlug(1);
        // An empty reporter is passed. A successful save still unloads the section.
        QVERIFY(live.saveSetup({}));
        QVERIFY(!live.isSetupLoaded());
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Every key of [Main] is written in a fixed order, even those never set. Pace is saved as
        // "Server" because design pace was never switched on.
        QCOMPARE(f.readAll(), QByteArray("[Main]\nUsername=bot\nPassword=\nServer=\nClient=\n"
                                         "CDKey=\nHome=\nMaster=\nTrigger=!\nPlug=1\nBNLS=\n"
                                         "Reconnect=0\nLog=0\nPace=Server\n"));
    }

    // [Main] Pace: "Design" keeps the design's flood rule; anything else, or no key, lets
    // the bot pace to a quota the server states. Saved as "Design" or "Server".
    void paceFromStoredText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("design");
        QTest::newRow("no key") << "[Main]\nPlug=1\n" << 0;
        QTest::newRow("Design") << "[Main]\nPace=Design\n" << 1;
        QTest::newRow("any case, blanks") << "[main]\npace= design \n" << 1;
        QTest::newRow("Server") << "[Main]\nPace=Server\n" << 0;
        QTest::newRow("other word") << "[Main]\nPace=slow\n" << 0;
        QTest::newRow("empty") << "[Main]\nPace=\n" << 0;
    }
    void paceFromStoredText()
    {
        QFETCH(QString, file);
        QFETCH(int, design);
        QVERIFY(writeFile(file.toUtf8()));
        IniStore store(m_path);
        LiveSettings live(store);
        // Load, save and reload must agree. The saved spelling is always "Design" or "Server",
        // whatever text was read.
        QCOMPARE(live.setup().designPace(), design);
        QVERIFY(live.saveSetup({}));
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Pace")),
                 design ? QStringLiteral("Design") : QStringLiteral("Server"));
        QCOMPARE(live.setup().designPace(), design);
    }

    // Only "1" switches reconnecting on; a file without the key behaves as before it existed.
    void reconnectSwitchFromStoredText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("state");
        QTest::newRow("no key") << "[Main]\nPlug=1\n" << 0;
        QTest::newRow("no file section") << "" << 0;
        QTest::newRow("on") << "[Main]\nReconnect=1\n" << 1;
        QTest::newRow("lower-case key") << "[main]\nreconnect=1\n" << 1;
        QTest::newRow("off") << "[Main]\nReconnect=0\n" << 0;
        QTest::newRow("empty") << "[Main]\nReconnect=\n" << 0;
        // Unlike a check state, "2", "0.7" and "1x" all read as off here. Only the exact text "1"
        // turns reconnecting on.
        QTest::newRow("greyed value") << "[Main]\nReconnect=2\n" << 0;
        QTest::newRow("fraction") << "[Main]\nReconnect=0.7\n" << 0;
        QTest::newRow("word") << "[Main]\nReconnect=yes\n" << 0;
        QTest::newRow("trailing text") << "[Main]\nReconnect=1x\n" << 0;
    }

    void reconnectSwitchFromStoredText()
    {
        QFETCH(QString, file);
        QFETCH(int, state);
        QVERIFY(writeFile(file.toUtf8()));
        IniStore store(m_path);
        LiveSettings live(store);
        QCOMPARE(live.setup().reconnect(), state);
        // Saved back as "0" or "1", and read back the same.
        QVERIFY(live.saveSetup({}));
        // Reconnect is written back in its normalised form, "0" or "1".
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Reconnect")),
                 QString::number(state));
        QCOMPARE(live.setup().reconnect(), state);
        live.setup().setReconnect(7); // anything but 1 is off
        QCOMPARE(live.setup().reconnect(), 0);
    }

    void modDoneWritesEveryKeyInOrder()
    {
        IniStore store(m_path);
        LiveSettings live(store);
        // Only two mod values are set. The other keys are still written, as "0".
        live.mod().setValue(ModSettings::NegBan, 1);
        live.mod().setSpamCount(QStringLiteral("4"));
        QVERIFY(live.saveMod({}));
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[Mod]\nIPBans=0\nQuietTime=0\nSpamBan=0\nSpamCount=4\n"
                                         "BotBan=0\nPhraseBan=0\n-1 Ban=1\nProtection=0\n"));
        // The key "-1 Ban" keeps its space and sign, and a lower-case lookup still finds it.
        QCOMPARE(store.readIni(QStringLiteral("Mod"), QStringLiteral("-1 ban")),
                 QStringLiteral("1"));
        QCOMPARE(live.mod().value(ModSettings::NegBan), 1); // loaded afresh from the file
    }

    void loadReadsTheFileSpellings()
    {
        // Sections and keys in any case are found. A non-numeric spam count stays as text, and
        // quiettime=7 does not count as on.
        QVERIFY(
            writeFile("[main]\nmaster=Boss\ntrigger=!!\nplug=2\nLOG=1\n[MOD]\nipbans=1\n-1 BAN=1\n"
                      "spamcount=x\nPhraseBan=1\nquiettime=7\n"));
        IniStore store(m_path);
        LiveSettings live(store);
        QCOMPARE(live.setup().master(), QStringLiteral("Boss"));
        QCOMPARE(live.setup().trigger(), QStringLiteral("!!")); // loads whole
        QCOMPARE(live.setup().plug(), 2);
        QCOMPARE(live.setup().log(), 1);
        QVERIFY(live.mod().isOn(ModSettings::IPBans));
        QVERIFY(live.mod().isOn(ModSettings::NegBan));
        QVERIFY(live.mod().isOn(ModSettings::PhraseBan));
        QVERIFY(!live.mod().isOn(ModSettings::QuietTime));
        QCOMPARE(live.mod().spamCount(), QStringLiteral("x"));
    }

    void editsAreLiveUntilUnloadedThenTheFileCounts()
    {
        IniStore store(m_path);
        QVERIFY(
            store.writeIni(QStringLiteral("Main"), QStringLiteral("Trigger"), QStringLiteral("!")));
        LiveSettings live(store);
        QSignalSpy loaded(&live, &LiveSettings::setupLoaded);
        QSignalSpy unloaded(&live, &LiveSettings::setupUnloaded);

        live.setup().setText(SetupSettings::Trigger, QStringLiteral("."));
        QCOMPARE(live.setup().trigger(), QStringLiteral("."));
        QCOMPARE(loaded.count(), 1); // created once, on first use
        live.unloadSetup();          // cancel
        QCOMPARE(unloaded.count(), 1);
        QCOMPARE(live.setup().trigger(), QStringLiteral("!"));
        QCOMPARE(loaded.count(), 2);
        QCOMPARE(store.readIni(QStringLiteral("Main"), QStringLiteral("Trigger")),
                 QStringLiteral("!"));
    }

    void failedSaveReportsEachKeyAndStillUnloads()
    {
        QVERIFY(writeFile("[Mod]\n"));
        // Owner read-only, so every write of the save fails.
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner));
        IniStore store(m_path);
        LiveSettings live(store);
        live.mod().setValue(ModSettings::QuietTime, 1);
        QStringList failed;
        // Every key of [Mod] is reported in save order, not only the one that changed. The reason
        // text is never empty.
        QVERIFY(!live.saveMod([&](const QString& key, const QString& reason) {
            QVERIFY(!reason.isEmpty());
            failed << key;
        }));
        QCOMPARE(failed, (QStringList{"IPBans", "QuietTime", "SpamBan", "SpamCount", "BotBan",
                                      "PhraseBan", "-1 Ban", "Protection"}));
        // The section is unloaded even after a failed save, so the next read comes from the file.
        QVERIFY(!live.isModLoaded());
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A failure report may open a message box whose event loop lets the program end (the
    // master's quit), which unloads the settings in the middle of the save.
    void settingsUnloadedDuringAReport()
    {
        QVERIFY(writeFile("[Main]\n"));
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner));
        IniStore store(m_path);
        LiveSettings live(store);
        live.setup().setText(SetupSettings::Trigger, QStringLiteral("!"));
        QStringList reported;
        QVERIFY(!live.saveSetup([&](const QString& key, const QString&) {
            reported << key;
            // Unloads from inside the reporter, as a quit during a message box would.
            live.unloadSetup();
        }));
        // Only the first key is reported: the save stops once its settings are unloaded instead of
        // going on with the rest. It still returns failure.
        QCOMPARE(reported, QStringList{"Username"});
        QVERIFY(!live.isSetupLoaded());
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestDialogSettings)
#include "tst_dialogsettings.moc"
