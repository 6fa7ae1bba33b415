#pragma once

#include "desktoptest.h"
#include "testpaths.h"

#include <QHash>
#include <QProcess>
#include <QTest>
#include <csignal>

// Another application on the test desktop's clipboard (tests/fixtures/targets/clipboard_peer.cpp):
// an owner of rich text, an image or text, a clipboard manager, or a one-off reader.
class ClipboardPeer
{
public:
    explicit ClipboardPeer(const QStringList &arguments)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            consume();
        });
        m_process.start(TestPaths::binaryDir() + u"/tests/desktop/clipboard_peer"_qs, arguments);
    }
    ~ClipboardPeer()
    {
        resume();
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    // Waits with the event loop running: the peer may be reading our clipboard meanwhile.
    bool waitFor(const QByteArray &key, int timeoutMs = 15000)
    {
        return QTest::qWaitFor(
            [this, key] {
                return has(key);
            },
            timeoutMs);
    }
    bool has(const QByteArray &key) const
    {
        for (const auto &[k, v] : m_lines) {
            if (k == key) {
                return true;
            }
        }
        return false;
    }
    QList<QByteArray> values(const QByteArray &key) const
    {
        QList<QByteArray> found;
        for (const auto &[k, v] : m_lines) {
            if (k == key) {
                found << v;
            }
        }
        return found;
    }
    QByteArray value(const QByteArray &key) const
    {
        return values(key).value(0);
    }
    // The application stops answering (its clipboard requests too), and later answers again.
    void stop()
    {
        ::kill(pid_t(m_process.processId()), SIGSTOP);
        m_stopped = true;
    }
    void resume()
    {
        if (m_stopped) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_stopped = false;
        }
    }
    QProcess &process()
    {
        return m_process;
    }

    // The clipboard as another application reads it: each key of a `dump`.
    static QHash<QByteArray, QByteArray> dump()
    {
        ClipboardPeer reader({ u"dump"_qs });
        QHash<QByteArray, QByteArray> found;
        if (!QTest::qWaitFor(
                [&reader] {
                    return reader.process().state() == QProcess::NotRunning;
                },
                15000)) {
            return found;
        }
        reader.consume();
        for (const auto &[k, v] : reader.m_lines) {
            found.insert(k, v);
        }
        return found;
    }

private:
    void consume()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            const qsizetype colon = line.indexOf(':');
            m_lines.append({ colon < 0 ? line : line.left(colon), colon < 0 ? QByteArray() : line.mid(colon + 1) });
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QList<std::pair<QByteArray, QByteArray>> m_lines;
    bool m_stopped = false;
};
