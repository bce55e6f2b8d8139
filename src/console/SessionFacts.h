#pragma once

#include <QString>

// What the bot says about itself and who it answers to.
struct BotIdentity
{
    QString title;   // the main window's title
    QString version; // IdentityVersion
    QString creator; // IdentityCreator
};

// What the bot is in the current session: one value, owned by the Bot, that the outgoing
// path, the chat display, the status lines and the moderation read (the status lines write
// the name the server gave, the talk screening the trigger).
struct SessionFacts
{
    QString uniqueName; // the name the server logged the bot on as; empty before the logon
    QString trigger;    // the master commands' prefix, from the setup settings
    BotIdentity identity;
};
