/*
 * Turns the settings file's [Height] and [Width] keys and its title and identity keys into a
 * Layout for the main window. Both loaders read the file once through an IniSnapshot. loadLayout
 * then writes the designed default back for each size the file lacks, while loadIdentity only
 * reads. The sizeKeys table ties each key to its PaneSizes field through a member pointer, so
 * reading, defaults and writing all follow one order.
 */
#include "settings/Layout.h"

#include "settings/IniStore.h"

#include <array>

PaneSizes defaultPaneSizes()
{
    PaneSizes s;
    s.formHeight = 6120;
    s.channelHeight = 4695;
    s.sendHeight = 285;
    s.chatHeight = 4695;
    s.formWidth = 8520;
    s.channelWidth = 2055;
    s.sendWidth = 8175;
    s.chatWidth = 6015;
    return s;
}

namespace {

struct SizeKey
{
    const char* section;
    const char* key;
    // A pointer to member, so that one loop can read or assign any of the eight PaneSizes fields.
    int PaneSizes::*field;
};

// The order in which the sizes are read and their defaults stored.
constexpr std::array<SizeKey, 8> sizeKeys{{
    {"Height", "Form", &PaneSizes::formHeight},
    {"Height", "Channel", &PaneSizes::channelHeight},
    {"Height", "Send", &PaneSizes::sendHeight},
    {"Height", "Chat", &PaneSizes::chatHeight},
    {"Width", "Form", &PaneSizes::formWidth},
    {"Width", "Channel", &PaneSizes::channelWidth},
    {"Width", "Send", &PaneSizes::sendWidth},
    {"Width", "Chat", &PaneSizes::chatWidth},
}};

// A stored size is decimal text; the window takes it rounded to whole twips.
int usableSize(const QString& text, int fallback)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // `!(value >= 1.0)` also turns away NaN, since every comparison with NaN is false. For
    // example, "0.4" and "200000" both give the fallback.
    if (!ok || !(value >= 1.0) || value > MaxTwips)
        return fallback;
    // Adding 0.5 before truncating rounds half up, which holds because value lies between 1 and
    // MaxTwips: 1234.5 becomes 1235.
    return static_cast<int>(value + 0.5);
}

} // namespace

namespace {

Layout identityFrom(const IniSnapshot& file)
{
    Layout layout;
    layout.caption = file.readIni(QStringLiteral("Form"), QStringLiteral("Caption"));
    layout.identityVersion = file.readIni(QStringLiteral("Properties"), QStringLiteral("Version"));
    layout.identityCreator = file.readIni(QStringLiteral("Properties"), QStringLiteral("Creator"));
    return layout;
}

} // namespace

Layout loadIdentity(const IniStore& store)
{
    return identityFrom(store.snapshot());
}

Layout loadLayout(IniStore& store)
{
    const PaneSizes defaults = defaultPaneSizes();
    const IniSnapshot file = store.snapshot();
    // All eight values come from the one snapshot taken before any write, so the writes below do
    // not change what is read.
    std::array<QString, 8> stored;
    for (size_t i = 0; i < sizeKeys.size(); ++i)
        stored[i] =
            file.readIni(QLatin1String(sizeKeys[i].section), QLatin1String(sizeKeys[i].key));

    Layout layout = identityFrom(file);

    for (size_t i = 0; i < sizeKeys.size(); ++i) {
        const int fallback = defaults.*(sizeKeys[i].field);
        // Only an empty value, missing or stored empty, is written back, and each writeIni
        // rewrites the file. A present but unusable value leaves the file alone and falls back
        // only for this run.
        if (stored[i].isEmpty()) {
            // The default is used whether or not it could be stored.
            store.writeIni(QLatin1String(sizeKeys[i].section), QLatin1String(sizeKeys[i].key),
                           QString::number(fallback));
            layout.sizes.*(sizeKeys[i].field) = fallback;
        } else {
            layout.sizes.*(sizeKeys[i].field) = usableSize(stored[i], fallback);
        }
    }
    return layout;
}
