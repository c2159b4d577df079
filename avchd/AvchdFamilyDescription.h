#pragma once
// The AVCHD family: AVC transport streams (.mts, .m2ts).

#include "core/videofile/FamilyDescription.h"

extern const FamilyDescription kAvchdFamilyDescription;
