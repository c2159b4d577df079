#pragma once
// The MPEG-2 program-stream family (.mod, .mpg with .moi and camera records).

#include "core/videofile/FamilyDescription.h"

extern const FamilyDescription kPsFamilyDescription;
