#pragma once
// What a real display (Xvfb under ctest) shows of an area once it has stopped changing: a loaded
// machine may take longer than any fixed wait to paint a window.

#include <QImage>
#include <QRect>

class QScreen;

namespace testsupport {

// Pumps the window messages and grabs the area (global coordinates) until two grabs a moment apart
// agree, for at most timeoutMs; the last grab.
QImage SettledScreenGrab(QScreen* screen, const QRect& area, int timeoutMs = 3000);

} // namespace testsupport
