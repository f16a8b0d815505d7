// The game's networking client: one per runtime, a RuntimeSystem polled once per frame
// on the main thread. It connects to a room server (the configured one, or one it hosts
// itself on loopback when none is configured), joins the lobby of its game version,
// creates and joins rooms, replicates room and player properties, relays remote calls
// and streams through network views, creates and destroys objects over the network and
// loads scenes for a room. Everything the server sends is delivered between frames: at
// the start of each frame, callbacks go to every active, enabled behaviour implementing
// NetworkCallbacks (and to registered listeners).
//
// Several clients may live in one process, each in its own runtime; nothing is global.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetTypes.h"
#include "engine/net/RoomService.h"

namespace wm {

class NetworkView;
class RoomServer;

// Implemented by behaviours (or registered listeners) that want the client's callbacks.
class NetworkCallbacks {
  public:
    virtual ~NetworkCallbacks() = default;
    virtual void OnConnectedToMaster() {}  // the server greeted us; lobby and rooms may be used
    virtual void OnJoinedLobby() {}
    virtual void OnRoomListUpdate(const std::vector<RoomInfo>& changedRooms) {}
    virtual void OnCreatedRoom() {}  // before OnJoinedRoom, for the room's creator
    virtual void OnCreateRoomFailed(NetErrorCode code, const std::string& message) {}
    virtual void OnJoinedRoom() {}
    virtual void OnJoinRoomFailed(NetErrorCode code, const std::string& message) {}
    virtual void OnLeftRoom() {}
    virtual void OnPlayerEnteredRoom(const NetPlayer& player) {}
    virtual void OnPlayerLeftRoom(const NetPlayer& player) {}
    virtual void OnMasterClientSwitched(const NetPlayer& newMaster) {}
    virtual void OnRoomPropertiesUpdate(const NetProperties& changed) {}
    virtual void OnPlayerPropertiesUpdate(const NetPlayer& player, const NetProperties& changed) {}
    virtual void OnDisconnected(DisconnectCause cause) {}
};

enum class ClientState {
    Disconnected,       // no connection
    Connecting,         // waiting for the server to answer and greet us
    ConnectedToMaster,  // greeted, in no lobby and no room
    JoiningLobby,       // lobby join requested
    InLobby,            // receiving room-list updates
    Joining,            // create or join requested
    InRoom,             // in a room
    Leaving,            // leave requested
    Disconnecting,      // closing the connection
};

struct NetworkSettings {
    // "HOST:PORT" of the room server; empty: host one in this process on loopback.
    std::string serverAddress;
    uint16_t hostedPort = 27315;  // port of the hosted server (kDefaultServerPort)
    // Calls that the hosted server lets only the master client send.
    std::vector<std::string> masterOnlyCalls;
    // The rest of the hosted server's rules (fixed views, where creations are allowed).
    RoomServiceOptions hostedRules;
    float sendRate = 20;  // stream updates per second of each owned view
    int connectTimeoutMs = 5000;
    // A create or join the server has not answered by then is given up (the failure
    // callback gets NetErrorCode::TimedOut) and the client is back where it asked from.
    int joinTimeoutMs = 10000;
    // Whether another peer's networked creation can be placed in this runtime now (for a
    // game: only in the scenes where such objects belong). Unset: anywhere. Creations of
    // unknown templates or at non-finite poses are dropped in any case.
    std::function<bool(const Runtime&, const std::string& templateName)> canPlaceCreation;
    int malformedLimit = 16;  // garbage messages from the server before we hang up
};

struct NetworkClientStats {
    uint64_t packetsIn = 0;
    uint64_t batchesIn = 0;  // packets that carried several messages
    uint64_t messagesIn = 0;
    uint64_t malformed = 0;  // packets from the server that did not decode
    uint64_t streamsSent = 0;
    uint64_t streamsReceived = 0;
    uint64_t streamsDropped = 0;    // from someone other than the view's owner, out of order, or unknown view
    uint64_t rpcsDropped = 0;       // for a view or handler not present on this peer
    uint64_t creationsDropped = 0;  // other peers' creations this runtime could not place
};

// Parses "HOST:PORT" (a name or IPv4 address, port 1..65535).
bool ParseServerAddress(const std::string& text, std::string& host, uint16_t& port);

class NetworkClient : public RuntimeSystem {
  public:
    NetworkClient(Runtime& runtime, NetworkSettings settings = {});
    ~NetworkClient() override;
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    static NetworkClient* Of(const Runtime& runtime) { return runtime.GetSystem<NetworkClient>(); }

    NetworkSettings& settings() { return config; }
    Runtime& runtime() const { return rt; }

    // ---- going online ----
    bool offlineMode() const { return offline; }
    // Offline: the client plays against a room server of its own with no socket (rooms of one).
    void SetOfflineMode(bool on);
    const std::string& gameVersion() const { return version; }
    void SetGameVersion(std::string v) { version = std::move(v); }
    // Connects with the stored settings; false when a connection is already open or starting.
    bool ConnectUsingSettings();
    // When on, the master's LoadLevel makes every peer in the room load the same scene.
    bool automaticallySyncScene = true;
    const std::string& nickName() const { return nick; }
    void SetNickName(std::string name);

    // ---- lobby and rooms ----
    bool JoinLobby();
    // Every room of the lobby as last listed (room-list updates carry only the changes).
    const std::vector<RoomInfo>& roomList() const { return rooms; }
    // Answers whether the request could be sent.
    bool CreateRoom(const std::string& name, const RoomOptions& options);
    bool JoinRoom(const std::string& name);
    // becomeInactive keeps the place for the room's player time-to-live; with none (our
    // rooms keep none) the player is simply removed.
    bool LeaveRoom(bool becomeInactive = true);
    void Disconnect();
    // Master only: closes that player's connection (their client disconnects).
    bool CloseConnection(const NetPlayer& player);
    bool CloseConnection(ActorNumber actor);

    // ---- state ----
    ClientState state() const { return current; }
    bool isConnected() const;  // greeted by the server (or offline), whatever lobby or room
    bool isConnectedAndReady() const { return isConnected() && current != ClientState::Joining; }
    bool inLobby() const { return current == ClientState::InLobby; }
    bool inRoom() const { return room.has_value(); }
    bool isMasterClient() const;
    NetPlayer localPlayer() const;
    ActorNumber localActorNumber() const { return localActor; }
    std::vector<NetPlayer> playerList() const;  // by actor number, the same order on every peer
    std::optional<NetPlayer> FindPlayer(ActorNumber actor) const;
    const NetRoom* currentRoom() const { return room ? &*room : nullptr; }
    DisconnectCause lastDisconnectCause() const { return lastCause; }
    // The room named by the last create or join request.
    const std::string& requestedRoom() const { return joinName; }
    // Where the client connects (host:port), once connecting.
    const std::string& serverEndpoint() const { return endpoint; }

    // ---- properties (merged, replicated to everyone in the room) ----
    bool SetRoomProperties(const NetProperties& changes);  // master only; the server refuses others
    bool SetRoomState(bool isOpen, bool isVisible);        // master only
    bool SetPlayerProperties(const NetProperties& changes);

    // ---- objects ----
    // Creates the template here at once and on every other peer of the room.
    GameObject* Instantiate(const std::string& templateName, const Vec3& position, const Quat& rotation);
    // Destroys an object made by Instantiate, here and on every peer (owner or master only).
    bool Destroy(GameObject* object);
    bool Destroy(NetworkView& view);
    NetworkView* FindView(int viewId) const;

    // ---- scenes ----
    // Loads a scene for the room; incoming messages wait until the new scene has loaded
    // and started, so they reach its objects.
    bool LoadLevel(const std::string& sceneName);
    bool holdingMessages() const { return holding; }

    // ---- listeners that are not behaviours ----
    void AddCallbackTarget(NetworkCallbacks* target);
    void RemoveCallbackTarget(NetworkCallbacks* target);

    const NetworkClientStats& stats() const { return counters; }
    // The server this client hosts in-process, if any.
    RoomServer* hostedServer() const { return hosted.get(); }

    // RuntimeSystem
    void BeginFrame() override;
    void EndFrame() override;

  private:
    friend class NetworkView;
    struct Link;
    struct EnetLink;
    struct OfflineLink;
    struct Incoming;
    struct InstantiateContext {
        int viewId = 0;
        ActorNumber owner = 0;
        ActorNumber creator = 0;
        bool claimed = false;
    };

    void LinkConnected();
    void LinkPacket(const uint8_t* data, size_t size);
    void LinkMessage(const uint8_t* data, size_t size);
    void Garbage(size_t size);
    void LinkClosed(DisconnectCause cause);
    void Poll();
    void Dispatch();
    void Handle(Incoming& in);
    // One handler for each message the server sends (NetworkClientMessages.cpp).
    void On(wire::Welcome& m);
    void On(wire::LobbyJoined& m);
    void On(wire::RoomList& m);
    void On(wire::JoinedRoom& m);
    void On(wire::OperationFailed& m);
    void On(wire::LeftRoom& m);
    void On(wire::PlayerJoined& m);
    void On(wire::PlayerLeft& m);
    void On(wire::MasterChanged& m);
    void On(wire::RoomPropertiesChanged& m);
    void On(wire::RoomStateChanged& m);
    void On(wire::PlayerPropertiesChanged& m);
    void On(wire::PlayerNickChanged& m);
    void On(wire::RpcEvent& m);
    void On(wire::Instantiated& m);
    void On(wire::Destroyed& m);
    void On(wire::OwnershipChanged& m);
    void On(wire::ViewIds& m);
    void On(wire::Redirect& m);
    void On(wire::StreamIn& m);
    void Send(const std::vector<uint8_t>& packet, bool stream = false);
    void Closed(DisconnectCause cause);
    void ClearRoom(bool notify);
    void SendStreams();
    template <class F>
    void Notify(F&& call);
    int NextViewId();
    GameObject* SpawnRemote(const std::string& templateName, const Vec3& p, const Quat& q, int viewId,
                            ActorNumber owner, ActorNumber creator);
    void RegisterView(NetworkView& view);
    void UnregisterView(NetworkView& view);
    bool ViewIsMine(const NetworkView& view) const;
    ActorNumber ViewOwner(const NetworkView& view) const;
    bool SendViewRpc(NetworkView& view, const std::string& name, RpcTarget target,
                     std::vector<NetValue> args);
    void SendOwnership(NetworkView& view, ActorNumber newOwner);
    void ApplySceneSync();
    void StartJoining(bool create, const std::string& name);
    void JoinAnswered();
    void CheckJoinTimeout();
    bool CanPlace(const std::string& templateName, const Vec3& position, const Quat& rotation, int viewId);
    void Redirected(const std::string& address, const std::string& token, bool create);
    void BackToLobbyAfterMove();

    Runtime& rt;
    NetworkSettings config;
    std::unique_ptr<RoomServer> hosted;
    std::unique_ptr<Link> link;
    ClientState current = ClientState::Disconnected;
    DisconnectCause lastCause = DisconnectCause::None;
    bool offline = false;
    std::string version;
    std::string nick;
    std::string endpoint;
    std::chrono::steady_clock::time_point connectStarted;
    // The create or join in flight: where the client asked from and when.
    ClientState joinReturnState = ClientState::ConnectedToMaster;
    bool joinIsCreate = false;
    std::string joinName;
    std::chrono::steady_clock::time_point joinStarted;
    std::deque<Incoming> inbox;
    int serverGarbage = 0;
    // A create or join that a room-server process sent on to another: the request, repeated
    // there after the hello with the token it handed out.
    std::vector<uint8_t> lastRequest;
    std::string redirectToken;
    bool redirecting = false;
    bool moved = false;           // connected to the process the request was sent on to
    bool quietLobbyJoin = false;  // back in the lobby there after a refusal

    std::vector<RoomInfo> rooms;
    std::optional<NetRoom> room;
    ActorNumber localActor = 0;
    NetProperties pendingPlayerProperties;        // set before joining; sent with the join
    std::vector<std::pair<int, int>> viewBlocks;  // [first, first + count)
    bool viewIdsRequested = false;
    std::map<int, Ref<NetworkView>> views;
    std::map<int, ActorNumber> sceneViewOwners;
    std::optional<InstantiateContext> instantiating;
    double lastStreamSend = -1e9;

    bool holding = false;
    uint64_t holdLoadCount = 0;

    std::vector<NetworkCallbacks*> listeners;
    NetworkClientStats counters;
};

// Adds a NetworkClient to the runtime. `serverOption` is the --server value: when given
// ("HOST:PORT") it is saved in the preference store as "networkServer" and used from then
// on; "local" clears the saved server so the game hosts its own again; empty keeps what
// is saved. Returns the client.
NetworkClient& InstallNetworking(Runtime& runtime, const std::string& serverOption,
                                 NetworkSettings settings = {});

// The preference key that keeps the --server setting.
inline constexpr const char* kServerPreferenceKey = "networkServer";

}  // namespace wm
