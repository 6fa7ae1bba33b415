#include "linuxplatform.h"
#include "platform/linux/pocketsphinxrecognizer.h"
#include "platform/linux/processspeechrecognizer.h"
#include "platform/linux/speechrecognizerhost.h"
#include "rewriteselection.h"
#include "singleinstance.h"
#include "tavlenapp.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QScopeGuard>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Tavlen_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_DictationPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_TextPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_StatsPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_AccountPlugin)

namespace
{
int s_signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(s_signalPipe[1], &byte, 1);
}

// A logout sends SIGTERM: quit through the event loop so every store flushes.
void quitCleanlyOnSignals(QCoreApplication *app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char byte;
        [[maybe_unused]] auto got = ::read(s_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// A second start hands over to the running Tavlen and ends; returns the exit code then.
std::optional<int> handOverToRunningInstance(SingleInstance &instance)
{
    switch (instance.claim()) {
    case SingleInstance::Claim::primary:
    case SingleInstance::Claim::noBus:
        return std::nullopt;
    case SingleInstance::Claim::handedOver:
        return 0;
    case SingleInstance::Claim::unreachable:
        return 1;
    }
    return std::nullopt;
}

bool isSpeechRecognizerMode(int argc, char *argv[])
{
    const QByteArray flag = ProcessSpeechRecognizer::flag.toLatin1();
    for (int i = 1; i < argc; ++i) {
        if (flag == argv[i]) {
            return true;
        }
    }
    return false;
}

// The speech recogniser's own process (ProcessSpeechRecognizer): no window, no bus, no
// single-instance claim; the decoder and the pipe to Tavlen only.
int runSpeechRecognizer(int argc, char *argv[])
{
    // It lives no longer than Tavlen: killed with it, and done when Tavlen closes the pipe.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Ctrl+C in Tavlen's terminal, or a logout's SIGTERM to every process, is for Tavlen, which
    // may still need the recogniser for the dictation it finishes as it quits.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    PocketSphinxRecognizer recognizer;
    SpeechRecognizerHost host(&recognizer, STDIN_FILENO, STDOUT_FILENO);
    QObject::connect(&host, &SpeechRecognizerHost::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}

}

int main(int argc, char *argv[])
{
    if (isSpeechRecognizerMode(argc, argv)) {
        return runSpeechRecognizer(argc, argv);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Tavlen"_qs);
    QCoreApplication::setApplicationName(u"Tavlen"_qs);
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVLEN_VERSION));
    QGuiApplication::setDesktopFileName(u"tavlen"_qs);
    QSettings::setDefaultFormat(QSettings::IniFormat);

    if (QCoreApplication::arguments().contains(RewriteSelection::flag)) {
        // PRIMARY: the text selected in the active window, without the user copying it.
        const QString selection = QGuiApplication::clipboard()->text(QClipboard::Selection);
        QTextStream errors(stderr);
        return RewriteSelection::run(
            QDBusConnection::sessionBus(), SingleInstance::defaultServiceName, selection, errors);
    }

    quitCleanlyOnSignals(&app);

    SingleInstance instance;
    if (const auto code = handOverToRunningInstance(instance)) {
        return *code;
    }

    LinuxPlatform platform;
    TavlenApp tavlen(platform.backends());
    // The accessibility client's thread ends before the services and views that it calls.
    const auto shutDownPlatform = qScopeGuard([&platform] {
        platform.shutDown();
    });
    if (!tavlen.showMainWindow(instance)) {
        return 1;
    }
    // Whatever is still queued at quit is sent now and kept on disk in case it does not arrive.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &tavlen, [&platform] {
        platform.flush();
    });
    return app.exec();
}
