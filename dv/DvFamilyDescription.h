#pragma once
// The DV family: DV AVI types 1 and 2 and raw DV.

#include "core/videofile/FamilyDescription.h"

extern const FamilyDescription kDvFamilyDescription;
