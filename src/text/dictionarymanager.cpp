/*
 * Keeps the personal dictionary as an in-memory list behind a mutex and mirrors it to one settings
 * key as a compact JSON array. The constructor loads the stored list and then, once per store,
 * appends a first-run rule. Every change builds a new list from a snapshot and passes it to
 * assign, which swaps it in, writes it back and signals only on a real difference. A stored value
 * that does not decode is moved to a backup key on the first write rather than overwritten.
 * Replacement applies the enabled rules in list order as literal, whole-word, case-insensitive
 * matches, and import and export use a separate versioned document that merges rules by trigger.
 */
#include "dictionarymanager.h"

#include "core/storedflag.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <cmath>

namespace
{
// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr qint64 referenceDateUnixSeconds = 978307200;

// Keeps list order; each element is the entry's own toJson object.
QJsonArray toJsonArray(const QList<DictionaryEntry> &entries)
{
    QJsonArray array;
    for (const DictionaryEntry &entry : entries) {
        array.append(entry.toJson());
    }
    return array;
}

// Every element must decode; one bad element makes the whole list undecodable.
std::optional<QList<DictionaryEntry>> decodeList(const QJsonValue &value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QList<DictionaryEntry> entries;
    const QJsonArray array = value.toArray();
    entries.reserve(array.size());
    for (const QJsonValue &element : array) {
        auto entry = DictionaryEntry::fromJson(element);
        if (!entry) {
            return std::nullopt;
        }
        entries.append(*entry);
    }
    return entries;
}

std::optional<QList<DictionaryEntry>> decodeStoredList(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The stored form is a bare array: a parse error or any other top-level value makes the stored
    // list undecodable.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    return decodeList(QJsonValue(document.array()));
}

// A JSON number that is a whole 64-bit integer.
bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return false;
    }
    const double number = value.toDouble();
    // A JSON number is always a double: 3 and 3.0 pass, 1.5 fails the trunc test, and the bound
    // keeps the value below about 9.22e18, the signed 64-bit limit.
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18;
}

// The entries of an export document; none when any required member is missing or mistyped.
std::optional<QList<DictionaryEntry>> decodeExport(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Only the type of version is checked; any whole number is accepted.
    if (!isInteger(object.value(QLatin1String("version")))) {
        return std::nullopt;
    }
    const QJsonValue exportedBy = object.value(QLatin1String("exportedBy"));
    // Absent and null are both allowed, matching exportDocument, which leaves the member out when
    // no address is known.
    if (!exportedBy.isUndefined() && !exportedBy.isNull() && !exportedBy.isString()) {
        return std::nullopt;
    }
    const QJsonValue exportedAt = object.value(QLatin1String("exportedAt"));
    // exportedAt must be a finite number; its value is not used further here.
    if (!exportedAt.isDouble() || !std::isfinite(exportedAt.toDouble())) {
        return std::nullopt;
    }
    return decodeList(object.value(QLatin1String("entries")));
}

std::optional<DictionaryEntry> entryFromVariant(const QVariant &value)
{
    // An entry gadget from the page passes through unchanged, id included.
    if (value.metaType() == QMetaType::fromType<DictionaryEntry>()) {
        return value.value<DictionaryEntry>();
    }
    const QVariantMap map = value.toMap();
    // Anything that is not a non-empty map gives no entry, and setEntryVariants then drops it.
    if (map.isEmpty()) {
        return std::nullopt;
    }
    // Missing members become empty text and isEnabled defaults to true; the fresh id is replaced
    // only when the map's id parses, so a map with a bad id becomes a new rule rather than being
    // dropped.
    DictionaryEntry entry = DictionaryEntry::create(map.value(QStringLiteral("trigger")).toString(),
        map.value(QStringLiteral("replacement")).toString(), map.value(QStringLiteral("isEnabled"), true).toBool());
    if (const auto id = DictionaryEntry::uuidFromText(map.value(QStringLiteral("id")).toString())) {
        entry.id = *id;
    }
    return entry;
}
}

// The default clock reads the current UTC time; setClock replaces it for exportDocument.
DictionaryManager::DictionaryManager(QSettings *store, EmailProvider email, QObject *parent)
    : QObject(parent), m_store(store), m_email(std::move(email)), m_clock([] {
        return QDateTime::currentDateTimeUtc();
    })
{
    // Load runs first so that seed appends to the stored list, and its write backs up any
    // undecodable value before overwriting the key.
    load();
    seed();
}

QString DictionaryManager::importDialogTitle()
{
    return QStringLiteral("Import Dictionary");
}

QString DictionaryManager::exportDialogTitle()
{
    return QStringLiteral("Export Dictionary");
}

QString DictionaryManager::defaultExportFileName()
{
    return QStringLiteral("tavlen-dictionary.json");
}

double DictionaryManager::referenceDateSeconds(const QDateTime &moment)
{
    // Works in milliseconds before dividing: a moment 1500 ms after the reference point gives 1500
    // / 1000 = 1.5, and earlier moments give negative values.
    return double(moment.toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000) / 1000.0;
}

void DictionaryManager::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void DictionaryManager::load()
{
    const QVariant stored = m_store->value(storageKey);
    // Nothing stored: the list stays empty and nothing is written here.
    if (!stored.isValid()) {
        return;
    }
    // INI may hand back a list or text for a hand-edited value: decode the bytes, keep the
    // value itself aside when they do not decode.
    auto decoded = decodeStoredList(stored.toByteArray());
    // The raw value, not the bytes, is kept so writeList can store it back exactly as it was.
    if (!decoded) {
        m_undecodable = stored;
        return;
    }
    assign(*decoded);
}

void DictionaryManager::seed()
{
    // An absent flag, or one storedFlag cannot read, counts as not seeded.
    if (storedFlag(m_store->value(seededKey)).value_or(false)) {
        return;
    }
    // The flag is set and synced before the rule is added, so a store is seeded at most once even
    // if the later steps do not complete.
    m_store->setValue(seededKey, true);
    m_store->sync();
    // Without a provider, or with an empty address, the placeholder address is used.
    QString address = m_email ? m_email() : QString();
    if (address.isEmpty()) {
        address = placeholderEmail;
    }
    QList<DictionaryEntry> entries = this->entries();
    entries.append(DictionaryEntry::create(seedTrigger, address));
    assign(entries);
}

QList<DictionaryEntry> DictionaryManager::entries() const
{
    QMutexLocker locker(&m_lock);
    return m_entries;
}

void DictionaryManager::setEntries(const QList<DictionaryEntry> &entries)
{
    assign(entries);
}

void DictionaryManager::assign(const QList<DictionaryEntry> &entries)
{
    bool changed = false;
    {
        QMutexLocker locker(&m_lock);
        // Compares whole lists with the defaulted equality, so a changed order or a changed id
        // also counts as a change.
        changed = m_entries != entries;
        m_entries = entries;
    }
    // Runs outside the lock and writes even when nothing changed; it reads the list again through
    // entries().
    writeList();
    if (changed) {
        Q_EMIT entriesChanged();
    }
}

void DictionaryManager::writeList()
{
    if (m_undecodable) {
        // The user's earlier list may be recoverable by hand: never overwrite it unseen.
        QString key = undecodableBackupKey;
        // Tries the base key, then _2, _3 and so on, stopping at a free key or at one already
        // holding the same value, so repeated failures with the same value do not pile up copies.
        for (int n = 2; m_store->contains(key) && m_store->value(key) != *m_undecodable; ++n) {
            key = undecodableBackupKey + QLatin1Char('_') + QString::number(n);
        }
        m_store->setValue(key, *m_undecodable);
        // Cleared so the backup happens only once per load.
        m_undecodable.reset();
    }
    m_store->setValue(storageKey, QJsonDocument(toJsonArray(entries())).toJson(QJsonDocument::Compact));
    m_store->sync();
}

void DictionaryManager::addEntry(const DictionaryEntry &entry)
{
    QList<DictionaryEntry> list = entries();
    list.append(entry);
    assign(list);
}

void DictionaryManager::updateEntry(const DictionaryEntry &entry)
{
    QList<DictionaryEntry> list = entries();
    // Only the first rule with a matching id is replaced; with no match nothing is written and no
    // signal is sent.
    for (DictionaryEntry &existing : list) {
        if (existing.id == entry.id) {
            existing = entry;
            assign(list);
            return;
        }
    }
}

void DictionaryManager::deleteEntry(const QUuid &id)
{
    QList<DictionaryEntry> list = entries();
    // Every rule with that id is removed; when none matches, assign still writes the unchanged
    // list but emits nothing.
    list.removeIf([&id](const DictionaryEntry &entry) {
        return entry.id == id;
    });
    assign(list);
}

void DictionaryManager::deleteEntry(const DictionaryEntry &entry)
{
    deleteEntry(entry.id);
}

void DictionaryManager::addEntry(const QString &trigger, const QString &replacement, bool isEnabled)
{
    addEntry(DictionaryEntry::create(trigger, replacement, isEnabled));
}

void DictionaryManager::updateEntry(
    const QString &id, const QString &trigger, const QString &replacement, bool isEnabled)
{
    // An id text that does not parse is ignored without any write.
    if (const auto uuid = DictionaryEntry::uuidFromText(id)) {
        updateEntry(DictionaryEntry { *uuid, trigger, replacement, isEnabled });
    }
}

void DictionaryManager::deleteEntry(const QVariant &entryOrId)
{
    QString idText;
    // Checked in this order: an entry gadget, then a non-empty map with an id member, then the
    // value read as text.
    if (entryOrId.metaType() == QMetaType::fromType<DictionaryEntry>()) {
        idText = entryOrId.value<DictionaryEntry>().idText();
    } else if (entryOrId.canConvert<QVariantMap>() && !entryOrId.toMap().isEmpty()) {
        idText = entryOrId.toMap().value(QStringLiteral("id")).toString();
    } else {
        idText = entryOrId.toString();
    }
    const auto id = DictionaryEntry::uuidFromText(idText);
    if (!id) {
        // No entry can hold an id that does not parse; the list is still written as on any delete.
        assign(entries());
        return;
    }
    deleteEntry(*id);
}

QVariantList DictionaryManager::entryVariants() const
{
    QVariantList list;
    for (const DictionaryEntry &entry : entries()) {
        list.append(QVariant::fromValue(entry));
    }
    return list;
}

void DictionaryManager::setEntryVariants(const QVariantList &variants)
{
    QList<DictionaryEntry> list;
    // Variants that give no entry are skipped; the rest replace the whole list in order.
    for (const QVariant &variant : variants) {
        if (auto entry = entryFromVariant(variant)) {
            list.append(*entry);
        }
    }
    assign(list);
}

QString DictionaryManager::applyReplacements(const QString &text) const
{
    return applyReplacements(entries(), text);
}

QString DictionaryManager::applyReplacements(const QList<DictionaryEntry> &entries, const QString &text)
{
    QString current = text;
    // Rules run in list order on the output of the ones before, so with "a"→"b" followed by
    // "b"→"c" the text "a" ends as "c".
    for (const DictionaryEntry &entry : entries) {
        // Disabled rules and empty triggers are skipped; an empty pattern between two \b would
        // match at every word edge.
        if (!entry.isEnabled || entry.trigger.isEmpty()) {
            continue;
        }
        // The trigger is matched literally; \b with Unicode properties treats letters and
        // digits of every script (and the underscore) as word characters.
        const QRegularExpression expression(
            QStringLiteral("\\b") + QRegularExpression::escape(entry.trigger) + QStringLiteral("\\b"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        // \b needs a word character on one side, so a trigger that begins or ends with punctuation
        // matches only where a word character touches that end.
        if (!expression.isValid()) {
            continue;
        }
        // Built by hand so that the replacement is never read as a template ("$1", "\1").
        QString result;
        qsizetype last = 0;
        auto matches = expression.globalMatch(current);
        bool matched = false;
        // Copies the text between matches and the replacement after each: with the trigger "my
        // email", "My email and my email." gets two replacements, the case of the text being
        // ignored.
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            result += QStringView(current).mid(last, match.capturedStart() - last);
            result += entry.replacement;
            last = match.capturedEnd();
            matched = true;
        }
        // With no match the text is kept as it was and no copy is made.
        if (matched) {
            result += QStringView(current).mid(last);
            current = result;
        }
    }
    return current;
}

QByteArray DictionaryManager::exportDocument() const
{
    // Version 1, with the export moment encoded by referenceDateSeconds from the settable clock.
    QJsonObject document {
        { QStringLiteral("version"), 1 },
        { QStringLiteral("exportedAt"), referenceDateSeconds(m_clock()) },
    };
    const QString address = m_email ? m_email() : QString();
    // The address is left out entirely when it is empty; decodeExport accepts the document either
    // way.
    if (!address.isEmpty()) {
        document.insert(QStringLiteral("exportedBy"), address);
    }
    document.insert(QStringLiteral("entries"), toJsonArray(entries()));
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

QUrl DictionaryManager::exportToFile(const QUrl &url) const
{
    // Only local files are written; any other URL gives the empty URL.
    if (!url.isLocalFile()) {
        return {};
    }
    const QByteArray bytes = exportDocument();
    // Written beside the target and renamed over it: a failed write leaves the old file whole.
    QSaveFile file(url.toLocalFile());
    // Any failing step returns before commit, and the uncommitted QSaveFile discards its temporary
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return {};
    }
    return url;
}

int DictionaryManager::importDocument(const QByteArray &document)
{
    const auto imported = decodeExport(document);
    if (!imported) {
        return 0;
    }
    QList<DictionaryEntry> list = entries();
    // Taken once: several new rules with the same trigger in one file are all added.
    QSet<QString> triggers;
    for (const DictionaryEntry &entry : list) {
        // Triggers are compared lower-cased, so an existing "My Email" keeps an imported "my
        // email" out.
        triggers.insert(entry.trigger.toLower());
    }
    int added = 0;
    for (const DictionaryEntry &entry : *imported) {
        if (triggers.contains(entry.trigger.toLower())) {
            continue;
        }
        // Imported rules get fresh ids, so they can never share an id with a rule already in the
        // list.
        list.append(DictionaryEntry::create(entry.trigger, entry.replacement, entry.isEnabled));
        ++added;
    }
    // With nothing added, nothing is written and no signal is sent.
    if (added > 0) {
        assign(list);
    }
    return added;
}

int DictionaryManager::importFromFile(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return 0;
    }
    QFile file(url.toLocalFile());
    // The size is tested before reading, and the read stops one byte past the limit, so a file
    // that grows after the test is still caught by the second check.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumImportBytes) {
        return 0;
    }
    const QByteArray bytes = file.read(maximumImportBytes + 1);
    if (bytes.size() > maximumImportBytes) {
        return 0;
    }
    return importDocument(bytes);
}
