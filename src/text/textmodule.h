#pragma once

// The text module; its types register themselves with QML_ELEMENT.
