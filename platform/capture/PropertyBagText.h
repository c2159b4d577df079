#pragma once
// A text property of a device's property bag ("FriendlyName", "Description", "DevicePath").

#include "com/ObjIdl.h"

#include <string>

// UTF-8; empty when the bag has no such text.
std::string PropertyBagText(IPropertyBag* bag, const char* name);
