/*
 * Tests loadLayout against an IniStore backed by a file in a temporary folder. The cases are a
 * first start with no file, single stored heights that are accepted or rejected, the caption and
 * identity entries, and a path whose folders do not exist. All tests share one temporary folder
 * and path, so init deletes the file before each test.
 */
#include "settings/IniStore.h"
#include "settings/Layout.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("settings.dll"));
        QFile::remove(m_path);
    }

    void firstStartStoresTheDesignedSizes()
    {
        IniStore store(m_path);
        const Layout layout = loadLayout(store);
        QCOMPARE(layout.sizes, defaultPaneSizes());
        QCOMPARE(layout.caption, QString());
        QCOMPARE(layout.identityVersion, QString());
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The defaults must be written as these exact bytes: [Height] before [Width], and each
        // section has Form, Channel, Send and Chat in that order.
        QCOMPARE(f.readAll(),
                 QByteArray("[Height]\nForm=6120\nChannel=4695\nSend=285\nChat=4695\n"
                            "[Width]\nForm=8520\nChannel=2055\nSend=8175\nChat=6015\n"));
        // The newly created file must have no read bit for group or others.
        QCOMPARE(QFile::permissions(m_path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    // formHeight is 6120 in every row because Form never gets a usable value. From "not a number"
    // on, Chat must fall back to its default 4695, while 3000.4 is accepted as 3000.
    void storedValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("chatHeight");
        QTest::addColumn<int>("formHeight");

        // clang-format off
        QTest::newRow("only the console height") << QByteArray("[Height]\nChat=3000\n") << 3000 << 6120;
        // Form= with nothing after it must behave like a missing key and give 6120.
        QTest::newRow("empty value is missing") << QByteArray("[Height]\nForm=\nChat=3000\n") << 3000 << 6120;
        // clang-format on
        QTest::newRow("decimal fraction") << QByteArray("[Height]\nChat=3000.4\n") << 3000 << 6120;
        QTest::newRow("not a number") << QByteArray("[Height]\nChat=tall\n") << 4695 << 6120;
        QTest::newRow("negative") << QByteArray("[Height]\nChat=-5\n") << 4695 << 6120;
        QTest::newRow("zero") << QByteArray("[Height]\nChat=0\n") << 4695 << 6120;
        QTest::newRow("absurdly large") << QByteArray("[Height]\nChat=99999999\n") << 4695 << 6120;
    }

    void storedValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, chatHeight);
        QFETCH(int, formHeight);
        {
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        IniStore store(m_path);
        // The raw Chat text is taken before loading, so the last check can show that loadLayout
        // never rewrites Chat, whether its value was accepted or rejected.
        const QString before = store.readIni(QStringLiteral("Height"), QStringLiteral("Chat"));
        const Layout layout = loadLayout(store);
        QCOMPARE(layout.sizes.chatHeight, chatHeight);
        QCOMPARE(layout.sizes.formHeight, formHeight);
        QCOMPARE(layout.sizes.sendHeight, 285);
        // A missing or empty size gets its default stored; an odd one is left as it is.
        QCOMPARE(store.readIni(QStringLiteral("Height"), QStringLiteral("Form")),
                 QStringLiteral("6120"));
        QCOMPARE(store.readIni(QStringLiteral("Height"), QStringLiteral("Chat")), before);
    }

    void titleAndIdentity()
    {
        IniStore store(m_path);
        QVERIFY(store.writeIni(QStringLiteral("Form"), QStringLiteral("Caption"),
                               QStringLiteral("Moderator")));
        QVERIFY(store.writeIni(QStringLiteral("Properties"), QStringLiteral("Version"),
                               QStringLiteral("1.2")));
        // The section and key are lowercase here, yet the test expects the value as
        // identityCreator, so letter case must not stop it from being found.
        QVERIFY(store.writeIni(QStringLiteral("properties"), QStringLiteral("creator"),
                               QStringLiteral("Admin")));
        const Layout layout = loadLayout(store);
        QCOMPARE(layout.caption, QStringLiteral("Moderator"));
        QCOMPARE(layout.identityVersion, QStringLiteral("1.2"));
        QCOMPARE(layout.identityCreator, QStringLiteral("Admin"));
    }

    void unwritableFileStillGivesDefaults()
    {
        // None of the folders on this path exist, so the store cannot write, and the defaults must
        // still come back.
        IniStore store(m_dir.filePath(QStringLiteral("no/such/dir/settings.dll")));
        QCOMPARE(loadLayout(store).sizes, defaultPaneSizes());
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestLayout)
#include "tst_layout.moc"
