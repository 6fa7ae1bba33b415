/*
 * Test helpers that read and clear the Firebase Authentication emulator's accounts through its
 * REST API, and read or delete the session secret kept in the keychain. emulatorCall makes one
 * blocking request, waiting up to ten seconds, and parses the reply as a JSON object; accounts and
 * deleteAllAccounts build on it. storedSecret and deleteSecret each run one keychain job on the
 * stack and wait for it to finish.
 */
#pragma once

// Where the binary's account lives on the test desktop: the Firebase Authentication emulator's
// accounts, read through its REST API, and the session the binary keeps in the Secret Service.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStringList>
#include <qt6keychain/keychain.h>

namespace AccountStore
{
// FirebaseIdentityService's defaults and the emulator's project.
inline const QString keychainService = QStringLiteral("Tavlen");
inline const QString keychainKey = QStringLiteral("identity-session");
inline const QString project = QStringLiteral("demo-tavlen");

inline QJsonObject emulatorCall(const QString &path, const QByteArray &method, const QJsonObject &body = {})
{
    QNetworkAccessManager network;
    // The host comes from FIREBASE_AUTH_EMULATOR_HOST in the test's environment, so that variable
    // must be set before any call.
    QNetworkRequest request(QUrl(u"http://"_qs + qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST") + path));
    request.setRawHeader("Authorization", "Bearer owner");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = network.sendCustomRequest(request, method, QJsonDocument(body).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // If the wait times out or the body is not valid JSON, the caller gets an empty object.
    finished.wait(10000);
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Every account the emulator holds.
inline QJsonArray accounts()
{
    // If userInfo is missing, as after a failed call, the result is an empty array.
    return emulatorCall(u"/identitytoolkit.googleapis.com/v1/projects/"_qs + project + u"/accounts:query"_qs, "POST",
        QJsonObject { { u"returnUserInfo"_qs, true } })
        .value(u"userInfo")
        .toArray();
}

inline QStringList uids(const QJsonArray &users)
{
    QStringList result;
    for (const QJsonValue &user : users) {
        result << user[u"localId"].toString();
    }
    // Sorting lets two lists of uids compare equal whatever order the emulator returns them in.
    result.sort();
    return result;
}

inline void deleteAllAccounts()
{
    emulatorCall(u"/emulator/v1/projects/"_qs + project + u"/accounts"_qs, "DELETE");
}

inline QString storedSecret()
{
    QKeychain::ReadPasswordJob job(keychainService);
    // The job is a local on the stack, so it must not delete itself.
    job.setAutoDelete(false);
    job.setKey(keychainKey);
    QSignalSpy done(&job, &QKeychain::Job::finished);
    job.start();
    done.wait(10000);
    // Any error, including no stored entry, gives an empty string.
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}

inline void deleteSecret()
{
    QKeychain::DeletePasswordJob job(keychainService);
    job.setAutoDelete(false);
    job.setKey(keychainKey);
    QSignalSpy done(&job, &QKeychain::Job::finished);
    job.start();
    done.wait(10000);
}
}
