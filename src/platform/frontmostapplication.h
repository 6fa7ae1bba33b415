#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

// One application window on the desktop, as the dictation pipeline remembers its target.
struct RunningApplication {
    // The identity the rule tables use: a known Linux identity mapped to its bundle identifier
    // ("firefox" -> "org.mozilla.firefox"), an unknown one passed through as it is.
    QString bundleIdentifier;
    qint64 processIdentifier = 0;
    QString localizedName;
    quint64 windowId = 0; // the top-level window that was active

    bool isValid() const
    {
        return windowId != 0;
    }
    bool operator==(const RunningApplication &) const = default;
};
Q_DECLARE_METATYPE(RunningApplication)

// The frontmost application: which one it is, bringing one to the front, and whether it is.
class FrontmostApplicationService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // None when no window is active (or no window manager runs).
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Asks the window manager to activate the application's window; false when it cannot be asked.
    virtual bool activate(const RunningApplication &application) = 0;
    virtual bool isActive(const RunningApplication &application) const = 0;
};
