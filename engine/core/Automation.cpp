// Automation script runner and the commands that need no UI and no cars.
#include "engine/core/Automation.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <iostream>
#include <sstream>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace wm {

// Parses a script into lines and runs them in order through handlers looked up by command name. A
// handler that needs time returns a poll, which Tick parks in running and calls on later ticks
// before it takes another line. Finish is the one place where a run ends, whether by success,
// failure or Abort, and it keeps the first outcome. Commands have to be registered before a script
// that uses them is loaded, since LoadText rejects unknown names; the built-in ones are registered
// on construction.
ScriptRunner::ScriptRunner(Runtime& runtime, std::ostream& out, std::ostream& err)
    : rt(runtime), output(out), errors(err) {
    RegisterBuiltins();
}

void ScriptRunner::Register(const std::string& command, std::string usage, Handler handler) {
    // Registering a name again replaces the earlier handler.
    handlers[command] = {std::move(usage), std::move(handler)};
}

bool ScriptRunner::LoadFile(const std::string& path) {
    std::stringstream text;
    if (path == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // An unreadable file ends the run with exit status 1, so a later Tick returns false at
            // once.
            Finish(1, Str("cannot read script file '", path, "'"));
            return false;
        }
        text << in.rdbuf();
    }
    return LoadText(text.str(), path == "-" ? std::string("stdin") : path);
}

bool ScriptRunner::LoadText(const std::string& text, const std::string& sourceName) {
    // Loading replaces the previous lines and starts from the top, but over is not reset: a
    // finished runner stays finished.
    source = sourceName;
    lines.clear();
    next = 0;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        // Drops the carriage return that getline leaves on files with CRLF line ends.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        size_t start = raw.find_first_not_of(" \t");
        // Only a # that opens the line, after any indent, starts a comment; further along it is
        // part of the arguments. Skipped lines are still counted, so messages give the line number
        // in the file.
        if (start == std::string::npos || raw[start] == '#') continue;
        ScriptLine line;
        line.number = number;
        std::string body = raw.substr(start);
        size_t sp = body.find_first_of(" \t");
        // With two spaces in "type  hi", command is "type", rest is " hi" and args holds "hi". A
        // lone word has no separator, and substr then takes the whole body.
        line.command = body.substr(0, sp);
        // The rest keeps everything after the one separator, so a typed text may start or end in spaces.
        if (sp != std::string::npos) line.rest = body.substr(sp + 1);
        std::istringstream words(line.rest);
        for (std::string w; words >> w;) line.args.push_back(w);
        // Checked while loading, so a misspelt command on the last line fails before the first one
        // has run.
        if (!handlers.count(line.command)) {
            Finish(1, Str(source, ":", number, ": unknown command '", line.command, "'"));
            return false;
        }
        lines.push_back(std::move(line));
    }
    return true;
}

void ScriptRunner::Finish(int exitStatus, const std::string& message) {
    // The first outcome stands: a later Finish or Abort can change neither the exit code nor the
    // message.
    if (over) return;
    over = true;
    code = exitStatus;
    if (!message.empty()) {
        errors << message << std::endl;
        if (exitStatus != 0) Log::Error(message);
    }
    output.flush();
}

void ScriptRunner::Abort(const std::string& why) {
    // Names the line of the parked command, or else the last line taken, which is next - 1 because
    // Tick advances next before calling the handler. It is 0 when no line has been taken.
    int line = running ? runningLine : (next > 0 && next <= lines.size() ? lines[next - 1].number : 0);
    Finish(1, Str(source, ":", line, ": ", why));
}

bool ScriptRunner::Tick() {
    if (over) return false;
    // Returns true when Tick may go on to the next line, and false when the command still waits or
    // has failed.
    auto handle = [&](const ScriptResult& r, int lineNumber) -> bool {
        switch (r.status) {
            case ScriptResult::Status::Done:
                running = nullptr;
                return true;
            case ScriptResult::Status::Running:
                // A poll that answers "still running" without a new poll keeps the current one.
                if (r.poll) running = r.poll;
                // Wait(nullptr) is valid only from a poll that is already parked. As a handler's
                // first answer it would leave the script waiting forever, so it ends the run
                // instead.
                if (!running) {
                    Finish(1, Str(source, ":", lineNumber,
                                  ": internal error: a command kept running with nothing to poll"));
                    return false;
                }
                runningLine = lineNumber;
                return false;
            case ScriptResult::Status::Failed:
                running = nullptr;
                Finish(1, Str(source, ":", lineNumber, ": ", r.message));
                return false;
        }
        return false;
    };
    if (running) {
        // The parked command goes first. Once it is done, the lines after it run within this same
        // Tick.
        ScriptResult r = running();
        if (!handle(r, runningLine)) return !over;
    }
    while (!over && next < lines.size()) {
        const ScriptLine& line = lines[next++];
        ScriptResult r;
        try {
            // LoadText has checked that the command exists, so this lookup finds a registered
            // handler. An exception from it becomes an ordinary failure that names the command.
            r = handlers[line.command].handler(line);
        } catch (const std::exception& e) {
            r = ScriptResult::Fail(Str(line.command, ": ", e.what()));
        }
        if (!handle(r, line.number)) return !over;
        if (rt.app().quitting()) break;
    }
    // Running out of lines, or a quit request, ends the run with status 0, but not while a command
    // is still parked.
    if (!over && (next >= lines.size() || rt.app().quitting()) && !running) Finish(0, "");
    return !over;
}

namespace {
std::optional<double> Seconds(const std::string& s) {
    // Rejects negative numbers as well as text that is not a number.
    auto v = ParseFloat(s);
    if (!v || *v < 0) return std::nullopt;
    return static_cast<double>(*v);
}
}  // namespace

void ScriptRunner::RegisterBuiltins() {
    Register("wait", "wait SECONDS", [this](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() != 1 || !Seconds(l.args[0]))
            return ScriptResult::Fail("wait needs one number of seconds, got '" + l.rest + "'");
        double seconds = *Seconds(l.args[0]);
        // Both end times are fixed now because the game may be paused or resumed during the wait,
        // and each poll picks the clock that fits at that moment.
        double endScaled = rt.time().time + seconds;
        double endUnscaled = rt.time().unscaledTime + seconds;
        return ScriptResult::Wait([this, endScaled, endUnscaled]() {
            // In a pause (time scale 0) game time stands still; count frame time instead.
            bool paused = rt.time().timeScale <= 0;
            // The small margin keeps rounding in the summed frame times from costing an extra
            // frame.
            bool done =
                paused ? rt.time().unscaledTime + 1e-9 >= endUnscaled : rt.time().time + 1e-9 >= endScaled;
            return done ? ScriptResult::Ok() : ScriptResult::Wait(nullptr);
        });
    });
    Register("frames", "frames N", [this](const ScriptLine& l) -> ScriptResult {
        auto n = l.args.size() == 1 ? ParseInt(l.args[0]) : std::nullopt;
        if (!n || *n < 0)
            return ScriptResult::Fail("frames needs a whole number of frames, got '" + l.rest + "'");
        // The count is first compared on the next Tick, so even "frames 0" gives up the current
        // one.
        uint64_t end = rt.time().frameCount + static_cast<uint64_t>(*n);
        return ScriptResult::Wait([this, end]() {
            return rt.time().frameCount >= end ? ScriptResult::Ok() : ScriptResult::Wait(nullptr);
        });
    });
    Register("wait-scene", "wait-scene NAME [TIMEOUT]", [this](const ScriptLine& l) -> ScriptResult {
        if (l.args.empty() || l.args.size() > 2)
            return ScriptResult::Fail("wait-scene needs a scene name and an optional timeout");
        double timeout = 30;
        if (l.args.size() == 2) {
            auto t = Seconds(l.args[1]);
            if (!t)
                return ScriptResult::Fail("wait-scene timeout must be a number of seconds, got '" +
                                          l.args[1] + "'");
            timeout = *t;
        }
        std::string name = l.args[0];
        // A misspelt name fails here at once instead of running into the timeout.
        if (!rt.HasScene(name))
            return ScriptResult::Fail("wait-scene: there is no scene named '" + name + "'");
        // The limit passes once both that much game time and that much wall-clock time have
        // gone by: an unpaced headless game outruns the wall clock, and a load that waits on
        // another instance (an online race start) must not fail because this one ran ahead.
        double start = rt.time().unscaledTime;
        auto wallStart = std::chrono::steady_clock::now();
        auto poll = [this, name, timeout, start, wallStart]() -> ScriptResult {
            if (rt.activeScene() == name && rt.sceneStarted()) return ScriptResult::Ok();
            std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
            if (rt.time().unscaledTime - start > timeout && wall.count() > timeout)
                return ScriptResult::Fail(Str("scene '", name, "' did not load within ", timeout,
                                              " s; the current scene is '", rt.activeScene(), "'"));
            return ScriptResult::Wait(nullptr);
        };
        ScriptResult now = poll();
        // Polls once straight away, so a scene that is already active and started lets the next
        // line run in this Tick.
        return now.status == ScriptResult::Status::Running ? ScriptResult::Wait(poll) : now;
    });
    Register("load-scene", "load-scene NAME", [this](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() != 1) return ScriptResult::Fail("load-scene needs one scene name");
        if (!rt.HasScene(l.args[0]))
            return ScriptResult::Fail("load-scene: there is no scene named '" + l.args[0] + "'");
        std::string name = l.args[0];
        rt.LoadScene(name);
        // Shared because the poll is copied when it is parked and has to update the count between
        // calls.
        auto loads = std::make_shared<uint64_t>(rt.sceneLoadCount());
        // Done once the scene has loaded and run a frame. A load the game itself asked for in
        // the same frame (the boot scene handing over to the garage) may land first; the
        // developer's scene is then asked for again.
        return ScriptResult::Wait([this, name, loads]() {
            // The count must rise above the recorded one, so reloading the scene that is already
            // active is not taken as done too early.
            if (rt.sceneLoadCount() <= *loads || !rt.sceneStarted()) return ScriptResult::Wait(nullptr);
            if (rt.activeScene() == name) return ScriptResult::Ok();
            *loads = rt.sceneLoadCount();
            rt.LoadScene(name);
            return ScriptResult::Wait(nullptr);
        });
    });
    Register("expect-scene", "expect-scene NAME", [this](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() != 1) return ScriptResult::Fail("expect-scene needs one scene name");
        // Compares at this moment and does not wait; wait-scene is the command for a scene still
        // loading.
        if (rt.activeScene() != l.args[0])
            return ScriptResult::Fail(
                Str("expected scene '", l.args[0], "' but the current scene is '", rt.activeScene(), "'"));
        return ScriptResult::Ok();
    });
    Register("quit", "quit", [this](const ScriptLine&) -> ScriptResult {
        // Only sets the request; Tick sees it after this handler returns and runs no further
        // lines.
        rt.app().Quit();
        return ScriptResult::Ok();
    });
}

}  // namespace wm
