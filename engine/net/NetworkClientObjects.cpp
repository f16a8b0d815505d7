// The networking client: view numbers, networked creation and destruction, the view
// table, remote calls and ownership sent for views, and scenes loaded for the room.
#include <algorithm>

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkClientInternal.h"
#include "engine/net/NetworkView.h"

namespace wm {

using namespace wire;
using namespace netclient;

// Numbers come from the first block that has any left. With {5, 5} and {20, 23}, three remain; the
// call returns 20 and the second block becomes {21, 23}. A return of 0 means none are left, and
// callers must treat it as failure.
int NetworkClient::NextViewId() {
    int remaining = 0;
    for (auto& [next, end] : viewBlocks) remaining += end - next;
    // More numbers are requested before the last is used, because the answer arrives later through
    // On(ViewIds) and cannot help this call. The flag keeps one request in flight at a time.
    if (remaining < kLowViewIds && !viewIdsRequested && link) {
        viewIdsRequested = true;
        Send(Encode(ClientMessage(RequestViewIds{})));
    }
    for (auto& [next, end] : viewBlocks)
        if (next < end) return next++;
    return 0;
}

// Guards creations that arrive from the server. The tests run in order and the first failure gives
// the reason, so the configured canPlaceCreation hook is asked only about templates that exist and
// finite placements. A refusal is counted in creationsDropped, even once logging has stopped.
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
    // The number and owners reach the new object through this context: NetworkView::Awake reads it
    // while Instantiate runs. The first view to awake claims it, so any other view in the same
    // tree keeps the number it came with.
    instantiating = InstantiateContext{viewId, owner, creator, false};
    GameObject* g = rt.Instantiate(templateName, p, q);
    // The claim must be read before the reset. The reset then keeps views that awake later from
    // taking this identity.
    bool claimed = instantiating->claimed;
    instantiating.reset();
    // A template without a view still yields an object, but one that exists on this peer only.
    if (!claimed) {
        Log::Error(Str("Network: template \"", templateName, "\" has no NetworkView; it is not networked"));
        return g;
    }
    // The view may sit on a child, so the root of the tree is kept for destruction to remove the
    // whole object.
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
    // The object is made here first and announced only if its view is registered. A template
    // without a view is therefore never sent, though its number is spent.
    if (g && FindView(viewId))
        Send(Encode(ClientMessage(wire::Instantiate{viewId, templateName, position, rotation})));
    return g;
}

// A false result does not mean the object survived: one without a view is destroyed here and still
// returns false, because nothing was sent.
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
    // In a room, only the owner or the master client may destroy a view. Outside one the test does
    // not apply, and the object is removed here without a message.
    if (inRoom() && view.ownerActor != localActor && !isMasterClient()) {
        Log::Warning(Str("Network: view ", view.viewId, " belongs to player ", view.ownerActor));
        return false;
    }
    if (inRoom()) Send(Encode(ClientMessage(DestroyView{view.viewId})));
    // The root is picked before anything is removed, since it is read from the view, which goes
    // away with the object.
    GameObject* root = view.spawnedRoot ? view.spawnedRoot.Get() : &view.gameObject();
    views.erase(view.viewId);
    rt.Destroy(root);
    return true;
}

// The table is tried first. On a miss or a dead reference, all network views in the runtime are
// searched, and a hit is cached and tied to this client. A number that no view carries costs a
// full search each time.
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
    // Numbers of 0 or below mean that none was assigned, so such views stay out of the table.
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
    // The entry is removed only if it is dead or points at this view. When two objects shared a
    // number, destroying the older one leaves the newer one registered.
    if (it != views.end() && (!it->second || it->second.Get() == &view)) views.erase(it);
}

// Objects made over the network carry their owner themselves, while scene views look it up in the
// table. An absent entry gives 0, meaning the master client controls the view.
ActorNumber NetworkClient::ViewOwner(const NetworkView& view) const {
    if (view.instantiated) return view.ownerActor;
    auto it = sceneViewOwners.find(view.viewId);
    return it == sceneViewOwners.end() ? 0 : it->second;
}

// Scene view 12 with no recorded owner is the master client's. Once ownership passes to player 3,
// it belongs to player 3 alone, and the master no longer controls it. Outside a room no view is
// ours.
bool NetworkClient::ViewIsMine(const NetworkView& view) const {
    if (!inRoom()) return false;
    ActorNumber owner = ViewOwner(view);
    return owner == 0 ? isMasterClient() : owner == localActor;
}

// True means the call was handed to Send, not that a peer has run it.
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

// This only asks. The local owner changes when the server's OwnershipChanged arrives, so
// ViewIsMine keeps its old answer until then.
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
    // While holding is set, ApplySceneSync returns early, so a scene property that arrives
    // meanwhile does not start another load.
    holding = true;
    holdLoadCount = rt.sceneLoadCount();
    // Only the master client publishes the scene name. Peers that follow it also come through
    // LoadLevel, and would otherwise write the property back.
    if (automaticallySyncScene && isMasterClient()) SetRoomProperties({{kSceneSyncKey, NetValue(sceneName)}});
    return true;
}

void NetworkClient::ApplySceneSync() {
    // The master client is the source of the scene property, so it never follows it.
    if (!automaticallySyncScene || !room || isMasterClient() || holding) return;
    auto it = room->customProperties.find(kSceneSyncKey);
    if (it == room->customProperties.end()) return;
    std::optional<std::string> scene = it->second.AsString();
    // A property that is not a string, names the active scene or names an unknown scene is
    // ignored, so applying the same property twice does not reload the scene.
    if (scene && *scene != rt.activeScene() && rt.HasScene(*scene)) LoadLevel(*scene);
}

}  // namespace wm
