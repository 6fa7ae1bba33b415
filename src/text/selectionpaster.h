#pragma once

#include "platform/frontmostapplication.h"

#include <QCoro/QCoroTask>
#include <QString>

// Puts a rewritten selection back over the selection in the window it came from. The insertion
// layer does it (it sits above this library), so the composition root hands an adapter in.
class SelectionPaster
{
public:
    virtual ~SelectionPaster() = default;
    // Empty when the text was pasted into `target`; otherwise what the user is told: where
    // the text waits instead, or that it is lost.
    virtual QCoro::Task<QString> pasteOver(QString text, RunningApplication target) = 0;
};
