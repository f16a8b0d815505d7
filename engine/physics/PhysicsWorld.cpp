// The physics world on Bullet: its set-up, the layer matrix, the change notices that
// colliders, bodies and joints send, and what happens to entries when objects go. The
// entries themselves are in PhysicsBodies.cpp, the step in PhysicsStep.cpp, contact
// tracking in PhysicsContacts.cpp, scene queries in PhysicsQueries.cpp and the raycast
// vehicle in PhysicsVehicle.cpp; PhysicsInternal.h says how they fit together.
#include "engine/physics/PhysicsWorld.h"

#include "engine/core/Log.h"
#include "engine/physics/BulletMemory.h"
#include "engine/physics/GroundFaces.h"
#include "engine/physics/PhysicsInternal.h"

namespace wm {

bool LayerDispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
    if (!btCollisionDispatcher::needsCollision(a, b)) return false;
    PhysicsBody* ea = PhysicsWorldImpl::EntryOf(a);
    PhysicsBody* eb = PhysicsWorldImpl::EntryOf(b);
    if (!ea || !eb) return true;
    // A trigger riding on a body never touches that body.
    if (ea->rigidbody && ea->rigidbody == eb->rigidbody) return false;
    return impl->LayersCollide(ea->layer(), eb->layer());
}

// ---------------------------------------------------------------- world set-up

LayerMask LayerMaskFromNames(Runtime& runtime, std::initializer_list<std::string_view> names) {
    LayerMask m = 0;
    for (std::string_view n : names) m |= LayerBit(runtime.LayerFromName(n));
    return m;
}

PhysicsWorld::PhysicsWorld(Runtime& runtime)
    : rt(runtime), impl((InstallPhysicsMemory(), std::make_unique<PhysicsWorldImpl>())) {
    impl->rt = &runtime;
    impl->world = this;
    impl->config = std::make_unique<btDefaultCollisionConfiguration>();
    impl->dispatcher = std::make_unique<LayerDispatcher>(impl->config.get(), impl.get());
    RegisterGroundFaces(*impl->dispatcher);
    impl->broadphase = std::make_unique<btDbvtBroadphase>();
    impl->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    impl->dynamics = std::make_unique<SweepingWorld>(impl->dispatcher.get(), impl->broadphase.get(),
                                                     impl->solver.get(), impl->config.get());
    impl->dynamics->setGravity(ToBt(gravityValue));
    // Only moving bodies get their bounds refreshed every sub-step; scenery that game code
    // moves is refreshed where SyncIn places it, and bodies once when they are added.
    impl->dynamics->setForceUpdateAllAabbs(false);
    // The solver stops early once an iteration changes no contact's or joint's relative
    // velocity by more than a millimetre a second: a body resting or sliding on the ground
    // settles within a few of the ten iterations; stacks and hard hits still get all ten.
    impl->dynamics->getSolverInfo().m_leastSquaresResidualThreshold = kSolverSettled * kSolverSettled;
    for (uint32_t& row : impl->layerMatrix) row = 0xffffffffu;
}

PhysicsWorld::~PhysicsWorld() {
    // Constraints and actions before the bodies they hold.
    for (auto& j : impl->joints)
        if (j->constraint) impl->dynamics->removeConstraint(j->constraint.get());
    impl->joints.clear();
    for (auto& e : impl->entries) {
        impl->RemoveFromWorld(*e);
        if (e->rigidbody && e->kind == PhysicsBody::Kind::Dynamic) {
            e->rigidbody->body = nullptr;
            e->rigidbody->handle = nullptr;
        }
    }
    for (auto& e : impl->entries) {
        for (auto& c : e->children)
            if (c.collider) c.collider->body = nullptr;
        if (e->collider) e->collider->body = nullptr;
    }
    impl->entries.clear();
    PhysicsWorld*& slot = rt.Instance<PhysicsWorld>();
    if (slot == this) slot = nullptr;
}

PhysicsWorld& PhysicsWorld::Of(Runtime& runtime) {
    PhysicsWorld*& slot = runtime.Instance<PhysicsWorld>();
    if (!slot) {
        if (auto* existing = runtime.GetSystem<PhysicsWorld>()) {
            slot = existing;
        } else {
            auto owned = std::make_unique<PhysicsWorld>(runtime);
            slot = owned.get();
            runtime.AddSystem(std::move(owned));
        }
    }
    return *slot;
}

void InstallPhysics(Runtime& runtime) {
    PhysicsWorld::Of(runtime);
}

void PhysicsWorld::SetGravity(const Vec3& g) {
    if (!IsFinite(g)) {
        Log::Warning("Ignored a gravity that is not a finite vector");
        return;
    }
    gravityValue = g;
    impl->dynamics->setGravity(ToBt(g));
    for (auto& e : impl->entries) {
        if (e->kind != PhysicsBody::Kind::Dynamic || !e->co) continue;
        if (e->rigidbody->useGravity()) e->co->setGravity(ToBt(g));
        e->co->activate(true);
    }
}

void PhysicsWorld::SetSubSteps(int n) {
    subStepCount = std::clamp(n, 1, 8);
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        Log::Error(Str("IgnoreLayerCollision: layers must be 0 to 31, not ", a, " and ", b));
        return;
    }
    uint32_t bitA = 1u << a, bitB = 1u << b;
    if (ignore) {
        impl->layerMatrix[a] &= ~bitB;
        impl->layerMatrix[b] &= ~bitA;
    } else {
        impl->layerMatrix[a] |= bitB;
        impl->layerMatrix[b] |= bitA;
    }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    return !impl->LayersCollide(a, b);
}

bool PhysicsWorld::CheckFinite(float value, const char* what, const GameObject& source) {
    if (std::isfinite(value)) return true;
    std::string key = Str(what, "|", source.name);
    if (impl->loggedOnce.insert(key).second)
        Log::Warning(Str("Ignored a value that is not a finite number: ", what, " on '", source.name, "'"));
    return false;
}

bool PhysicsWorld::CheckFinite(const Vec3& value, const char* what, const GameObject& source) {
    return CheckFinite(IsFinite(value) ? 0.0f : NAN, what, source);
}

bool PhysicsWorld::CheckFinite(const Quat& value, const char* what, const GameObject& source) {
    bool ok = IsFinite(value) && glm::dot(value, value) > 1e-12f;
    return CheckFinite(ok ? 0.0f : NAN, what, source);
}

size_t PhysicsWorld::BodyCount() const {
    size_t n = 0;
    for (auto& e : impl->entries) n += e->kind == PhysicsBody::Kind::Dynamic;
    return n;
}

size_t PhysicsWorld::StaticCount() const {
    size_t n = 0;
    for (auto& e : impl->entries) n += e->kind != PhysicsBody::Kind::Dynamic;
    return n;
}

double PhysicsWorld::BulletSeconds() const {
    return impl->bulletSeconds;
}

size_t PhysicsWorld::ContactPairCount() const {
    size_t n = 0;
    for (auto& [k, s] : impl->pairs) n += s.active;
    return n;
}

// ---------------------------------------------------------------- change notices

void PhysicsWorld::ColliderChanged(Collider& c) {
    impl->MarkCollider(c);
    if (auto* m = dynamic_cast<MeshCollider*>(&c)) {
        auto& list = impl->meshColliders;
        if (std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
    }
}

void PhysicsWorld::ColliderRemoved(Collider& c) {
    impl->DetachCollider(c);
    if (auto* m = dynamic_cast<MeshCollider*>(&c)) {
        auto& list = impl->meshColliders;
        list.erase(std::remove(list.begin(), list.end(), m), list.end());
    }
}

void PhysicsWorld::BodyChanged(Rigidbody& rb) {
    impl->MarkBody(rb);
}

void PhysicsWorld::BodyRemoved(Rigidbody& rb) {
    impl->RemoveBody(rb);
}

void PhysicsWorld::BodySettingsChanged(Rigidbody& rb) {
    // Mass, damping and gravity can be pushed in place.
    PhysicsBody* e = rb.body;
    if (!e || !e->co || rb.isKinematic()) {
        impl->MarkBody(rb);
        return;
    }
    btVector3 inertia(0, 0, 0);
    e->shape->calculateLocalInertia(rb.mass(), inertia);
    if (e->parts.empty() || inertia.length2() <= 0) inertia = btVector3(0.4f, 0.4f, 0.4f) * rb.mass();
    e->co->setMassProps(rb.mass(), inertia);
    e->co->updateInertiaTensor();
    // A welded part and its host are weighed again together when their welds are rebuilt.
    std::vector<JointEntry*> welds;
    if (e->weld) welds.push_back(e->weld);
    for (PhysicsBody* part : e->riders) welds.push_back(part->weld);
    for (JointEntry* j : welds) j->dirty = impl->jointsDirty = true;
    e->co->setDamping(DampingFromDrag(rb.drag()), DampingFromDrag(rb.angularDrag()));
    if (rb.useGravity()) {
        e->co->setFlags(e->co->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        e->co->setGravity(ToBt(gravityValue));
    } else {
        e->co->setFlags(e->co->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        e->co->setGravity(btVector3(0, 0, 0));
    }
    e->co->activate(true);
}

void PhysicsWorld::JointChanged(Joint& joint, bool settings) {
    // Entries are found through their live reference, never by address alone: a joint
    // made later at the address of a freed one is a joint of its own.
    for (auto& j : impl->joints)
        if (j->ref.Get() == &joint) {
            j->dirty = true;
            if (settings) j->framesSet = false;
            impl->jointsDirty = true;
            return;
        }
    // A joint set up before it ever woke (on an inactive part of a template) joins the
    // world when it is first enabled; until then there is nothing to rebuild, and it
    // could be freed without ever telling the world.
    if (settings) return;
    auto j = std::make_unique<JointEntry>();
    j->joint = &joint;
    j->ref = Ref<Joint>(&joint);
    joint.entry = j.get();
    impl->joints.push_back(std::move(j));
    impl->jointsDirty = true;
}

void PhysicsWorld::JointRemoved(Joint& joint) {
    auto& list = impl->joints;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->ref.Get() != &joint) continue;
        if (list[i]->merged) impl->Unmerge(*list[i]->a);
        if (list[i]->constraint) impl->dynamics->removeConstraint(list[i]->constraint.get());
        PhysicsBody* rider = list[i]->a;
        list.erase(list.begin() + static_cast<long>(i));
        impl->RefreshSweep(rider);
        break;
    }
    joint.entry = nullptr;
}

void PhysicsWorld::Refresh() {
    impl->Refresh();
}

void PhysicsWorld::ObjectActiveChanged(GameObject&) {
    // Colliders and bodies leave and rejoin through their own OnDisable and OnEnable.
}

void PhysicsWorld::ObjectDestroyed(GameObject& object) {
    // Behaviours have left already; this catches an entry that still follows the object.
    for (size_t i = 0; i < impl->entries.size(); ++i) {
        if (impl->entries[i]->object != &object) continue;
        impl->DestroyEntry(impl->entries[i].get());
        --i;
    }
}

void PhysicsWorld::SceneUnloading() {
    impl->events.clear();
    impl->breaks.clear();
}

}  // namespace wm
