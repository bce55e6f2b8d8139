#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>

#include <array>

// The program's icon, drawn here rather than shipped as a file: a dark tile with a speech
// bubble and the silhouette of a crow in it. The build renders the installed icon files
// from this same drawing.
namespace ProgramIcon {

// The sizes the window icon carries and the install provides, in pixels.
inline constexpr std::array<int, 7> Sizes{16, 24, 32, 48, 64, 128, 256};

QImage render(int size);
// The drawing as an SVG document, 256 units square.
QByteArray svg();
QIcon icon();

} // namespace ProgramIcon
