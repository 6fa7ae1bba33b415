// Rewriting the text selected in another application, as a user does it: Tavlen installed with
// `cmake --install`, its launcher entry's action "Rewrite Selected Text" run through GLib's
// launcher, a GTK3 entry holding the selection, the Firebase Authentication emulator for the
// guest account and a local backend.
#include "localhttpserver.h"
#include "tavlenbinary.h"
#include "texttarget.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>

class TestRewriteSelection : public QObject
{
    Q_OBJECT

    enum class Backend { rewrites, fails, stalls };

    QTemporaryDir m_prefix;
    QTemporaryDir m_config;
    LocalHttpServer m_backend;
    Backend m_mode = Backend::rewrites;
    std::unique_ptr<RunningTavlen> m_tavlen;
    std::unique_ptr<TextTarget> m_target;

    QString installed(const QString &relative) const
    {
        return m_prefix.path() + u"/"_qs + relative;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = TavlenBinary::environment(m_config.path());
        env.insert(u"FIREBASE_AUTH_EMULATOR_HOST"_qs, qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"));
        env.insert(u"TAVLEN_BACKEND_URL"_qs, m_backend.url().toString());
        env.insert(u"PATH"_qs, installed(u"bin"_qs) + u":"_qs + env.value(u"PATH"_qs));
        env.insert(u"XDG_DATA_DIRS"_qs, installed(u"share"_qs) + u":/usr/local/share:/usr/share"_qs);
        return env;
    }

    static QString python(
        const QString &script, const QStringList &arguments, const QProcessEnvironment &env, int *exitCode)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(u"/usr/bin/python3"_qs, QStringList { u"-c"_qs, script } + arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    }

    // The whole entry holds `text`, selected (which makes it the PRIMARY selection).
    void selectInTarget(const QString &text)
    {
        const QString window = QString::number(m_target->window());
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window }));
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"--clearmodifiers"_qs, u"ctrl+a"_qs, u"BackSpace"_qs }));
        QVERIFY(DesktopTest::xdotool({ u"type"_qs, u"--delay"_qs, u"20"_qs, text }));
        QTRY_COMPARE_WITH_TIMEOUT(m_target->text(), text, 5000);
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"--clearmodifiers"_qs, u"ctrl+a"_qs }));
        QTest::qWait(200);
    }

    std::unique_ptr<QProcess> startCommand() const
    {
        auto command = std::make_unique<QProcess>();
        command->setProcessEnvironment(environment());
        command->start(installed(u"bin/tavlen"_qs), { u"--rewrite-selection"_qs });
        return command;
    }

    int runCommand(QString *errors = nullptr) const
    {
        auto command = startCommand();
        // The backend lives on this thread: keep the event loop running while the command waits.
        if (!DesktopTest::waitFor(
                [&] {
                    return command->state() == QProcess::NotRunning;
                },
                100000)) {
            command->kill();
            command->waitForFinished();
            return -1;
        }
        if (errors) {
            *errors = QString::fromUtf8(command->readAllStandardError());
        }
        return command->exitStatus() == QProcess::NormalExit ? command->exitCode() : -1;
    }

    static QString rewriteOf(const QString &text)
    {
        return u"Rewritten: "_qs + text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(
            DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { u"xdotool"_qs }).isEmpty(), u"xdotool"_qs),
            0);
        QCOMPARE(DesktopTest::requireComponent(qEnvironmentVariableIsSet("FIREBASE_AUTH_EMULATOR_HOST"),
                     u"the Firebase Authentication emulator"_qs),
            0);
        int code = -1;
        DesktopTest::run(
            u"cmake"_qs, { u"--install"_qs, TestPaths::binaryDir(), u"--prefix"_qs, m_prefix.path() }, 60000, &code);
        QCOMPARE(code, 0);

        m_backend.setHandler([this](const LocalHttpServer::Request &request) {
            const QString text = QJsonDocument::fromJson(request.body).object().value(u"text"_qs).toString();
            LocalHttpServer::Reply reply;
            reply.body = QJsonDocument(QJsonObject { { u"enhancedText"_qs, rewriteOf(text) } }).toJson();
            if (m_mode == Backend::fails) {
                reply.status = 500;
                reply.body = "{\"error\":\"down\"}";
            } else if (m_mode == Backend::stalls) {
                reply.delayMs = 4000;
            }
            return reply;
        });
        QVERIFY(m_backend.listen());

        m_tavlen = std::make_unique<RunningTavlen>(environment(), QString(), installed(u"bin/tavlen"_qs));
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), qPrintable(m_tavlen->process().errorString()));

        m_target = std::make_unique<TextTarget>(TextTarget::Kind::GtkEntry, u"Rewrite Target"_qs);
        QVERIFY(m_target->waitUntilShown() != 0);
    }

    void cleanupTestCase()
    {
        m_target.reset();
        if (m_tavlen) {
            m_tavlen->stop();
        }
    }

    // The launcher finds the installed entry, its icon and its action, and the entry names the
    // window class the running Tavlen's window carries.
    void installedEntryIsFoundByTheLauncher()
    {
        for (const QString &file : { u"bin/tavlen"_qs, u"bin/tavlen-browser-address"_qs,
                 u"share/applications/tavlen.desktop"_qs, u"share/icons/hicolor/scalable/apps/tavlen.svg"_qs }) {
            QVERIFY2(QFile::exists(installed(file)), qPrintable(file));
        }
        int code = -1;
        const QString found = python(uR"(import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk
info = Gio.DesktopAppInfo.new("tavlen.desktop")
icon = Gtk.IconTheme.get_default().lookup_icon("tavlen", 48, 0)
print(info.get_name(), info.get_startup_wm_class(), info.list_actions(),
      info.get_action_name("rewrite-selection"), icon is not None, sep="|"))"_qs,
            {}, environment(), &code);
        QCOMPARE(code, 0);
        QCOMPARE(found.trimmed(), u"Tavlen|Tavlen|['rewrite-selection']|Rewrite Selected Text|True"_qs);

        const QString window = m_tavlen->visibleWindow();
        const QString wmClass = DesktopTest::run(u"xprop"_qs, { u"-id"_qs, window, u"WM_CLASS"_qs });
        QVERIFY2(wmClass.contains(u"\"Tavlen\""_qs), qPrintable(wmClass));
    }

    // The command run directly: the selection is replaced by the rewrite, exit code 0. The
    // guest account is created in the background at start, so early attempts may be refused.
    void commandReplacesTheSelection()
    {
        m_mode = Backend::rewrites;
        selectInTarget(u"helo wrld"_qs);
        int code = -1;
        QString errors;
        for (int attempt = 0; attempt < 30 && code != 0; ++attempt) {
            code = runCommand(&errors);
            if (code != 0) {
                QCOMPARE(m_target->text(), u"helo wrld"_qs); // a refusal changes nothing
                QTest::qWait(1000);
            }
        }
        QVERIFY2(code == 0, qPrintable(errors));
        QTRY_COMPARE_WITH_TIMEOUT(m_target->text(), rewriteOf(u"helo wrld"_qs), 5000);
    }

    // The launcher entry's action, run as the desktop runs it from a keyboard shortcut.
    void launcherActionReplacesTheSelection()
    {
        m_mode = Backend::rewrites;
        selectInTarget(u"second try"_qs);
        int code = -1;
        const QString output = python(uR"(import sys
from gi.repository import Gio
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
info.launch_action("rewrite-selection", None))"_qs,
            { installed(u"share/applications/tavlen.desktop"_qs) }, environment(), &code);
        QVERIFY2(code == 0, qPrintable(output));
        QTRY_COMPARE_WITH_TIMEOUT(m_target->text(), rewriteOf(u"second try"_qs), 20000);
        // The request ends after the paste (the clipboard is restored first); the command the
        // launcher started exits with it. Until then a new request is refused as busy.
        QVERIFY(DesktopTest::waitFor(
            [] {
                return DesktopTest::run(u"pgrep"_qs, { u"-f"_qs, u"tavlen --rewrite-selection"_qs }).isEmpty();
            },
            10000));
    }

    void failureLeavesTheSelection()
    {
        m_mode = Backend::fails;
        selectInTarget(u"keep me"_qs);
        QString errors;
        QCOMPARE(runCommand(&errors), 1);
        QCOMPARE(errors.trimmed(), u"Enhancement failed"_qs);
        QTest::qWait(1000);
        QCOMPARE(m_target->text(), u"keep me"_qs);
    }

    // The command killed while Tavlen waits for the backend: nothing lands in the window when
    // the reply comes, and the next request is served rather than refused as busy.
    void killedCommandPastesNothing()
    {
        m_mode = Backend::stalls;
        selectInTarget(u"stop this"_qs);
        const int before = int(m_backend.requests().size());
        auto command = startCommand();
        QVERIFY(command->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(int(m_backend.requests().size()), before + 1, 20000);
        ::kill(pid_t(command->processId()), SIGKILL);
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return command->state() == QProcess::NotRunning;
            },
            5000));
        QTest::qWait(5000); // the stalled reply arrives meanwhile
        QCOMPARE(m_target->text(), u"stop this"_qs);

        m_mode = Backend::rewrites;
        selectInTarget(u"then this"_qs);
        QString errors;
        QCOMPARE(runCommand(&errors), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_target->text(), rewriteOf(u"then this"_qs), 5000);
    }

    // Without a running Tavlen the command says so, and does not start one.
    void withoutTavlenTheCommandSaysSo()
    {
        QVERIFY(m_tavlen->stop());
        QString errors;
        QCOMPARE(runCommand(&errors), 2);
        QCOMPARE(errors.trimmed(), u"Tavlen is not running."_qs);
        QTest::qWait(1000);
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"app.tavlen.Tavlen"_qs).value());
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestRewriteSelection, QGuiApplication)
#include "tst_rewriteselection.moc"
