/*
 * A login-item service whose status starts as notRegistered. registerApplication() counts each
 * call and switches the status to enabled only while `registrationSucceeds` is set. setStatus()
 * lets a test force any status.
 */
#pragma once

#include "platform/loginitemservice.h"

class FakeLoginItemService : public LoginItemService
{
    Q_OBJECT
public:
    using LoginItemService::LoginItemService;

    Status status() const override
    {
        return m_status;
    }
    bool registerApplication() override
    {
        ++registerCalls;
        if (registrationSucceeds) {
            m_status = Status::enabled;
        }
        return registrationSucceeds;
    }

    void setStatus(Status status)
    {
        m_status = status;
    }

    int registerCalls = 0;
    bool registrationSucceeds = true;

private:
    Status m_status = Status::notRegistered;
};
