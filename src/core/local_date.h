#pragma once
// The calendar date of the local time zone.
#include <chrono>

namespace norvik {

std::chrono::year_month_day local_today();

}  // namespace norvik
