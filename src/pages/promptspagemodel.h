#pragma once

#include "core/modeltypes.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SettingsManager;
Q_MOC_INCLUDE("core/settingsmanager.h")

// The custom prompts page: one row per application context in declared order, whether the user
// stored a prompt for it (an entry counts even while disabled), and the page's save and reset.
// Lives on the GUI thread; follows the settings store's prompts as they change.
class PromptsPageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // Where the prompts are stored; every row shows none while it is null.
    Q_PROPERTY(SettingsManager *settings READ settings WRITE setSettings NOTIFY settingsChanged FINAL)

public:
    enum Role {
        ContextIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        IconNameRole,
        DefaultPromptRole,
        HasCustomPromptRole,
        // The first `visibleLogoCount` logos, as {name, imageName, symbol, brandColor}.
        VisibleLogosRole,
        // How many logos the card leaves out; 0 shows no count label.
        HiddenLogoCountRole,
        AllLogosRole,
    };
    Q_ENUM(Role)

    static constexpr int visibleLogoCount = 5;

    // The view sets the settings store; it must outlive the model.
    explicit PromptsPageModel(QObject *parent = nullptr);
    explicit PromptsPageModel(SettingsManager *settings, QObject *parent = nullptr);

    SettingsManager *settings() const;
    void setSettings(SettingsManager *settings);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The stored text for a context, or empty text: what the editor opens with.
    Q_INVOKABLE QString promptText(const QString &contextId) const;
    // {contextId, displayName, iconName, defaultPrompt, allLogos} of one context; empty for an unknown id.
    Q_INVOKABLE QVariantMap context(const QString &contextId) const;
    // Stores the text exactly as typed, enabled.
    Q_INVOKABLE void savePrompt(const QString &contextId, const QString &text);
    // Removes the context's prompt; nothing happens when it has none.
    Q_INVOKABLE void resetPrompt(const QString &contextId);

    // Logos for a view, as the roles give them: the first `limit` (all with -1).
    static QVariantList logoList(const QList<AppLogo> &logos, int limit = -1);
    // How many logos a card leaves out of `total`.
    static int hiddenLogoCount(qsizetype total);

Q_SIGNALS:
    void settingsChanged();

private:
    void promptsChanged();

    QPointer<SettingsManager> m_settings;
};
