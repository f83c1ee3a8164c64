#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Appends "ratio <name> <measured> <goal>" to the file named by
// VYL_RATIO_FILE (scripts/bench prints them at the end) and to stdout.
inline void reportRatio(const std::string &name, double measured, double goal)
{
    char line[256];
    std::snprintf(line, sizeof line, "ratio %s %.3f %g\n", name.c_str(), measured, goal);
    std::fputs(line, stdout);
    if (const char *path = std::getenv("VYL_RATIO_FILE")) {
        if (FILE *f = std::fopen(path, "a")) {
            std::fputs(line, f);
            std::fclose(f);
        }
    }
}
