#pragma once
// The media-graph vocabulary in one include: status and event codes, GUIDs, media types and format
// blocks, and the interfaces.

#include "dshow/Errors.h"
#include "dshow/Guids.h"
#include "dshow/MediaTypes.h"
#include "dshow/Interfaces.h"
#include "dshow/RendererControls.h"
#include "dshow/MediaPropertyBag.h"
#include "dshow/CompressDialogs.h"
