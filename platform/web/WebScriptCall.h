#pragma once
// A call of a page's script function with string arguments: the script that makes it (the name
// checked, the arguments as JSON string literals, never pasted into the script) and the wait for
// its answer.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class KobuWebView;

// A JavaScript identifier: letters, digits, "_" and "$", not starting with a digit.
bool IsScriptFunctionName(const std::string& name);

// The script that calls the function with the arguments and answers {"ok": true, "value": ...}, or
// {"ok": false} when the page has no such function or it threw. Empty for a name that is none.
std::string ScriptCallText(const std::string& function, const std::vector<std::string>& arguments);

// Runs the script of ScriptCallText in the view's page and waits for its answer (at most the time
// given), handling Qt's events but neither input nor the windows' message queue meanwhile. The
// function's value as JSON text, nullopt when the call could not be made.
std::optional<std::string> RunScriptCall(KobuWebView* view, const std::string& function,
                                         const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds wait = std::chrono::seconds(10));
