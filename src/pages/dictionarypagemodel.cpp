/*
 * Presents the dictionary store's entries as a flat QML list narrowed by the search text. refresh
 * rebuilds all rows with a model reset whenever the store is replaced, the store emits
 * entriesChanged, or the search text changes. The edit, import and export methods never touch the
 * rows: they pass each change to the store, and the rows follow once the store reports it.
 */
#include "dictionarypagemodel.h"

#include "core/replacepeer.h"
#include "text/dictionarymanager.h"

#include <QDir>
#include <QFileInfo>

DictionaryPageModel::DictionaryPageModel(QObject *parent) : DictionaryPageModel(nullptr, parent)
{ }

DictionaryPageModel::DictionaryPageModel(DictionaryManager *store, QObject *parent) : QAbstractListModel(parent)
{
    setStore(store);
}

DictionaryManager *DictionaryPageModel::store() const
{
    return m_store;
}

void DictionaryPageModel::setStore(DictionaryManager *store)
{
    // Only when replacePeer reports success is the new store connected, the rows rebuilt and
    // storeChanged emitted.
    if (!replacePeer(m_store, store, this)) {
        return;
    }
    if (m_store) {
        connect(m_store, &DictionaryManager::entriesChanged, this, &DictionaryPageModel::refresh);
    }
    refresh();
    Q_EMIT storeChanged();
}

int DictionaryPageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DictionaryPageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const DictionaryEntry &entry = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return entry.idText();
    case TriggerRole:
        return entry.trigger;
    case ReplacementRole:
        return entry.replacement;
    case IsEnabledRole:
        return entry.isEnabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> DictionaryPageModel::roleNames() const
{
    return {
        { IdRole, "entryId" },
        { TriggerRole, "trigger" },
        { ReplacementRole, "replacement" },
        { IsEnabledRole, "isEnabled" },
    };
}

QString DictionaryPageModel::searchText() const
{
    return m_searchText;
}

void DictionaryPageModel::setSearchText(const QString &text)
{
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    Q_EMIT searchTextChanged();
    refresh();
}

bool DictionaryPageModel::hasEntries() const
{
    return m_hasEntries;
}

QString DictionaryPageModel::importResultMessage() const
{
    return m_importResultMessage;
}

QString DictionaryPageModel::importDialogTitle()
{
    return DictionaryManager::importDialogTitle();
}

QString DictionaryPageModel::exportDialogTitle()
{
    return DictionaryManager::exportDialogTitle();
}

QString DictionaryPageModel::defaultExportFileName()
{
    return DictionaryManager::defaultExportFileName();
}

QList<DictionaryEntry> DictionaryPageModel::filtered(const QList<DictionaryEntry> &entries, const QString &searchText)
{
    if (searchText.isEmpty()) {
        return entries;
    }
    // Lower-casing only: no trimming, so a single space is a search of its own.
    const QString needle = searchText.toLower();
    QList<DictionaryEntry> result;
    for (const DictionaryEntry &entry : entries) {
        // Matches either field case-insensitively: searching "Co" finds a trigger "color" or a
        // replacement "ACME Co.".
        if (entry.trigger.toLower().contains(needle) || entry.replacement.toLower().contains(needle)) {
            result.append(entry);
        }
    }
    return result;
}

void DictionaryPageModel::refresh()
{
    const QList<DictionaryEntry> all = m_store ? m_store->entries() : QList<DictionaryEntry>();
    const int oldCount = int(m_rows.size());
    const bool oldHasEntries = m_hasEntries;
    // A reset rather than row inserts or removals, since a new filter can drop or bring back any
    // mix of rows.
    beginResetModel();
    m_rows = filtered(all, m_searchText);
    // hasEntries follows the unfiltered list, so a search with no hits leaves it true.
    m_hasEntries = !all.isEmpty();
    endResetModel();
    // countChanged covers both properties: going from an empty store to one entry hidden by the
    // search keeps 0 rows but flips hasEntries, and still emits.
    if (oldCount != m_rows.size() || oldHasEntries != m_hasEntries) {
        Q_EMIT countChanged();
    }
}

QString DictionaryPageModel::importMessage(int added)
{
    if (added < 1) {
        return noNewEntriesMessage;
    }
    // 1 gives "Imported 1 new entry." and 3 gives "Imported 3 new entries."; zero or a negative
    // count returns noNewEntriesMessage instead.
    return u"Imported "_qs + QString::number(added) + u" new entr"_qs + (added == 1 ? u"y"_qs : u"ies"_qs) + u"."_qs;
}

QString DictionaryPageModel::importFrom(const QUrl &url)
{
    // No store or an empty URL counts as nothing added, so a cancelled dialog also shows
    // noNewEntriesMessage.
    const int added = (m_store && !url.isEmpty()) ? m_store->importFromFile(url) : 0;
    m_importResultMessage = importMessage(added);
    Q_EMIT importResultMessageChanged();
    return m_importResultMessage;
}

void DictionaryPageModel::exportTo(const QUrl &url, const QUrl &folder) const
{
    // Failures are silent: the page shows nothing after an export.
    if (!m_store || url.isEmpty()) {
        return;
    }
    // Qt 6.4's own save dialog leaves its name field empty whatever name is proposed; accepted
    // as it is, the name comes back as ".json" alone: write the proposed name in the folder shown.
    const QUrl resolved = folder.isLocalFile() ? QUrl::fromLocalFile(folder.toLocalFile() + u'/').resolved(url) : url;
    const QFileInfo chosen(resolved.toLocalFile());
    if (resolved.isLocalFile() && chosen.completeBaseName().isEmpty()) {
        m_store->exportToFile(QUrl::fromLocalFile(chosen.dir().filePath(defaultExportFileName())));
        return;
    }
    m_store->exportToFile(resolved);
}

void DictionaryPageModel::toggleEnabled(const QString &id)
{
    if (!m_store) {
        return;
    }
    // Entries are taken by value, so the flip happens on a copy that updateEntry hands back; an
    // unknown id changes nothing.
    for (DictionaryEntry entry : m_store->entries()) {
        if (entry.idText() == id) {
            entry.isEnabled = !entry.isEnabled;
            m_store->updateEntry(entry);
            return;
        }
    }
}

void DictionaryPageModel::deleteEntry(const QString &id)
{
    // An id that does not parse as a UUID, or a missing store, leaves the store untouched.
    if (const auto uuid = DictionaryEntry::uuidFromText(id); uuid && m_store) {
        m_store->deleteEntry(*uuid);
    }
}

void DictionaryPageModel::saveEntry(const QString &id, const QString &trigger, const QString &replacement)
{
    // Fields that are blank after trimming are refused, so neither a new nor an edited entry is
    // stored empty.
    if (!m_store || !canSave(trigger, replacement)) {
        return;
    }
    if (id.isEmpty()) {
        m_store->addEntry(DictionaryEntry::create(trimmedField(trigger), trimmedField(replacement)));
        return;
    }
    // An entry deleted meanwhile stays deleted: the store ignores an id it does not hold.
    for (DictionaryEntry entry : m_store->entries()) {
        if (entry.idText() == id) {
            // Only the two texts are replaced; the id and isEnabled come from the stored entry.
            entry.trigger = trimmedField(trigger);
            entry.replacement = trimmedField(replacement);
            m_store->updateEntry(entry);
            return;
        }
    }
}

bool DictionaryPageModel::canSave(const QString &trigger, const QString &replacement)
{
    return !trimmedField(trigger).isEmpty() && !trimmedField(replacement).isEmpty();
}

QString DictionaryPageModel::trimmedField(const QString &text)
{
    const auto isBlank = [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}
