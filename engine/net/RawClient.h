// A bare ENet client host that sends and receives packets as they are, with no message
// handling: the test and benchmark tool for talking to a room server byte by byte
// (forged and malformed messages, thousands of light clients). A batch from the server is
// handed on message by message; anything else as it came. Game code uses NetworkClient
// instead.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/Protocol.h"

namespace wm {

class RawClientHost {
  public:
    struct Event {
        enum class Type { Connected, Received, Disconnected } type = Type::Received;
        int connection = -1;
        uint8_t channel = 0;
        const uint8_t* data = nullptr;
        size_t size = 0;
        uint32_t disconnectData = 0;  // the DisconnectCause the server gave, 0 for none
        bool inBatch = false;         // the message came in a batch with others
    };
    using EventHandler = std::function<void(const Event&)>;

    // `bindAddress` is the local address the connections come from (empty: any).
    explicit RawClientHost(size_t maxConnections = 1, const std::string& bindAddress = {});
    ~RawClientHost();
    RawClientHost(const RawClientHost&) = delete;
    RawClientHost& operator=(const RawClientHost&) = delete;

    bool ok() const;
    // Starts a connection; returns its index, or -1. `data` is the wire version by default.
    int Connect(const std::string& host, uint16_t port, uint32_t data = wire::kWireVersion);
    // Channel 0 reliable, channel 1 unreliable sequenced.
    void Send(int connection, uint8_t channel, const uint8_t* data, size_t size);
    void Send(int connection, uint8_t channel, const std::vector<uint8_t>& packet) {
        Send(connection, channel, packet.data(), packet.size());
    }
    // Services the socket once (waiting up to timeoutMs) and hands every event to `handler`.
    void Service(int timeoutMs, const EventHandler& handler);
    void Flush();
    bool connected(int connection) const;
    void Disconnect(int connection);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace wm
