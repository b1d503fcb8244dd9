// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsReport.h"

#include <array>
#include <string_view>

namespace receiver {

// Turns two numeric codes of a decoded report into names for display: a group number by
// arithmetic, a content class by table lookup. Neither function keeps state or depends on the
// other.
std::string RdsGroupName(int groupType)
{
    // The lowest bit is the version, the rest the type: 22 gives 11 and A, 31 gives 15 and B.
    return std::to_string(groupType / 2) + (groupType % 2 == 0 ? "A" : "B");
}

std::string RdsRtPlusClassName(int contentType)
{
    // An entry's position is its code, so the order must stay and a code without a name keeps an
    // empty entry, as 54 and 55 do. Codes 56 to 58 share one name, so a name does not always lead
    // back to a single code.
    static constexpr std::array<std::string_view, 64> names = {
        "",                      "item.title",         "item.album",           "item.tracknumber",
        "item.artist",           "item.composition",   "item.movement",        "item.conductor",
        "item.composer",         "item.band",          "item.comment",         "item.genre",
        "info.news",             "info.news.local",    "info.stockmarket",     "info.sport",
        "info.lottery",          "info.horoscope",     "info.daily_diversion", "info.health",
        "info.event",            "info.scene",         "info.cinema",          "info.stupidity_machine",
        "info.date_time",        "info.weather",       "info.traffic",         "info.alarm",
        "info.advertisement",    "info.url",           "info.other",           "stationname.short",
        "stationname.long",      "programme.now",      "programme.next",       "programme.part",
        "programme.host",        "programme.editorial_staff", "programme.frequency", "programme.homepage",
        "programme.subchannel",  "phone.hotline",      "phone.studio",         "phone.other",
        "sms.studio",            "sms.other",          "email.hotline",        "email.studio",
        "email.other",           "mms.other",          "chat",                 "chat.centre",
        "vote.question",         "vote.centre",        "",                     "",
        "private",               "private",            "private",              "place",
        "appointment",           "identifier",         "purchase",             "get_data",
    };
    // The range is tested before the cast, as a negative code would become a huge index and
    // operator[] does not check it.
    return contentType >= 0 && contentType < 64 ? std::string(names[static_cast<std::size_t>(contentType)]) : "";
}

}
