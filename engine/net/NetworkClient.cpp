// The networking client and network views; see NetworkClient.h and NetworkView.h.
//
// Packets are read at the start of each frame, decoded at once (garbage is counted and
// dropped) and queued; the queue is then dispatched in order unless a scene load through
// the client is holding it. Local state (room, players, properties) changes as each
// message is dispatched, so callbacks always see the state their message made.
#include "engine/net/NetworkClient.h"

#include <enet/enet.h>

#include <algorithm>
#include <utility>

#include "engine/core/Log.h"
#include "engine/net/NetworkView.h"
#include "engine/net/Protocol.h"
#include "engine/net/RoomServer.h"
#include "engine/prefs/Preferences.h"

namespace wm {

using namespace wire;

namespace {
constexpr const char* kSceneSyncKey = "#scene";  // the master's scene, for automatic scene sync
constexpr int kLowViewIds = 100;                 // ask for a new block when fewer remain

DisconnectCause CauseFromWire(uint32_t data, DisconnectCause fallback) {
    if (data == 0 || data > static_cast<uint32_t>(DisconnectCause::IncompatibleProtocol)) return fallback;
    return static_cast<DisconnectCause>(data);
}
}  // namespace

bool ParseServerAddress(const std::string& text, std::string& host, uint16_t& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || colon + 6 < text.size())
        return false;
    uint32_t p = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        p = p * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (p == 0 || p > 65535) return false;
    host = text.substr(0, colon);
    port = static_cast<uint16_t>(p);
    return true;
}

// ---------------------------------------------------------------- links

struct NetworkClient::Incoming {
    bool closed = false;
    DisconnectCause cause = DisconnectCause::None;
    ServerMessage message;
};

struct NetworkClient::Link {
    virtual ~Link() = default;
    virtual void Poll(NetworkClient& client) = 0;
    virtual void Send(const Bytes& packet, bool stream) = 0;
    virtual void Flush() {}
    virtual void Close(NetworkClient& client) = 0;  // graceful: queued messages go out first
};

// A connection to a room server over ENet.
struct NetworkClient::EnetLink : Link {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool closing = false;
    bool closedReported = false;

    ~EnetLink() override {
        if (peer && connected) {
            enet_peer_disconnect_now(peer, 0);
            enet_host_flush(host);
        }
        if (host) enet_host_destroy(host);
    }
    bool Open(const std::string& hostName, uint16_t port, std::string& error) {
        if (!EnsureEnetInitialized()) {
            error = "the network library could not start";
            return false;
        }
        ENetAddress address{};
        if (enet_address_set_host_ip(&address, hostName.c_str()) != 0 &&
            enet_address_set_host(&address, hostName.c_str()) != 0) {
            error = Str("cannot find the server \"", hostName, "\"");
            return false;
        }
        address.port = port;
        host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
        if (!host) {
            error = "cannot open a network socket";
            return false;
        }
        host->maximumPacketSize = kMaxPacketSize;
        peer = enet_host_connect(host, &address, kChannelCount, kWireVersion);
        if (!peer) {
            error = "cannot start the connection";
            return false;
        }
        enet_peer_timeout(peer, 32, 3000, 10000);
        return true;
    }
    void Poll(NetworkClient& client) override {
        if (!host || closedReported) return;
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            switch (ev.type) {
                case ENET_EVENT_TYPE_CONNECT:
                    connected = true;
                    client.LinkConnected();
                    break;
                case ENET_EVENT_TYPE_RECEIVE:
                    client.LinkPacket(ev.packet->data, ev.packet->dataLength);
                    enet_packet_destroy(ev.packet);
                    break;
                case ENET_EVENT_TYPE_DISCONNECT: {
                    DisconnectCause fallback = closing     ? DisconnectCause::DisconnectByClientLogic
                                               : connected ? DisconnectCause::ServerTimeout
                                                           : DisconnectCause::ServerUnreachable;
                    DisconnectCause cause = closing ? fallback : CauseFromWire(ev.data, fallback);
                    connected = false;
                    peer = nullptr;
                    closedReported = true;
                    client.LinkClosed(cause);
                    return;
                }
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
        }
    }
    void Send(const Bytes& packet, bool stream) override {
        if (!peer || !connected || closing) return;
        ENetPacket* p =
            enet_packet_create(packet.data(), packet.size(), stream ? 0 : ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(peer, stream ? kStreamChannel : kReliableChannel, p) < 0) enet_packet_destroy(p);
    }
    void Flush() override {
        if (host) enet_host_flush(host);
    }
    void Close(NetworkClient& client) override {
        if (closing || closedReported) return;
        closing = true;
        if (peer && connected) {
            enet_peer_disconnect_later(peer, 0);
            enet_host_flush(host);
        } else {
            if (peer) enet_peer_reset(peer);
            peer = nullptr;
            closedReported = true;
            client.LinkClosed(DisconnectCause::DisconnectByClientLogic);
        }
    }
};

// Offline mode: a room server of our own, reached without a socket.
struct NetworkClient::OfflineLink : Link, ServerTransport {
    RoomService service{*this};
    std::vector<Bytes> toClient;
    bool greeted = false;
    bool closed = false;
    DisconnectCause closeCause = DisconnectCause::None;

    OfflineLink() { service.PeerConnected(1); }
    bool Send(PeerId, uint8_t, const Bytes& packet) override {
        toClient.push_back(packet);
        return true;
    }
    bool SendToMany(const std::vector<PeerId>&, uint8_t, const Bytes& packet) override {
        toClient.push_back(packet);
        return true;
    }
    void Disconnect(PeerId, DisconnectCause cause) override {
        closed = true;
        closeCause = cause;
    }
    void Poll(NetworkClient& client) override {
        if (!greeted) {
            greeted = true;
            client.LinkConnected();
        }
        std::vector<Bytes> batch;
        batch.swap(toClient);
        for (auto& p : batch) client.LinkPacket(p.data(), p.size());
        if (closed && closeCause != DisconnectCause::None) {
            client.LinkClosed(closeCause);
            closeCause = DisconnectCause::None;
        }
    }
    void Send(const Bytes& packet, bool stream) override {
        if (closed) return;
        service.Receive(1, stream ? kStreamChannel : kReliableChannel, packet.data(), packet.size());
        service.Flush();
    }
    void Close(NetworkClient&) override {
        if (closed) return;
        closed = true;
        closeCause = DisconnectCause::DisconnectByClientLogic;
    }
};

// ---------------------------------------------------------------- client

NetworkClient::NetworkClient(Runtime& runtime, NetworkSettings settings)
    : rt(runtime), config(std::move(settings)) {}

NetworkClient::~NetworkClient() {
    link.reset();
    if (hosted) hosted->Stop();
}

void NetworkClient::SetOfflineMode(bool on) {
    if (on == offline) return;
    if (current != ClientState::Disconnected) {
        Log::Warning("Network: offline mode can change only while disconnected");
        return;
    }
    offline = on;
}

void NetworkClient::SetNickName(std::string name) {
    nick = std::move(name);
    if (link && isConnected()) Send(Encode(ClientMessage(wire::SetNickName{nick})));
    if (room)
        for (auto& p : room->players)
            if (p.actorNumber == localActor) p.nickName = nick;
}

bool NetworkClient::ConnectUsingSettings() {
    if (current == ClientState::Disconnecting) {
        link.reset();  // a new connection replaces one that is still saying goodbye
        inbox.clear();
        current = ClientState::Disconnected;
    }
    if (current != ClientState::Disconnected) return false;
    inbox.clear();
    serverGarbage = 0;
    redirecting = false;
    moved = false;
    quietLobbyJoin = false;
    if (offline) {
        link = std::make_unique<OfflineLink>();
        endpoint = "offline";
    } else {
        std::string hostName;
        uint16_t port = 0;
        if (config.serverAddress.empty()) {
            if (!hosted) {
                RoomServerOptions o;
                o.bindAddress = "127.0.0.1";
                o.port = config.hostedPort;
                o.service = config.hostedRules;
                o.service.masterOnlyCalls = config.masterOnlyCalls;
                auto server = std::make_unique<RoomServer>(o);
                std::string error;
                if (server->Start(error)) {
                    Log::Info(Str("Network: hosting a room server on 127.0.0.1:", server->port()));
                    hosted = std::move(server);
                } else {
                    // Most often another copy of the game on this machine hosts one already: use it.
                    Log::Info(Str("Network: cannot host a room server (", error,
                                  "); using the one on 127.0.0.1:", config.hostedPort));
                }
            }
            hostName = "127.0.0.1";
            port = hosted ? hosted->port() : config.hostedPort;
        } else if (!ParseServerAddress(config.serverAddress, hostName, port)) {
            Log::Error(Str("Network: the server address \"", config.serverAddress, "\" is not HOST:PORT"));
            return false;
        }
        auto enetLink = std::make_unique<EnetLink>();
        std::string error;
        if (!enetLink->Open(hostName, port, error)) {
            Log::Error(Str("Network: ", error));
            return false;
        }
        link = std::move(enetLink);
        endpoint = Str(hostName, ":", port);
    }
    current = ClientState::Connecting;
    lastCause = DisconnectCause::None;
    connectStarted = std::chrono::steady_clock::now();
    return true;
}

void NetworkClient::LinkConnected() {
    Send(Encode(ClientMessage(Hello{version, nick})));
    if (redirecting) {
        Send(Encode(ClientMessage(Reservation{redirectToken})));
        Send(lastRequest);
    }
}

void NetworkClient::LinkPacket(const uint8_t* data, size_t size) {
    ++counters.messagesIn;
    std::optional<ServerMessage> m = DecodeServerMessage(data, size);
    if (!m) {
        ++counters.malformed;
        if (++serverGarbage <= 3)
            Log::Warning(Str("Network: dropped a malformed message of ", size, " bytes"));
        if (serverGarbage == config.malformedLimit) {
            Log::Warning("Network: the server keeps sending garbage; disconnecting");
            if (link) link->Close(*this);
        }
        return;
    }
    Incoming in;
    in.message = std::move(*m);
    inbox.push_back(std::move(in));
}

void NetworkClient::LinkClosed(DisconnectCause cause) {
    Incoming in;
    in.closed = true;
    in.cause = cause;
    inbox.push_back(std::move(in));
}

bool NetworkClient::isConnected() const {
    switch (current) {
        case ClientState::Disconnected:
        case ClientState::Connecting:
        case ClientState::Disconnecting:
            return false;
        default:
            return true;
    }
}

bool NetworkClient::isMasterClient() const {
    return room && localActor != 0 && room->masterClient == localActor;
}

NetPlayer NetworkClient::localPlayer() const {
    if (room)
        for (auto& p : room->players)
            if (p.actorNumber == localActor) return p;
    NetPlayer p;
    p.nickName = nick;
    p.customProperties = pendingPlayerProperties;
    p.isLocal = true;
    return p;
}

std::vector<NetPlayer> NetworkClient::playerList() const {
    return room ? room->players : std::vector<NetPlayer>{};
}

std::optional<NetPlayer> NetworkClient::FindPlayer(ActorNumber actor) const {
    if (room)
        for (auto& p : room->players)
            if (p.actorNumber == actor) return p;
    return std::nullopt;
}

void NetworkClient::Send(const std::vector<uint8_t>& packet, bool stream) {
    if (link) link->Send(packet, stream);
}

// ---------------------------------------------------------------- operations

bool NetworkClient::JoinLobby() {
    if (!isConnected() || current == ClientState::Joining || current == ClientState::InLobby) return false;
    if (inRoom() && current != ClientState::Leaving) return false;
    Send(Encode(ClientMessage(wire::JoinLobby{})));
    if (current != ClientState::Leaving) current = ClientState::JoiningLobby;
    return true;
}

bool NetworkClient::CreateRoom(const std::string& name, const RoomOptions& options) {
    if (!isConnected() || inRoom() || current == ClientState::Joining || current == ClientState::Leaving)
        return false;
    lastRequest = Encode(ClientMessage(wire::CreateRoom{name, options, pendingPlayerProperties}));
    Send(lastRequest);
    StartJoining(true, name);
    return true;
}

bool NetworkClient::JoinRoom(const std::string& name) {
    if (!isConnected() || inRoom() || current == ClientState::Joining || current == ClientState::Leaving)
        return false;
    lastRequest = Encode(ClientMessage(wire::JoinRoom{name, pendingPlayerProperties}));
    Send(lastRequest);
    StartJoining(false, name);
    return true;
}

void NetworkClient::StartJoining(bool create, const std::string& name) {
    // A refusal leaves the client where it asked from: the server keeps it in the lobby.
    joinReturnState = current == ClientState::JoiningLobby ? ClientState::InLobby : current;
    joinIsCreate = create;
    joinName = name;
    joinStarted = std::chrono::steady_clock::now();
    current = ClientState::Joining;
}

void NetworkClient::JoinAnswered() {
    if (current == ClientState::Joining) current = joinReturnState;
}

bool NetworkClient::LeaveRoom(bool becomeInactive) {
    if (!inRoom() || current != ClientState::InRoom) return false;
    Send(Encode(ClientMessage(wire::LeaveRoom{becomeInactive})));
    current = ClientState::Leaving;
    return true;
}

void NetworkClient::Disconnect() {
    if (!link || current == ClientState::Disconnected || current == ClientState::Disconnecting) return;
    current = ClientState::Disconnecting;
    link->Close(*this);
}

bool NetworkClient::CloseConnection(const NetPlayer& player) {
    return CloseConnection(player.actorNumber);
}

bool NetworkClient::CloseConnection(ActorNumber actor) {
    // Sent by anyone who asks: the server is the one that refuses a non-master.
    if (!inRoom() || actor == localActor || !FindPlayer(actor)) return false;
    Send(Encode(ClientMessage(wire::CloseConnection{actor})));
    return true;
}

bool NetworkClient::SetRoomProperties(const NetProperties& changes) {
    if (!inRoom() || changes.empty()) return false;
    Send(Encode(ClientMessage(wire::SetRoomProperties{changes})));
    if (isMasterClient()) MergeProperties(room->customProperties, changes);  // the server will agree
    return true;
}

bool NetworkClient::SetRoomState(bool isOpen, bool isVisible) {
    if (!inRoom()) return false;
    Send(Encode(ClientMessage(wire::SetRoomState{isOpen, isVisible})));
    return true;
}

bool NetworkClient::SetPlayerProperties(const NetProperties& changes) {
    if (changes.empty()) return false;
    if (!inRoom()) {
        MergeProperties(pendingPlayerProperties, changes);
        return true;
    }
    for (auto& p : room->players)
        if (p.actorNumber == localActor) MergeProperties(p.customProperties, changes);
    Send(Encode(ClientMessage(wire::SetPlayerProperties{changes})));
    return true;
}

int NetworkClient::NextViewId() {
    int remaining = 0;
    for (auto& [next, end] : viewBlocks) remaining += end - next;
    if (remaining < kLowViewIds && !viewIdsRequested && link) {
        viewIdsRequested = true;
        Send(Encode(ClientMessage(RequestViewIds{})));
    }
    for (auto& [next, end] : viewBlocks)
        if (next < end) return next++;
    return 0;
}

bool NetworkClient::CanPlace(const std::string& templateName, const Vec3& position, const Quat& rotation,
                             int viewId) {
    const char* why = nullptr;
    if (!rt.HasTemplate(templateName))
        why = "there is no such template";
    else if (!IsFinite(position) || !IsFinite(rotation))
        why = "its position or rotation is not a number";
    else if (config.canPlaceCreation && !config.canPlaceCreation(rt, templateName))
        why = "it has no place in this scene";
    if (!why) return true;
    // A hostile or confused peer may send thousands: the first few are worth a line.
    if (++counters.creationsDropped <= 8)
        Log::Warning(Str("Network: dropped view ", viewId, " (\"", templateName, "\"): ", why, " (scene \"",
                         rt.activeScene(), "\")"));
    return false;
}

GameObject* NetworkClient::SpawnRemote(const std::string& templateName, const Vec3& p, const Quat& q,
                                       int viewId, ActorNumber owner, ActorNumber creator) {
    if (!rt.HasTemplate(templateName)) {
        Log::Error(
            Str("Network: there is no template \"", templateName, "\" to create view ", viewId, " from"));
        return nullptr;
    }
    instantiating = InstantiateContext{viewId, owner, creator, false};
    GameObject* g = rt.Instantiate(templateName, p, q);
    bool claimed = instantiating->claimed;
    instantiating.reset();
    if (!claimed) {
        Log::Error(Str("Network: template \"", templateName, "\" has no NetworkView; it is not networked"));
        return g;
    }
    if (NetworkView* v = FindView(viewId)) v->spawnedRoot = g;
    return g;
}

GameObject* NetworkClient::Instantiate(const std::string& templateName, const Vec3& position,
                                       const Quat& rotation) {
    if (!inRoom()) {
        Log::Error(Str("Network: cannot create \"", templateName, "\" over the network outside a room"));
        return nullptr;
    }
    if (!rt.HasTemplate(templateName)) {
        Log::Error(Str("Network: there is no template \"", templateName, "\""));
        return nullptr;
    }
    int viewId = NextViewId();
    if (viewId == 0) {
        Log::Error("Network: no view numbers left for networked creation");
        return nullptr;
    }
    GameObject* g = SpawnRemote(templateName, position, rotation, viewId, localActor, localActor);
    if (g && FindView(viewId))
        Send(Encode(ClientMessage(wire::Instantiate{viewId, templateName, position, rotation})));
    return g;
}

bool NetworkClient::Destroy(GameObject* object) {
    if (!object) return false;
    NetworkView* view = object->GetBehaviourInChildren<NetworkView>(true);
    if (!view) {
        Log::Warning(Str("Network: \"", object->name, "\" has no NetworkView; destroyed here only"));
        rt.Destroy(object);
        return false;
    }
    return Destroy(*view);
}

bool NetworkClient::Destroy(NetworkView& view) {
    if (!view.instantiated) {
        Log::Warning(
            Str("Network: view ", view.viewId, " is a scene view and cannot be destroyed over the network"));
        return false;
    }
    if (inRoom() && view.ownerActor != localActor && !isMasterClient()) {
        Log::Warning(Str("Network: view ", view.viewId, " belongs to player ", view.ownerActor));
        return false;
    }
    if (inRoom()) Send(Encode(ClientMessage(DestroyView{view.viewId})));
    GameObject* root = view.spawnedRoot ? view.spawnedRoot.Get() : &view.gameObject();
    views.erase(view.viewId);
    rt.Destroy(root);
    return true;
}

NetworkView* NetworkClient::FindView(int viewId) const {
    auto it = views.find(viewId);
    if (it != views.end() && it->second) return it->second.Get();
    // Views whose object awoke before it had a number, or outside a build.
    for (NetworkView* v : rt.FindBehaviours<NetworkView>())
        if (v->viewId == viewId && !v->gameObject().destroyed()) {
            const_cast<NetworkClient*>(this)->views[viewId] = Ref<NetworkView>(v);
            v->client = const_cast<NetworkClient*>(this);
            return v;
        }
    return nullptr;
}

void NetworkClient::RegisterView(NetworkView& view) {
    if (view.viewId <= 0) return;
    auto it = views.find(view.viewId);
    if (it != views.end() && it->second && it->second.Get() != &view)
        Log::Warning(Str("Network: two objects carry view ", view.viewId, " (\"",
                         it->second->gameObject().name, "\" and \"", view.gameObject().name,
                         "\"); the newer one wins"));
    views[view.viewId] = Ref<NetworkView>(&view);
}

void NetworkClient::UnregisterView(NetworkView& view) {
    auto it = views.find(view.viewId);
    if (it != views.end() && (!it->second || it->second.Get() == &view)) views.erase(it);
}

ActorNumber NetworkClient::ViewOwner(const NetworkView& view) const {
    if (view.instantiated) return view.ownerActor;
    auto it = sceneViewOwners.find(view.viewId);
    return it == sceneViewOwners.end() ? 0 : it->second;
}

bool NetworkClient::ViewIsMine(const NetworkView& view) const {
    if (!inRoom()) return false;
    ActorNumber owner = ViewOwner(view);
    return owner == 0 ? isMasterClient() : owner == localActor;
}

bool NetworkClient::SendViewRpc(NetworkView& view, const std::string& name, RpcTarget target,
                                std::vector<NetValue> args) {
    if (!inRoom() || view.viewId <= 0) {
        Log::Warning(Str("Network: remote call \"", name,
                         "\" not sent: ", inRoom() ? "the view has no number" : "not in a room"));
        return false;
    }
    Send(Encode(ClientMessage(wire::SendRpc{view.viewId, name, target, std::move(args)})));
    return true;
}

void NetworkClient::SendOwnership(NetworkView& view, ActorNumber newOwner) {
    if (!inRoom() || view.viewId <= 0) return;
    Send(Encode(ClientMessage(wire::TransferOwnership{view.viewId, newOwner})));
}

bool NetworkClient::LoadLevel(const std::string& sceneName) {
    if (!rt.HasScene(sceneName)) {
        Log::Error(Str("Network: there is no scene \"", sceneName, "\" to load"));
        return false;
    }
    rt.LoadScene(sceneName);
    holding = true;
    holdLoadCount = rt.sceneLoadCount();
    if (automaticallySyncScene && isMasterClient()) SetRoomProperties({{kSceneSyncKey, NetValue(sceneName)}});
    return true;
}

void NetworkClient::ApplySceneSync() {
    if (!automaticallySyncScene || !room || isMasterClient() || holding) return;
    auto it = room->customProperties.find(kSceneSyncKey);
    if (it == room->customProperties.end()) return;
    std::optional<std::string> scene = it->second.AsString();
    if (scene && *scene != rt.activeScene() && rt.HasScene(*scene)) LoadLevel(*scene);
}

void NetworkClient::AddCallbackTarget(NetworkCallbacks* target) {
    if (target && std::find(listeners.begin(), listeners.end(), target) == listeners.end())
        listeners.push_back(target);
}

void NetworkClient::RemoveCallbackTarget(NetworkCallbacks* target) {
    std::erase(listeners, target);
}

template <class F>
void NetworkClient::Notify(F&& call) {
    std::vector<NetworkCallbacks*> others = listeners;
    for (NetworkCallbacks* l : others)
        if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) call(*l);
    std::vector<std::pair<Ref<Behaviour>, NetworkCallbacks*>> targets;
    for (NetworkCallbacks* cb : rt.FindBehaviours<NetworkCallbacks>())
        if (auto* b = dynamic_cast<Behaviour*>(cb)) targets.emplace_back(Ref<Behaviour>(b), cb);
    for (auto& [b, cb] : targets)
        if (b && b->isActiveAndEnabled() && !b->gameObject().destroyed()) call(*cb);
}

// ---------------------------------------------------------------- frame

void NetworkClient::BeginFrame() {
    Poll();
    Dispatch();
    CheckJoinTimeout();
}

void NetworkClient::CheckJoinTimeout() {
    // After the dispatch: an answer that came with this frame's messages is not a timeout.
    if (current == ClientState::Joining && config.joinTimeoutMs > 0 &&
        std::chrono::steady_clock::now() - joinStarted > std::chrono::milliseconds(config.joinTimeoutMs)) {
        // The answer may still come; a late "joined" is taken as it comes.
        JoinAnswered();
        BackToLobbyAfterMove();
        Log::Warning(Str("Network: no answer from ", endpoint, " to the ", joinIsCreate ? "create" : "join",
                         " request"));
        std::string message = "no answer from the server";
        if (joinIsCreate)
            Notify([&](NetworkCallbacks& c) { c.OnCreateRoomFailed(NetErrorCode::TimedOut, message); });
        else
            Notify([&](NetworkCallbacks& c) { c.OnJoinRoomFailed(NetErrorCode::TimedOut, message); });
    }
}

void NetworkClient::Poll() {
    if (!link) return;
    link->Poll(*this);
    if (current == ClientState::Connecting || redirecting) {
        auto waited = std::chrono::steady_clock::now() - connectStarted;
        if (waited > std::chrono::milliseconds(config.connectTimeoutMs)) {
            Log::Warning(Str("Network: no answer from ", endpoint));
            link.reset();
            inbox.clear();
            LinkClosed(DisconnectCause::ServerUnreachable);
        }
    }
}

void NetworkClient::Dispatch() {
    while (!inbox.empty()) {
        if (holding) {
            bool loaded = rt.sceneLoadCount() >= holdLoadCount && !rt.sceneLoadPending() &&
                          rt.time().frameCount > rt.sceneLoadFrame() + 1;
            if (!loaded) return;
            holding = false;
        }
        Incoming in = std::move(inbox.front());
        inbox.pop_front();
        Handle(in);
    }
    if (holding && !rt.sceneLoadPending() && rt.time().frameCount > rt.sceneLoadFrame() + 1) holding = false;
}

void NetworkClient::EndFrame() {
    SendStreams();
    if (link) link->Flush();
}

void NetworkClient::SendStreams() {
    if (!inRoom() || !link || config.sendRate <= 0) return;
    double now = rt.time().unscaledTime;
    if (now - lastStreamSend < 1.0 / config.sendRate - 1e-6) return;
    lastStreamSend = now;
    std::vector<Ref<NetworkView>> mine;
    for (auto& [id, v] : views)
        if (v && v->isActiveAndEnabled() && ViewIsMine(*v)) mine.push_back(v);
    for (auto& v : mine) {
        if (!v) continue;
        NetStream stream;
        v->WriteStream(stream);
        if (stream.count() == 0) continue;
        StreamOut out{v->viewId, ++v->sendSequence, stream.bytes()};
        Send(Encode(ClientMessage(std::move(out))), true);
        ++counters.streamsSent;
    }
}

void NetworkClient::Redirected(const std::string& address, const std::string& token, bool create) {
    if (current != ClientState::Joining || lastRequest.empty()) {
        Log::Warning(Str("Network: ignored a move to ", address, " outside a create or join"));
        return;
    }
    std::string hostName, error;
    uint16_t port = 0;
    auto next = std::make_unique<EnetLink>();
    if (!ParseServerAddress(address, hostName, port)) error = Str("\"", address, "\" is not HOST:PORT");
    if (error.empty()) next->Open(hostName, port, error);
    if (!error.empty()) {
        current = ClientState::ConnectedToMaster;
        Log::Warning(Str("Network: cannot move to the room's server: ", error));
        std::string message = Str("the room's server cannot be reached: ", error);
        if (create)
            Notify(
                [&](NetworkCallbacks& c) { c.OnCreateRoomFailed(NetErrorCode::InvalidOperation, message); });
        else
            Notify([&](NetworkCallbacks& c) { c.OnJoinRoomFailed(NetErrorCode::InvalidOperation, message); });
        return;
    }
    Log::Info(Str("Network: the room is on ", address, "; moving there"));
    link = std::move(next);  // the lobby's connection closes quietly: the player sees one flow
    endpoint = address;
    redirectToken = token;
    redirecting = true;
    moved = true;
    connectStarted = std::chrono::steady_clock::now();
}

// Refused (or unanswered) where the room's process was: any process serves the lobby, so
// the player is back in it there, without a second "joined the lobby".
void NetworkClient::BackToLobbyAfterMove() {
    if (!moved) return;
    moved = false;
    quietLobbyJoin = true;
    Send(Encode(ClientMessage(wire::JoinLobby{})));
}

void NetworkClient::Closed(DisconnectCause cause) {
    link.reset();
    holding = false;
    redirecting = false;
    if (room) ClearRoom(true);
    current = ClientState::Disconnected;
    lastCause = cause;
    Log::Info(Str("Network: disconnected (", DisconnectCauseName(cause), ")"));
    Notify([&](NetworkCallbacks& c) { c.OnDisconnected(cause); });
}

void NetworkClient::ClearRoom(bool notify) {
    // Our copies of networked objects go with the room; scene views stay with their scene.
    std::vector<Ref<GameObject>> doomed;
    for (auto& [id, v] : views)
        if (v && v->instantiated)
            doomed.emplace_back(v->spawnedRoot ? v->spawnedRoot.Get() : &v->gameObject());
    for (auto& g : doomed)
        if (g) rt.Destroy(g.Get());
    std::erase_if(views, [](const auto& e) { return !e.second || e.second->instantiated; });
    room.reset();
    localActor = 0;
    viewBlocks.clear();
    viewIdsRequested = false;
    sceneViewOwners.clear();
    if (current != ClientState::Disconnecting && current != ClientState::Disconnected)
        current = ClientState::ConnectedToMaster;
    if (notify) Notify([](NetworkCallbacks& c) { c.OnLeftRoom(); });
}

void NetworkClient::Handle(Incoming& in) {
    if (in.closed) {
        Closed(in.cause);
        return;
    }
    if (current == ClientState::Disconnecting || current == ClientState::Disconnected) return;
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Welcome>) {
                if (redirecting) {  // greeted by the room's process: the request is on its way
                    redirecting = false;
                    return;
                }
                current = ClientState::ConnectedToMaster;
                Notify([](NetworkCallbacks& c) { c.OnConnectedToMaster(); });
            } else if constexpr (std::is_same_v<M, LobbyJoined>) {
                rooms.clear();  // the full list follows; rooms that went while we were away are gone
                if (current == ClientState::Joining)
                    joinReturnState = ClientState::InLobby;
                else
                    current = ClientState::InLobby;
                if (std::exchange(quietLobbyJoin, false)) return;
                Notify([](NetworkCallbacks& c) { c.OnJoinedLobby(); });
            } else if constexpr (std::is_same_v<M, RoomList>) {
                for (const RoomInfo& r : m.rooms) {
                    auto it = std::find_if(rooms.begin(), rooms.end(),
                                           [&](const RoomInfo& x) { return x.name == r.name; });
                    if (r.removedFromList) {
                        if (it != rooms.end()) rooms.erase(it);
                    } else if (it != rooms.end()) {
                        *it = r;
                    } else {
                        rooms.push_back(r);
                    }
                }
                Notify([&](NetworkCallbacks& c) { c.OnRoomListUpdate(m.rooms); });
            } else if constexpr (std::is_same_v<M, JoinedRoom>) {
                room = std::move(m.room);
                localActor = m.localActor;
                for (auto& p : room->players) {
                    p.isLocal = p.actorNumber == localActor;
                    p.isMasterClient = p.actorNumber == room->masterClient;
                }
                pendingPlayerProperties.clear();
                viewBlocks = {{m.viewIdFirst, m.viewIdFirst + m.viewIdCount}};
                viewIdsRequested = false;
                current = ClientState::InRoom;
                for (const ObjectRecord& o : m.objects)
                    if (o.templateName.empty()) sceneViewOwners[o.viewId] = o.owner;
                if (m.created) Notify([](NetworkCallbacks& c) { c.OnCreatedRoom(); });
                Notify([](NetworkCallbacks& c) { c.OnJoinedRoom(); });
                for (const ObjectRecord& o : m.objects)
                    if (!o.templateName.empty() && room && !FindView(o.viewId) &&
                        CanPlace(o.templateName, o.position, o.rotation, o.viewId))
                        SpawnRemote(o.templateName, o.position, o.rotation, o.viewId, o.owner, o.creator);
                for (const RpcRecord& call : m.bufferedCalls) {
                    if (!room) break;
                    if (NetworkView* v = FindView(call.viewId))
                        v->Dispatch(RpcCall{call.sender, call.viewId, call.name, call.args});
                    else
                        ++counters.rpcsDropped;
                }
                ApplySceneSync();
            } else if constexpr (std::is_same_v<M, OperationFailed>) {
                if (m.operation == Operation::CreateRoom || m.operation == Operation::JoinRoom) {
                    JoinAnswered();
                    BackToLobbyAfterMove();
                    Log::Info(Str("Network: ", m.operation == Operation::CreateRoom ? "create" : "join",
                                  " room refused: ", m.message, " (", NetErrorName(m.code), ")"));
                    if (m.operation == Operation::CreateRoom)
                        Notify([&](NetworkCallbacks& c) { c.OnCreateRoomFailed(m.code, m.message); });
                    else
                        Notify([&](NetworkCallbacks& c) { c.OnJoinRoomFailed(m.code, m.message); });
                } else {
                    Log::Warning(
                        Str("Network: the server refused: ", m.message, " (", NetErrorName(m.code), ")"));
                }
            } else if constexpr (std::is_same_v<M, LeftRoom>) {
                ClearRoom(true);
            } else if constexpr (std::is_same_v<M, PlayerJoined>) {
                if (!room) return;
                NetPlayer p = m.player;
                p.isLocal = false;
                p.isMasterClient = p.actorNumber == room->masterClient;
                auto at =
                    std::lower_bound(room->players.begin(), room->players.end(), p.actorNumber,
                                     [](const NetPlayer& a, ActorNumber n) { return a.actorNumber < n; });
                room->players.insert(at, p);
                Notify([&](NetworkCallbacks& c) { c.OnPlayerEnteredRoom(p); });
            } else if constexpr (std::is_same_v<M, PlayerLeft>) {
                if (!room) return;
                auto it = std::find_if(room->players.begin(), room->players.end(),
                                       [&](const NetPlayer& p) { return p.actorNumber == m.actor; });
                if (it == room->players.end()) return;
                NetPlayer gone = *it;
                room->players.erase(it);
                Notify([&](NetworkCallbacks& c) { c.OnPlayerLeftRoom(gone); });
            } else if constexpr (std::is_same_v<M, MasterChanged>) {
                if (!room) return;
                room->masterClient = m.actor;
                for (auto& p : room->players) p.isMasterClient = p.actorNumber == m.actor;
                std::optional<NetPlayer> master = FindPlayer(m.actor);
                if (master) Notify([&](NetworkCallbacks& c) { c.OnMasterClientSwitched(*master); });
            } else if constexpr (std::is_same_v<M, RoomPropertiesChanged>) {
                if (!room) return;
                MergeProperties(room->customProperties, m.properties);
                Notify([&](NetworkCallbacks& c) { c.OnRoomPropertiesUpdate(m.properties); });
                if (m.properties.count(kSceneSyncKey)) ApplySceneSync();
            } else if constexpr (std::is_same_v<M, RoomStateChanged>) {
                if (!room) return;
                room->isOpen = m.isOpen;
                room->isVisible = m.isVisible;
            } else if constexpr (std::is_same_v<M, PlayerPropertiesChanged>) {
                if (!room) return;
                for (auto& p : room->players)
                    if (p.actorNumber == m.actor) {
                        MergeProperties(p.customProperties, m.properties);
                        NetPlayer copy = p;
                        Notify([&](NetworkCallbacks& c) { c.OnPlayerPropertiesUpdate(copy, m.properties); });
                        break;
                    }
            } else if constexpr (std::is_same_v<M, PlayerNickChanged>) {
                if (!room) return;
                for (auto& p : room->players)
                    if (p.actorNumber == m.actor) p.nickName = m.nickName;
            } else if constexpr (std::is_same_v<M, RpcEvent>) {
                NetworkView* v = room ? FindView(m.call.viewId) : nullptr;
                if (!v) {
                    ++counters.rpcsDropped;
                    return;
                }
                v->Dispatch(RpcCall{m.call.sender, m.call.viewId, m.call.name, std::move(m.call.args)});
            } else if constexpr (std::is_same_v<M, Instantiated>) {
                if (!room || FindView(m.object.viewId)) return;
                if (!CanPlace(m.object.templateName, m.object.position, m.object.rotation, m.object.viewId))
                    return;
                SpawnRemote(m.object.templateName, m.object.position, m.object.rotation, m.object.viewId,
                            m.object.owner, m.object.creator);
            } else if constexpr (std::is_same_v<M, Destroyed>) {
                NetworkView* v = FindView(m.viewId);
                if (!v || !v->instantiated) return;
                GameObject* root = v->spawnedRoot ? v->spawnedRoot.Get() : &v->gameObject();
                views.erase(m.viewId);
                rt.Destroy(root);
            } else if constexpr (std::is_same_v<M, OwnershipChanged>) {
                NetworkView* v = FindView(m.viewId);
                if (v && v->instantiated) v->ownerActor = m.owner;
                if (m.viewId < kFirstAllocatedViewId) {
                    if (m.owner == 0)
                        sceneViewOwners.erase(m.viewId);
                    else
                        sceneViewOwners[m.viewId] = m.owner;
                }
                if (v) v->anyReceived = false;  // the new owner numbers its stream afresh
            } else if constexpr (std::is_same_v<M, ViewIds>) {
                if (m.count > 0 && m.first <= INT32_MAX - m.count)
                    viewBlocks.emplace_back(m.first, m.first + m.count);
                viewIdsRequested = false;
            } else if constexpr (std::is_same_v<M, Redirect>) {
                Redirected(m.address, m.token, m.operation == Operation::CreateRoom);
            } else if constexpr (std::is_same_v<M, StreamIn>) {
                NetworkView* v = room ? FindView(m.viewId) : nullptr;
                ActorNumber owner = v ? ViewOwner(*v) : -1;
                if (v && owner == 0) owner = room->masterClient;
                bool stale =
                    v && v->anyReceived && static_cast<int32_t>(m.sequence - v->receivedSequence) <= 0;
                if (!v || owner != m.sender || m.sender == localActor || stale) {
                    ++counters.streamsDropped;
                    return;
                }
                v->receivedSequence = m.sequence;
                v->anyReceived = true;
                v->lastReceived = rt.time().unscaledTime;
                NetStream stream(m.payload.data(), m.payload.size());
                v->ReadStream(stream);
                ++counters.streamsReceived;
            }
        },
        in.message);
}

// ---------------------------------------------------------------- views

bool NetworkView::isSceneView() const {
    return !instantiated;
}

ActorNumber NetworkView::ownerActorNumber() const {
    return client ? client->ViewOwner(*this) : ownerActor;
}

bool NetworkView::isMine() const {
    return client && client->ViewIsMine(*this);
}

std::optional<NetPlayer> NetworkView::owner() const {
    if (!client) return std::nullopt;
    ActorNumber a = ownerActorNumber();
    if (a == 0 && client->currentRoom()) a = client->currentRoom()->masterClient;
    return client->FindPlayer(a);
}

void NetworkView::TransferOwnership(ActorNumber newOwner) {
    if (client) client->SendOwnership(*this, newOwner);
}

bool NetworkView::SendRpc(const std::string& name, RpcTarget target, std::vector<NetValue> args) {
    if (!client) client = NetworkClient::Of(runtime());
    if (!client) {
        Log::Warning(Str("Network: remote call \"", name, "\" not sent: no networking client"));
        return false;
    }
    if (!client->FindView(viewId)) client->RegisterView(*this);
    return client->SendViewRpc(*this, name, target, std::move(args));
}

void NetworkView::RegisterRpc(const std::string& name, RpcHandler handler, const Behaviour* owner) {
    Handler h;
    h.fn = std::move(handler);
    h.hasOwner = owner != nullptr;
    h.owner = Ref<const Behaviour>(owner);
    handlers[name] = std::move(h);
}

void NetworkView::UnregisterRpc(const std::string& name) {
    auto it = handlers.find(name);
    if (it != handlers.end()) handlers.erase(it);
}

void NetworkView::Dispatch(const RpcCall& call) {
    auto it = handlers.find(call.name);
    if (it == handlers.end() || (it->second.hasOwner && !it->second.owner)) {
        if (client) ++client->counters.rpcsDropped;
        Log::Debug(Str("Network: no handler for remote call \"", call.name, "\" on view ", viewId));
        return;
    }
    RpcHandler fn = it->second.fn;  // the handler may register or remove handlers
    const RpcCall* outer = current;
    current = &call;
    fn(call);
    current = outer;
}

void NetworkView::CollectObserved() {
    observedCollected = true;
    if (!observed.empty()) return;
    for (auto& b : gameObject().Behaviours())
        if (dynamic_cast<INetworkObserved*>(b.get())) observed.push_back(b.get());
}

void NetworkView::WriteStream(NetStream& stream) {
    if (!observedCollected) CollectObserved();
    for (Behaviour* b : observed)
        if (auto* o = dynamic_cast<INetworkObserved*>(b)) o->OnSerializeView(stream, true);
}

void NetworkView::ReadStream(NetStream& stream) {
    if (!observedCollected) CollectObserved();
    for (Behaviour* b : observed)
        if (auto* o = dynamic_cast<INetworkObserved*>(b)) o->OnSerializeView(stream, false);
}

void NetworkView::Awake() {
    client = NetworkClient::Of(runtime());
    if (!client) return;
    if (client->instantiating && !client->instantiating->claimed) {
        auto& ctx = *client->instantiating;
        ctx.claimed = true;
        viewId = ctx.viewId;
        ownerActor = ctx.owner;
        creator = ctx.creator;
        instantiated = true;
    }
    client->RegisterView(*this);
}

void NetworkView::OnDestroy() {
    if (client) client->UnregisterView(*this);
}

// ---------------------------------------------------------------- installation

NetworkClient& InstallNetworking(Runtime& runtime, const std::string& serverOption,
                                 NetworkSettings settings) {
    std::string chosen = settings.serverAddress;
    std::string host;
    uint16_t port = 0;
    bool clear = serverOption == "local";
    bool valid = !serverOption.empty() && !clear && ParseServerAddress(serverOption, host, port);
    if (!serverOption.empty() && !clear && !valid)
        Log::Error(
            Str("Network: --server \"", serverOption, "\" is not HOST:PORT; keeping the saved setting"));
    if (runtime.HasPreferences()) {
        Preferences& prefs = runtime.prefs();
        if (clear) prefs.SetString(kServerPreferenceKey, "");
        if (valid) prefs.SetString(kServerPreferenceKey, serverOption);
        chosen = prefs.GetString(kServerPreferenceKey);
    } else if (valid) {
        chosen = serverOption;
    } else if (clear) {
        chosen.clear();
    }
    settings.serverAddress = chosen;
    Log::Info(chosen.empty() ? std::string("Network: online play hosts its own room server on loopback")
                             : Str("Network: online play uses the room server at ", chosen));
    auto client = std::make_unique<NetworkClient>(runtime, std::move(settings));
    NetworkClient& ref = *client;
    runtime.AddSystem(std::move(client));
    return ref;
}

}  // namespace wm
