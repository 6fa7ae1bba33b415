#pragma once

#include "core/sharedinstance.h"
#include "dictionaryentry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class QSettings;

// The user's personal dictionary: an ordered list of replacement rules, written to the
// settings store after every change.
class DictionaryManager final : public QObject, public SharedInstance<DictionaryManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // For QML: a list of DictionaryEntry gadgets. Assigning it writes it like any change.
    Q_PROPERTY(QVariantList entries READ entryVariants WRITE setEntryVariants NOTIFY entriesChanged FINAL)
    Q_PROPERTY(QString importDialogTitle READ importDialogTitle CONSTANT FINAL)
    Q_PROPERTY(QString exportDialogTitle READ exportDialogTitle CONSTANT FINAL)
    Q_PROPERTY(QString defaultExportFileName READ defaultExportFileName CONSTANT FINAL)

public:
    static inline const QString storageKey = u"voiceDictionary"_qs;
    static inline const QString seededKey = u"voiceDictionary_seeded"_qs;
    // Where a stored list that could not be decoded is kept before it is overwritten.
    static inline const QString undecodableBackupKey = u"voiceDictionary_undecodable"_qs;
    static inline const QString seedTrigger = u"my email"_qs;
    // Given to the first-run rule when no e-mail address is known; the user replaces it.
    static inline const QString placeholderEmail = u"your.name@example.com"_qs;
    // Files larger than this are not imported (an export of tens of thousands of rules fits).
    static constexpr qint64 maximumImportBytes = 16 * 1024 * 1024;

    // The current user's e-mail address; empty when there is no user or no address.
    using EmailProvider = std::function<QString()>;
    using Clock = std::function<QDateTime()>;

    // `store` must outlive the manager. Loads and seeds at once.
    DictionaryManager(QSettings *store, EmailProvider email, QObject *parent = nullptr);

    // GUI thread.
    QList<DictionaryEntry> entries() const;
    void setEntries(const QList<DictionaryEntry> &entries);

    void addEntry(const DictionaryEntry &entry);
    void updateEntry(const DictionaryEntry &entry);
    void deleteEntry(const QUuid &id);
    void deleteEntry(const DictionaryEntry &entry);

    // For the page: new rules get a fresh id; the others take the id's text.
    Q_INVOKABLE void addEntry(const QString &trigger, const QString &replacement, bool isEnabled = true);
    Q_INVOKABLE void updateEntry(const QString &id, const QString &trigger, const QString &replacement, bool isEnabled);
    // Takes an entry (as the page holds it) or the text of an id.
    Q_INVOKABLE void deleteEntry(const QVariant &entryOrId);

    // Any thread: works on a snapshot of the list taken under a lock.
    QString applyReplacements(const QString &text) const;
    static QString applyReplacements(const QList<DictionaryEntry> &entries, const QString &text);

    // The file work behind the page's open and save dialogs. Import returns the number of
    // rules added (0 on any failure, and then nothing changes); export returns the written
    // file's URL, or an empty URL on failure.
    Q_INVOKABLE int importFromFile(const QUrl &url);
    Q_INVOKABLE QUrl exportToFile(const QUrl &url) const;

    // The export document of the current list, as written to a file.
    QByteArray exportDocument() const;
    // Merges the entries of an export document; 0 and no change when it cannot be decoded.
    int importDocument(const QByteArray &document);

    void setClock(Clock clock);

    static QString importDialogTitle();
    static QString exportDialogTitle();
    static QString defaultExportFileName();

    // Seconds since 2001-01-01 00:00:00 UTC, the date encoding of the export document.
    static double referenceDateSeconds(const QDateTime &moment);

Q_SIGNALS:
    void entriesChanged();

private:
    void load();
    void seed();
    void assign(const QList<DictionaryEntry> &entries);
    void writeList();
    QVariantList entryVariants() const;
    void setEntryVariants(const QVariantList &entries);

    QSettings *m_store;
    EmailProvider m_email;
    Clock m_clock;
    // Written on the GUI thread only; the lock lets other threads copy it consistently.
    mutable QMutex m_lock;
    QList<DictionaryEntry> m_entries;
    // Bytes under the storage key that could not be decoded; kept aside before the next write.
    std::optional<QVariant> m_undecodable;
};
