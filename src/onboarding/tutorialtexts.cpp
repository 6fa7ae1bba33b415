/*
 * Builds the learn step's cards and the how-to-use shortcut line as plain functions. The
 * TutorialTexts wrappers expose them to QML: they turn a mode number into a RecordingMode and each
 * card into a map keyed step, title, description and icon.
 */
#include "tutorialtexts.h"

#include "core/dictationshortcut.h"

namespace
{
// What the learn step names while no shortcut is set: the keys its cards were written for.
const QString noShortcutKeys = u"Alt + /"_qs;
}

QList<TutorialCard> tutorialSteps(const QString &keys, RecordingMode mode)
{
    // An empty shortcut falls back to the keys the cards were written for, so a title never reads
    // "Hold  to start" with a gap.
    const QString k = keys.isEmpty() ? noShortcutKeys : keys;
    QList<TutorialCard> cards;
    cards.append({ u"1"_qs, u"Position your cursor"_qs, u"Click in any text field where you want to type"_qs,
        u"cursorarrow.click"_qs });
    // Card 1 is the same in every mode, while cards 2 and 3 depend on the mode. A mode outside
    // these three cases appends nothing more and leaves a single card.
    switch (mode) {
    case RecordingMode::holdToSpeak:
        cards.append({ u"2"_qs, u"Hold %1 to start"_qs.arg(k), u"Hold down %1 and start speaking clearly"_qs.arg(k),
            u"keyboard"_qs });
        cards.append({ u"3"_qs, u"Release to finish"_qs, u"Let go of %1 when you're done speaking"_qs.arg(k),
            u"mic.slash.fill"_qs });
        break;
    case RecordingMode::pressOnceWithTimeout:
        cards.append({ u"2"_qs, u"Press %1 to start"_qs.arg(k), u"Press %1 and start speaking clearly"_qs.arg(k),
            u"keyboard"_qs });
        cards.append(
            { u"3"_qs, u"Pause to finish"_qs, u"Tavlen stops by itself when you pause"_qs, u"mic.slash.fill"_qs });
        break;
    case RecordingMode::manualStop:
        cards.append({ u"2"_qs, u"Press %1 to start"_qs.arg(k), u"Press %1 and start speaking clearly"_qs.arg(k),
            u"keyboard"_qs });
        cards.append({ u"3"_qs, u"Press again to finish"_qs, u"Press %1 again when you're done speaking"_qs.arg(k),
            u"mic.slash.fill"_qs });
        break;
    }
    return cards;
}

QString howToUseShortcutText(const QString &keys)
{
    // Unlike tutorialSteps, an empty shortcut here shows the shortcut module's no-shortcut text,
    // not the learn step's fallback keys.
    return keys.isEmpty() ? DictationShortcut::noShortcutText : keys;
}

QString howToUseShortcutDescription(const QString &keys)
{
    return u"Activate Tavlen with "_qs + howToUseShortcutText(keys) + u" (customizable in Settings)"_qs;
}

QVariantList TutorialTexts::tutorialSteps(const QString &keys, int mode)
{
    // A number that matches no RecordingMode falls back to manualStop, so it yields the "Press
    // again to finish" cards.
    RecordingMode recordingMode = RecordingMode::manualStop;
    for (const RecordingMode candidate : allRecordingModes()) {
        if (static_cast<int>(candidate) == mode) {
            recordingMode = candidate;
        }
    }
    QVariantList list;
    for (const TutorialCard &card : ::tutorialSteps(keys, recordingMode)) {
        list.append(QVariantMap { { u"step"_qs, card.step }, { u"title"_qs, card.title },
            { u"description"_qs, card.description }, { u"icon"_qs, card.icon } });
    }
    return list;
}

QString TutorialTexts::howToUseShortcutDescription(const QString &keys)
{
    return ::howToUseShortcutDescription(keys);
}
