#pragma once

#include "text/dictionaryentry.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class DictionaryManager;
Q_MOC_INCLUDE("text/dictionarymanager.h")

// The dictionary page's rows: the store's entries that match the search text, in the store's
// order, kept current as the store changes. Every change goes through the store.
class DictionaryPageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged FINAL)
    // The store holds at least one entry, whatever the search shows.
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY countChanged FINAL)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
    Q_PROPERTY(QString importResultMessage READ importResultMessage NOTIFY importResultMessageChanged FINAL)
    Q_PROPERTY(QString importDialogTitle READ importDialogTitle CONSTANT FINAL)
    Q_PROPERTY(QString exportDialogTitle READ exportDialogTitle CONSTANT FINAL)
    Q_PROPERTY(QString defaultExportFileName READ defaultExportFileName CONSTANT FINAL)
    // The entries' store; the page shows none while it is null.
    Q_PROPERTY(DictionaryManager *store READ store WRITE setStore NOTIFY storeChanged FINAL)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TriggerRole,
        ReplacementRole,
        IsEnabledRole,
    };
    Q_ENUM(Role)

    static inline const QString noNewEntriesMessage = u"No new entries to import (all duplicates or invalid file)."_qs;

    // The view sets the store; it must outlive the model.
    explicit DictionaryPageModel(QObject *parent = nullptr);
    explicit DictionaryPageModel(DictionaryManager *store, QObject *parent = nullptr);

    DictionaryManager *store() const;
    void setStore(DictionaryManager *store);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString searchText() const;
    void setSearchText(const QString &text);
    bool hasEntries() const;
    QString importResultMessage() const;
    static QString importDialogTitle();
    static QString exportDialogTitle();
    static QString defaultExportFileName();

    // Imports the chosen file; an empty URL is a cancelled dialog. Returns the message shown.
    Q_INVOKABLE QString importFrom(const QUrl &url);
    // folder: the one the dialog showed, for a name that came back without one.
    Q_INVOKABLE void exportTo(const QUrl &url, const QUrl &folder = {}) const;
    // Switches the stored entry with this id, so an edit made since the row was drawn stays.
    Q_INVOKABLE void toggleEnabled(const QString &id);
    Q_INVOKABLE void deleteEntry(const QString &id);
    // A new entry when `id` is empty, else the stored entry with that id keeps its switch.
    Q_INVOKABLE void saveEntry(const QString &id, const QString &trigger, const QString &replacement);
    Q_INVOKABLE static bool canSave(const QString &trigger, const QString &replacement);

    // Spaces (of any width) and tabs only: a line break is content.
    static QString trimmedField(const QString &text);
    static QString importMessage(int added);
    static QList<DictionaryEntry> filtered(const QList<DictionaryEntry> &entries, const QString &searchText);

Q_SIGNALS:
    void searchTextChanged();
    void countChanged();
    void importResultMessageChanged();
    void storeChanged();

private:
    void refresh();

    QPointer<DictionaryManager> m_store;
    QString m_searchText;
    QString m_importResultMessage;
    QList<DictionaryEntry> m_rows;
    bool m_hasEntries = false;
};
