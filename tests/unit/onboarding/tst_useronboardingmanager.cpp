/*
 * Checks how the onboarding manager reads its stored state, finishes or skips onboarding, and
 * accepts loaded context results only by request number. init gives every test a fresh INI file in
 * a temporary folder, a QSettings over it, and a SettingsManager over a fake login item service.
 * Each test builds its own UserOnboardingManager over that store and SettingsManager. Where a test
 * asks what the next start would see, it reads the file back through reread, a second QSettings on
 * the same path, and may build a second manager over that.
 */
#include "core/settingsmanager.h"
#include "fakes/fakeloginitemservice.h"
#include "onboarding/useronboardingmanager.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Results = UserOnboardingManager::ContextResults;

class TestUserOnboardingManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The store the managers write through; SettingsManager is given a raw pointer to it, so it
    // must outlive m_settings.
    std::unique_ptr<QSettings> m_store;
    FakeLoginItemService m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;

    // The settings file as the next start of the program reads it.
    std::unique_ptr<QSettings> reread() const
    {
        // Opens a separate QSettings object on the same path in INI format, apart from m_store's
        // object.
        return std::make_unique<QSettings>(m_store->fileName(), QSettings::IniFormat);
    }

private Q_SLOTS:
    // Rebuilt before every test, so no stored flag or tone carries over between tests or data
    // rows.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<QSettings>(m_dir->filePath(u"Tavlen.ini"_qs), QSettings::IniFormat);
        m_settings = std::make_unique<SettingsManager>(m_store.get(), &m_loginItems);
    }
    void cleanup()
    {
        // Torn down in reverse: m_settings holds a raw pointer to m_store, and the store goes
        // before the folder that holds its file.
        m_settings.reset();
        m_store.reset();
        m_dir.reset();
    }

    // Rows pair raw stored values with the state a new manager should start in; an invalid
    // QVariant means the key is not written at all. Only a clear true counts as completed, so the
    // text yes reads as not completed. A tone is recognised only by its exact raw value, so
    // Professional with a capital gives no tone.
    void startsFromTheStoredState_data()
    {
        QTest::addColumn<QVariant>("completed");
        QTest::addColumn<QVariant>("tone");
        QTest::addColumn<bool>("expectCompleted");
        QTest::addColumn<QVariant>("expectTone");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << false << QVariant();
        QTest::newRow("completed, read back from the file as text")
            << QVariant(true) << QVariant() << true << QVariant();
        QTest::newRow("a flag that is no clear true") << QVariant(u"yes"_qs) << QVariant() << false << QVariant();
        QTest::newRow("stored tone") << QVariant() << QVariant(u"professional"_qs) << false
                                     << QVariant::fromValue(ToneOption::professional);
        QTest::newRow("a tone that is no raw value")
            << QVariant() << QVariant(u"Professional"_qs) << false << QVariant();
    }
    void startsFromTheStoredState()
    {
        QFETCH(QVariant, completed);
        QFETCH(QVariant, tone);
        QFETCH(bool, expectCompleted);
        QFETCH(QVariant, expectTone);
        // Keys are written only for valid cells, so the nothing stored row starts from an empty
        // file.
        if (completed.isValid()) {
            m_store->setValue(UserOnboardingManager::hasCompletedOnboardingKey, completed);
        }
        if (tone.isValid()) {
            m_store->setValue(UserOnboardingManager::selectedToneKey, tone);
        }
        // Flushed before rereading, so the manager under test starts from the values as written to
        // the file.
        m_store->sync();
        auto store = reread();
        UserOnboardingManager onboarding(store.get(), m_settings.get());
        QCOMPARE(onboarding.hasCompletedOnboarding(), expectCompleted);
        QCOMPARE(onboarding.isFirstTimeUser(), !expectCompleted);
        QCOMPARE(onboarding.selectedToneValue(), expectTone);
        // A fresh manager never starts with results or a load in progress, whatever the stored
        // flags.
        QVERIFY(onboarding.contextResults().isEmpty());
        QVERIFY(!onboarding.isLoadingResults());
    }

    // Settings start on casual. With no tone stored, completion moves both the onboarding tone and
    // the settings tone to auto_, and writes auto to the file along with a completion date. Each
    // of the two flags is announced exactly once, and a second completeOnboarding announces
    // nothing.
    void completingStoresItAndAnnouncesBothFlagsOnce()
    {
        m_settings->setSelectedTone(ToneOption::casual);
        UserOnboardingManager onboarding(m_store.get(), m_settings.get());
        QSignalSpy completed(&onboarding, &UserOnboardingManager::hasCompletedOnboardingChanged);
        QSignalSpy firstTime(&onboarding, &UserOnboardingManager::isFirstTimeUserChanged);
        // Whoever hears of one flag finds the other already changed.
        connect(&onboarding, &UserOnboardingManager::hasCompletedOnboardingChanged, this, [&] {
            QVERIFY(!onboarding.isFirstTimeUser());
        });

        onboarding.completeOnboarding();
        QCOMPARE(completed.size(), 1);
        QCOMPARE(firstTime.size(), 1);
        QVERIFY(onboarding.hasCompletedOnboarding());
        QVERIFY(onboarding.selectedToneFromOnboarding() == ToneOption::auto_);
        QCOMPARE(m_settings->selectedTone(), ToneOption::auto_);
        // Completion also marks onboarding as seen in SettingsManager.
        QVERIFY(m_settings->hasSeenOnboarding());

        auto store = reread();
        QCOMPARE(store->value(UserOnboardingManager::selectedToneKey).toString(), u"auto"_qs);
        QVERIFY(store->value(UserOnboardingManager::onboardingCompletedDateKey).toDateTime().isValid());
        // A manager built over the reread file starts as completed, the same as the one that
        // completed.
        UserOnboardingManager restarted(store.get(), m_settings.get());
        QVERIFY(restarted.hasCompletedOnboarding());
        QVERIFY(!restarted.isFirstTimeUser());

        // Already completed, so no second change signal is sent.
        onboarding.completeOnboarding();
        QCOMPARE(completed.size(), 1);
    }

    // A tone stored before completion, professional, is kept both in the file and as the
    // onboarding's tone. The settings tone still becomes auto_, replacing the friendly set
    // beforehand.
    void aStoredToneSurvivesCompletion()
    {
        m_store->setValue(UserOnboardingManager::selectedToneKey, u"professional"_qs);
        m_settings->setSelectedTone(ToneOption::friendly);
        UserOnboardingManager onboarding(m_store.get(), m_settings.get());
        onboarding.completeOnboarding();
        QVERIFY(onboarding.selectedToneFromOnboarding() == ToneOption::professional);
        QCOMPARE(reread()->value(UserOnboardingManager::selectedToneKey).toString(), u"professional"_qs);
        QCOMPARE(m_settings->selectedTone(), ToneOption::auto_);
    }

    // Skipping ends onboarding like completion and moves the settings tone from creative to auto_,
    // but writes only the completed flag and no tone key.
    void skippingSetsTheToneWithoutStoringIt()
    {
        m_settings->setSelectedTone(ToneOption::creative);
        UserOnboardingManager onboarding(m_store.get(), m_settings.get());
        onboarding.skipOnboarding();
        QVERIFY(onboarding.hasCompletedOnboarding());
        QVERIFY(onboarding.selectedToneFromOnboarding() == ToneOption::auto_);
        QCOMPARE(m_settings->selectedTone(), ToneOption::auto_);
        auto store = reread();
        QVERIFY(!store->contains(UserOnboardingManager::selectedToneKey));
        QVERIFY(store->value(UserOnboardingManager::hasCompletedOnboardingKey).toBool());
    }

    // Walks beginLoadingResults and setContextResults through two requests, then sets results
    // directly with assignContextResults.
    void resultsCycle()
    {
        UserOnboardingManager onboarding(m_store.get(), m_settings.get());
        // The number returned identifies this request; setContextResults must be given it for the
        // answer to be accepted.
        const int first = onboarding.beginLoadingResults();
        QVERIFY(onboarding.isLoadingResults());
        QVERIFY(onboarding.setContextResults(Results { { AppContext::email, u"Dear team"_qs } }, first));
        QVERIFY(!onboarding.isLoadingResults());
        // The map form keys each result by the context's name, so AppContext::email becomes email.
        QCOMPARE(onboarding.contextResultsMap(), (QVariantMap { { u"email"_qs, u"Dear team"_qs } }));

        // A new request empties what is shown at once.
        const int second = onboarding.beginLoadingResults();
        QVERIFY(onboarding.contextResults().isEmpty());
        QVERIFY(onboarding.isLoadingResults());
        // An empty answer still ends the loading.
        QVERIFY(onboarding.setContextResults(Results {}, second));
        QVERIFY(!onboarding.isLoadingResults());

        // "Try Another" empties the results directly; keys that name no context are dropped.
        onboarding.assignContextResults(QVariantMap { { u"tweet"_qs, u"hi"_qs }, { u"Tweet"_qs, u"x"_qs } });
        QCOMPARE(onboarding.contextResultsMap(), (QVariantMap { { u"tweet"_qs, u"hi"_qs } }));
        // An empty map clears the results.
        onboarding.assignContextResults(QVariantMap());
        QVERIFY(onboarding.contextResults().isEmpty());
    }

    // Two requests are started back to back; only the second one's answer may land, whichever
    // order they finish in.
    void onlyTheNewestRequestsResultsCount_data()
    {
        QTest::addColumn<bool>("staleArrivesLast");
        QTest::newRow("stale request finishes after the newest") << true;
        QTest::newRow("stale request finishes while the newest still loads") << false;
    }
    void onlyTheNewestRequestsResultsCount()
    {
        QFETCH(bool, staleArrivesLast);
        UserOnboardingManager onboarding(m_store.get(), m_settings.get());
        const int stale = onboarding.beginLoadingResults();
        const int newest = onboarding.beginLoadingResults();
        const Results staleResults { { AppContext::slack, u"old"_qs } };
        const Results newestResults { { AppContext::slack, u"new"_qs }, { AppContext::task, u"todo"_qs } };
        if (staleArrivesLast) {
            QVERIFY(onboarding.setContextResults(newestResults, newest));
            // The stale answer is refused with false and leaves the newest results in place.
            QVERIFY(!onboarding.setContextResults(staleResults, stale));
            QCOMPARE(onboarding.contextResults(), newestResults);
            QVERIFY(!onboarding.isLoadingResults());
        } else {
            // Refused while the newest still loads: the results stay empty and the loading flag
            // stays set until the newest answer arrives.
            QVERIFY(!onboarding.setContextResults(staleResults, stale));
            QVERIFY(onboarding.contextResults().isEmpty());
            QVERIFY(onboarding.isLoadingResults());
            QVERIFY(onboarding.setContextResults(newestResults, newest));
            QCOMPARE(onboarding.contextResults(), newestResults);
        }
    }
};

// Runs with a non-GUI application object, as nothing here needs a window.
QTEST_GUILESS_MAIN(TestUserOnboardingManager)
#include "tst_useronboardingmanager.moc"
