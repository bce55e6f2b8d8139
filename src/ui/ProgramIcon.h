#pragma once

#include <QIcon>
#include <QImage>

// The program's icon, drawn here rather than shipped as a file: a dark tile with a speech
// bubble and the silhouette of a crow in it.
namespace ProgramIcon {

QImage render(int size);
QIcon icon();

} // namespace ProgramIcon
