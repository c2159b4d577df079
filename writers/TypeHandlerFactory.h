#pragma once
// Which handler serves an input type: the acceptance test of the multiplexer's input pins and
// the factory that makes the handler when a pin becomes active.

#include "writers/TypeHandler.h"

#include <memory>

namespace Mpeg4MuxNamespace {

bool TypeHandlerAccepts(const AM_MEDIA_TYPE& mt);
// The handler for an accepted type; null for any other, or when it cannot be allocated.
std::unique_ptr<TypeHandler> MakeTypeHandler(const AM_MEDIA_TYPE& mt);

} // namespace Mpeg4MuxNamespace
