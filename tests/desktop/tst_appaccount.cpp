// The real tavlen binary against the Firebase Authentication emulator, its session kept in the
// test desktop's Secret Service: the guest account made at the first start is the account of
// every later start.
#include "accountstore.h"
#include "desktoptest.h"
#include "tavlenbinary.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace AccountStore;

class TestAppAccount : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = TavlenBinary::environment(m_config.path());
        env.insert(u"FIREBASE_AUTH_EMULATOR_HOST"_qs, qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"));
        return env;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(DesktopTest::requireComponent(qEnvironmentVariableIsSet("FIREBASE_AUTH_EMULATOR_HOST"),
                    u"the Firebase Authentication emulator (tests/peers/with-auth-emulator.sh)"_qs)
            == 0);
        deleteAllAccounts();
        deleteSecret();
        QVERIFY(uids(accounts()).isEmpty());
    }
    void cleanupTestCase()
    {
        deleteSecret();
    }

    // Seen before the mend: the second start signed up a second guest and overwrote the first.
    void theGuestOfTheFirstStartIsKept()
    {
        RunningTavlen first(environment());
        QVERIFY(!first.waitForMainWindow().isEmpty());
        QStringList found;
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return !(found = uids(accounts())).isEmpty();
            },
            30000));
        QCOMPARE(found.size(), 1);
        const QString guest = found.constFirst();
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return storedSecret().contains(guest);
            },
            10000));
        QVERIFY(first.stop());

        RunningTavlen second(environment());
        QVERIFY(!second.waitForMainWindow().isEmpty());
        // Long enough for the stored session to be read and for any sign-up to reach the emulator.
        QTest::qWait(6000);
        QCOMPARE(uids(accounts()), QStringList { guest });
        QVERIFY(storedSecret().contains(guest));
        QVERIFY(second.stop());
        QCOMPARE(uids(accounts()), QStringList { guest });
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppAccount, QGuiApplication)
#include "tst_appaccount.moc"
