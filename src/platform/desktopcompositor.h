#pragma once

// Whether the desktop composites windows, so translucent window pixels blend with what is
// below. Without a compositor (Xvfb, bare window managers) translucent pixels turn black.
namespace DesktopCompositor
{
bool isRunning();
}
