/*
 * Tests SettingsManager against an INI-format QSettings file and a fake login-item service. They
 * cover defaults, persistence across a restart, the rejection of bad or hand-edited stored values,
 * change signals, custom prompt storage, login-item registration and reads from another thread.
 * Each test row gets its own file: init() picks a new numbered path in the temporary directory,
 * and freshStore() opens a new QSettings on that path. A restart is modelled by writing through
 * one store inside a scope, letting it be destroyed, and then building a new store and manager on
 * the same file. Another freshStore() call also serves as an independent reader of what the
 * manager wrote.
 */
#include "core/settingsmanager.h"
#include "fakes/fakeloginitemservice.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

class TestSettingsManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts init() calls so that every test function and data row gets an unused file name and
    // starts with no stored keys.
    int m_fileCounter = 0;
    QString m_path;

    // Each call opens a new QSettings on the current path. The caller owns it, and the tests keep
    // it alive as long as the manager built on it.
    std::unique_ptr<QSettings> freshStore() const
    {
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }

    // What a manager reads where nothing usable is stored.
    static void hasDefaults(const SettingsManager &settings)
    {
        // These are the expected fallbacks: manual stop, a timeout of 3.0, the automatic tone, no
        // valid completion date and no custom prompts.
        QCOMPARE(settings.recordingMode(), RecordingMode::manualStop);
        QCOMPARE(settings.autoStopTimeout(), 3.0);
        QCOMPARE(settings.selectedTone(), ToneOption::auto_);
        QVERIFY(!settings.onboardingCompletedDate().isValid());
        QVERIFY(settings.customPrompts().isEmpty());
    }

private Q_SLOTS:
    void init()
    {
        // init() runs before every test function and again before each of its data rows.
        m_path = m_dir.filePath(QStringLiteral("settings-%1.conf").arg(++m_fileCounter));
    }

    void firstStart()
    {
        auto store = freshStore();
        FakeLoginItemService loginItems;
        SettingsManager settings(store.get(), &loginItems);
        hasDefaults(settings);
        // A failed QCOMPARE inside hasDefaults returns only from the helper, so the test stops
        // here itself to avoid follow-on failures.
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(!settings.launchAtLogin());

        auto reader = freshStore();
        // On first start the manager writes the three flags as the text "false" but leaves mode,
        // timeout, tone and completion date unstored.
        QCOMPARE(reader->value(u"hasSeenOnboarding"_qs).toString(), u"false"_qs);
        QCOMPARE(reader->value(u"launchAtLogin"_qs).toString(), u"false"_qs);
        QCOMPARE(reader->value(u"offlineMode"_qs).toString(), u"false"_qs);
        QVERIFY(!reader->contains(u"recordingMode"_qs));
        QVERIFY(!reader->contains(u"autoStopTimeout"_qs));
        QVERIFY(!reader->contains(u"selectedTone"_qs));
        QVERIFY(!reader->contains(u"onboardingCompletedDateKey"_qs));

        // This call registers once with the service and stores "true", yet launchAtLogin() still
        // reads false here. In restartRoundTrip it reads true only once the service reports
        // enabled.
        settings.enableLaunchAtLoginByDefault();
        QCOMPARE(loginItems.registerCalls, 1);
        QCOMPARE(freshStore()->value(u"launchAtLogin"_qs).toString(), u"true"_qs);
        QVERIFY(!settings.launchAtLogin());
    }

    // Every setting must survive a restart: a fresh QSettings on the same file, a fresh manager.
    void restartRoundTrip()
    {
        // The time is given in UTC so that the comparison after reloading does not depend on the
        // local time zone.
        const QDateTime completed(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        {
            // The inner scope destroys the store and the manager, so their writes reach the file
            // before a new store reads it.
            auto store = freshStore();
            FakeLoginItemService loginItems;
            SettingsManager settings(store.get(), &loginItems);
            settings.setRecordingMode(RecordingMode::pressOnceWithTimeout);
            settings.setAutoStopTimeout(7.5);
            settings.setSelectedTone(ToneOption::empathetic);
            settings.setHasSeenOnboarding(true);
            settings.setOnboardingCompletedDate(completed);
            settings.setOfflineModeEnabled(true);
            // The prompt text holds escaped quotes and non-ASCII letters to check that both
            // survive storage unchanged.
            settings.setCustomPrompt(CustomPrompt { u"pro_chat"_qs, u"Keep it short, \"quoted\" ünïcode"_qs, true });
            settings.setCustomPrompt(CustomPrompt { u"code"_qs, u"Comments only"_qs, false });
        }
        auto store = freshStore();
        FakeLoginItemService loginItems;
        // The enabled status is what makes launchAtLogin() true after the restart.
        loginItems.setStatus(LoginItemService::Status::enabled);
        SettingsManager settings(store.get(), &loginItems);
        QCOMPARE(settings.recordingMode(), RecordingMode::pressOnceWithTimeout);
        QCOMPARE(settings.autoStopTimeout(), 7.5);
        QCOMPARE(settings.selectedTone(), ToneOption::empathetic);
        QVERIFY(settings.hasSeenOnboarding());
        QCOMPARE(settings.onboardingCompletedDate(), completed);
        QVERIFY(settings.isOfflineModeEnabled());
        QVERIFY(settings.launchAtLogin());
        const auto prompts = settings.customPrompts();
        // Both prompts come back keyed by their appContext, the disabled one included.
        QCOMPARE(prompts.size(), 2);
        QCOMPARE(prompts.value(u"pro_chat"_qs).customPrompt, u"Keep it short, \"quoted\" ünïcode"_qs);
        QCOMPARE(prompts.value(u"code"_qs).isEnabled, false);
    }

    // A stored timeout or tone must not be overwritten by a default while the mode is loaded.
    void timeoutAndToneSurviveWithoutMode()
    {
        {
            auto store = freshStore();
            // Only the timeout and tone are stored, and the manager must read them even though no
            // recording mode exists on disk.
            store->setValue(u"autoStopTimeout"_qs, 20);
            store->setValue(u"selectedTone"_qs, u"casual"_qs);
        }
        auto store = freshStore();
        FakeLoginItemService loginItems;
        SettingsManager settings(store.get(), &loginItems);
        QCOMPARE(settings.autoStopTimeout(), 20.0);
        QCOMPARE(settings.selectedTone(), ToneOption::casual);
        QCOMPARE(settings.recordingMode(), RecordingMode::manualStop);
        // Loading the missing mode must not write the default 3.0 timeout over the stored 20.
        QCOMPARE(freshStore()->value(u"autoStopTimeout"_qs).toDouble(), 20.0);
    }

    void badStoredValues_data()
    {
        // Each row stores one malformed value under one key: a wrong case, a wrong type, a timeout
        // that is not positive or not finite, an unparsable date, or prompts that are not JSON,
        // lack a member or form an array. The rows fix that each value is ignored and the default
        // is read instead.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("mode in other case") << "recordingMode" << QVariant(u"HoldToSpeak"_qs);
        QTest::newRow("mode as number") << "recordingMode" << QVariant(2);
        QTest::newRow("mode as list") << "recordingMode" << QVariant(QStringList { u"holdToSpeak"_qs });
        QTest::newRow("tone unknown") << "selectedTone" << QVariant(u"angry"_qs);
        QTest::newRow("tone in other case") << "selectedTone" << QVariant(u"Auto"_qs);
        QTest::newRow("timeout zero") << "autoStopTimeout" << QVariant(0);
        QTest::newRow("timeout negative") << "autoStopTimeout" << QVariant(-4.0);
        QTest::newRow("timeout text") << "autoStopTimeout" << QVariant(u"soon"_qs);
        QTest::newRow("timeout infinite") << "autoStopTimeout" << QVariant(u"inf"_qs);
        QTest::newRow("timeout nan") << "autoStopTimeout" << QVariant(u"nan"_qs);
        QTest::newRow("date as text") << "onboardingCompletedDateKey" << QVariant(u"yesterday"_qs);
        QTest::newRow("prompts not json") << "customPrompts" << QVariant(QByteArray("{not json"));
        QTest::newRow("prompt missing member")
            << "customPrompts" << QVariant(QByteArray(R"({"email":{"appContext":"email","customPrompt":"x"}})"));
        QTest::newRow("prompts as array") << "customPrompts" << QVariant(QByteArray(R"([1,2])"));
    }
    void badStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        {
            auto store = freshStore();
            store->setValue(key, stored);
        }
        auto store = freshStore();
        FakeLoginItemService loginItems;
        SettingsManager settings(store.get(), &loginItems);
        hasDefaults(settings);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (key == u"customPrompts") {
            // Undecodable prompts stay on disk until the next deliberate write.
            QCOMPARE(freshStore()->value(key).toByteArray(), stored.toByteArray());
            // Removing a prompt that isn't there still rewrites the whole map, which replaces the
            // bad bytes with the empty object "{}".
            settings.removeCustomPrompt(u"email"_qs);
            QCOMPARE(freshStore()->value(key).toByteArray(), QByteArray("{}"));
        }
    }

    void booleansFromText()
    {
        {
            auto store = freshStore();
            // Flags stored as text, as another writer of the file might store them, must still
            // read as true.
            store->setValue(u"offlineMode"_qs, u"1"_qs);
            store->setValue(u"hasSeenOnboarding"_qs, u"true"_qs);
        }
        auto store = freshStore();
        FakeLoginItemService loginItems;
        SettingsManager settings(store.get(), &loginItems);
        QVERIFY(settings.isOfflineModeEnabled());
        QVERIFY(settings.hasSeenOnboarding());
    }

    // A hand-edited flag: only "true"/"1" and "false"/"0" mean something; anything else reads
    // as absent (false here), never as true.
    void handEditedFlags_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no is not true") << u"no"_qs << false;
        QTest::newRow("yes is not a flag") << u"yes"_qs << false;
        QTest::newRow("off is not true") << u"off"_qs << false;
        QTest::newRow("false") << u"false"_qs << false;
        QTest::newRow("zero") << u"0"_qs << false;
        QTest::newRow("two is not a flag") << u"2"_qs << false;
        // "TRUE" and " 1 " read as true, so matching ignores letter case and surrounding blanks.
        QTest::newRow("upper-case TRUE") << u"TRUE"_qs << true;
        QTest::newRow("one with blanks") << u" 1 "_qs << true;
    }
    void handEditedFlags()
    {
        QFETCH(QString, stored);
        QFETCH(bool, enabled);
        {
            auto store = freshStore();
            // Both flags get the same text, so one row checks both of them.
            store->setValue(u"offlineMode"_qs, stored);
            store->setValue(u"hasSeenOnboarding"_qs, stored);
        }
        auto store = freshStore();
        FakeLoginItemService loginItems;
        SettingsManager settings(store.get(), &loginItems);
        QCOMPARE(settings.isOfflineModeEnabled(), enabled);
        QCOMPARE(settings.hasSeenOnboarding(), enabled);
    }

    void setterEmitsOnlyOnChange()
    {
        auto store = freshStore();
        FakeLoginItemService loginItems;
        SettingsManager settings(store.get(), &loginItems);
        QSignalSpy spy(&settings, &SettingsManager::recordingModeChanged);
        // Setting the value already in effect, the default manualStop, emits nothing.
        settings.setRecordingMode(RecordingMode::manualStop);
        QCOMPARE(spy.count(), 0);
        settings.setRecordingMode(RecordingMode::holdToSpeak);
        QCOMPARE(spy.count(), 1);
        // One change writes all three together.
        auto reader = freshStore();
        QCOMPARE(reader->value(u"recordingMode"_qs).toString(), u"holdToSpeak"_qs);
        // The timeout and tone were never set, yet they are now stored with their defaults because
        // the mode change wrote them.
        QCOMPARE(reader->value(u"autoStopTimeout"_qs).toDouble(), 3.0);
        QCOMPARE(reader->value(u"selectedTone"_qs).toString(), u"auto"_qs);
    }

    void customPromptRules()
    {
        auto store = freshStore();
        FakeLoginItemService loginItems;
        SettingsManager settings(store.get(), &loginItems);
        settings.setCustomPrompt(CustomPrompt { u"email"_qs, u"first"_qs, true });
        // A second prompt for the same appContext replaces the first instead of adding an entry.
        settings.setCustomPrompt(CustomPrompt { u"email"_qs, u"second"_qs, true });
        QCOMPARE(settings.customPrompts().size(), 1);
        QCOMPARE(settings.customPrompts().value(u"email"_qs).customPrompt, u"second"_qs);

        // The key is removed behind the manager's back, and removing an absent prompt must still
        // write the manager's map back to the file.
        store->remove(u"customPrompts"_qs);
        settings.removeCustomPrompt(u"tweet"_qs);
        QVERIFY(freshStore()->contains(u"customPrompts"_qs));
        // markOnboardingSeen sets both the flag and a valid completion date.
        settings.markOnboardingSeen();
        QVERIFY(settings.hasSeenOnboarding());
        QVERIFY(settings.onboardingCompletedDate().isValid());
    }

    void loginItemRegisteredOnce_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("expectedRegistrations");
        // Registration happens only when the service reports notRegistered, and an entry the user
        // already enabled or disabled is left alone.
        QTest::newRow("not registered") << int(LoginItemService::Status::notRegistered) << 1;
        QTest::newRow("already enabled") << int(LoginItemService::Status::enabled) << 0;
        QTest::newRow("disabled by the user") << int(LoginItemService::Status::disabled) << 0;
    }
    void loginItemRegisteredOnce()
    {
        QFETCH(int, initial);
        QFETCH(int, expectedRegistrations);
        FakeLoginItemService loginItems;
        // The fake outlives every manager in this test, so registerCalls adds up across all the
        // starts.
        loginItems.setStatus(LoginItemService::Status(initial));
        {
            auto store = freshStore();
            SettingsManager settings(store.get(), &loginItems);
            settings.enableLaunchAtLoginByDefault();
        }
        QCOMPARE(loginItems.registerCalls, expectedRegistrations);
        // The user removes the entry; later starts leave it removed.
        loginItems.setStatus(LoginItemService::Status::notRegistered);
        for (int start = 0; start < 2; ++start) {
            // Each pass reuses the file from the first start. What that start stored keeps the
            // later starts from registering again, so the count does not change.
            auto store = freshStore();
            SettingsManager settings(store.get(), &loginItems);
            settings.enableLaunchAtLoginByDefault();
            QVERIFY(!settings.launchAtLogin());
        }
        QCOMPARE(loginItems.registerCalls, expectedRegistrations);
    }

    void customPromptsFromAnotherThread()
    {
        auto store = freshStore();
        FakeLoginItemService loginItems;
        SettingsManager settings(store.get(), &loginItems);
        std::atomic<bool> stop = false;
        std::atomic<int> reads = 0;
        // The reader thread keeps taking customPrompts() snapshots and touching each entry while
        // the main thread adds and removes the email prompt 200 times. The test expects no crash
        // and at least one completed read.
        std::thread reader([&] {
            while (!stop) {
                const auto snapshot = settings.customPrompts();
                for (const auto &prompt : snapshot) {
                    Q_UNUSED(prompt.customPrompt.size());
                }
                ++reads;
            }
        });
        for (int i = 0; i < 200; ++i) {
            settings.setCustomPrompt(CustomPrompt { u"email"_qs, QString::number(i), true });
            settings.removeCustomPrompt(u"email"_qs);
        }
        // stop is atomic so that the reader sees it, and joining before the check keeps settings
        // alive until the thread has finished.
        stop = true;
        reader.join();
        QVERIFY(reads > 0);
    }
};

// The moc include is required because this Q_OBJECT class lives in the .cpp file.
QTEST_GUILESS_MAIN(TestSettingsManager)
#include "tst_settingsmanager.moc"
