#pragma once
// The media-graph vocabulary in one include: status and event codes, GUIDs, media types and format
// blocks, and the interfaces.

#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "dshow/base/MediaTypes.h"
#include "dshow/base/Interfaces.h"
#include "dshow/base/RendererControls.h"
#include "dshow/base/MediaPropertyBag.h"
#include "dshow/base/CompressDialogs.h"
