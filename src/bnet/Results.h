#pragma once

#include <QObject>

namespace bnet {
Q_NAMESPACE

// The outcomes a logon reports, by the numbers the bot's events have always carried.

// What the version and CD-key check (BNLS's half and SID_AUTH_CHECK) came to.
enum class VersionCheckResult : int
{
    Accepted = 0,
    VersionRefused = 1,
    KeyInvalid = 2,
    BnlsCannotCheck = 3, // BNLS could not run the check for this game version
    KeyForOtherGame = 4,
    KeyBanned = 5,
    KeyInUse = 6,
};
Q_ENUM_NS(VersionCheckResult)

// Steps and refusals of the password logon.
enum class LogonResult : int
{
    NoAccount = 0, // no such account, and creating it failed
    WrongPassword = 1,
    LoggedOn = 2,
    CreatingAccount = 3,
    AccountCreated = 4,
};
Q_ENUM_NS(LogonResult)

// The answer to BNLS_AUTHORIZE: a BNLS server that does not know the bot id still serves.
enum class BnlsAuthResult : int
{
    Authorized = -1,
    Anonymous = 0,
};
Q_ENUM_NS(BnlsAuthResult)

// Why BNLS would not prepare the logon.
enum class BnlsRejection : int
{
    BadKey = 1,
    ProductUnsupported = 2,
    VersionUnchecked = 3, // BNLS cannot check this game version
};
Q_ENUM_NS(BnlsRejection)

} // namespace bnet
