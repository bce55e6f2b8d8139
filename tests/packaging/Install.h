#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// An install of the build into a folder of the test's own (cmake --install with DESTDIR), as
// a package would lay it out under prefix.
struct Install
{
    QString root;   // the DESTDIR
    QString prefix; // as the program is told, e.g. /usr
    QString output; // what cmake printed
    bool ok = false;

    Install(const QString& destdir, const QString& installPrefix)
        : root(destdir), prefix(installPrefix)
    {
        QProcess cmake;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), destdir);
        cmake.setProcessEnvironment(env);
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(CORVANE_CMAKE),
                    {QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_DIR),
                     QStringLiteral("--prefix"), prefix});
        ok = cmake.waitForFinished(120000) && cmake.exitStatus() == QProcess::NormalExit &&
             cmake.exitCode() == 0;
        output = QString::fromUtf8(cmake.readAll());
    }

    // A path inside the install, e.g. path("bin/corvane").
    QString path(const QString& relative) const
    {
        return QDir::cleanPath(root + u'/' + prefix + u'/' + relative);
    }
};
