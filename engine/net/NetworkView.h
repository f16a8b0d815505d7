// A network view: gives an object one identity on every peer of a room, so that remote
// calls and streams reach each peer's copy of it. Scene objects present on every peer
// (a room screen, a race director) carry views with fixed numbers below 1000 set by
// content; objects created over the network get their number from the server.
//
// Remote-call handlers are registered by name on the view; each peer runs the handler of
// the same name on its own copy. Typed handlers check the arguments' types and count:
//
//     view->RegisterRpc("StartRace", this, &PlayerListDisplay::StartRace);  // void StartRace(std::string)
//     view->RPC("StartRace", RpcTarget::All, std::string("track3"));
//
// Behaviours on the view's object that implement INetworkObserved are its stream: the
// owner writes them at the client's send rate, the other peers read them in the same order.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Log.h"
#include "engine/net/NetStream.h"
#include "engine/net/NetTypes.h"

namespace wm {

class NetworkClient;

class INetworkObserved {
  public:
    virtual ~INetworkObserved() = default;
    // Writing: put this object's state into the stream. Reading: take it back, same order.
    virtual void OnSerializeView(NetStream& stream, bool writing) = 0;
};

// The remote call being handled: who sent it, with what.
struct RpcCall {
    ActorNumber sender = 0;
    int viewId = 0;
    std::string name;
    std::vector<NetValue> args;
};

namespace detail {
template <class T>
std::optional<T> FromNet(const NetValue& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>)
        return v.AsBool();
    else if constexpr (std::is_same_v<D, float>)
        return v.AsFloat();
    else if constexpr (std::is_integral_v<D>) {
        auto i = v.AsInt();
        return i ? std::optional<T>(static_cast<D>(*i)) : std::nullopt;
    } else if constexpr (std::is_same_v<D, std::string>)
        return v.AsString();
    else
        static_assert(sizeof(D) == 0, "remote-call arguments are int, float, bool or string");
}
inline NetValue ToNet(int v) {
    return NetValue(static_cast<int32_t>(v));
}
inline NetValue ToNet(float v) {
    return NetValue(v);
}
inline NetValue ToNet(double v) {
    return NetValue(static_cast<float>(v));
}
inline NetValue ToNet(bool v) {
    return NetValue(v);
}
inline NetValue ToNet(const std::string& v) {
    return NetValue(v);
}
inline NetValue ToNet(const char* v) {
    return NetValue(v);
}
inline NetValue ToNet(const NetValue& v) {
    return v;
}
}  // namespace detail

class NetworkView : public Behaviour {
  public:
    // Scene views: set by content before the object awakes. Networked objects: from the server.
    int viewId = 0;
    // Behaviours written to and read from the stream, in order. Empty: every behaviour on
    // this object that implements INetworkObserved, in attachment order, found at the first update.
    std::vector<Behaviour*> observed;

    int ViewId() const { return viewId; }
    bool isSceneView() const;
    ActorNumber ownerActorNumber() const;
    ActorNumber creatorActorNumber() const { return creator; }
    // This peer controls the object: it owns it, or it is a scene view and this peer is the master.
    bool isMine() const;
    std::optional<NetPlayer> owner() const;
    // Hands the object to another player (owner or master only; the server checks).
    void TransferOwnership(ActorNumber newOwner);
    void TransferOwnership(const NetPlayer& player) { TransferOwnership(player.actorNumber); }

    // Sends a remote call through this view.
    template <class... Args>
    bool RPC(const std::string& name, RpcTarget target, const Args&... args) {
        return SendRpc(name, target, std::vector<NetValue>{detail::ToNet(args)...});
    }
    bool SendRpc(const std::string& name, RpcTarget target, std::vector<NetValue> args);

    using RpcHandler = std::function<void(const RpcCall&)>;
    // Raw handler: sees every argument as sent.
    void RegisterRpc(const std::string& name, RpcHandler handler, const Behaviour* owner = nullptr);
    // Typed handler on a behaviour: runs only while the behaviour exists and the arguments fit.
    template <class B, class... P>
    void RegisterRpc(const std::string& name, B* behaviour, void (B::*method)(P...)) {
        RegisterRpc(
            name,
            [behaviour, method, name](const RpcCall& call) {
                if (call.args.size() != sizeof...(P)) {
                    Log::Warning(Str("Remote call \"", name, "\" came with ", call.args.size(),
                                     " arguments, not ", sizeof...(P)));
                    return;
                }
                Invoke<B, P...>(behaviour, method, call, std::index_sequence_for<P...>{});
            },
            behaviour);
    }
    void UnregisterRpc(const std::string& name);
    // The call being handled, valid inside a handler.
    const RpcCall* currentCall() const { return current; }

    // Time (unscaled seconds) the last stream update arrived, or -1.
    double lastStreamTime() const { return lastReceived; }

    void Awake() override;
    void OnDestroy() override;

  private:
    friend class NetworkClient;
    template <class B, class... P, size_t... I>
    static void Invoke(B* behaviour, void (B::*method)(P...), const RpcCall& call,
                       std::index_sequence<I...>) {
        std::tuple<std::optional<std::decay_t<P>>...> values{
            detail::FromNet<std::decay_t<P>>(call.args[I])...};
        bool ok = (std::get<I>(values).has_value() && ...);
        if (!ok) {
            Log::Warning(Str("Remote call \"", call.name, "\" came with arguments of the wrong type"));
            return;
        }
        (behaviour->*method)(*std::get<I>(values)...);
    }
    void Dispatch(const RpcCall& call);
    void WriteStream(NetStream& stream);
    void ReadStream(NetStream& stream);
    void CollectObserved();

    struct Handler {
        RpcHandler fn;
        Ref<const Behaviour> owner;
        bool hasOwner = false;
    };
    std::map<std::string, Handler, std::less<>> handlers;
    NetworkClient* client = nullptr;
    ActorNumber ownerActor = 0;
    ActorNumber creator = 0;
    bool instantiated = false;    // made over the network (not a scene view)
    Ref<GameObject> spawnedRoot;  // the object tree Instantiate made, destroyed with the view
    bool observedCollected = false;
    uint32_t sendSequence = 0;
    uint32_t receivedSequence = 0;
    bool anyReceived = false;
    double lastReceived = -1;
    const RpcCall* current = nullptr;
};

}  // namespace wm
