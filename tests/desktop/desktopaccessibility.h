#pragma once

#include "dictation/insertion/accessibilitymanager.h"
#include "platform/linux/atspiaccessibilityservice.h"
#include "platform/linux/qtclipboardservice.h"
#include "platform/linux/x11frontmostapplicationservice.h"
#include "platform/linux/xtestsynthetickeyboard.h"
#include "texttarget.h"

#include <QTest>
#include <memory>

// The accessibility manager over this desktop's real AT-SPI, X11, XTest and clipboard backends,
// built as the binary builds it, without a running tavlen.
struct DesktopAccessibility {
    X11FrontmostApplicationService frontmost;
    AtspiAccessibilityService accessibility;
    XTestSyntheticKeyboard keyboard;
    QtClipboardService clipboard;
    QtClipboardService primarySelection { QClipboard::Selection };
    std::unique_ptr<AccessibilityManager> manager;

    // Builds the manager and waits until it is trusted, asking once as the permission screen does.
    // Fails the running test when the keyboard or the trust is missing.
    void start()
    {
        QVERIFY(keyboard.isAvailable());
        manager = std::make_unique<AccessibilityManager>(
            &frontmost, &accessibility, &keyboard, &clipboard, &primarySelection);
        QTRY_VERIFY(manager->hasResolvedAuthorizationStatus());
        if (!manager->isAuthorized()) {
            manager->requestPermission();
        }
        QTRY_VERIFY(manager->isAuthorized());
    }

    // Brings the target to the front and returns it as the window manager reports it;
    // fails the running test when it never showed.
    RunningApplication bringToFront(TextTarget &target)
    {
        const auto application = target.bringToFront(frontmost);
        [&] {
            QVERIFY2(application, qPrintable(target.errors()));
        }();
        return application.value_or(RunningApplication());
    }
};
