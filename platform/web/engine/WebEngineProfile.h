#pragma once
// Qt WebEngine as the program's pages use it: started once with the switches Chromium needs where
// the process cannot give it what it asks for (a sandbox when running as root, a GPU under the
// offscreen platform), and one profile that keeps nothing on disk and sends every request through
// the program's network policy.

#include "web/WebEngineModule.h"

class QWebEngineProfile;

// The filter of the first call holds for the process.
QWebEngineProfile* KobuWebProfile(WebRequestFilter filter);
