// The account view model over a fake identity service and a fake Google sign-in client.
#include "account/authviewmodel.h"
#include "awaittask.h"
#include "core/analyticsmanager.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakegooglesigninclient.h"
#include "fakes/fakeidentityservice.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using Error = IdentityService::Error;
using GoogleError = GoogleSignInClient::Error;
using namespace std::chrono_literals;

namespace
{
// The identity-config map each model gets by default. Its client id is the "client-1" that
// googleSignInFailures expects the Google client to receive. Passing an empty map instead is how
// googleSignInWithoutClientIdOrWindow gets its configuration error.
const QVariantMap identityInfo { { AuthViewModel::clientIdKey, u"client-1"_qs } };

IdentityUser googleUser(const QString &email)
{
    IdentityUser user;
    user.uid = u"google:"_qs + email;
    user.email = email;
    return user;
}

// Runs signInWithGoogle to its end; the failure's text, or empty when it did not throw.
QString signInFailure(QCoro::Task<> task)
{
    // Wraps the void task in one that returns bool so AwaitTask::finish can drive it. An exception
    // that escapes finish becomes its what() text.
    try {
        AwaitTask::finish([](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    // Empty means no exception. Callers compare !isEmpty() with the row's thrown flag, so an
    // exception whose what() is empty would read as a success here.
    return {};
}
}

// Each test gets fresh fakes from init and builds its model through makeModel. The assertions read
// the fakes' counters and the analytics events they recorded.
class TestAuthViewModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeAnalyticsClient> m_analyticsClient;
    // Wraps m_analyticsClient, whose recorded events authErrorKinds reads back.
    std::unique_ptr<AnalyticsManager> m_analytics;
    std::unique_ptr<FakeIdentityService> m_identity;
    std::unique_ptr<FakeGoogleSignInClient> m_google;
    // Never handed to the model. googleSignInFailures expects it to reach the Google client as the
    // presenting window. Resetting it is how googleSignInWithoutClientIdOrWindow gets "No window
    // available".
    std::unique_ptr<QWindow> m_window;

    // info is the app-info map (anonymousEnabledKey is read from it) and identity is the identity
    // config. Only the fake service is configured here. Tests that need the guest bootstrap call
    // model->configure() themselves, and listenerBeforeConfigure relies on it not being called.
    std::unique_ptr<AuthViewModel> makeModel(const QVariantMap &info = {}, const QVariantMap &identity = identityInfo)
    {
        auto model
            = std::make_unique<AuthViewModel>(m_identity.get(), m_google.get(), m_analytics.get(), info, identity);
        m_identity->configure();
        return model;
    }
    // Keeps the error_kind of each "Auth Error" event, in order, and ignores other events. Because
    // the tests compare the whole list, they check that each failure is reported exactly once.
    QStringList authErrorKinds() const
    {
        QStringList kinds;
        for (const auto &event : m_analyticsClient->events()) {
            if (event.type == u"Auth Error") {
                kinds << event.properties.value(u"error_kind"_qs).toString();
            }
        }
        return kinds;
    }

private Q_SLOTS:
    // Fresh fakes per test, so counters such as signUpRequests and signOuts start from zero.
    void init()
    {
        m_analyticsClient = std::make_unique<FakeAnalyticsClient>();
        m_analytics = std::make_unique<AnalyticsManager>(m_analyticsClient.get());
        m_identity = std::make_unique<FakeIdentityService>();
        m_google = std::make_unique<FakeGoogleSignInClient>();
        m_window = std::make_unique<QWindow>();
    }
    // Tears down in reverse order of creation. The analytics client goes last because the manager
    // was built over a raw pointer to it.
    void cleanup()
    {
        m_window.reset();
        m_google.reset();
        m_identity.reset();
        m_analytics.reset();
        m_analyticsClient.reset();
    }

    // The error table: each failure to its message and "error_kind".
    void errorTable_data()
    {
        // which selects the error family: 0 is an identity-service error, 1 an AuthError, 2 a
        // Google sign-in failure. code is the enum value as an int and is ignored for family 2.
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kind");
        const auto identityRow = [](const char *name, Error error, const QString &message, const QString &kind) {
            QTest::newRow(name) << 0 << int(error) << message << kind;
        };
        identityRow("17005 disabled", Error::userDisabled, u"This account has been disabled."_qs, u"user_disabled"_qs);
        identityRow("17007 e-mail in use", Error::emailAlreadyInUse, u"Email already registered. Try signing in."_qs,
            u"email_in_use"_qs);
        identityRow("17008 malformed e-mail", Error::invalidEmail, u"Please enter a valid email address."_qs,
            u"invalid_email"_qs);
        identityRow("17009 wrong password", Error::wrongPassword, u"Incorrect password."_qs, u"wrong_password"_qs);
        identityRow("17010 too many requests", Error::tooManyRequests, u"Too many attempts. Try again later."_qs,
            u"too_many_requests"_qs);
        identityRow(
            "17011 no such user", Error::userNotFound, u"No account found with this email."_qs, u"user_not_found"_qs);
        identityRow("17020 network", Error::networkError, u"Network error. Please check your connection."_qs,
            u"network_error"_qs);
        identityRow("17026 weak password", Error::weakPassword, u"Password should be at least 6 characters long."_qs,
            u"weak_password"_qs);
        // An identity code without its own row falls back to "Authentication failed: " plus the
        // service's own description, with kind auth_error. invalidCredential stands in as such a
        // code.
        identityRow("any other code", Error::invalidCredential,
            u"Authentication failed: "_qs + IdentityService::errorDescription(Error::invalidCredential),
            u"auth_error"_qs);
        const auto authRow = [](const char *name, AuthError::Kind kind, const QString &message, const QString &event) {
            QTest::newRow(name) << 1 << int(kind) << message << event;
        };
        // errorTable gives every AuthError the detail "x". The configuration and unknown kinds
        // append it to their text; the other kinds use fixed text instead.
        authRow("configuration", AuthError::Kind::configurationError, u"Configuration error: x"_qs,
            u"configuration_error"_qs);
        authRow("unknown", AuthError::Kind::unknownError, u"An error occurred: x"_qs, u"unknown_error"_qs);
        authRow("invalid credentials", AuthError::Kind::invalidCredentials, u"Please enter both email and password."_qs,
            u"invalid_credentials"_qs);
        authRow("invalid e-mail", AuthError::Kind::invalidEmail, u"Please enter a valid email address."_qs,
            u"invalid_email"_qs);
        authRow("weak password", AuthError::Kind::weakPassword, u"Password must be at least 6 characters long."_qs,
            u"weak_password"_qs);
        // A Google client failure keeps its own text after "Authentication failed: " and is
        // counted as unknown_error.
        QTest::newRow("a Google client failure")
            << 2 << 0 << u"Authentication failed: The user canceled the sign-in flow."_qs << u"unknown_error"_qs;
    }
    void errorTable()
    {
        QFETCH(int, which);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, kind);
        // Held as std::exception so authErrorMessage and authErrorKind must dispatch on the
        // dynamic type, the way a caught exception reaches them.
        std::unique_ptr<std::exception> error;
        if (which == 0) {
            error = std::make_unique<IdentityServiceError>(Error(code));
        } else if (which == 1) {
            error = std::make_unique<AuthError>(AuthError::Kind(code), u"x"_qs);
        } else {
            error = std::make_unique<GoogleSignInFailure>(u"The user canceled the sign-in flow."_qs);
        }
        QCOMPARE(AuthViewModel::authErrorMessage(*error), message);
        QCOMPARE(AuthViewModel::authErrorKind(*error), kind);
    }

    // Each failure of the Google sign-in, through signInWithGoogle.
    void googleSignInFailures_data()
    {
        // googleError and googleDescription make up the result the fake Google client finishes
        // with, and idToken is its token. identityError is what the identity service returns when
        // it is handed that token. thrown says whether the sign-in task ends with an exception.
        QTest::addColumn<int>("googleError");
        QTest::addColumn<QString>("googleDescription");
        QTest::addColumn<QString>("idToken");
        QTest::addColumn<int>("identityError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("thrown");
        QTest::newRow("cancelled in the browser")
            << int(GoogleError::cancelled) << u"The user canceled the sign-in flow."_qs << QString() << int(Error::none)
            << u"Authentication failed: The user canceled the sign-in flow."_qs << u"unknown_error"_qs << true;
        QTest::newRow("browser tab abandoned")
            << int(GoogleError::timedOut) << u"The sign-in was not completed in the browser."_qs << QString()
            << int(Error::none) << u"Authentication failed: The sign-in was not completed in the browser."_qs
            << u"unknown_error"_qs << true;
        QTest::newRow("no browser") << int(GoogleError::browserUnavailable) << u"The browser could not be opened."_qs
                                    << QString() << int(Error::none)
                                    << u"Authentication failed: The browser could not be opened."_qs
                                    << u"unknown_error"_qs << true;
        // The one failure that does not throw: a failed result whose text is "Keychain error"
        // leaves a try-again message and its own kind.
        QTest::newRow("keychain is reported as initialising, not thrown")
            << int(GoogleError::failed) << u"Keychain error"_qs << QString() << int(Error::none)
            << u"Google Sign-In initializing... Please try again."_qs << u"google_signin_keychain"_qs << false;
        // No Google error but no token either: the model raises an unknown error, "Google ID token
        // missing".
        QTest::newRow("no id token") << int(GoogleError::none) << QString() << QString() << int(Error::none)
                                     << u"An error occurred: Google ID token missing"_qs << u"unknown_error"_qs << true;
        // Google succeeds with a token, and the identity service then refuses it with
        // userDisabled. The message and kind come from the same mapping as errorTable.
        QTest::newRow("identity service refuses")
            << int(GoogleError::none) << QString() << u"ada@example.com"_qs << int(Error::userDisabled)
            << u"This account has been disabled."_qs << u"user_disabled"_qs << true;
    }
    void googleSignInFailures()
    {
        QFETCH(int, googleError);
        QFETCH(QString, googleDescription);
        QFETCH(QString, idToken);
        QFETCH(int, identityError);
        QFETCH(QString, message);
        QFETCH(QString, kind);
        QFETCH(bool, thrown);
        auto model = makeModel();
        model->configure();
        // Only used when the Google step yields a token, i.e. in the last row.
        m_identity->googleError = Error(identityError);
        QSignalSpy loading(model.get(), &AuthViewModel::isLoadingChanged);
        auto task = model->signInWithGoogle();
        // The task has started but is not yet awaited. Loading is already on, and the Google
        // client has been set up (client id, one sign-out first, the window) before any result
        // arrives.
        QVERIFY(model->isLoading());
        QCOMPARE(m_google->clientId, u"client-1"_qs);
        QCOMPARE(m_google->signOuts, 1);
        QCOMPARE(m_google->presentingWindow, m_window.get());
        // Completes the pending Google request with this row's result. The empty braces are a
        // field every row leaves at its default.
        m_google->finish(GoogleSignInClient::Result { GoogleError(googleError), idToken, {}, googleDescription });
        const QString failure = signInFailure(std::move(task));
        QCOMPARE(!failure.isEmpty(), thrown);
        QCOMPARE(model->errorMessage(), message);
        QCOMPARE(authErrorKinds(), QStringList { kind });
        QVERIFY(!model->isLoading());
        QVERIFY(m_identity->currentUser().isAnonymous); // the guest stays
    }

    void googleSignInWithoutClientIdOrWindow()
    {
        // With both maps empty there is no client id. The configuration error is raised before the
        // Google client is ever asked to sign in.
        auto noClientId = makeModel({}, {});
        QVERIFY(!signInFailure(noClientId->signInWithGoogle()).isEmpty());
        QCOMPARE(noClientId->errorMessage(), u"Configuration error: Google Client ID not found"_qs);
        QCOMPARE(authErrorKinds(), QStringList { u"configuration_error"_qs });
        QCOMPARE(m_google->signIns, 0);

        // No window: thrown at once, nothing reported, not loading.
        m_window.reset();
        // The one Auth Error counted later is the first model's configuration_error. This failure
        // adds none.
        auto model = makeModel();
        QSignalSpy loading(model.get(), &AuthViewModel::isLoadingChanged);
        QCOMPARE(signInFailure(model->signInWithGoogle()), u"An error occurred: No window available"_qs);
        QVERIFY(loading.isEmpty());
        QVERIFY(model->errorMessage().isEmpty());
        QCOMPARE(authErrorKinds().size(), 1);
    }

    void googleSignInSucceeds()
    {
        auto model = makeModel();
        model->configure();
        // Waits for the guest, so the Google success has an anonymous user to replace.
        QTRY_VERIFY(m_identity->currentUser().isAnonymous);
        model->setShouldShowSignIn(true);
        auto task = model->signInWithGoogle();
        // After success, the model's user must equal googleUser of this e-mail, and the sign-in
        // screen must be hidden.
        m_google->succeed(u"ada@example.com"_qs);
        QVERIFY(signInFailure(std::move(task)).isEmpty());
        QCOMPARE(model->user(), googleUser(u"ada@example.com"_qs));
        QVERIFY(!model->shouldShowSignIn());
        QVERIFY(!model->isLoading());
        QVERIFY(authErrorKinds().isEmpty());
    }

    // A second sign-in ends the first one quietly; only the second reports.
    void oneGoogleSignInAtATime()
    {
        auto model = makeModel();
        model->configure();
        auto first = model->signInWithGoogle();
        auto second = model->signInWithGoogle();
        QCOMPARE(m_google->signIns, 2);
        // Starting the second sign-in ended the first one without an exception.
        QVERIFY(signInFailure(std::move(first)).isEmpty());
        QVERIFY(model->isLoading());
        QVERIFY(authErrorKinds().isEmpty());
        // Cancels the pending request, which is the second one. Its failure is the single
        // unknown_error reported.
        m_google->cancel();
        QVERIFY(!signInFailure(std::move(second)).isEmpty());
        QCOMPARE(authErrorKinds(), QStringList { u"unknown_error"_qs });
        QVERIFY(!model->isLoading());
    }

    void configureAndBootstrap_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<bool>("guests");
        // Only a real boolean false turns guests off. The text "false" counts as on, the same as a
        // missing key.
        QTest::newRow("switch missing") << QVariantMap {} << true;
        QTest::newRow("switch a text") << QVariantMap { { AuthViewModel::anonymousEnabledKey, u"false"_qs } } << true;
        QTest::newRow("guests switched off") << QVariantMap { { AuthViewModel::anonymousEnabledKey, false } } << false;
    }
    void configureAndBootstrap()
    {
        QFETCH(QVariantMap, info);
        QFETCH(bool, guests);
        auto model = makeModel(info);
        model->configure();
        model->configure(); // a second configure starts no second bootstrap
        // QTRY because the guest sign-up finishes asynchronously. With guests off, no user ever
        // appears.
        QTRY_COMPARE(m_identity->currentUser().isValid(), guests);
        QCOMPARE(m_identity->signUpRequests, guests ? 1 : 0);
        // A sign-out makes a new guest only when guests are on.
        model->signOut();
        // Lets the bootstrap that follows the sign-out start. With guests on, sign-ups go from 1
        // to 2.
        QCoreApplication::processEvents();
        QCOMPARE(m_identity->signUpRequests, guests ? 2 : 0);
        QVERIFY(model->shouldShowSignIn());
    }

    void twoBootstrapRequestsMakeOneGuest()
    {
        // Keeps the first guest sign-up pending, so the emitted no-user report arrives while it is
        // still in flight.
        m_identity->holdSignUps = true;
        auto model = makeModel();
        model->configure();
        Q_EMIT m_identity->authStateChanged({}); // a listener report of no user while the first one runs
        QCOMPARE(m_identity->signUpRequests, 1);
        m_identity->releaseSignUps();
        QTRY_VERIFY(m_identity->currentUser().isValid());
        // Still 1 after the release: the listener's report during the first sign-up did not start
        // another.
        QCOMPARE(m_identity->signUpRequests, 1);
    }

    void listenerBeforeConfigure()
    {
        // The model is never configured. Auth-state changes still reach its user, but losing the
        // user changes neither loading nor the sign-in screen, and no guest is made.
        auto model = makeModel();
        m_identity->setUser(googleUser(u"ada@example.com"_qs));
        model->setShouldShowSignIn(true);
        m_identity->setUser({});
        QVERIFY(!model->hasUser());
        QVERIFY(!model->isLoading());
        QVERIFY(model->shouldShowSignIn()); // left alone
        QCoreApplication::processEvents();
        QCOMPARE(m_identity->signUpRequests, 0); // no bootstrap before configure
        m_identity->setUser(googleUser(u"ada@example.com"_qs));
        // A user coming back does not hide the screen either while the model is unconfigured.
        QVERIFY(model->shouldShowSignIn());
        QCOMPARE(model->user().email, u"ada@example.com"_qs);
    }

    // The stored account at start: no guest sign-up until the restore is done, none after it
    // when it brought a user back, in either order of configure and restore.
    void storedAccountIsNotReplacedByAGuest_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("signUps");
        QTest::newRow("restore ends late with the stored user") << true << 0;
        QTest::newRow("restore ends late with nothing stored") << false << 1;
    }
    void storedAccountIsNotReplacedByAGuest()
    {
        QFETCH(bool, stored);
        QFETCH(int, signUps);
        // Holds the stored-account restore open, so configure must not start a guest sign-up until
        // finishRestore.
        m_identity->deferRestore();
        auto model = makeModel();
        model->configure();
        QCoreApplication::processEvents();
        QCOMPARE(m_identity->signUpRequests, 0);
        IdentityUser guest;
        guest.uid = u"stored-guest"_qs;
        guest.isAnonymous = true;
        // With stored=true the restore brings back a guest and no sign-up follows (0). With
        // stored=false there is nothing stored and exactly one sign-up follows.
        m_identity->finishRestore(stored ? guest : IdentityUser {});
        QTRY_COMPARE(m_identity->signUpRequests, signUps);
        // A further event pass shows the count does not grow afterwards.
        QCoreApplication::processEvents();
        QCOMPARE(m_identity->signUpRequests, signUps);
        if (stored) {
            QCOMPARE(model->user(), guest);
        }
        QVERIFY(model->hasUser());
    }

    // After a sign-out the new guest's sign-up is still running when the Google sign-in ends.
    void googleSuccessDuringAGuestSignUp()
    {
        auto model = makeModel();
        model->configure();
        QTRY_VERIFY(m_identity->currentUser().isAnonymous);
        // The guest sign-up that signOut starts stays pending. It is the second request; the first
        // came from configure.
        m_identity->holdSignUps = true;
        model->signOut();
        QVERIFY(model->shouldShowSignIn());
        QCOMPARE(m_identity->signUpRequests, 2);

        auto task = model->signInWithGoogle();
        m_google->succeed(u"ada@example.com"_qs);
        QVERIFY(signInFailure(std::move(task)).isEmpty());
        QVERIFY(!model->shouldShowSignIn());
        // The held guest sign-up finishes only after the Google user is in place. The wait gives
        // it time to land, and the Google user must still be current in both the service and the
        // model.
        m_identity->releaseSignUps();
        QTest::qWait(50);
        QCOMPARE(m_identity->currentUser(), googleUser(u"ada@example.com"_qs));
        QCOMPARE(model->user(), googleUser(u"ada@example.com"_qs));
        QVERIFY(!model->shouldShowSignIn());
    }

    // The guest made after a sign-out leaves the sign-in screen up.
    void newGuestKeepsTheSignInScreen()
    {
        auto model = makeModel();
        model->configure();
        QTRY_VERIFY(m_identity->currentUser().isAnonymous);
        // The held sign-up is released after the sign-out, so the guest arrives while the sign-in
        // screen is up. The screen stays until continueAsGuest.
        m_identity->holdSignUps = true;
        model->signOut();
        m_identity->releaseSignUps();
        QTRY_VERIFY(m_identity->currentUser().isValid());
        QVERIFY(model->shouldShowSignIn());
        model->continueAsGuest();
        QVERIFY(!model->shouldShowSignIn());
    }

    void refusedSignOut()
    {
        auto model = makeModel();
        model->configure();
        m_identity->setUser(googleUser(u"ada@example.com"_qs));
        // Makes the fake's sign-out fail. The model reports sign_out_failed, keeps the Google user
        // and the main screen, and leaves the Google client signed in.
        m_identity->signOutError = Error::internalError;
        model->signOut();
        QCOMPARE(model->errorMessage(), u"Failed to sign out. Please try again."_qs);
        QCOMPARE(authErrorKinds(), QStringList { u"sign_out_failed"_qs });
        QVERIFY(!model->shouldShowSignIn());
        QCOMPARE(model->user(), googleUser(u"ada@example.com"_qs));
        QCOMPARE(m_google->signOuts, 0);

        // A successful one clears the message.
        m_identity->signOutError = Error::none;
        model->signOut();
        QVERIFY(model->errorMessage().isEmpty());
        QVERIFY(model->shouldShowSignIn());
        // The Google client is signed out only on the sign-out that succeeds.
        QCOMPARE(m_google->signOuts, 1);
    }

    // Started before the network is up: the guest sign-up is tried again with a growing delay,
    // and at once on "Continue as Guest".
    void failedGuestSignUpIsRetried()
    {
        m_identity->signUpError = Error::networkError;
        auto model = makeModel();
        // Short delays keep the retries within QTRY's default wait. A network failure is retried
        // quietly, with no message and no analytics event.
        model->setGuestRetryDelays(40ms, 100ms);
        model->configure();
        QCOMPARE(m_identity->signUpRequests, 1);
        QVERIFY(model->isGuestRetryScheduled());
        QVERIFY(model->errorMessage().isEmpty());
        QVERIFY(authErrorKinds().isEmpty());
        // Two scheduled retries after the first attempt bring the count to 3.
        QTRY_COMPARE(m_identity->signUpRequests, 3);

        model->setShouldShowSignIn(true);
        const int before = m_identity->signUpRequests;
        // Tries at once instead of waiting for the scheduled retry.
        model->continueAsGuest();
        QCOMPARE(m_identity->signUpRequests, before + 1);

        m_identity->signUpError = Error::none;
        QTRY_VERIFY(m_identity->currentUser().isAnonymous);
        QVERIFY(!model->isGuestRetryScheduled());
        const int settled = m_identity->signUpRequests;
        // Waits 250 ms, longer than both delays, to show that no retry fires once the guest
        // exists.
        QTest::qWait(250);
        QCOMPARE(m_identity->signUpRequests, settled);

        // Other failures are not retried.
        m_identity->signUpError = Error::operationNotAllowed;
        // Signing out through the service starts a new guest sign-up, which now fails with
        // operationNotAllowed, and that failure schedules no retry.
        m_identity->signOut();
        QVERIFY(!model->isGuestRetryScheduled());
    }

    void verificationAndReload()
    {
        auto model = makeModel();
        model->sendEmailVerification(); // nobody signed in: nothing sent
        QCOMPARE(m_identity->verificationMails, 0);
        model->configure();
        IdentityUser user = googleUser(u"ada@example.com"_qs);
        m_identity->setUser(user);
        model->sendEmailVerification();
        QTRY_COMPARE(m_identity->verificationMails, 1);
        // The next reload returns the user as verified; the model's user must pick that up.
        m_identity->verifiedOnReload = true;
        model->reloadUser();
        QTRY_VERIFY(model->user().isEmailVerified);
    }
};

// QTEST_MAIN rather than the GUI-less form, since the tests create a QWindow.
QTEST_MAIN(TestAuthViewModel)
#include "tst_authviewmodel.moc"
