#include "core/analyticsmanager.h"
#include "fakes/fakeanalyticsclient.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavlen_CorePlugin)

// What the views sent through the shared analytics wrapper, for the QML tests to read.
class AnalyticsProbe : public QObject
{
    Q_OBJECT
public:
    explicit AnalyticsProbe(FakeAnalyticsClient *client, QObject *parent = nullptr)
        : QObject(parent)
        , m_client(client)
    {
    }

    Q_INVOKABLE QStringList eventTypes() const
    {
        return m_client->eventTypes();
    }
    // [{type, properties}] in the order sent.
    Q_INVOKABLE QVariantList events() const
    {
        QVariantList list;
        for (const auto &event : m_client->events()) {
            list.append(QVariantMap{{u"type"_qs, event.type}, {u"properties"_qs, event.properties}});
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

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        AnalyticsManager::setShared(&m_analytics);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Qt 6.4 finds the static modules' qmldir files in the resources only with this path.
        engine->addImportPath(u"qrc:/qt/qml"_qs);
        const QString tree = qEnvironmentVariable("QT_QML_OUTPUT_DIRECTORY");
        if (!tree.isEmpty()) {
            engine->addImportPath(tree);
        }
        qmlRegisterSingletonInstance("Tavlen.Test", 1, 0, "AnalyticsProbe", &m_probe);
    }
    void cleanupTestCase()
    {
        AnalyticsManager::setShared(nullptr);
    }

private:
    FakeAnalyticsClient m_client;
    AnalyticsManager m_analytics{&m_client};
    AnalyticsProbe m_probe{&m_client};
};

QUICK_TEST_MAIN_WITH_SETUP(tavlen_qml, Setup)

#include "tst_qml.moc"
