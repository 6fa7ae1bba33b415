#pragma once

#include "desktoptest.h"
#include "testpaths.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// A terminal (xterm, lxterminal or Alacritty) running a program that records the bytes it receives.
class TerminalTarget
{
public:
    enum class Kind { XTerm, LXTerminal, Alacritty };

    TerminalTarget(Kind kind, const QString &title) : m_title(title)
    {
        const QString recorder = TestPaths::fixture(u"targets/terminal_recorder.py"_qs);
        m_output = m_dir.filePath(u"received"_qs);
        if (kind == Kind::XTerm) {
            m_process.start(u"xterm"_qs, { u"-T"_qs, title, u"-e"_qs, u"/usr/bin/python3"_qs, recorder, m_output });
        } else if (kind == Kind::Alacritty) {
            // Renders through Xvfb's GLX (Mesa's software renderer): nothing to set for it.
            m_process.start(
                u"alacritty"_qs, { u"--title"_qs, title, u"-e"_qs, u"/usr/bin/python3"_qs, recorder, m_output });
        } else {
            // Its own process: lxterminal otherwise opens the window in one already running.
            m_process.start(u"lxterminal"_qs,
                { u"--no-remote"_qs, u"-t"_qs, title, u"-e"_qs, u"/usr/bin/python3 "_qs + recorder + u' ' + m_output });
        }
    }
    static bool isInstalled(Kind kind)
    {
        return kind != Kind::Alacritty || !QStandardPaths::findExecutable(u"alacritty"_qs).isEmpty();
    }
    ~TerminalTarget()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    // The terminal's window once the recorder runs in it; 0 when it never did.
    quint64 waitUntilRecording(int timeoutMs = 20000)
    {
        const bool recording = DesktopTest::waitFor(
            [&] {
                return QFile::exists(m_output + u".ready"_qs);
            },
            timeoutMs);
        if (!recording) {
            return 0;
        }
        DesktopTest::waitFor(
            [&] {
                m_window = DesktopTest::findWindows({ u"--onlyvisible"_qs, u"--name"_qs, u"^"_qs + m_title + u"$"_qs })
                               .value(0)
                               .toULongLong();
                return m_window != 0;
            },
            timeoutMs);
        return m_window;
    }

    // Everything the program received so far.
    QByteArray received() const
    {
        QFile file(m_output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    quint64 window() const
    {
        return m_window;
    }

private:
    QString m_title;
    QTemporaryDir m_dir;
    QString m_output;
    QProcess m_process;
    quint64 m_window = 0;
};
