// A list of listeners that a control calls when something happens to it: a button's
// click, a toggle's or slider's change, an input field's edit. Screens rebind their
// dialog buttons constantly (remove all, then add), often from inside a listener of the
// very button being rebound, so Invoke runs over a copy of the list taken when the
// event fires: listeners added or removed while it runs take effect from the next event.
#pragma once
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace wm {

template <class... Args>
class UiEvent {
  public:
    using Listener = std::function<void(Args...)>;

    void AddListener(Listener listener) {
        if (listener) listeners.push_back(std::move(listener));
    }
    void RemoveAllListeners() { listeners.clear(); }
    size_t listenerCount() const { return listeners.size(); }

    void Invoke(Args... args) const {
        std::vector<Listener> snapshot = listeners;
        for (const Listener& l : snapshot) l(args...);
    }

  private:
    std::vector<Listener> listeners;
};

}  // namespace wm
