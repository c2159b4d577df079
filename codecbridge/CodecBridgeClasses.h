#pragma once
// The classes the library serves, in this order: the "codecbridge" filter and its property page
// "codecbridge Properties"; and the library's COM server over them.

#include "dshow/base/Factory.h"
#include "dshow/base/ServerModule.h"

extern const CFactoryTemplate g_Templates[2];
extern const AMOVIESETUP_FILTER g_CodecBridgeSetup;

CKobuServerModule& CodecBridgeModule();
