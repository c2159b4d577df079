#pragma once
// The web page host as the map window holds it.

#include "web/SimpleBrowser.h"

class SimpleBrowserKOBU : public SimpleBrowser {};
