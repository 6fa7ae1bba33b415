/*
 * Keeps the main window's selected page in memory, starting at home, and the permission-step flag,
 * read from the settings store at construction and written back with a sync on each change. QML
 * writes reach setSelection only through selectionFromValue, which tells a deliberate "no page"
 * apart from a value that names no page.
 */
#include "appstate.h"

#include "storedflag.h"

#include <QLoggingCategory>
#include <QSettings>
#include <algorithm>

Q_LOGGING_CATEGORY(lcAppState, "tavlen.core.appstate")

AppState::AppState(QSettings *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_hasCompletedPermissions(storedFlag(store->value(hasCompletedPermissionsKey)).value_or(false))
{ }

std::optional<NavDestination> AppState::selection() const
{
    return m_selection;
}

void AppState::setSelection(std::optional<NavDestination> selection)
{
    // Two empty selections compare equal too, so re-setting the current value emits nothing.
    if (m_selection == selection) {
        return;
    }
    m_selection = selection;
    Q_EMIT selectionChanged();
}

QVariant AppState::selectionValue() const
{
    // Null rather than an invalid QVariant, which is the form setSelectionValue accepts back.
    return m_selection ? QVariant(static_cast<int>(*m_selection)) : QVariant::fromValue(nullptr);
}

std::optional<std::optional<NavDestination>> AppState::selectionFromValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        // "No page" is a valid selection: an engaged outer, an empty inner.
        return std::optional<std::optional<NavDestination>>(std::in_place);
    }
    bool ok = false;
    // A failed toInt returns 0, which could match a destination, so ok is checked together with
    // the search.
    const int number = value.toInt(&ok);
    const auto all = allNavDestinations();
    const auto found = std::find_if(all.begin(), all.end(), [number](NavDestination d) {
        return static_cast<int>(d) == number;
    });
    if (!ok || found == all.end()) {
        return std::nullopt;
    }
    return std::optional<NavDestination>(*found);
}

void AppState::setSelectionValue(const QVariant &value)
{
    const auto selection = selectionFromValue(value);
    if (!selection) {
        qCWarning(lcAppState) << "ignored a selection that names no page:" << value;
        return;
    }
    setSelection(*selection);
}

bool AppState::hasCompletedPermissions() const
{
    return m_hasCompletedPermissions;
}

void AppState::setHasCompletedPermissions(bool completed)
{
    if (m_hasCompletedPermissions == completed) {
        return;
    }
    m_hasCompletedPermissions = completed;
    // Written and synced before the signal, so listeners run after the flag is on disk; an
    // unchanged value writes nothing.
    m_store->setValue(hasCompletedPermissionsKey, completed);
    m_store->sync();
    Q_EMIT hasCompletedPermissionsChanged();
}
