#pragma once

// The onboarding module; its types register themselves with QML_ELEMENT.
