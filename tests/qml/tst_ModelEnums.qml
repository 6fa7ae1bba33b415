import QtQuick
import QtTest
import Tavlen.Core

TestCase {
    name: "ModelEnums"

    // Two enumerations share case names; unscoped, `Model.tweet` named whichever came last.
    function test_caseNamesAreScoped() {
        compare(Model.tweet, undefined);
        compare(Model.email, undefined);
        compare(Model.AppContext.tweet, 4);
        compare(Model.CustomizableAppContext.tweet, 3);
        compare(Model.RecordingMode.manualStop, 2);
    }
}
