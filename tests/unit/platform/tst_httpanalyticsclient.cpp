/*
 * Tests the desktop analytics client against a local HTTP server standing in for the intake, with
 * a temporary settings file and queue file, a shared clock that the test moves by hand, and fake
 * timers that the test fires itself. Each test builds a Harness, builds a client from
 * harness.options(), drives it with track, flush and persist, and then reads the JSON bodies the
 * server recorded. The client's makeTimer hook appends each timer it creates to Harness::timers.
 * The harness treats the first one as the flush timer and the second as the retry timer. options()
 * empties that list, so it has to be called again for each client, before that client is
 * constructed.
 */
#include "fakes/fakeanalyticstimer.h"
#include "localhttpserver.h"
#include "platform/linux/httpanalyticsclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace
{
// Starting reading of the hand-driven clock, in milliseconds. With the clock left alone, the first
// events come back with this value as both their time and their session_id.
constexpr qint64 startTime = 1'700'000'000'000;
// The path the client posts to. It is also the key under which tests queue scripted replies on the
// server.
const QByteArray intakePath = "/2/httpapi";

// A body that is not a JSON object gives an empty object, so later lookups return undefined values
// instead of failing.
QJsonObject body(const LocalHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Empty when the body has no "events" array.
QJsonArray events(const LocalHttpServer::Request &request)
{
    return body(request).value(u"events"_qs).toArray();
}

// Event types in batch order, so a whole expected sequence can be compared in one step.
QStringList types(const QJsonArray &events)
{
    QStringList list;
    for (const auto &event : events) {
        list << event.toObject().value(u"event_type"_qs).toString();
    }
    return list;
}

// Used where order does not matter, and to count distinct values: a set of insert ids as large as
// the batch shows that no id repeats.
QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

// Insert ids in batch order. The tests compare them to check that a resent batch carries the same
// ids as the first attempt.
QStringList insertIds(const QJsonArray &events)
{
    QStringList list;
    for (const auto &event : events) {
        list << event.toObject().value(u"insert_id"_qs).toString();
    }
    return list;
}

// One intake, one settings file, one queue file, a hand-driven clock and timers.
struct Harness {
    // Holds the settings and queue files and is removed with the harness, so each test starts with
    // no stored device id, version or queue.
    QTemporaryDir dir;
    LocalHttpServer server;
    // Stored as an INI file in the temporary directory. Two clients built from the same harness
    // share it, which is how the lifecycle test sees the earlier app version.
    QSettings settings { dir.filePath(u"settings.ini"_qs), QSettings::IniFormat };
    // Shared so that the clock lambda can hold its own reference. Adding to *harness.now moves the
    // time the client reads, e.g. += 300'000 puts the next event five minutes later.
    std::shared_ptr<std::atomic<qint64>> now = std::make_shared<std::atomic<qint64>>(startTime);
    // Filled in creation order and not owned here: each timer is parented to the object the client
    // passes to makeTimer.
    QList<FakeAnalyticsTimer *> timers;

    // Unless a test installs another handler or queues replies, every request is answered 200, so
    // delivery succeeds by default.
    Harness()
    {
        server.setHandler([](const LocalHttpServer::Request &) {
            return LocalHttpServer::Reply { 200, "{\"code\":200}" };
        });
        server.listen();
    }

    // Clearing the timer list first makes indices 0 and 1 refer to the timers of the next client
    // built from these options. The lifecycle flag turns on the application-lifecycle events.
    HttpAnalyticsClient::Options options(bool lifecycle = false)
    {
        timers.clear();
        HttpAnalyticsClient::Options options;
        options.apiKey = u"0123456789abcdef0123456789abcdef"_qs;
        options.endpoint = server.url(QString::fromLatin1(intakePath));
        options.queueFile = dir.filePath(u"data/analytics-queue.json"_qs);
        options.settings = &settings;
        options.appVersion = u"1.0.0"_qs;
        options.trackApplicationLifecycle = lifecycle;
        // The init-capture copies the shared pointer, so the clock stays readable even if the
        // client keeps the function after the harness copy changes.
        options.clock = [now = now] {
            return now->load();
        };
        // Captures this, so any client built from these options must be destroyed before the
        // harness. Every test declares the harness first to get that order.
        options.makeTimer = [this](QObject *parent) {
            auto *timer = new FakeAnalyticsTimer(parent);
            timers.append(timer);
            return timer;
        };
        return options;
    }
    // at() asserts if the client has not created its timers yet.
    FakeAnalyticsTimer *flushTimer() const
    {
        return timers.at(0);
    }
    // The second timer the client creates, used for backoff. Tests that check it wait until it is
    // active.
    FakeAnalyticsTimer *retryTimer() const
    {
        return timers.at(1);
    }
    // Events of every request, in arrival order.
    QJsonArray allEvents() const
    {
        // Concatenates the requests in the order the server received them, for tests whose events
        // span several batches.
        QJsonArray all;
        for (const auto &request : server.requests()) {
            for (const auto &event : events(request)) {
                all.append(event);
            }
        }
        return all;
    }
};
}

class TestHttpAnalyticsClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Qt's test mode points QStandardPaths at test-only locations, so the client under test
        // does not touch the user's real data directories.
        QStandardPaths::setTestModeEnabled(true);
    }

    // The client puts a session_start event ahead of the first tracked event. Tracking 28 events
    // therefore queues 29, and the 29th tracked event makes 30, which sends at once without
    // waiting for the timer.
    void sendsOneBatchAtThirtyQueuedEvents()
    {
        Harness harness;
        HttpAnalyticsClient client(harness.options());
        const QVariantMap properties { { u"client"_qs, u"mac_app"_qs }, { u"word_count"_qs, qint64(7) },
            { u"accuracy_value"_qs, 0.5 }, { u"first_attempt_success"_qs, true } };
        // session_start + 28 events: one short of a batch.
        for (int i = 0; i < 28; ++i) {
            client.track(u"Event %1"_qs.arg(i), properties);
        }
        // Real time passes here to show that nothing is sent below 30 queued events. The first
        // event has already armed the flush timer instead.
        QTest::qWait(100);
        QCOMPARE(harness.server.requests().size(), 0);
        QVERIFY(harness.flushTimer()->isActive());
        QCOMPARE(harness.flushTimer()->interval(), 30s);

        client.track(u"Event 28"_qs, properties);
        // Sending is asynchronous, so the check polls until the request arrives.
        QTRY_COMPARE(harness.server.requests().size(), 1);
        const auto request = harness.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, intakePath);
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(body(request).value(u"api_key"_qs).toString(), u"0123456789abcdef0123456789abcdef"_qs);
        const QJsonArray sent = events(request);
        QCOMPARE(sent.size(), 30);
        QCOMPARE(types(sent).first(), HttpAnalyticsClient::sessionStartEvent);
        QCOMPARE(types(sent).at(1), u"Event 0"_qs);
        QCOMPARE(types(sent).last(), u"Event 28"_qs);
        // Thirty distinct insert ids: each event, session_start included, gets its own id.
        QCOMPARE(asSet(insertIds(sent)).size(), 30);

        const QJsonObject event = sent.at(1).toObject();
        // An exact key set, so any extra top-level field in an event fails the test.
        QCOMPARE(asSet(event.keys()),
            (QSet<QString> { u"event_type"_qs, u"device_id"_qs, u"user_id"_qs, u"time"_qs, u"session_id"_qs,
                u"insert_id"_qs, u"event_properties"_qs }));
        QCOMPARE(event.value(u"device_id"_qs).toString(), client.deviceId());
        QVERIFY(!client.deviceId().isEmpty());
        QVERIFY(event.value(u"user_id"_qs).isNull());
        // The clock never moved, so the event time and the session id both equal startTime.
        QCOMPARE(event.value(u"time"_qs).toInteger(), startTime);
        QCOMPARE(event.value(u"session_id"_qs).toInteger(), startTime);
        const QJsonObject sentProperties = event.value(u"event_properties"_qs).toObject();
        QCOMPARE(sentProperties.value(u"client"_qs).toString(), u"mac_app"_qs);
        QCOMPARE(sentProperties.value(u"word_count"_qs).toInteger(), 7);
        QCOMPARE(sentProperties.value(u"accuracy_value"_qs).toDouble(), 0.5);
        QCOMPARE(sentProperties.value(u"first_attempt_success"_qs), QJsonValue(true));
        // The queue empties only after the 200 reply has been handled, which comes later than the
        // request itself.
        QTRY_COMPARE(client.queuedCount(), 0);
    }

    void flushesWhenTheIntervalEnds()
    {
        Harness harness;
        HttpAnalyticsClient client(harness.options());
        client.track(u"A"_qs, {});
        client.track(u"B"_qs, {});
        QTRY_VERIFY(harness.flushTimer()->isActive());
        QTest::qWait(50);
        QCOMPARE(harness.server.requests().size(), 0);

        // Firing the fake timer stands in for the 30-second interval running out.
        harness.flushTimer()->fire();
        QTRY_COMPARE(harness.server.requests().size(), 1);
        QCOMPARE(types(events(harness.server.requests().first())),
            (QStringList { HttpAnalyticsClient::sessionStartEvent, u"A"_qs, u"B"_qs }));
        QTRY_COMPARE(client.queuedCount(), 0);
        // The flush timer stops once the queue is empty, so an idle client does not keep waking
        // up.
        QVERIFY(!harness.flushTimer()->isActive());
    }

    void sessionRollover_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("newSession");
        // The boundary is exact: a gap of 299'999 ms keeps the session and 300'000 ms ends it.
        QTest::newRow("just under five minutes keeps the session") << qint64(299'999) << false;
        QTest::newRow("five minutes without events starts a new one") << qint64(300'000) << true;
        QTest::newRow("an hour later starts a new one") << qint64(3'600'000) << true;
    }
    void sessionRollover()
    {
        QFETCH(qint64, gap);
        QFETCH(bool, newSession);
        Harness harness;
        HttpAnalyticsClient client(harness.options());
        client.track(u"First"_qs, {});
        *harness.now += gap;
        // Tracked after the clock has moved forward by gap.
        client.track(u"Second"_qs, {});
        harness.flushTimer()->fire();
        QTRY_COMPARE(harness.server.requests().size(), 1);
        const QJsonArray sent = events(harness.server.requests().first());
        // For the five-minute row this is startTime + 300'000. A new session takes this value as
        // its id.
        const qint64 later = startTime + gap;
        if (!newSession) {
            QCOMPARE(types(sent), (QStringList { HttpAnalyticsClient::sessionStartEvent, u"First"_qs, u"Second"_qs }));
            // Without a rollover, the later event keeps the first session's id.
            QCOMPARE(sent.at(2).toObject().value(u"session_id"_qs).toInteger(), startTime);
            QCOMPARE(client.sessionId(), startTime);
            return;
        }
        // On a rollover, session_end and a new session_start are inserted before the event that
        // noticed the gap.
        QCOMPARE(types(sent),
            (QStringList { HttpAnalyticsClient::sessionStartEvent, u"First"_qs, HttpAnalyticsClient::sessionEndEvent,
                HttpAnalyticsClient::sessionStartEvent, u"Second"_qs }));
        // The old session ends at its last event; the new one is named by its start time.
        QCOMPARE(sent.at(2).toObject().value(u"time"_qs).toInteger(), startTime);
        // The ending event carries the old session id and the old session's last event time,
        // startTime, not the time the gap was noticed.
        QCOMPARE(sent.at(2).toObject().value(u"session_id"_qs).toInteger(), startTime);
        // The new session_start is stamped with the current clock reading, and that reading also
        // becomes the session id for the event after it.
        QCOMPARE(sent.at(3).toObject().value(u"time"_qs).toInteger(), later);
        QCOMPARE(sent.at(4).toObject().value(u"session_id"_qs).toInteger(), later);
        QCOMPARE(client.sessionId(), later);
    }

    void failedBatchIsRetriedInOrder_data()
    {
        QTest::addColumn<int>("status");
        // All three statuses are treated as temporary: the same batch is kept and retried after a
        // backoff.
        QTest::newRow("server error") << 500;
        QTest::newRow("unavailable") << 503;
        QTest::newRow("throttled") << 429;
    }
    void failedBatchIsRetriedInOrder()
    {
        QFETCH(int, status);
        Harness harness;
        // Two failures are queued. After them the default handler answers 200, so the third
        // attempt succeeds.
        harness.server.enqueue(intakePath, { status, "{}" });
        harness.server.enqueue(intakePath, { status, "{}" });
        HttpAnalyticsClient client(harness.options());
        client.track(u"A"_qs, {});
        client.track(u"B"_qs, {});
        // flush() sends at once instead of waiting for the flush timer.
        client.flush();
        QTRY_COMPARE(harness.server.requests().size(), 1);
        QTRY_VERIFY(harness.retryTimer()->isActive());
        // The first backoff is one second. It doubles after the second failure, as the check for
        // 2s below shows.
        QCOMPARE(harness.retryTimer()->interval(), 1s);
        const QStringList firstIds = insertIds(events(harness.server.requests().at(0)));

        // Events tracked during the backoff go behind the failed batch.
        client.track(u"C"_qs, {});
        // C waits behind the failed batch; nothing new is sent while a retry is pending.
        QTest::qWait(50);
        QCOMPARE(harness.server.requests().size(), 1);

        harness.retryTimer()->fire();
        QTRY_COMPARE(harness.server.requests().size(), 2);
        QTRY_VERIFY(harness.retryTimer()->isActive());
        QCOMPARE(harness.retryTimer()->interval(), 2s);

        harness.retryTimer()->fire();
        QTRY_COMPARE(harness.server.requests().size(), 3);
        QTRY_COMPARE(client.queuedCount(), 0);
        // The third attempt carries the original three events with their original insert ids,
        // followed by C.
        const QJsonArray delivered = events(harness.server.requests().at(2));
        QCOMPARE(types(delivered), (QStringList { HttpAnalyticsClient::sessionStartEvent, u"A"_qs, u"B"_qs, u"C"_qs }));
        QCOMPARE(insertIds(delivered).mid(0, 3), firstIds);
        QVERIFY(!harness.retryTimer()->isActive());
    }

    // Queue: session_start, A, B, C. The 413 splits the batch, and [session_start, A] goes first.
    // The 400 lists index 1, so only A is dropped. session_start stays and goes with B, which gets
    // 200. C alone then gets a 400 with no event list and is dropped.
    void refusedAndOversizedBatches()
    {
        Harness harness;
        harness.server.enqueue(intakePath, { 413, "{}" });
        harness.server.enqueue(intakePath, { 400, "{\"code\":400,\"events_with_invalid_fields\":{\"time\":[1]}}" });
        harness.server.enqueue(intakePath, { 200, "{}" });
        harness.server.enqueue(intakePath, { 400, "{\"code\":400,\"error\":\"Invalid API key\"}" });
        HttpAnalyticsClient client(harness.options());
        for (const auto &name : { u"A"_qs, u"B"_qs, u"C"_qs }) {
            client.track(name, {});
        }
        client.flush();
        // 413: the four events go again two at a time. A 400 naming an event drops only that
        // one; a 400 that blames the request drops its batch. Nothing waits for a retry.
        QTRY_COMPARE(harness.server.requests().size(), 4);
        QTRY_COMPARE(client.queuedCount(), 0);
        const auto requests = harness.server.requests();
        // The first attempt holds all four queued events.
        QCOMPARE(events(requests.at(0)).size(), 4);
        QCOMPARE(types(events(requests.at(1))), (QStringList { HttpAnalyticsClient::sessionStartEvent, u"A"_qs }));
        QCOMPARE(types(events(requests.at(2))), (QStringList { HttpAnalyticsClient::sessionStartEvent, u"B"_qs }));
        QCOMPARE(types(events(requests.at(3))), (QStringList { u"C"_qs }));
        // None of these replies arms the retry timer.
        QVERIFY(!harness.retryTimer()->isActive());
    }

    void eventsFromManyThreadsArriveOnce()
    {
        Harness harness;
        HttpAnalyticsClient client(harness.options());
        // 4 × 60 = 240 tracked events plus one session_start makes 241, which is more than one
        // batch of 30.
        constexpr int threads = 4;
        constexpr int perThread = 60;
        std::vector<std::unique_ptr<QThread>> workers;
        for (int t = 0; t < threads; ++t) {
            // Captures the client by reference. Every worker is joined below, before the client
            // goes out of scope.
            workers.emplace_back(QThread::create([&client, t] {
                for (int i = 0; i < perThread; ++i) {
                    client.track(u"Thread Event"_qs, { { u"thread"_qs, qint64(t) }, { u"index"_qs, qint64(i) } });
                }
            }));
            workers.back()->start();
        }
        for (auto &worker : workers) {
            // Joins with a ten-second limit, so a deadlock in track() fails the test instead of
            // hanging it.
            QVERIFY(worker->wait(10'000));
        }
        client.flush();
        // Counted across all requests, because the 241 events arrive in several batches.
        QTRY_COMPARE_WITH_TIMEOUT(harness.allEvents().size(), threads * perThread + 1, 10'000);
        // The next index expected from each thread. Any gap, repeat or reordering fails the
        // comparison below.
        QVector<int> next(threads, 0);
        QSet<QString> ids;
        for (const auto &value : harness.allEvents()) {
            const QJsonObject event = value.toObject();
            ids.insert(event.value(u"insert_id"_qs).toString());
            // session_start is skipped for the order check, but its id has already gone into the
            // set, which is why the set has to reach 241.
            if (event.value(u"event_type"_qs).toString() != u"Thread Event") {
                continue;
            }
            const QJsonObject properties = event.value(u"event_properties"_qs).toObject();
            const int t = properties.value(u"thread"_qs).toInt();
            // Each thread's events arrive once, in the order it sent them.
            QCOMPARE(properties.value(u"index"_qs).toInt(), next[t]);
            ++next[t];
        }
        QCOMPARE(next, QVector<int>(threads, perThread));
        QCOMPARE(ids.size(), threads * perThread + 1);
    }

    void unsentEventsSurviveARestart()
    {
        Harness harness;
        // The intake never answers: the batch is still in flight at shutdown.
        harness.server.setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Reply reply;
            reply.hang = true;
            return reply;
        });
        QStringList keptIds;
        QString deviceId;
        // Calling options() here only reads the path. The client built next calls options() again,
        // so its timers still start at index 0.
        const QString queueFile = harness.options().queueFile;
        {
            HttpAnalyticsClient client(harness.options());
            client.track(u"A"_qs, { { u"client"_qs, u"mac_app"_qs } });
            client.track(u"B"_qs, {});
            client.flush();
            QTRY_COMPARE(harness.server.requests().size(), 1);
            client.track(u"C"_qs, {});
            // Four: session_start, A and B still in flight, plus C. Events stay counted until the
            // intake acknowledges them.
            QCOMPARE(client.queuedCount(), 4);
            keptIds = insertIds(events(harness.server.requests().first()));
            deviceId = client.deviceId();
            // Writes the queue, including the in-flight batch, to the queue file.
            client.persist();
            QVERIFY(QFile::exists(queueFile));
        }
        QVERIFY(QFile::exists(queueFile));

        // Clearing the log lets allEvents see only what the restarted client sends.
        harness.server.clearRequests();
        harness.server.setHandler([](const LocalHttpServer::Request &) {
            return LocalHttpServer::Reply { 200, "{}" };
        });
        *harness.now += 60'000;
        // Same settings and queue file as before, so the device id and the four unsent events are
        // read back.
        HttpAnalyticsClient restarted(harness.options());
        QCOMPARE(restarted.deviceId(), deviceId);
        QCOMPARE(restarted.queuedCount(), 4);
        restarted.track(u"D"_qs, {});
        restarted.flush();
        QTRY_COMPARE(restarted.queuedCount(), 0);
        const QJsonArray delivered = harness.allEvents();
        QCOMPARE(types(delivered),
            (QStringList { HttpAnalyticsClient::sessionStartEvent, u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs }));
        // Reloaded events keep the insert ids of the batch that never got an answer.
        QCOMPARE(insertIds(delivered).mid(0, 3), keptIds);
        QCOMPARE(delivered.at(1).toObject().value(u"event_properties"_qs).toObject().value(u"client"_qs).toString(),
            u"mac_app"_qs);
        // A restart within five minutes of the last event continues the session.
        QCOMPARE(delivered.at(4).toObject().value(u"session_id"_qs).toInteger(), startTime);

        restarted.persist();
        // Persisting an empty queue removes the file instead of writing an empty one.
        QVERIFY(!QFile::exists(queueFile));
    }

    void unreadableQueueFileIsIgnored()
    {
        Harness harness;
        const QString queueFile = harness.options().queueFile;
        QDir().mkpath(QFileInfo(queueFile).absolutePath());
        QFile file(queueFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The JSON is cut off mid-array. The test expects the whole file to be discarded,
        // including the complete "Kept" event before the cut.
        file.write("{\"version\":1,\"events\":[{\"event_type\":\"Kept\",\"insert_id\":\"x\"},{\"time\":1},");
        file.close();
        HttpAnalyticsClient client(harness.options());
        QCOMPARE(client.queuedCount(), 0);
    }

    void applicationLifecycle()
    {
        Harness harness;
        {
            HttpAnalyticsClient client(harness.options(true));
            // Emitting the application's state signal directly stands in for the window system.
            Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
            Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
            client.flush();
            QTRY_COMPARE(harness.server.requests().size(), 1);
            const QJsonArray sent = events(harness.server.requests().first());
            // First run with no stored version: installed, then opened. Inactive gives
            // backgrounded, and active again gives another opened.
            QCOMPARE(types(sent),
                (QStringList { HttpAnalyticsClient::sessionStartEvent, HttpAnalyticsClient::applicationInstalledEvent,
                    HttpAnalyticsClient::applicationOpenedEvent, HttpAnalyticsClient::applicationBackgroundedEvent,
                    HttpAnalyticsClient::applicationOpenedEvent }));
            for (const auto &event : sent) {
                // Lifecycle events carry only their own properties, not those passed to track
                // elsewhere.
                QVERIFY(!event.toObject().value(u"event_properties"_qs).toObject().contains(u"client"_qs));
            }
            // The opened event at start has from_background false; after a return from the
            // inactive state it is true.
            QCOMPARE(sent.at(2).toObject().value(u"event_properties"_qs).toObject().value(u"from_background"_qs),
                QJsonValue(false));
            QCOMPARE(sent.at(4).toObject().value(u"event_properties"_qs).toObject().value(u"from_background"_qs),
                QJsonValue(true));
            QTRY_COMPARE(client.queuedCount(), 0);
        }
        harness.server.clearRequests();
        auto options = harness.options(true);
        options.appVersion = u"1.1.0"_qs;
        // The same settings with a newer version: the client reports an update instead of an
        // install. The clock has not moved, so no new session_start appears.
        HttpAnalyticsClient updated(options);
        updated.flush();
        QTRY_COMPARE(harness.server.requests().size(), 1);
        const QJsonArray sent = events(harness.server.requests().first());
        QCOMPARE(types(sent),
            (QStringList {
                HttpAnalyticsClient::applicationUpdatedEvent, HttpAnalyticsClient::applicationOpenedEvent }));
        QCOMPARE(
            sent.at(0).toObject().value(u"event_properties"_qs).toObject().value(u"previous_version"_qs).toString(),
            u"1.0.0"_qs);
    }

    void endpointFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QUrl>("expected");
        const QUrl intake(u"https://api2.amplitude.com/2/httpapi"_qs);
        QTest::newRow("unset gives the real intake") << QByteArray() << intake;
        QTest::newRow("a local intake") << QByteArray("http://127.0.0.1:8080/2/httpapi")
                                        << QUrl(u"http://127.0.0.1:8080/2/httpapi"_qs);
        // Only an http URL with a host replaces the default. A file URL and a URL without a host
        // fall back to the built-in intake.
        QTest::newRow("another scheme is ignored") << QByteArray("file:///tmp/intake") << intake;
        QTest::newRow("no host is ignored") << QByteArray("http://") << intake;
    }
    void endpointFromEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(QUrl, expected);
        // A null array stands for an unset variable. A non-null empty one would set the variable
        // to an empty string.
        if (value.isNull()) {
            qunsetenv("TAVLEN_ANALYTICS_URL");
        } else {
            qputenv("TAVLEN_ANALYTICS_URL", value);
        }
        QCOMPARE(HttpAnalyticsClient::endpointFromEnvironment(), expected);
        // Unset again so that later rows and tests read the default.
        qunsetenv("TAVLEN_ANALYTICS_URL");
    }

    // A build sets a real project key or none: never an invented one.
    void apiKeyIsTheBuildSetting()
    {
        // Accepts 32 lowercase hex digits or an empty string.
        static const QRegularExpression hex32OrEmpty(u"^([0-9a-f]{32})?$"_qs);
        QVERIFY(hex32OrEmpty.match(HttpAnalyticsClient::defaultApiKey()).hasMatch());
    }

    // Without a key nothing leaves the machine and nothing stays on it: no device id, no
    // session, no queue file; a queue an earlier build left is neither sent nor rewritten.
    void withoutAKeyNothingIsSentOrKept()
    {
        Harness harness;
        HttpAnalyticsClient::Options options = harness.options(true);
        // An empty key disables the client, even with lifecycle tracking on.
        options.apiKey.clear();
        QDir().mkpath(QFileInfo(options.queueFile).absolutePath());
        {
            QFile earlier(options.queueFile);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write(R"({"version":1,"events":[{"event_type":"Old","insert_id":"x"}]})");
        }
        // The exact bytes, so the test can show the file was neither rewritten nor removed.
        const QByteArray earlierQueue = [&] {
            QFile file(options.queueFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        {
            HttpAnalyticsClient client(options);
            QVERIFY(!client.isEnabled());
            // Forty events would reach a batch of 30 if the client were enabled.
            for (int i = 0; i < 40; ++i) {
                client.track(u"Event"_qs, {});
            }
            client.flush();
            QTest::qWait(200);
            QCOMPARE(client.queuedCount(), 0);
            client.persist();
        }
        QCOMPARE(harness.server.requests().size(), 0);
        harness.settings.sync();
        // Nothing at all was written to settings: no device id, version or session.
        QCOMPARE(harness.settings.allKeys(), QStringList());
        QFile kept(options.queueFile);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), earlierQueue);
    }

    // An intake that stays away: at most 1000 unsent events are kept, the newest, in order,
    // also when the cap reaches into the batch on its way; one warning says so.
    void unsentQueueIsCapped()
    {
        Harness harness;
        LocalHttpServer::Reply stalled;
        stalled.hang = true;
        harness.server.enqueue(intakePath, stalled);
        HttpAnalyticsClient::Options options = harness.options();
        // Ends the hanging request after 1.5 s, so the failure arms the retry timer.
        options.requestTimeout = 1500ms;
        HttpAnalyticsClient client(options);
        // Static because the message handler must be a captureless lambda to convert to
        // QtMessageHandler.
        static int warnings = 0;
        warnings = 0;
        // Counts warnings in the client's logging category until the previous handler is restored.
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &) {
                  if (type == QtWarningMsg && qstrcmp(context.category, "tavlen.analytics") == 0) {
                      ++warnings;
                  }
              });
        // The first batch of 30 goes out and gets no answer; the rest queues behind it.
        for (int i = 0; i < 29; ++i) {
            client.track(u"E%1"_qs.arg(i), {});
        }
        QTRY_COMPARE(harness.server.requests().size(), 1);
        for (int i = 29; i < 1100; ++i) {
            client.track(u"E%1"_qs.arg(i), {});
        }
        // 1100 tracked plus session_start is 1101. The cap keeps the newest 1000, dropping
        // session_start and E0 to E99, some of which were in the hanging batch.
        QCOMPARE(client.queuedCount(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(harness.retryTimer()->isActive(), 10000);
        qInstallMessageHandler(previous);
        QCOMPARE(client.queuedCount(), 1000);
        // The repeated drops produce a single warning.
        QCOMPARE(warnings, 1);

        harness.retryTimer()->fire();
        QTRY_COMPARE(client.queuedCount(), 0);
        QJsonArray delivered;
        const auto requests = harness.server.requests();
        // Request 0 is the one that hung, so it is skipped.
        for (qsizetype r = 1; r < requests.size(); ++r) {
            for (const auto &event : events(requests.at(r))) {
                delivered.append(event);
            }
        }
        QStringList expected;
        // What remains after the cap: E100 to E1099, in tracking order.
        for (int i = 100; i < 1100; ++i) {
            expected << u"E%1"_qs.arg(i);
        }
        QCOMPARE(types(delivered), expected);
    }
};

QTEST_MAIN(TestHttpAnalyticsClient)
#include "tst_httpanalyticsclient.moc"
