#pragma once
// The network policy of the program's pages: whether they may reach anything but the program's own
// pages (resources, data and about: URLs). Tests refuse the network; every refused request is
// remembered.

#include <string>
#include <vector>

void SetWebNetworkAllowed(bool allowed);
bool WebNetworkAllowed();
std::vector<std::string> WebRefusedRequests();
void ClearWebRefusedRequests();

// The policy as the engine asks it (web/WebEngineModule.h's WebRequestFilter).
bool WebRequestAllowed(const char* scheme, const char* url);
