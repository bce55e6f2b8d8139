// Where a run keeps its settings: the --profile folder, the program's folder, or the user's
// configuration folder when the program's folder cannot be written.

#include "settings/SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsLocation : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // These are saved once before any test and put back after each one, because several tests
    // replace XDG_CONFIG_HOME and HOME, which resolve and userConfigDirectory read.
    QByteArray m_savedXdg, m_savedHome;

private Q_SLOTS:
    void initTestCase()
    {
        m_savedXdg = qgetenv("XDG_CONFIG_HOME");
        m_savedHome = qgetenv("HOME");
    }

    void cleanup()
    {
        qputenv("XDG_CONFIG_HOME", m_savedXdg);
        qputenv("HOME", m_savedHome);
    }

    void aProfileIsCreatedForItsOwner()
    {
        // None of a, b or bot1 exists yet, so resolve has to create the whole chain.
        const QString profile = m_dir.filePath(QStringLiteral("a/b/bot1"));
        const SettingsLocation location =
            SettingsLocation::resolve(profile, QCoreApplication::applicationDirPath());
        QVERIFY2(location.isValid(), qPrintable(location.error));
        QCOMPARE(location.directory, profile);
        QVERIFY(!location.fallback);
        QVERIFY(QFileInfo(profile).isDir());
        // With Qt's permission flags, the mask 0x7077 selects the owner, group and other bits. A
        // result of 0x7000 means the owner has full access and group and others have none.
        QCOMPARE(QFile::permissions(profile) & 0x7077, QFile::Permissions(0x7000));
        QCOMPARE(location.settingsFile(), profile + QStringLiteral("/settings.dll"));
        QCOMPARE(location.logDirectory(), profile + QStringLiteral("/logs"));
    }

    void anExistingProfileIsUsedAsItIs()
    {
        const QString profile = m_dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(profile));
        QFile::setPermissions(profile, QFile::Permissions(0x7755));
        const SettingsLocation location = SettingsLocation::resolve(profile, QString());
        QVERIFY(location.isValid());
        // The folder was set to 0x7755 beforehand, so a masked result of 0x7055 shows that resolve
        // leaves an existing folder's group and other access alone.
        QCOMPARE(QFile::permissions(profile) & 0x7077, QFile::Permissions(0x7055));
    }

    void aRelativeProfileIsTakenFromTheCurrentFolder()
    {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        const SettingsLocation location =
            SettingsLocation::resolve(QStringLiteral("rel/./bot2/"), QString());
        // The working folder is restored before comparing, because a failed QCOMPARE returns from
        // the test at once.
        QDir::setCurrent(previous);
        // The relative path is made absolute against the working folder, with "./" and the
        // trailing slash dropped.
        QCOMPARE(location.directory, m_dir.filePath(QStringLiteral("rel/bot2")));
    }

    void aProfileThatIsAFileIsRefused()
    {
        const QString file = m_dir.filePath(QStringLiteral("plain-file"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const SettingsLocation location = SettingsLocation::resolve(file, QString());
        QVERIFY(!location.isValid());
        QVERIFY(location.directory.isEmpty());
        QCOMPARE(location.error, file + QStringLiteral(" is not a folder"));
        // A path below a plain file cannot be created, so it is refused as well.
        const SettingsLocation under =
            SettingsLocation::resolve(file + QStringLiteral("/bot"), QString());
        QVERIFY(!under.isValid());
    }

    void withoutAProfileTheProgramsFolder()
    {
        const QString program = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(program));
        const SettingsLocation location = SettingsLocation::resolve(QString(), program);
        QCOMPARE(location.directory, program);
        QVERIFY(!location.fallback);
    }

    // A folder that cannot be written, whoever runs the test: one that does not exist.
    // (The program itself run from a read-only folder is tested with the installed program.)
    void anUnwritableProgramFolderFallsBackToTheUserConfiguration()
    {
        const QString config = m_dir.filePath(QStringLiteral("config"));
        // Pointing XDG_CONFIG_HOME into the temporary folder keeps the created fallback folder out
        // of the real user configuration.
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        const SettingsLocation location =
            SettingsLocation::resolve(QString(), m_dir.filePath(QStringLiteral("no/such/bin")));
        QVERIFY2(location.isValid(), qPrintable(location.error));
        QVERIFY(location.fallback);
        QCOMPARE(location.directory, config + QStringLiteral("/corvane"));
        QVERIFY(QFileInfo(location.directory).isDir());
    }

    // An absolute XDG_CONFIG_HOME is used with any trailing slash dropped. When it is unset, empty
    // or relative, the folder comes from HOME plus /.config. In every row corvane is appended.
    void userConfigDirectory_data()
    {
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME") << "/srv/conf"
                                         << "/srv/conf/corvane";
        QTest::newRow("trailing slash") << "/srv/conf/"
                                        << "/srv/conf/corvane";
        QTest::newRow("unset: ~/.config") << QString() << "/home/op/.config/corvane";
        QTest::newRow("empty: ~/.config") << ""
                                          << "/home/op/.config/corvane";
        QTest::newRow("relative is ignored") << "conf"
                                             << "/home/op/.config/corvane";
    }

    void userConfigDirectory()
    {
        QFETCH(QString, xdg);
        QFETCH(QString, expected);
        // HOME is fixed so that the ~/.config rows do not depend on who runs the test.
        qputenv("HOME", "/home/op");
        // A null QString marks the row that unsets the variable, unlike the empty row, which sets
        // it to an empty value.
        if (xdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdg.toUtf8());
        QCOMPARE(SettingsLocation::userConfigDirectory(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settingslocation.moc"
