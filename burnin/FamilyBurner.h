#pragma once
// The family of a job: the burn-in program runs a job of a file type its family burns in as a job
// (kCanBurnInJob), with the burner, decoders and differences the family's description names.

#include "core/videofile/FamilyDescription.h"

#include <cstdint>

class CBurner;

// The family of a job kind; null for a kind the program does not run.
const FamilyDescription* FindJobFamily(int32_t kind);

// The burner the description names; null when out of memory or when it names none.
CBurner* CreateFamilyBurner(BurnInBurner burner);
