#pragma once
// The main window's key map: which key, under which modifiers and in which state of the player,
// sends which menu command. Ctrl and Shift are the only modifiers told apart; a modifier a row does
// not name may be held or not. Rows are tried in order and the first whose modifiers match
// decides; a key of the map whose modifiers or condition do not hold does nothing.

#include "resources/ResourceIds.h"
#include "ui/WinUser.h"

enum class KeyCondition {
    None,           // always
    GraphReady,     // a graph is open and takes transport commands
    GraphOpen,      // a graph is open
    GpsPlayerOpen,   // the open player feeds GPS fixes (AVCHD, program stream, MP4/MOV)
};

enum class KeyModifiers {
    Any,
    Ctrl,          // Ctrl held (Shift either way)
    CtrlShift,     // Ctrl and Shift held
    ShiftNoCtrl,   // Shift held, Ctrl not
    Neither,       // neither Ctrl nor Shift
};

struct KeyMapEntry {
    UINT vk;
    KeyModifiers modifiers;
    KeyCondition condition;
    UINT command;
};

inline constexpr KeyMapEntry kKeyMap[] = {
    {VK_SPACE, KeyModifiers::Any, KeyCondition::GraphReady, ID_PLAY_PLAYPAUSE},
    {VK_PRIOR, KeyModifiers::Any, KeyCondition::None, ID_PLAY_PREV_SCENE},
    {VK_NEXT, KeyModifiers::Any, KeyCondition::None, ID_PLAY_NEXT_SCENE},
    {VK_LEFT, KeyModifiers::Ctrl, KeyCondition::GraphReady, ID_PLAY_BACK_MINUTE},
    {VK_LEFT, KeyModifiers::ShiftNoCtrl, KeyCondition::GraphReady, ID_PLAY_BACK_SECOND},
    {VK_LEFT, KeyModifiers::Neither, KeyCondition::GraphReady, ID_PLAY_BACK_FRAME},
    {VK_DOWN, KeyModifiers::Ctrl, KeyCondition::GraphReady, ID_PLAY_BACK_MINUTE},
    {VK_DOWN, KeyModifiers::ShiftNoCtrl, KeyCondition::GraphReady, ID_PLAY_BACK_SECOND},
    {VK_DOWN, KeyModifiers::Neither, KeyCondition::GraphReady, ID_PLAY_BACK_FRAME},
    {VK_UP, KeyModifiers::Ctrl, KeyCondition::GraphReady, ID_PLAY_FWD_MINUTE},
    {VK_UP, KeyModifiers::ShiftNoCtrl, KeyCondition::GraphReady, ID_PLAY_FWD_SECOND},
    {VK_UP, KeyModifiers::Neither, KeyCondition::GraphReady, ID_PLAY_FWD_FRAME},
    {VK_RIGHT, KeyModifiers::Ctrl, KeyCondition::GraphReady, ID_PLAY_FWD_MINUTE},
    {VK_RIGHT, KeyModifiers::ShiftNoCtrl, KeyCondition::GraphReady, ID_PLAY_FWD_SECOND},
    {VK_RIGHT, KeyModifiers::Neither, KeyCondition::GraphReady, ID_PLAY_FWD_FRAME},
    {'C', KeyModifiers::CtrlShift, KeyCondition::GraphOpen, ID_FILE_COPY_IMAGE_METADATA},
    {'C', KeyModifiers::Ctrl, KeyCondition::GraphOpen, ID_FILE_COPY_IMAGE_TIMESTAMP},
    {'M', KeyModifiers::Ctrl, KeyCondition::GpsPlayerOpen, ID_FILE_DISPLAY_MAP},
    {'S', KeyModifiers::CtrlShift, KeyCondition::GraphOpen, ID_FILE_SAVE_IMAGE_METADATA},
    {'S', KeyModifiers::Ctrl, KeyCondition::GraphOpen, ID_FILE_SAVE_IMAGE_TIMESTAMP},
    {'W', KeyModifiers::Ctrl, KeyCondition::GpsPlayerOpen, ID_FILE_BROWSER_MAP},
    {VK_OEM_PERIOD, KeyModifiers::Any, KeyCondition::GraphReady, ID_PLAY_STOP},
    {VK_OEM_4, KeyModifiers::Any, KeyCondition::None, ID_PLAY_MARK_IN},
    {VK_OEM_6, KeyModifiers::Any, KeyCondition::None, ID_PLAY_MARK_OUT},
};

// The row the key takes with these modifiers, null when none does.
const KeyMapEntry* FindKey(UINT vk, bool ctrl, bool shift);
// The key has rows in the map (with any modifiers).
bool IsMappedKey(UINT vk);
