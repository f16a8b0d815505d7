// The physics step: game-moved transforms in, kinematic bodies swept over the sub-steps,
// forces applied, Bullet stepped, joints checked against their break limits, and the
// bodies' poses written back (and interpolated between steps when drawing).
#include "engine/physics/PhysicsInternal.h"

namespace wm {

// ---------------------------------------------------------------- sweeps

void SweepingWorld::AimSweeps() {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody& b = *m_nonStaticRigidBodies[i];
        // Bodies that do not sweep at all (riding parts, cars of many shapes) stay so.
        if (b.getCcdMotionThreshold() <= 0 || !b.getCollisionShape()->isConvex()) continue;
        const btVector3& v = b.getLinearVelocity();
        btScalar speed = v.length();
        // Written this way round so that a speed that is not a number is passed over as well as
        // zero, since the direction below divides by it.
        if (!(speed > 0)) continue;
        btVector3 lo, hi;
        b.getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
        const btVector3 half = (hi - lo) * btScalar(0.5);
        // The half extents are measured in the body's own axes, so the velocity is turned into
        // them; a rotation's transpose is its inverse.
        const btVector3 way = b.getWorldTransform().getBasis().transpose() * (v / speed);
        // How far the box reaches from its middle along its way. With half extents 1, 0.5 and 2, a
        // body moving along its own z has depth 2 and a threshold of 1; sliding along x it has
        // depth 1 and a threshold of 0.5.
        btScalar depth =
            std::fabs(way.x()) * half.x() + std::fabs(way.y()) * half.y() + std::fabs(way.z()) * half.z();
        // The floor keeps the threshold above zero: at zero the test at the top of the loop would
        // take the body for one that never sweeps.
        b.setCcdMotionThreshold(std::max(btScalar(0.01), depth * btScalar(0.5)));
    }
}

void SweepingWorld::addRigidBody(btRigidBody* body) {
    if (body->isStaticObject()) ++scenery;
    btDiscreteDynamicsWorld::addRigidBody(body);
}

void SweepingWorld::addRigidBody(btRigidBody* body, int group, int mask) {
    if (body->isStaticObject()) ++scenery;
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
}

// A removal raises the count too: it numbers changes, not objects, so one object added and another
// removed cannot look like no change.
void SweepingWorld::removeRigidBody(btRigidBody* body) {
    if (body->isStaticObject()) ++scenery;
    btDiscreteDynamicsWorld::removeRigidBody(body);
}

void SweepingWorld::saveKinematicState(btScalar timeStep) {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody& b = *m_nonStaticRigidBodies[i];
        if (b.getActivationState() != ISLAND_SLEEPING && b.isKinematicObject())
            b.saveKinematicState(timeStep);
    }
}

// Bullet reads the thresholds in this call, so they are aimed first. They are aimed again in
// integrateTransforms because the solver changes velocities in between.
void SweepingWorld::createPredictiveContacts(btScalar timeStep) {
    AimSweeps();
    btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
}

void SweepingWorld::integrateTransforms(btScalar timeStep) {
    AimSweeps();
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
}

// ---------------------------------------------------------------- the step

void PhysicsWorldImpl::SyncIn(float dt) {
    for (MeshCollider* m : meshColliders)
        if (m->meshData && m->meshData->version != m->builtVersion) {
            // Noted even for a collider without a body, so one change of the mesh marks the
            // collider at most once.
            m->builtVersion = m->meshData->version;
            if (m->body) MarkCollider(*m);
        }
    for (auto& up : entries) {
        PhysicsBody& e = *up;
        if (!e.co) continue;
        Transform& t = e.object->transform();
        if (e.kind == PhysicsBody::Kind::Trigger && e.rigidbody && e.rigidbody->body) {
            // Rides on its body: place it from the body's simulated pose.
            PhysicsBody& owner = *e.rigidbody->body;
            Vec3 rp, bp;
            Quat rq, bq;
            RelativePose(owner, t, rp, rq);
            owner.ObjectPose(bp, bq);
            // A trigger 2 m ahead on z, on a body at x = 10 turned 90 degrees about y, lands at x
            // = 12.
            Vec3 p = bp + bq * rp;
            Quat q = bq * rq;
            e.co->setWorldTransform(e.BodyTransform(p, q));
            continue;
        }
        if (e.host) continue;  // a welded part follows its host
        // A version other than the recorded one means something besides the physics moved the
        // transform; RecordVersions notes the physics' own writes so that they do not count here.
        if (t.poseVersion() != e.version) {
            Vec3 p = t.position();
            Quat q = t.rotation();
            if (!IsFinite(p) || !IsFinite(q)) {
                world->CheckFinite(NAN, "Transform pose", *e.object);
                Vec3 bp;
                Quat bq;
                // A pose that is not finite never reaches Bullet: the transform goes back to where
                // the body is, and the version noted below covers that write.
                e.ObjectPose(bp, bq);
                t.SetPose(bp, bq);
            } else if (glm::length(t.lossyScale() - e.scale) > 1e-5f) {
                if (e.kind == PhysicsBody::Kind::Dynamic) {
                    MarkBody(*e.rigidbody);
                } else if (e.collider) {
                    MarkCollider(*e.collider);
                }
            } else if (e.kinematic()) {
                Vec3 fromP;
                Quat fromQ;
                e.ObjectPose(fromP, fromQ);
                // The move starts from the body's simulated pose. A dynamic-kind body is only
                // given its target here and BeforeSubStep carries it there; other kinds are placed
                // at once.
                e.kinFrom = fromP;
                e.kinFromRot = fromQ;
                e.kinTo = p;
                e.kinToRot = q;
                e.kinMoving = e.kind == PhysicsBody::Kind::Dynamic;
                if (e.kinMoving) {
                    e.co->setLinearVelocity(ToBt((p - fromP) / dt));
                    Quat dq = q * glm::inverse(fromQ);
                    // A quaternion and its negative are the same turn, and a positive w gives the
                    // shorter way: w = -0.5 would read as 240 degrees, its negative as 120.
                    if (dq.w < 0) dq = -dq;
                    float angle = 2.0f * std::acos(std::clamp(dq.w, -1.0f, 1.0f));
                    Vec3 axis = glm::length(Vec3(dq.x, dq.y, dq.z)) > 1e-6f
                                    ? glm::normalize(Vec3(dq.x, dq.y, dq.z))
                                    : Vec3(0, 1, 0);
                    e.co->setAngularVelocity(ToBt(axis * (angle / dt)));
                } else {
                    e.co->setWorldTransform(e.BodyTransform(p, q));
                    // The scenery index files objects by their broadphase boxes and is made again
                    // only when the version changes, so a moved static object needs both the new
                    // box and the count.
                    dynamics->updateSingleAabb(e.co.get());
                    if (e.co->isStaticObject()) dynamics->SceneryMoved();
                }
            } else {
                e.co->setWorldTransform(e.BodyTransform(p, q));
                e.co->setInterpolationWorldTransform(e.co->getWorldTransform());
                e.co->activate(true);
                // Both poses are set to the new place, or Draw would slide the object across from
                // the old one. The body is woken above because a sleeping one would not respond to
                // its new surroundings.
                e.prevPos = e.curPos = p;
                e.prevRot = e.curRot = q;
            }
            t.localToWorld();
            e.version = t.poseVersion();
        } else if (e.kind == PhysicsBody::Kind::Dynamic && e.kinematic()) {
            // Not moved since the last step: without this the body would keep the velocity of its
            // last move and go on pushing what touches it.
            e.kinMoving = false;
            e.co->setLinearVelocity(btVector3(0, 0, 0));
            e.co->setAngularVelocity(btVector3(0, 0, 0));
        }
        // Colliders moved inside their body.
        if (e.kind == PhysicsBody::Kind::Dynamic && e.compound) {
            auto* comp = static_cast<btCompoundShape*>(e.shape.get());
            auto* own = e.ownCompound && e.ownShape != e.shape
                            ? static_cast<btCompoundShape*>(e.ownShape.get())
                            : nullptr;
            // Entry i of children is child i of the compound, and of the body's own compound where
            // that is a separate shape, so a moved child is updated in both.
            for (size_t i = 0; i < e.children.size(); ++i) {
                auto& ch = e.children[i];
                if (!ch.collider || ch.onObject || ch.owner) continue;
                Transform& ct = ch.collider->transform();
                if (ct.poseVersion() == ch.version) continue;
                if (ch.collider->attachedRigidbody() != e.rigidbody ||
                    glm::length(ct.lossyScale() - ch.scale) > 1e-5f) {
                    // A collider that changed body or scale needs a rebuild, not a new pose; its
                    // version is left unrecorded here.
                    MarkBody(*e.rigidbody);
                    continue;
                }
                Vec3 rp;
                Quat rq;
                RelativePose(e, ct, rp, rq);
                // The version can change because the whole body moved, which leaves the relative
                // pose as it was and the compound untouched.
                if (!SamePose(rp, rq, ch.relPos, ch.relRot)) {
                    ch.relPos = rp;
                    ch.relRot = rq;
                    // Child poses are measured from comOffset: a collider at height 1 with no
                    // offset of its own, under a comOffset of 0.4, sits at 0.6 in the compound.
                    Vec3 at = rp + rq * ch.offset - e.comOffset;
                    comp->updateChildTransform(static_cast<int>(i), MakeTransform(at, rq), true);
                    if (own) own->updateChildTransform(static_cast<int>(i), MakeTransform(at, rq), true);
                }
                ct.localToWorld();
                ch.version = ct.poseVersion();
            }
        }
    }
}

void PhysicsWorldImpl::BeforeSubStep(int index, int count, float subDt) {
    // Moving bodies only, not the scenery (a six-lap track has hundreds of pieces).
    RefreshWriteOrder();
    for (PhysicsBody* body : writeOrder) {
        PhysicsBody& e = *body;
        if (!e.co || e.host) continue;
        if (e.kinMoving) {
            // With four sub-steps f runs 0.25, 0.5, 0.75, 1, so the last one ends on the target.
            float f = static_cast<float>(index + 1) / static_cast<float>(count);
            Vec3 p = glm::mix(e.kinFrom, e.kinTo, f);
            Quat q = glm::slerp(e.kinFromRot, e.kinToRot, f);
            e.co->setWorldTransform(e.BodyTransform(p, q));
            continue;
        }
        if (e.kinematic()) continue;
        // Taken before this sub-step's forces and contacts alter it.
        e.preVelocity = ToVec(e.co->getLinearVelocity());
        Rigidbody& rb = *e.rigidbody;
        // Bullet clears applied forces at the end of each stepSimulation call, so the same force
        // and torque are applied again every sub-step; PhysicsStep zeroes them after the last.
        if (rb.force != Vec3(0.0f)) e.co->applyCentralForce(ToBt(rb.force));
        if (rb.torque != Vec3(0.0f)) e.co->applyTorque(ToBt(rb.torque));
        if (e.vehicle) DriveWheels(e, subDt, index == 0);
    }
    DriveRiders(index == 0);
}

bool PhysicsWorldImpl::Overloaded(JointEntry& j, Joint& joint, const Vec3& force, const Vec3& torque) {
    joint.lastForce = force;
    joint.lastTorque = torque;
    float fl = glm::length(force), tl = glm::length(torque);
    // A load equal to the limit holds. When force and torque are both over, the break is reported
    // with the force.
    bool overForce = fl > joint.breakForce();
    if (!overForce && !(tl > joint.breakTorque())) return false;
    joint.isBroken = true;
    breaks.push_back({j.ref, overForce ? fl : tl});
    return true;
}

void PhysicsWorldImpl::CheckJoints() {
    for (auto& j : joints) {
        if (!j->constraint) continue;
        Joint* joint = j->ref.Get();
        if (!joint) continue;
        Vec3 f = ToVec(j->feedback.m_appliedForceBodyA);
        Vec3 tq = ToVec(j->feedback.m_appliedTorqueBodyA);
        // Torque about the anchor rather than about A's centre of mass.
        const btTransform& wa = j->a->co->getWorldTransform();
        // Every constraint that is not a hinge is cast to the six-axis spring type, so another
        // type of constraint would need its own branch here.
        btTransform frameA =
            j->constraint->getConstraintType() == HINGE_CONSTRAINT_TYPE
                ? static_cast<btHingeConstraint*>(j->constraint.get())->getFrameOffsetA()
                : static_cast<btGeneric6DofSpring2Constraint*>(j->constraint.get())->getFrameOffsetA();
        Vec3 anchor = ToVec(wa * frameA.getOrigin());
        Vec3 arm = anchor - ToVec(wa.getOrigin());
        // Takes away the turning effect of the force's own lever arm: 100 N downward at an anchor
        // 2 m along x accounts for -200 about z.
        tq -= glm::cross(arm, f);
        if (!Overloaded(*j, *joint, f, tq)) continue;
        // The world holds a plain pointer to the constraint, so it lets go before the reset
        // destroys it. The entry stays, and the null constraint makes later checks skip it.
        dynamics->removeConstraint(j->constraint.get());
        j->constraint.reset();
        RefreshSweep(j->a);
        j->a->co->activate(true);
        if (j->b) j->b->co->activate(true);
    }
}

void PhysicsWorldImpl::RefreshWriteOrder() {
    if (!orderDirty) return;
    writeOrder.clear();
    for (auto& up : entries)
        if (up->kind == PhysicsBody::Kind::Dynamic) writeOrder.push_back(up.get());
    // Lower depths come first, so WriteBack and Draw pose them before deeper ones; equal depths
    // keep the order of entries. The list holds plain pointers into entries, so orderDirty must be
    // set whenever a body comes or goes.
    std::stable_sort(writeOrder.begin(), writeOrder.end(),
                     [](const PhysicsBody* x, const PhysicsBody* y) { return x->depth < y->depth; });
    orderDirty = false;
}

void PhysicsWorldImpl::WriteBack() {
    RefreshWriteOrder();
    SyncRiders();
    for (PhysicsBody* e : writeOrder) {
        if (!e->co) continue;
        if (e->kinMoving) {
            // Puts the body exactly on its target, whatever the stepping left. The transform is
            // not written, as the target came from it.
            e->co->setWorldTransform(e->BodyTransform(e->kinTo, e->kinToRot));
            e->curPos = e->prevPos = e->kinTo;
            e->curRot = e->prevRot = e->kinToRot;
            continue;
        }
        if (e->kinematic() || !e->co->isActive()) {
            // With both poses equal, a body at rest stays still in Draw instead of swinging
            // between its last two poses.
            e->prevPos = e->curPos;
            e->prevRot = e->curRot;
            continue;
        }
        Vec3 p;
        Quat q;
        e->ObjectPose(p, q);
        e->prevPos = e->curPos;
        e->prevRot = e->curRot;
        e->curPos = p;
        e->curRot = q;
        // Bodies in another mode keep their transform here; Draw writes the interpolated ones.
        if (e->rigidbody->interpolation == RigidbodyInterpolation::None) e->object->transform().SetPose(p, q);
    }
    // Runs after all the writes, so that the next SyncIn does not take them for moves by the game.
    RecordVersions();
}

void PhysicsWorldImpl::RecordVersions() {
    for (PhysicsBody* e : writeOrder) {
        Transform& t = e->object->transform();
        t.localToWorld();
        e->version = t.poseVersion();
        if (!e->compound) continue;
        for (auto& ch : e->children) {
            if (!ch.collider || ch.onObject) continue;
            Transform& ct = ch.collider->transform();
            ct.localToWorld();
            ch.version = ct.poseVersion();
        }
    }
}

void PhysicsWorld::PhysicsStep(float dt) {
    // Also turns away a dt that is not a number; SyncIn divides by dt.
    if (!(dt > 0)) return;
    impl->Refresh();
    impl->SyncIn(dt);
    // The first Refresh applies changes made since the last step, so SyncIn works on current
    // bodies; this one applies what SyncIn itself marked.
    impl->Refresh();
    ++impl->stepCount;
    int n = subStepCount;
    float sub = dt / static_cast<float>(n);
    // Counted as Bullet's: the sub-steps with the wheel drive, contact scans and weld
    // checks between them.
    const double start = ThreadSeconds();
    for (int i = 0; i < n; ++i) {
        impl->BeforeSubStep(i, n, sub);
        // With a maximum of zero sub-steps Bullet takes one step of exactly this length and saves
        // up no time: dt 0.02 over four gives four steps of 0.005.
        impl->dynamics->stepSimulation(sub, 0, sub);
        impl->ScanContacts(i);
        impl->CheckWelds(sub);
        impl->CheckJoints();
    }
    // A countdown in steps: from 2 it reaches 1, then 0, and the third step rebuilds the tree and
    // leaves -1, which means none is due.
    if (impl->treeRebuildIn >= 0 && impl->treeRebuildIn-- == 0) impl->broadphase->optimize();
    impl->bulletSeconds += ThreadSeconds() - start;
    impl->RefreshWriteOrder();
    for (PhysicsBody* e : impl->writeOrder)
        if (e->rigidbody) {
            e->rigidbody->force = Vec3(0.0f);
            e->rigidbody->torque = Vec3(0.0f);
        }
    impl->ReadWheels(sub);
    impl->WriteBack();
    impl->FinishContacts();
    impl->Deliver();
}

void PhysicsWorld::Draw() {
    const Time& clock = rt.time();
    // Time 1.03 after a fixed step at 1.02 with steps of 0.02 gives 0.5, halfway from the previous
    // pose to the current one. With no step length the current pose is shown.
    float alpha = clock.fixedDeltaTime > 0
                      ? Clamp01(static_cast<float>((clock.time - clock.fixedTime) / clock.fixedDeltaTime))
                      : 1.0f;
    bool any = false;
    // A frame without a physics step can follow the removal of a body (a destroyed car).
    impl->RefreshWriteOrder();
    for (PhysicsBody* e : impl->writeOrder) {
        if (!e->co || !e->rigidbody || e->rigidbody->interpolation != RigidbodyInterpolation::Interpolate)
            continue;
        if (e->kinematic()) continue;
        Vec3 p = glm::mix(e->prevPos, e->curPos, alpha);
        Quat q = glm::slerp(e->prevRot, e->curRot, alpha);
        e->object->transform().SetPose(p, q);
        any = true;
    }
    // Without this the next SyncIn would see the blended poses as moves by the game and put the
    // bodies back there.
    if (any) impl->RecordVersions();
}

}  // namespace wm
