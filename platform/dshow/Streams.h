#pragma once
// The filter base classes in one include.

#include "dshow/DShow.h"
#include "dshow/ComBase.h"
#include "dshow/WxUtil.h"
#include "dshow/MediaType.h"
#include "dshow/Allocator.h"
#include "dshow/BaseFilter.h"
#include "dshow/Transform.h"
#include "dshow/TransInPlace.h"
#include "dshow/Source.h"
#include "dshow/PosPassThru.h"
#include "dshow/Renderer.h"
#include "dshow/OutputQueue.h"
#include "dshow/RefClock.h"
#include "dshow/Factory.h"
