#pragma once

#include <QIcon>

// The program's icon (app/data/soundsetup.svg, the same picture the desktop
// entry names), from the resource. Drawing it takes Qt's SVG plugin
// (libqt6svg6); without it the icon is empty and the window shows the
// platform's default.
QIcon programIcon();
