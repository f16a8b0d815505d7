// Network views; see NetworkView.h. A view asks its client for what the room knows
// (owner, master); the client keeps the view table.
#include "engine/net/NetworkView.h"

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"

namespace wm {

bool NetworkView::isSceneView() const {
    return !instantiated;
}

// Without a client the view answers from its own field. For a scene view, 0 means that no player
// was given ownership; owner() turns that into the master client.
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
    // The view may have awoken before a client existed, so the client is looked up again here, and
    // the view is registered if the table does not know its number.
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
    // An owner that was never given and one that has since been destroyed both leave an empty
    // reference. The flag tells them apart, so a handler without an owner keeps running.
    // Registering a name again replaces its handler.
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
    // A handler may cause another call to be dispatched on this view. Saving the outer call lets
    // currentCall() give the right one again when the inner handler returns.
    const RpcCall* outer = current;
    current = &call;
    fn(call);
    current = outer;
}

void NetworkView::CollectObserved() {
    // The search happens once, even if it finds nothing, so behaviours attached later are not
    // added. A list filled in by content is left as it is.
    observedCollected = true;
    if (!observed.empty()) return;
    for (auto& b : gameObject().Behaviours())
        if (dynamic_cast<INetworkObserved*>(b.get())) observed.push_back(b.get());
}

// Nothing in the stream marks where one behaviour ends, so every peer must walk the same
// behaviours in the same order as ReadStream does.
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
    // Claiming must come before registration below, because it sets the number under which the
    // view enters the table. With no open context, the view keeps its number from content and
    // counts as a scene view.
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

}  // namespace wm
