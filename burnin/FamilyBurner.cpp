/*
 * Finds the family for a job's file kind and creates the burner its description names, which the
 * caller then owns.
 */
#include "burnin/FamilyBurner.h"

#include "burnin/AVCBurner.h"
#include "burnin/M2TBurner.h"
#include "burnin/MP4Burner.h"
#include "burnin/PSBurner.h"

#include "families/FamilyTable.h"

#include <new>

const FamilyDescription* FindJobFamily(int32_t kind)
{
    return FileTypeCan(kind, kCanBurnInJob) ? FindFamily(kind) : nullptr;
}

CBurner* CreateFamilyBurner(BurnInBurner burner)
{
    switch (burner) {
    case BurnInBurner::HdvTransport: return new (std::nothrow) CM2TBurner();
    case BurnInBurner::AvchdTransport: return new (std::nothrow) CAVCBurner();
    case BurnInBurner::ProgramStream: return new (std::nothrow) CPSBurner();
    case BurnInBurner::Movie: return new (std::nothrow) CMP4Burner();
    // Ends in the same null as a failed allocation, so the caller cannot tell the two apart.
    case BurnInBurner::None: break;
    }
    return nullptr;
}
