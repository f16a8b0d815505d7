// Log implementation: a mutex-guarded writer so the in-game room server thread may log too.
#include "engine/core/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace wm {
namespace {
// Writes each log line to the registered sinks, to standard error and to an optional file. One
// state, guarded by one mutex, serves the whole process, so calls from different threads take
// turns. Write hands a line to the sinks first and applies the minimum level only to the two text
// outputs. LogCapture is such a sink: it registers itself on construction, gathers lines in its
// own vector and unregisters on destruction.
struct LogState {
    std::mutex mutex;
    FILE* file = nullptr;
    LogLevel minimum = LogLevel::Info;
    bool toStderr = true;
    int nextSink = 1;
    std::map<int, LogSink> sinks;
};
// Built on first use, so other static objects may log from their constructors.
LogState& State() {
    static LogState state;
    return state;
}
}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

void Log::Write(LogLevel level, std::string_view line) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    std::string text(line);
    // Sinks run before the level check, so they receive Debug lines even when the minimum is Info.
    // The mutex is held and not recursive, so a sink must not call Log itself.
    for (auto& [id, sink] : s.sinks) sink(level, text);
    if (level < s.minimum) return;
    if (s.toStderr) std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text.c_str());
    if (s.file) {
        std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        std::fprintf(s.file, "%s [%s] %s\n", stamp, LogLevelName(level), text.c_str());
        // Flushed per line so that the last lines survive a crash of the process.
        std::fflush(s.file);
    }
}

bool Log::OpenFile(const std::string& path) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    // If this fails the file stays null and lines go only to the other outputs.
    s.file = std::fopen(path.c_str(), "a");
    return s.file != nullptr;
}

void Log::CloseFile() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
}

void Log::SetMinimumLevel(LogLevel level) {
    std::lock_guard lock(State().mutex);
    State().minimum = level;
}

void Log::SetStderrEnabled(bool enabled) {
    std::lock_guard lock(State().mutex);
    State().toStderr = enabled;
}

int Log::AddSink(LogSink sink) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    int id = s.nextSink++;
    s.sinks[id] = std::move(sink);
    return id;
}

void Log::RemoveSink(int id) {
    std::lock_guard lock(State().mutex);
    State().sinks.erase(id);
}

LogCapture::LogCapture() {
    sinkId = Log::AddSink([this](LogLevel, const std::string& line) { lines.push_back(line); });
}

LogCapture::~LogCapture() {
    Log::RemoveSink(sinkId);
}

bool LogCapture::Contains(std::string_view fragment) const {
    return Count(fragment) > 0;
}

size_t LogCapture::Count(std::string_view fragment) const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(fragment) != std::string::npos;
    }));
}

}  // namespace wm
