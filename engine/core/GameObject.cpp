// GameObject implementation: activation bookkeeping and child lookups. The lifecycle
// calls themselves are made by the Runtime so their order lives in one place.
#include "engine/core/GameObject.h"

#include <cassert>
#include <functional>

#include "engine/core/Behaviour.h"
#include "engine/core/Runtime.h"

namespace wm {

// Keeps an object's own active flag apart from hierarchyActive, which also depends on its
// ancestors, and owns the attached behaviours. A change of activation is first carried through the
// whole subtree and then reported to the runtime, so the runtime sees settled flags.
GameObject::GameObject(Runtime& runtime, std::string objectName)
    : name(std::move(objectName)), rt(&runtime), tf(*this) {}

GameObject::~GameObject() = default;

void GameObject::SetActive(bool active) {
    if (active == selfActive) return;
    bool wasActive = hierarchyActive;
    selfActive = active;
    Transform* p = tf.parent();
    // A root has no parent to hold it back and counts as having an active one.
    RefreshHierarchyActive(p ? p->gameObject().activeInHierarchy() : true);
    // Switching on a child of an inactive parent changes only selfActive, so nothing is reported.
    if (wasActive != hierarchyActive) rt->ActivationChanged(*this, wasActive);
}

void GameObject::RefreshHierarchyActive(bool parentActive) {
    hierarchyActive = parentActive && selfActive;
    for (Transform* c : tf.children()) c->gameObject().RefreshHierarchyActive(hierarchyActive);
}

void GameObject::SetLayerRecursively(int newLayer) {
    layer = newLayer;
    for (Transform* c : tf.children()) c->gameObject().SetLayerRecursively(newLayer);
}

void GameObject::DontDestroyOnLoad() {
    // Leaves the parent first, so the kept object is a root and not part of a tree that is going
    // away.
    if (tf.parent()) tf.SetParent(nullptr, true);
    keepOnLoad = true;
}

void GameObject::Attach(std::unique_ptr<Behaviour> b) {
    // The owner must be set before registration, because the behaviour reaches its object and
    // runtime through it.
    b->owner = this;
    Behaviour& ref = *b;
    behaviours.push_back(std::move(b));
    rt->RegisterBehaviour(ref);
}

GameObject* GameObject::FindChild(std::string_view path) const {
    Transform* t = tf.Find(path);
    return t ? &t->gameObject() : nullptr;
}

GameObject* GameObject::FindDeep(std::string_view n) const {
    Transform* t = tf.FindDeep(n);
    return t ? &t->gameObject() : nullptr;
}

std::vector<GameObject*> GameObject::FindDescendantsWithTag(std::string_view t) const {
    std::vector<GameObject*> out;
    // Depth-first in child order, this object excluded.
    std::function<void(const Transform&)> walk = [&](const Transform& node) {
        for (Transform* c : node.children()) {
            // Skips a destroyed child together with everything below it.
            if (c->gameObject().destroyed()) continue;
            if (c->gameObject().tag == t) out.push_back(&c->gameObject());
            walk(*c);
        }
    };
    walk(tf);
    return out;
}

}  // namespace wm
