#pragma once

#include "core/modeltypes.h"
#include "core/sharedinstance.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

class SettingsManager;
class TextProcessor;
class UserOnboardingManager;

namespace Demonstration
{
using Results = QHash<AppContext, QString>;

inline const QString exampleSentence = u"I need to schedule a meeting tomorrow"_qs;

// Shown when the example's preview cannot be had (failure, or offline mode).
Results exampleFallbackResults();
// Shown when the preview of the user's own text cannot be had.
Results demoFallbackResults();

// What the demonstration box shows as its state; the first that holds wins.
enum class Status { Listening, Enhancing, Empty, Message };
Status status(bool listening, bool processing, bool hasText);
QString statusLabel(Status status);

QString wordCountText(int count);
inline constexpr int recommendedWordCount = 5;
} // namespace Demonstration

// Runs the demonstration's preview requests for the views. It lives as long as the onboarding
// state, so a request outlives the card or box that started it, and its results always reach the
// onboarding state (which keeps only the newest request's). GUI thread only.
class OnboardingDemo : public QObject, public SharedInstance<OnboardingDemo>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString exampleSentence READ exampleSentence CONSTANT FINAL)

public:
    using PreviewFunction = std::function<QCoro::Task<Demonstration::Results>(QString)>;

    // `preview` asks the backend; offline mode (read from `settings`) sends nothing.
    OnboardingDemo(UserOnboardingManager *onboarding, SettingsManager *settings, PreviewFunction preview,
        QObject *parent = nullptr);
    ~OnboardingDemo() override;

    // `processor`->preview; a request made after the processor is gone fails (the fallback shows).
    static PreviewFunction textProcessorPreview(TextProcessor *processor);

    QString exampleSentence() const
    {
        return Demonstration::exampleSentence;
    }

    // "Preview an example": every call starts another request. Results go to `onboarding`, or to
    // this model's onboarding state when it is null.
    Q_INVOKABLE void previewExample(QObject *onboarding = nullptr);
    // The box's dictation: one request with `text`.
    Q_INVOKABLE void previewDictation(const QString &text, QObject *onboarding = nullptr);

    // Replaces the clipboard with `text`, as plain text.
    Q_INVOKABLE void copyToClipboard(const QString &text) const;

    Q_INVOKABLE QString statusLabel(bool listening, bool processing, bool hasText) const;
    Q_INVOKABLE int wordCount(const QString &text) const;
    Q_INVOKABLE QString wordCountText(int count) const;

private:
    QCoro::Task<> run(QString text, Demonstration::Results fallback, QPointer<UserOnboardingManager> onboarding);
    UserOnboardingManager *target(QObject *onboarding) const;

    QPointer<UserOnboardingManager> m_onboarding;
    QPointer<SettingsManager> m_settings;
    PreviewFunction m_preview;
};
