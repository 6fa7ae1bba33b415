#pragma once

// The dictation module; its types register themselves with QML_ELEMENT.
