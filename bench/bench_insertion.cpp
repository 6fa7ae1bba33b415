// Prints the time from insertText to the text being readable in a real target, for the direct
// (AT-SPI) and the paste (clipboard + XTest) methods; for the direct write also its own part
// (from the focused element found to the write checked, as the insertion's timing line has it);
// how long after Control+V the target has fetched the clipboard (what the clipboard restore
// delay must cover); also for a field that comes after 3000 widgets in tree order, as in a large
// application.
// Needs the test desktop: scripts/desktop.sh start DIR; source DIR/env.
#include "benchsummary.h"
#include "desktop/texttarget.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "platform/linux/atspiaccessibilityservice.h"
#include "platform/linux/qtclipboardservice.h"
#include "platform/linux/x11frontmostapplicationservice.h"
#include "platform/linux/xtestsynthetickeyboard.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>

namespace
{
constexpr int rounds = 15;

class TimedKeyboard : public XTestSyntheticKeyboard
{
public:
    bool postPasteKeystroke(PasteKeys keys) override
    {
        keystrokeAt = clock->nsecsElapsed();
        return XTestSyntheticKeyboard::postPasteKeystroke(keys);
    }
    QElapsedTimer *clock = nullptr;
    qint64 keystrokeAt = 0;
};

// The write's own time, from the insertion's debug line "timing: focused element in N us,
// written in M us"; every other message goes on to the default handler.
QList<double> writeTimes;
QtMessageHandler defaultHandler = nullptr;

void collectWriteTimes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QRegularExpression timing(QStringLiteral("timing: focused element in \\d+ us, written in (\\d+) us"));
    const QRegularExpressionMatch match = timing.match(message);
    if (match.hasMatch()) {
        writeTimes << match.captured(1).toDouble() / 1000;
        return;
    }
    if (type != QtDebugMsg) {
        defaultHandler(type, context, message);
    }
}

}

int main(int argc, char *argv[])
{
    QTextStream out(stdout);
    if (qEnvironmentVariable("TAVLEN_TEST_DESKTOP").isEmpty()) {
        out << "bench_insertion: start the test desktop first (scripts/desktop.sh start DIR; source DIR/env)\n";
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tavlen.dictation.debug=true"));
    defaultHandler = qInstallMessageHandler(collectWriteTimes);
    QElapsedTimer clock;
    clock.start();

    X11FrontmostApplicationService frontmost;
    AtspiAccessibilityService accessibility;
    TimedKeyboard keyboard;
    keyboard.clock = &clock;
    QtClipboardService clipboard;
    AccessibilityManager manager(&frontmost, &accessibility, &keyboard, &clipboard);
    manager.requestPermission();
    QDeadlineTimer trustDeadline(5000);
    while (!manager.isAuthorized() && !trustDeadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!manager.isAuthorized()) {
        out << "bench_insertion: accessibility is not available\n";
        return 1;
    }

    struct Case {
        const char *name;
        TextTarget::Kind kind;
        bool forcePaste;
        int labelsBefore = 0; // widgets before the field in tree order
    };
    const Case cases[] = {
        { "direct write, GTK entry", TextTarget::Kind::GtkEntry, false },
        { "direct write, GTK 4 entry", TextTarget::Kind::Gtk4Entry, false },
        { "direct write, Qt line edit", TextTarget::Kind::QtWidgets, false },
        { "direct write, GTK entry after 3000 labels", TextTarget::Kind::GtkEntry, false, 3000 },
        { "paste, GTK entry", TextTarget::Kind::GtkEntry, true },
        { "paste, Qt Quick text field", TextTarget::Kind::QtQuick, true },
    };
    for (const Case &c : cases) {
        TextTarget target(c.kind, u"Bench Target"_qs, c.labelsBefore);
        if (target.waitUntilShown() == 0) {
            out << c.name << ": the target did not start\n";
            return 1;
        }
        auto application = frontmost.applicationOfWindow(target.window());
        if (!application) {
            return 1;
        }
        if (c.forcePaste) {
            application->bundleIdentifier = u"org.mozilla.firefox"_qs;
        }
        frontmost.activate(*application);
        QTest::qWait(300);

        QList<double> toText;
        QList<double> afterKeystroke;
        writeTimes.clear();
        QString expected;
        for (int round = 0; round < rounds; ++round) {
            const QString word = u"word%1 "_qs.arg(round);
            expected += word;
            const qint64 start = clock.nsecsElapsed();
            auto task = manager.insertText(word, *application);
            QDeadlineTimer deadline(5000);
            while (target.text() != expected && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            const qint64 arrived = clock.nsecsElapsed();
            const auto outcome = QCoro::waitFor(std::move(task));
            if (target.text() != expected) {
                out << c.name << ": the text did not arrive (outcome " << int(outcome) << ")\n";
                return 1;
            }
            toText << (arrived - start) / 1e6;
            if (c.forcePaste) {
                afterKeystroke << (arrived - keyboard.keystrokeAt) / 1e6;
            }
        }
        out << c.name << ": insertText to readable text " << summary(toText) << "\n";
        if (!c.forcePaste && !writeTimes.isEmpty()) {
            out << c.name << ": the write itself " << summary(writeTimes) << "\n";
        }
        if (!afterKeystroke.isEmpty()) {
            out << c.name << ": Control+V to readable text " << summary(afterKeystroke) << "\n";
        }
        out.flush();
    }
    return 0;
}
