// A scene object: a name, a tag, a layer, an active flag, a transform and the behaviours
// attached to it. Objects are made by the Runtime (directly, by scene builders or from
// templates) and owned by it; destroying one takes effect at the end of the frame.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeCast.h"

namespace wm {

class Behaviour;
class Runtime;

class GameObject : public Lifetime {
  public:
    GameObject(Runtime& runtime, std::string name);
    ~GameObject() override;

    Runtime& runtime() const { return *rt; }
    Transform& transform() { return tf; }
    const Transform& transform() const { return tf; }

    std::string name;
    std::string tag = "Untagged";
    int layer = 0;  // index into the runtime's layer names; 0 is "Default"

    bool activeSelf() const { return selfActive; }
    bool activeInHierarchy() const { return hierarchyActive; }
    void SetActive(bool active);
    bool CompareTag(std::string_view t) const { return tag == t; }
    // Sets the layer of this object and all of its descendants.
    void SetLayerRecursively(int newLayer);

    // Marks a root object to survive scene loads; it is told when a scene has loaded.
    void DontDestroyOnLoad();
    bool survivesSceneLoad() const { return keepOnLoad; }
    bool destroyed() const { return pendingDestroy; }

    template <class T, class... Args>
    T* AddBehaviour(Args&&... args) {
        static_assert(std::is_base_of_v<Behaviour, T>);
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        Attach(std::move(owned));
        return raw;
    }
    template <class T>
    T* GetBehaviour() const {
        for (auto& b : behaviours)
            if (auto* t = CachedCast<T>(b.get())) return t;
        return nullptr;
    }
    template <class T>
    T* GetBehaviourInChildren(bool includeInactive = false) const {
        if (auto* t = GetBehaviour<T>()) return t;
        for (Transform* c : tf.children()) {
            GameObject& g = c->gameObject();
            if (!includeInactive && !g.activeSelf()) continue;
            if (auto* t = g.GetBehaviourInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }
    template <class T>
    void GetBehavioursInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        for (auto& b : behaviours)
            if (auto* t = CachedCast<T>(b.get())) out.push_back(t);
        for (Transform* c : tf.children()) {
            GameObject& g = c->gameObject();
            if (!includeInactive && !g.activeSelf()) continue;
            g.GetBehavioursInChildren<T>(out, includeInactive);
        }
    }
    template <class T>
    std::vector<T*> GetBehavioursInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        GetBehavioursInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetBehaviourInParent() const {
        for (const Transform* t = &tf; t; t = t->parent())
            if (auto* b = t->gameObject().GetBehaviour<T>()) return b;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Behaviour>>& Behaviours() const { return behaviours; }

    // Child lookups by name (inactive children included), as Transform::Find.
    GameObject* FindChild(std::string_view nameOrPath) const;
    GameObject* FindDeep(std::string_view name) const;
    // Every descendant (not this object) with the tag, inactive ones included.
    std::vector<GameObject*> FindDescendantsWithTag(std::string_view t) const;

  private:
    friend class Runtime;
    friend class Behaviour;
    friend class Transform;
    void Attach(std::unique_ptr<Behaviour> b);
    void RefreshHierarchyActive(bool parentActive);

    Runtime* rt;
    Transform tf;
    std::vector<std::unique_ptr<Behaviour>> behaviours;
    bool selfActive = true;
    bool hierarchyActive = true;
    bool keepOnLoad = false;
    bool pendingDestroy = false;
    bool awoken = false;  // behaviours' Awake ran (once the object was first active)
};

}  // namespace wm
