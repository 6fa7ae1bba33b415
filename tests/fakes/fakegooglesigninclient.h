/*
 * Each signIn() marks a sign-in pending and suspends on the `finished` signal. finish(),
 * succeed(), fail() and cancel() clear the flag and emit that signal, which resumes the waiting
 * coroutine with the emitted Result. A second signIn() first ends the pending one as abandoned, so
 * at most one sign-in waits at a time.
 */
#pragma once

#include "platform/googlesigninclient.h"

#include <QCoroSignal>

// A Google sign-in client whose interactive sign-in waits until the test finishes it.
class FakeGoogleSignInClient : public GoogleSignInClient
{
    Q_OBJECT
public:
    using GoogleSignInClient::GoogleSignInClient;

    void setClientId(const QString &id) override
    {
        clientId = id;
    }
    void signOut() override
    {
        ++signOuts;
    }
    QCoro::Task<Result> signIn(QWindow *window) override
    {
        ++signIns;
        presentingWindow = window;
        // One at a time, as the real client: the pending one ends quietly.
        if (m_pending) {
            finish(Result { Error::abandoned, {}, {}, {} });
        }
        m_pending = true;
        // Resumes with the Result of the next `finished` emission, whichever helper sends it.
        co_return co_await qCoro(this, &FakeGoogleSignInClient::finished);
    }
    void cancel() override
    {
        finish(Result { Error::cancelled, {}, {}, u"The user canceled the sign-in flow."_qs });
    }
    bool handle(const QUrl &) override
    {
        return true;
    }

    bool isPending() const
    {
        return m_pending;
    }
    // Ends the pending sign-in.
    void finish(const Result &result)
    {
        // Cleared before emitting, so a sign-in started from a slot on `finished` is not itself
        // ended as abandoned.
        m_pending = false;
        Q_EMIT finished(result);
    }
    void succeed(const QString &idToken, const QString &accessToken = u"access"_qs)
    {
        finish(Result { Error::none, idToken, accessToken, {} });
    }
    void fail(Error error, const QString &description)
    {
        finish(Result { error, {}, {}, description });
    }

    QString clientId;
    int signOuts = 0;
    int signIns = 0;
    QWindow *presentingWindow = nullptr;

Q_SIGNALS:
    void finished(const GoogleSignInClient::Result &result);

private:
    bool m_pending = false;
};
