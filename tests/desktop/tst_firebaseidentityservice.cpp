// The identity client against the real Firebase Authentication emulator, with the session
// kept in the test desktop's Secret Service (gnome-keyring on the session bus).
#include "awaittask.h"
#include "desktoptest.h"
#include "localhttpserver.h"
#include "platform/linux/firebaseidentityservice.h"

#include <QCoroNetworkReply>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <optional>
#include <qt6keychain/keychain.h>

using AwaitTask::finish;
using Error = IdentityService::Error;

namespace
{
// Decodes a JWT's claims: the text between the first and second dot, base64url-decoded and parsed
// as JSON. A token with no second part, or a middle part that is not JSON, gives an empty object,
// so later comparisons fail instead of crashing.
QJsonObject jwtPayload(const QString &token)
{
    const QByteArray part = token.section(u'.', 1, 1).toLatin1();
    // JWT parts use the URL-safe alphabet ('-' and '_', no padding), so the default base64
    // alphabet would misread them.
    return QJsonDocument::fromJson(QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding)).object();
}

// The emulator accepts an unsigned JSON object as a Google id_token.
QString googleIdToken(const QString &subject, const QString &email, const QString &name)
{
    // The token is one compact JSON object, not three dot-separated parts. email_verified is false
    // so that the verification-mail steps later have an address left to verify.
    return QString::fromUtf8(QJsonDocument(
        QJsonObject { { u"sub"_qs, subject }, { u"email"_qs, email }, { u"email_verified"_qs, false },
            { u"name"_qs,
                name } }).toJson(QJsonDocument::Compact));
}

// Talks to the emulator directly, without the service under test, for checks the service has no
// call for. It blocks in a nested event loop for at most 10 s. A failed or timed-out call returns
// whatever the reply had buffered, parsed as JSON, which is usually an empty object.
QJsonObject emulatorCall(const QString &path, const QByteArray &method, const QJsonObject &body)
{
    QNetworkAccessManager network;
    // Uses the same environment variable whose host requestsGoToTheEmulator expects in the
    // service's URLs, so both reach the same emulator.
    QNetworkRequest request(QUrl(u"http://"_qs + qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST") + path));
    QByteArray data;
    // A GET carries no body and no content type; every other method sends the object as JSON.
    if (method != "GET") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        data = QJsonDocument(body).toJson();
    }
    // sendCustomRequest takes the verb as bytes, so one helper serves both GET and POST.
    QNetworkReply *reply = network.sendCustomRequest(request, method, data);
    // The spy is connected before the event loop runs again, so the finished signal cannot be
    // missed. The result of the wait is ignored: on a time-out, readAll below returns what has
    // arrived so far.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    // deleteLater only defers the deletion to the event loop, so the readAll on the next line
    // still has a live reply.
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

QJsonObject emulatorGet(const QString &path)
{
    return emulatorCall(path, "GET", {});
}

QJsonObject emulatorPost(const QString &path, const QJsonObject &body)
{
    return emulatorCall(path, "POST", body);
}
}

// Each test builds its own FirebaseIdentityService with a keychain service name of its own, so a
// session stored by one test is never restored by another.
class TestFirebaseIdentityService : public QObject
{
    Q_OBJECT

    int m_serial = 0;
    // What the injected clock in expiredTokenIsRefreshed returns. The test moves it forward so the
    // cached token looks expired without any real waiting.
    QDateTime m_now;
    // Every keychain service name handed out, so cleanupTestCase can delete the session stored
    // under each.
    QStringList m_services;

    // An empty argument means a never-used keychain service, so the identity starts with nothing
    // stored. Passing an earlier name acts as a restart of the same program.
    FirebaseIdentityService::Options options(const QString &service = {})
    {
        FirebaseIdentityService::Options o;
        o.keychainService = service.isEmpty() ? newService() : service;
        return o;
    }
    QString newService()
    {
        // For example, the third call in process 4242 gives "tavlen-test-4242-3". The pid keeps
        // the names of different test processes apart.
        const QString name = u"tavlen-test-%1-%2"_qs.arg(QCoreApplication::applicationPid()).arg(++m_serial);
        m_services << name;
        return name;
    }
    // configure() ends with one auth-state signal, after the Secret Service answered.
    static IdentityUser configured(FirebaseIdentityService &identity)
    {
        // The spy exists before configure() is called, so the single auth-state signal is caught
        // even if it comes early.
        QSignalSpy state(&identity, &IdentityService::authStateChanged);
        identity.configure();
        // On a time-out a user whose uid is a marker text is returned. A caller comparing uids
        // then sees that marker rather than an empty default.
        if (!state.wait(10000)) {
            return IdentityUser { u"<no signal>"_qs };
        }
        // The first emission's first argument is the IdentityUser. Reading it needs the metatype
        // registered in initTestCase.
        return state.constFirst().constFirst().value<IdentityUser>();
    }
    // Reads the stored session text under the same key the service writes. Any keychain error,
    // including a missing entry, yields an empty string, which the tests read as "nothing stored".
    static QString secret(const QString &service)
    {
        QKeychain::ReadPasswordJob job(service);
        // The job lives on the stack, so it must not delete itself once it has finished.
        job.setAutoDelete(false);
        job.setKey(u"identity-session"_qs);
        QSignalSpy done(&job, &QKeychain::Job::finished);
        job.start();
        done.wait(10000);
        return job.error() == QKeychain::NoError ? job.textData() : QString();
    }
    // Plants a session as if an earlier run had stored it. A failed QVERIFY here returns only from
    // this helper, but the test is still marked failed.
    static void writeSecret(const QString &service, const QString &text)
    {
        QKeychain::WritePasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(u"identity-session"_qs);
        job.setTextData(text);
        QSignalSpy done(&job, &QKeychain::Job::finished);
        job.start();
        QVERIFY(done.wait(10000));
        QCOMPARE(job.error(), QKeychain::NoError);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(DesktopTest::requireComponent(qEnvironmentVariableIsSet("FIREBASE_AUTH_EMULATOR_HOST"),
                    u"the Firebase Authentication emulator (tests/peers/with-auth-emulator.sh)"_qs)
            == 0);
        // QSignalSpy can only store IdentityUser arguments, and value<IdentityUser>() read them
        // back, once the type is registered.
        qRegisterMetaType<IdentityUser>();
    }
    // Results are not checked: a name whose session was already removed, for example by signing
    // out, has nothing left to delete.
    void cleanupTestCase()
    {
        for (const QString &service : std::as_const(m_services)) {
            QKeychain::DeletePasswordJob job(service);
            job.setAutoDelete(false);
            job.setKey(u"identity-session"_qs);
            QSignalSpy done(&job, &QKeychain::Job::finished);
            job.start();
            done.wait(5000);
        }
    }

    void requestsGoToTheEmulator()
    {
        FirebaseIdentityService identity(options());
        configured(identity);
        const QString host = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
        // RemoveQuery drops the query part, so only the scheme, host and path are compared.
        QCOMPARE(identity.identityToolkitUrl(u"accounts:signUp"_qs).toString(QUrl::RemoveQuery),
            u"http://"_qs + host + u"/identitytoolkit.googleapis.com/v1/accounts:signUp"_qs);
        QCOMPARE(identity.secureTokenUrl().toString(QUrl::RemoveQuery),
            u"http://"_qs + host + u"/securetoken.googleapis.com/v1/token"_qs);
    }

    void guestSignUpAndRestoreAfterRestart()
    {
        const QString service = newService();
        QString uid;
        {
            // The inner scope destroys this instance before the restart, so the second instance
            // can learn the user only from the keychain.
            FirebaseIdentityService identity(options(service));
            QVERIFY(!configured(identity).isValid()); // nothing stored yet
            // The spy is created after configure(), so only the sign-in's signal is counted, and
            // exactly one is expected.
            QSignalSpy state(&identity, &IdentityService::authStateChanged);
            QCOMPARE(finish(identity.signInAnonymously()), Error::none);
            const IdentityUser user = identity.currentUser();
            QVERIFY(user.isValid());
            QVERIFY(user.isAnonymous);
            QCOMPARE(state.size(), 1);
            QCOMPARE(state.constFirst().constFirst().value<IdentityUser>(), user);
            uid = user.uid;

            const auto token = finish(identity.idToken(user, false));
            QVERIFY(token.ok());
            QCOMPARE(jwtPayload(token.token).value(u"user_id").toString(), uid);
            QCOMPARE(jwtPayload(token.token).value(u"firebase").toObject().value(u"sign_in_provider").toString(),
                u"anonymous"_qs);
            // Polled, because the keychain write may finish after the sign-in has already
            // returned.
            QTRY_VERIFY(secret(service).contains(uid));
        }

        // A new process: the user comes back from the Secret Service and its token refreshes.
        FirebaseIdentityService restarted(options(service));
        const IdentityUser restored = configured(restarted);
        QCOMPARE(restored.uid, uid);
        QVERIFY(restored.isAnonymous);
        const auto token = finish(restarted.idToken(restored, false));
        QVERIFY(token.ok());
        QCOMPARE(jwtPayload(token.token).value(u"user_id").toString(), uid);

        // Signing out forgets the session there too.
        QSignalSpy state(&restarted, &IdentityService::authStateChanged);
        QCOMPARE(restarted.signOut(), Error::none);
        QCOMPARE(state.size(), 1);
        QVERIFY(!state.constFirst().constFirst().value<IdentityUser>().isValid());
        QTRY_VERIFY(secret(service).isEmpty());
        // A third instance under the same name proves the stored session is really gone, not just
        // cleared in memory.
        FirebaseIdentityService again(options(service));
        QVERIFY(!configured(again).isValid());
    }

    void expiredTokenIsRefreshed()
    {
        auto o = options();
        m_now = QDateTime::currentDateTimeUtc();
        // The injected clock lets the test decide when the cached token counts as expired.
        o.clock = [this] {
            return m_now;
        };
        FirebaseIdentityService identity(o);
        configured(identity);
        QCOMPARE(finish(identity.signInAnonymously()), Error::none);
        const IdentityUser user = identity.currentUser();
        const auto first = finish(identity.idToken(user, false));
        QVERIFY(first.ok());
        // The clock has not moved, so the cached token comes back unchanged instead of being
        // refreshed.
        QCOMPARE(finish(identity.idToken(user, false)).token, first.token); // still fresh

        // Emulator tokens issued within the same second are identical, so without this wait the
        // refreshed token could equal the first one.
        QTest::qWait(1100); // the emulator's tokens differ by their issue second
        m_now = m_now.addSecs(3600);
        const auto refreshed = finish(identity.idToken(user, false));
        QVERIFY(refreshed.ok());
        QVERIFY(refreshed.token != first.token);
        QCOMPARE(jwtPayload(refreshed.token).value(u"user_id").toString(), user.uid);
        // The new expiry is taken from the injected clock. It comes out near m_now + 3600, which
        // is above m_now + 3000. An expiry based on the real time would be about an hour earlier
        // and would fail this check.
        QVERIFY(refreshed.expiresAt > m_now.addSecs(3000));

        // Another user's token is never handed out.
        IdentityUser other = user;
        other.uid = u"someone-else"_qs;
        // The error comes from the uid alone: every other field is the signed-in user's.
        QCOMPARE(finish(identity.idToken(other, false)).error, Error::userMismatch);
    }

    void googleSignInReplacesTheGuest()
    {
        FirebaseIdentityService identity(options());
        configured(identity);
        QCOMPARE(finish(identity.signInAnonymously()), Error::none);
        const QString guestUid = identity.currentUser().uid;

        QSignalSpy state(&identity, &IdentityService::authStateChanged);
        const QString subject = u"google-%1"_qs.arg(QCoreApplication::applicationPid());
        const QString email = subject + u"@example.com"_qs;
        QCOMPARE(finish(identity.signInWithGoogle(googleIdToken(subject, email, u"Ada Lovelace"_qs), {})), Error::none);
        const IdentityUser user = identity.currentUser();
        // A different uid shows the guest account was replaced by the Google account rather than
        // linked to it.
        QVERIFY(user.uid != guestUid); // replaced, not linked
        QVERIFY(!user.isAnonymous);
        QCOMPARE(user.email, email);
        QCOMPARE(user.displayName, u"Ada Lovelace"_qs);
        QVERIFY(!user.isEmailVerified);
        // The Google sign-in may emit more than once, so only the last emitted user is compared.
        QVERIFY(!state.isEmpty());
        QCOMPARE(state.constLast().constFirst().value<IdentityUser>(), user);
        const auto token = finish(identity.idToken(user, false));
        QCOMPARE(jwtPayload(token.token).value(u"firebase").toObject().value(u"sign_in_provider").toString(),
            u"google.com"_qs);

        // The verification mail reaches the emulator's outbox.
        QCOMPARE(finish(identity.sendEmailVerification()), Error::none);
        // The outbox holds the codes of every test in the run, so it is filtered by this test's
        // address and by the request type.
        const QJsonArray codes
            = emulatorGet(u"/emulator/v1/projects/demo-tavlen/oobCodes"_qs).value(u"oobCodes").toArray();
        const auto sent = std::find_if(codes.begin(), codes.end(), [&](const QJsonValue &code) {
            return code[u"email"].toString() == email && code[u"requestType"].toString() == u"VERIFY_EMAIL";
        });
        QVERIFY(sent != codes.end());

        // The user follows the mail's link; reading the profile again shows the address verified.
        const QJsonObject applied = emulatorPost(u"/identitytoolkit.googleapis.com/v1/accounts:update?key=any"_qs,
            QJsonObject { { u"oobCode"_qs, (*sent)[u"oobCode"].toString() } });
        // Posting the out-of-band code to accounts:update applies it, as following the mail's link
        // would.
        QCOMPARE(applied.value(u"emailVerified").toBool(), true);
        // Cleared so that exactly the one signal from reloadUser is counted.
        state.clear();
        QCOMPARE(finish(identity.reloadUser()), Error::none);
        QVERIFY(identity.currentUser().isEmailVerified);
        QCOMPARE(identity.currentUser().uid, user.uid);
        QCOMPARE(state.size(), 1);

        // A second guest signing in with the same Google account reaches that account.
        FirebaseIdentityService second(options());
        configured(second);
        QCOMPARE(finish(second.signInAnonymously()), Error::none);
        // The second instance's guest is an anonymous account of its own, different from the first
        // guest.
        QVERIFY(second.currentUser().uid != guestUid);
        QCOMPARE(finish(second.signInWithGoogle(googleIdToken(subject, email, u"Ada Lovelace"_qs), {})), Error::none);
        QCOMPARE(second.currentUser().uid, user.uid);
        QVERIFY(!second.currentUser().isAnonymous);
    }

    void serviceErrors()
    {
        FirebaseIdentityService identity(options());
        configured(identity);
        // Called on a fresh keychain name, so there is no user to send a verification mail for.
        QCOMPARE(finish(identity.sendEmailVerification()), Error::noCurrentUser);
        QCOMPARE(finish(identity.signInWithGoogle(u"garbage"_qs, {})), Error::invalidCredential);
        QVERIFY(!identity.currentUser().isValid());

        // A stored session whose refresh token the service refuses ends in a sign-out.
        const QString service = newService();
        // A hand-made session in the stored layout. Restoring it needs only the keychain; the
        // emulator refuses the token only when one is requested.
        writeSecret(service, uR"({"refreshToken":"revoked","uid":"gone","isAnonymous":true})"_qs);
        FirebaseIdentityService revoked(options(service));
        const IdentityUser restored = configured(revoked);
        QCOMPARE(restored.uid, u"gone"_qs);
        // The spy starts after the restore, so the single signal it counts is the sign-out caused
        // by the refused token.
        QSignalSpy state(&revoked, &IdentityService::authStateChanged);
        QCOMPARE(finish(revoked.idToken(restored, false)).error, Error::invalidRefreshToken);
        QVERIFY(!revoked.currentUser().isValid());
        QCOMPARE(state.size(), 1);
        QTRY_VERIFY(secret(service).isEmpty());

        // No emulator at that address: a network error, and the user is kept.
        FirebaseIdentityService good(options());
        configured(good);
        QCOMPARE(finish(good.signInAnonymously()), Error::none);
        const IdentityUser user = good.currentUser();
        const QByteArray host = qgetenv("FIREBASE_AUTH_EMULATOR_HOST");
        // The bad host is set only around construction and configure(). The offline instance keeps
        // port 1, while instances created afterwards get the real host back.
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:1");
        FirebaseIdentityService offline(options());
        configured(offline);
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", host);
        // The good instance, which talks to the real emulator, keeps its user after the other
        // instance's network failure.
        QCOMPARE(finish(offline.signInAnonymously()), Error::networkError);
        QVERIFY(good.currentUser().isValid());
        QCOMPARE(good.currentUser(), user);
    }

    // After a sign-out a guest sign-up runs while the user signs in with Google; the guest's
    // reply comes last and must not replace the Google user (a local server stands in for the
    // service to order the replies).
    void lateGuestSignUpIsDropped()
    {
        LocalHttpServer service;
        QVERIFY(service.listen());
        // These session fields are spliced into each reply body below.
        const QByteArray session = R"("idToken":"id","refreshToken":"refresh","expiresIn":"3600")";
        service.setHandler([&](const LocalHttpServer::Request &request) {
            if (request.path.contains("accounts:signUp")) {
                // The sign-up reply is delayed by 800 ms so that it arrives after the Google
                // sign-in has completed.
                return LocalHttpServer::Reply { .body = R"({"localId":"late-guest",)" + session + "}", .delayMs = 800 };
            }
            if (request.path.contains("accounts:signInWithIdp")) {
                return LocalHttpServer::Reply { .body
                    = R"({"localId":"google-1","email":"ada@example.com",)" + session + "}" };
            }
            if (request.path.contains("accounts:lookup")) {
                return LocalHttpServer::Reply {
                    .body
                    = R"({"users":[{"localId":"google-1","email":"ada@example.com","providerUserInfo":[{"providerId":"google.com"}]}]})"
                };
            }
            // Any other path answers 404, so an unexpected request shows up as a failure.
            return LocalHttpServer::Reply { .status = 404, .body = "{}" };
        });
        const QByteArray host = qgetenv("FIREBASE_AUTH_EMULATOR_HOST");
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:" + QByteArray::number(service.port()));
        FirebaseIdentityService identity(options());
        // configure() is called directly: this test waits for the restored signal rather than for
        // an auth-state change.
        identity.configure();
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", host);
        // The stored session is read asynchronously: not restored until its report.
        QVERIFY(!identity.isRestored());
        QSignalSpy restored(&identity, &IdentityService::restored);
        QVERIFY(restored.wait(10000));
        QVERIFY(identity.isRestored());

        std::optional<Error> guestResult;
        // QCoro tasks start eagerly, so the sign-up request goes out here. The wrapper coroutine
        // stores the result once the delayed reply arrives.
        auto guest = [](QCoro::Task<Error> task, std::optional<Error> *into) -> QCoro::Task<> {
            *into = co_await std::move(task);
        }(identity.signInAnonymously(), &guestResult);
        QCOMPARE(finish(identity.signInWithGoogle(u"google-id-token"_qs, {})), Error::none);
        QCOMPARE(identity.currentUser().uid, u"google-1"_qs);
        // Created after the Google sign-in, so any signal from the late guest reply would show up
        // here.
        QSignalSpy state(&identity, &IdentityService::authStateChanged);
        QTRY_VERIFY_WITH_TIMEOUT(guestResult.has_value(), 10000);
        QCOMPARE(identity.currentUser().uid, u"google-1"_qs);
        QVERIFY(!identity.currentUser().isAnonymous);
        QVERIFY(state.isEmpty());
        // Exactly one Google request, so the Google user was not obtained again after the late
        // guest reply.
        QCOMPARE(service.requests("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp").size(), 1);
    }

    // Rows cover a code followed by " : " and detail text, a prose message, and an unknown code
    // that falls back to internalError.
    void errorCodes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<Error>("error");
        QTest::newRow("code with detail")
            << "INVALID_IDP_RESPONSE : Unable to parse id_token" << Error::invalidCredential;
        QTest::newRow("refresh token") << "INVALID_REFRESH_TOKEN" << Error::invalidRefreshToken;
        QTest::newRow("linked elsewhere") << "FEDERATED_USER_ID_ALREADY_LINKED" << Error::credentialAlreadyInUse;
        QTest::newRow("anonymous sign-in disabled") << "OPERATION_NOT_ALLOWED" << Error::operationNotAllowed;
        QTest::newRow("disabled user") << "USER_DISABLED" << Error::userDisabled;
        QTest::newRow("deleted user") << "USER_NOT_FOUND" << Error::userNotFound;
        QTest::newRow("expired credential") << "TOKEN_EXPIRED" << Error::userTokenExpired;
        QTest::newRow("bad id token") << "INVALID_ID_TOKEN" << Error::invalidIdToken;
        QTest::newRow("throttled") << "TOO_MANY_ATTEMPTS_TRY_LATER" << Error::tooManyRequests;
        QTest::newRow("bad key, prose form")
            << "API key not valid. Please pass a valid API key." << Error::invalidApiKey;
        QTest::newRow("unknown code") << "SOMETHING_NEW" << Error::internalError;
    }
    void errorCodes()
    {
        QFETCH(QString, message);
        QFETCH(Error, error);
        QCOMPARE(FirebaseIdentityService::errorFromMessage(message), error);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestFirebaseIdentityService, QGuiApplication)
#include "tst_firebaseidentityservice.moc"
