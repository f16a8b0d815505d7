// The networking client; see NetworkClient.h. This file holds connecting, the state
// queries, the requests a game makes and the frame; beside it are NetworkClientLinks.cpp
// (ENet and offline links), NetworkClientMessages.cpp (what each server message does),
// NetworkClientObjects.cpp (views, networked objects, scenes) and NetworkView.cpp.
//
// Packets are read at the start of each frame, decoded at once (garbage is counted and
// dropped) and queued; the queue is then dispatched in order unless a scene load through
// the client is holding it. Local state (room, players, properties) changes as each
// message is dispatched, so callbacks always see the state their message made.
#include "engine/net/NetworkClient.h"

#include <algorithm>
#include <span>
#include <utility>

#include "engine/core/Log.h"
#include "engine/net/NetworkClientInternal.h"
#include "engine/net/NetworkView.h"
#include "engine/net/Protocol.h"
#include "engine/net/RoomServer.h"
#include "engine/prefs/Preferences.h"

namespace wm {

using namespace wire;

// Drives one connection to a room server as a state machine around `current`. The link reports
// through LinkConnected, LinkPacket and LinkClosed; messages and closings share one inbox, so they
// take effect in arrival order. Requests check the state, send an encoded message and mostly
// return at once: true means asked, not granted. Redirected can swap the link in the middle of a
// create or join and replay the saved request on the new server. BeginFrame must run before the
// game reads network state, and EndFrame after it has written its own.
bool ParseServerAddress(const std::string& text, std::string& host, uint16_t& port) {
    size_t colon = text.rfind(':');
    // The last colon splits the text, and both sides must be non-empty. The port has at most five
    // characters: in "h:123456" the colon is at 1 and 1 + 6 < 8, so it is refused. Five digits
    // give at most 99999, which cannot overflow `p`.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || colon + 6 < text.size())
        return false;
    uint32_t p = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        p = p * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (p == 0 || p > 65535) return false;
    // The outputs are written only once everything has passed, so a refused text leaves the
    // caller's values alone.
    host = text.substr(0, colon);
    port = static_cast<uint16_t>(p);
    return true;
}

// ---------------------------------------------------------------- client

NetworkClient::NetworkClient(Runtime& runtime, NetworkSettings settings)
    : rt(runtime), config(std::move(settings)) {}

// The link goes before the server it may be connected to. Neither Closed nor Disconnect stops
// `hosted`, so a later connect can use it again.
NetworkClient::~NetworkClient() {
    link.reset();
    if (hosted) hosted->Stop();
}

// The mode decides which kind of link ConnectUsingSettings makes, so it cannot change under a link
// already in use.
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
    // Before the connection is up nothing needs sending: LinkConnected puts the current name into
    // its Hello.
    if (link && isConnected()) Send(Encode(ClientMessage(wire::SetNickName{nick})));
    if (room)
        for (auto& p : room->players)
            if (p.actorNumber == localActor) p.nickName = nick;
}

// True means only that an attempt has begun; its end shows later through the link's reports or the
// timeout in Poll. On false no callback is called.
bool NetworkClient::ConnectUsingSettings() {
    if (current == ClientState::Disconnecting) {
        link.reset();  // a new connection replaces one that is still saying goodbye
        inbox.clear();
        current = ClientState::Disconnected;
    }
    if (current != ClientState::Disconnected) return false;
    // A closing left over from an earlier link would otherwise be dispatched as the end of the new
    // connection.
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
                // The client's own list of master-only calls replaces whatever the hosted rules
                // carried.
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
            // The running server is asked for its port; the configured one serves only when this
            // client does not host.
            port = hosted ? hosted->port() : config.hostedPort;
        } else if (!ParseServerAddress(config.serverAddress, hostName, port)) {
            Log::Error(Str("Network: the server address \"", config.serverAddress, "\" is not HOST:PORT"));
            return false;
        }
        auto enetLink = std::make_unique<EnetLink>();
        std::string error;
        // The link is stored only after it has opened, so a failure leaves the client Disconnected
        // with no link.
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

// Hello introduces the client on every new connection. After a move the token must follow it and
// precede the replayed request, so that the server knows the reservation by the time the create or
// join arrives.
void NetworkClient::LinkConnected() {
    Send(Encode(ClientMessage(Hello{version, nick})));
    if (redirecting) {
        Send(Encode(ClientMessage(Reservation{redirectToken})));
        Send(lastRequest);
    }
}

// The room server sends a tick's messages for us as one batch; each is taken as if it had
// come alone. A batch whose framing does not fit counts as one piece of garbage.
void NetworkClient::LinkPacket(const uint8_t* data, size_t size) {
    // A batch of five good messages adds one to packetsIn, one to batchesIn and five to
    // messagesIn. A batch that cannot be split adds one each to packetsIn, messagesIn and
    // malformed, and none of its messages is queued.
    ++counters.packetsIn;
    if (!IsBatch(data, size)) {
        LinkMessage(data, size);
        return;
    }
    std::vector<std::span<const uint8_t>> messages;
    if (!SplitBatch(data, size, messages)) {
        ++counters.messagesIn;
        Garbage(size);
        return;
    }
    ++counters.batchesIn;
    for (std::span<const uint8_t> m : messages) LinkMessage(m.data(), m.size());
}

void NetworkClient::LinkMessage(const uint8_t* data, size_t size) {
    ++counters.messagesIn;
    std::optional<ServerMessage> m = DecodeServerMessage(data, size);
    if (!m) {
        Garbage(size);
        return;
    }
    Incoming in;
    in.message = std::move(*m);
    inbox.push_back(std::move(in));
}

void NetworkClient::Garbage(size_t size) {
    ++counters.malformed;
    // Only the first three are logged, so a noisy server cannot flood the log. `serverGarbage`
    // restarts with each ConnectUsingSettings, while the malformed counter runs on.
    if (++serverGarbage <= 3) Log::Warning(Str("Network: dropped a malformed message of ", size, " bytes"));
    // Equality makes the close happen once, as the count passes the limit. A limit of 0 never
    // matches, because the count is at least 1 here.
    if (serverGarbage == config.malformedLimit) {
        Log::Warning("Network: the server keeps sending garbage; disconnecting");
        if (link) link->Close(*this);
    }
}

// Queued rather than acted on, so messages that came before the closing are still dispatched
// first.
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
    // Actor 0 means nobody and is also the room's default master, so without the zero test an
    // unnumbered client could take itself for master.
    return room && localActor != 0 && room->masterClient == localActor;
}

NetPlayer NetworkClient::localPlayer() const {
    if (room)
        for (auto& p : room->players)
            if (p.actorNumber == localActor) return p;
    // Outside a room a stand-alone player is made up: actor number 0, with the properties that the
    // next create or join will carry.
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

// Without a link the packet is silently dropped, so callers need not check first.
void NetworkClient::Send(const std::vector<uint8_t>& packet, bool stream) {
    if (link) link->Send(packet, stream);
}

// ---------------------------------------------------------------- operations

bool NetworkClient::JoinLobby() {
    if (!isConnected() || current == ClientState::Joining || current == ClientState::InLobby) return false;
    if (inRoom() && current != ClientState::Leaving) return false;
    Send(Encode(ClientMessage(wire::JoinLobby{})));
    // While a leave is under way the request goes out behind it, but the state stays Leaving.
    if (current != ClientState::Leaving) current = ClientState::JoiningLobby;
    return true;
}

bool NetworkClient::CreateRoom(const std::string& name, const RoomOptions& options) {
    if (!isConnected() || inRoom() || current == ClientState::Joining || current == ClientState::Leaving)
        return false;
    // The encoded bytes are kept because a move to another server sends exactly this request again
    // from LinkConnected.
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

// Saves what the end of the attempt needs: the state to fall back to, which failure callback
// applies, and the start time that CheckJoinTimeout measures from.
void NetworkClient::StartJoining(bool create, const std::string& name) {
    // A refusal leaves the client where it asked from: the server keeps it in the lobby.
    joinReturnState = current == ClientState::JoiningLobby ? ClientState::InLobby : current;
    joinIsCreate = create;
    joinName = name;
    joinStarted = std::chrono::steady_clock::now();
    current = ClientState::Joining;
}

// Does nothing in any other state, so an answer that comes late cannot throw the client out of
// where it has got to since.
void NetworkClient::JoinAnswered() {
    if (current == ClientState::Joining) current = joinReturnState;
}

// The room's data stays in place after the request; only the state changes here. A second call
// finds Leaving and returns false.
bool NetworkClient::LeaveRoom(bool becomeInactive) {
    if (!inRoom() || current != ClientState::InRoom) return false;
    Send(Encode(ClientMessage(wire::LeaveRoom{becomeInactive})));
    current = ClientState::Leaving;
    return true;
}

void NetworkClient::Disconnect() {
    if (!link || current == ClientState::Disconnected || current == ClientState::Disconnecting) return;
    // Set before Close, which is handed this client. ClearRoom also respects this state and does
    // not turn it back into ConnectedToMaster.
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

// Only the master merges the changes at once; for anyone else the local table stays as it was when
// this returns.
bool NetworkClient::SetRoomProperties(const NetProperties& changes) {
    if (!inRoom() || changes.empty()) return false;
    Send(Encode(ClientMessage(wire::SetRoomProperties{changes})));
    if (isMasterClient()) MergeProperties(room->customProperties, changes);  // the server will agree
    return true;
}

bool NetworkClient::SetRoomState(bool isOpen, bool isVisible) {
    if (!inRoom()) return false;
    // The local room's flags are not touched here, even for the master.
    Send(Encode(ClientMessage(wire::SetRoomState{isOpen, isVisible})));
    return true;
}

// Outside a room the changes gather in pendingPlayerProperties and travel with the next create or
// join. Inside one they are shown locally at once and sent, but not added to the pending table.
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

// Null and repeated targets are ignored, so a listener registered twice still hears each event
// once.
void NetworkClient::AddCallbackTarget(NetworkCallbacks* target) {
    if (target && std::find(listeners.begin(), listeners.end(), target) == listeners.end())
        listeners.push_back(target);
}

void NetworkClient::RemoveCallbackTarget(NetworkCallbacks* target) {
    std::erase(listeners, target);
}

// ---------------------------------------------------------------- frame

void NetworkClient::BeginFrame() {
    // Poll fills the inbox that Dispatch empties, so a connect timeout found in Poll reaches the
    // callbacks in the same frame.
    Poll();
    Dispatch();
    CheckJoinTimeout();
}

// A joinTimeoutMs of 0 or less turns the timeout off. JoinAnswered leaves the Joining state, so
// one attempt reports at most one timeout.
void NetworkClient::CheckJoinTimeout() {
    // After the dispatch: an answer that came with this frame's messages is not a timeout.
    if (current == ClientState::Joining && config.joinTimeoutMs > 0 &&
        std::chrono::steady_clock::now() - joinStarted > std::chrono::milliseconds(config.joinTimeoutMs)) {
        // The answer may still come; a late "joined" is taken as it comes.
        JoinAnswered();
        // After a move the client is on a server whose lobby it has not joined, so the restored
        // state has to be made true there.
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
    // During this call packets are only decoded and queued. Handlers that replace or drop the
    // link, such as Redirected and Closed, run from Dispatch and so never destroy the link while
    // it is polling.
    link->Poll(*this);
    // A move keeps the state at Joining, so `redirecting` has to be tested as well for the new
    // connection to time out.
    if (current == ClientState::Connecting || redirecting) {
        auto waited = std::chrono::steady_clock::now() - connectStarted;
        if (waited > std::chrono::milliseconds(config.connectTimeoutMs)) {
            Log::Warning(Str("Network: no answer from ", endpoint));
            link.reset();
            // Cleared before LinkClosed, which queues the closing; the other way round the closing
            // would be lost and the client would stay in its waiting state.
            inbox.clear();
            LinkClosed(DisconnectCause::ServerUnreachable);
        }
    }
}

void NetworkClient::Dispatch() {
    while (!inbox.empty()) {
        // Tested before each message, not once a frame, because handling one message may start a
        // scene load that the following ones must wait for.
        if (holding) {
            // The expected load must have happened, none may be pending, and a whole frame must
            // have passed since: after a load in frame 10 the queue moves again in frame 12.
            bool loaded = rt.sceneLoadCount() >= holdLoadCount && !rt.sceneLoadPending() &&
                          rt.time().frameCount > rt.sceneLoadFrame() + 1;
            if (!loaded) return;
            holding = false;
        }
        // Taken out of the queue before it is handled, since a callback may connect anew and clear
        // the inbox.
        Incoming in = std::move(inbox.front());
        inbox.pop_front();
        Handle(in);
    }
    // Ends a hold when no message is waiting that would end it in the loop.
    if (holding && !rt.sceneLoadPending() && rt.time().frameCount > rt.sceneLoadFrame() + 1) holding = false;
}

// Streams are queued first so that this frame's flush carries them.
void NetworkClient::EndFrame() {
    SendStreams();
    if (link) link->Flush();
}

void NetworkClient::SendStreams() {
    if (!inRoom() || !link || config.sendRate <= 0) return;
    double now = rt.time().unscaledTime;
    // At a sendRate of 10 the streams go out every 0.1 s; the small allowance keeps rounding from
    // delaying a send by a whole frame. Unscaled time keeps the rate steady when the game slows or
    // pauses its clock.
    if (now - lastStreamSend < 1.0 / config.sendRate - 1e-6) return;
    // Counted from now, not from when the send was due, so a long frame is not followed by a burst
    // to catch up.
    lastStreamSend = now;
    // The views are gathered first because writing a stream could add or remove some, which would
    // upset a walk over the map. The second null test skips a view that has gone by then.
    std::vector<Ref<NetworkView>> mine;
    for (auto& [id, v] : views)
        if (v && v->isActiveAndEnabled() && ViewIsMine(*v)) mine.push_back(v);
    for (auto& v : mine) {
        if (!v) continue;
        NetStream stream;
        v->WriteStream(stream);
        // A view that wrote nothing sends nothing, and its sequence number, raised on the next
        // line, stays put.
        if (stream.count() == 0) continue;
        StreamOut out{v->viewId, ++v->sendSequence, stream.bytes()};
        Send(Encode(ClientMessage(std::move(out))), true);
        ++counters.streamsSent;
    }
}

void NetworkClient::Redirected(const std::string& address, const std::string& token, bool create) {
    // A move makes sense only while a request is open, and there must be saved bytes to send
    // again.
    if (current != ClientState::Joining || lastRequest.empty()) {
        Log::Warning(Str("Network: ignored a move to ", address, " outside a create or join"));
        return;
    }
    std::string hostName, error;
    uint16_t port = 0;
    // The new link is opened beside the old one. If the address is bad or opening fails, the old
    // connection is still there, and the client falls back to ConnectedToMaster on it.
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
    // `redirecting` makes LinkConnected present the token and repeat the request; `moved` lets a
    // refusal lead back to a lobby. The state stays Joining throughout.
    redirecting = true;
    moved = true;
    // Only the connect clock restarts. The join clock keeps running, so joinTimeoutMs covers the
    // time spent on both servers.
    connectStarted = std::chrono::steady_clock::now();
}

// Refused (or unanswered) where the room's process was: any process serves the lobby, so
// the player is back in it there, without a second "joined the lobby".
void NetworkClient::BackToLobbyAfterMove() {
    // Clearing the flag makes one move cause at most one silent lobby request.
    if (!moved) return;
    moved = false;
    quietLobbyJoin = true;
    Send(Encode(ClientMessage(wire::JoinLobby{})));
}

void NetworkClient::Closed(DisconnectCause cause) {
    link.reset();
    holding = false;
    redirecting = false;
    // Must come before the state is set, because ClearRoom may set ConnectedToMaster. It also
    // makes listeners hear OnLeftRoom before OnDisconnected.
    if (room) ClearRoom(true);
    current = ClientState::Disconnected;
    lastCause = cause;
    Log::Info(Str("Network: disconnected (", DisconnectCauseName(cause), ")"));
    if (cause == DisconnectCause::IncompatibleProtocol)
        Log::Warning(Str("Network: the room server at ", endpoint,
                         " speaks another version of the protocol than this game (wire version ",
                         int(kWireVersion), "); the game and the server must come from the same release"));
    // Comes last, when the client is fully Disconnected, so a listener may call
    // ConnectUsingSettings right from the callback.
    Notify([&](NetworkCallbacks& c) { c.OnDisconnected(cause); });
}

void NetworkClient::ClearRoom(bool notify) {
    // Our copies of networked objects go with the room; scene views stay with their scene.
    std::vector<Ref<GameObject>> doomed;
    // The objects are collected before any is destroyed, so destruction cannot disturb the walk
    // over `views`. A view with a spawned root takes down that whole root, not just its own
    // object.
    for (auto& [id, v] : views)
        if (v && v->instantiated)
            doomed.emplace_back(v->spawnedRoot ? v->spawnedRoot.Get() : &v->gameObject());
    for (auto& g : doomed)
        if (g) rt.Destroy(g.Get());
    std::erase_if(views, [](const auto& e) { return !e.second || e.second->instantiated; });
    room.reset();
    localActor = 0;
    // View ids belong to the room that gave them out, so the next room starts with none and has to
    // be asked again.
    viewBlocks.clear();
    viewIdsRequested = false;
    sceneViewOwners.clear();
    if (current != ClientState::Disconnecting && current != ClientState::Disconnected)
        current = ClientState::ConnectedToMaster;
    // Listeners are told after the clean-up, so in OnLeftRoom the client no longer has a room or
    // an actor number.
    if (notify) Notify([](NetworkCallbacks& c) { c.OnLeftRoom(); });
}

// ---------------------------------------------------------------- installation

NetworkClient& InstallNetworking(Runtime& runtime, const std::string& serverOption,
                                 NetworkSettings settings) {
    // With preferences, a valid option is saved, "local" saves an empty address, and the stored
    // value then decides, replacing the one in `settings`. Without them a valid option wins,
    // "local" empties the address, and otherwise the settings stand.
    std::string chosen = settings.serverAddress;
    std::string host;
    uint16_t port = 0;
    bool clear = serverOption == "local";
    // Parsed only to check the form; the address is kept as text and parsed again when connecting.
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
    // Taken before ownership passes to the runtime; moving the unique_ptr does not move the
    // client, so the reference stays good while the runtime keeps it.
    NetworkClient& ref = *client;
    runtime.AddSystem(std::move(client));
    return ref;
}

}  // namespace wm
