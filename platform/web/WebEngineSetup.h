#pragma once
// Qt WebEngine as the browser windows of the program use it: started once with the switches
// Chromium needs where the process cannot give it what it asks for (a sandbox when running as
// root, a GPU under the offscreen platform), and one profile that keeps nothing on disk and sends
// every request through the network policy.

#include <string>
#include <vector>

class QWebEngineProfile;

QWebEngineProfile* KobuWebProfile();

// Whether pages may reach anything but the program's own pages (resources, data and about: URLs).
// Tests refuse the network; every refused request is remembered.
void SetWebNetworkAllowed(bool allowed);
bool WebNetworkAllowed();
std::vector<std::string> WebRefusedRequests();
void ClearWebRefusedRequests();
