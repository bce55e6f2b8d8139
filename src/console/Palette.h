#pragma once

#include <QColor>
#include <QtGlobal>

// A colour as the bot passes it around: 0x00BBGGRR, red in the low byte.
using Colour = quint32;

inline QColor toQColor(Colour c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

inline Colour fromQColor(const QColor& c)
{
    return Colour(c.red()) | (Colour(c.green()) << 8) | (Colour(c.blue()) << 16);
}

// Every colour the bot shows, in one place.
namespace Palette {
inline constexpr Colour White = 0x00FFFFFF;
inline constexpr Colour Green = 0x0000FF00;
inline constexpr Colour Red = 0x000000FF;
inline constexpr Colour Yellow = 0x0000FFFF;
inline constexpr Colour LightOrange = 0x0080C0FF;
inline constexpr Colour Grey = 0x00808080;
inline constexpr Colour Cyan = 0x00FFFF00;
inline constexpr Colour LightBlue = 0x00FF8080;
inline constexpr Colour EmoteYellow = 0x0001FFFF; // blue is 1, not 0
inline constexpr Colour Black = 0x00000000;
} // namespace Palette
