/*
 * Runs the "corvane lists" subcommand without the bot's window. It takes an optional leading
 * --profile, checks the command and its word count, finds the profile's settings file and from it
 * the list database, then performs one command. It returns 2 for usage errors, 1 for failures and
 * 0 for success. Normal output goes to out and complaints to err. Import reads a file or standard
 * input up to MaxImportBytes, and export writes the same form to a file or to out.
 */
#include "ui/ListsCommand.h"

#include "lists/ListStore.h"
#include "session/Bot.h"
#include "settings/IniStore.h"
#include "settings/SettingsLocation.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

QString timeText(const QDateTime& time)
{
    // Always UTC with a trailing Z, so times read the same whatever the machine's time zone.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("Z");
}

// One byte more than this is read, so an oversized input is detected without reading all of it.
constexpr qint64 MaxImportBytes = 64 * 1024 * 1024;

} // namespace

QString listsCommandUsage()
{
    return QStringLiteral(
        "usage: corvane lists [--profile DIR] <command>\n"
        "  show <list>                                   the entries, one a line, tab-separated:\n"
        "                                                pattern, reason, added by, added at,\n"
        "                                                expires, times matched\n"
        "  add <list> <pattern> [<duration>] [<reason>]  a duration (30m, 2h, 7d, 2w) for the\n"
        "                                                banlist only\n"
        "  del <list> <pattern>\n"
        "  import <list> <file>                          one entry a line: pattern, a tab,\n"
        "                                                reason (\"-\": standard input)\n"
        "  export <list> [<file>]                        the same form (standard output)\n"
        "<list> is safelist, banlist, masters or phrases; a phrase is the rest of the line.\n"
        "The database is [Lists] Database of the profile's settings, or corvane.db in the\n"
        "profile.\n");
}

int runListsCommand(const QStringList& arguments, const QString& programDirectory, QTextStream& out,
                    QTextStream& err)
{
    QStringList words = arguments;
    QString profile;
    // --profile is recognised only as the first word, in either the "--profile DIR" or the
    // "--profile=DIR" form.
    if (words.value(0) == QLatin1String("--profile") ||
        words.value(0).startsWith(QLatin1String("--profile="))) {
        if (words[0].contains(u'=')) {
            // Everything after the first '=' is kept, so "--profile=a=b" gives "a=b".
            profile = words[0].section(u'=', 1);
            words.removeFirst();
        } else {
            // A missing folder word gives an empty profile, which the check below reports.
            profile = words.value(1);
            words = words.mid(2);
        }
        if (profile.isEmpty()) {
            err << "corvane lists: --profile needs a folder\n";
            return 2;
        }
    }
    const QString command = words.value(0);
    const std::optional<ListKind> kind = listKindFromName(words.value(1));
    // A phrase may come as several words, as a master says it in the channel.
    if (kind == ListKind::Phrases &&
        (command == QLatin1String("add") || command == QLatin1String("del")) && words.size() > 3)
        words = words.mid(0, 2) << words.mid(2).join(u' ');
    const bool known = command == QLatin1String("show") || command == QLatin1String("add") ||
                       command == QLatin1String("del") || command == QLatin1String("import") ||
                       command == QLatin1String("export");
    // The counts include the command and the list. show takes nothing more, add needs at least a
    // pattern, del and import exactly one more word, and export at most one file.
    if (!known || !kind || (command == QLatin1String("show") && words.size() != 2) ||
        (command == QLatin1String("add") && words.size() < 3) ||
        ((command == QLatin1String("del") || command == QLatin1String("import")) &&
         words.size() != 3) ||
        (command == QLatin1String("export") && words.size() > 3)) {
        err << listsCommandUsage();
        return 2;
    }

    // resolve may create the profile folder even if the database below then cannot be opened.
    const SettingsLocation location = SettingsLocation::resolve(profile, programDirectory);
    if (!location.isValid()) {
        err << "corvane lists: no folder for the settings: " << location.error << '\n';
        return 1;
    }
    const IniStore settings(location.settingsFile());
    ListStore store(Bot::listsLocation(settings));
    if (!store.open()) {
        err << "corvane lists: " << ListStore::shownLocation(store.location())
            << " cannot be used: " << store.fault() << '\n';
        return 1;
    }
    // "shell" stands in when USER is not set.
    const QString addedBy = qEnvironmentVariable("USER", QStringLiteral("shell"));

    if (command == QLatin1String("show")) {
        // The expiry column is empty for entries that never expire.
        for (const ListEntry& entry : store.list(*kind).entries()) {
            out << entry.pattern << '\t' << entry.reason << '\t' << entry.addedBy << '\t'
                << timeText(entry.addedAt) << '\t'
                << (entry.expiresAt ? timeText(*entry.expiresAt) : QString()) << '\t'
                << entry.timesMatched << '\n';
        }
        return 0;
    }
    if (command == QLatin1String("add")) {
        ListEntry entry;
        entry.kind = *kind;
        entry.pattern = words[2];
        entry.addedBy = addedBy;
        int reasonFrom = 3;
        // A duration is taken only for the banlist and only in the fourth word. "add banlist x 2h
        // spam" expires in two hours with the reason "spam", while "add banlist x spam" never
        // expires. A word that looks like a duration but fails to parse refuses the add rather
        // than becoming the reason.
        if (*kind == ListKind::Banlist && ListRules::looksLikeDuration(words.value(3))) {
            QString fault;
            const auto seconds = ListRules::parseDurationSeconds(words[3], &fault);
            if (!seconds) {
                err << "corvane lists: not added: " << fault << '\n';
                return 1;
            }
            entry.expiresAt = QDateTime::currentDateTimeUtc().addSecs(*seconds);
            reasonFrom = 4;
        }
        // Whatever words remain are joined by single spaces, giving an empty reason when none
        // remain.
        entry.reason = words.mid(reasonFrom).join(u' ');
        if (const QString fault = store.add(entry); !fault.isEmpty()) {
            err << "corvane lists: not added: " << fault << '\n';
            return 1;
        }
        out << "Added " << entry.pattern << " to the " << listKindName(*kind) << ".\n";
        return 0;
    }
    if (command == QLatin1String("del")) {
        if (const QString fault = store.remove(*kind, words[2]); !fault.isEmpty()) {
            err << "corvane lists: not removed: " << fault << '\n';
            return 1;
        }
        out << "Removed " << words[2] << " from the " << listKindName(*kind) << ".\n";
        return 0;
    }
    if (command == QLatin1String("import")) {
        QFile file;
        // "-" opens standard input through QFile's FILE* overload.
        const bool opened = words[2] == QLatin1String("-")
                                ? file.open(stdin, QIODevice::ReadOnly)
                                : (file.setFileName(words[2]), file.open(QIODevice::ReadOnly));
        if (!opened) {
            err << "corvane lists: " << words[2] << " cannot be read: " << file.errorString()
                << '\n';
            return 1;
        }
        const QByteArray data = file.read(MaxImportBytes + 1);
        // An input larger than the cap is refused whole rather than imported in part.
        if (data.size() > MaxImportBytes) {
            err << "corvane lists: " << words[2] << " is larger than 64 MB; nothing imported\n";
            return 1;
        }
        const ListStore::ImportResult result =
            store.importText(*kind, QString::fromUtf8(data), addedBy);
        for (const QString& fault : result.faults)
            err << words[2] << ": " << fault << '\n';
        // refused means the store took nothing at all. Line faults have already been printed above
        // it.
        if (!result.refused.isEmpty()) {
            err << "corvane lists: nothing imported: " << result.refused << '\n';
            return 1;
        }
        out << "Imported " << result.imported << " entries into the " << listKindName(*kind) << "; "
            << result.faults.size() << " lines were not entries.\n";
        // Lines that were not entries make the status 1 even though the rest were imported.
        return result.faults.isEmpty() ? 0 : 1;
    }
    // export
    const QString text = store.exportText(*kind);
    // Two words mean no file was given, so the text goes to out.
    if (words.size() == 2) {
        out << text;
        return 0;
    }
    QFile file(words[2]);
    // Truncate keeps a shorter export from leaving old bytes at the end. write returns -1 on
    // failure, and flush makes an error in writing out the buffer show up here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
        !file.flush()) {
        err << "corvane lists: " << words[2] << " cannot be written: " << file.errorString()
            << '\n';
        return 1;
    }
    return 0;
}
