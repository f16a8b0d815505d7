// Welded parts riding inside their host body (see PhysicsInternal.h): when a weld may
// merge its part, the merge and the part's release, the host's compound and mass, the
// forces passed from part to host, and the load each weld carries, sub-step by sub-step.
#include "engine/physics/PhysicsInternal.h"

namespace wm {

namespace {

// Velocity of a point riding on `host`, `arm` from its centre of mass.
btVector3 PointVelocity(const btRigidBody& host, const btVector3& arm) {
    return host.getLinearVelocity() + host.getAngularVelocity().cross(arm);
}

// A part's inertia tensor in world axes, from its own principal moments and rotation.
btMatrix3x3 WorldInertia(const btRigidBody& part, const btMatrix3x3& rotation) {
    btVector3 d = part.getLocalInertia();
    btMatrix3x3 diag(d.x(), 0, 0, 0, d.y(), 0, 0, 0, d.z());
    return rotation * diag * rotation.transpose();
}

bool LiveJointOn(const JointEntry& j, const Rigidbody* rb) {
    const Joint* jt = j.ref.Get();
    if (!jt || !jt->isActiveAndEnabled() || jt->broken()) return false;
    return jt->gameObject().GetBehaviour<Rigidbody>() == rb || jt->connectedBody() == rb;
}

}  // namespace

bool PhysicsWorldImpl::CanMerge(const JointEntry& j, PhysicsBody& part, PhysicsBody& host) const {
    const Joint* joint = j.ref.Get();
    if (!joint || joint->enableCollision() || &part == &host) return false;
    for (const PhysicsBody* e : {&part, &host})
        if (e->kind != PhysicsBody::Kind::Dynamic || e->kinematic() || !e->co || !e->inWorld || e->host ||
            e->parts.empty())
            return false;
    // The part must be a plain body: no wheels, nothing riding on it, held by this weld alone.
    if (part.vehicle || !part.wheels.empty() || !part.riders.empty()) return false;
    // What the host's compound cannot keep apart: layers, gravity, surface.
    if (part.layer() != host.layer() || part.rigidbody->useGravity() != host.rigidbody->useGravity() ||
        part.co->getFriction() != host.co->getFriction() ||
        part.co->getRestitution() != host.co->getRestitution())
        return false;
    for (const auto& other : joints)
        if (other.get() != &j && LiveJointOn(*other, part.rigidbody)) return false;
    // A trigger riding on either would start touching the other's shapes.
    for (const auto& e : entries)
        if (e->kind == PhysicsBody::Kind::Trigger &&
            (e->rigidbody == part.rigidbody || e->rigidbody == host.rigidbody))
            return false;
    return true;
}

void PhysicsWorldImpl::Merge(JointEntry& j, PhysicsBody& part, PhysicsBody& host) {
    RemoveFromWorld(part);
    part.host = &host;
    part.weld = &j;
    part.riderFrame = host.co->getWorldTransform().inverse() * part.co->getWorldTransform();
    host.riders.push_back(&part);
    auto* own = part.compound ? static_cast<btCompoundShape*>(part.shape.get()) : nullptr;
    for (size_t i = 0; i < part.children.size(); ++i) {
        PhysicsBody::Child ch = part.children[i];
        if (!ch.collider) continue;
        RelativePose(host, ch.collider->transform(), ch.relPos, ch.relRot);
        ch.onObject = false;
        ch.owner = &part;
        ch.frame = part.riderFrame *
                   (own ? own->getChildTransform(static_cast<int>(i)) : btTransform::getIdentity());
        host.children.push_back(ch);
        host.parts.push_back(part.parts[i]);
    }
    j.merged = true;
    j.a = &part;
    j.b = &host;
    ComposeHost(host);
}

void PhysicsWorldImpl::Unmerge(PhysicsBody& part) {
    PhysicsBody* hostPtr = part.host;
    if (!hostPtr) return;
    PhysicsBody& host = *hostPtr;
    for (size_t i = host.children.size(); i-- > 0;)
        if (host.children[i].owner == &part) {
            host.children.erase(host.children.begin() + static_cast<long>(i));
            host.parts.erase(host.parts.begin() + static_cast<long>(i));
        }
    std::erase(host.riders, &part);
    if (part.weld) part.weld->merged = false;
    part.host = nullptr;
    part.weld = nullptr;
    ComposeHost(host);
    // The part leaves where it rode, moving as that point of the host moved.
    btTransform at = host.co->getWorldTransform() * part.riderFrame;
    btVector3 arm = at.getOrigin() - host.co->getCenterOfMassPosition();
    part.co->setWorldTransform(at);
    part.co->setInterpolationWorldTransform(at);
    part.co->setLinearVelocity(PointVelocity(*host.co, arm));
    part.co->setAngularVelocity(host.co->getAngularVelocity());
    for (size_t i = 0; i < part.children.size(); ++i)
        if (Collider* c = part.children[i].collider) {
            c->body = &part;
            c->childIndex = part.compound ? static_cast<int>(i) : -1;
        }
    AddToWorld(part);
    part.co->activate(true);
    RefreshSweep(&part);
}

void PhysicsWorldImpl::ComposeHost(PhysicsBody& host) {
    if (host.riders.empty()) {
        host.shape = host.ownShape;
        host.compound = host.ownCompound;
    } else {
        auto comp = std::make_shared<btCompoundShape>(true, static_cast<int>(host.parts.size()));
        auto* own = host.ownCompound ? static_cast<btCompoundShape*>(host.ownShape.get()) : nullptr;
        for (size_t i = 0; i < host.parts.size(); ++i) {
            const PhysicsBody::Child& ch = host.children[i];
            btTransform t = ch.owner ? ch.frame
                            : own    ? own->getChildTransform(static_cast<int>(i))
                                     : btTransform::getIdentity();
            comp->addChildShape(t, host.parts[i].shape.get());
        }
        host.shape = comp;
        host.compound = true;
    }
    for (size_t i = 0; i < host.children.size(); ++i)
        if (Collider* c = host.children[i].collider) {
            c->body = &host;
            c->childIndex = host.compound ? static_cast<int>(i) : -1;
        }
    btRigidBody& body = *host.co;
    body.setCollisionShape(host.shape.get());
    // Contacts cached for the old shape go; the next sub-step finds them on the new one.
    if (body.getBroadphaseHandle())
        dynamics->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(),
                                                                                  dispatcher.get());
    ApplyHostMass(host);
    if (host.inWorld) dynamics->updateSingleAabb(&body);
    body.activate(true);
}

void PhysicsWorldImpl::ApplyHostMass(PhysicsBody& host) {
    btRigidBody& body = *host.co;
    float mass = host.rigidbody->mass();
    btVector3 inertia(0, 0, 0);
    if (host.ownShape) host.ownShape->calculateLocalInertia(mass, inertia);
    if (!(inertia.length2() > 0)) inertia = btVector3(0.4f, 0.4f, 0.4f) * mass;
    // Each part adds its own moments, turned into the host's axes, and its mass at its arm
    // (Bullet keeps principal moments only, so the products of inertia are left out).
    for (const PhysicsBody* part : host.riders) {
        float m = part->rigidbody->mass();
        btMatrix3x3 turned = WorldInertia(*part->co, part->riderFrame.getBasis());
        const btVector3& r = part->riderFrame.getOrigin();
        for (int k = 0; k < 3; ++k) inertia[k] += turned[k][k] + m * (r.length2() - r[k] * r[k]);
        mass += m;
    }
    float before = body.getInvMass() > 0 ? 1.0f / body.getInvMass() : mass;
    body.setMassProps(mass, inertia);
    body.updateInertiaTensor();
    // Bullet scales suspension by the chassis mass: the springs keep their stiffness.
    if (host.vehicle && mass > 0 && before != mass)
        for (int w = 0; w < host.vehicle->getNumWheels(); ++w) {
            btWheelInfo& info = host.vehicle->getWheelInfo(w);
            float f = before / mass;
            info.m_suspensionStiffness *= f;
            info.m_wheelsDampingCompression *= f;
            info.m_wheelsDampingRelaxation *= f;
        }
}

void PhysicsWorldImpl::DriveRiders(bool firstSubStep) {
    for (auto& up : entries) {
        PhysicsBody& part = *up;
        if (!part.host) continue;
        btRigidBody& host = *part.host->co;
        const btTransform& t = host.getWorldTransform();
        btVector3 arm = t.getBasis() * part.riderFrame.getOrigin();
        Rigidbody& rb = *part.rigidbody;
        if (rb.force != Vec3(0.0f)) host.applyForce(ToBt(rb.force), arm);
        if (rb.torque != Vec3(0.0f)) host.applyTorque(ToBt(rb.torque));
        if (firstSubStep) {
            // A velocity given to the part since the last step pushes the whole body.
            btVector3 dv = part.co->getLinearVelocity() - ToBt(part.syncedVelocity);
            btVector3 dw = part.co->getAngularVelocity() - ToBt(part.syncedAngular);
            if (dv.length2() > 0) host.applyImpulse(dv * rb.mass(), arm);
            if (dw.length2() > 0)
                host.applyTorqueImpulse(WorldInertia(*part.co, t.getBasis() * part.riderFrame.getBasis()) *
                                        dw);
            if (dv.length2() > 0 || dw.length2() > 0) host.activate(true);
            part.co->setLinearVelocity(ToBt(part.syncedVelocity));
            part.co->setAngularVelocity(ToBt(part.syncedAngular));
        }
        part.preVelocity = ToVec(PointVelocity(host, arm));
        part.preAngular = ToVec(host.getAngularVelocity());
        part.loadImpulse.setZero();
        part.loadMoment.setZero();
    }
}

void PhysicsWorldImpl::LoadRiders(btPersistentManifold& m, PhysicsBody& a, PhysicsBody& b) {
    for (int k = 0; k < m.getNumContacts(); ++k) {
        const btManifoldPoint& pt = m.getContactPoint(k);
        // What the solver pushed on body 0 at this point; body 1 took the opposite.
        btVector3 push = pt.m_normalWorldOnB * pt.m_appliedImpulse +
                         pt.m_lateralFrictionDir1 * pt.m_appliedImpulseLateral1 +
                         pt.m_lateralFrictionDir2 * pt.m_appliedImpulseLateral2;
        for (int side = 0; side < 2; ++side) {
            PhysicsBody* part = side == 0 ? a.OwnerAt(pt.m_index0) : b.OwnerAt(pt.m_index1);
            if (!part->host) continue;
            btVector3 j = side == 0 ? push : -push;
            btVector3 p = side == 0 ? pt.getPositionWorldOnA() : pt.getPositionWorldOnB();
            btVector3 centre = part->host->co->getWorldTransform() * part->riderFrame.getOrigin();
            part->loadImpulse += j;
            part->loadMoment += (p - centre).cross(j);
        }
    }
}

void PhysicsWorldImpl::CheckWelds(float subDt) {
    for (auto& j : joints) {
        if (!j->merged) continue;
        Joint* joint = j->ref.Get();
        PhysicsBody& part = *j->a;
        if (!joint || !part.host) continue;
        btRigidBody& host = *part.host->co;
        btTransform at = host.getWorldTransform() * part.riderFrame;
        btVector3 arm = at.getOrigin() - host.getCenterOfMassPosition();
        float mass = part.rigidbody->mass();
        // The weld gives the part whatever change of momentum the contacts on it and gravity
        // did not.
        btVector3 gravity = part.rigidbody->useGravity() ? host.getGravity() : btVector3(0, 0, 0);
        btVector3 dp = (PointVelocity(host, arm) - ToBt(part.preVelocity)) * mass;
        btVector3 force = (dp - part.loadImpulse) / subDt - gravity * mass;
        btVector3 dl =
            WorldInertia(*part.co, at.getBasis()) * (host.getAngularVelocity() - ToBt(part.preAngular));
        btVector3 torque = (dl - part.loadMoment) / subDt;
        // About the anchor rather than about the part's centre of mass.
        btVector3 anchor = at * ToBt(j->frameAPos - part.comOffset);
        torque -= (anchor - at.getOrigin()).cross(force);
        if (Overloaded(*j, *joint, ToVec(force), ToVec(torque))) Unmerge(part);
    }
}

void PhysicsWorldImpl::SyncRiders() {
    for (auto& up : entries) {
        PhysicsBody& part = *up;
        if (!part.host) continue;
        const btRigidBody& host = *part.host->co;
        btTransform at = host.getWorldTransform() * part.riderFrame;
        btVector3 v = PointVelocity(host, at.getOrigin() - host.getCenterOfMassPosition());
        part.co->setWorldTransform(at);
        part.co->setLinearVelocity(v);
        part.co->setAngularVelocity(host.getAngularVelocity());
        part.syncedVelocity = ToVec(v);
        part.syncedAngular = ToVec(host.getAngularVelocity());
        if (!part.co->isActive()) part.co->activate(true);
    }
}

}  // namespace wm
