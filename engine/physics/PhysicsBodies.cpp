// The world's entries: building a body's compound shape, centre of mass and vehicle
// from the colliders below it, static and trigger entries of lone colliders, joints,
// swapping a reshaped collider in place, and Refresh, which brings every pending change
// into the simulation.
#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>

#include "engine/core/Log.h"
#include "engine/physics/PhysicsInternal.h"

namespace wm {

// ---------------------------------------------------------------- entries

void PhysicsWorldImpl::RemoveFromWorld(PhysicsBody& e) {
    if (e.vehicle) dynamics->removeAction(e.vehicle.get());
    if (e.inWorld && e.co) dynamics->removeRigidBody(e.co.get());
    e.inWorld = false;
}

// Does nothing for an entry without a Bullet object or one already added, so callers need not
// check first. Both this and RemoveFromWorld keep inWorld in step with Bullet's own list, and the
// vehicle's action goes in and out together with its body.
void PhysicsWorldImpl::AddToWorld(PhysicsBody& e) {
    if (!e.co || e.inWorld) return;
    dynamics->addRigidBody(e.co.get());
    e.inWorld = true;
    if (e.vehicle) dynamics->addAction(e.vehicle.get());
    orderDirty = true;
}

// Cuts each joint with this entry at either end and leaves it dirty, so that Refresh can build it
// again once both bodies exist. Unmerge needs j->a, so it runs before the pointers are cleared.
void PhysicsWorldImpl::DropJointsOf(PhysicsBody* e) {
    for (auto& j : joints) {
        if (j->a != e && j->b != e) continue;
        if (j->merged) Unmerge(*j->a);
        if (j->constraint) dynamics->removeConstraint(j->constraint.get());
        j->constraint.reset();
        PhysicsBody* rider = j->a;
        j->a = j->b = nullptr;
        j->dirty = true;
        jointsDirty = true;
        // The other body may have had its sweep turned off because of this joint, so its threshold
        // is worked out again.
        if (rider != e) RefreshSweep(rider);
    }
}

// Chooses the body's Bullet motion threshold, where 0 turns the sweep off. That happens while a
// non-hinge constraint ties this body, as the joint's a end, to another body that is not
// kinematic. A hinge, a joint to the world or a joint to a kinematic body leaves sweepThreshold in
// force.
void PhysicsWorldImpl::RefreshSweep(PhysicsBody* e) {
    if (!e || !e->co) return;
    bool riding = false;
    for (auto& j : joints)
        riding =
            riding || (j->a == e && j->b && j->b != e && j->constraint &&
                       j->constraint->getConstraintType() != HINGE_CONSTRAINT_TYPE && !j->b->kinematic());
    e->co->setCcdMotionThreshold(riding ? 0.0f : e->sweepThreshold);
}

// Frees the entry, so e dangles for the caller afterwards. Constraints go first and the Bullet
// object leaves the simulation next, because both would otherwise refer to freed memory. Contact
// pairs keyed on this entry go too.
void PhysicsWorldImpl::DestroyEntry(PhysicsBody* e) {
    DropJointsOf(e);
    RemoveFromWorld(*e);
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->first.a == e || it->first.b == e) {
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    // Back pointers are cleared just where they still name this entry. A collider that has already
    // moved to another body keeps its new home.
    for (auto& c : e->children)
        if (c.collider && c.collider->body == e) {
            c.collider->body = nullptr;
            c.collider->childIndex = -1;
        }
    for (WheelCollider* w : e->wheels)
        if (w->body == e) w->body = nullptr;
    if (e->collider && e->collider->body == e) e->collider->body = nullptr;
    if (e->kind == PhysicsBody::Kind::Dynamic && e->rigidbody && e->rigidbody->body == e) {
        e->rigidbody->body = nullptr;
        e->rigidbody->handle = nullptr;
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(), [e](auto& u) { return u.get() == e; }),
                  entries.end());
    orderDirty = true;
}

// Takes one collider out of its entry. A static or trigger entry exists for a single collider and
// is destroyed with it, while a dynamic body stays and is queued for a rebuild without the
// collider.
void PhysicsWorldImpl::DetachCollider(Collider& c) {
    PhysicsBody* e = c.body;
    if (!e) return;
    // A welded part's collider leaves its part, which leaves the host for that.
    if (PhysicsBody* part = e->OwnerAt(c.childIndex); part != e) {
        Unmerge(*part);
        // Unmerge may have changed which entry holds the collider, so the pointer is read again
        // before use.
        e = c.body;
        if (!e) return;
    }
    c.body = nullptr;
    c.childIndex = -1;
    if (e->kind != PhysicsBody::Kind::Dynamic) {
        DestroyEntry(e);
        return;
    }
    // The child is blanked, not erased: childIndex values of the other colliders count positions
    // in this list and must hold until the rebuild.
    for (auto& ch : e->children)
        if (ch.collider == &c) ch.collider = nullptr;
    for (WheelCollider*& w : e->wheels)
        if (w == &c) {
            // The vehicle still holds the wheel's slot until the rebuild; give it no drive.
            w = nullptr;
        }
    e->wheels.erase(std::remove(e->wheels.begin(), e->wheels.end(), nullptr), e->wheels.end());
    if (e->rigidbody) MarkBody(*e->rigidbody);
}

void PhysicsWorldImpl::RemoveBody(Rigidbody& rb) {
    PhysicsBody* e = rb.body;
    if (!e) return;
    // The steps below rely on this order: the children and wheels are queued while the entry still
    // lists them, and DestroyEntry then clears their body pointers and frees the entry.
    DropJointsOf(e);  // parts riding in it leave first, and it leaves its host
    // Its colliders find a new home: a body further up, or the static world.
    for (auto& c : e->children)
        if (c.collider) MarkCollider(*c.collider);
    for (WheelCollider* w : e->wheels) MarkCollider(*w);
    // Trigger entries keep a pointer to the body they ride on. It is cleared here, and the trigger
    // is queued so that it is set up again with whichever body it now has, or none.
    for (auto& other : entries)
        if (other->kind == PhysicsBody::Kind::Trigger && other->rigidbody == &rb) {
            other->rigidbody = nullptr;
            if (other->collider) MarkCollider(*other->collider);
        }
    DestroyEntry(e);
}

// Walks the hierarchy depth first and sorts the enabled colliders that belong to the owner into
// three lists. An inactive object ends its whole branch, and so does a nested object with an
// enabled Rigidbody. A disabled nested Rigidbody does not, so its colliders count as the owner's.
void PhysicsWorldImpl::CollectColliders(GameObject& g, Rigidbody& owner, std::vector<Collider*>& solids,
                                        std::vector<WheelCollider*>& wheels,
                                        std::vector<Collider*>& triggers) {
    if (!g.activeInHierarchy()) return;
    if (&g != &owner.gameObject()) {
        auto* rb = g.GetBehaviour<Rigidbody>();
        if (rb && rb->enabled()) return;  // that subtree is another body
    }
    for (auto& b : g.Behaviours()) {
        auto* c = dynamic_cast<Collider*>(b.get());
        if (!c || !c->enabled()) continue;
        // Wheels are tested before the trigger flag, so a wheel lands in the wheel list even if it
        // is marked as a trigger.
        if (auto* w = dynamic_cast<WheelCollider*>(c)) {
            wheels.push_back(w);
        } else if (c->isTrigger()) {
            triggers.push_back(c);
        } else {
            solids.push_back(c);
        }
    }
    for (Transform* t : g.transform().children())
        CollectColliders(t->gameObject(), owner, solids, wheels, triggers);
}

// Gives t's pose seen from the body's object, with the object's rotation undone but not its scale,
// so p stays in world lengths. With an unrotated body at (10, 0, 0) and t at (12, 1, 0), p is (2,
// 1, 0) whatever the scale.
void PhysicsWorldImpl::RelativePose(const PhysicsBody& e, const Transform& t, Vec3& p, Quat& q) const {
    const Transform& base = e.object->transform();
    Quat inv = glm::inverse(base.rotation());
    p = inv * (t.position() - base.position());
    q = glm::normalize(inv * t.rotation());
}

// Builds or rebuilds the whole dynamic entry from the hierarchy as it stands. The entry and its
// btRigidBody are reused when they exist, so velocity survives; shapes, centre of mass, mass,
// flags, pose, vehicle and gravity are all set anew. Joints are cut at the start and marked dirty
// at the end, since their frames depend on the centre of mass.
void PhysicsWorldImpl::RebuildBody(Rigidbody& rb) {
    PhysicsBody* e = rb.body;
    if (!e) {
        entries.push_back(std::make_unique<PhysicsBody>());
        e = entries.back().get();
        e->serial = nextSerial++;
        e->kind = PhysicsBody::Kind::Dynamic;
        e->rigidbody = &rb;
        rb.body = e;
    }
    e->object = &rb.gameObject();
    Transform& tf = rb.transform();
    DropJointsOf(e);

    std::vector<Collider*> solids, triggers;
    std::vector<WheelCollider*> wheels;
    CollectColliders(rb.gameObject(), rb, solids, wheels, triggers);
    // Colliders that lived elsewhere (as statics, or in a body that no longer holds them).
    for (Collider* c : solids)
        if (c->body && c->body != e) DetachCollider(*c);
    for (WheelCollider* w : wheels)
        if (w->body && w->body != e) DetachCollider(*w);
    // Triggers never become part of the compound. They get entries of their own, and are queued
    // here if they have none or it follows another body.
    for (Collider* t : triggers)
        if (!t->body || t->body->rigidbody != &rb) MarkCollider(*t);
    // Old members that are not members any more go back to the queue.
    for (auto& ch : e->children)
        if (ch.collider && std::find(solids.begin(), solids.end(), ch.collider) == solids.end()) {
            ch.collider->body = nullptr;
            MarkCollider(*ch.collider);
        }

    Vec3 velocity(0.0f), angular(0.0f);
    bool hadBody = e->co != nullptr;
    if (hadBody) {
        velocity = ToVec(e->co->getLinearVelocity());
        angular = ToVec(e->co->getAngularVelocity());
    }
    // A velocity set on the Rigidbody and still pending wins over the one read from the old Bullet
    // object, and is used once.
    if (rb.hasPendingVelocity) {
        velocity = rb.pendingVelocity;
        angular = rb.pendingAngular;
        rb.hasPendingVelocity = false;
    }
    // The body must be out of the simulation before its parts are cleared, because its old
    // compound points at those shapes without owning them.
    RemoveFromWorld(*e);
    e->vehicle.reset();
    e->raycaster.reset();

    e->scale = tf.lossyScale();
    e->children.clear();
    e->parts.clear();
    float volume = 0;
    Vec3 weighted(0.0f);
    for (Collider* c : solids) {
        Transform& ct = c->transform();
        Vec3 cscale = ct.lossyScale();
        BuiltShape s = c->BuildShape(cscale);
        if (!s.shape) {
            c->body = nullptr;
            continue;
        }
        PhysicsBody::Child ch;
        ch.collider = c;
        ch.onObject = &c->gameObject() == e->object;
        if (ch.onObject) {
            ch.relPos = Vec3(0.0f);
            ch.relRot = Identity();
        } else {
            RelativePose(*e, ct, ch.relPos, ch.relRot);
        }
        ch.scale = cscale;
        ch.offset = s.offset;
        // The floor keeps a flat or zero-sized collider from giving a total volume of 0, which
        // could not be divided by below.
        float v = std::max(c->Volume(cscale), 1e-6f);
        volume += v;
        weighted += (ch.relPos + ch.relRot * (c->LocalCenter() * cscale)) * v;
        e->children.push_back(ch);
        e->parts.push_back(std::move(s));
    }
    // Without an explicit centre of mass, the volume-weighted mean of the collider centres is
    // used. Volume 1 at x = 0 and volume 3 at x = 4 give 12 / 4 = 3. Dividing by the object's
    // scale makes it local, so a scale of 2 stores 1.5, and comOffset multiplies it back to 3. An
    // axis with scale 0 stores 0.
    if (!rb.comSet) {
        Vec3 com = volume > 0 ? weighted / volume : Vec3(0.0f);
        Vec3 sc = e->scale;
        rb.comValue =
            Vec3(sc.x != 0 ? com.x / sc.x : 0, sc.y != 0 ? com.y / sc.y : 0, sc.z != 0 ? com.z / sc.z : 0);
    }
    e->comOffset = rb.comValue * e->scale;

    // One shape right at the centre of mass needs no compound around it.
    e->compound = true;
    if (e->parts.size() == 1) {
        const auto& ch = e->children[0];
        Vec3 at = ch.relPos + ch.relRot * ch.offset - e->comOffset;
        // A quaternion and its negative are the same rotation, so a w near 1 or near -1 both mean
        // unrotated. Position and rotation must both match for the plain shape to be used.
        if (glm::length(at) < kPoseEpsilon && std::fabs(std::fabs(ch.relRot.w) - 1.0f) < kPoseEpsilon)
            e->compound = false;
    }
    if (e->compound) {
        // Bullet puts a body's origin at its centre of mass, so comOffset is taken off each
        // child's position. The compound keeps raw pointers; e->parts owns the shapes and must
        // outlive their use. With no solid colliders the compound is simply empty.
        auto comp = std::make_shared<btCompoundShape>(true, static_cast<int>(e->parts.size()));
        for (size_t i = 0; i < e->parts.size(); ++i) {
            const auto& ch = e->children[i];
            Vec3 at = ch.relPos + ch.relRot * ch.offset - e->comOffset;
            comp->addChildShape(MakeTransform(at, ch.relRot), e->parts[i].shape.get());
            ch.collider->body = e;
            ch.collider->childIndex = static_cast<int>(i);
        }
        e->shape = comp;
    } else {
        e->shape = e->parts[0].shape;
        e->children[0].collider->body = e;
        // An index of -1 marks a collider that is the body's whole shape and not a child of a
        // compound.
        e->children[0].collider->childIndex = -1;
    }
    // Kept apart from shape and compound because a body that hosts welded parts can carry a larger
    // combined shape; Reshape works on the body's own one.
    e->ownShape = e->shape;
    e->ownCompound = e->compound;

    float mass = rb.isKinematic() ? 0.0f : rb.mass();
    btVector3 inertia(0, 0, 0);
    if (mass > 0) {
        if (!e->parts.empty()) e->shape->calculateLocalInertia(mass, inertia);
        // Bullet takes zero inertia as unable to turn, so a body with no shape, or whose shape
        // yields none, gets a stand-alone value: a mass of 10 gives 4 about each axis.
        if (e->parts.empty() || !(inertia.length2() > 0)) inertia = btVector3(0.4f, 0.4f, 0.4f) * mass;
    }
    if (!e->co) {
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, e->shape.get(), inertia);
        e->co = std::make_unique<btRigidBody>(info);
    } else {
        e->co->setCollisionShape(e->shape.get());
        e->co->setMassProps(mass, inertia);
        e->co->updateInertiaTensor();
    }
    btRigidBody& body = *e->co;
    body.setUserPointer(e);
    if (!solids.empty()) {
        body.setFriction(solids[0]->friction());
        body.setRestitution(solids[0]->bounciness());
    }
    // Old flags are cleared first, since the body may have switched between kinematic and dynamic,
    // and Bullet itself marks a body of mass 0 as static.
    int flags = body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT |
                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (rb.isKinematic()) {
        body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        body.setActivationState(DISABLE_DEACTIVATION);
    } else {
        body.setCollisionFlags(flags);
        // The forced call is needed after a kinematic phase: plain setActivationState does not
        // replace DISABLE_DEACTIVATION, and the body could then never fall asleep.
        body.forceActivationState(ACTIVE_TAG);
        body.setDeactivationTime(0);
    }
    body.setDamping(DampingFromDrag(rb.drag()), DampingFromDrag(rb.angularDrag()));
    Vec3 p = tf.position();
    Quat q = tf.rotation();
    body.setWorldTransform(e->BodyTransform(p, q));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    if (!rb.isKinematic()) {
        body.setLinearVelocity(ToBt(velocity));
        body.setAngularVelocity(ToBt(angular));
    } else {
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
    }
    // Fast cars against thin walls: sweep a sphere inside the body when it moves far.
    btVector3 lo, hi;
    e->shape->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 ext = (hi - lo) * 0.5f;
    // The sweep is sized by the thinnest half extent, but never below 0.02. Half extents of 1, 0.5
    // and 0.1 give 0.1, so the threshold is 0.05 of movement in a sub-step and the swept sphere
    // has radius 0.04, which fits inside the body.
    float minHalf = std::max(0.02f, std::min({ext.x(), ext.y(), ext.z()}));
    e->sweepThreshold = 0;
    if (!e->parts.empty() && !rb.isKinematic()) {
        e->sweepThreshold = minHalf * 0.5f;
        body.setCcdMotionThreshold(e->sweepThreshold);
        body.setCcdSweptSphereRadius(minHalf * 0.4f);
    }
    rb.handle = &body;
    // Previous and current pose start out equal, so a rebuilt body has no leftover movement
    // between the two.
    e->prevPos = e->curPos = p;
    e->prevRot = e->curRot = q;
    e->kinMoving = false;
    e->depth = Depth(tf);

    e->wheels = wheels;
    for (WheelCollider* w : wheels) w->body = e;
    RebuildVehicle(*e);
    AddToWorld(*e);
    // The world gravity is set on add; a body without gravity gets none.
    if (!rb.useGravity() || rb.isKinematic()) {
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    } else {
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(dynamics->getGravity());
    }
    e->version = tf.poseVersion();
    tf.localToWorld();
    for (auto& ch : e->children) {
        ch.collider->transform().localToWorld();
        ch.version = ch.collider->transform().poseVersion();
    }
    // Joints on this body or holding it are rebuilt after the bodies.
    for (auto& j : joints) {
        Joint* jt = j->ref.Get();
        if (!jt) continue;
        if (&jt->gameObject() == e->object || jt->connectedBody() == &rb) {
            j->dirty = true;
            jointsDirty = true;
        }
    }
}

// Sets up the entry of a collider that stands alone, either static or a trigger. A rider is the
// body a trigger follows: it makes the Bullet object kinematic so that it can be moved, while
// without one it is static. The mass is 0 either way.
void PhysicsWorldImpl::RebuildSingle(Collider& c, PhysicsBody::Kind kind, Rigidbody* rider) {
    PhysicsBody* e = c.body;
    if (e && e->kind != kind) {
        DestroyEntry(e);
        e = nullptr;
    }
    if (!e) {
        entries.push_back(std::make_unique<PhysicsBody>());
        e = entries.back().get();
        e->serial = nextSerial++;
        e->kind = kind;
        e->collider = &c;
        c.body = e;
        c.childIndex = -1;
    }
    e->rigidbody = rider;
    e->object = &c.gameObject();
    RemoveFromWorld(*e);
    Transform& tf = c.transform();
    e->scale = tf.lossyScale();
    e->parts.clear();
    e->children.clear();
    BuiltShape s = c.BuildShape(e->scale);
    if (!s.shape) {
        // Nothing to collide with (a mesh collider without a mesh): no Bullet object.
        DestroyEntry(e);
        return;
    }
    // The Bullet object's origin sits at the shape's own centre, so the shape's offset takes the
    // place that the centre of mass has in a dynamic body.
    e->comOffset = s.offset;
    e->shape = s.shape;
    e->parts.push_back(std::move(s));
    PhysicsBody::Child ch;
    ch.collider = &c;
    ch.onObject = true;
    e->children.push_back(ch);
    if (!e->co) {
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, e->shape.get(), btVector3(0, 0, 0));
        e->co = std::make_unique<btRigidBody>(info);
    } else {
        e->co->setCollisionShape(e->shape.get());
    }
    btRigidBody& body = *e->co;
    body.setUserPointer(e);
    body.setFriction(c.friction());
    body.setRestitution(c.bounciness());
    int flags = body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT |
                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Overlaps are still found for such an object, but they push nothing.
    if (kind == PhysicsBody::Kind::Trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (rider) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        body.setActivationState(DISABLE_DEACTIVATION);
    } else {
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    }
    body.setCollisionFlags(flags);
    body.setWorldTransform(e->BodyTransform(tf.position(), tf.rotation()));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    e->depth = Depth(tf);
    AddToWorld(*e);
    // Bullet moves still objects to their own tree after a couple of sub-steps.
    if (kind == PhysicsBody::Kind::Static) treeRebuildIn = 2;
    e->version = tf.poseVersion();
    tf.localToWorld();
}

// Tears the joint down and makes it again, as a merge into the host where CanMerge allows it, else
// as a Bullet constraint. The early returns leave it with no ends and no constraint; RebuildBody
// marks it dirty again when one of its bodies is rebuilt.
void PhysicsWorldImpl::RebuildJoint(JointEntry& j) {
    j.dirty = false;
    if (j.merged) Unmerge(*j.a);
    if (j.constraint) {
        dynamics->removeConstraint(j.constraint.get());
        j.constraint.reset();
    }
    PhysicsBody* rider = j.a;
    j.a = j.b = nullptr;
    RefreshSweep(rider);
    Joint* joint = j.ref.Get();
    if (!joint || !joint->isActiveAndEnabled() || joint->broken()) return;
    Rigidbody* ra = joint->gameObject().GetBehaviour<Rigidbody>();
    if (!ra || !ra->body || !ra->body->co || ra->isKinematic() != false) {
        if (!ra || !ra->body) {
            std::string key = Str("joint|", joint->name());
            if (loggedOnce.insert(key).second)
                Log::Error(Str("The joint on '", joint->name(), "' needs a Rigidbody on the same object"));
            return;
        }
    }
    Rigidbody* rbB = joint->connectedBody();
    if (rbB && (!rbB->body || !rbB->body->co)) return;  // joins once that body is in the world
    PhysicsBody* a = ra->body;
    PhysicsBody* b = rbB ? rbB->body : nullptr;
    Vec3 aPos, bPos(0.0f);
    Quat aRot, bRot = Identity();
    a->ObjectPose(aPos, aRot);
    if (b) b->ObjectPose(bPos, bRot);
    // Frames are taken once, from the pose at first build, and later rebuilds reuse them, so the
    // joint returns to that pose and does not adopt any drift. With unrotated, unscaled bodies, A
    // at x = 2 with anchor x = 1 puts the joint at 3; B at x = 5 then stores -2.
    if (!j.framesSet) {
        j.frameAPos = joint->anchor() * a->scale;
        j.frameARot = Identity();
        if (auto* h = dynamic_cast<HingeJoint*>(joint)) {
            Vec3 axis = glm::length(h->axis()) > 1e-6f ? glm::normalize(h->axis()) : Vec3(0, 1, 0);
            // Bullet turns hinges about their frame's z axis.
            j.frameARot = glm::rotation(Vec3(0, 0, 1), axis);
        }
        // B's frame: where A's frame sits now, seen from B (or from the world).
        Vec3 worldPos = aPos + aRot * j.frameAPos;
        Quat worldRot = aRot * j.frameARot;
        Quat invB = glm::inverse(bRot);
        j.frameBPos = invB * (worldPos - bPos);
        j.frameBRot = glm::normalize(invB * worldRot);
        j.framesSet = true;
    }
    // The stored frames are relative to the objects, while Bullet wants them relative to each
    // centre of mass. They are converted on each build, so a changed centre of mass does not move
    // the joint. Without a second body, B's frame is already in world space.
    btTransform frameA = MakeTransform(j.frameAPos - a->comOffset, j.frameARot);
    btTransform frameB =
        b ? MakeTransform(j.frameBPos - b->comOffset, j.frameBRot) : MakeTransform(j.frameBPos, j.frameBRot);
    // A joint on a part riding in a host takes it out: it is held by more than its weld.
    for (PhysicsBody* end : {a, b})
        if (end && end->host && end->weld != &j) {
            // The weld is saved before Unmerge, which may clear the part's pointer to it, and is
            // then built again as a joint in its own right.
            JointEntry* weld = end->weld;
            Unmerge(*end);
            RebuildJoint(*weld);
        }
    // A merged joint has no Bullet constraint, so it returns before the feedback setup. Hinges and
    // joints to the world do not take this path.
    if (b && !dynamic_cast<HingeJoint*>(joint) && CanMerge(j, *a, *b)) {
        Merge(j, *a, *b);
        return;
    }
    btRigidBody& bodyB = b ? *b->co : btTypedConstraint::getFixedBody();
    if (auto* h = dynamic_cast<HingeJoint*>(joint)) {
        auto* hinge = new btHingeConstraint(*a->co, bodyB, frameA, frameB);
        if (h->useLimits()) hinge->setLimit(glm::radians(h->minAngle()), glm::radians(h->maxAngle()));
        j.constraint.reset(hinge);
    } else {
        j.constraint.reset(new btFixedConstraint(*a->co, bodyB, frameA, frameB));
    }
    // Bullet writes the force and torque the constraint carries into this record, which must stay
    // in place as long as the constraint does.
    j.constraint->setJointFeedback(&j.feedback);
    j.constraint->enableFeedback(true);
    // Bullet's second argument disables collisions between the two bodies, hence the negation.
    dynamics->addConstraint(j.constraint.get(), !joint->enableCollision());
    // The ends are recorded once the constraint is in the world; DropJointsOf and RefreshSweep
    // find the joint through them.
    j.a = a;
    j.b = b;
    RefreshSweep(a);
    // A sleeping body would not react to the new constraint, so both ends are woken.
    a->co->activate(true);
    if (b) b->co->activate(true);
}

// Tells whether a changed collider can be swapped inside its present body. The centre of mass must
// have been set explicitly, because otherwise it depends on the volumes of all colliders and needs
// the full rebuild.
bool PhysicsWorldImpl::ReshapeOnly(const Collider& c, const Rigidbody& rb) {
    const PhysicsBody* e = c.body;
    return c.type() != ColliderType::Wheel && !c.isTrigger() && e && e->kind == PhysicsBody::Kind::Dynamic &&
           e->rigidbody == &rb && rb.body == e && e->co && rb.comSet && !rb.isKinematic();
}

// Swaps one collider's shape and leaves the joints, vehicle and velocity alone. False means that
// nothing was changed and the caller should rebuild: each such return comes before the first write
// to the entry.
bool PhysicsWorldImpl::Reshape(Collider& c, Rigidbody& rb) {
    if (!ReshapeOnly(c, rb)) return false;
    PhysicsBody& e = *c.body;
    size_t index = 0;
    while (index < e.children.size() && e.children[index].collider != &c) ++index;
    if (index == e.children.size()) return false;
    PhysicsBody::Child& ch = e.children[index];
    Vec3 cscale = c.transform().lossyScale();
    // A changed scale can also alter relative positions and the body's own scale, which this
    // shortcut does not work out again.
    if (glm::length(cscale - ch.scale) > 1e-5f) return false;
    BuiltShape s = c.BuildShape(cscale);
    if (!s.shape) return false;
    Vec3 at = ch.relPos + ch.relRot * s.offset - e.comOffset;
    btRigidBody& body = *e.co;
    if (e.ownCompound) {
        // The compound notices the new child by its revision and makes new contact
        // algorithms for it.
        auto* comp = static_cast<btCompoundShape*>(e.ownShape.get());
        comp->getChildList()[index].m_childShape = s.shape.get();
        comp->updateChildTransform(static_cast<int>(index), MakeTransform(at, ch.relRot), true);
    } else {
        // A lone shape must still sit right at the centre of mass.
        if (glm::length(at) >= kPoseEpsilon) return false;
        e.ownShape = s.shape;
        if (e.riders.empty()) {
            e.shape = s.shape;
            body.setCollisionShape(e.shape.get());
        }
    }
    ch.offset = s.offset;
    // The old shape may be freed by this assignment, so it comes after the compound, or the body
    // that used the shape directly, has been pointed at the new one.
    e.parts[index] = std::move(s);
    if (!e.riders.empty()) {
        ComposeHost(e);  // the parts riding in it keep their places in the new compound
    } else {
        // Contacts cached for the old shape go; the next sub-step finds them on the new one.
        if (body.getBroadphaseHandle())
            dynamics->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(
                body.getBroadphaseHandle(), dispatcher.get());
        // Mass, friction and the swept sphere follow the shape exactly as a rebuild sets them.
        float mass = rb.mass();
        btVector3 inertia(0, 0, 0);
        if (mass > 0) {
            e.shape->calculateLocalInertia(mass, inertia);
            if (!(inertia.length2() > 0)) inertia = btVector3(0.4f, 0.4f, 0.4f) * mass;
        }
        body.setMassProps(mass, inertia);
        body.updateInertiaTensor();
    }
    if (Collider* first = e.children[0].collider) {
        body.setFriction(first->friction());
        body.setRestitution(first->bounciness());
    }
    // Measured on the body's own shape, so parts riding in it do not enlarge the swept sphere.
    // RefreshSweep then decides whether the new threshold applies.
    btVector3 lo, hi;
    e.ownShape->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 ext = (hi - lo) * 0.5f;
    float minHalf = std::max(0.02f, std::min({ext.x(), ext.y(), ext.z()}));
    e.sweepThreshold = minHalf * 0.5f;
    body.setCcdSweptSphereRadius(minHalf * 0.4f);
    RefreshSweep(&e);
    if (e.inWorld) dynamics->updateSingleAabb(&body);
    body.activate(true);
    return true;
}

// Brings queued changes in by order of dependence: colliders, which may queue bodies, then bodies,
// then joints. With reshape false, pure shape changes wait in the queue for a later call. A call
// made while one is running returns at once.
void PhysicsWorldImpl::Refresh(bool reshape) {
    if (refreshing) return;
    refreshing = true;
    std::vector<Ref<Collider>> deferred;  // shape changes a query leaves to the step
    // Work can queue more work. Removing a nested body queues its colliders; the next pass gives
    // them to the body above and rebuilds that one. The limit of 6 stops changes that keep queuing
    // each other, and whatever is left waits for the next call.
    for (int pass = 0; pass < 6; ++pass) {
        if (dirtyColliders.empty() && dirtyBodies.empty()) break;
        std::vector<Ref<Collider>> cs;
        // Swapping empties the queue first, so colliders marked during the loop go to the next
        // pass and do not disturb this iteration.
        cs.swap(dirtyColliders);
        std::vector<Rigidbody*> bodies;
        for (Ref<Collider>& ref : cs) {
            Collider* c = ref.Get();
            if (!c) continue;
            if (!c->isActiveAndEnabled()) {
                DetachCollider(*c);
                continue;
            }
            Rigidbody* rb = c->attachedRigidbody();
            if (c->isTrigger() && c->type() != ColliderType::Wheel) {
                // A collider that has just become a trigger leaves its compound first, which also
                // queues that body for a rebuild without it.
                if (c->body && c->body->kind == PhysicsBody::Kind::Dynamic) DetachCollider(*c);
                RebuildSingle(*c, PhysicsBody::Kind::Trigger, rb);
                continue;
            }
            if (rb) {
                if (c->body && c->body->rigidbody != rb) {
                    DetachCollider(*c);
                } else if (!reshape && ReshapeOnly(*c, *rb)) {
                    deferred.push_back(ref);
                    continue;
                } else if (reshape && Reshape(*c, *rb)) {
                    continue;
                }
                MarkBody(*rb);
                continue;
            }
            if (c->type() == ColliderType::Wheel) {
                DetachCollider(*c);
                std::string key = Str("wheel|", c->name());
                if (loggedOnce.insert(key).second)
                    Log::Warning(Str("The wheel collider on '", c->name(),
                                     "' has no Rigidbody above it and does nothing"));
                continue;
            }
            RebuildSingle(*c, PhysicsBody::Kind::Static, nullptr);
        }
        std::vector<Ref<Rigidbody>> bs;
        // Taken after the collider loop, so bodies marked there are rebuilt in this same pass. A
        // body queued by several colliders is handled once, through the done list.
        bs.swap(dirtyBodies);
        std::vector<Rigidbody*> done;
        for (Ref<Rigidbody>& ref : bs) {
            Rigidbody* rb = ref.Get();
            if (!rb || std::find(done.begin(), done.end(), rb) != done.end()) continue;
            done.push_back(rb);
            if (!rb->isActiveAndEnabled()) {
                RemoveBody(*rb);
                continue;
            }
            RebuildBody(*rb);
        }
    }
    // A joint freed without the world hearing of it leaves nothing behind.
    std::vector<PhysicsBody*> riders;
    std::erase_if(joints, [&](const std::unique_ptr<JointEntry>& j) {
        if (j->ref) return false;
        if (j->merged) Unmerge(*j->a);
        if (j->constraint) dynamics->removeConstraint(j->constraint.get());
        // Remembered for later, because RefreshSweep walks the joint list and must not do so while
        // erase_if is moving its elements.
        riders.push_back(j->a);
        return true;
    });
    for (PhysicsBody* rider : riders) RefreshSweep(rider);
    // Joints come last because they need the bodies' Bullet objects and centres of mass. The flag
    // is cleared before the loop, so a joint marked during it is still picked up by the next call.
    if (jointsDirty) {
        jointsDirty = false;
        for (auto& j : joints)
            if (j->dirty) RebuildJoint(*j);
    }
    // Put back after the passes, since returning them earlier would make each pass find the same
    // colliders again.
    dirtyColliders.insert(dirtyColliders.end(), deferred.begin(), deferred.end());
    refreshing = false;
}

}  // namespace wm
