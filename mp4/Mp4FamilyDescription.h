#pragma once
// The MP4/MOV family: MP4 and MOV recordings, and DV in MOV, whose frames the DV tools read.

#include "core/videofile/FamilyDescription.h"

extern const FamilyDescription kMp4FamilyDescription;
