// Welding prop blocks; see blockScript.h.
#include "game/race/blockScript.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/Rigidbody.h"

namespace wm {

void blockScript::OnCollisionEnter(const Collision& collision) {
    if (isReady) return;
    for (const ContactPoint& contact : collision.contacts) {
        if (!contact.otherCollider) continue;
        // A car's colliders sit on child objects; the body they move with is on its root.
        Rigidbody* body = contact.otherCollider->attachedRigidbody();
        if (!body) continue;
        auto* joint = gameObject().AddBehaviour<FixedJoint>();
        joint->SetConnectedBody(body);
        joint->SetEnableCollision(false);
        joint->SetBreakForce(breakForce);
        joint->SetBreakTorque(breakTorque);
    }
    ++iterator;
    if (iterator > 1) isReady = true;
}

}  // namespace wm
