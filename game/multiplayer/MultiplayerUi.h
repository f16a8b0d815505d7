// Small helpers shared by the online screens: reaching a named child's behaviour in an
// entry made from a template, stacking entries under their list, and the ready colours.
#pragma once
#include <functional>
#include <string_view>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/net/NetworkClient.h"
#include "engine/ui/Colour.h"

namespace wm::lobbyui {

// The behaviour T on the child (or path) of `root` with that name; null when absent.
template <class T>
T* ChildBehaviour(GameObject& root, std::string_view name) {
    GameObject* child = root.FindChild(name);
    return child ? child->GetBehaviour<T>() : nullptr;
}

// Makes `entry` the child of `list`, keeping the entry's local layout, moved down by
// `index` rows of `rowHeight` so the rows stack in order.
inline void AppendRow(GameObject& entry, GameObject& list, int index, float rowHeight) {
    Vec3 local = entry.transform().localPosition();
    entry.transform().SetParent(&list.transform(), false);
    local.y -= rowHeight * static_cast<float>(index);
    entry.transform().SetLocalPosition(local);
}

// Hears that the client left its room even while the screen that owns it is hidden (a
// player kicked while in the car sub-menu), so that screen can tidy up for the next room.
class LeftRoomWatch : public NetworkCallbacks {
  public:
    LeftRoomWatch(NetworkClient& network, std::function<void()> whenLeft)
        : client(&network), onLeft(std::move(whenLeft)) {
        network.AddCallbackTarget(this);
    }
    ~LeftRoomWatch() override { client->RemoveCallbackTarget(this); }
    LeftRoomWatch(const LeftRoomWatch&) = delete;
    LeftRoomWatch& operator=(const LeftRoomWatch&) = delete;
    void OnLeftRoom() override { onLeft(); }

  private:
    NetworkClient* client;
    std::function<void()> onLeft;
};

inline constexpr Colour kGreen{0, 1, 0, 1};
inline constexpr Colour kRed{1, 0, 0, 1};
inline constexpr Colour kYellow{1, 0.9215686f, 0.0156863f, 1};

}  // namespace wm::lobbyui
