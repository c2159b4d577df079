#pragma once
// The DMO Wrapper Filter's set-up interface and the DMO categories the players name: a graph object
// that finds a decoder registered as a DMO wraps it through CLSID_DMOWrapperFilter.

#include "com/Unknwn.h"
#include "dshow/base/Guids.h"

struct IDMOWrapperFilter : IUnknown {
    virtual HRESULT Init(REFCLSID clsidDMO, REFCLSID catDMO) = 0;
};
KOBU_INTERFACE_ID(IDMOWrapperFilter, 0x52D6F586, 0x9F0F, 0x4824, 0x8F, 0xC8, 0xE3, 0x2C, 0xA0, 0x49, 0x30, 0xC2);

KOBU_DEFINE_GUID(DMOCATEGORY_VIDEO_DECODER, 0x4A69B442, 0x28BE, 0x4991, 0x96, 0x9C, 0xB5, 0x00, 0xAD, 0xF5, 0xD8, 0xA8);
KOBU_DEFINE_GUID(DMOCATEGORY_AUDIO_DECODER, 0x57F2DB8B, 0xE6BB, 0x4513, 0x9D, 0x43, 0xDC, 0xD2, 0xA6, 0x59, 0x31, 0x25);
