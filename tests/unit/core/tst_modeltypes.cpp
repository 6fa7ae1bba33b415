/*
 * Unit tests pin the behaviour of the core model helpers: raw-string parsers and their inverse
 * rawValue, the fixed case lists with their display data and logo rows, hex colour parsing,
 * CustomPrompt JSON decoding, and the text shown for keyboard shortcuts. Most tests are
 * data-driven: a _data slot declares columns and rows, and QtTest runs the matching slot once per
 * row, with QFETCH pulling that row's values. The slots call free functions and CustomPrompt
 * members directly, so they share no state and need no order among themselves.
 */
#include "core/modeltypes.h"
#include "core/shortcutname.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class TestModelTypes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row names which parser to use (kind), the input, and whether it must parse. The rows
    // fix that parsing is exact: a different letter case, a trailing space or an empty string
    // fails. Contexts accept the snake_case raw value, not the enum case name, so pro_chat parses
    // and proChat does not.
    void parsers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::newRow("mode exact") << "mode"
                                    << "pressOnceWithTimeout" << true;
        QTest::newRow("mode other case") << "mode"
                                         << "ManualStop" << false;
        QTest::newRow("mode empty") << "mode"
                                    << "" << false;
        QTest::newRow("tone auto") << "tone"
                                   << "auto" << true;
        QTest::newRow("tone other case") << "tone"
                                         << "Casual" << false;
        QTest::newRow("tone trailing space") << "tone"
                                             << "casual " << false;
        QTest::newRow("context raw pro_chat") << "context"
                                              << "pro_chat" << true;
        QTest::newRow("context case name proChat") << "context"
                                                   << "proChat" << false;
        QTest::newRow("context case name proNote") << "context"
                                                   << "proNote" << false;
        QTest::newRow("context case name structuredNote") << "context"
                                                          << "structuredNote" << false;
        QTest::newRow("context raw structured_note") << "context"
                                                     << "structured_note" << true;
        QTest::newRow("context empty") << "context"
                                       << "" << false;
        QTest::newRow("sample linkedin_post") << "sample"
                                              << "linkedin_post" << true;
        QTest::newRow("sample other case") << "sample"
                                           << "Email" << false;
    }
    void parsers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, parses);
        bool got = false;
        QString back;
        // Each branch maps kind to one parser, and any other kind (here only "sample") falls
        // through to appContextFromRaw. back keeps the round-trip text so that a successful parse
        // can be checked against its input.
        if (kind == u"mode") {
            const auto v = recordingModeFromRaw(text);
            got = v.has_value();
            back = got ? rawValue(*v) : QString();
        } else if (kind == u"tone") {
            const auto v = toneOptionFromRaw(text);
            got = v.has_value();
            back = got ? rawValue(*v) : QString();
        } else if (kind == u"context") {
            const auto v = customizableAppContextFromRaw(text);
            got = v.has_value();
            back = got ? rawValue(*v) : QString();
        } else {
            const auto v = appContextFromRaw(text);
            got = v.has_value();
            back = got ? rawValue(*v) : QString();
        }
        QCOMPARE(got, parses);
        // The inverse is checked only on success: rawValue of the parsed value must give back
        // exactly the input, so "structured_note" parses and returns "structured_note".
        if (parses) {
            QCOMPARE(back, text);
        }
    }

    void caseLists()
    {
        // These counts and the first and last entries fix the size and order of each case list, so
        // adding or reordering a case means updating this test.
        QCOMPARE(allRecordingModes().size(), 3u);
        QCOMPARE(allToneOptions().size(), 8u);
        QCOMPARE(rawValue(allToneOptions().front()), u"auto"_qs);
        QCOMPARE(allNavDestinations().size(), 7u);
        QCOMPARE(allNavDestinations().front(), NavDestination::home);
        QCOMPARE(allNavDestinations().back(), NavDestination::comparisonTest);
        const auto contexts = allCustomizableAppContexts();
        QCOMPARE(contexts.size(), 11u);
        QCOMPARE(contexts.front(), CustomizableAppContext::email);
        QCOMPARE(contexts.back(), CustomizableAppContext::forums);
        QCOMPARE(allAppContexts().size(), 7u);

        int logos = 0;
        // Every customizable context must supply a non-empty display name, icon name, default
        // prompt and logo list.
        for (auto context : contexts) {
            QVERIFY(!displayName(context).isEmpty());
            QVERIFY(!iconName(context).isEmpty());
            QVERIFY(!defaultPrompt(context).isEmpty());
            QVERIFY(!appLogos(context).isEmpty());
            // Comparing addresses checks that appLogos hands back the same stored list on each
            // call rather than a new one, so a caller may keep the reference.
            QCOMPARE(&appLogos(context), &appLogos(context));
            logos += int(appLogos(context).size());
        }
        // 34 is the sum of logo rows over all 11 contexts, so adding or removing a logo in any
        // context changes it.
        QCOMPARE(logos, 34);
        QCOMPARE(displayName(CustomizableAppContext::forums), u"Forums & Communities"_qs);
        const AppLogo mail = appLogos(CustomizableAppContext::email).first();
        QCOMPARE(mail.name, u"Mail"_qs);
        // The first mail logo has no image name and relies on its symbol fallback instead.
        QVERIFY(mail.imageName.isEmpty());
        QCOMPARE(mail.sfSymbolFallback, u"envelope.fill"_qs);
        QCOMPARE(appLogos(CustomizableAppContext::forums).last().name, u"Stack Overflow"_qs);
    }

    // The logo rows name applications a Linux user has.
    void logoRowsNameLinuxApplications_data()
    {
        // Each row pairs a context with the exact, ordered list of logo names it must show, and
        // the QStringList comparison is order-sensitive.
        QTest::addColumn<CustomizableAppContext>("context");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("chat: Element for iMessage")
            << CustomizableAppContext::chat
            << QStringList { u"WhatsApp"_qs, u"Element"_qs, u"Telegram"_qs, u"Discord"_qs, u"Signal"_qs };
        QTest::newRow("note: Joplin and Simplenote for Notes and Bear")
            << CustomizableAppContext::note << QStringList { u"Joplin"_qs, u"Simplenote"_qs, u"Evernote"_qs };
        QTest::newRow("tasks: Planify for Things")
            << CustomizableAppContext::proNote
            << QStringList { u"Planify"_qs, u"Todoist"_qs, u"Asana"_qs, u"Jira"_qs, u"Linear"_qs };
        QTest::newRow("code: Kate for Xcode")
            << CustomizableAppContext::code << QStringList { u"Kate"_qs, u"VS Code"_qs, u"JetBrains"_qs };
    }
    void logoRowsNameLinuxApplications()
    {
        QFETCH(CustomizableAppContext, context);
        QFETCH(QStringList, names);
        QStringList shown;
        // Only the names are collected, so a change to a logo's image or fallback does not affect
        // this test.
        for (const AppLogo &logo : appLogos(context)) {
            shown << logo.name;
        }
        QCOMPARE(shown, names);
    }

    void colorFromHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        // The rows expect the hex digits to be read as one number whose low 24 bits give the
        // channels. "#FFF" is 0x000FFF, giving red 0, green 0x0F = 15 and blue 0xFF = 255.
        // "#80FF8000" keeps FF8000, and "#12G456" stops at G, which leaves 0x12 as blue. Empty or
        // digit-less text gives black, and surrounding blanks and a 0x prefix are accepted.
        QTest::newRow("system blue") << "#007AFF" << 0 << 122 << 255;
        QTest::newRow("lower case") << "#ea4335" << 0xea << 0x43 << 0x35;
        QTest::newRow("empty is black") << "" << 0 << 0 << 0;
        QTest::newRow("no hex digits is black") << "#zz" << 0 << 0 << 0;
        QTest::newRow("three digits not expanded") << "#FFF" << 0 << 15 << 255;
        QTest::newRow("eight digits keep last six") << "#80FF8000" << 0xff << 0x80 << 0x00;
        QTest::newRow("spaces around") << "  #25D366  " << 0x25 << 0xd3 << 0x66;
        QTest::newRow("0x prefix") << "0x0A66C2" << 0x0a << 0x66 << 0xc2;
        QTest::newRow("stops at other character") << "#12G456" << 0 << 0 << 0x12;
        // Eighteen F digits are more than any integer holds, and the expected result is white,
        // with all three channels at 255.
        QTest::newRow("overflow reads as max") << "#FFFFFFFFFFFFFFFFFF" << 255 << 255 << 255;
    }
    void colorFromHex()
    {
        QFETCH(QString, text);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const QColor color = ::colorFromHex(text);
        QCOMPARE(color.red(), red);
        QCOMPARE(color.green(), green);
        QCOMPARE(color.blue(), blue);
        // Whatever the input, including eight digits, the colour stays fully opaque: the leading
        // digits never become alpha.
        QCOMPARE(color.alphaF(), 1.0f);
    }

    void customPromptJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // Decoding needs all three members with their JSON types: customPrompt must be a string
        // and isEnabled a boolean. A missing member, "true" as text or a number as the prompt each
        // makes decoding fail.
        QTest::newRow("complete") << QByteArray(R"({"appContext":"email","customPrompt":"Be brief","isEnabled":true})")
                                  << true;
        QTest::newRow("missing isEnabled")
            << QByteArray(R"({"appContext":"email","customPrompt":"Be brief"})") << false;
        QTest::newRow("isEnabled as text")
            << QByteArray(R"({"appContext":"email","customPrompt":"x","isEnabled":"true"})") << false;
        QTest::newRow("prompt as number")
            << QByteArray(R"({"appContext":"email","customPrompt":3,"isEnabled":true})") << false;
        QTest::newRow("not an object") << QByteArray(R"(["email"])") << false;
    }
    void customPromptJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto document = QJsonDocument::fromJson(json);
        // fromJson takes a QJsonValue, so the parsed document is wrapped as its object or its
        // array, and the array row checks that a non-object value is rejected.
        const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        const auto prompt = CustomPrompt::fromJson(value);
        QCOMPARE(prompt.has_value(), decodes);
        if (prompt) {
            // QJsonObject::keys() comes back sorted, so this checks that toJson writes exactly
            // these three members and no others.
            QCOMPARE(prompt->toJson().keys(), (QStringList { u"appContext"_qs, u"customPrompt"_qs, u"isEnabled"_qs }));
            // Encoding and then decoding must give a prompt equal to the first one.
            QCOMPARE(CustomPrompt::fromJson(prompt->toJson()), prompt);
        }
    }

    void shortcutDisplayText_data()
    {
        using M = KeyboardShortcut;
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        // The rows fix the display rules. Function and Command both read as Super, and Super
        // appears only once. Modifiers come in a fixed order (Super, Alt, Shift, with Ctrl before
        // Shift) and are joined by " + ". noKey shows the modifiers alone, and a code outside the
        // table shows as "+". Raw codes 40, 9, 42, 51, 0, 121 and 111 must show as K, V,
        // backslash, Backspace, A, Page Down and F12.
        QTest::newRow("fn+F5 reads Super + F5") << KeyCode::F5 << int(M::Function) << "Super + F5";
        QTest::newRow("control space") << KeyCode::Space << int(M::Control) << "Ctrl + Space";
        QTest::newRow("fixed modifier order")
            << 40 << int(M::Shift | M::Option | M::Command) << "Super + Alt + Shift + K";
        QTest::newRow("super alt v") << 9 << int(M::Command | M::Option) << "Super + Alt + V";
        QTest::newRow("fn and command name Super once") << KeyCode::F5 << int(M::Function | M::Command) << "Super + F5";
        QTest::newRow("key outside the table") << 200 << int(M::Command) << "Super + +";
        QTest::newRow("option slash") << KeyCode::Slash << int(M::Option) << "Alt + /";
        QTest::newRow("modifiers only") << KeyboardShortcut::noKey << int(M::Control | M::Shift) << "Ctrl + Shift";
        QTest::newRow("backslash") << 42 << 0 << "\\";
        QTest::newRow("delete key is backspace") << 51 << 0 << "Backspace";
        QTest::newRow("letters upper case") << 0 << 0 << "A";
        QTest::newRow("page down") << 121 << 0 << "Page Down";
        QTest::newRow("F12") << 111 << 0 << "F12";
    }
    void shortcutDisplayText()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        // Modifiers travel through the table as int and are cast back to the flag type here.
        KeyboardShortcut shortcut { key, KeyboardShortcut::Modifiers(modifiers) };
        QCOMPARE(::shortcutDisplayText(shortcut), text);
    }

    void defaultDictationShortcut()
    {
        QCOMPARE(startVoiceRecording().name, u"startVoiceRecording"_qs);
        // The default dictation shortcut must be key code 96 with the Function modifier alone.
        QCOMPARE(startVoiceRecording().defaultShortcut.keyCode, 96);
        QCOMPARE(
            startVoiceRecording().defaultShortcut.modifiers, KeyboardShortcut::Modifiers(KeyboardShortcut::Function));
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application, and the moc include is needed
// because this Q_OBJECT class is declared in the .cpp file.
QTEST_GUILESS_MAIN(TestModelTypes)
#include "tst_modeltypes.moc"
