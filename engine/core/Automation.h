// Automation scripts: drive the game as a player would, one command a line ("#" starts
// a comment). The app calls Tick before every frame. Each command either succeeds, keeps
// running over several frames (wait, wait-scene), or fails, which stops the run with
// exit status 1 and a message naming the line and what was found instead.
//
// Engine modules and the game add their own commands with Register (click, drive, ...).
#pragma once
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace wm {

class Runtime;

struct ScriptLine {
    int number = 0;
    std::string command;
    std::vector<std::string> args;  // whitespace-separated words after the command
    std::string rest;               // everything after the command, leading space removed
};

struct ScriptResult {
    enum class Status {
        Done,     // the command is complete; the next line runs in the same frame
        Running,  // poll again before the next frame
        Failed,   // stop the run
    };
    Status status = Status::Done;
    std::string message;
    std::function<ScriptResult()> poll;  // for Running

    static ScriptResult Ok() { return {}; }
    static ScriptResult Fail(std::string why) { return {Status::Failed, std::move(why), {}}; }
    static ScriptResult Wait(std::function<ScriptResult()> poll) {
        return {Status::Running, {}, std::move(poll)};
    }
};

class ScriptRunner {
  public:
    using Handler = std::function<ScriptResult(const ScriptLine&)>;

    ScriptRunner(Runtime& runtime, std::ostream& out, std::ostream& err);
    // usage is shown in error messages, e.g. "wait SECONDS".
    void Register(const std::string& command, std::string usage, Handler handler);
    bool Has(const std::string& command) const { return handlers.count(command) != 0; }
    // Loads from a file or "-" (standard input). Unknown commands fail here, naming the line.
    bool LoadFile(const std::string& path);
    bool LoadText(const std::string& text, const std::string& sourceName = "script");
    // Runs lines until one needs frames to pass. Returns false once the script is over.
    bool Tick();
    bool finished() const { return over; }
    int exitCode() const { return code; }
    std::ostream& out() { return output; }
    Runtime& runtime() { return rt; }
    // Fails the running script from outside (for example the game quit on its own).
    void Abort(const std::string& why);

  private:
    void RegisterBuiltins();
    void Finish(int exitStatus, const std::string& message);

    struct Command {
        std::string usage;
        Handler handler;
    };
    Runtime& rt;
    std::ostream& output;
    std::ostream& errors;
    std::string source;
    std::map<std::string, Command> handlers;
    std::vector<ScriptLine> lines;
    size_t next = 0;
    std::function<ScriptResult()> running;
    int runningLine = 0;
    bool over = false;
    int code = 0;
};

}  // namespace wm
