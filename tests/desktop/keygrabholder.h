#pragma once

#include "testpaths.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// A second X client (the x11grabholder program) that holds a key's grab, as a desktop's own key
// binding would, until let go; let go at the latest when destroyed, so a failed test leaves the
// key free for the next one.
class KeyGrabHolder
{
public:
    KeyGrabHolder() = default;
    ~KeyGrabHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            letGo();
        }
    }
    KeyGrabHolder(const KeyGrabHolder &) = delete;
    KeyGrabHolder &operator=(const KeyGrabHolder &) = delete;

    // Starts it with x11grabholder's arguments (KEYSYM [MODIFIER_MASK]); true once it says it
    // holds the grab, else failure() says why.
    bool grab(const QStringList &arguments = {})
    {
        m_process.start(TestPaths::binaryDir() + u"/tests/desktop/x11grabholder"_qs, arguments);
        if (!m_process.waitForStarted()) {
            m_failure = u"x11grabholder did not start"_qs;
            return false;
        }
        if (!m_process.waitForReadyRead(5000) || !m_process.readAllStandardOutput().contains("grabbed")) {
            m_failure
                = u"x11grabholder did not get the grab: "_qs + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        return true;
    }
    QString failure() const
    {
        return m_failure;
    }
    // Lets go of the grab; true once the program has ended.
    bool letGo()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QString m_failure;
};
