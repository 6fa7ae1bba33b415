#pragma once

#include "modeltypes.h"
#include "sharedinstance.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QSettings;

// The small shared UI state: the selected page of the main window and whether the
// permission step is done. Used on the GUI thread only.
class AppState final : public QObject, public SharedInstance<AppState>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A Model::NavDestination as a number, or null for no selection.
    Q_PROPERTY(QVariant selection READ selectionValue WRITE setSelectionValue NOTIFY selectionChanged FINAL)
    Q_PROPERTY(bool hasCompletedPermissions READ hasCompletedPermissions WRITE setHasCompletedPermissions NOTIFY
            hasCompletedPermissionsChanged FINAL)

public:
    static inline const QString hasCompletedPermissionsKey = u"hasCompletedPermissions"_qs;

    // `store` must outlive the state. Reads the stored flag without writing it back.
    explicit AppState(QSettings *store, QObject *parent = nullptr);

    // A selection's QML form (null or a destination's number) read back; nullopt when the
    // value names no page at all.
    static std::optional<std::optional<NavDestination>> selectionFromValue(const QVariant &value);

    std::optional<NavDestination> selection() const;
    void setSelection(std::optional<NavDestination> selection);
    QVariant selectionValue() const;
    // Accepts null/undefined (no selection) or a destination's number; anything else is refused.
    void setSelectionValue(const QVariant &value);

    bool hasCompletedPermissions() const;
    // Persists every change at once.
    void setHasCompletedPermissions(bool completed);

Q_SIGNALS:
    void selectionChanged();
    void hasCompletedPermissionsChanged();

private:
    QSettings *m_store;
    std::optional<NavDestination> m_selection = NavDestination::home;
    bool m_hasCompletedPermissions = false;
};
