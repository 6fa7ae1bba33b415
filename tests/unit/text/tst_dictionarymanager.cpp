/*
 * Tests DictionaryManager, which keeps a list of trigger and replacement entries in a QSettings
 * file, applies them to dictated text, and imports and exports them as JSON. Each test gets its
 * own settings file. Most tests build a manager through seededManager, which marks the first run
 * as done so no starter entry is added, then read the file back through a second QSettings or a
 * reloaded manager to prove what was written. Replacement rules run through both the static
 * function and the instance method, imports must change nothing when any part of a file is bad,
 * and the QML test reaches the manager as the shared singleton.
 */
#include "text/dictionarymanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <memory>
#include <thread>

// Links in the statically built QML module so that import Tavlen.Text resolves in qmlSeesEntries.
Q_IMPORT_QML_PLUGIN(Tavlen_TextPlugin)

namespace
{
// One row of a replacement table; isEnabled defaults to true, so most rows list only trigger and
// replacement.
struct Rule {
    QString trigger;
    QString replacement;
    bool isEnabled = true;
};
using Rules = QList<Rule>;

// Turns table rows into entries through DictionaryEntry::create, keeping their order, which
// decides which rule runs first.
QList<DictionaryEntry> toEntries(const Rules &rules)
{
    QList<DictionaryEntry> entries;
    for (const Rule &rule : rules) {
        entries.append(DictionaryEntry::create(rule.trigger, rule.replacement, rule.isEnabled));
    }
    return entries;
}

// The JSON object an entry has inside an export file, as its own toJson writes it.
QJsonObject fileEntry(const QString &trigger, const QString &replacement, bool isEnabled = true)
{
    return DictionaryEntry::create(trigger, replacement, isEnabled).toJson();
}

// Wraps entries in a compact export document with version 7 and a fractional exportedAt;
// importMerges shows such a file is accepted, though the export itself writes version 1.
QByteArray exportFile(const QJsonArray &entries)
{
    return QJsonDocument(
        QJsonObject { { u"version"_qs, 7 }, { u"exportedAt"_qs, 1000.25 }, { u"entries"_qs, entries } })
        .toJson(QJsonDocument::Compact);
}
}

// Registers Rules with the meta-type system so QTest columns can hold it.
Q_DECLARE_METATYPE(Rules)

class TestDictionaryManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One counter numbers both settings files and import files, so no two share a name within the
    // run.
    int m_counter = 0;
    QString m_path;

    // Opens the test's settings file again; tests use it to see what the manager's own store has
    // put in the file.
    std::unique_ptr<QSettings> freshStore() const
    {
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }

    // A manager whose first run is over, holding exactly `entries`.
    std::unique_ptr<DictionaryManager> seededManager(QSettings *store, const QList<DictionaryEntry> &entries = {})
    {
        // Set before construction, so the constructor treats the first run as done and adds no
        // starter entry.
        store->setValue(DictionaryManager::seededKey, true);
        // The callable supplies the signed-in address; it returns empty here because no seeding
        // takes place.
        auto manager = std::make_unique<DictionaryManager>(store, [] {
            return QString();
        });
        // setEntries replaces the list and stores it, which storageRoundTrip reads back.
        manager->setEntries(entries);
        return manager;
    }

    QString writeFile(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(u"import-%1.json"_qs.arg(++m_counter));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        file.write(bytes);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        // A new file per test, so no stored list or seeded flag leaks from one test into the next.
        m_path = m_dir.filePath(u"settings-%1.conf"_qs.arg(++m_counter));
    }

    void applyReplacements_data()
    {
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const Rules email { { u"my email"_qs, u"a.b@example.org"_qs } };
        QTest::newRow("empty dictionary") << Rules {} << u"my email"_qs << u"my email"_qs;
        // Case is ignored when matching, while the replacement is inserted exactly as written.
        QTest::newRow("case-insensitive") << email << u"Write to My Email now"_qs << u"Write to a.b@example.org now"_qs;
        // A letter right after the trigger makes it part of a longer word, so nothing is replaced.
        QTest::newRow("word goes on") << email << u"my emails"_qs << u"my emails"_qs;
        QTest::newRow("every occurrence")
            << Rules { { u"cat"_qs, u"dog"_qs } } << u"cat, CAT and Cat"_qs << u"dog, dog and dog"_qs;
        QTest::newRow("inside a word") << Rules { { u"cat"_qs, u"dog"_qs } } << u"concatenate"_qs << u"concatenate"_qs;
        // Punctuation ends a word, so the full stop stays after the replacement.
        QTest::newRow("full stop outside the word")
            << Rules { { u"cat"_qs, u"dog"_qs } } << u"The Cat."_qs << u"The dog."_qs;
        QTest::newRow("replacement keeps its case")
            << Rules { { u"acme"_qs, u"ACME Corp"_qs } } << u"Acme"_qs << u"ACME Corp"_qs;
        // Word ends are judged at the trigger's own edges, as a regex word boundary would judge
        // them: after the closing '+' a boundary needs a word character next, so "c++code" matches
        // and "c++ code" does not.
        QTest::newRow("c++ before a letter")
            << Rules { { u"c++"_qs, u"C plus plus"_qs } } << u"c++code"_qs << u"C plus pluscode"_qs;
        QTest::newRow("c++ before a space")
            << Rules { { u"c++"_qs, u"C plus plus"_qs } } << u"c++ code"_qs << u"c++ code"_qs;
        // Replacement text is literal: $1, \1, ${name} and & are never expanded as group
        // references.
        QTest::newRow("dollar digit literal")
            << Rules { { u"price"_qs, u"$1 and $0"_qs } } << u"the price"_qs << u"the $1 and $0"_qs;
        QTest::newRow("backslash digit literal")
            << Rules { { u"path"_qs, u"C:\\1\\n"_qs } } << u"a path here"_qs << u"a C:\\1\\n here"_qs;
        QTest::newRow("named group syntax literal")
            << Rules { { u"x"_qs, u"${name}&\\0"_qs } } << u"x"_qs << u"${name}&\\0"_qs;
        // Triggers are literal too: dots, classes, escapes, groups, quantifiers and even \Q...\E
        // markers match only their own characters.
        QTest::newRow("dot is no wildcard") << Rules { { u"a.b"_qs, u"Z"_qs } } << u"axb a.b"_qs << u"axb Z"_qs;
        QTest::newRow("class is text") << Rules { { u"[a-z]+"_qs, u"Z"_qs } } << u"abc x[a-z]+y"_qs << u"abc xZy"_qs;
        QTest::newRow("backslash in trigger")
            << Rules { { u"foo\\bar"_qs, u"Z"_qs } } << u"foo bar foo\\bar"_qs << u"foo bar Z"_qs;
        QTest::newRow("escape sequence in trigger") << Rules { { u"\\d"_qs, u"Z"_qs } } << u"5 x\\d"_qs << u"5 xZ"_qs;
        QTest::newRow("quantifier and group")
            << Rules { { u"(a|b)*"_qs, u"Z"_qs } } << u"ab x(a|b)*y"_qs << u"ab xZy"_qs;
        QTest::newRow("quote markers") << Rules { { u"\\Q.\\E"_qs, u"Z"_qs } } << u"x\\Q.\\E"_qs << u"xZ"_qs;
        // Case folding and word characters follow Unicode, so accented, Cyrillic and Greek text
        // match in either case.
        QTest::newRow("accented trigger, other case")
            << Rules { { u"café"_qs, u"coffee"_qs } } << u"Un CAFÉ noir"_qs << u"Un coffee noir"_qs;
        // An accented letter is a word character, so when it continues or precedes the trigger it
        // blocks the match.
        QTest::newRow("accented letter continues the word")
            << Rules { { u"caf"_qs, u"X"_qs } } << u"café"_qs << u"café"_qs;
        QTest::newRow("accented letter before the word")
            << Rules { { u"ole"_qs, u"X"_qs } } << u"Éole"_qs << u"Éole"_qs;
        QTest::newRow("cyrillic") << Rules { { u"привет"_qs, u"hello"_qs } } << u"Привет, мир; приветствие"_qs
                                  << u"hello, мир; приветствие"_qs;
        QTest::newRow("greek upper case") << Rules { { u"αθήνα"_qs, u"Athens"_qs } } << u"ΑΘΉΝΑ!"_qs << u"Athens!"_qs;
        // Digits and the underscore count as word characters, so v22 and v2_ are left alone.
        QTest::newRow("digits are word characters")
            << Rules { { u"v2"_qs, u"X"_qs } } << u"v2 v22 v2_"_qs << u"X v22 v2_"_qs;
        // Rules run in list order, each on the text the earlier ones produced.
        QTest::newRow("later rule sees earlier result")
            << Rules { { u"foo"_qs, u"bar"_qs }, { u"bar"_qs, u"baz"_qs } } << u"foo"_qs << u"baz"_qs;
        QTest::newRow("earlier rule does not see later result")
            << Rules { { u"bar"_qs, u"baz"_qs }, { u"foo"_qs, u"bar"_qs } } << u"foo"_qs << u"bar"_qs;
        // Disabled rules and empty triggers are skipped.
        QTest::newRow("disabled rule") << Rules { { u"cat"_qs, u"dog"_qs, false } } << u"cat"_qs << u"cat"_qs;
        QTest::newRow("empty trigger") << Rules { { QString(), u"dog"_qs } } << u"cat"_qs << u"cat"_qs;
        // Text that is not valid UTF-16 cannot be matched; it comes back whole, never cut.
        QTest::newRow("lone surrogate in text")
            << Rules { { u"cat"_qs, u"dog"_qs } } << (u"cat "_qs + QChar(0xD800) + u" cat"_qs)
            << (u"cat "_qs + QChar(0xD800) + u" cat"_qs);
    }

    void applyReplacements()
    {
        QFETCH(Rules, rules);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The static function and the manager's own list must agree on every row.
        QCOMPARE(DictionaryManager::applyReplacements(toEntries(rules), text), expected);

        auto store = freshStore();
        auto manager = seededManager(store.get(), toEntries(rules));
        QCOMPARE(manager->applyReplacements(text), expected);
    }

    void storageRoundTrip()
    {
        const QList<DictionaryEntry> entries { DictionaryEntry::create(u"sig"_qs, u"Best,\nAnna"_qs),
            DictionaryEntry::create(u"ünï"_qs, u"$1"_qs, false) };
        {
            // The inner scope ends the writing store and manager before the file is read.
            auto store = freshStore();
            seededManager(store.get(), entries);
        }
        auto reader = freshStore();
        const QByteArray stored = reader->value(DictionaryManager::storageKey).toByteArray();
        // The list is stored as compact JSON: even a replacement holding a newline is escaped,
        // leaving no raw newline in the value.
        QVERIFY(!stored.contains('\n'));
        const QJsonArray array = QJsonDocument::fromJson(stored).array();
        QCOMPARE(array.size(), 2);
        // Ids are stored upper case and without braces.
        QCOMPARE(array.at(0).toObject().value(u"id"_qs).toString(),
            entries.at(0).id.toString(QUuid::WithoutBraces).toUpper());
        // isEnabled is stored as a JSON boolean.
        QCOMPARE(array.at(1).toObject().value(u"isEnabled"_qs), QJsonValue(false));

        DictionaryManager loaded(reader.get(), [] {
            return QString();
        });
        // A manager built on the same file restores an equal list, ids included.
        QCOMPARE(loaded.entries(), entries);
    }

    void seedsOnce()
    {
        {
            // No seeded flag: the first run adds one starter entry, using placeholderEmail when
            // the address callable returns empty.
            auto store = freshStore();
            DictionaryManager manager(store.get(), [] {
                return QString();
            });
            QCOMPARE(manager.entries().size(), 1);
            const DictionaryEntry seeded = manager.entries().first();
            QCOMPARE(seeded.trigger, u"my email"_qs);
            QCOMPARE(seeded.replacement, DictionaryManager::placeholderEmail);
            QVERIFY(seeded.isEnabled);
            QVERIFY(!seeded.id.isNull());
            // Deleting the starter entry leaves the list empty, and that empty list is stored.
            manager.deleteEntry(seeded);
            QVERIFY(manager.entries().isEmpty());
        }
        auto store = freshStore();
        // In the INI file the flag reads back as the string true.
        QCOMPARE(store->value(DictionaryManager::seededKey).toString(), u"true"_qs);
        // Even with an address available now, a second start does not seed again.
        DictionaryManager restarted(store.get(), [] {
            return u"anna@example.org"_qs;
        });
        QVERIFY(restarted.entries().isEmpty());
    }

    void seedsSignedInAddress()
    {
        auto store = freshStore();
        // On a first run the starter entry's replacement comes from the address callable.
        DictionaryManager manager(store.get(), [] {
            return u"anna@example.org"_qs;
        });
        QCOMPARE(manager.entries().size(), 1);
        QCOMPARE(manager.entries().first().replacement, u"anna@example.org"_qs);
    }

    void updateAndDelete()
    {
        const auto first = DictionaryEntry::create(u"a"_qs, u"1"_qs);
        // twin shares first's id, so two entries in the list hold one id.
        const auto twin = DictionaryEntry { first.id, u"b"_qs, u"2"_qs, true };
        const auto other = DictionaryEntry::create(u"c"_qs, u"3"_qs);
        auto store = freshStore();
        auto manager = seededManager(store.get(), { first, other, twin });
        QSignalSpy changed(manager.get(), &DictionaryManager::entriesChanged);

        // An unknown id changes nothing and writes nothing: the sentinel stays.
        freshStore()->setValue(DictionaryManager::storageKey, QByteArray("sentinel"));
        // The sentinel was written through another settings object and is picked up by this sync;
        // any write by the manager would replace it.
        store->sync();
        manager->updateEntry(DictionaryEntry::create(u"x"_qs, u"y"_qs));
        QCOMPARE(manager->entries(), (QList<DictionaryEntry> { first, other, twin }));
        QCOMPARE(freshStore()->value(DictionaryManager::storageKey).toByteArray(), QByteArray("sentinel"));
        QCOMPARE(changed.count(), 0);

        // Only the first holder of the id is replaced, in place.
        const DictionaryEntry edited { first.id, u"a"_qs, u"one"_qs, false };
        // Only first's slot changes; twin keeps its old values, and one change signal is sent.
        manager->updateEntry(edited);
        QCOMPARE(manager->entries(), (QList<DictionaryEntry> { edited, other, twin }));
        QCOMPARE(changed.count(), 1);

        // The page passes an entry, the C++ callers an id; both remove every holder of the id.
        manager->deleteEntry(QVariant::fromValue(twin));
        // Deleting twin also removed the edited entry, since both held the same id.
        QCOMPARE(manager->entries(), (QList<DictionaryEntry> { other }));
        // The id can also arrive as text, in the form idText() gives.
        manager->deleteEntry(QVariant(other.idText()));
        QVERIFY(manager->entries().isEmpty());
        manager->addEntry(u"d"_qs, u"4"_qs);
        // Or as the QUuid itself, as C++ callers pass it.
        manager->deleteEntry(manager->entries().first().id);
        QVERIFY(manager->entries().isEmpty());
        auto reader = freshStore();
        // A manager reloaded from the file shows the deletions were stored.
        DictionaryManager reloaded(reader.get(), {});
        QVERIFY(reloaded.entries().isEmpty());
    }

    void exportDocument()
    {
        const auto entry = DictionaryEntry::create(u"sig"_qs, u"Anna"_qs, false);
        auto store = freshStore();
        // Set by hand so the list holds just the entry set below.
        store->setValue(DictionaryManager::seededKey, true);
        QString email = u"anna@example.org"_qs;
        // Captured by reference, so clearing email later changes what the export reports.
        DictionaryManager manager(store.get(), [&email] {
            return email;
        });
        manager.setEntries({ entry });
        // The fixed time lies one day and half a second after the point exportedAt counts from,
        // which gives 86400.5.
        manager.setClock([] {
            return QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC);
        });

        const QUrl url = QUrl::fromLocalFile(m_dir.filePath(DictionaryManager::defaultExportFileName()));
        // A successful export returns the same URL.
        QCOMPARE(manager.exportToFile(url), url);
        QFile file(url.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The export is written compactly, with no newline.
        QVERIFY(!bytes.contains('\n'));
        const QJsonObject document = QJsonDocument::fromJson(bytes).object();
        QStringList keys = document.keys();
        keys.sort();
        // Exactly these four top-level keys, no more.
        QCOMPARE(keys, (QStringList { u"entries"_qs, u"exportedAt"_qs, u"exportedBy"_qs, u"version"_qs }));
        QCOMPARE(document.value(u"version"_qs), QJsonValue(1));
        QCOMPARE(document.value(u"exportedBy"_qs), QJsonValue(u"anna@example.org"_qs));
        QCOMPARE(document.value(u"exportedAt"_qs).toDouble(), 86400.5);
        const QJsonArray entries = document.value(u"entries"_qs).toArray();
        QCOMPARE(entries.size(), 1);
        QStringList entryKeys = entries.first().toObject().keys();
        entryKeys.sort();
        QCOMPARE(entryKeys, (QStringList { u"id"_qs, u"isEnabled"_qs, u"replacement"_qs, u"trigger"_qs }));
        // The exported entry reads back equal, id included.
        QCOMPARE(DictionaryEntry::fromJson(entries.first()), entry);

        // With the callable now returning empty, exportedBy is left out instead of written empty.
        email.clear();
        QCOMPARE(manager.exportToFile(url), url);
        QFile again(url.toLocalFile());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QVERIFY(!QJsonDocument::fromJson(again.readAll()).object().contains(u"exportedBy"_qs));

        // A folder that does not exist is a failed write, not a success.
        QCOMPARE(manager.exportToFile(QUrl::fromLocalFile(m_dir.filePath(u"missing/x.json"_qs))), QUrl());
    }

    void importMerges()
    {
        const auto mine = DictionaryEntry::create(u"my email"_qs, u"a@example.org"_qs);
        auto store = freshStore();
        auto manager = seededManager(store.get(), { mine });

        const QJsonObject sig = fileEntry(u"sig"_qs, u"Best, Anna"_qs, false);
        const QJsonObject sigAgain = fileEntry(u"sig"_qs, u"Cheers"_qs);
        // The file holds one trigger that differs from the stored one only in case, plus two
        // entries sharing the trigger sig.
        const QString path
            = writeFile(exportFile({ fileEntry(u"My Email"_qs, u"other@example.org"_qs), sig, sigAgain }));
        // Two added: the trigger already in the list is skipped although its replacement differs,
        // while the two sig entries, duplicates only of each other, are both kept.
        QCOMPARE(manager->importFromFile(QUrl::fromLocalFile(path)), 2);

        const QList<DictionaryEntry> entries = manager->entries();
        QCOMPARE(entries.size(), 3);
        // Imported entries follow the existing ones in file order, keeping isEnabled.
        QCOMPARE(entries.at(0), mine);
        QCOMPARE(entries.at(1).trigger, u"sig"_qs);
        QCOMPARE(entries.at(1).replacement, u"Best, Anna"_qs);
        QCOMPARE(entries.at(1).isEnabled, false);
        QCOMPARE(entries.at(2).replacement, u"Cheers"_qs);
        // Imported entries get new ids, unlike the file's and unlike each other.
        QVERIFY(entries.at(1).idText() != sig.value(u"id"_qs).toString());
        QVERIFY(entries.at(2).idText() != sigAgain.value(u"id"_qs).toString());
        QVERIFY(entries.at(1).id != entries.at(2).id);

        auto reader = freshStore();
        DictionaryManager reloaded(reader.get(), {});
        // The import was stored, as a reloaded manager shows.
        QCOMPARE(reloaded.entries(), entries);

        // Everything a duplicate: nothing added.
        QCOMPARE(manager->importFromFile(QUrl::fromLocalFile(path)), 0);
        // A second import of the same file finds every trigger present and leaves the list alone.
        QCOMPARE(manager->entries(), entries);
    }

    void importOfPatternTriggerStaysLiteral()
    {
        auto store = freshStore();
        auto manager = seededManager(store.get());
        const QString path
            = writeFile(exportFile({ fileEntry(u".*"_qs, u"$0"_qs), fileEntry(u"(a+)+$"_qs, u"\\1"_qs) }));
        QCOMPARE(manager->importFromFile(QUrl::fromLocalFile(path)), 2);
        // Only the literal .* between x and y is replaced, by a literal $0; the run of a letters
        // is untouched.
        QCOMPARE(
            manager->applyReplacements(u"aaaaaaaaaaaaaaaaaaaaaaaa! x.*y"_qs), u"aaaaaaaaaaaaaaaaaaaaaaaa! x$0y"_qs);
    }

    void damagedImportChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QJsonObject good = fileEntry(u"sig"_qs, u"Anna"_qs);
        QJsonObject noEnabled = good;
        noEnabled.remove(u"isEnabled"_qs);
        QJsonObject textEnabled = good;
        textEnabled.insert(u"isEnabled"_qs, u"true"_qs);
        QJsonObject numberTrigger = good;
        numberTrigger.insert(u"trigger"_qs, 5);
        QJsonObject badId = good;
        badId.insert(u"id"_qs, u"{not-a-uuid}"_qs);
        const QByteArray valid = exportFile({ good });

        // Each row breaks one rule of the format, and the import must reject the whole file.
        QTest::newRow("no exportedAt")
            << QJsonDocument(QJsonObject { { u"version"_qs, 1 }, { u"entries"_qs, QJsonArray { good } } }).toJson();
        QTest::newRow("no version")
            << QJsonDocument(QJsonObject { { u"exportedAt"_qs, 1 }, { u"entries"_qs, QJsonArray { good } } }).toJson();
        QTest::newRow("no entries") << QJsonDocument(
            QJsonObject { { u"version"_qs, 1 },
                { u"exportedAt"_qs, 1 } }).toJson();
        // One broken entry beside a good one rejects the good one too.
        QTest::newRow("entry without isEnabled") << exportFile({ good, noEnabled });
        QTest::newRow("isEnabled as text") << exportFile({ good, textEnabled });
        QTest::newRow("trigger as number") << exportFile({ numberTrigger });
        QTest::newRow("id not a uuid") << exportFile({ badId });
        // The file is refused as a whole, so the pattern trigger is never added.
        QTest::newRow("pattern trigger beside a broken entry")
            << exportFile({ fileEntry(u"(?<x>[\\w]+){99999999}"_qs, u"$1"_qs), noEnabled });
        // version must be a whole number in range, so 1.5 and 1e300 are refused.
        QTest::newRow("fractional version") << QByteArray(R"({"version":1.5,"exportedAt":1,"entries":[]})");
        QTest::newRow("huge version") << QByteArray(R"({"version":1e300,"exportedAt":1,"entries":[]})");
        QTest::newRow("exportedAt as text") << QByteArray(R"({"version":1,"exportedAt":"now","entries":[]})");
        // exportedBy is optional, but when present it must be text.
        QTest::newRow("exportedBy as number")
            << QByteArray(R"({"version":1,"exportedAt":1,"exportedBy":5,"entries":[]})");
        QTest::newRow("entries an object") << QByteArray(R"({"version":1,"exportedAt":1,"entries":{}})");
        // The top level must be an object, not an array.
        QTest::newRow("an array") << QJsonDocument(QJsonArray { good }).toJson();
        QTest::newRow("truncated") << valid.left(valid.size() - 3);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("\xff\xfe garbage");
        // Valid JSON padded with spaces past maximumImportBytes, so only its size refuses it.
        QTest::newRow("larger than the limit")
            << (valid.left(valid.size() - 1) + QByteArray(DictionaryManager::maximumImportBytes, ' ') + '}');
    }

    void damagedImportChangesNothing()
    {
        QFETCH(QByteArray, bytes);
        const auto mine = DictionaryEntry::create(u"my email"_qs, u"a@example.org"_qs);
        auto store = freshStore();
        auto manager = seededManager(store.get(), { mine });
        // The stored bytes before the import, to prove nothing is written.
        const QByteArray storedBefore = freshStore()->value(DictionaryManager::storageKey).toByteArray();

        // Zero means nothing was added.
        QCOMPARE(manager->importFromFile(QUrl::fromLocalFile(writeFile(bytes))), 0);
        QCOMPARE(manager->entries(), QList<DictionaryEntry> { mine });
        QCOMPARE(freshStore()->value(DictionaryManager::storageKey).toByteArray(), storedBefore);
    }

    void importOfMissingFile()
    {
        auto store = freshStore();
        auto manager = seededManager(store.get());
        // A missing file, an empty URL and a folder each import nothing.
        QCOMPARE(manager->importFromFile(QUrl::fromLocalFile(m_dir.filePath(u"absent.json"_qs))), 0);
        QCOMPARE(manager->importFromFile(QUrl()), 0);
        QCOMPARE(manager->importFromFile(QUrl::fromLocalFile(m_dir.path())), 0);
    }

    void undecodableStoredListIsKept_data()
    {
        QTest::addColumn<bool>("seeded");
        QTest::newRow("seeded before") << true;
        QTest::newRow("first run writes the seed") << false;
    }

    void undecodableStoredListIsKept()
    {
        QFETCH(bool, seeded);
        // The id is not a UUID and isEnabled is missing, so this list cannot be decoded.
        const QByteArray damaged(R"([{"id":"5A0F","trigger":"sig","replacement":"Anna"}])");
        {
            auto store = freshStore();
            store->setValue(DictionaryManager::storageKey, damaged);
            if (seeded) {
                store->setValue(DictionaryManager::seededKey, true);
            }
        }
        auto store = freshStore();
        DictionaryManager manager(store.get(), {});
        // With the flag set, the damaged list loads as empty; without it, the first run adds the
        // starter entry.
        QCOMPARE(manager.entries().size(), seeded ? 0 : 1);
        if (seeded) {
            // Nothing written yet: the stored bytes stay where they were.
            QCOMPARE(freshStore()->value(DictionaryManager::storageKey).toByteArray(), damaged);
            // After this first change the backup key holds the damaged bytes and the list key a
            // one-entry list.
            manager.addEntry(u"x"_qs, u"y"_qs);
        }
        auto reader = freshStore();
        QCOMPARE(reader->value(DictionaryManager::undecodableBackupKey).toByteArray(), damaged);
        const auto decoded = QJsonDocument::fromJson(reader->value(DictionaryManager::storageKey).toByteArray());
        QCOMPARE(decoded.array().size(), 1);

        // A later damaged list does not push out the first backup.
        reader->setValue(DictionaryManager::storageKey, QByteArray("[1]"));
        // sync() puts the second damaged value in the file before a new manager reads it.
        reader->sync();
        {
            auto again = freshStore();
            // Both rows have the seeded flag by now, so this start adds nothing, and the write
            // from addEntry backs up [1].
            DictionaryManager restarted(again.get(), {});
            restarted.addEntry(u"z"_qs, u"w"_qs);
        }
        auto last = freshStore();
        QCOMPARE(last->value(DictionaryManager::undecodableBackupKey).toByteArray(), damaged);
        // A second backup goes under the key with _2 appended, leaving the first untouched.
        QCOMPARE(last->value(DictionaryManager::undecodableBackupKey + u"_2"_qs).toByteArray(), QByteArray("[1]"));
    }

    // The dictation applies the rules on its own thread while the page edits the list.
    void replacementsDuringEdits()
    {
        auto store = freshStore();
        auto manager = seededManager(store.get(), toEntries({ { u"a"_qs, u"b"_qs } }));
        std::atomic<bool> done = false;
        std::atomic<int> wrong = 0;
        // Each result must be the text with or without the temporary c rule, never anything in
        // between.
        std::thread reader([&] {
            while (!done) {
                const QString result = manager->applyReplacements(u"a c"_qs);
                if (result != u"b c"_qs && result != u"b d"_qs) {
                    ++wrong;
                }
            }
        });
        // 200 rounds of adding the rule and deleting it again by id.
        for (int i = 0; i < 200; ++i) {
            manager->addEntry(DictionaryEntry::create(u"c"_qs, u"d"_qs));
            manager->deleteEntry(manager->entries().last().id);
        }
        done = true;
        reader.join();
        QCOMPARE(wrong.load(), 0);
    }

    void qmlSeesEntries()
    {
        auto store = freshStore();
        const auto entry = DictionaryEntry::create(u"sig"_qs, u"Anna"_qs);
        auto manager = seededManager(store.get(), { entry });
        // Makes this manager the instance the QML DictionaryManager singleton returns.
        DictionaryManager::setShared(manager.get());

        QQmlEngine engine;
        // Import paths for the built module: the output folder named by the environment and the
        // resource tree.
        engine.addImportPath(qEnvironmentVariable("QT_QML_OUTPUT_DIRECTORY"));
        engine.addImportPath(u"qrc:/qt/qml"_qs);
        QQmlComponent component(&engine);
        // From QML, entries reads as a list, deleteEntry accepts an entry object, and assigning
        // plain objects without ids replaces the list.
        component.setData(R"(
            import QtQml
            import Tavlen.Text
            QtObject {
                property string trigger: DictionaryManager.entries.length ? DictionaryManager.entries[0].trigger : ""
                property string title: DictionaryManager.importDialogTitle + "|" + DictionaryManager.exportDialogTitle
                    + "|" + DictionaryManager.defaultExportFileName
                function remove() { DictionaryManager.deleteEntry(DictionaryManager.entries[0]) }
                function assign() {
                    DictionaryManager.entries = [{ trigger: "brb", replacement: "be right back", isEnabled: false }]
                }
            })",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("trigger").toString(), u"sig"_qs);
        // The dialog titles and the default export file name are exposed as properties.
        QCOMPARE(
            object->property("title").toString(), u"Import Dictionary|Export Dictionary|tavlen-dictionary.json"_qs);
        QMetaObject::invokeMethod(object.get(), "remove");
        QVERIFY(manager->entries().isEmpty());

        // An assignment from the page is written like any other change.
        QMetaObject::invokeMethod(object.get(), "assign");
        // The plain object became an entry, keeping isEnabled false.
        QCOMPARE(manager->entries().size(), 1);
        QCOMPARE(manager->entries().first().replacement, u"be right back"_qs);
        QVERIFY(!manager->entries().first().isEnabled);
        auto reader = freshStore();
        DictionaryManager reloaded(reader.get(), {});
        // The assignment reached the settings file.
        QCOMPARE(reloaded.entries(), manager->entries());
        // Clears the shared pointer before the manager is destroyed at the end of the slot.
        DictionaryManager::setShared(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestDictionaryManager)
#include "tst_dictionarymanager.moc"
