// Application services. Opening a web address forks and execs the opener directly so the
// address is one argument and never passes through a shell.
#include "engine/core/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "engine/core/Log.h"

extern char** environ;

namespace wm {

void Application::SetResolution(int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    renderW = width;
    renderH = height;
    if (onResolutionChanged) onResolutionChanged(width, height);
}

void Application::SetQualityLevel(int level) {
    int count = static_cast<int>(qualityNames.size());
    level = std::clamp(level, 0, std::max(0, count - 1));
    quality = level;
    if (onQualityChanged) onQualityChanged(level);
}

bool Application::OpenURL(const std::string& url) {
    bool webAddress = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    bool clean = std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (!webAddress || !clean) {
        Log::Warning(Str("OpenURL refused an address that is not a plain web address: '", url, "'"));
        return false;
    }
    if (urlOpener) return urlOpener(url);
    pid_t pid = 0;
    const char* opener = "xdg-open";
    char* argv[] = {const_cast<char*>(opener), const_cast<char*>(url.c_str()), nullptr};
    int rc = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        Log::Warning(Str("OpenURL could not start ", opener, " for ", url));
        return false;
    }
    // Do not wait for the browser; reap the opener when it exits.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace wm
