/*
 * Turns system time into local calendar fields and gives the companions their settings and
 * environment.
 */
#include "companions/companion_env.h"

#include <ctime>

namespace norvik::companions {

LocalMoment local_moment(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    LocalMoment m;
    // tm counts years from 1900 and months from 0: 124 and 2 mean March 2024.
    m.date = std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                         std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                         std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
    m.hour = tm.tm_hour;
    m.minute = tm.tm_min;
    m.second = tm.tm_sec;
    return m;
}

// Without a settings store the companions run on a default Config.
Config CompanionEnv::current_settings() const { return settings ? settings->current() : Config{}; }

std::shared_ptr<CompanionEnv> companion_env(ManagedStates& states) { return states.find<CompanionEnv>(); }

}  // namespace norvik::companions
