// The compiled-in build information carries the build settings.
#include "platform/buildinfo.h"

#include <QTest>

class TestBuildInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void infoList()
    {
        // The version must match the TAVLEN_EXPECTED_VERSION macro, and the flag must be stored as
        // a real bool, not as the text "true".
        const QVariantMap info = BuildInfo::mainInfo();
        QCOMPARE(BuildInfo::shortVersion(info), QStringLiteral(TAVLEN_EXPECTED_VERSION));
        QCOMPARE(info.value(u"FirebaseAnonymousEnabled"_qs).typeId(), QMetaType::Bool);
    }
    void identityServiceList()
    {
        const QVariantMap info = BuildInfo::identityServiceInfo();
        // Each of the three keys must be present and non-empty; a failure names the missing key.
        for (const auto &key : { u"API_KEY"_qs, u"PROJECT_ID"_qs, u"CLIENT_ID"_qs }) {
            QVERIFY2(!info.value(key).toString().isEmpty(), qPrintable(key));
        }
    }
    void unreadableListIsEmpty()
    {
        // An unreadable resource gives an empty map rather than an error, and a version stored as
        // a number gives an empty string.
        QVERIFY(BuildInfo::read(u":/no/such/list.json"_qs).isEmpty());
        QCOMPARE(BuildInfo::shortVersion({ { u"CFBundleShortVersionString"_qs, 2 } }), QString());
    }
};

QTEST_GUILESS_MAIN(TestBuildInfo)
#include "tst_buildinfo.moc"
