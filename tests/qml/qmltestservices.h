#pragma once

// The services the views observe, as the binary makes them (the real classes), over a temporary
// settings file and the platform fakes; each is the process's shared instance while this lives.
// Views' tests read and write through them (and through TestStore, the raw settings file).

#include "accounttestdriver.h"
#include "app/dependencycontainer.h"
#include "core/analyticsmanager.h"
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "dictation/engines/dictationmanager.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "fakes/fakeplatform.h"
#include "fakes/fakepreview.h"
#include "onboarding/onboardingdemo.h"
#include "onboarding/useronboardingmanager.h"
#include "stats/statsmanager.h"
#include "text/dictionarymanager.h"
#include "text/textprocessor.h"

#include <QQmlEngine>
#include <vector>

// The permission screen's services and fakes.
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/session/audiomanager.h"
#include "fakes/fakeaccessibilityservice.h"
#include "fakes/fakeaudioinputservice.h"
#include "fakes/fakeclipboardservice.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakespeechrecognizer.h"
#include "fakes/fakesynthetickeyboard.h"
#include "onboarding/permissionsstepmodel.h"
#include "pages/shortcutrecordermodel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <memory>

// What the views sent through the shared analytics wrapper, for the QML tests to read.
class AnalyticsProbe : public QObject
{
    Q_OBJECT
public:
    explicit AnalyticsProbe(FakeAnalyticsClient *client, QObject *parent = nullptr) : QObject(parent), m_client(client)
    { }

    Q_INVOKABLE QStringList eventTypes() const
    {
        return m_client->eventTypes();
    }
    // [{type, properties}] in the order sent.
    Q_INVOKABLE QVariantList events() const
    {
        QVariantList list;
        for (const auto &event : m_client->events()) {
            list.append(QVariantMap { { u"type"_qs, event.type }, { u"properties"_qs, event.properties } });
        }
        return list;
    }
    Q_INVOKABLE void clear()
    {
        m_client->clear();
    }

private:
    FakeAnalyticsClient *m_client;
};

// The process's clipboard, for the views' copy buttons.
class ClipboardProbe : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Rich content in several formats, as another application leaves it.
    Q_INVOKABLE void setRich(const QString &html, const QString &text)
    {
        auto *data = new QMimeData;
        data->setHtml(html);
        data->setText(text);
        data->setData(u"application/x-tavlen-test"_qs, "other");
        QGuiApplication::clipboard()->setMimeData(data);
    }
    Q_INVOKABLE QString text() const
    {
        return QGuiApplication::clipboard()->text();
    }
    Q_INVOKABLE QStringList formats() const
    {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data ? data->formats() : QStringList();
    }
};

// The raw settings file under the services, as the binary would find it after a restart.
class TestStore : public QObject
{
    Q_OBJECT
public:
    explicit TestStore(QSettings *store, QObject *parent = nullptr) : QObject(parent), m_store(store)
    { }

    Q_INVOKABLE QVariant value(const QString &key) const
    {
        return m_store->value(key);
    }
    Q_INVOKABLE bool contains(const QString &key) const
    {
        return m_store->contains(key);
    }
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value)
    {
        m_store->setValue(key, value);
        m_store->sync();
    }
    Q_INVOKABLE void remove(const QString &key)
    {
        m_store->remove(key);
        m_store->sync();
    }
    // An empty folder of the test's own, for files the views write.
    Q_INVOKABLE QUrl scratchFolder()
    {
        m_scratch = std::make_unique<QTemporaryDir>();
        return QUrl::fromLocalFile(m_scratch->path());
    }
    Q_INVOKABLE QString fileText(const QUrl &url) const
    {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QSettings *m_store;
    std::unique_ptr<QTemporaryDir> m_scratch;
};

// Onboarding states apart from the shared one, each on a settings file of its own, for tests
// that need a first run or a finished one (the shared state only ever moves forward).
class OnboardingStates : public QObject
{
    Q_OBJECT
public:
    OnboardingStates()
    {
        qmlRegisterSingletonInstance("Tavlen.Test", 1, 0, "OnboardingStates", this);
    }

    Q_INVOKABLE QObject *make(bool completed)
    {
        auto dir = std::make_unique<QTemporaryDir>();
        auto store = std::make_unique<QSettings>(dir->filePath(u"Tavlen.ini"_qs), QSettings::IniFormat);
        if (completed) {
            store->setValue(UserOnboardingManager::hasCompletedOnboardingKey, true);
        }
        auto *state = new UserOnboardingManager(store.get(), nullptr, this);
        QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
        m_stores.push_back(std::move(store));
        m_dirs.push_back(std::move(dir));
        return state;
    }

private:
    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;
    std::vector<std::unique_ptr<QSettings>> m_stores;
};

// The permission state under the dictation controller and the accessibility manager, and the
// dictation shortcut, as the QML tests set them.
class TestPermissions : public QObject
{
    Q_OBJECT
public:
    TestPermissions(FakeAudioInputService *audio, FakeSpeechRecognizer *recognizer,
        FakeAccessibilityService *accessibility, GlobalShortcutService *shortcuts, AudioManager *audioManager,
        AccessibilityManager *accessibilityManager, QObject *parent = nullptr)
        : QObject(parent)
        , m_audio(audio)
        , m_recognizer(recognizer)
        , m_accessibility(accessibility)
        , m_shortcuts(shortcuts)
        , m_audioManager(audioManager)
        , m_accessibilityManager(accessibilityManager)
    { }

    // What the desktop offers now; the services see it at their next check.
    Q_INVOKABLE void set(bool microphone, bool speech, bool accessibility)
    {
        m_audio->hasDevice = microphone;
        m_recognizer->authorized = speech;
        m_accessibility->trusted = accessibility;
        m_accessibility->requestGrantsTrust = false;
        m_accessibility->distrust = AccessibilityService::Distrust::accessibilityOff;
    }
    // "Allow" on the accessibility card switches it on.
    Q_INVOKABLE void setRequestGrantsTrust(bool grants)
    {
        m_accessibility->requestGrantsTrust = grants;
    }
    Q_INVOKABLE void setAccessibilityProblemIsXTest()
    {
        m_accessibility->distrust = AccessibilityService::Distrust::noSyntheticKeys;
    }
    Q_INVOKABLE QString reasonText(const QString &problem) const
    {
        static const QHash<QString, PermissionProblem> problems {
            { u"noMicrophone"_qs, PermissionProblem::noMicrophone },
            { u"speechModelMissing"_qs, PermissionProblem::speechModelMissing },
            { u"noAccessibilityBus"_qs, PermissionProblem::noAccessibilityBus },
            { u"noXTest"_qs, PermissionProblem::noXTest },
        };
        return permissionReasonText(problems.value(problem));
    }
    // Publishes the set state through both services, as their own checks do.
    Q_INVOKABLE void publish()
    {
        m_audioManager->checkAuthorizationStatus();
        m_accessibilityManager->checkPermission();
    }
    Q_INVOKABLE int trustRequests() const
    {
        return m_accessibility->trustRequests;
    }

    // The dictation shortcut: a macOS key code and a Carbon modifier mask; a negative key clears it.
    Q_INVOKABLE void setShortcut(int keyCode, int modifiers)
    {
        const QString name = startVoiceRecording().name;
        if (keyCode < 0) {
            m_shortcuts->setShortcut(std::nullopt, name);
        } else {
            m_shortcuts->setShortcut(
                GlobalShortcutService::makeShortcut(keyCode, GlobalShortcutService::modifiersFromCarbon(modifiers)),
                name);
        }
    }
    Q_INVOKABLE void resetShortcut()
    {
        m_shortcuts->setShortcut(startVoiceRecording().defaultShortcut, startVoiceRecording().name);
    }
    Q_INVOKABLE QString shortcutDisplayText(int keyCode, int modifiers) const
    {
        return ::shortcutDisplayText(
            GlobalShortcutService::makeShortcut(keyCode, GlobalShortcutService::modifiersFromCarbon(modifiers)));
    }
    Q_INVOKABLE QString defaultShortcutDisplayText() const
    {
        return ::shortcutDisplayText(startVoiceRecording().defaultShortcut);
    }

private:
    FakeAudioInputService *m_audio;
    FakeSpeechRecognizer *m_recognizer;
    FakeAccessibilityService *m_accessibility;
    GlobalShortcutService *m_shortcuts;
    AudioManager *m_audioManager;
    AccessibilityManager *m_accessibilityManager;
};

// The graph the binary runs, built by the composition root over the platform fakes (each service
// is the process's shared instance while this lives), with the QML tests' probes and drivers.
class QmlTestServices
{
public:
    // The fakes first: the services are built over them and go before them.
    FakePlatform platform;
    // A client id so the account views offer Google sign-in. Guest sign-in is off: the account
    // views' tests start from nobody signed in and expect a sign-out to leave nobody.
    DefaultDependencyContainer services { platform.backends(
        { { AuthViewModel::anonymousEnabledKey, false } }, { { AuthViewModel::clientIdKey, u"test-client"_qs } }) };
    AnalyticsProbe analyticsProbe { &platform.analyticsClient };
    TestStore testStore { &platform.store };
    ClipboardProbe clipboardProbe;
    OnboardingStates onboardingStates;
    TestPermissions testPermissions { &platform.audioInput, &platform.recognizer, &platform.accessibility,
        &platform.shortcuts, services.audioManager(), services.accessibility() };
    AccountTestDriver accountDriver { &platform.identity, &platform.googleSignIn, services.auth() };

    // The one override of the container's graph: the demonstration's preview requests go to a
    // fake that tests steer instead of the text processor's backend.
    struct TestDemo {
        TestDemo(UserOnboardingManager *onboarding, SettingsManager *settings, OnboardingDemo *containerDemo)
            : demo(onboarding, settings, preview.function()), containerDemo(containerDemo)
        {
            OnboardingDemo::setShared(&demo);
            qmlRegisterSingletonInstance("Tavlen.Test", 1, 0, "FakePreview", &preview);
        }
        ~TestDemo()
        {
            OnboardingDemo::setShared(containerDemo);
        }
        FakePreview preview;
        OnboardingDemo demo;
        OnboardingDemo *containerDemo;
    } testDemo { services.onboarding(), services.settingsManager(), services.onboardingDemo() };
};
