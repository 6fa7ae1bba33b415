#pragma once

#include <QString>

// Texts of the statistics cards; pure functions of a number of seconds.
QString formatTimeSaved(double seconds);
QString todayMotivationalMessage(double seconds);
QString allTimeMotivationalMessage(double seconds);
