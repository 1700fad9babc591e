#pragma once

#include <string>

namespace corvenna {

// The browser program to run: `program` itself when it is a path to an executable file, else the
// first executable of that name on PATH; empty when there is none.
std::string FindBrowser(const std::string& program);

// What a user without the browser is told to do.
inline constexpr const char* kBrowserInstallHint =
    "install Chromium to look at pages with a browser: apt install chromium";

// Whether the program runs as root, where the browser's sandbox cannot run.
bool RunsAsRoot();

}  // namespace corvenna
