#pragma once

#include <QVariant>
#include <optional>

// A flag as the settings file hands it back: INI stores every bool as text. Only "true" or "1"
// reads as true and "false" or "0" as false (letter case and surrounding blanks aside); anything
// else, a hand-edited "no" included, reads as absent.
std::optional<bool> storedFlag(const QVariant &value);
