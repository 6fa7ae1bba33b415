/*
 * Sets up the QML test run: applicationAvailable builds the shared test services, then
 * qmlEngineAvailable adds the import paths and exposes four members of those services as
 * singletons of the Tavlen.Test module, and cleanupTestCase destroys them.
 */
#include "qmltestservices.h"
#include "qmlviewmodules.h"

#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        m_services = std::make_unique<QmlTestServices>();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Qt 6.4 finds the static modules' qmldir files in the resources only with this path.
        engine->addImportPath(u"qrc:/qt/qml"_qs);
        // An output tree named by QT_QML_OUTPUT_DIRECTORY is searched as well; when it is unset or
        // empty, nothing is added.
        const QString tree = qEnvironmentVariable("QT_QML_OUTPUT_DIRECTORY");
        if (!tree.isEmpty()) {
            engine->addImportPath(tree);
        }
        // Needs applicationAvailable to have run first, because m_services is dereferenced here.
        qmlRegisterSingletonInstance("Tavlen.Test", 1, 0, "AnalyticsProbe", &m_services->analyticsProbe);
        qmlRegisterSingletonInstance("Tavlen.Test", 1, 0, "TestStore", &m_services->testStore);
        qmlRegisterSingletonInstance("Tavlen.Test", 1, 0, "TestPermissions", &m_services->testPermissions);
        qmlRegisterSingletonInstance("Tavlen.Test", 1, 0, "ClipboardProbe", &m_services->clipboardProbe);
    }
    void cleanupTestCase()
    {
        m_services.reset();
    }

private:
    std::unique_ptr<QmlTestServices> m_services;
};

QUICK_TEST_MAIN_WITH_SETUP(tavlen_qml, Setup)

#include "tst_qml.moc"
