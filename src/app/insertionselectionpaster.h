#pragma once

#include "text/selectionpaster.h"

#include <QPointer>

class AccessibilityManager;

// The Services rewrite puts its result back through the insertion layer's paste rules: only
// into the target window, after the keys of the shortcut that ran the command are up, and
// with the user's clipboard restored afterwards.
class InsertionSelectionPaster : public SelectionPaster
{
public:
    explicit InsertionSelectionPaster(AccessibilityManager *insertion);

    QCoro::Task<QString> pasteOver(QString text, RunningApplication target) override;

private:
    QPointer<AccessibilityManager> m_insertion;
};
