/*
 * Decides the folder a run keeps its settings and logs in, and makes it exist when needed. resolve
 * tries an explicit profile first, then the writable program folder, then the user's configuration
 * folder. Only the first and the last go through makeDirectory. settingsFile and logDirectory join
 * fixed names onto the chosen directory.
 */
#include "settings/SettingsLocation.h"

#include "settings/IniStore.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder holds the account's password: new folders are for their owner only.
bool makeDirectory(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists()) {
        *error = path + QStringLiteral(" is not a folder");
        return false;
    }
    // mkpath creates the parent folders with default rights, and only the last folder gets
    // owner-only rights.
    if (!QDir().mkpath(info.absolutePath()) ||
        !QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        // Another run may have made it in the meantime.
        if (QFileInfo(path).isDir())
            return true;
        *error = path + QStringLiteral(" cannot be created");
        return false;
    }
    return true;
}

} // namespace

QString SettingsLocation::settingsFile() const
{
    return QDir(directory).filePath(QLatin1String(IniStore::FileName));
}

QString SettingsLocation::logDirectory() const
{
    return QDir(directory).filePath(QStringLiteral("logs"));
}

QString SettingsLocation::userConfigDirectory()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative paths in the XDG variables are to be ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/corvane"));
}

SettingsLocation SettingsLocation::resolve(const QString& profile, const QString& programDirectory)
{
    SettingsLocation location;
    QString directory;
    if (!profile.isEmpty()) {
        // A relative profile is taken from the current working directory: "p", run from /home/u,
        // becomes /home/u/p.
        directory = QDir::cleanPath(QDir::current().absoluteFilePath(profile));
    } else if (QFileInfo(programDirectory).isWritable()) {
        // The program's folder is used as it stands. Being writable, it already exists, so it
        // skips makeDirectory.
        location.directory = QDir::cleanPath(QDir(programDirectory).absolutePath());
        return location;
    } else {
        directory = userConfigDirectory();
        location.fallback = true;
    }
    QString error;
    if (!makeDirectory(directory, &error)) {
        // directory stays empty on error, while fallback keeps its value.
        location.error = error;
        return location;
    }
    location.directory = directory;
    return location;
}
