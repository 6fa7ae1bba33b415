/*
 * Tests AppState over an INI file in a temporary directory. init gives each test a new file name,
 * and store() opens a fresh QSettings on it, so the checks see what reached the file rather than
 * the instance's own cache. The permissions flag is persisted, read from strings and written only
 * on a real change. The navigation selection is not persisted: it starts at home, and
 * setSelectionValue accepts null or in-range integers and refuses the rest with a warning.
 */
#include "core/appstate.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestAppState : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Incremented in init, so each test writes its own state-N.conf and no flag carries over from
    // an earlier test.
    int m_fileCounter = 0;
    QString m_path;

    std::unique_ptr<QSettings> store() const
    {
        // A new QSettings on every call rereads the file, which is how the tests prove that values
        // were written through.
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }

private Q_SLOTS:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("state-%1.conf").arg(++m_fileCounter));
    }

    void absentFlagStaysAbsentUntilChanged()
    {
        auto settings = store();
        AppState state(settings.get());
        QVERIFY(!state.hasCompletedPermissions());
        // Constructing AppState and reading the flag must not create the key.
        QVERIFY(!store()->contains(AppState::hasCompletedPermissionsKey));

        QSignalSpy changed(&state, &AppState::hasCompletedPermissionsChanged);
        // The flag already reads false when absent, so setting false is no change: no signal and
        // nothing written.
        state.setHasCompletedPermissions(false);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!store()->contains(AppState::hasCompletedPermissionsKey));

        state.setHasCompletedPermissions(true);
        QCOMPARE(changed.count(), 1);
        // Written through at once: the file itself holds it (a logout's SIGTERM loses nothing).
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("hasCompletedPermissions=true"));
    }

    void flagSurvivesRestartSelectionDoesNot()
    {
        {
            auto settings = store();
            AppState state(settings.get());
            state.setHasCompletedPermissions(true);
            state.setSelection(NavDestination::dictionary);
        }
        auto settings = store();
        AppState next(settings.get());
        QVERIFY(next.hasCompletedPermissions());
        // Dictionary was selected before the restart, but the new instance starts at home.
        QCOMPARE(next.selection(), std::optional(NavDestination::home));

        next.setHasCompletedPermissions(false);
        // Once the key exists, clearing the flag writes the string "false" rather than removing
        // the key.
        QCOMPARE(store()->value(AppState::hasCompletedPermissionsKey).toString(), u"false"_qs);
    }

    void storedFlagIsParsed_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("one") << "1" << true;
        QTest::newRow("zero") << "0" << false;
        // Of these rows only "true" and "1" read as true; unrecognised text and the empty string
        // count as not completed.
        QTest::newRow("garbage is not a completed step") << "yes please" << false;
        QTest::newRow("empty") << "" << false;
    }
    void storedFlagIsParsed()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        // The temporary QSettings is destroyed at the end of this statement, which flushes the
        // value to the file before AppState reads it.
        store()->setValue(AppState::hasCompletedPermissionsKey, stored);
        auto settings = store();
        AppState state(settings.get());
        QCOMPARE(state.hasCompletedPermissions(), expected);
        // Reading never writes back.
        QCOMPARE(store()->value(AppState::hasCompletedPermissionsKey).toString(), stored);
    }

    void selectionFromQml_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("hasSelection");
        QTest::addColumn<int>("destination");
        // Null and invalid QVariants both clear the selection, so selection() is empty and
        // selectionValue() is null.
        QTest::newRow("null clears") << QVariant::fromValue(nullptr) << true << false << 0;
        QTest::newRow("undefined clears") << QVariant() << true << false << 0;
        QTest::newRow("settings") << QVariant(int(NavDestination::settings)) << true << true
                                  << int(NavDestination::settings);
        QTest::newRow("how to use") << QVariant(int(NavDestination::howToUse)) << true << true
                                    << int(NavDestination::howToUse);
        // Refused rows leave the selection at home, where it starts, so hasSelection is true and
        // destination is home.
        QTest::newRow("number past the last page refused") << QVariant(7) << false << true << int(NavDestination::home);
        QTest::newRow("negative refused") << QVariant(-1) << false << true << int(NavDestination::home);
        QTest::newRow("text refused") << QVariant(u"settings"_qs) << false << true << int(NavDestination::home);
    }
    void selectionFromQml()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QFETCH(bool, hasSelection);
        QFETCH(int, destination);
        auto settings = store();
        AppState state(settings.get());
        QSignalSpy changed(&state, &AppState::selectionChanged);
        if (!accepted) {
            // Each refused value logs a warning matching this pattern; it is declared as expected
            // so it does not count as unexpected output.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"ignored a selection"_qs));
        }
        state.setSelectionValue(value);
        QCOMPARE(state.selection().has_value(), hasSelection);
        if (hasSelection) {
            QCOMPARE(int(*state.selection()), destination);
            QCOMPARE(state.selectionValue().toInt(), destination);
        } else {
            QVERIFY(state.selectionValue().isNull());
        }
        // A signal fires only when the selection actually moves off home: the settings row gives
        // 1, and a refused row, which stays at home, gives 0.
        QCOMPARE(changed.count(), (hasSelection && destination == int(NavDestination::home)) ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
