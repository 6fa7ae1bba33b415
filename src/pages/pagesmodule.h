#pragma once

// The pages module; its types register themselves with QML_ELEMENT.
