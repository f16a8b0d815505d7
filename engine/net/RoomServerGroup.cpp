// Several room servers in one process; see RoomServerGroup.h.
#include "engine/net/RoomServerGroup.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "engine/core/Log.h"

namespace wm {

// Half of the CPUs this process may run on, counted from its affinity mask so that a pinned
// process doesn't start hosts for cores it cannot use. The clamp keeps the result between 1 and 8:
// 6 CPUs give 3, 32 give 8, and 1 (or an unknown count of 0) still gives 1.
size_t DefaultRoomServerHosts() {
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t cores = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set))
                                                               : std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores / 2, 1, 8);
}

// Binds nothing yet, and a count of 0 still makes one host. Hosts take consecutive ports: three
// from 27315 get 27315 to 27317. With port 0 each finds its own free port at Open. The cast would
// wrap past 65535, but Open refuses such a range before it binds.
RoomServerGroup::RoomServerGroup(RoomServerOptions o, size_t count, std::string where)
    : options(std::move(o)), publicHost(std::move(where)) {
    if (publicHost.empty()) publicHost = options.bindAddress;
    for (size_t i = 0; i < std::max<size_t>(count, 1); ++i) {
        RoomServerOptions own = options;
        if (options.port != 0) own.port = static_cast<uint16_t>(options.port + i);
        hosts.push_back(std::make_unique<RoomServer>(own));
    }
}

RoomServerGroup::~RoomServerGroup() {
    Stop();
}

// All hosts open or none stays open.
bool RoomServerGroup::Open(std::string& error) {
    if (opened) return true;
    if (hosts.size() > 1) {
        if (publicHost.empty() || publicHost == "0.0.0.0" || publicHost == "*") {
            error =
                "several hosts send players between their ports, so they need the address players reach "
                "them at (--public HOST)";
            return false;
        }
        // The last port is port + count - 1: two hosts from 65534 fit, three would need 65536.
        if (options.port != 0 && options.port + hosts.size() - 1 > 65535) {
            error = Str("ports ", options.port, " to ", options.port + hosts.size() - 1, " do not all exist");
            return false;
        }
    }
    for (auto& h : hosts)
        if (!h->Open(error)) {
            // Stopping a host that never opened does nothing, so the whole list can be walked.
            for (auto& other : hosts) other->Stop();
            return false;
        }
    opened = true;
    return true;
}

// While threads run, this returns true and ignores the new hook. A caller's hook takes the place
// of the local directory, and runs on every host's thread after each tick, so it must bear
// concurrent calls.
bool RoomServerGroup::Start(std::string& error, TickHook hook) {
    if (!threads.empty()) return true;
    if (!Open(error)) return false;
    if (!hook && hosts.size() > 1) {
        // Only after Open, since ports chosen by the system are unknown before it, and before the
        // threads start, since a service belongs to its serving thread from then on.
        directory = std::make_unique<LocalDirectory>(hosts.size());
        for (size_t i = 0; i < hosts.size(); ++i) {
            directory->SetAddress(i, address(i));
            hosts[i]->service()->SetDirectory(&directory->Host(i));
        }
        hook = [this](size_t i, RoomServer& h) {
            // Service(0) ends in EndTick, which sends all waiting messages without their usual
            // hold. It also counts as a tick in the traffic figures.
            if (directory->Deliver(i, *h.service())) h.Service(0);  // pass the answers on at once
        };
    }
    // Still true after an earlier Stop, which would end the new threads at once.
    stopFlag = false;
    for (size_t i = 0; i < hosts.size(); ++i)
        threads.emplace_back([this, i, hook] {
            std::string name = Str("room-host-", i + 1);  // for perf --comm
            pthread_setname_np(pthread_self(), name.c_str());
            RoomServer& h = *hosts[i];
            while (!stopFlag.load(std::memory_order_relaxed)) {
                h.ServeTick();
                if (hook) hook(i, h);
            }
        });
    return true;
}

// The flag is set before the first join so that all threads finish their current tick together.
// Only once they are joined may this thread touch the services and sockets. Start can be called
// again afterwards.
void RoomServerGroup::Stop() {
    stopFlag = true;
    for (auto& t : threads) t.join();
    threads.clear();
    for (auto& h : hosts) {
        if (RoomService* s = h->service()) s->SetDirectory(nullptr);
        h->Stop();
    }
    opened = false;
}

// Throws for an index out of range; the port reads 0 until Open has bound it.
std::string RoomServerGroup::address(size_t index) const {
    return Str(publicHost, ":", hosts.at(index)->port());
}

namespace {
// Adds each of the counts named to the sum.
template <class T, class... Counts>
void AddCounts(T& sum, const T& one, Counts T::*... counts) {
    ((sum.*counts += one.*counts), ...);
}
}  // namespace

// Each host's figures are copied under its own lock, so the sum is not one single moment. A
// counter left out of the list keeps its default in the sum.
RoomServiceStats RoomServerGroup::stats() const {
    using S = RoomServiceStats;
    S sum;
    for (auto& h : hosts)
        AddCounts(sum, h->stats(), &S::messagesIn, &S::malformed, &S::refused, &S::streamsRelayed,
                  &S::streamsDropped, &S::disconnectedForGarbage, &S::overLimit, &S::rateLimited,
                  &S::connectionsRefused, &S::helloTimeouts, &S::sendFailures);
    return sum;
}

// Ticks add up over the hosts too: four hosts at 20 ms make about 200 a second.
RoomServerTraffic RoomServerGroup::traffic() const {
    using T = RoomServerTraffic;
    T sum;
    for (auto& h : hosts)
        AddCounts(sum, h->traffic(), &T::messagesOut, &T::packetsOut, &T::datagramsOut, &T::datagramsIn,
                  &T::ticks, &T::batchesOut, &T::batchesLate);
    return sum;
}

size_t RoomServerGroup::peerCount() const {
    size_t n = 0;
    for (auto& h : hosts) n += h->peerCount();
    return n;
}

// Reads the clocks of live threads only, so it gives 0 after Stop. The thread list has no lock:
// don't call this while Start or Stop runs.
double RoomServerGroup::CpuSeconds() const {
    double sum = 0;
    for (auto& t : threads) {
        clockid_t clock;
        timespec ts{};
        if (pthread_getcpuclockid(const_cast<std::thread&>(t).native_handle(), &clock) == 0 &&
            clock_gettime(clock, &ts) == 0)
            sum += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    return sum;
}

// Blocks until `stop` turns true, noticed within about 50 ms. Returns 1 when the hosts cannot
// start, otherwise 0.
int RunRoomServers(const RoomServerOptions& options, size_t count, const std::string& publicHost,
                   const std::atomic<bool>& stop) {
    RoomServerGroup group(options, count, publicHost);
    std::string error;
    if (!group.Start(error)) {
        Log::Error(Str("Room server: ", error));
        return 1;
    }
    // Players come to any host; one who creates or joins a room of another is sent there.
    for (size_t i = 0; i < group.hostCount(); ++i)
        Log::Info(Str("Room server listening on ", options.bindAddress, ":", group.port(i),
                      group.hostCount() == 1
                          ? std::string()
                          : Str(" (host ", i + 1, " of ", count, "), reached at ", group.address(i))));
    while (!stop.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RoomServiceStats s = group.stats();
    Log::Info(Str("Room server stopping (", s.messagesIn, " messages, ", s.malformed, " malformed, ",
                  s.refused, " refused)"));
    group.Stop();
    return 0;
}

}  // namespace wm
