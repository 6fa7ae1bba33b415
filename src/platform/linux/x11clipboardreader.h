#pragma once

#include "clipboardservice.h"

#include <chrono>
#include <optional>

// Reads every format of the CLIPBOARD selection (or another one, by its atom name) over a connection of its own, so it
// runs on any thread and its waits never touch Qt's connection (QClipboard waits up to 5 s per conversion on the GUI
// thread, twice). The owner lists its formats within `idle`, or counts as hung (none). A format may take until
// `overall` to answer (a program renders a large image first), and an incremental transfer lives as long as each piece
// comes within `idle`, whatever its size. A format that comes too late is left out and the formats read are kept; none
// when no format came. Text arrives as "text/plain" (UTF-8) whichever text targets were offered. When PNG is offered,
// only it is read of the images: putting the decoded image back offers every image format again.
std::optional<ClipboardContent> readX11Clipboard(
    std::chrono::milliseconds idle, std::chrono::milliseconds overall, const char *selection = "CLIPBOARD");
