/*
 * Prints the fields as given, without range checks: order 1 turns 2024, 3, 5 into 05/03/2024.
 */
#include "core/text/NumericDate.h"

#include "core/text/Printf.h"

std::string NumericDateText(int32_t order, int32_t year, int32_t month, int32_t day)
{
    switch (order) {
    case 1: return Printf("%02d/%02d/%04d", day, month, year);
    case 2: return Printf("%02d/%02d/%04d", month, day, year);
    default: return Printf("%04d-%02d-%02d", year, month, day);
    }
}
