// The compiled-in property lists carry the build settings.
#include "platform/propertylist.h"

#include <QTest>

class TestPropertyList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void infoList()
    {
        const QVariantMap info = PropertyList::mainInfo();
        // The short version taken from the main list must equal the TAVLEN_EXPECTED_VERSION set by
        // the build, and the anonymous flag must be stored as a boolean rather than as text.
        QCOMPARE(PropertyList::shortVersion(info), QStringLiteral(TAVLEN_EXPECTED_VERSION));
        QCOMPARE(info.value(u"FirebaseAnonymousEnabled"_qs).typeId(), QMetaType::Bool);
    }
    void identityServiceList()
    {
        const QVariantMap info = PropertyList::identityServiceInfo();
        // Each of the three keys must hold non-empty text; the failure message names the key that
        // failed.
        for (const auto &key : { u"API_KEY"_qs, u"PROJECT_ID"_qs, u"CLIENT_ID"_qs }) {
            QVERIFY2(!info.value(key).toString().isEmpty(), qPrintable(key));
        }
    }
    void unreadableListIsEmpty()
    {
        QVERIFY(PropertyList::read(u":/no/such/list.json"_qs).isEmpty());
        // A short version stored as a number rather than as text yields an empty string, not "2".
        QCOMPARE(PropertyList::shortVersion({ { u"CFBundleShortVersionString"_qs, 2 } }), QString());
    }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
