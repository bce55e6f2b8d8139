/*
 * Applies the store's lists to the channel: it decides who is safe or a master, bans banlisted
 * users through the outgoing queue, and obeys list commands given after the trigger. Every list
 * lookup goes through m_store and answers as if the lists were empty while no store is set.
 * processCommand splits the words and checks the speaker with isMaster. It then either searches
 * with find, hands an add to addCommand, or passes a del to the store, and each time it replies
 * with one whisper. Ban and whisper lines have their free text cut by fitted, so that the text
 * fits in what OutgoingQueue::MaxLineBytes leaves after the head.
 */
#include "moderation/ListModeration.h"

#include "client/UserName.h"
#include "console/ChatConsole.h"
#include "console/OutgoingQueue.h"
#include "lists/ListStore.h"
#include "moderation/BanCount.h"
#include "moderation/Screening.h"
#include "roster/UserListModel.h"
#include "settings/DialogSettings.h"

#include <QRegularExpression>

namespace {

// At most maxBytes of UTF-8, cut at a character; controls become blanks.
QString fitted(const QString& text, int maxBytes)
{
    QString out;
    int bytes = 0;
    for (QChar c : text) {
        if (c.isHighSurrogate() || c.isLowSurrogate())
            c = u'?';
        // A line break or tab in the text becomes a blank, so it cannot split the outgoing line.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u' ';
        // Counts bytes as UTF-8 encodes each QChar: below 0x80 one byte, below 0x800 two,
        // otherwise three. Surrogates were already turned into '?', so no character needs four.
        // Example: with maxBytes 3, "aé" takes 1 + 2 bytes and fits, while "aéb" stops before the
        // b.
        const int size = c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3;
        // Stops at the first character that does not fit, so the result is always a prefix of the
        // cleaned text; a maxBytes of 0 gives an empty string.
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        out += c;
    }
    return out;
}

int utf8Size(const QString& text)
{
    return int(text.toUtf8().size());
}

QString describe(const ListEntry& entry)
{
    // Reads as "<list name> <pattern> until <time> UTC (<reason>)", with the expiry and reason
    // parts only when present; used for the find reply.
    QString text = listKindName(entry.kind) + u' ' + entry.pattern;
    if (entry.expiresAt)
        text += QStringLiteral(" until ") +
                entry.expiresAt->toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm")) +
                QStringLiteral(" UTC");
    if (!entry.reason.isEmpty())
        text += QStringLiteral(" (") + entry.reason + u')';
    return text;
}

} // namespace

ListModeration::ListModeration(LiveSettings& settings, const SessionFacts& facts,
                               OutgoingQueue& queue, BanCount& banCount, UserListModel& users)
    : m_settings(settings), m_facts(facts), m_queue(queue), m_banCount(banCount), m_users(users)
{
}

bool ListModeration::isConfiguredMaster(const QString& name) const
{
    // Exact, case-sensitive comparison with the configured name; an empty name never matches, even
    // when no master is configured.
    return !name.isEmpty() && (name == m_settings.setup().master());
}

bool ListModeration::isSafe(const QString& name) const
{
    if (!m_store)
        return false;
    // The master as configured is safe whatever the letter case, as the protection rules
    // spare them; obeying them stays with the name as configured.
    const QString master = m_settings.setup().master();
    // The bot's own name and the configured master are spared before the safelist is consulted,
    // both through UserName::same rather than ==.
    if (isOwnName(name, m_facts.uniqueName) || (!master.isEmpty() && UserName::same(name, master)))
        return true;
    return m_store->list(ListKind::Safelist).match(name, QDateTime::currentDateTimeUtc());
}

bool ListModeration::isMaster(const QString& name) const
{
    if (isConfiguredMaster(name))
        return true;
    if (!m_store || name.isEmpty())
        return false;
    // A master is one account, named exactly (letter case aside).
    return m_store->list(ListKind::Masters).find(name) != nullptr;
}

QStringList ListModeration::phrases() const
{
    QStringList texts;
    if (!m_store)
        return texts;
    for (const ListEntry& entry : m_store->list(ListKind::Phrases).entries())
        texts << entry.pattern;
    // Sorted without regard to letter case, so successive results are equal when only the store's
    // order changed.
    texts.sort(Qt::CaseInsensitive);
    return texts;
}

QString ListModeration::banLine(const QString& name, const QString& reason)
{
    const QString head = QStringLiteral("/ban ") + name + u' ';
    // A reason made only of blanks counts as none.
    const QString why = reason.trimmed().isEmpty() ? QStringLiteral("Banlist") : reason.trimmed();
    // qMax keeps the budget at zero when the head alone reaches the limit; the reason is then
    // dropped and the head goes out uncut. Example: the head "/ban Bob " is 9 bytes, so the reason
    // may use MaxLineBytes minus 9.
    return head + fitted(why, qMax(0, OutgoingQueue::MaxLineBytes - utf8Size(head)));
}

QString ListModeration::whisperLine(const QString& name, const QString& text)
{
    const QString head = QStringLiteral("/w ") + name + u' ';
    return head + fitted(text, qMax(0, OutgoingQueue::MaxLineBytes - utf8Size(head)));
}

bool ListModeration::screenBanlist(const QString& name)
{
    // Safe users are skipped before the lookup, so a safelisted name that is also on the banlist
    // returns false, as if not named.
    if (!m_store || isSafe(name))
        return false;
    const ListEntry* entry =
        m_store->list(ListKind::Banlist).match(name, QDateTime::currentDateTimeUtc());
    if (!entry)
        return false;
    const ListEntry matched = *entry; // recordMatch replaces the entry
    // Still returns true for a name that cannot be sent, because the banlist did name the user;
    // the console is told instead.
    if (!isSendableName(name)) {
        reportUnsendableName(m_console, name, 1);
        return true;
    }
    // The entry's match count grows only when the queue accepts the line, so a refused line leaves
    // it unchanged.
    if (OutgoingQueue::accepted(
            m_queue.queueSend(banLine(name, matched.reason), OutgoingQueue::Origin::Moderation)))
        m_store->recordMatch(ListKind::Banlist, matched.pattern); // counted once on the wire
    return true;
}

int ListModeration::screenPresent()
{
    if (!m_store || m_store->list(ListKind::Banlist).isEmpty())
        return 0;
    // The names first: a line that goes out may change the list.
    QStringList names;
    for (int row = 0; row < m_users.count(); ++row)
        names << m_users.text(row);
    int named = 0;
    for (const QString& name : std::as_const(names))
        named += screenBanlist(name) ? 1 : 0;
    return named;
}

void ListModeration::whisper(const QString& name, const QString& text)
{
    // A name that cannot be sent gets no whisper and, unlike a ban, no console report.
    if (isSendableName(name))
        m_queue.queueSend(whisperLine(name, text), OutgoingQueue::Origin::Master);
}

QString ListModeration::addCommand(int kindValue, const QString& speaker, const QStringList& words)
{
    // words holds the command at 0, the action at 1 and the pattern at 2; m_store is not checked
    // here because processCommand has already returned without one.
    const ListKind kind = ListKind(kindValue);
    ListEntry entry;
    entry.kind = kind;
    entry.pattern = words.value(2);
    entry.addedBy = speaker;
    int reasonFrom = 3;
    // Only the banlist takes a duration, and only when word 3 looks like one; otherwise word 3
    // starts the reason. Example: "banlist add spam* <duration> too many links" sets an expiry and
    // the reason "too many links".
    if (kind == ListKind::Banlist && ListRules::looksLikeDuration(words.value(3))) {
        QString fault;
        const std::optional<qint64> seconds = ListRules::parseDurationSeconds(words[3], &fault);
        // A word that looks like a duration but fails to parse refuses the whole add, rather than
        // being taken as reason text.
        if (!seconds)
            return QStringLiteral("Not added: ") + fault + u'.';
        entry.expiresAt = QDateTime::currentDateTimeUtc().addSecs(*seconds);
        reasonFrom = 4;
    }
    // Other lists keep no reason; by this point their words number exactly three.
    if (kind == ListKind::Banlist)
        entry.reason = words.mid(reasonFrom).join(u' ');
    if (const QString fault = m_store->add(entry); !fault.isEmpty())
        return QStringLiteral("Not added: ") + fault + u'.';
    QString done = QStringLiteral("Added %1 to the %2").arg(entry.pattern, listKindName(kind));
    if (entry.expiresAt)
        done += QStringLiteral(" for ") + words[3];
    if (!entry.reason.isEmpty())
        done += QStringLiteral(": ") + entry.reason;
    return done + u'.';
}

bool ListModeration::processCommand(const QString& name, const QString& text)
{
    // Text without the trigger, and any text while the trigger is empty, is left to the other
    // handlers.
    if (!m_store || m_facts.trigger.isEmpty() || !text.startsWith(m_facts.trigger))
        return false;
    QStringList words = text.mid(m_facts.trigger.size()).split(u' ', Qt::SkipEmptyParts);
    const QString command = words.value(0).toLower();
    ListKind kind = ListKind::Safelist; // each list command sets it; "find" uses none
    if (command == QLatin1String("safelist"))
        kind = ListKind::Safelist;
    else if (command == QLatin1String("banlist"))
        kind = ListKind::Banlist;
    else if (command == QLatin1String("master"))
        kind = ListKind::Masters;
    else if (command == QLatin1String("phrase"))
        kind = ListKind::Phrases;
    else if (command != QLatin1String("find"))
        return false;
    // A known command from someone who is not a master also returns false and gets no reply, as if
    // it were ordinary talk.
    if (!isMaster(name))
        return false;

    if (command == QLatin1String("find")) {
        if (words.size() != 2) {
            whisper(name, QStringLiteral("Usage: find <name>"));
            return true;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList found;
        // The phrases list is skipped; each other list reports every entry that matches the name
        // at the current UTC time.
        for (ListKind each : AllListKinds) {
            if (each == ListKind::Phrases)
                continue;
            for (const ListEntry& entry : m_store->list(each).matches(words[1], now))
                found << describe(entry);
        }
        whisper(name, found.isEmpty()
                          ? words[1] + QStringLiteral(" is on no list.")
                          : words[1] + QStringLiteral(": ") + found.join(QStringLiteral("; ")));
        return true;
    }

    const QString action = words.value(1).toLower();
    // Example with trigger "!": "!phrase add buy  now cheap" splits into five words. rest is
    // "phrase add buy  now cheap", the regex skips "phrase add ", and words becomes phrase, add,
    // "buy  now cheap", with the double blank kept.
    if (kind == ListKind::Phrases && words.size() > 3) {
        // A phrase is the rest of the line, its blanks inside kept as said.
        static const QRegularExpression twoWords(QStringLiteral("^ *[^ ]+ +[^ ]+ +"));
        const QString rest = text.mid(m_facts.trigger.size());
        words = {words[0], words[1], rest.mid(twoWords.match(rest).capturedLength()).trimmed()};
    }
    const QString usage =
        kind == ListKind::Banlist
            ? QStringLiteral("Usage: banlist add <pattern> [<duration>] [<reason>] | "
                             "banlist del <pattern>")
            : QStringLiteral("Usage: %1 add|del <%2>")
                  .arg(command, kind == ListKind::Masters   ? QStringLiteral("name")
                                : kind == ListKind::Phrases ? QStringLiteral("text")
                                                            : QStringLiteral("pattern"));
    // The action must be add or del, a pattern must follow, only a banlist add may carry more than
    // three words, and a del always takes exactly three.
    if ((action != QLatin1String("add") && action != QLatin1String("del")) || words.size() < 3 ||
        (kind != ListKind::Banlist && words.size() != 3) ||
        (action == QLatin1String("del") && words.size() != 3)) {
        whisper(name, usage);
        return true;
    }
    // Masters added to the list cannot change the masters list; only the name in the settings can.
    if (kind == ListKind::Masters && !isConfiguredMaster(name)) {
        whisper(name, QStringLiteral("Only the configured master may change the masters."));
        return true;
    }
    if (action == QLatin1String("add")) {
        // Users present that a new banlist entry names are banned as the store reports the
        // change (see Bot), like a change made by another bot.
        whisper(name, addCommand(int(kind), name, words));
        return true;
    }
    if (const QString fault = m_store->remove(kind, words[2]); !fault.isEmpty())
        whisper(name, QStringLiteral("Not removed: ") + fault + u'.');
    else
        whisper(name, QStringLiteral("Removed %1 from the %2.").arg(words[2], listKindName(kind)));
    return true;
}
