#pragma once

#include <QString>

// The words of a text as every count in the application sees them: pieces between U+0020 spaces.
// Tabs and line breaks do not separate words; empty pieces do not count.
qint64 wordCount(const QString &text);
