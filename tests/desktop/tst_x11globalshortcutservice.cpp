// The global shortcut on a real X server: keys pressed with XTest (xdotool) in no window of
// ours reach the handlers once per press, follow a changed shortcut across a restart, keep
// working with NumLock and CapsLock on, follow a keyboard remap (also while held), a held key
// reaches no other program whatever its modifiers do (also while the GUI thread is busy) and is
// free again once the press is over, other keys typed meanwhile reach their window, and a grab
// another client holds is reported and taken once that client lets go.
#include "desktoptest.h"
#include "keygrabholder.h"
#include "platform/linux/x11globalshortcutservice.h"
#include "platform/linux/xcbconnection.h"
#include "texttarget.h"
#include "x11keyboard.h"
#include "x11keypresscounter.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

using GrabStatus = GlobalShortcutService::GrabStatus;
using namespace X11Keyboard;
Q_DECLARE_METATYPE(KeyboardShortcut::Modifiers)

class TestX11GlobalShortcutService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    const QString m_name = u"startVoiceRecording"_qs;
    const KeyboardShortcut m_fnF5 { 96, KeyboardShortcut::Function };

    QString settingsFile() const
    {
        return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u"-"_qs
            + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".ini"_qs);
    }

    // Runs xdotool while the event loop keeps delivering X events to the service.
    static void xdotool(const QStringList &arguments)
    {
        QProcess process;
        process.start(u"xdotool"_qs, arguments);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 10000);
        QCOMPARE(process.exitCode(), 0);
        QTest::qWait(150); // the last events reach us after xdotool exits
    }

    struct Recorder {
        QStringList events;
        QObject context;
        Recorder(GlobalShortcutService &service, const QString &name)
        {
            service.onKeyDown(name, &context, [this] {
                events << u"down"_qs;
            });
            service.onKeyUp(name, &context, [this] {
                events << u"up"_qs;
            });
        }
    };

    // The keys the held-key tests press as a keyboard does (by keycode, through the probe), and a
    // shortcut grabbed by a service of the test's, whose presses the recorder keeps.
    struct KeysAndShortcut {
        XcbConnection probe;
        const uint8_t super = keycode(0xffeb);
        const uint8_t shift = keycode(0xffe1);
        const uint8_t f5 = keycode(0xffc2);
        const uint8_t x = keycode(0x78);
        QSettings store;
        X11GlobalShortcutService service;
        Recorder recorder;
        const QString name;

        KeysAndShortcut(const QString &settingsFile, const QString &name, const KeyboardShortcut &shortcut)
            : store(settingsFile, QSettings::IniFormat), service(&store), recorder(service, name), name(name)
        {
            service.registerShortcut(name, shortcut);
        }
        bool isValid() const
        {
            return probe.isValid() && probe.hasXTest() && super != 0 && shift != 0 && f5 != 0 && x != 0
                && service.grabStatus(name) == GrabStatus::grabbed;
        }
        // Super, then F5, down; the guard lets go should the test end first.
        [[nodiscard]] auto pressSuperF5()
        {
            sendKey(probe, XCB_KEY_PRESS, super);
            sendKey(probe, XCB_KEY_PRESS, f5);
            return qScopeGuard([this] {
                letGo();
            });
        }
        // F5 and every modifier these tests press up, in that order.
        void letGo()
        {
            sendKey(probe, XCB_KEY_RELEASE, f5);
            sendKey(probe, XCB_KEY_RELEASE, shift);
            sendKey(probe, XCB_KEY_RELEASE, super);
        }

    private:
        uint8_t keycode(uint32_t keysym)
        {
            return probe.isValid() ? keycodeOf(probe, keysym) : 0;
        }
    };

    // Polls without running the event loop, up to 10 s. Taking the keyboard succeeds only while
    // nobody holds it.
    static bool waitUntilTheKeyboardIsFree(XcbConnection &probe)
    {
        for (int tries = 0; tries < 500; ++tries) {
            using GrabReply = std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)>;
            const GrabReply reply(xcb_grab_keyboard_reply(probe.connection(),
                                      xcb_grab_keyboard(probe.connection(), 0, probe.rootWindow(), XCB_CURRENT_TIME,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                      nullptr),
                &std::free);
            if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
                xcb_ungrab_keyboard(probe.connection(), XCB_CURRENT_TIME);
                xcb_flush(probe.connection());
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    // The server's key repeat set short (100 ms delay, 30 a second), as some users have it, and put
    // back when destroyed: other tests share the desktop.
    class ShortKeyRepeat
    {
    public:
        ShortKeyRepeat()
        {
            const QRegularExpressionMatch current
                = QRegularExpression(u"auto repeat delay:\\s*(\\d+)\\s+repeat rate:\\s*(\\d+)"_qs)
                      .match(DesktopTest::run(u"xset"_qs, { u"q"_qs }));
            if (!current.hasMatch()) {
                return;
            }
            m_former = { current.captured(1), current.captured(2) };
            int exitCode = -1;
            DesktopTest::run(u"xset"_qs, { u"r"_qs, u"rate"_qs, u"100"_qs, u"30"_qs }, 10000, &exitCode);
            m_set = exitCode == 0;
        }
        ~ShortKeyRepeat()
        {
            if (!m_former.isEmpty()) {
                DesktopTest::run(u"xset"_qs, QStringList { u"r"_qs, u"rate"_qs } + m_former);
            }
        }
        ShortKeyRepeat(const ShortKeyRepeat &) = delete;
        ShortKeyRepeat &operator=(const ShortKeyRepeat &) = delete;
        bool isSet() const
        {
            return m_set;
        }

    private:
        QStringList m_former; // delay and rate
        bool m_set = false;
    };

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &tool : { u"xdotool"_qs, u"xmodmap"_qs, u"setxkbmap"_qs, u"xkbcomp"_qs, u"xset"_qs }) {
            QCOMPARE(DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { tool }).isEmpty(), tool), 0);
        }
    }

    void heldKeyGivesOneDownAndOneUp_data()
    {
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("no locks") << QStringList();
        QTest::newRow("numlock on") << QStringList { u"Num_Lock"_qs };
        QTest::newRow("capslock on") << QStringList { u"Caps_Lock"_qs };
        QTest::newRow("numlock and capslock on") << QStringList { u"Num_Lock"_qs, u"Caps_Lock"_qs };
    }
    void heldKeyGivesOneDownAndOneUp()
    {
        QFETCH(QStringList, locks);
        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        Recorder recorder(service, m_name);

        for (const QString &lock : std::as_const(locks)) {
            xdotool({ u"key"_qs, lock });
        }
        // Held 1.5 s: the X server repeats the key about ten times a second meanwhile.
        xdotool({ u"keydown"_qs, u"super+F5"_qs, u"sleep"_qs, u"1.5"_qs, u"keyup"_qs, u"super+F5"_qs });
        for (const QString &lock : std::as_const(locks)) {
            xdotool({ u"key"_qs, lock });
        }
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // A grabbed press takes the whole keyboard from the program in front, which then reads as
    // unfocused until the grab is given up; each auto-repeat of a held key takes it again. A GUI
    // thread busy elsewhere (a start-up, a long handler) must not hold it meanwhile.
    void pressGivesTheKeyboardBackWhileTheGuiThreadIsBusy()
    {
        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        Recorder recorder(service, m_name);
        XcbConnection probe;
        QVERIFY(probe.isValid());

        // From here the GUI thread runs no event loop until the key is down and the keyboard
        // free: QProcess's own waits do not run it.
        QCOMPARE(QProcess::execute(u"xdotool"_qs, { u"keydown"_qs, u"super+F5"_qs }), 0);
        auto keyUp = qScopeGuard([] {
            QProcess::execute(u"xdotool"_qs, { u"keyup"_qs, u"super+F5"_qs });
        });
        QVERIFY2(waitUntilTheKeyboardIsFree(probe), "the keyboard stayed grabbed while the GUI thread was busy");
        keyUp.dismiss();
        QCOMPARE(QProcess::execute(u"xdotool"_qs, { u"keyup"_qs, u"super+F5"_qs }), 0);
        QTRY_COMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // Another key typed while a press of the shortcut still has the keyboard (the service has not
    // given it back yet: a busy machine, or an auto-repeat that took it again) waits and then
    // reaches the window in front; the service does not take it.
    void keyTypedBeforeTheKeyboardIsGivenBackReachesTheWindow()
    {
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen key typed meanwhile"_qs, 0, { u"--all-keys"_qs });
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        KeysAndShortcut keys(settingsFile(), m_name, m_fnF5);
        QVERIFY(keys.isValid());

        // While the probe holds the server, it serves no other client: the service cannot give the
        // keyboard back before x is typed.
        const auto giveServerBack = [&] {
            xcb_ungrab_server(keys.probe.connection());
            xcb_flush(keys.probe.connection());
        };
        xcb_grab_server(keys.probe.connection());
        auto serverBack = qScopeGuard(giveServerBack);
        auto pressed = keys.pressSuperF5();
        sendKey(keys.probe, XCB_KEY_PRESS, keys.x);
        sendKey(keys.probe, XCB_KEY_RELEASE, keys.x);
        serverBack.dismiss();
        giveServerBack();
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return target.keys().contains(u"x"_qs);
                     },
                     10000),
            qPrintable(target.keys().join(u' ')));
        QTRY_COMPARE(keys.recorder.events, QStringList { u"down"_qs });
        pressed.dismiss();
        keys.letGo();
        QTRY_COMPARE(keys.recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // Hold to speak with a relaxing hand: the user lets go of the shortcut's modifier, or presses
    // another, while the key is still down. None of the key's repeats reaches the program in front
    // until the key comes up (F5 would reload a browser's page), and other keys still do. Also when
    // the modifier comes up at once, and the key repeats soon, while the GUI thread is busy (the
    // window loading at start-up, a busy machine) and has not yet heard of the press.
    void heldKeyReachesNoOtherProgram_data()
    {
        QTest::addColumn<bool>("superLetGo");
        QTest::addColumn<bool>("shiftPressed");
        QTest::addColumn<bool>("busy");
        QTest::newRow("modifier held throughout") << false << false << false;
        QTest::newRow("modifier let go") << true << false << false;
        QTest::newRow("modifier let go, another pressed") << true << true << false;
        QTest::newRow("modifier let go at once while the GUI thread is busy, short repeat delay")
            << true << false << true;
    }
    void heldKeyReachesNoOtherProgram()
    {
        QFETCH(bool, superLetGo);
        QFETCH(bool, shiftPressed);
        QFETCH(bool, busy);
        std::optional<ShortKeyRepeat> shortRepeat;
        if (busy) {
            shortRepeat.emplace();
            QVERIFY(shortRepeat->isSet());
        }
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen held key"_qs, 0, { u"--all-keys"_qs });
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        KeysAndShortcut keys(settingsFile(), m_name, m_fnF5);
        QVERIFY(keys.isValid());
        const X11KeyPressCounter repeats(keys.f5);
        QVERIFY(repeats.isValid());

        auto pressed = keys.pressSuperF5();
        if (!busy) {
            QTRY_COMPARE(keys.recorder.events, QStringList { u"down"_qs });
        }
        if (superLetGo) {
            sendKey(keys.probe, XCB_KEY_RELEASE, keys.super);
        }
        if (shiftPressed) {
            sendKey(keys.probe, XCB_KEY_PRESS, keys.shift);
        }
        // The server repeats the held key, now with other modifiers than the grab's.
        const int pressesBefore = repeats.presses();
        const auto repeated = [&] {
            return repeats.presses() >= pressesBefore + 5;
        };
        if (busy) {
            // No event loop runs meanwhile: the service's press handling waits.
            const QDeadlineTimer deadline(10000);
            while (!repeated() && !deadline.hasExpired()) {
                QThread::msleep(10);
            }
            QVERIFY(keys.recorder.events.isEmpty());
        }
        QVERIFY2(busy ? repeated() : DesktopTest::waitFor(repeated, 10000), "the X server does not repeat a held key");
        // Another key reaches the window while F5 is down, after every repeat sent before it.
        sendKey(keys.probe, XCB_KEY_PRESS, keys.x);
        sendKey(keys.probe, XCB_KEY_RELEASE, keys.x);
        const auto typed = [&] {
            return target.keys().contains(u"x"_qs, Qt::CaseInsensitive);
        };
        QVERIFY2(DesktopTest::waitFor(typed, 10000), qPrintable(target.keys().join(u' ')));
        QVERIFY2(!target.keys().contains(u"F5"_qs), qPrintable(target.keys().join(u' ')));
        QCOMPARE(keys.recorder.events, QStringList { u"down"_qs });

        pressed.dismiss();
        keys.letGo();
        QTRY_COMPARE(keys.recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
        // From the release on the plain key is the window's again, once the server has taken the
        // service's ungrab: it may serve another client's press first.
        QTRY_VERIFY(!grabbedElsewhere(keys.probe, keys.f5, 0));
        sendKey(keys.probe, XCB_KEY_PRESS, keys.f5);
        sendKey(keys.probe, XCB_KEY_RELEASE, keys.f5);
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return target.keys().contains(u"F5"_qs);
                     },
                     10000),
            qPrintable(target.keys().join(u' ')));
        QCOMPARE(keys.recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // The shortcut changed after a press of it, before the busy GUI thread handled the press: the
    // key grabbed for that press under every modifier state is not kept from the other programs.
    void keyOfAShortcutChangedBeforeItsPressWasHandledIsFree()
    {
        KeysAndShortcut keys(settingsFile(), m_name, m_fnF5);
        QVERIFY(keys.isValid());

        // No event loop runs until the shortcut has changed.
        auto pressed = keys.pressSuperF5();
        // Once the keyboard is given back, the plain key is grabbed for the press.
        QVERIFY(waitUntilTheKeyboardIsFree(keys.probe));
        QVERIFY(grabbedElsewhere(keys.probe, keys.f5, 0));
        keys.service.setShortcut(KeyboardShortcut { 40, KeyboardShortcut::Control | KeyboardShortcut::Option }, m_name);
        pressed.dismiss();
        keys.letGo();
        QTRY_VERIFY(!grabbedElsewhere(keys.probe, keys.f5, 0));
        QVERIFY(!grabbedElsewhere(keys.probe, keys.f5, XCB_MOD_MASK_4));
        QCOMPARE(keys.recorder.events, QStringList());
    }

    void translatedKeysFire_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<KeyboardShortcut::Modifiers>("modifiers");
        QTest::addColumn<QString>("keys");
        using K = KeyboardShortcut;
        QTest::newRow("letter, command is super") << 40 << K::Modifiers(K::Command) << u"super+k"_qs;
        QTest::newRow("digit, shift and option") << 18 << (K::Shift | K::Option) << u"shift+alt+1"_qs;
        QTest::newRow("slash, option") << 44 << K::Modifiers(K::Option) << u"alt+slash"_qs;
        QTest::newRow("space, control") << 49 << K::Modifiers(K::Control) << u"ctrl+space"_qs;
        QTest::newRow("delete is backspace") << 51 << K::Modifiers(K::Control) << u"ctrl+BackSpace"_qs;
        QTest::newRow("up arrow") << 126 << K::Modifiers(K::Option) << u"alt+Up"_qs;
        QTest::newRow("page up") << 116 << K::Modifiers(K::Control) << u"ctrl+Prior"_qs;
        // Not F1 to F4: openbox, like other window managers, binds Super with those.
        QTest::newRow("fn F6 is super F6") << 97 << K::Modifiers(K::Function) << u"super+F6"_qs;
        QTest::newRow("fn F12") << 111 << K::Modifiers(K::Function) << u"super+F12"_qs;
        QTest::newRow("plain F12") << 111 << K::Modifiers() << u"F12"_qs;
    }
    void translatedKeysFire()
    {
        QFETCH(int, keyCode);
        QFETCH(KeyboardShortcut::Modifiers, modifiers);
        QFETCH(QString, keys);
        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, KeyboardShortcut { keyCode, modifiers });
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        Recorder recorder(service, m_name);
        xdotool({ u"key"_qs, keys });
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // The shortcut is a keysym with modifiers: after a remap it is grabbed where it now is, and the
    // key it leaves is free for other programs again.
    void shortcutFollowsAKeyboardRemap_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<KeyboardShortcut::Modifiers>("modifiers");
        QTest::addColumn<uint>("keysym"); // of the shortcut's key
        QTest::addColumn<uint>("grabbedAs"); // the X modifiers it is grabbed with before the remap
        QTest::addColumn<QStringList>("remap");
        QTest::addColumn<QString>("keys"); // the shortcut after the remap
        QTest::addColumn<QString>("formerKeys"); // what is pressed on its former key now; empty: nothing
        using K = KeyboardShortcut;
        QTest::newRow("key moved to another keycode (xmodmap)")
            << 96 << K::Modifiers(K::Function) << 0xffc2u << uint(XCB_MOD_MASK_4)
            << QStringList { u"xmodmap"_qs, u"-e"_qs, u"keysym F5 = NoSymbol"_qs, u"-e"_qs, u"keycode 154 = F5"_qs }
            << u"super+F5"_qs << QString();
        // Y and Z swap places in the German layout.
        QTest::newRow("layout changed, letter shortcut (setxkbmap us to de)")
            << 16 << (K::Control | K::Option) << 0x79u << uint(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)
            << QStringList { u"setxkbmap"_qs, u"-layout"_qs, u"de"_qs } << u"ctrl+alt+y"_qs << u"ctrl+alt+z"_qs;
        QTest::newRow("super moved to another modifier (xmodmap)")
            << 96 << K::Modifiers(K::Function) << 0xffc2u << uint(XCB_MOD_MASK_4)
            << QStringList { u"xmodmap"_qs, u"-e"_qs, u"remove mod4 = Super_L Super_R"_qs, u"-e"_qs,
                   u"add mod3 = Super_L Super_R"_qs }
            << u"super+F5"_qs << QString();
    }
    void shortcutFollowsAKeyboardRemap()
    {
        QFETCH(int, keyCode);
        QFETCH(KeyboardShortcut::Modifiers, modifiers);
        QFETCH(uint, keysym);
        QFETCH(uint, grabbedAs);
        QFETCH(QStringList, remap);
        QFETCH(QString, keys);
        QFETCH(QString, formerKeys);
        const KeymapKeeper keymap(m_dir.filePath(u"keymap.xkb"_qs));
        QVERIFY(keymap.saved());
        XcbConnection probe;
        QVERIFY(probe.isValid());
        const uint8_t formerKeycode = keycodeOf(probe, keysym);
        QVERIFY(formerKeycode != 0);

        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, KeyboardShortcut { keyCode, modifiers });
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        Recorder recorder(service, m_name);
        QVERIFY(grabbedElsewhere(probe, formerKeycode, uint16_t(grabbedAs)));

        int exitCode = -1;
        DesktopTest::run(remap.first(), remap.mid(1), 10000, &exitCode);
        QCOMPARE(exitCode, 0);
        // The former grab is given up once the service has read the new map.
        QTRY_VERIFY_WITH_TIMEOUT(!grabbedElsewhere(probe, formerKeycode, uint16_t(grabbedAs)), 5000);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        xdotool({ u"key"_qs, keys });
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
        if (!formerKeys.isEmpty()) {
            xdotool({ u"key"_qs, formerKeys });
            QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
        }
    }

    // A shortcut whose key another program holds is tried again once the key moves.
    void takenShortcutIsGrabbedWhereItsKeyMoves()
    {
        const KeymapKeeper keymap(m_dir.filePath(u"keymap.xkb"_qs));
        QVERIFY(keymap.saved());
        KeyGrabHolder holder;
        QVERIFY2(holder.grab(), qPrintable(holder.failure()));

        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::alreadyTaken);
        Recorder recorder(service, m_name);
        int exitCode = -1;
        DesktopTest::run(u"xmodmap"_qs, { u"-e"_qs, u"keysym F5 = NoSymbol"_qs, u"-e"_qs, u"keycode 154 = F5"_qs },
            10000, &exitCode);
        QCOMPARE(exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(service.grabStatus(m_name), GrabStatus::grabbed, 5000);
        xdotool({ u"key"_qs, u"super+F5"_qs });
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // A remap that moves none of a shortcut's keys leaves its grab alone, so a press held
    // meanwhile is not cut short. Another shortcut's key moves, to know when the map was read.
    void heldPressOutlastsARemapOfAnotherKey()
    {
        const KeymapKeeper keymap(m_dir.filePath(u"keymap.xkb"_qs));
        QVERIFY(keymap.saved());
        XcbConnection probe;
        QVERIFY(probe.isValid());
        const uint8_t f6 = keycodeOf(probe, 0xffc3);
        QVERIFY(f6 != 0);
        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        service.registerShortcut(u"other"_qs, KeyboardShortcut { 97, KeyboardShortcut::Function });
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        QCOMPARE(service.grabStatus(u"other"_qs), GrabStatus::grabbed);
        Recorder recorder(service, m_name);

        QCOMPARE(QProcess::execute(u"xdotool"_qs, { u"keydown"_qs, u"super+F5"_qs }), 0);
        auto keyUp = qScopeGuard([] {
            QProcess::execute(u"xdotool"_qs, { u"keyup"_qs, u"super+F5"_qs });
        });
        QTRY_COMPARE(recorder.events, QStringList { u"down"_qs });
        int exitCode = -1;
        DesktopTest::run(u"xmodmap"_qs, { u"-e"_qs, u"keysym F6 = NoSymbol"_qs, u"-e"_qs, u"keycode 154 = F6"_qs },
            10000, &exitCode);
        QCOMPARE(exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!grabbedElsewhere(probe, f6, XCB_MOD_MASK_4), 5000);
        QCOMPARE(service.grabStatus(u"other"_qs), GrabStatus::grabbed);
        QCOMPARE(recorder.events, QStringList { u"down"_qs });
        keyUp.dismiss();
        QCOMPARE(QProcess::execute(u"xdotool"_qs, { u"keyup"_qs, u"super+F5"_qs }), 0);
        QTRY_COMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // Hold to speak: the shortcut's key moves while it is held and the user speaks on. The press
    // goes on, the key it was made on keeps its grab so that its repeats reach no program, and the
    // press ends once, at the release: of that key, or where the key is now (a sender that types
    // by keysym, as xdotool or a remote desktop, releases it there), or of a key that no longer
    // makes the shortcut at all.
    void heldPressOutlastsARemapOfItsKey_data()
    {
        QTest::addColumn<QStringList>("remap");
        QTest::addColumn<bool>("releasedWhereItMoved");
        const QStringList moved { u"-e"_qs, u"keysym F5 = NoSymbol"_qs, u"-e"_qs, u"keycode 154 = F5"_qs };
        QTest::newRow("released on the key it was pressed on") << moved << false;
        QTest::newRow("released where the key moved, as xdotool does") << moved << true;
        QTest::newRow("released after the key left the keyboard")
            << QStringList { u"-e"_qs, u"keysym F5 = NoSymbol"_qs } << false;
    }
    void heldPressOutlastsARemapOfItsKey()
    {
        QFETCH(QStringList, remap);
        QFETCH(bool, releasedWhereItMoved);
        const KeymapKeeper keymap(m_dir.filePath(u"keymap.xkb"_qs));
        QVERIFY(keymap.saved());
        XcbConnection probe;
        QVERIFY(probe.isValid() && probe.hasXTest());
        const uint8_t super = keycodeOf(probe, 0xffeb);
        const uint8_t f5 = keycodeOf(probe, 0xffc2);
        QVERIFY(super != 0 && f5 != 0);
        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        Recorder recorder(service, m_name);

        sendKey(probe, XCB_KEY_PRESS, super);
        sendKey(probe, XCB_KEY_PRESS, f5);
        auto letGo = qScopeGuard([&] {
            sendKey(probe, XCB_KEY_RELEASE, f5);
            sendKey(probe, XCB_KEY_RELEASE, super);
        });
        QTRY_COMPARE(recorder.events, QStringList { u"down"_qs });

        int exitCode = -1;
        DesktopTest::run(u"xmodmap"_qs, remap, 10000, &exitCode);
        QCOMPARE(exitCode, 0);
        const uint8_t movedTo = keycodeOf(probe, 0xffc2);
        QVERIFY(movedTo != f5);
        if (movedTo != 0) {
            QTRY_VERIFY_WITH_TIMEOUT(grabbedElsewhere(probe, movedTo, XCB_MOD_MASK_4), 5000);
            QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(service.grabStatus(m_name), GrabStatus::unavailable, 5000);
        }
        QCOMPARE(recorder.events, QStringList { u"down"_qs });
        QVERIFY(grabbedElsewhere(probe, f5, XCB_MOD_MASK_4));

        sendKey(probe, XCB_KEY_RELEASE, releasedWhereItMoved ? movedTo : f5);
        QTRY_COMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
        // The grab of the former key goes with the press.
        QTRY_VERIFY(!grabbedElsewhere(probe, f5, XCB_MOD_MASK_4));
        letGo.dismiss();
        // What the server still takes for down: the former key, from a sender that released it
        // where it moved.
        sendKey(probe, XCB_KEY_RELEASE, f5);
        sendKey(probe, XCB_KEY_RELEASE, super);
        if (movedTo != 0) {
            // Comes after every event of the held press: a second key-up would show before it.
            xdotool({ u"key"_qs, u"super+F5"_qs });
            QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs, u"down"_qs, u"up"_qs }));
        }
    }

    void changedShortcutFollowsARestart()
    {
        const KeyboardShortcut controlOptionK { 40, KeyboardShortcut::Control | KeyboardShortcut::Option };
        {
            QSettings store(settingsFile(), QSettings::IniFormat);
            X11GlobalShortcutService service(&store);
            service.registerShortcut(m_name, m_fnF5);
            service.setShortcut(controlOptionK, m_name);
            QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
            Recorder recorder(service, m_name);
            xdotool({ u"key"_qs, u"super+F5"_qs });
            QCOMPARE(recorder.events, QStringList());
            xdotool({ u"key"_qs, u"ctrl+alt+k"_qs });
            QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
        }
        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.shortcut(m_name), std::optional(controlOptionK));
        Recorder recorder(service, m_name);
        xdotool({ u"key"_qs, u"super+F5"_qs });
        xdotool({ u"key"_qs, u"k"_qs }); // the key without its modifiers is not the shortcut
        QCOMPARE(recorder.events, QStringList());
        xdotool({ u"key"_qs, u"ctrl+alt+k"_qs });
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // fn+F5 is taken as Super+F5: plain F5 stays with the applications (reload, run).
    void functionKeyLeavesThePlainKeyFree()
    {
        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        Recorder recorder(service, m_name);
        xdotool({ u"key"_qs, u"F5"_qs });
        QCOMPARE(recorder.events, QStringList());

        KeyGrabHolder holder;
        QVERIFY2(holder.grab({ u"0xffc2"_qs, u"0"_qs }), qPrintable(holder.failure()));
        QVERIFY(holder.letGo());

        xdotool({ u"key"_qs, u"super+F5"_qs });
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    void keysHeldByAnotherClientAreReported()
    {
        KeyGrabHolder holder;
        QVERIFY2(holder.grab(), qPrintable(holder.failure()));

        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        QSignalSpy failed(&service, &GlobalShortcutService::grabFailed);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::alreadyTaken);
        QCOMPARE(failed.count(), 1);
        Recorder recorder(service, m_name);
        xdotool({ u"key"_qs, u"super+F5"_qs });
        QCOMPARE(recorder.events, QStringList());

        // Once the other client lets go, setting the shortcut again takes it.
        QVERIFY(holder.letGo());
        service.setShortcut(m_fnF5, m_name);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        xdotool({ u"key"_qs, u"super+F5"_qs });
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // A shortcut another client holds (a desktop's own key binding) is taken by itself once the
    // client lets go: X tells no one, so the service tries again while it is taken.
    void takenShortcutIsGrabbedOnceFreed()
    {
        KeyGrabHolder holder;
        QVERIFY2(holder.grab(), qPrintable(holder.failure()));

        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::alreadyTaken);
        Recorder recorder(service, m_name);
        QVERIFY(holder.letGo());
        QTRY_COMPARE_WITH_TIMEOUT(
            service.grabStatus(m_name), GrabStatus::grabbed, 5 * GlobalShortcutService::takenRetryMs);
        xdotool({ u"key"_qs, u"super+F5"_qs });
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }

    void suspendedGrabLetsTheKeysThrough()
    {
        QSettings store(settingsFile(), QSettings::IniFormat);
        X11GlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        Recorder recorder(service, m_name);
        service.setGrabsSuspended(true);
        // While suspended another client can take the same keys: ours are really released.
        KeyGrabHolder holder;
        QVERIFY2(holder.grab(), qPrintable(holder.failure()));
        QVERIFY(holder.letGo());
        service.setGrabsSuspended(false);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        xdotool({ u"key"_qs, u"super+F5"_qs });
        QCOMPARE(recorder.events, (QStringList { u"down"_qs, u"up"_qs }));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestX11GlobalShortcutService, QGuiApplication)
#include "tst_x11globalshortcutservice.moc"
