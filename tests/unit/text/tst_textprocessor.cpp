// The enhancement client against a real local HTTP server playing the backend.
#include "awaittask.h"
#include "core/settingsmanager.h"
#include "core/softwareupdater.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "localhttpserver.h"
#include "text/textprocessor.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Code = AIProcessingError::Code;
// QTest data columns and QFETCH need a metatype, so the optional error code is declared as one.
Q_DECLARE_METATYPE(std::optional<AIProcessingError::Code>)

namespace
{
// The result of one awaited request: the text on success, or the error's code and message. An
// empty error means success, and the tests compare the text only then.
struct Outcome {
    QString text;
    std::optional<Code> error;
    QString message;
};

using AwaitTask::finish;

// Runs the task to its end with finish and catches only AIProcessingError, so any other exception
// fails the test. A QString task keeps its text; other results, such as the preview's map, are
// dropped.
template<typename T> Outcome await(QCoro::Task<T> task)
{
    Outcome outcome;
    try {
        if constexpr (std::is_same_v<T, QString>) {
            outcome.text = finish(std::move(task));
        } else {
            finish(std::move(task));
        }
    } catch (const AIProcessingError &error) {
        outcome.error = error.code();
        outcome.message = error.message();
    }
    return outcome;
}

// An anonymous user with the given uid, the kind the tests sign in.
IdentityUser guest(const QString &uid)
{
    IdentityUser user;
    user.uid = uid;
    user.isAnonymous = true;
    return user;
}

// A backend reply with no delay.
LocalHttpServer::Reply reply(int status, const QByteArray &body)
{
    LocalHttpServer::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// What Qt 6.4's network thread hands over now and then on a busy machine for a connection cut
// mid-body: a finished reply with the status, the announced length and only the half that came,
// with no transport error (an error status brings its own error only).
class HalfEndedReply : public QNetworkReply
{
public:
    // Keeps only the first half of the body, by integer division: the 55-byte body used here
    // leaves 27 readable bytes while the content-length header announces 55. Finishing waits for a
    // zero timer, so the caller can connect to finished first. A status of 400 or more sets an
    // error before finishing; a lower status finishes with no error at all.
    HalfEndedReply(const QNetworkRequest &request, int status, const QByteArray &body, QObject *parent)
        : QNetworkReply(parent), m_data(body.left(body.size() / 2))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::PostOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(0, this, [this, status] {
            if (status >= 400) {
                setError(InternalServerError, u"server replied: Status"_qs);
                Q_EMIT errorOccurred(InternalServerError);
            }
            setFinished(true);
            Q_EMIT finished();
        });
    }
    void abort() override
    { }
    bool isSequential() const override
    {
        return true;
    }
    // The unread part of the half, plus whatever the base class reports.
    qint64 bytesAvailable() const override
    {
        return m_data.size() - m_read + QNetworkReply::bytesAvailable();
    }

protected:
    // Copies up to maxSize bytes from the read position. Once the half is read it returns -1, end
    // of data, so no more than 27 of the announced 55 bytes ever arrive.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_data.size() - m_read);
        if (count <= 0) {
            return -1;
        }
        memcpy(data, m_data.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }

private:
    QByteArray m_data;
    qint64 m_read = 0;
};

// A manager that never touches the network: each request gets a HalfEndedReply with the fixed
// status and body, parented to this manager.
class HalfEndingNetwork : public QNetworkAccessManager
{
public:
    explicit HalfEndingNetwork(int status) : m_status(status)
    { }

protected:
    // The operation and upload device are ignored; the reply always reports a POST.
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        return new HalfEndedReply(
            request, m_status, R"({"enhancedText":"a rewritten text that is long enough"})", this);
    }

private:
    int m_status;
};
}

// Drives TextProcessor against a local HTTP server. Each case builds a fresh settings store, a
// fake identity with anonymous alice signed in, and a listening backend. The processor is aimed at
// that backend with version 1.2.3, reads its clock from m_now, and has its update-check requests
// counted. The default locale is German in Germany, so the country header is DE unless a case
// changes it.
class TestTextProcessor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<FakeLoginItemService> m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;
    std::unique_ptr<FakeIdentityService> m_identity;
    std::unique_ptr<LocalHttpServer> m_backend;
    std::unique_ptr<TextProcessor> m_processor;
    // The processor's clock; cases move it forward to cross the token reuse window and expiry
    // without waiting.
    QDateTime m_now;
    // Counts updateCheckRequested emissions in the current case; init() resets it.
    int m_updateChecks = 0;

    // The most recent request's body as a JSON object; a case must have made at least one request
    // first.
    QJsonObject lastBody() const
    {
        return QJsonDocument::fromJson(m_backend->requests().constLast().body).object();
    }

    // One of the three requests, by name, awaited.
    Outcome runOperation(const QString &operation)
    {
        if (operation == u"enhance") {
            return await(m_processor->enhance(u"x"_qs, u"note"_qs));
        }
        if (operation == u"promptTest") {
            return await(m_processor->enhanceWithPrompt(u"x"_qs, u"note"_qs, u"p"_qs));
        }
        // Any name other than the two above runs the preview.
        return await(m_processor->preview(u"x"_qs));
    }

private Q_SLOTS:
    // Read once, before any processor exists.
    void initTestCase()
    {
        // The variable is read on the first call and the result kept, so after it is unset the
        // second call still gives the same URL.
        qputenv("TAVLEN_BACKEND_URL", "http://127.0.0.1:9/backend");
        QCOMPARE(TextProcessor::backendBaseURL(), QUrl(u"http://127.0.0.1:9/backend"_qs));
        qunsetenv("TAVLEN_BACKEND_URL");
        QCOMPARE(TextProcessor::backendBaseURL(), QUrl(u"http://127.0.0.1:9/backend"_qs));
    }
    void init()
    {
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        m_store->clear();
        m_loginItems = std::make_unique<FakeLoginItemService>();
        m_settings = std::make_unique<SettingsManager>(m_store.get(), m_loginItems.get());
        m_identity = std::make_unique<FakeIdentityService>();
        m_identity->setUser(guest(u"alice"_qs));
        m_backend = std::make_unique<LocalHttpServer>();
        QVERIFY(m_backend->listen());
        m_processor = std::make_unique<TextProcessor>(m_identity.get(), m_settings.get());
        m_processor->setBaseUrl(m_backend->url());
        m_processor->setInfo({ { u"CFBundleShortVersionString"_qs, u"1.2.3"_qs } });
        // A fixed moment on the processor's clock, so token ages follow only from the seconds the
        // cases add.
        m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        m_processor->setClock([this] {
            return m_now;
        });
        m_updateChecks = 0;
        connect(m_processor.get(), &TextProcessor::updateCheckRequested, this, [this] {
            ++m_updateChecks;
        });
        // German in Germany gives the DE country header that the request shapes expect by default.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void cleanup()
    {
        // Destroyed in reverse order of creation, so each object goes before the ones it was built
        // on.
        m_processor.reset();
        m_backend.reset();
        m_identity.reset();
        m_settings.reset();
        m_loginItems.reset();
        m_store.reset();
    }

    // The status-and-body rules of the three operations.
    void replies_data()
    {
        // The columns are the operation name, the backend status and body, the expected text, the
        // error code (empty for success), the error message and the number of update checks
        // requested.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Code>>("error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("updateChecks");
        const std::optional<Code> none;

        QTest::newRow("enhance: text trimmed of blanks and line breaks")
            << "enhance" << 200 << QByteArray(R"({"enhancedText":"  Hello there.\n"})") << "Hello there." << none << ""
            << 0;
        QTest::newRow("enhance: only blanks gives empty text")
            << "enhance" << 200 << QByteArray(R"({"enhancedText":" \n \n"})") << "" << none << "" << 0;
        QTest::newRow("enhance: unknown members ignored, null flags unset")
            << "enhance" << 200 << QByteArray(R"({"enhancedText":"a","extra":1,"forceUpdate":null})") << "a" << none
            << "" << 0;
        QTest::newRow("enhance: missing enhancedText is invalid")
            << "enhance" << 200 << QByteArray(R"({"text":"a"})") << "" << std::optional(Code::invalidResponse) << ""
            << 0;
        QTest::newRow("enhance: wrong-typed enhancedText is invalid")
            << "enhance" << 200 << QByteArray(R"({"enhancedText":42})") << "" << std::optional(Code::invalidResponse)
            << "" << 0;
        // A wrong-typed optional member fails the decoding of the whole reply, even though
        // enhancedText is present and valid.
        QTest::newRow("enhance: wrong-typed optional flag makes the reply undecodable")
            << "enhance" << 200 << QByteArray(R"({"enhancedText":"a","updateAvailable":"yes"})") << ""
            << std::optional(Code::invalidResponse) << "" << 0;
        QTest::newRow("enhance: not JSON is invalid")
            << "enhance" << 200 << QByteArray("<html>") << "" << std::optional(Code::invalidResponse) << "" << 0;
        // forceUpdate true turns a 200 into forceUpdateRequired: the text is not returned, and one
        // update check is requested.
        QTest::newRow("enhance: forceUpdate in a success reply discards the text")
            << "enhance" << 200 << QByteArray(R"({"enhancedText":"a","forceUpdate":true})") << ""
            << std::optional(Code::forceUpdateRequired) << "" << 1;
        // updateAvailable returns the text and requests a check as well.
        QTest::newRow("enhance: updateAvailable still returns the text")
            << "enhance" << 200 << QByteArray(R"({"enhancedText":"a","updateAvailable":true})") << "a" << none << ""
            << 1;
        QTest::newRow("enhance: 401") << "enhance" << 401 << QByteArray("{}") << "" << std::optional(Code::noAPIKey)
                                      << "" << 0;
        QTest::newRow("enhance: 426 requests a check")
            << "enhance" << 426 << QByteArray("") << "" << std::optional(Code::forceUpdateRequired) << "" << 1;
        QTest::newRow("enhance: 429") << "enhance" << 429 << QByteArray("") << "" << std::optional(Code::rateLimited)
                                      << "" << 0;
        // A 500 whose body asks for a forced update is reported as forceUpdateRequired, not as a
        // server error.
        QTest::newRow("enhance: 500 body asks for a forced update")
            << "enhance" << 500 << QByteArray(R"({"forceUpdate":true})") << ""
            << std::optional(Code::forceUpdateRequired) << "" << 1;
        // Server errors quote the status and the raw body after "HTTP <status>: ", and
        // updateAvailable in an error body still requests a check.
        QTest::newRow("enhance: 500 with updateAvailable is a server error that requests a check")
            << "enhance" << 500 << QByteArray(R"({"updateAvailable":true})") << "" << std::optional(Code::serverError)
            << R"(HTTP 500: {"updateAvailable":true})" << 1;
        // For enhance, an empty body with an error status is an invalid reply; the prompt test
        // reports the same case as a server error whose message ends after the colon.
        QTest::newRow("enhance: 503 with an empty body is invalid")
            << "enhance" << 503 << QByteArray() << "" << std::optional(Code::invalidResponse) << "" << 0;
        QTest::newRow("enhance: 502 with text body")
            << "enhance" << 502 << QByteArray("Bad gateway") << "" << std::optional(Code::serverError)
            << "HTTP 502: Bad gateway" << 0;
        QTest::newRow("enhance: ill-formed UTF-8 becomes the replacement character")
            << "enhance" << 500 << QByteArray("bad \xff byte") << "" << std::optional(Code::serverError)
            << QString(u"HTTP 500: bad \uFFFD byte"_qs) << 0;

        // The prompt test ignores both update flags, even a wrong-typed one that would make an
        // enhance reply undecodable.
        QTest::newRow("prompt test: text trimmed, update flags ignored")
            << "prompt" << 200 << QByteArray(R"({"enhancedText":" b ","forceUpdate":true,"updateAvailable":"x"})")
            << "b" << none << "" << 0;
        QTest::newRow("prompt test: missing enhancedText is invalid")
            << "prompt" << 200 << QByteArray(R"({})") << "" << std::optional(Code::invalidResponse) << "" << 0;
        QTest::newRow("prompt test: 401")
            << "prompt" << 401 << QByteArray("") << "" << std::optional(Code::noAPIKey) << "" << 0;
        // 426 forces an update only for enhance; for the prompt test it is a plain server error
        // and no check is requested.
        QTest::newRow("prompt test: 426 is a server error without a check")
            << "prompt" << 426 << QByteArray("old") << "" << std::optional(Code::serverError) << "HTTP 426: old" << 0;
        QTest::newRow("prompt test: 429")
            << "prompt" << 429 << QByteArray("") << "" << std::optional(Code::rateLimited) << "" << 0;
        QTest::newRow("prompt test: 503 empty body ends after the colon")
            << "prompt" << 503 << QByteArray() << "" << std::optional(Code::serverError) << "HTTP 503: " << 0;
        QTest::newRow("prompt test: 500 forceUpdate body is a server error")
            << "prompt" << 500 << QByteArray(R"({"forceUpdate":true})") << "" << std::optional(Code::serverError)
            << R"(HTTP 500: {"forceUpdate":true})" << 0;

        QTest::newRow("preview: 401") << "preview" << 401 << QByteArray("") << "" << std::optional(Code::noAPIKey) << ""
                                      << 0;
        QTest::newRow("preview: 429") << "preview" << 429 << QByteArray("") << "" << std::optional(Code::rateLimited)
                                      << "" << 0;
        QTest::newRow("preview: 426 is a server error")
            << "preview" << 426 << QByteArray("") << "" << std::optional(Code::serverError) << "HTTP 426: " << 0;
        QTest::newRow("preview: 500 empty body")
            << "preview" << 500 << QByteArray("") << "" << std::optional(Code::serverError) << "HTTP 500: " << 0;
        // A preview reply that does not decode is reported as networkTimeout, not as
        // invalidResponse the way enhance reports it.
        QTest::newRow("preview: reply without original does not decode")
            << "preview" << 200 << QByteArray(R"({"success":true,"variations":[]})") << ""
            << std::optional(Code::networkTimeout) << "" << 0;
        QTest::newRow("preview: wrong-typed variation member does not decode")
            << "preview" << 200
            << QByteArray(
                   R"({"success":true,"original":"o","variations":[{"context":"email","enhanced":"x","success":"yes"}]})")
            << "" << std::optional(Code::networkTimeout) << "" << 0;
        // Both variations are skipped: one is marked unsuccessful, and the other's context differs
        // only in case. None is left, which is invalid.
        QTest::newRow("preview: all variations skipped is invalid")
            << "preview" << 200
            << QByteArray(
                   R"({"success":true,"original":"o","variations":[{"context":"slack","enhanced":"x","success":false},{"context":"Email","enhanced":"y","success":true}]})")
            << "" << std::optional(Code::invalidResponse) << "" << 0;
    }
    // Plays one row: the backend gives the status and body to whatever request comes, the named
    // operation runs once, and then the error, message, text and update-check count are compared.
    void replies()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(std::optional<Code>, error);
        QFETCH(QString, message);
        QFETCH(int, updateChecks);
        // The handler captures the fetched values by reference; they stay alive through the
        // request because the operation is awaited within this function.
        m_backend->setHandler([&](const LocalHttpServer::Request &) {
            return reply(status, body);
        });

        Outcome outcome;
        if (operation == u"enhance") {
            outcome = await(m_processor->enhance(u"hello"_qs, u"note"_qs));
        } else if (operation == u"prompt") {
            outcome = await(m_processor->enhanceWithPrompt(u"hello"_qs, u"note"_qs, u"Be brief."_qs));
        } else {
            outcome = await(m_processor->preview(u"hello"_qs));
        }
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.message, message);
        if (!error) {
            QCOMPARE(outcome.text, text);
        }
        QTest::qWait(20); // the check is handed to the event loop
        QCOMPARE(m_updateChecks, updateChecks);
    }

    // Two email variants succeed, and the later one, "  second\n", replaces "first" and is
    // trimmed. The unsuccessful slack variant and the capitalised Email one are dropped. The blank
    // note variant is kept as an empty text, giving two entries even though the top-level success
    // is false.
    void previewKeepsTheLastUsableVariantPerContext()
    {
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"success":false,"original":"o","variations":[
                {"context":"email","enhanced":"first","success":true},
                {"context":"slack","enhanced":"skipped","success":false},
                {"context":"Email","enhanced":"capitals","success":true},
                {"context":"email","enhanced":"  second\n","success":true},
                {"context":"note","enhanced":"   ","success":true}]})");
        });
        // finish returns the preview's map from context to text.
        const auto result = finish(m_processor->preview(u"sample"_qs));
        QCOMPARE(result.size(), 2);
        QCOMPARE(result.value(AppContext::email), u"second"_qs);
        QCOMPARE(result.value(AppContext::note), QString());
        const auto request = m_backend->requests().constLast();
        // The preview has its own path, sends only the text, carries the version header but no
        // country header, and asks for no token.
        QCOMPARE(request.path, QByteArray("/v1/enhance/preview"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), (QJsonObject { { u"text"_qs, u"sample"_qs } }));
        QVERIFY(!request.headers.contains("x-client-country"));
        QCOMPARE(request.headers.value("x-app-version"), QByteArray("1.2.3"));
        QCOMPARE(m_identity->tokenRequests, 0);
    }

    // Six replies are queued for enhance, and the count is read after each. The first
    // updateAvailable requests a check (1); the second does not (1); the 500 with updateAvailable
    // adds none (1). The 426 forces one (2) and lets the next updateAvailable request again (3),
    // after which the repeat adds none (3).
    void optionalUpdateCheckRequestedOncePerRunUntilAForcedUpdate()
    {
        QList<LocalHttpServer::Reply> replies {
            reply(200, R"({"enhancedText":"a","updateAvailable":true})"),
            reply(200, R"({"enhancedText":"a","updateAvailable":true})"),
            reply(500, R"({"updateAvailable":true})"),
            reply(426, ""),
            reply(200, R"({"enhancedText":"a","updateAvailable":true})"),
            reply(200, R"({"enhancedText":"a","updateAvailable":true})"),
        };
        for (const auto &r : replies) {
            m_backend->enqueue("/v1/enhance", r);
        }
        const QList<int> expected { 1, 1, 1, 2, 3, 3 };
        for (int i = 0; i < replies.size(); ++i) {
            await(m_processor->enhance(u"x"_qs, u"note"_qs));
            QTest::qWait(20);
            QCOMPARE(m_updateChecks, expected.at(i));
        }
    }

    // Headers and the exact member set of the rewrite request.
    void requestShape_data()
    {
        // The stored prompt is saved for pro_chat only when non-empty; givenPrompt is used only by
        // the prompt test.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("storedEnabled");
        QTest::addColumn<QString>("storedPrompt");
        QTest::addColumn<QString>("givenPrompt");
        QTest::addColumn<QJsonValue>("customPrompt"); // undefined: no member
        QTest::addColumn<QByteArray>("version"); // empty: no header
        QTest::addColumn<QByteArray>("country");
        const QVariantMap info { { u"CFBundleShortVersionString"_qs, u"1.2.3"_qs } };
        const QLocale de(QLocale::German, QLocale::Germany);

        // An enabled stored prompt goes out exactly as stored, its leading blank and line break
        // included.
        QTest::newRow("enabled stored prompt sent as stored, blanks kept")
            << "enhance" << info << de << true << " Formal.\n"
            << "" << QJsonValue(u" Formal.\n"_qs) << QByteArray("1.2.3") << QByteArray("DE");
        QTest::newRow("disabled stored prompt not sent")
            << "enhance" << info << de << false << "Formal."
            << "" << QJsonValue(QJsonValue::Undefined) << QByteArray("1.2.3") << QByteArray("DE");
        QTest::newRow("blank stored prompt not sent")
            << "enhance" << info << de << true << " \n "
            << "" << QJsonValue(QJsonValue::Undefined) << QByteArray("1.2.3") << QByteArray("DE");
        QTest::newRow("no version in the info list, no header")
            << "enhance" << QVariantMap {} << de << false << ""
            << "" << QJsonValue(QJsonValue::Undefined) << QByteArray() << QByteArray("DE");
        // A version value that is a number, not text, leaves the header out.
        QTest::newRow("version that is no text, no header")
            << "enhance" << QVariantMap { { u"CFBundleShortVersionString"_qs, 12 } } << de << false << ""
            << "" << QJsonValue(QJsonValue::Undefined) << QByteArray() << QByteArray("DE");
        // The C locale has no region, so no country header is sent.
        QTest::newRow("locale without a region, no country header")
            << "enhance" << info << QLocale::c() << false << ""
            << "" << QJsonValue(QJsonValue::Undefined) << QByteArray("1.2.3") << QByteArray();
        // The prompt test sends its own prompt, trimmed, and ignores the enabled stored one.
        QTest::newRow("prompt test sends the given prompt trimmed, not the stored one")
            << "prompt" << info << de << true << "Stored."
            << " Given.\n"
            << QJsonValue(u"Given."_qs) << QByteArray("1.2.3") << QByteArray("DE");
        QTest::newRow("prompt test with a blank prompt sends none")
            << "prompt" << info << de << true << "Stored."
            << " \n"
            << QJsonValue(QJsonValue::Undefined) << QByteArray("1.2.3") << QByteArray("DE");
    }
    // Sets the row's locale, version info and stored prompt and answers every request with 200. It
    // then checks the last request's method, path, headers and exact body.
    void requestShape()
    {
        QFETCH(QString, operation);
        QFETCH(QVariantMap, info);
        QFETCH(QLocale, locale);
        QFETCH(bool, storedEnabled);
        QFETCH(QString, storedPrompt);
        QFETCH(QString, givenPrompt);
        QFETCH(QJsonValue, customPrompt);
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, country);
        QLocale::setDefault(locale);
        m_processor->setInfo(info);
        if (!storedPrompt.isEmpty()) {
            m_settings->setCustomPrompt(u"pro_chat"_qs, storedPrompt, storedEnabled);
        }
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"ok"})");
        });

        // The text keeps its blanks in the body; only the prompt given to the prompt test is
        // trimmed.
        const QString text = u"  keep my blanks "_qs;
        const Outcome outcome = operation == u"enhance"
            ? await(m_processor->enhance(text, u"pro_chat"_qs))
            : await(m_processor->enhanceWithPrompt(text, u"pro_chat"_qs, givenPrompt));
        QVERIFY(!outcome.error);

        const auto request = m_backend->requests().constLast();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/enhance"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("x-app-version"), version);
        // A header must be absent, not merely empty, when no value is expected.
        QCOMPARE(request.headers.contains("x-app-version"), !version.isEmpty());
        QCOMPARE(request.headers.value("x-client-country"), country);
        QCOMPARE(request.headers.contains("x-client-country"), !country.isEmpty());

        // token-of-alice is the token the fake identity gives alice when no other is set. Any
        // member beyond these, or a missing one, fails the comparison.
        QJsonObject expected { { u"text"_qs, text }, { u"appType"_qs, u"pro_chat"_qs },
            { u"token"_qs, u"token-of-alice"_qs } };
        if (!customPrompt.isUndefined()) {
            expected.insert(u"customPrompt"_qs, customPrompt);
        }
        QCOMPARE(lastBody(), expected);
    }

    // The token is reused for less than 3300 s, for its own user only, within its expiry.
    void tokenCache()
    {
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"ok"})");
        });
        m_identity->nextToken = u"t1"_qs;
        m_identity->nextExpiry = m_now.addSecs(3600);
        // The prefetch runs on its own; the wait sees its single token request.
        m_processor->prefetchIDToken(m_identity->currentUser());
        QTRY_COMPARE(m_identity->tokenRequests, 1);

        m_identity->nextToken = u"t2"_qs;
        // 3299 s after the fetch, the cached t1 is still used without a new request, even though
        // t2 is ready.
        m_now = m_now.addSecs(3299);
        QCOMPARE(finish(m_processor->validIDToken()), u"t1"_qs);
        QCOMPARE(m_identity->tokenRequests, 1);

        m_now = m_now.addSecs(1); // 3300 s after the fetch
        m_identity->nextExpiry = m_now.addSecs(3600);
        // At 3300 s a new token is fetched, without forcing a refresh.
        QCOMPARE(finish(m_processor->validIDToken()), u"t2"_qs);
        QCOMPARE(m_identity->tokenRequests, 2);
        QCOMPARE(m_identity->lastForceRefresh, false);
        // The request uses the freshly cached t2 with no further token request.
        await(m_processor->enhance(u"x"_qs, u"note"_qs));
        QCOMPARE(lastBody().value(u"token"), QJsonValue(u"t2"_qs));
        QCOMPARE(m_identity->tokenRequests, 2);

        // A change of user ends the cached token's use at once.
        m_identity->setUser(guest(u"bob"_qs));
        // Bob's request carries his own token, fetched anew, not alice's cached one.
        m_identity->nextToken = u"bob-token"_qs;
        await(m_processor->enhance(u"x"_qs, u"note"_qs));
        QCOMPARE(lastBody().value(u"token"), QJsonValue(u"bob-token"_qs));
        QCOMPARE(m_identity->tokenRequests, 3);
    }

    void tokenCacheFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("token of a signed-out user is not sent") << "signedOut";
        QTest::newRow("token past its expiry is not reused") << "expired";
        QTest::newRow("token refused with 401 is dropped") << "refused";
        QTest::newRow("prefetch that lands after a change of user is not kept") << "lateLanding";
    }
    // Caches "old" with a 600 s expiry and makes "new" the next token. Each fault must stop "old"
    // from being reused, so the final request carries "new".
    void tokenCacheFaults()
    {
        QFETCH(QString, fault);
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"ok"})");
        });
        m_identity->nextToken = u"old"_qs;
        m_identity->nextExpiry = m_now.addSecs(600); // shorter than the reuse window
        QCOMPARE(finish(m_processor->validIDToken()), u"old"_qs);
        m_identity->nextToken = u"new"_qs;
        m_identity->nextExpiry = m_now.addSecs(3600);

        if (fault == u"signedOut") {
            // With no user, the request fails with noAPIKey before anything is sent.
            m_identity->signOut();
            const Outcome outcome = await(m_processor->enhance(u"x"_qs, u"note"_qs));
            QCOMPARE(outcome.error, std::optional(Code::noAPIKey));
            QVERIFY(m_backend->requests().isEmpty());
            m_identity->setUser(guest(u"alice"_qs)); // the same uid again still needs a new token
        } else if (fault == u"expired") {
            // The clock reaches the old token's expiry at 600 s, well inside the 3300 s reuse
            // window.
            m_now = m_now.addSecs(600);
        } else if (fault == u"refused") {
            m_backend->enqueue("/v1/enhance", reply(401, ""));
            // The refused request carried the old token; after the 401 it must not be used again.
            QCOMPARE(await(m_processor->enhance(u"x"_qs, u"note"_qs)).error, std::optional(Code::noAPIKey));
            QCOMPARE(lastBody().value(u"token"), QJsonValue(u"old"_qs));
        } else if (fault == u"lateLanding") {
            m_processor->prefetchIDToken(m_identity->currentUser()); // answers on the next pass
            m_identity->signOut();
            m_identity->setUser(guest(u"alice"_qs));
            // Lets the prefetch answer after the user changed; its token must not be cached.
            QTest::qWait(20);
        }
        await(m_processor->enhance(u"x"_qs, u"note"_qs));
        QCOMPARE(lastBody().value(u"token"), QJsonValue(u"new"_qs));
    }

    void nothingSentWithoutAToken_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("withUser");
        QTest::newRow("enhance without a user") << "enhance" << false;
        QTest::newRow("prompt test without a user") << "prompt" << false;
        QTest::newRow("enhance when the token request fails") << "enhance" << true;
        QTest::newRow("prompt test when the token request fails") << "prompt" << true;
    }
    // No user, or a token request failing with a network error, ends in noAPIKey with no request
    // sent, for both enhance and the prompt test.
    void nothingSentWithoutAToken()
    {
        QFETCH(QString, operation);
        QFETCH(bool, withUser);
        if (withUser) {
            m_identity->tokenError = IdentityService::Error::networkError;
        } else {
            m_identity->signOut();
        }
        const Outcome outcome = operation == u"enhance"
            ? await(m_processor->enhance(u"x"_qs, u"note"_qs))
            : await(m_processor->enhanceWithPrompt(u"x"_qs, u"note"_qs, u"p"_qs));
        QCOMPARE(outcome.error, std::optional(Code::noAPIKey));
        QVERIFY(m_backend->requests().isEmpty());
    }

    // The prompt test fetches its own token: it sends "direct", while the cache still holds
    // "cached" afterwards.
    void promptTestNeitherReadsNorWritesTheCache()
    {
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"ok"})");
        });
        m_identity->nextToken = u"cached"_qs;
        QCOMPARE(finish(m_processor->validIDToken()), u"cached"_qs);
        m_identity->nextToken = u"direct"_qs;
        // An empty prompt; this case is about the token only.
        await(m_processor->enhanceWithPrompt(u"x"_qs, u"note"_qs, u""_qs));
        QCOMPARE(lastBody().value(u"token"), QJsonValue(u"direct"_qs));
        QCOMPARE(finish(m_processor->validIDToken()), u"cached"_qs);
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("enhance") << "enhance";
        QTest::newRow("preview") << "preview";
    }
    // Destroying the server closes its port, so requests to the same URL fail to connect. This is
    // reported as networkTimeout for enhance and preview alike.
    void transportFailures()
    {
        QFETCH(QString, operation);
        const QUrl closed = m_backend->url();
        m_backend.reset(); // nothing listens there any more
        m_processor->setBaseUrl(closed);
        const Outcome outcome = operation == u"enhance" ? await(m_processor->enhance(u"x"_qs, u"note"_qs))
                                                        : await(m_processor->preview(u"x"_qs));
        QCOMPARE(outcome.error, std::optional(Code::networkTimeout));
    }

    // A transport failure after the headers is a failed request whatever the status said: not
    // an undecodable reply, and not a server error quoting half a body. The connection is cut
    // once the client has read the half body, or so that the client finds the half and the cut
    // together (as when its network thread is held up).
    void transportFailureAfterTheHeaders_data()
    {
        // The rows cover enhance and the prompt test, at 200 and 500, with all five body failures
        // each, plus three preview rows.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        for (const auto *operation : { "enhance", "promptTest" }) {
            for (const int status : { 200, 500 }) {
                for (const auto *failure :
                    { "stall", "reset", "close", "reset with the half", "close with the half" }) {
                    QTest::addRow("%s, %d, body %s", operation, status, failure)
                        << QString::fromLatin1(operation) << status << QString::fromLatin1(failure);
                }
            }
        }
        QTest::newRow("preview, 200, body stall") << "preview" << 200 << "stall";
        QTest::newRow("preview, 500, body reset") << "preview" << 500 << "reset";
        QTest::newRow("preview, 500, body reset with the half") << "preview" << 500 << "reset with the half";
    }
    void transportFailureAfterTheHeaders()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QString, failure);
        if (failure == u"stall") {
            // Lowers both timeouts to 1000 so a stalled body fails the request in about a second
            // rather than after the default wait.
            m_processor->setTimeouts(1000, 1000);
        }
        // Each flag follows from the row's failure name: stall holds the body back, reset or close
        // cut the connection, and the suffix decides whether the cut comes once the half is read
        // or together with it.
        m_backend->setHandler([&](const LocalHttpServer::Request &) {
            LocalHttpServer::Reply r = reply(status, R"({"enhancedText":"a rewritten text that is long enough"})");
            r.stallBody = failure == u"stall";
            r.resetMidBody = failure.startsWith(u"reset");
            r.truncate = failure.startsWith(u"close");
            r.cut = failure.endsWith(u"with the half") ? LocalHttpServer::Reply::Cut::withTheHalf
                                                       : LocalHttpServer::Reply::Cut::onceRead;
            return r;
        });
        const Outcome outcome = runOperation(operation);
        // The empty message shows the half body is never quoted as a server error.
        QCOMPARE(outcome.error, std::optional(Code::networkTimeout));
        QCOMPARE(outcome.message, QString());
    }

    // The same failure when Qt ends the reply as if the half that came were the whole body.
    void transportFailureThatQtEndsAsAWholeReply_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::newRow("enhance, 200: half a body is not an undecodable reply") << "enhance" << 200;
        QTest::newRow("enhance, 500: half a body is not a server error") << "enhance" << 500;
        QTest::newRow("promptTest, 500: half a body is not a server error") << "promptTest" << 500;
        QTest::newRow("preview, 500: half a body is not a server error") << "preview" << 500;
    }
    void transportFailureThatQtEndsAsAWholeReply()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        // Every request now gets a HalfEndedReply: 27 of 55 announced bytes and, for 500, only the
        // status error. The processor must still report a transport failure.
        m_processor->setNetworkAccessManager(std::make_unique<HalfEndingNetwork>(status));
        const Outcome outcome = runOperation(operation);
        QCOMPARE(outcome.error, std::optional(Code::networkTimeout));
        QCOMPARE(outcome.message, QString());
    }

    // A request that carries a token never follows a redirect to another origin.
    void tokenNeverFollowsACrossOriginRedirect()
    {
        // The backend answers /v1/enhance with a 307 to the same path on this second server. The
        // request must fail and this server must receive nothing, so the token in the body never
        // leaves the backend's origin.
        LocalHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"stolen"})");
        });
        m_backend->setHandler([&](const LocalHttpServer::Request &request) {
            if (request.path == "/v1/enhance") {
                LocalHttpServer::Reply moved = reply(307, "");
                moved.headers.append({ "Location", elsewhere.url(u"/v1/enhance"_qs).toEncoded() });
                return moved;
            }
            return reply(200, R"({"enhancedText":"same origin"})");
        });
        const Outcome outcome = await(m_processor->enhance(u"x"_qs, u"note"_qs));
        QVERIFY(outcome.error.has_value());
        QVERIFY(elsewhere.requests().isEmpty());

        // A redirect within the backend's own origin is still followed.
        m_backend->setHandler([&](const LocalHttpServer::Request &request) {
            if (request.path == "/v1/enhance") {
                LocalHttpServer::Reply moved = reply(307, "");
                // Same origin, other path: the redirect is followed, and /v2/enhance answers
                // through the handler's fallback.
                moved.headers.append({ "Location", m_backend->url(u"/v2/enhance"_qs).toEncoded() });
                return moved;
            }
            return reply(200, R"({"enhancedText":"same origin"})");
        });
        QCOMPARE(await(m_processor->enhance(u"x"_qs, u"note"_qs)).text, u"same origin"_qs);
    }

    // A forced update's request, connected to the updater as the application connects it,
    // makes the updater check its feed.
    void forcedUpdateReachesTheUpdater()
    {
        // The updater knows the current version 1.2.3 and reads its feed from the backend. The 426
        // makes the processor request a check, which starts one check and one feed fetch.
        SoftwareUpdater updater(u"1.2.3"_qs);
        updater.setFeedUrl(m_backend->url(u"/appcast.xml"_qs));
        connect(m_processor.get(), &TextProcessor::updateCheckRequested, &updater, &SoftwareUpdater::checkForUpdates);
        m_backend->enqueue("/v1/enhance", reply(426, ""));
        QCOMPARE(await(m_processor->enhance(u"x"_qs, u"note"_qs)).error, std::optional(Code::forceUpdateRequired));
        QTRY_COMPARE(updater.checksStarted(), 1);
        QTRY_COMPARE(m_backend->requests("/appcast.xml").size(), 1);
    }

    // A base URL with a path keeps it as a prefix: /api/ plus v1/enhance gives /api/v1/enhance.
    void baseUrlPathIsKept()
    {
        m_processor->setBaseUrl(m_backend->url(u"/api/"_qs));
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"ok"})");
        });
        await(m_processor->enhance(u"x"_qs, u"note"_qs));
        QCOMPARE(m_backend->requests().constLast().path, QByteArray("/api/v1/enhance"));
    }
};

// Runs with a core application only, which gives the processor its event loop without any GUI.
QTEST_GUILESS_MAIN(TestTextProcessor)
#include "tst_textprocessor.moc"
