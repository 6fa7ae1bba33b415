#pragma once

#include "clipboardservice.h"

#include <chrono>
#include <optional>

// Reads every format of the CLIPBOARD selection (or another one, by its atom name) over a connection of its own, so it
// runs on any thread and its waits never touch Qt's connection (QClipboard waits up to 5 s per conversion on the GUI
// thread, twice). Each answer of the owner must come within `idle`, the whole read within `overall`; otherwise none
// (the owner hung, or a transfer crawled). Text arrives as "text/plain" (UTF-8) whichever text targets were offered.
// When PNG is offered, only it is read of the images: putting the decoded image back offers every image format again.
std::optional<ClipboardContent> readX11Clipboard(
    std::chrono::milliseconds idle, std::chrono::milliseconds overall, const char *selection = "CLIPBOARD");
