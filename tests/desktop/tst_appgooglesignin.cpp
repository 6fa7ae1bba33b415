// Google sign-in of the real tavlen binary against a real OpenID Connect provider (oidc-provider,
// started by tests/peers/with-oidc-provider.sh) and the Firebase Authentication emulator. The
// desktop's web browser is tests/fixtures/standin_browser.py, the default http handler of the
// binary's environment, reached through xdg-open as a user's browser is.
#include "accountstore.h"
#include "onboarding/useronboardingmanager.h"
#include "tavlenprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace AccountStore;

namespace
{
const QString deniedBanner = QStringLiteral("Authentication failed: The user canceled the sign-in flow.");

// The emulator's account signed in through google.com with this e-mail, or empty.
QJsonObject googleAccount(const QString &email)
{
    for (const QJsonValue &user : accounts()) {
        for (const QJsonValue &provider : user[u"providerUserInfo"].toArray()) {
            if (provider[u"providerId"].toString() == u"google.com" && provider[u"email"].toString() == email) {
                return user.toObject();
            }
        }
    }
    return {};
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
}

class TestAppGoogleSignIn : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<RunningTavlen> m_tavlen;
    QString m_login;
    QString m_guest;

    QString configHome() const
    {
        return m_dir.filePath(u"config"_qs);
    }
    QString planFile() const
    {
        return m_dir.filePath(u"browser-plan.json"_qs);
    }
    QString browserLog() const
    {
        return m_dir.filePath(u"browser.log"_qs);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = TavlenBinary::environment(configHome());
        env.insert(u"FIREBASE_AUTH_EMULATOR_HOST"_qs, qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"));
        env.insert(u"TAVLEN_OAUTH_ISSUER"_qs, qEnvironmentVariable("TAVLEN_OAUTH_ISSUER"));
        // The stand-in browser's handler entry lives here; mimeapps.list in the config folder.
        env.insert(u"XDG_DATA_HOME"_qs, m_dir.filePath(u"data"_qs));
        // Where no xdg-open is installed, Qt starts $BROWSER; never a real browser.
        env.insert(u"BROWSER"_qs, standInBrowser());
        env.insert(u"TAVLEN_TEST_BROWSER_PLAN"_qs, planFile());
        return env;
    }

    static QString standInBrowser()
    {
        return u"/usr/bin/python3 "_qs + TestPaths::fixture(u"standin_browser.py"_qs);
    }

    // The stand-in browser as the desktop's default web browser of the binary's environment.
    bool installStandInBrowser() const
    {
        return writeFile(m_dir.filePath(u"data/applications/tavlen-test-browser.desktop"_qs),
                   "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                   "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nExec="
                       + standInBrowser().toUtf8() + " %u\n")
            && writeFile(configHome() + u"/mimeapps.list"_qs,
                "[Default Applications]\nx-scheme-handler/http=tavlen-test-browser.desktop\n"
                "x-scheme-handler/https=tavlen-test-browser.desktop\n");
    }

    // A returning user: permissions granted, onboarding done, offline.
    void prepareSettings()
    {
        TavlenProfile profile(configHome());
        profile.settings().setOfflineModeEnabled(true);
        profile.grantPermissions();
        UserOnboardingManager onboarding(&profile.store(), &profile.settings());
        onboarding.completeOnboarding();
        QVERIFY(profile.save());
    }

    // "role<TAB>name" of what the binary shows on screen.
    QString showing() const
    {
        return m_tavlen->names(RunningTavlen::Scope::onScreen);
    }
    bool shows(const QString &line) const
    {
        return m_tavlen->shows(line, 20000, RunningTavlen::Scope::onScreen);
    }

    bool startTavlen()
    {
        m_tavlen = std::make_unique<RunningTavlen>(environment());
        return !m_tavlen->waitForMainWindow().isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(DesktopTest::requireComponent(qEnvironmentVariableIsSet("FIREBASE_AUTH_EMULATOR_HOST"),
                     u"the Firebase Authentication emulator (tests/peers/with-auth-emulator.sh)"_qs),
            0);
        QCOMPARE(DesktopTest::requireComponent(qEnvironmentVariableIsSet("TAVLEN_OAUTH_ISSUER"),
                     u"the OpenID Connect provider (tests/peers/with-oidc-provider.sh)"_qs),
            0);
        QCOMPARE(DesktopTest::requireComponent(
                     !DesktopTest::run(u"which"_qs, { u"xdg-open"_qs }).isEmpty(), u"xdg-open (xdg-utils)"_qs),
            0);
        m_login = qEnvironmentVariable("TAVLEN_TEST_OIDC_LOGIN");
        QVERIFY(!m_login.isEmpty());
        QVERIFY(m_dir.isValid());
        deleteAllAccounts();
        deleteSecret();
        QVERIFY(accounts().isEmpty());
        prepareSettings();
        QVERIFY(installStandInBrowser());

        QVERIFY2(startTavlen(), "tavlen showed no window");
        // The guest the first start signs up.
        QVERIFY(DesktopTest::waitFor(
            [] {
                return !accounts().isEmpty();
            },
            30000));
        QCOMPARE(accounts().size(), 1);
        m_guest = uids(accounts()).constFirst();
        QVERIFY2(shows(u"label\tGuest User"_qs), qPrintable(showing()));
    }

    void cleanupTestCase()
    {
        if (m_tavlen) {
            m_tavlen->stop();
        }
        deleteSecret();
    }

    // Rows run in this order on the one running binary: the last one signs in.
    void browserOutcome_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("forgeFirst");
        QTest::addColumn<QString>("banner");

        QTest::newRow("a denial ends the sign-in as a cancel, with the banner") << u"Deny"_qs << false << deniedBanner;
        QTest::newRow("an icon request or a redirect with a wrong state does not end the sign-in")
            << u"Sign in"_qs << true << QString();
    }

    void browserOutcome()
    {
        QFETCH(QString, button);
        QFETCH(bool, forgeFirst);
        QFETCH(QString, banner);
        QFile::remove(browserLog());
        QVERIFY(writeFile(planFile(),
            QJsonDocument(QJsonObject { { u"press"_qs, button }, { u"login"_qs, m_login },
                              { u"forgeFirst"_qs, forgeFirst }, { u"log"_qs, browserLog() } })
                .toJson()));

        // From the account panel's guest card to the sign-in screen, unless it is up already.
        if (!showing().split(u'\n').contains(u"push button\tContinue with Google"_qs)) {
            QVERIFY(m_tavlen->press(u"Sign In"_qs));
        }
        QVERIFY2(shows(u"push button\tContinue with Google"_qs), qPrintable(showing()));
        QVERIFY(m_tavlen->press(u"Continue with Google"_qs));

        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return readFile(browserLog()).contains(u"finished"_qs);
                     },
                     30000),
            qPrintable(u"the browser did not finish:\n"_qs + readFile(browserLog())));
        const QString steps = readFile(browserLog());
        QVERIFY2(steps.contains(u"pressed "_qs + button + u'\n') && steps.contains(u"at the redirect address: 200"_qs),
            qPrintable(steps));
        // Both reached the listener while the sign-in waited.
        QCOMPARE(steps.contains(u"icon request answered 200"_qs), forgeFirst);
        QCOMPARE(steps.contains(u"forged redirect answered 200"_qs), forgeFirst);

        if (!banner.isEmpty()) {
            QVERIFY2(shows(u"label\t"_qs + banner), qPrintable(showing()));
            QVERIFY(showing().split(u'\n').contains(u"push button\tContinue with Google"_qs));
            QCOMPARE(uids(accounts()), QStringList { m_guest });
            return;
        }
        // The Google user, not a guest, with the provider's e-mail, in the account panel.
        QVERIFY2(shows(u"label\t"_qs + m_login), qPrintable(showing()));
        QVERIFY2(shows(u"label\tAda Lovelace"_qs), qPrintable(showing()));
        const QStringList lines = showing().split(u'\n');
        QVERIFY2(!lines.contains(u"label\tGuest User"_qs) && !lines.contains(u"push button\tContinue with Google"_qs)
                && !lines.contains(u"label\t"_qs + deniedBanner),
            qPrintable(showing()));
        const QJsonObject google = googleAccount(m_login);
        QVERIFY2(!google.isEmpty(), qPrintable(QJsonDocument(accounts()).toJson()));
        QVERIFY(google.value(u"localId").toString() != m_guest);
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return storedSecret().contains(google.value(u"localId").toString());
            },
            10000));
    }

    void theGoogleUserIsBackAfterARestart()
    {
        const QString google = googleAccount(m_login).value(u"localId").toString();
        QVERIFY(!google.isEmpty());
        const QStringList before = uids(accounts());
        QVERIFY(m_tavlen->stop());

        QVERIFY2(startTavlen(), "tavlen showed no window after the restart");
        QVERIFY2(shows(u"label\t"_qs + m_login), qPrintable(showing()));
        QVERIFY(!showing().split(u'\n').contains(u"label\tGuest User"_qs));
        // Stopped before counting: a guest sign-up sent meanwhile has reached the emulator.
        QVERIFY(m_tavlen->stop());
        QCOMPARE(uids(accounts()), before);
        QVERIFY(storedSecret().contains(google));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppGoogleSignIn, QGuiApplication)
#include "tst_appgooglesignin.moc"
