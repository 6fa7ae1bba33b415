// The dictionary page's model over the real store: the filter, the import message, the editor's
// save rule, and the switch that must not write back a stale copy of its entry.
#include "pages/dictionarypagemodel.h"
#include "text/dictionarymanager.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestDictionaryPageModel : public QObject
{
    Q_OBJECT

    struct Rig {
        QTemporaryDir dir;
        // Settings go to an ini file inside this Rig's own temporary directory, so each Rig reads
        // and writes only its own file and starts from nothing.
        QSettings settings { dir.filePath(u"Tavlen.ini"_qs), QSettings::IniFormat };
        // The store gets the settings object and a callable returning an empty QString as its
        // second argument; no test in this file checks what the store does with that result.
        DictionaryManager store { &settings, [] {
                                     return QString();
                                 } };
        // The model is declared after the store, so it is built with a live store and destroyed
        // before the store goes.
        DictionaryPageModel model { &store };

        Rig()
        {
            // Emptying the store in the constructor makes every Rig start with zero rows, which
            // rowsFollowTheStore relies on when it first expects hasEntries to be false.
            store.setEntries({});
        }
        // Collects each visible row's trigger in row order through the model's data role rather
        // than from the store, so the list shows what the search filter left.
        QStringList triggers() const
        {
            QStringList list;
            for (int row = 0; row < model.rowCount(); ++row) {
                list << model.data(model.index(row), DictionaryPageModel::TriggerRole).toString();
            }
            return list;
        }
        // Looks up an entry's id text by trigger in the store; with duplicate triggers the first
        // stored match wins, and an unknown trigger gives a default QString.
        QString idOf(const QString &trigger) const
        {
            for (const DictionaryEntry &entry : store.entries()) {
                if (entry.trigger == trigger) {
                    return entry.idText();
                }
            }
            return {};
        }
    };

private Q_SLOTS:
    // The body adds four entries in the order btw, my email, asap, sig, and each row lists the
    // triggers expected to stay visible, still in that stored order. For "WAY" only btw and sig
    // remain: neither trigger contains it, so the match is case-insensitive and may lie in the
    // replacement alone.
    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty search shows all in stored order")
            << QString() << QStringList { u"btw"_qs, u"my email"_qs, u"asap"_qs, u"sig"_qs };
        QTest::newRow("capitals find lower case, and a match only in the replacement")
            << u"WAY"_qs << QStringList { u"btw"_qs, u"sig"_qs };
        // A lone space keeps btw through the spaces in its replacement and my email through the
        // space in its trigger; asap and sig have a space in neither field.
        QTest::newRow("a single space is not trimmed away") << u" "_qs << QStringList { u"btw"_qs, u"my email"_qs };
        QTest::newRow("no match") << u"zebra"_qs << QStringList {};
    }
    void filter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        Rig rig;
        rig.store.addEntry(u"btw"_qs, u"by the way"_qs);
        rig.store.addEntry(u"my email"_qs, u"jane@example.com"_qs);
        rig.store.addEntry(u"asap"_qs, u"soon"_qs);
        rig.store.addEntry(u"sig"_qs, u"Wayne"_qs);
        rig.model.setSearchText(search);
        // triggers() walks rowCount, so this compares the filtered rows' order and content, and
        // the next line confirms the row count shrinks to match.
        QCOMPARE(rig.triggers(), expected);
        QCOMPARE(rig.model.rowCount(), expected.size());
        // Export stays possible while the search hides every row.
        QVERIFY(rig.model.hasEntries());
    }

    // The model follows the store with no explicit refresh: adding an entry to the store gives one
    // countChanged, and a delete made through the model reaches the store.
    void rowsFollowTheStore()
    {
        Rig rig;
        QVERIFY(!rig.model.hasEntries());
        // The spy starts after the Rig's constructor has emptied the store, so only the single
        // addEntry below is counted.
        QSignalSpy count(&rig.model, &DictionaryPageModel::countChanged);
        rig.store.addEntry(u"btw"_qs, u"by the way"_qs);
        QCOMPARE(count.count(), 1);
        QVERIFY(rig.model.hasEntries());
        QCOMPARE(rig.triggers(), QStringList { u"btw"_qs });
        // deleteEntry takes the id in the text form that idText gives, not the raw id.
        rig.model.deleteEntry(rig.idOf(u"btw"_qs));
        QVERIFY(rig.store.entries().isEmpty());
        QCOMPARE(rig.model.rowCount(), 0);
        QVERIFY(!rig.model.hasEntries());
    }

    // Each row exports entriesInFile entries from one Rig, then imports them into a fresh Rig.
    // Zero entries and a cancelled dialog both give the no-new-entries text; one entry gives the
    // singular wording, three the plural.
    void importMessage_data()
    {
        QTest::addColumn<int>("entriesInFile");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("message");
        const QString none = u"No new entries to import (all duplicates or invalid file)."_qs;
        QTest::newRow("nothing new") << 0 << false << none;
        QTest::newRow("one entry is singular") << 1 << false << u"Imported 1 new entry."_qs;
        QTest::newRow("three entries are plural") << 3 << false << u"Imported 3 new entries."_qs;
        QTest::newRow("cancelled dialog") << 3 << true << none;
    }
    void importMessage()
    {
        QFETCH(int, entriesInFile);
        QFETCH(bool, cancelled);
        QFETCH(QString, message);
        // The file comes from another installation's export.
        Rig source;
        for (int i = 0; i < entriesInFile; ++i) {
            source.store.addEntry(u"word %1"_qs.arg(i), u"replacement %1"_qs.arg(i));
        }
        const QString path = source.dir.filePath(u"export.json"_qs);
        // The test requires exportToFile to return non-empty text; an empty return fails the row
        // before any import is tried.
        QVERIFY(!source.store.exportToFile(QUrl::fromLocalFile(path)).isEmpty());

        Rig rig;
        // Exactly one importResultMessageChanged is expected per import, including the cancelled
        // and nothing-new rows, and the returned text must equal the stored property.
        QSignalSpy changed(&rig.model, &DictionaryPageModel::importResultMessageChanged);
        // A cancelled row calls importFrom with an empty QUrl; the file still holds three entries,
        // yet no rows may arrive.
        QCOMPARE(rig.model.importFrom(cancelled ? QUrl() : QUrl::fromLocalFile(path)), message);
        QCOMPARE(rig.model.importResultMessage(), message);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.model.rowCount(), cancelled ? 0 : entriesInFile);
    }

    // A file of malformed JSON must give the same noNewEntriesMessage constant as an import with
    // only duplicates, not a text of its own.
    void importOfAnUnreadableFileReportsNothingNew()
    {
        Rig rig;
        const QString path = rig.dir.filePath(u"broken.json"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        QCOMPARE(rig.model.importFrom(QUrl::fromLocalFile(path)), DictionaryPageModel::noNewEntriesMessage);
    }

    // canSave and saveEntry are checked against the same rows. A trigger loses spaces and tabs at
    // both ends, while a replacement made of a space, two lines ending in a newline and a space is
    // saved without the outer spaces but keeps its final newline.
    void saveRule_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<QString>("savedTrigger");
        QTest::addColumn<QString>("savedReplacement");
        QTest::newRow("spaces and tabs around a word go")
            << u" \tbtw \t"_qs << u"by the way"_qs << true << u"btw"_qs << u"by the way"_qs;
        QTest::newRow("a trigger of spaces only cannot be saved")
            << u"   "_qs << u"x"_qs << false << QString() << QString();
        // A replacement holding only a tab counts as empty once trimmed, so the pair is refused.
        QTest::newRow("an empty replacement cannot be saved")
            << u"btw"_qs << u"\t"_qs << false << QString() << QString();
        QTest::newRow("a line break stays and counts as content")
            << u"sig"_qs << u" Jane\nDoe\n "_qs << true << u"sig"_qs << u"Jane\nDoe\n"_qs;
        QTest::newRow("a lone line break is content") << u"\n"_qs << u"x"_qs << true << u"\n"_qs << u"x"_qs;
    }
    void saveRule()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, replacement);
        QFETCH(bool, canSave);
        QFETCH(QString, savedTrigger);
        QFETCH(QString, savedReplacement);
        // canSave is static, so the rule is checked without a model first; saveEntry must then
        // follow the same rule.
        QCOMPARE(DictionaryPageModel::canSave(trigger, replacement), canSave);
        Rig rig;
        // An empty id makes saveEntry create a new entry; a refused pair must leave the store
        // empty, and a saved one is stored enabled.
        rig.model.saveEntry(QString(), trigger, replacement);
        if (!canSave) {
            QVERIFY(rig.store.entries().isEmpty());
            return;
        }
        QCOMPARE(rig.store.entries().size(), 1);
        const DictionaryEntry entry = rig.store.entries().constFirst();
        QCOMPARE(entry.trigger, savedTrigger);
        QCOMPARE(entry.replacement, savedReplacement);
        QVERIFY(entry.isEnabled);
    }

    void editKeepsIdAndSwitch()
    {
        Rig rig;
        rig.store.addEntry(u"btw"_qs, u"by the way"_qs, false);
        // A second entry with the same trigger makes sure the edit finds its target by id and not
        // by trigger.
        rig.store.addEntry(u"btw"_qs, u"second rule, same trigger"_qs);
        const DictionaryEntry before = rig.store.entries().constFirst();
        // The first entry was stored disabled; the save must keep its id and that flag, trim the
        // new trigger, and leave the second entry alone.
        rig.model.saveEntry(before.idText(), u" by-the-way "_qs, u"BTW"_qs);
        const QList<DictionaryEntry> after = rig.store.entries();
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[0].id, before.id);
        QCOMPARE(after[0].trigger, u"by-the-way"_qs);
        QCOMPARE(after[0].replacement, u"BTW"_qs);
        QVERIFY(!after[0].isEnabled);
        // An entry deleted while its editor was open stays deleted.
        rig.store.deleteEntry(before.id);
        // Saving with an id that no longer exists must not recreate the entry, so the count stays
        // at one.
        rig.model.saveEntry(before.idText(), u"again"_qs, u"again"_qs);
        QCOMPARE(rig.store.entries().size(), 1);
    }

    // The page makes the model first and hands it the store afterwards: the rows come from the
    // store it was given last, and an earlier store's changes no longer reach them.
    void storeGivenAfterConstructionIsFollowed()
    {
        Rig rig;
        rig.store.addEntry(u"btw"_qs, u"by the way"_qs);
        // A model built without a store has zero rows until setStore is called.
        DictionaryPageModel model;
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy count(&model, &DictionaryPageModel::countChanged);
        model.setStore(&rig.store);
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.hasEntries());
        // Going from zero rows to one through setStore emits countChanged once.
        QCOMPARE(count.size(), 1);
        rig.store.addEntry(u"sig"_qs, u"Wayne"_qs);
        QCOMPARE(model.rowCount(), 2);

        QTemporaryDir otherDir;
        QSettings otherSettings(otherDir.filePath(u"Tavlen.ini"_qs), QSettings::IniFormat);
        DictionaryManager other(&otherSettings, [] {
            return QString();
        });
        // The second store is emptied, so switching to it must drop the row count from two to
        // zero.
        other.setEntries({});
        model.setStore(&other);
        QCOMPARE(model.rowCount(), 0);
        // After the switch, additions to the first store must cause no model reset and no new
        // rows.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        rig.store.addEntry(u"asap"_qs, u"as soon as possible"_qs);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(model.rowCount(), 0);
        // A null store is accepted and leaves the model empty, with hasEntries false.
        model.setStore(nullptr);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.hasEntries());
    }

    // The row holds a copy taken when the list was drawn; switching must not write that copy
    // back over an edit made since.
    void switchKeepsAnEditMadeSinceTheRowWasDrawn()
    {
        Rig rig;
        rig.store.addEntry(u"btw"_qs, u"by the way"_qs);
        const QString id = rig.idOf(u"btw"_qs);
        // The index is taken before the outside edit, so any data the row caches predates it.
        const QModelIndex row = rig.model.index(0);
        QVERIFY(row.data(DictionaryPageModel::IsEnabledRole).toBool());
        // Another part of the system edits the entry.
        DictionaryEntry edited = rig.store.entries().constFirst();
        edited.replacement = u"by the way, edited"_qs;
        rig.store.updateEntry(edited);

        // toggleEnabled gets only the id; the checks below expect the flag flipped on the store's
        // current entry, so the edited replacement survives and isEnabled goes from true to false.
        rig.model.toggleEnabled(id);
        DictionaryEntry stored = rig.store.entries().constFirst();
        QCOMPARE(stored.replacement, u"by the way, edited"_qs);
        QVERIFY(!stored.isEnabled);
        QVERIFY(!rig.model.index(0).data(DictionaryPageModel::IsEnabledRole).toBool());
        // A second toggle returns the flag to true, so the switch flips the current value rather
        // than setting a fixed one.
        rig.model.toggleEnabled(id);
        QVERIFY(rig.store.entries().constFirst().isEnabled);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so the model is exercised without a
// GUI.
QTEST_GUILESS_MAIN(TestDictionaryPageModel)
#include "tst_dictionarypagemodel.moc"
