#pragma once
// The HDV family: 1080-line and 720-line transport streams.

#include "core/videofile/FamilyDescription.h"

extern const FamilyDescription kHdvFamilyDescription;
