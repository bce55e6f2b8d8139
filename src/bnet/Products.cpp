#include "Products.h"

namespace bnet {
namespace {

// clang-format off
constexpr Product Table[] = {
    // code    wire    BNLS  keys  utf8   nls    public channel   client
    {"STAR", "RATS", 0x01, 1,    true,  false, "StarCraft",     true},
    {"SEXP", "PXES", 0x02, 1,    true,  false, "Brood War",     true},
    {"W2BN", "NB2W", 0x03, 1,    false, false, "WarCraft II",   true},
    {"D2DV", "VD2D", 0x04, 1,    false, false, "Diablo II",     true},
    {"D2XP", "PX2D", 0x05, 2,    false, false, "Diablo II",     true},
    // Japanese StarCraft: only the local server takes it.
    {"JSTR", "RTSJ", 0x06, 1,    true,  false, "StarCraft",     false},
    {"WAR3", "3RAW", 0x07, 1,    true,  true,  "WarCraft III",  true},
    {"W3XP", "PX3W", 0x08, 2,    true,  true,  "Frozen Throne", true},
};
// clang-format on

} // namespace

std::span<const Product> products()
{
    return Table;
}

const Product* productByCode(QByteArrayView code)
{
    for (const Product& p : Table)
        if (code == QByteArrayView(p.code))
            return &p;
    return nullptr;
}

const Product* productByBnlsId(quint32 bnlsId)
{
    for (const Product& p : Table)
        if (p.bnlsId == bnlsId)
            return &p;
    return nullptr;
}

} // namespace bnet
