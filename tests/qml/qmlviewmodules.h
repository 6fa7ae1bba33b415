#pragma once

#include <QQmlExtensionPlugin>

// The static QML modules of every view the QML tests' harness shows; one source file of an
// executable includes this (each needs its module's plugin library linked).
Q_IMPORT_QML_PLUGIN(Tavlen_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_DictationPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_TextPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_StatsPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_AccountPlugin)
