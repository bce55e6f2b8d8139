#pragma once

#include <QObject>
#include <QString>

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

// How a session ended, raised once as its last event: whether another try can help.
enum class SessionEnd : int
{
    Closed,  // close() was called
    Lost,    // the connection closed or failed, a step timed out, the connection went silent,
             // or a server sent what the client cannot read: another try may well succeed
    Flooded, // lost after the server's flood notice: another try helps, but not soon
    Refused, // a refusal another try cannot change: account, password, CD key, game version,
             // an explicit refusal of BNLS, settings the client cannot use
};
Q_ENUM_NS(SessionEnd)

// What became of a line handed to sendLine.
struct SendResult
{
    enum class Status
    {
        Sent,         // on its way to the server
        NotInChannel, // no session in chat: nothing was sent
        Refused,      // the client would not send it (after the server's flood notice)
    };
    Status status = Status::Sent;
    QString reason; // for a line not sent: why, in words for the operator
    // For a line sent: the text as it went on the wire, after sendLine cleaned and cut it.
    QString text;
    bool sent() const { return status == Status::Sent; }
};

} // namespace bnet
