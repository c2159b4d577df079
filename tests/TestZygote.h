#pragma once
// A test program serving as a zygote for the test launcher (tests/ZygoteSocket.h says why).

#include <string>
#include <vector>

// Listens under the given name and forks a child for each test run asked for. Returns only in a
// child, with the arguments of its run (argv[0] first) and the launcher's standard input, output
// and error in place; the zygote itself ends when it has had nothing to do for a while.
std::vector<std::string> ServeTestRuns(const std::string& name);
