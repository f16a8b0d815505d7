// The debug log: levelled lines to standard error and to a log file in the data folder.
// Tests add a sink to capture lines and assert on them. The log is process-wide; every
// runtime in the process writes to it.
#pragma once
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

enum class LogLevel {
    Debug,    // developer detail, off unless asked for
    Info,     // normal events worth a line
    Warning,  // something odd that the game works around
    Error,    // something failed; the game carries on
};

const char* LogLevelName(LogLevel level);

using LogSink = std::function<void(LogLevel, const std::string&)>;

class Log {
  public:
    static void Write(LogLevel level, std::string_view line);
    static void Debug(std::string_view line) { Write(LogLevel::Debug, line); }
    static void Info(std::string_view line) { Write(LogLevel::Info, line); }
    static void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
    static void Error(std::string_view line) { Write(LogLevel::Error, line); }

    // Opens (appending) the log file; lines before this go to standard error only.
    static bool OpenFile(const std::string& path);
    static void CloseFile();
    // Lines below this level are dropped (default Info).
    static void SetMinimumLevel(LogLevel level);
    static void SetStderrEnabled(bool enabled);
    // Returns an id for RemoveSink.
    static int AddSink(LogSink sink);
    static void RemoveSink(int id);
};

// Captures every log line while alive; for tests.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::string>& Lines() const { return lines; }
    bool Contains(std::string_view fragment) const;
    size_t Count(std::string_view fragment) const;
    void Clear() { lines.clear(); }

  private:
    int sinkId;
    std::vector<std::string> lines;
};

// Joins any streamable values into one string: Str("car", 3, "prefab") == "car3prefab".
template <class... Args>
std::string Str(const Args&... args) {
    std::ostringstream out;
    (out << ... << args);
    return out.str();
}

}  // namespace wm
