/*
 * Holds the fixed list of badges in a function-local static, built on the first call and returned
 * by reference for the rest of the run. Each entry pairs an identifier, texts and an icon with a
 * requirement counted in its metric's unit. The list order is the order in which badgeProgress
 * picks the last unlocked and the first locked badge.
 */
#include "badge.h"

const QList<Badge> &BadgeCatalog()
{
    // timeSaved requirements are in seconds, so 3600 is one hour and 144000 is forty hours, the
    // same thresholds StatsManager::checkBadges tests in hours.
    static const QList<Badge> catalog {
        { u"first_steps"_qs, u"First Steps"_qs, u"Welcome to Tavlen!"_qs, u"🎯"_qs, 1, BadgeMetric::words },
        { u"getting_started"_qs, u"Getting Started"_qs, u"Enhance 100 words"_qs, u"🚀"_qs, 100, BadgeMetric::words },
        { u"word_warrior"_qs, u"Word Warrior"_qs, u"Enhance 1,000 words"_qs, u"\u2694\uFE0F"_qs, 1000,
            BadgeMetric::words },
        { u"productivity_master"_qs, u"Productivity Master"_qs, u"Enhance 5,000 words"_qs, u"⭐"_qs, 5000,
            BadgeMetric::words },
        { u"legendary"_qs, u"Legendary"_qs, u"Enhance 10,000 words"_qs, u"🏆"_qs, 10000, BadgeMetric::words },
        { u"time_saver"_qs, u"Time Saver"_qs, u"Save 1 hour"_qs, u"⏰"_qs, 3600, BadgeMetric::timeSaved },
        { u"efficiency_expert"_qs, u"Efficiency Expert"_qs, u"Save 10 hours"_qs, u"💪"_qs, 36000,
            BadgeMetric::timeSaved },
        { u"time_master"_qs, u"Time Master"_qs, u"Save 40 hours (1 work week!)"_qs, u"💼"_qs, 144000,
            BadgeMetric::timeSaved },
        { u"streak_master"_qs, u"Streak Master"_qs, u"Maintain a 7-day streak"_qs, u"🔥"_qs, 7, BadgeMetric::streak },
        { u"consistency_king"_qs, u"Consistency King"_qs, u"Maintain a 30-day streak"_qs, u"👑"_qs, 30,
            BadgeMetric::streak },
    };
    return catalog;
}
