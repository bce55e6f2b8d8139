// The install: the program, its desktop entry, its icon in every size and as SVG (the same
// drawing as the window's icon), and the systemd user unit, under any prefix.

#include "Install.h"
#include "ui/ProgramIcon.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Gives an empty string when the file cannot be opened, so the contains and startsWith checks then
// fail instead of reading nothing.
QString read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// One PNG path per size in ProgramIcon::Sizes, plus the scalable SVG, all relative to the prefix.
QStringList iconFiles()
{
    QStringList files;
    for (int size : ProgramIcon::Sizes)
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/corvane.png").arg(size);
    files << QStringLiteral("share/icons/hicolor/scalable/apps/corvane.svg");
    return files;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Install> m_install;

private Q_SLOTS:
    // A single /usr install is shared by the icon and desktop-entry tests; m_dir deletes it when
    // the test object goes.
    void initTestCase()
    {
        m_install = std::make_unique<Install>(m_dir.filePath(QStringLiteral("usr-install")),
                                              QStringLiteral("/usr"));
        QVERIFY2(m_install->ok, qPrintable(m_install->output));
    }

    void installsExactlyTheProgramsFiles_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("/usr") << "/usr";
        QTest::newRow("/opt/corvane") << "/opt/corvane";
        QTest::newRow("~/.local") << "/home/op/.local";
    }

    void installsExactlyTheProgramsFiles()
    {
        QFETCH(QString, prefix);
        QTemporaryDir dest;
        // Each prefix gets its own DESTDIR, so files from one row cannot satisfy another row.
        const Install install(dest.path(), prefix);
        QVERIFY2(install.ok, qPrintable(install.output));

        QStringList expected{QStringLiteral("bin/corvane"),
                             QStringLiteral("share/applications/corvane.desktop"),
                             QStringLiteral("share/systemd/user/corvane@.service")};
        expected << iconFiles();
        QStringList found;
        // Lists every file under DESTDIR plus prefix as a path relative to that folder, for
        // comparison with the expected list.
        QDirIterator it(install.path(QString()), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(install.path(QString())).relativeFilePath(it.next());
        // Nothing outside the prefix either.
        QDirIterator all(dest.path(), QDir::Files, QDirIterator::Subdirectories);
        while (all.hasNext())
            QVERIFY2(all.next().startsWith(install.path(QString())), qPrintable(all.filePath()));
        // Both lists are sorted, so the directory walk order does not matter.
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);

        QVERIFY(QFileInfo(install.path(QStringLiteral("bin/corvane"))).isExecutable());
        // The unit starts the program where this prefix put it, one profile per instance.
        const QString unit =
            read(install.path(QStringLiteral("share/systemd/user/corvane@.service")));
        // %h and %i are systemd specifiers for the user's home and the instance name, so each
        // instance gets its own profile folder.
        QVERIFY2(unit.contains(QStringLiteral("\nExecStart=") + prefix +
                               QStringLiteral("/bin/corvane --headless --profile "
                                              "%h/.config/corvane/%i\n")),
                 qPrintable(unit));
        QVERIFY(unit.contains(QStringLiteral("\n[Install]\nWantedBy=default.target\n")));
    }

    void theIconFilesAreTheDrawnIcon()
    {
        for (int size : ProgramIcon::Sizes) {
            const QString path = m_install->path(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/corvane.png").arg(size));
            const QImage installed(path);
            QVERIFY2(!installed.isNull(), qPrintable(path));
            QCOMPARE(installed.size(), QSize(size, size));
            // Both images are converted to ARGB32 first, so a different stored pixel format alone
            // does not fail the pixel comparison.
            QCOMPARE(installed.convertToFormat(QImage::Format_ARGB32),
                     ProgramIcon::render(size).convertToFormat(QImage::Format_ARGB32));
        }
        const QString svg =
            read(m_install->path(QStringLiteral("share/icons/hicolor/scalable/apps/corvane.svg")));
        QCOMPARE(svg.toUtf8(), ProgramIcon::svg());
        QXmlStreamReader xml(svg);
        int paths = 0;
        QString viewBox;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("svg"))
                viewBox = xml.attributes().value(QLatin1String("viewBox")).toString();
            if (xml.name() == QLatin1String("path")) {
                ++paths;
                // Path data may contain only M, L and C commands followed by numbers, blanks, dots
                // and minus signs.
                static const QRegularExpression data(
                    QStringLiteral("^M[-0-9. ]+( [MLC][-0-9. ]+)*$"));
                const QString d = xml.attributes().value(QLatin1String("d")).toString();
                QVERIFY2(data.match(d).hasMatch(), qPrintable(d.left(200)));
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(viewBox, QStringLiteral("0 0 256 256"));
        // Checks the box size and the number of paths as well as the bytes, so a parse error is
        // reported separately.
        QCOMPARE(paths, 4); // tile, bubble, crow, eye
    }

    void theDesktopEntryStartsTheInstalledProgram()
    {
        const QString entry =
            read(m_install->path(QStringLiteral("share/applications/corvane.desktop")));
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(entry.contains(QStringLiteral("\nExec=corvane\n")));
        QVERIFY(entry.contains(QStringLiteral("\nIcon=corvane\n")));
        QVERIFY(entry.contains(QStringLiteral("\nType=Application\n")));
    }

    void theDesktopEntryLints()
    {
        const QString validator =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // Skips the test instead of failing it when the validator is not installed.
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is missing: scripts/deps.sh installs desktop-file-utils");
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(validator,
                  {m_install->path(QStringLiteral("share/applications/corvane.desktop"))});
        QVERIFY(run.waitForFinished(30000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitCode() == 0, output.constData());
        // Hints count too: the entry should be clean.
        QVERIFY2(output.trimmed().isEmpty(), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
