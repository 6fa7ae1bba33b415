#pragma once

#include "desktoptest.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <memory>

// A target application with one text field (GTK3 entry, GTK 4 entry or text view, Qt Widgets
// QLineEdit or Qt Quick TextField) that reports every change of its text on standard output.
class TextTarget
{
public:
    enum class Kind { GtkEntry, Gtk4Entry, Gtk4TextView, QtWidgets, QtQuick };

    // Whether Python's GTK 4 bindings are installed (apt package gir1.2-gtk-4.0).
    static bool hasGtk4()
    {
        int code = -1;
        DesktopTest::run(u"/usr/bin/python3"_qs,
            { u"-c"_qs, u"import gi; gi.require_version('Gtk', '4.0'); from gi.repository import Gtk"_qs }, 30000,
            &code);
        return code == 0;
    }

    // `labelsBefore` (GTK3 only): that many labels precede the field in tree order.
    // `options`: more arguments of the target program, such as "--paste-delay MS" (Qt) or
    // "--wmclass CLASS" (GTK3: the WM_CLASS another application would set).
    TextTarget(Kind kind, const QString &title, int labelsBefore = 0, const QStringList &options = {}) : m_title(title)
    {
        if (kind == Kind::Gtk4Entry || kind == Kind::Gtk4TextView) {
            QStringList arguments { TestPaths::fixture(u"targets/gtk4_field.py"_qs), title };
            if (kind == Kind::Gtk4TextView) {
                arguments << u"--textview"_qs;
            }
            m_process.start(u"/usr/bin/python3"_qs, arguments + options);
        } else if (kind == Kind::GtkEntry) {
            QStringList arguments { TestPaths::fixture(u"targets/gtk_entry.py"_qs), title };
            if (labelsBefore > 0) {
                arguments << u"--labels"_qs << QString::number(labelsBefore);
            }
            m_process.start(u"/usr/bin/python3"_qs, arguments + options);
        } else {
            m_process.start(TestPaths::binaryDir() + u"/tests/desktop/qt_text_target"_qs,
                QStringList { title, kind == Kind::QtQuick ? u"--quick"_qs : u"--widgets"_qs } + options);
        }
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_buffer += m_process.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                if (line.startsWith("second:")) {
                    if (line.startsWith("second:text:")) {
                        m_secondTexts << QJsonDocument::fromJson("[" + line.mid(12) + "]").array().at(0).toString();
                    } else if (line.startsWith("second:focus:")) {
                        m_secondFocused = line.mid(13) == "1";
                    }
                } else if (line.startsWith("focus:")) {
                    m_focused = line.mid(6) == "1";
                } else if (line == "answer") {
                    ++m_focusAnswers;
                } else if (line == "ready") {
                    m_ready = true;
                } else if (line.startsWith("selection:")) {
                    const QList<QByteArray> bounds = line.mid(10).split(',');
                    m_selection = { bounds.value(0).toInt(), bounds.value(1).toInt() };
                } else if (line.startsWith("key:")) {
                    m_keys << QString::fromUtf8(line.mid(4));
                } else if (line.startsWith("text:")) {
                    m_texts << QJsonDocument::fromJson("[" + line.mid(5) + "]").array().at(0).toString();
                }
            }
        });
    }
    ~TextTarget()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    // Waits until the window is shown and returns its X window id (0 on failure).
    quint64 waitUntilShown(int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_ready && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            QTest::qWait(20);
        }
        if (!m_ready) {
            return 0;
        }
        // Ours by process too: a target left over from an aborted run may carry the same title.
        // "ready" can come before the window manager has mapped the window: ask until it has.
        for (;;) {
            m_window = DesktopTest::findWindows(
                { u"--all"_qs, u"--onlyvisible"_qs, u"--pid"_qs, QString::number(m_process.processId()), u"--name"_qs,
                    u"^"_qs + m_title + u"$"_qs })
                           .value(0)
                           .toULongLong();
            if (m_window != 0 || deadline.hasExpired()) {
                return m_window;
            }
            QTest::qWait(50);
        }
    }

    // Another window of the same process (GTK's "--second-window"), by its title; 0 when none shows.
    quint64 windowTitled(const QString &title, int timeoutMs = 15000)
    {
        if (waitUntilShown(timeoutMs) == 0) {
            return 0;
        }
        quint64 found = 0;
        DesktopTest::waitFor(
            [&] {
                found = DesktopTest::findWindows(
                    { u"--all"_qs, u"--onlyvisible"_qs, u"--pid"_qs, QString::number(m_process.processId()),
                        u"--name"_qs, u"^"_qs + title + u"$"_qs })
                            .value(0)
                            .toULongLong();
                return found != 0;
            },
            timeoutMs);
        return found;
    }

    // Brings the window to the front and clicks into the field, as a user does (the click also
    // focuses the field where the toolkit is slow to); false when any step fails.
    bool focusField()
    {
        return waitUntilShown() != 0 && focusField(m_window);
    }
    // The same in another window of this process.
    bool focusField(quint64 windowId)
    {
        const QString window = QString::number(windowId);
        if (windowId == 0 || !DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window })) {
            return false;
        }
        const bool active = DesktopTest::waitFor(
            [&] {
                return DesktopTest::run(u"xdotool"_qs, { u"getactivewindow"_qs }).trimmed() == window;
            },
            5000);
        if (!active
            || !DesktopTest::xdotool(
                { u"mousemove"_qs, u"--window"_qs, window, u"100"_qs, u"30"_qs, u"click"_qs, u"1"_qs })) {
            return false;
        }
        return waitForKeyboardFocus(windowId);
    }

    // Until the field has the keyboard focus in its window as the toolkit reports it: the toolkit
    // takes it after the window manager has activated the window, and on a loaded machine keys
    // sent meanwhile go elsewhere. What the toolkit knows, its accessibility objects tell at once.
    bool waitForKeyboardFocus(quint64 windowId, int timeoutMs = 10000)
    {
        // A "focus:1" read before now may be stale: the toolkit may not yet have handled the
        // window manager's last move of the focus. The target answers a question only once it
        // has handled every event sent to it before, and reports each change after.
        const int asked = ++m_focusQuestions;
        m_process.write("focus?\n");
        return DesktopTest::waitFor(
            [&] {
                return m_focusAnswers >= asked && (windowId == m_window ? m_focused : m_secondFocused);
            },
            timeoutMs);
    }

    // Brought to the front by a window service of Tavlen's own (X11FrontmostApplicationService),
    // as a dictation brings its target back; the application as that service knows it, or none.
    template<typename WindowService>
    auto bringToFront(WindowService &windows) -> decltype(windows.applicationOfWindow(0))
    {
        if (waitUntilShown() == 0) {
            return {};
        }
        const auto application = windows.applicationOfWindow(m_window);
        const bool active = application && windows.activate(*application)
            && DesktopTest::waitFor(
                [&] {
                    return windows.isActive(*application);
                },
                5000)
            && waitForKeyboardFocus(m_window);
        return active ? application : decltype(application) {};
    }

    // What the target wrote to standard error so far, for a failure's message.
    QString errors()
    {
        return QString::fromUtf8(m_process.readAllStandardError());
    }

    qint64 pid() const
    {
        return m_process.processId();
    }
    quint64 window() const
    {
        return m_window;
    }
    QString text() const
    {
        return m_texts.value(m_texts.size() - 1);
    }
    // The selection as the target last reported it, in characters; start == end is the caret.
    struct Selection {
        int start = -1;
        int end = -1;
        bool operator==(const Selection &) const = default;
        friend char *toString(const Selection &selection)
        {
            return qstrdup(QByteArray::number(selection.start) + ".." + QByteArray::number(selection.end));
        }
    };
    Selection selection() const
    {
        return m_selection;
    }
    const QStringList &texts() const
    {
        return m_texts;
    }
    // What the second window's field held after each change.
    const QStringList &secondTexts() const
    {
        return m_secondTexts;
    }
    // The keys pressed with Control as the target read them (GTK with "--keys"; every key with
    // "--all-keys").
    const QStringList &keys() const
    {
        return m_keys;
    }
    QProcess &process()
    {
        return m_process;
    }

private:
    QString m_title;
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_texts;
    QStringList m_secondTexts;
    QStringList m_keys;
    Selection m_selection;
    bool m_ready = false;
    bool m_focused = false;
    bool m_secondFocused = false;
    int m_focusQuestions = 0;
    int m_focusAnswers = 0;
    quint64 m_window = 0;
};
