#pragma once

#include "frontmostapplication.h"

#include <memory>

class XcbConnection;

// The frontmost application from the window manager's _NET_ACTIVE_WINDOW (EWMH).
class X11FrontmostApplicationService : public FrontmostApplicationService
{
    Q_OBJECT
public:
    explicit X11FrontmostApplicationService(QObject *parent = nullptr);
    ~X11FrontmostApplicationService() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    bool activate(const RunningApplication &application) override;
    bool isActive(const RunningApplication &application) const override;

    // The application a top-level window belongs to; none when the window does not exist.
    std::optional<RunningApplication> applicationOfWindow(quint64 windowId) const;

private:
    quint32 activeWindow() const;

    std::unique_ptr<XcbConnection> m_x;
};
