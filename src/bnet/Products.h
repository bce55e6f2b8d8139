#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <span>

namespace bnet {

// The games that log on to Battle.net chat, in the one table the component, the bot and the
// local server read.
struct Product
{
    const char* code;          // as people write it, "STAR"
    const char* wire;          // as SID_AUTH_INFO carries it, "RATS"
    quint32 bnlsId;            // BNLS product id
    int keyCount;              // CD keys the logon needs
    bool utf8;                 // chat text encoding: UTF-8, else ISO-8859-1
    bool nlsLogon;             // the server asks for logon type 2 (WarCraft III)
    const char* publicChannel; // what a first join asks for: the game's public channel
    bool chatClient;           // ChatClient can log on with it
};

std::span<const Product> products();
// nullptr when the code (human form, "STAR") names no product of the table.
const Product* productByCode(QByteArrayView code);
const Product* productByBnlsId(quint32 bnlsId);

} // namespace bnet
