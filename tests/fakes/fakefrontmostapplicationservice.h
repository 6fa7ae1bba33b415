/*
 * A frontmost-application service the test drives: it reports `frontmost`, records every
 * activation, and makes the activated application frontmost only while `activationSucceeds` is
 * set.
 */
#pragma once

#include "platform/frontmostapplication.h"

#include <QList>

class FakeFrontmostApplicationService : public FrontmostApplicationService
{
    Q_OBJECT
public:
    using FrontmostApplicationService::FrontmostApplicationService;

    std::optional<RunningApplication> frontmostApplication() const override
    {
        ++frontmostCalls;
        return frontmost;
    }
    bool activate(const RunningApplication &application) override
    {
        activations.append(application);
        if (activationSucceeds) {
            frontmost = application;
        }
        return activationSucceeds;
    }
    bool isActive(const RunningApplication &application) const override
    {
        /* Matches on window id alone; with no frontmost application, nothing counts as active. */
        return frontmost && frontmost->windowId == application.windowId;
    }

    std::optional<RunningApplication> frontmost;
    bool activationSucceeds = true;
    QList<RunningApplication> activations;
    /* Mutable so the const query can still count its calls. */
    mutable int frontmostCalls = 0;
};
