/*
 * Turns one string of the mapped job block into UTF-8 text.
 */
#include "core/base/BurnInJobValues.h"

#include "win32/Kernel.h"

std::string BurnInJobView::String(int index) const
{
    const auto s = BurnInJobStringAt(&block, size, index);
    return s ? KobuUtf16ToUtf8(*s) : std::string();
}
