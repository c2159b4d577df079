#pragma once
// The COM layer in one include: start-up and creation, automation types, smart pointers,
// monikers and property bags, the device enumerator and the filter mapper.

#include "com/Unknwn.h"
#include "com/ObjBase.h"
#include "com/OleAuto.h"
#include "com/ComPtr.h"
#include "com/ObjIdl.h"
#include "com/DevEnum.h"
