// wreckmoor-loss-proxy: a bad network between game clients and a room server, on plain
// UDP sockets. Clients talk to the proxy's port as if it were the server; every datagram,
// either way, is dropped with the loss chance or held for the delay plus or minus the
// jitter (uniform) before it is passed on, so packets overtake each other as they do on a
// real link with jitter. A share of packets (--reorder) skips the delay and overtakes
// everything in flight. The delay applies on each way, so the round trip is twice it.
// Each client address gets its own socket to the server, so the server sees one peer
// per client. Decisions come from one seeded generator.
//
//   wreckmoor-loss-proxy --to 127.0.0.1:27315 --listen 127.0.0.1:27316 --loss 2 --delay 100 --jitter 10
//
// Prints "proxy listening on ADDR:PORT" once bound (--listen with port 0 takes any free
// port) and, when stopped by SIGINT or SIGTERM, a line per direction with what it
// passed, dropped and sent early.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopping = 0;
void OnSignal(int) {
    stopping = 1;
}

struct Address {
    sockaddr_storage addr{};
    socklen_t len = 0;
    bool operator<(const Address& o) const {
        if (len != o.len) return len < o.len;
        return std::memcmp(&addr, &o.addr, len) < 0;
    }
};

std::string Show(const Address& a) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&a.addr), a.len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + port;
}

// HOST:PORT (HOST may be a name); nullopt with a message when it does not resolve.
std::optional<Address> Resolve(const std::string& text, std::string& why) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        why = "'" + text + "' is not HOST:PORT";
        return std::nullopt;
    }
    std::string host = text.substr(0, colon), port = text.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        why = "cannot resolve '" + text + "': " + gai_strerror(rc);
        return std::nullopt;
    }
    Address a;
    std::memcpy(&a.addr, found->ai_addr, found->ai_addrlen);
    a.len = found->ai_addrlen;
    freeaddrinfo(found);
    return a;
}

// One direction's counts.
struct Tally {
    long received = 0;
    long dropped = 0;
    long early = 0;
    long sent = 0;
    long failed = 0;  // the operating system refused the send
};

struct Session {
    int fd = -1;  // connected to the server
    Address client;
    Clock::time_point lastHeard;
};

struct Pending {
    Clock::time_point due;
    long order;  // keeps packets with one due time in arrival order
    bool toServer;
    Address client;
    std::vector<unsigned char> data;
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
};

class Proxy {
  public:
    double lossPercent = 0, reorderPercent = 0;
    double delayMs = 0, jitterMs = 0;
    double idleSeconds = 60;
    Address server;

    explicit Proxy(uint64_t seed) : random(seed) {}

    bool Listen(const Address& at, std::string& why) {
        listenFd = socket(at.addr.ss_family, SOCK_DGRAM, 0);
        if (listenFd < 0 || bind(listenFd, reinterpret_cast<const sockaddr*>(&at.addr), at.len) != 0) {
            why = std::string("cannot listen on ") + Show(at) + ": " + std::strerror(errno);
            return false;
        }
        Address bound;
        bound.len = sizeof bound.addr;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound.addr), &bound.len);
        std::printf("proxy listening on %s, passing to %s\n", Show(bound).c_str(), Show(server).c_str());
        std::fflush(stdout);
        return true;
    }

    int Run() {
        std::vector<unsigned char> buf(65536);
        while (!stopping) {
            std::vector<pollfd> fds{{listenFd, POLLIN, 0}};
            std::vector<Address> owners{Address{}};
            for (auto& [client, s] : sessions) {
                fds.push_back({s.fd, POLLIN, 0});
                owners.push_back(client);
            }
            int rc = poll(fds.data(), fds.size(), WaitMs());
            if (rc < 0 && errno != EINTR) {
                std::perror("proxy: poll");
                return 1;
            }
            auto now = Clock::now();
            if (rc > 0) {
                if (fds[0].revents & POLLIN) FromClient(buf, now);
                for (size_t i = 1; i < fds.size(); ++i)
                    if (fds[i].revents & POLLIN) FromServer(owners[i], fds[i].fd, buf, now);
            }
            Deliver(Clock::now());
            Forget(now);
        }
        Report("to server", up);
        Report("to clients", down);
        return 0;
    }

  private:
    // Until the next packet is due, capped so idle sessions are noticed.
    int WaitMs() const {
        if (queue.empty()) return 1000;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue.top().due - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(wait, 0, 1000));
    }

    void FromClient(std::vector<unsigned char>& buf, Clock::time_point now) {
        for (;;) {
            Address from;
            from.len = sizeof from.addr;
            ssize_t n = recvfrom(listenFd, buf.data(), buf.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from.addr), &from.len);
            if (n < 0) return;
            Session* s = SessionOf(from, now);
            if (!s) return;
            s->lastHeard = now;
            Take(true, from, buf.data(), static_cast<size_t>(n), now);
        }
    }

    void FromServer(const Address& client, int fd, std::vector<unsigned char>& buf, Clock::time_point now) {
        for (;;) {
            ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n < 0) return;
            sessions[client].lastHeard = now;
            Take(false, client, buf.data(), static_cast<size_t>(n), now);
        }
    }

    Session* SessionOf(const Address& client, Clock::time_point now) {
        auto it = sessions.find(client);
        if (it != sessions.end()) return &it->second;
        int fd = socket(server.addr.ss_family, SOCK_DGRAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&server.addr), server.len) != 0) {
            std::fprintf(stderr, "proxy: cannot open a socket to the server for %s: %s\n",
                         Show(client).c_str(), std::strerror(errno));
            if (fd >= 0) close(fd);
            return nullptr;
        }
        std::printf("proxy: client %s\n", Show(client).c_str());
        std::fflush(stdout);
        return &(sessions[client] = Session{fd, client, now});
    }

    void Take(bool toServer, const Address& client, const unsigned char* data, size_t n,
              Clock::time_point now) {
        Tally& t = toServer ? up : down;
        ++t.received;
        if (chance(random) * 100.0 < lossPercent) {
            ++t.dropped;
            return;
        }
        double ms = 0;
        if (chance(random) * 100.0 < reorderPercent) {
            ++t.early;
        } else {
            ms = std::max(0.0, delayMs + (chance(random) * 2.0 - 1.0) * jitterMs);
        }
        auto due =
            now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
        queue.push(Pending{due, order++, toServer, client, std::vector<unsigned char>(data, data + n)});
    }

    void Deliver(Clock::time_point now) {
        while (!queue.empty() && queue.top().due <= now) {
            const Pending& p = queue.top();
            Tally& t = p.toServer ? up : down;
            auto it = sessions.find(p.client);
            ssize_t rc = -1;
            if (it != sessions.end()) {
                rc = p.toServer ? send(it->second.fd, p.data.data(), p.data.size(), 0)
                                : sendto(listenFd, p.data.data(), p.data.size(), 0,
                                         reinterpret_cast<const sockaddr*>(&p.client.addr), p.client.len);
            }
            ++(rc == static_cast<ssize_t>(p.data.size()) ? t.sent : t.failed);
            queue.pop();
        }
    }

    // A client silent both ways for the idle time has gone: its socket is closed.
    void Forget(Clock::time_point now) {
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (std::chrono::duration<double>(now - it->second.lastHeard).count() > idleSeconds) {
                std::printf("proxy: client %s went quiet\n", Show(it->first).c_str());
                std::fflush(stdout);
                close(it->second.fd);
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void Report(const char* way, const Tally& t) {
        double share =
            t.received ? 100.0 * static_cast<double>(t.dropped) / static_cast<double>(t.received) : 0.0;
        std::printf("proxy %s: %ld packets, %ld dropped (%.2f %%), %ld sent early, %ld passed, %ld refused\n",
                    way, t.received, t.dropped, share, t.early, t.sent, t.failed);
    }

    std::mt19937_64 random;
    std::uniform_real_distribution<double> chance{0.0, 1.0};
    int listenFd = -1;
    std::map<Address, Session> sessions;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> queue;
    long order = 0;
    Tally up, down;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"A lossy, slow UDP link between game clients and a room server"};
    std::string to, listen = "127.0.0.1:0";
    double loss = 0, delay = 0, jitter = 0, reorder = 0, idle = 60;
    uint64_t seed = 1;
    app.add_option("--to", to, "the room server, HOST:PORT")->required();
    app.add_option("--listen", listen, "where clients send, HOST:PORT (port 0: any free port)")
        ->capture_default_str();
    app.add_option("--loss", loss, "chance in percent that a packet is dropped, each way")
        ->check(CLI::Range(0.0, 100.0));
    app.add_option("--delay", delay, "milliseconds a packet is held, each way")
        ->check(CLI::Range(0.0, 60000.0));
    app.add_option("--jitter", jitter, "the delay varies by up to this many milliseconds either way")
        ->check(CLI::Range(0.0, 60000.0));
    app.add_option("--reorder", reorder, "chance in percent that a packet skips the delay")
        ->check(CLI::Range(0.0, 100.0));
    app.add_option("--seed", seed, "seed of the loss and delay draws")->capture_default_str();
    app.add_option("--idle", idle, "seconds after which a silent client is forgotten")
        ->check(CLI::Range(1.0, 86400.0))
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    std::string why;
    auto serverAt = Resolve(to, why);
    auto listenAt = serverAt ? Resolve(listen, why) : std::nullopt;
    if (!serverAt || !listenAt) {
        std::fprintf(stderr, "wreckmoor-loss-proxy: %s\n", why.c_str());
        return 2;
    }
    Proxy proxy(seed);
    proxy.server = *serverAt;
    proxy.lossPercent = loss;
    proxy.delayMs = delay;
    proxy.jitterMs = jitter;
    proxy.reorderPercent = reorder;
    proxy.idleSeconds = idle;

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    if (!proxy.Listen(*listenAt, why)) {
        std::fprintf(stderr, "wreckmoor-loss-proxy: %s\n", why.c_str());
        return 2;
    }
    return proxy.Run();
}
