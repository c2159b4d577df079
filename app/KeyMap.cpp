/*
 * Looks keys up in kKeyMap row by row; a row's condition is not tested here but left to the
 * caller.
 */
#include "app/KeyMap.h"

namespace {

bool Matches(KeyModifiers m, bool ctrl, bool shift)
{
    switch (m) {
    case KeyModifiers::Any: return true;
    // True with Shift held too, so a key's CtrlShift row must stand above its Ctrl row.
    case KeyModifiers::Ctrl: return ctrl;
    case KeyModifiers::CtrlShift: return ctrl && shift;
    case KeyModifiers::ShiftNoCtrl: return shift && !ctrl;
    case KeyModifiers::Neither: return !ctrl && !shift;
    }
    return false;
}

} // namespace

const KeyMapEntry* FindKey(UINT vk, bool ctrl, bool shift)
{
    for (const KeyMapEntry& e : kKeyMap)
        if (e.vk == vk && Matches(e.modifiers, ctrl, shift))
            return &e;
    return nullptr;
}

bool IsMappedKey(UINT vk)
{
    for (const KeyMapEntry& e : kKeyMap)
        if (e.vk == vk)
            return true;
    return false;
}
