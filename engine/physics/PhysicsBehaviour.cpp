/*
 * Turns the behaviour callbacks into calls on the physics world: each looks up the runtime's world
 * afresh, and enabling, disabling or destroying hands it to the EnterWorld or LeaveWorld that the
 * concrete part supplies. Update calls are switched off at construction.
 */
#include "engine/physics/PhysicsBehaviour.h"

#include "engine/physics/PhysicsWorld.h"

namespace wm {

PhysicsBehaviour::PhysicsBehaviour() {
    receivesUpdates = false;
}

PhysicsWorld& PhysicsBehaviour::World() const {
    return PhysicsWorld::Of(runtime());
}

bool PhysicsBehaviour::Finite(float value, const char* what) const {
    return World().CheckFinite(value, what, gameObject());
}

bool PhysicsBehaviour::Finite(const Vec3& value, const char* what) const {
    return World().CheckFinite(value, what, gameObject());
}

void PhysicsBehaviour::Awake() {
    World();
}

void PhysicsBehaviour::OnEnable() {
    EnterWorld(World());
}

void PhysicsBehaviour::OnDisable() {
    LeaveWorld(World(), false);
}

void PhysicsBehaviour::OnDestroy() {
    LeaveWorld(World(), true);
}

}  // namespace wm
