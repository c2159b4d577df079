#pragma once
// The filter base classes in one include.

#include "dshow/base/DShow.h"
#include "dshow/base/ComBase.h"
#include "dshow/base/WxUtil.h"
#include "dshow/base/MediaType.h"
#include "dshow/base/Allocator.h"
#include "dshow/base/BaseFilter.h"
#include "dshow/base/Transform.h"
#include "dshow/base/TransInPlace.h"
#include "dshow/base/Source.h"
#include "dshow/base/PosPassThru.h"
#include "dshow/base/Renderer.h"
#include "dshow/base/OutputQueue.h"
#include "dshow/base/RefClock.h"
#include "dshow/base/Factory.h"
