#pragma once
// A date in digits in the user's order: 1 day/month/year, 2 month/day/year, any other
// year-month-day.

#include <cstdint>
#include <string>

std::string NumericDateText(int32_t order, int32_t year, int32_t month, int32_t day);
