// Test fixture for networking: a room server on a free loopback port and any number of
// peers, each a runtime of its own with a NetworkClient, an in-memory preference store
// and a listener that records every callback. Pump() steps every peer's frames until a
// condition holds or a few seconds of wall-clock time have passed.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/net/RoomServer.h"
#include "engine/prefs/Preferences.h"
#include "NetNames.h"
#include "support/ServerFixture.h"

namespace wm::nettest {

struct Recorder : NetworkCallbacks {
    std::vector<std::string> events;
    std::vector<RoomInfo> lastRoomList;
    std::vector<NetPlayer> masters;
    NetErrorCode lastError = NetErrorCode::Ok;
    DisconnectCause cause = DisconnectCause::None;
    int Count(const std::string& e) const {
        int n = 0;
        for (auto& x : events) n += x == e;
        return n;
    }
    void OnConnectedToMaster() override { events.push_back("connected"); }
    void OnJoinedLobby() override { events.push_back("lobby"); }
    void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) override {
        events.push_back("roomlist");
        lastRoomList = rooms;
    }
    void OnCreatedRoom() override { events.push_back("created"); }
    void OnCreateRoomFailed(NetErrorCode c, const std::string&) override {
        events.push_back("createfailed");
        lastError = c;
    }
    void OnJoinedRoom() override { events.push_back("joined"); }
    void OnJoinRoomFailed(NetErrorCode c, const std::string&) override {
        events.push_back("joinfailed");
        lastError = c;
    }
    void OnLeftRoom() override { events.push_back("left"); }
    void OnPlayerEnteredRoom(const NetPlayer&) override { events.push_back("entered"); }
    void OnPlayerLeftRoom(const NetPlayer&) override { events.push_back("playerleft"); }
    void OnMasterClientSwitched(const NetPlayer& p) override {
        events.push_back("master");
        masters.push_back(p);
    }
    void OnRoomPropertiesUpdate(const NetProperties&) override { events.push_back("roomprops"); }
    void OnPlayerPropertiesUpdate(const NetPlayer&, const NetProperties&) override {
        events.push_back("playerprops");
    }
    void OnDisconnected(DisconnectCause c) override {
        events.push_back("disconnected");
        cause = c;
    }
};

struct Peer {
    MemoryPreferences prefs;
    Runtime rt;
    NetworkClient* client = nullptr;
    Recorder recorder;
    Peer(const std::string& serverAddress, const std::string& version, const std::string& nick) {
        rt.SetPreferences(&prefs);
        NetworkSettings s;
        s.serverAddress = serverAddress;
        auto c = std::make_unique<NetworkClient>(rt, s);
        client = c.get();
        rt.AddSystem(std::move(c));
        client->AddCallbackTarget(&recorder);
        client->SetGameVersion(version);
        client->SetNickName(nick);
    }
    ~Peer() { client->RemoveCallbackTarget(&recorder); }
    NetworkClient& operator*() { return *client; }
    NetworkClient* operator->() { return client; }
};

// Peers and the steps that drive them, against whichever servers the test runs.
class PeerTest : public ::testing::Test {
  protected:
    // Steps every peer a frame at a time until `done` holds; false after the time limit
    // (`patience` seconds when not given).
    bool Pump(const std::function<bool()>& done, double seconds = 0) {
        if (seconds <= 0) seconds = patience;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& p : peers) p->rt.Frame(1.0f / 60.0f);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Steps every peer for a while (to show that something does NOT arrive).
    void Settle(double seconds = 0.3) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& p : peers) p->rt.Frame(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Connects and joins the lobby.
    void Online(Peer& p) {
        ASSERT_TRUE(p->ConnectUsingSettings());
        ASSERT_TRUE(Pump([&] { return p->state() == ClientState::ConnectedToMaster; }));
        ASSERT_TRUE(p->JoinLobby());
        ASSERT_TRUE(Pump([&] { return p->inLobby(); }));
    }
    void CreateRoom(Peer& p, const std::string& name) {
        if (!p->inLobby()) {
            ASSERT_NO_FATAL_FAILURE(Online(p));
        }
        ASSERT_TRUE(p->CreateRoom(name, netnames::CreationRoomOptions()));
        ASSERT_TRUE(Pump([&] { return p->inRoom(); })) << "creating " << name;
    }
    void JoinRoom(Peer& p, const std::string& name) {
        if (!p->inLobby()) {
            ASSERT_NO_FATAL_FAILURE(Online(p));
        }
        ASSERT_TRUE(p->JoinRoom(name));
        ASSERT_TRUE(Pump([&] { return p->inRoom(); })) << "joining " << name;
    }

    double patience = 5;
    std::vector<std::unique_ptr<Peer>> peers;
};

// Peers of one room server of the test's own.
class NetTest : public testsupport::ServerTest<PeerTest> {
  protected:
    NetTest() : ServerTest(netnames::MasterOnlyCalls()) {}
    void DropClients() override { peers.clear(); }

    Peer& AddPeer(const std::string& nick, const std::string& version = netnames::kGameVersion) {
        peers.push_back(std::make_unique<Peer>(address, version, nick));
        return *peers.back();
    }
};

}  // namespace wm::nettest
