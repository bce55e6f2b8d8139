/*
 * Turns each session event of the client into a coloured console line, and stores the name the
 * server logged on under into the shared facts. Each outcome maps to its text and colour through
 * small static tables searched by lookUp, so an outcome absent from its table writes nothing.
 * Version-check outcomes are split over two tables. Plain results print one line. CD-key problems
 * print a green pass segment followed by a red problem segment, and only red text carries the
 * server's extra information.
 */
#include "session/SessionStatus.h"

#include "client/BnetClient.h"
#include "console/ChatConsole.h"

#include <optional>

using namespace Palette;
using Client = BnetClient;

namespace {

// A fixed piece of console text with its colour; text points at a string literal and is read as
// Latin-1 when shown.
struct Line
{
    const char* text;
    Colour colour;
};

// The line each outcome gives; an outcome missing from its table gives none.
template <typename Result, size_t N>
std::optional<Line> lookUp(const std::pair<Result, Line> (&table)[N], Result result)
{
    // Linear scan in table order; the first entry whose key equals the outcome wins, so a later
    // duplicate key would never be shown.
    for (const auto& [key, line] : table)
        if (key == result)
            return line;
    return std::nullopt;
}

const std::pair<Client::BnlsRejection, Line> BnlsRejections[] = {
    {Client::BnlsRejection::BadKey, {"BNLS: Error! Bad CDKey.", Red}},
    {Client::BnlsRejection::ProductUnsupported, {"BNLS: Error! Bad product version.", Red}},
    {Client::BnlsRejection::VersionUnchecked, {"BNLS: Error! Bad BNLS revision.", Red}},
};

// LoggedOn and AccountCreated are green, CreatingAccount yellow, refusals red; any other
// LogonResult value prints nothing.
const std::pair<Client::LogonResult, Line> LogonResults[] = {
    {Client::LogonResult::NoAccount, {"BNET: Login error - account does not exist.", Red}},
    {Client::LogonResult::WrongPassword, {"BNET: Login error - Invalid password.", Red}},
    {Client::LogonResult::LoggedOn, {"BNET: Login successful.", Green}},
    {Client::LogonResult::CreatingAccount, {"BNET: Attempting to create account.", Yellow}},
    {Client::LogonResult::AccountCreated, {"BNET: Account created successfully.", Green}},
};

// A refusal of the version check whose first segment says the version passed names the
// CD-key problem in a second, red segment.
const std::pair<Client::VersionCheckResult, Line> VersionChecks[] = {
    {Client::VersionCheckResult::Accepted, {"BNET: Client version accepted!", Green}},
    {Client::VersionCheckResult::VersionRefused, {"BNET: Version check failed! Bad version.", Red}},
    {Client::VersionCheckResult::BnlsCannotCheck,
     {"BNET: Version check failed! BNLS has not been updated yet.. Try reconnecting in an hour "
      "or two.",
      Red}},
};
const std::pair<Client::VersionCheckResult, Line> KeyProblems[] = {
    {Client::VersionCheckResult::KeyInvalid, {"CDKey invalid!", Red}},
    {Client::VersionCheckResult::KeyForOtherGame, {"Your CD-key is for another game.", Red}},
    {Client::VersionCheckResult::KeyBanned, {"Your CD-key is banned.", Red}},
    {Client::VersionCheckResult::KeyInUse, {"Your CD-key is currently in use.", Red}},
};

} // namespace

// Both references are kept, not copied, so the console and the facts must outlive this object.
SessionStatus::SessionStatus(ChatConsole& console, SessionFacts& facts, QObject* parent)
    : QObject(parent), m_console(console), m_facts(facts)
{
}

void SessionStatus::showBnlsConnecting()
{
    m_console.addChat(QStringLiteral("BNLS Connecting."), Yellow);
}

void SessionStatus::showBnlsConnected()
{
    m_console.addChat(QStringLiteral("BNLS Connected!"), Green);
}

void SessionStatus::showBnetConnecting()
{
    m_console.addChat(QStringLiteral("BNET Connecting..."), Green);
}

void SessionStatus::showBnetConnected()
{
    m_console.addChat(QStringLiteral("BNET Connected!"), Green);
}

void SessionStatus::showBnetDisconnected()
{
    m_console.addChat(QStringLiteral("BNET Disconnected."), Red);
}

// The error's number is for programs; the operator reads the description.
void SessionStatus::showBnetError(int, const QString& description)
{
    m_console.addChat(QStringLiteral("BNET ERROR: ") + description, Red);
}

void SessionStatus::showBnlsError(int number, const QString& description)
{
    // Example: number 7 with description "busy" gives "BNLS: Error 7: busy" in red.
    m_console.addChat(QStringLiteral("BNLS: Error ") + QString::number(number) +
                          QStringLiteral(": ") + description,
                      Red);
}

void SessionStatus::showBnlsAuthorization(BnetClient::BnlsAuthResult result)
{
    // Every result other than Authorized is reported as a failure.
    if (result == BnetClient::BnlsAuthResult::Authorized)
        m_console.addChat(QStringLiteral("BNLS Authorization passed!"), Green);
    else
        m_console.addChat(QStringLiteral("BNLS Authorization failed."), Red);
}

void SessionStatus::showBnlsRejection(BnetClient::BnlsRejection reason)
{
    if (const auto line = lookUp(BnlsRejections, reason))
        m_console.addChat(QString::fromLatin1(line->text), line->colour);
}

void SessionStatus::showVersionCheck(BnetClient::VersionCheckResult result, const QString& info)
{
    // What the server added to a refusal (the patch it wants, who holds the key) ends the
    // red text, so the operator need not guess.
    auto withInfo = [&](const char* refusal) {
        const QString text = QString::fromLatin1(refusal);
        // With no extra information the refusal text stands alone, with no empty brackets.
        if (info.isEmpty())
            return text;
        // Example: KeyInUse with info "abc" gives "Your CD-key is currently in use. (in use by
        // abc)"; any other refusal with the same info ends in " (abc)".
        return text + (result == BnetClient::VersionCheckResult::KeyInUse
                           ? QStringLiteral(" (in use by %1)")
                           : QStringLiteral(" (%1)"))
                          .arg(info);
    };
    // VersionChecks is searched first, and only its red entries get the server's information, so
    // an accepted version ignores info. An outcome in neither table writes nothing.
    if (const auto line = lookUp(VersionChecks, result)) {
        m_console.addChat(line->colour == Red ? withInfo(line->text)
                                              : QString::fromLatin1(line->text),
                          line->colour);
    } else if (const auto problem = lookUp(KeyProblems, result)) {
        // Both segments go out in one addChat call: the green pass text without info, the red key
        // problem with it.
        m_console.addChat(QStringLiteral("BNET: Version check passed!"), Green,
                          withInfo(problem->text), problem->colour);
    }
}

void SessionStatus::showLogon(BnetClient::LogonResult result)
{
    if (const auto line = lookUp(LogonResults, result))
        m_console.addChat(QString::fromLatin1(line->text), line->colour);
}

void SessionStatus::loggedOnAs(const QString& uniqueName)
{
    // Only the facts object changes; no console line is written for the logon name.
    m_facts.uniqueName = uniqueName;
}
