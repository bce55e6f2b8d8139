#pragma once

#include <QString>

class IniStore;

// Sizes of the main window and its three panes, in twips (1/1440 inch).
struct PaneSizes
{
    int formHeight = 0, channelHeight = 0, sendHeight = 0, chatHeight = 0;
    int formWidth = 0, channelWidth = 0, sendWidth = 0, chatWidth = 0;

    bool operator==(const PaneSizes&) const = default;
};

// What the main window takes from the settings file at start-up.
struct Layout
{
    QString caption;         // [Form] Caption, the window title
    QString identityVersion; // [Properties] Version
    QString identityCreator; // [Properties] Creator
    PaneSizes sizes;
};

// The designed sizes, stored into the file the first time they are missing.
PaneSizes defaultPaneSizes();

// Largest size taken from the file; anything above (or zero, negative, not a number) falls
// back to the designed size for this run, and the file is left as it is.
inline constexpr int MaxTwips = 144000;

// Reads the layout and identity keys, storing each missing or empty size's default at once.
Layout loadLayout(IniStore& store);
// The title and identity keys alone; nothing is written and the sizes are left empty.
Layout loadIdentity(const IniStore& store);
