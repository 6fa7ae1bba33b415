/*
 * Presents the fixed list of customizable application contexts as QML rows, in the order
 * allCustomizableAppContexts gives. Every role but HasCustomPromptRole comes from the context
 * alone; that one reads the settings store, so a customPromptsChanged from it, or a new store,
 * re-announces that role on every row. context builds a one-row map from the same data roles, and
 * save and reset pass straight to the store.
 */
#include "promptspagemodel.h"

#include "core/replacepeer.h"
#include "core/settingsmanager.h"

#include <algorithm>

namespace
{
// rowCount, data and context all read through here, so row numbers and lookups agree.
std::span<const CustomizableAppContext> contexts()
{
    return allCustomizableAppContexts();
}
}

PromptsPageModel::PromptsPageModel(QObject *parent) : PromptsPageModel(nullptr, parent)
{ }

PromptsPageModel::PromptsPageModel(SettingsManager *settings, QObject *parent) : QAbstractListModel(parent)
{
    setSettings(settings);
}

SettingsManager *PromptsPageModel::settings() const
{
    return m_settings;
}

void PromptsPageModel::setSettings(SettingsManager *settings)
{
    if (!replacePeer(m_settings, settings, this)) {
        return;
    }
    if (m_settings) {
        connect(m_settings, &SettingsManager::customPromptsChanged, this, &PromptsPageModel::promptsChanged);
    }
    promptsChanged();
    Q_EMIT settingsChanged();
}

void PromptsPageModel::promptsChanged()
{
    // Only the custom-prompt flag can change, so one dataChanged for that single role over rows 0
    // to rowCount() - 1 is enough.
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), { HasCustomPromptRole });
}

int PromptsPageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(contexts().size());
}

QVariant PromptsPageModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and any with a parent, since the list is flat.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const CustomizableAppContext context = contexts()[index.row()];
    const QString id = rawValue(context);
    switch (role) {
    case ContextIdRole:
        return id;
    case DisplayNameRole:
        return displayName(context);
    case IconNameRole:
        return iconName(context);
    case DefaultPromptRole:
        return defaultPrompt(context);
    case HasCustomPromptRole:
        return m_settings && m_settings->customPrompts().contains(id);
    case VisibleLogosRole:
        return logoList(appLogos(context), visibleLogoCount);
    case HiddenLogoCountRole:
        return hiddenLogoCount(appLogos(context).size());
    case AllLogosRole:
        return logoList(appLogos(context));
    }
    return {};
}

QHash<int, QByteArray> PromptsPageModel::roleNames() const
{
    return {
        { ContextIdRole, "contextId" },
        { DisplayNameRole, "displayName" },
        { IconNameRole, "iconName" },
        { DefaultPromptRole, "defaultPrompt" },
        { HasCustomPromptRole, "hasCustomPrompt" },
        { VisibleLogosRole, "visibleLogos" },
        { HiddenLogoCountRole, "hiddenLogoCount" },
        { AllLogosRole, "allLogos" },
    };
}

QString PromptsPageModel::promptText(const QString &contextId) const
{
    if (!m_settings) {
        return {};
    }
    return m_settings->customPrompts().value(contextId).customPrompt;
}

QVariantMap PromptsPageModel::context(const QString &contextId) const
{
    const auto context = customizableAppContextFromRaw(contextId);
    if (!context) {
        return {};
    }
    const auto all = contexts();
    // Finds the context's row in the same span the rows use, so the map matches what that row's
    // roles return.
    const int row = int(std::find(all.begin(), all.end(), *context) - all.begin());
    QVariantMap map;
    for (const int role : { ContextIdRole, DisplayNameRole, IconNameRole, DefaultPromptRole, AllLogosRole }) {
        // Keys come from roleNames, so the map's names are the same as the list's role names.
        map.insert(QString::fromLatin1(roleNames().value(role)), data(index(row), role));
    }
    return map;
}

void PromptsPageModel::savePrompt(const QString &contextId, const QString &text)
{
    // An id that names no context is ignored; resetPrompt does no such check and passes any id to
    // the store.
    if (m_settings && customizableAppContextFromRaw(contextId)) {
        m_settings->setCustomPrompt(contextId, text, true);
    }
}

void PromptsPageModel::resetPrompt(const QString &contextId)
{
    if (m_settings) {
        m_settings->removeCustomPrompt(contextId);
    }
}

int PromptsPageModel::hiddenLogoCount(qsizetype total)
{
    // 7 logos with 5 visible give 2; 3 logos give 0 rather than -2.
    return std::max(0, int(total) - visibleLogoCount);
}

QVariantList PromptsPageModel::logoList(const QList<AppLogo> &logos, int limit)
{
    QVariantList list;
    for (const AppLogo &logo : logos) {
        // The check runs before each append, so a limit of 0 yields an empty list and -1 never
        // stops early.
        if (limit >= 0 && list.size() >= limit) {
            break;
        }
        list.append(QVariantMap {
            { u"name"_qs, logo.name },
            { u"imageName"_qs, logo.imageName },
            { u"symbol"_qs, logo.sfSymbolFallback },
            { u"brandColor"_qs, colorFromHex(logo.brandColorHex) },
        });
    }
    return list;
}
