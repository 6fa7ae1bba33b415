/*
 * Serves the onboarding demonstration: fixed fallback texts per app context, the status and
 * word-count helpers, and the preview requests. previewExample and previewDictation pick the
 * onboarding target and start run. run takes a request number from the onboarding state. It stores
 * the fallback at once in offline mode or when no preview function exists. Otherwise it awaits the
 * preview and stores its results, or the fallback if the preview throws. Each store carries the
 * number taken at the start.
 */
#include "onboardingdemo.h"

#include "core/settingsmanager.h"
#include "core/wordcount.h"
#include "text/textprocessor.h"
#include "useronboardingmanager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <utility>

namespace Demonstration
{
// Rewrites of exampleSentence, one per app context, so the example card still fills every context
// without a backend answer.
Results exampleFallbackResults()
{
    return {
        { AppContext::email,
            u"Subject: Meeting Request\n\nI would like to schedule a meeting for tomorrow. Please share your availability."_qs },
        { AppContext::slack, u"Hey team! Can we sync tomorrow? Let me know what time works for everyone."_qs },
        { AppContext::whatsapp, u"Hey! Can we meet tomorrow? Lmk what time works 📅"_qs },
        { AppContext::linkedin_post,
            u"Collaboration is key to success.\n\nLooking to connect and schedule productive meetings.\n\nWhat's your approach to team coordination?"_qs },
        { AppContext::tweet, u"Need to sync with the team tomorrow. Time for some productive collaboration! 🤝"_qs },
        { AppContext::note, u"Meeting Request:\n- Schedule for tomorrow\n- Need to confirm time with participants"_qs },
        { AppContext::task, u"Schedule team meeting for tomorrow - confirm availability"_qs },
    };
}

Results demoFallbackResults()
{
    return {
        { AppContext::email,
            u"Subject: Meeting Request\n\nI would like to schedule a meeting for tomorrow. Please let me know your availability at your earliest convenience."_qs },
        { AppContext::slack, u"Hey team! Wanna sync tomorrow? Let me know if you're free!"_qs },
        { AppContext::whatsapp, u"Hey! Let's meet tomorrow? Lmk if you're free 📅"_qs },
        { AppContext::linkedin_post,
            u"Collaboration drives success.\n\nLooking to schedule productive meetings with great people.\n\nHow do you approach team coordination?"_qs },
        { AppContext::tweet, u"Scheduling meetings tomorrow. Time to collaborate and make things happen! 🤝"_qs },
        { AppContext::note,
            u"Meeting Request:\n- Schedule for tomorrow\n- Need to confirm participant availability"_qs },
        { AppContext::task, u"Schedule meeting for tomorrow - confirm availability and send invites"_qs },
    };
}

// Precedence is listening, then processing, then text. Example: listening with text gives
// Listening, processing with text gives Enhancing, and idle with no text gives Empty.
Status status(bool listening, bool processing, bool hasText)
{
    if (listening) {
        return Status::Listening;
    }
    if (processing) {
        return Status::Enhancing;
    }
    return hasText ? Status::Message : Status::Empty;
}

QString statusLabel(Status status)
{
    switch (status) {
    case Status::Listening:
        return u"Listening..."_qs;
    case Status::Enhancing:
        return u"Enhancing..."_qs;
    case Status::Empty:
        return u"Test dictation:"_qs;
    case Status::Message:
        return u"Your message:"_qs;
    }
    // Reached only when status holds a value outside the enum; the label is then empty.
    return {};
}

QString wordCountText(int count)
{
    // Example: 1 gives "1 word", while 0 gives "0 words" and 3 gives "3 words".
    return QString::number(count) + (count == 1 ? u" word"_qs : u" words"_qs);
}
} // namespace Demonstration

OnboardingDemo::OnboardingDemo(
    UserOnboardingManager *onboarding, SettingsManager *settings, PreviewFunction preview, QObject *parent)
    : QObject(parent), m_onboarding(onboarding), m_settings(settings), m_preview(std::move(preview))
{ }

OnboardingDemo::~OnboardingDemo()
{
    releaseShared(this);
}

OnboardingDemo::PreviewFunction OnboardingDemo::textProcessorPreview(TextProcessor *textProcessor)
{
    // The processor is held weakly. Once it is deleted, the task throws instead of calling it, and
    // run catches that and stores the fallback.
    return [weak = QPointer<TextProcessor>(textProcessor)](QString text) -> QCoro::Task<Demonstration::Results> {
        TextProcessor *processor = weak.data();
        if (!processor) {
            throw std::runtime_error("no text processor");
        }
        co_return co_await processor->preview(std::move(text));
    };
}

UserOnboardingManager *OnboardingDemo::target(QObject *onboarding) const
{
    // qobject_cast gives null for a null argument or an object of another type, and both fall back
    // to the stored onboarding state, which may itself be null.
    if (auto *given = qobject_cast<UserOnboardingManager *>(onboarding)) {
        return given;
    }
    return m_onboarding.data();
}

void OnboardingDemo::previewExample(QObject *onboarding)
{
    // The returned task is dropped; the coroutine carries on by itself, so each call starts an
    // independent request.
    run(Demonstration::exampleSentence, Demonstration::exampleFallbackResults(), target(onboarding));
}

void OnboardingDemo::previewDictation(const QString &text, QObject *onboarding)
{
    run(text, Demonstration::demoFallbackResults(), target(onboarding));
}

QCoro::Task<> OnboardingDemo::run(
    QString text, Demonstration::Results fallback, QPointer<UserOnboardingManager> onboarding)
{
    // With no target the request is skipped entirely and no request number is taken.
    if (!onboarding) {
        co_return;
    }
    // Taken before any await, so numbers follow the order in which requests started, whatever
    // order their answers come back in.
    const int request = onboarding->beginLoadingResults();
    // Offline mode promises that nothing the user says or types leaves the computer, the
    // demonstration included.
    if ((m_settings && m_settings->isOfflineModeEnabled()) || !m_preview) {
        onboarding->setContextResults(fallback, request);
        co_return;
    }
    Demonstration::Results results;
    // The parameters are by value, so the text and fallback stay valid across this await after the
    // caller has returned.
    try {
        results = co_await m_preview(text);
    } catch (...) {
        // Any exception from the preview, including the missing-processor one, leads to the
        // fallback.
        results = fallback;
    }
    // Checked again because the onboarding state may have been destroyed while the preview was
    // awaited.
    if (onboarding) {
        onboarding->setContextResults(results, request);
    }
}

QString OnboardingDemo::statusLabel(bool listening, bool processing, bool hasText) const
{
    return Demonstration::statusLabel(Demonstration::status(listening, processing, hasText));
}

int OnboardingDemo::wordCount(const QString &text) const
{
    // The leading :: calls the global helper rather than this member, and narrows its result to
    // int.
    return int(::wordCount(text));
}

QString OnboardingDemo::wordCountText(int count) const
{
    return Demonstration::wordCountText(count);
}

void OnboardingDemo::copyToClipboard(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        // Cleared first, then set, so the clipboard ends up holding only the plain text.
        clipboard->clear();
        clipboard->setText(text);
    }
}
