#pragma once
// The burn-in settings of the option record, built in this one place for every burn-in the main
// window, the batch and the image commands start.

#include "app/common/OptionValues.h"
#include "core/base/BurnInSettings.h"

#include <cstdint>

// items: the items to burn in; dateSource: the date source option of the recording's family.
BurnInSettings BurnInSettingsFromOptions(const COptionValues& o, uint32_t items, int32_t dateSource);
