#pragma once
// printf-style formatting into a string, for the texts whose formats the system fixes.

#include <string>

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
