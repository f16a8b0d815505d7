// Contact and trigger tracking: after each sub-step the touching pairs are read from
// Bullet's manifolds; after the step starts and ends become events, delivered to the
// behaviours of both sides in the bodies' creation order, then joint breaks.
#include "engine/physics/PhysicsInternal.h"

namespace wm {

// Turns Bullet's contact manifolds into enter and exit calls on behaviours, through the `pairs`
// table. ScanContacts reads the manifolds of one sub-step and hands each pair of sides to
// ScanPair, which stamps the pair with the current `stepCount` and records how a new contact
// began. FinishContacts then compares those stamps with `stepCount` to queue events and drop ended
// pairs, so it has to run after the last scan and before the count moves on. Deliver empties the
// queues and calls out to behaviours, holding colliders, bodies and joints by Ref because any
// callback may destroy them.
void PhysicsWorldImpl::ScanContacts(int subStep) {
    int n = dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        int count = m->getNumContacts();
        if (count == 0) continue;
        PhysicsBody* a = EntryOf(m->getBody0());
        PhysicsBody* b = EntryOf(m->getBody1());
        if (!a || !b) continue;
        if (a->riders.empty() && b->riders.empty()) {
            ScanPair(*m, *a, *b, *a, *b, subStep);
            continue;
        }
        // Shapes of welded parts riding in either body: each part is a side of its own.
        LoadRiders(*m, *a, *b);
        // Each pair of sides is listed once. ScanPair walks the whole manifold itself, so a
        // repeated pair would have its points recorded twice.
        std::vector<std::pair<PhysicsBody*, PhysicsBody*>> sides;
        for (int k = 0; k < count; ++k) {
            const btManifoldPoint& pt = m->getContactPoint(k);
            std::pair<PhysicsBody*, PhysicsBody*> side{a->OwnerAt(pt.m_index0), b->OwnerAt(pt.m_index1)};
            if (std::find(sides.begin(), sides.end(), side) == sides.end()) sides.push_back(side);
        }
        for (auto& [oa, ob] : sides) ScanPair(*m, *a, *b, *oa, *ob, subStep);
    }
}

void PhysicsWorldImpl::ScanPair(btPersistentManifold& m, PhysicsBody& a, PhysicsBody& b, PhysicsBody& oa,
                                PhysicsBody& ob, int subStep) {
    int count = m.getNumContacts();
    // One manifold can hold points of several welded parts, so a point counts only if its shapes
    // belong to exactly these two sides. Distance is negative when the shapes overlap: -0.003 and
    // 0.008 touch, 0.02 does not.
    auto ours = [&](const btManifoldPoint& pt) {
        return pt.getDistance() <= kTouchDistance && a.OwnerAt(pt.m_index0) == &oa &&
               b.OwnerAt(pt.m_index1) == &ob;
    };
    bool touching = false;
    for (int k = 0; k < count && !touching; ++k) touching = ours(m.getContactPoint(k));
    if (!touching) return;
    // The lower serial is always side A, so a pair has one table entry whichever way round Bullet
    // lists it. With serials 7 and 3 the key is (3, 7) and the points are swapped to match.
    bool swap = ob.serial < oa.serial;
    PairKey key{swap ? &ob : &oa, swap ? &oa : &ob};
    PairState& s = pairs[key];
    // True only for the pair's first touching manifold in this step; later sub-steps and further
    // manifolds find the stamp already set.
    bool first = s.lastSeenStep != stepCount;
    s.lastSeenStep = stepCount;
    if (first && !s.active) {
        s.active = true;
        s.startPending = true;
        s.captureSubStep = subStep;
        s.points.clear();
        const PhysicsBody* ka = key.a;
        const PhysicsBody* kb = key.b;
        // A kinematic body gives its current Bullet velocity, other dynamic ones the velocity
        // saved before the sub-step, since the solver has already changed the current one. Statics
        // and triggers count as still.
        s.velA = ka->kind == PhysicsBody::Kind::Dynamic
                     ? (ka->kinematic() ? ToVec(ka->co->getLinearVelocity()) : ka->preVelocity)
                     : Vec3(0.0f);
        s.velB = kb->kind == PhysicsBody::Kind::Dynamic
                     ? (kb->kinematic() ? ToVec(kb->co->getLinearVelocity()) : kb->preVelocity)
                     : Vec3(0.0f);
    }
    // Points are gathered only in the sub-step where the contact began. If that was sub-step 1,
    // every manifold of the pair in sub-step 1 adds its points, and sub-step 2 stops here.
    if (!s.startPending || s.captureSubStep != subStep) return;
    for (int k = 0; k < count; ++k) {
        const btManifoldPoint& pt = m.getContactPoint(k);
        if (!ours(pt)) continue;
        RawPoint rp;
        // Points are stored with the pair's first entry as side A.
        Collider* c0 = a.ColliderAt(pt.m_index0);
        Collider* c1 = b.ColliderAt(pt.m_index1);
        Vec3 p0 = ToVec(pt.getPositionWorldOnA()), p1 = ToVec(pt.getPositionWorldOnB());
        Vec3 nB = ToVec(pt.m_normalWorldOnB);  // points from body1 toward body0
        if (!swap) {
            rp.onA = p0;
            rp.onB = p1;
            rp.normalOnB = nB;
            rp.colA = c0;
            rp.colB = c1;
        } else {
            rp.onA = p1;
            rp.onB = p0;
            // Flipped along with the sides, so the stored normal points from side B toward side A
            // in both branches.
            rp.normalOnB = -nB;
            rp.colA = c1;
            rp.colB = c0;
        }
        rp.distance = pt.getDistance();
        // Kept apart from the points, which are moved out with the enter event, so the exit can
        // still name the same colliders.
        if (!s.colA && !s.colB) {
            s.colA = rp.colA;
            s.colB = rp.colB;
        }
        s.points.push_back(std::move(rp));
    }
}

void PhysicsWorldImpl::FinishContacts() {
    // The keys are raw pointers that are read here, so a pair must leave the table before either
    // of its bodies is destroyed.
    for (auto it = pairs.begin(); it != pairs.end();) {
        PairState& s = it->second;
        const PhysicsBody* a = it->first.a;
        const PhysicsBody* b = it->first.b;
        bool trigger = a->kind == PhysicsBody::Kind::Trigger || b->kind == PhysicsBody::Kind::Trigger;
        // What both an enter and an exit of this pair carry.
        auto pairEvent = [&](PendingEvent::Type type) {
            PendingEvent ev;
            ev.type = type;
            ev.serialA = a->serial;
            ev.serialB = b->serial;
            // Falls back to the body's first collider when the recorded one is empty; this may
            // still be null, and Deliver then skips the event.
            ev.colA = s.colA ? s.colA : Ref<Collider>(a->FirstCollider());
            ev.colB = s.colB ? s.colB : Ref<Collider>(b->FirstCollider());
            ev.rbA = a->rigidbody;
            ev.rbB = b->rigidbody;
            return ev;
        };
        // Raised once per contact by ScanPair; clearing it also stops later sub-steps from
        // collecting points for this pair.
        if (s.startPending) {
            s.startPending = false;
            PendingEvent ev =
                pairEvent(trigger ? PendingEvent::Type::TriggerEnter : PendingEvent::Type::Enter);
            ev.velA = s.velA;
            ev.velB = s.velB;
            ev.points = std::move(s.points);
            s.points.clear();
            events.push_back(std::move(ev));
        }
        // One touching sub-step is enough to keep a pair alive. A pair last seen in step 41 ends
        // when step 42 finishes without a touch.
        if (s.lastSeenStep != stepCount) {
            PendingEvent ev = pairEvent(trigger ? PendingEvent::Type::TriggerExit : PendingEvent::Type::Exit);
            // An exit carries the velocities at the end of the step and no points. A side with no
            // Bullet body of its own keeps zero.
            if (a->kind == PhysicsBody::Kind::Dynamic && a->co) ev.velA = ToVec(a->co->getLinearVelocity());
            if (b->kind == PhysicsBody::Kind::Dynamic && b->co) ev.velB = ToVec(b->co->getLinearVelocity());
            events.push_back(std::move(ev));
            // Erasing yields the next iterator, so the loop must not advance again.
            it = pairs.erase(it);
            continue;
        }
        ++it;
    }
}

namespace {

// Behaviours that hear about a contact: those on the objects of this side's colliders
// that take part, and those on the object of their body; each object once.
std::vector<Ref<Behaviour>> Receivers(Collider* main, const std::vector<RawPoint>& points, bool sideA,
                                      Rigidbody* rb) {
    // A list searched in order, not a set of addresses, so receivers are called in the same order
    // on every run.
    std::vector<GameObject*> objects;
    auto add = [&](GameObject* g) {
        if (g && std::find(objects.begin(), objects.end(), g) == objects.end()) objects.push_back(g);
    };
    if (main) add(&main->gameObject());
    for (const RawPoint& p : points)
        if (Collider* c = sideA ? p.colA.Get() : p.colB.Get()) add(&c->gameObject());
    if (rb) add(&rb->gameObject());
    // Taken as Refs before any callback runs, so a behaviour destroyed by an earlier one reads as
    // null, and one added meanwhile does not hear this event.
    std::vector<Ref<Behaviour>> out;
    for (GameObject* g : objects)
        for (auto& b : g->Behaviours()) out.emplace_back(b.get());
    return out;
}

}  // namespace

void PhysicsWorldImpl::Deliver() {
    std::vector<PendingEvent> list;
    // Swapped out first, so events queued during callbacks wait for the next delivery and do not
    // disturb this loop.
    list.swap(events);
    // The pair table is hashed, so its order is not repeatable; deliver by the bodies' order.
    std::stable_sort(list.begin(), list.end(), [](const PendingEvent& x, const PendingEvent& y) {
        // Pair (2, 9) comes before (3, 4). Events of the same pair keep the order they were queued
        // in, thanks to the stable sort.
        return x.serialA != y.serialA ? x.serialA < y.serialA : x.serialB < y.serialB;
    });
    for (PendingEvent& ev : list) {
        for (int side = 0; side < 2; ++side) {
            Collider* self = side == 0 ? ev.colA.Get() : ev.colB.Get();
            Collider* other = side == 0 ? ev.colB.Get() : ev.colA.Get();
            Rigidbody* selfRb = side == 0 ? ev.rbA.Get() : ev.rbB.Get();
            Rigidbody* otherRb = side == 0 ? ev.rbB.Get() : ev.rbA.Get();
            // Read afresh for each side, because side A's callbacks may have removed a collider
            // before side B's turn.
            if (!self || !other) continue;
            std::vector<Ref<Behaviour>> receivers = Receivers(self, ev.points, side == 0, selfRb);
            if (ev.type == PendingEvent::Type::TriggerEnter || ev.type == PendingEvent::Type::TriggerExit) {
                for (Ref<Behaviour>& r : receivers) {
                    Behaviour* b = r.Get();
                    // Fetched again for each receiver, as the previous callback may have destroyed
                    // it.
                    Collider* o = side == 0 ? ev.colB.Get() : ev.colA.Get();
                    if (!b || !o || !b->isActiveAndEnabled()) continue;
                    if (ev.type == PendingEvent::Type::TriggerEnter) {
                        b->OnTriggerEnter(*o);
                    } else {
                        b->OnTriggerExit(*o);
                    }
                }
                continue;
            }
            Collision rec;
            rec.collider = other;
            rec.rigidbody = otherRb;
            rec.gameObject = &other->gameObject();
            // The other side's velocity as seen from the receiver. With A moving at 10 along x and
            // B at rest, A is told -10 and B is told +10.
            rec.relativeVelocity = side == 0 ? ev.velB - ev.velA : ev.velA - ev.velB;
            for (RawPoint& p : ev.points) {
                ContactPoint cp;
                cp.point = (p.onA + p.onB) * 0.5f;
                // Each receiver gets the normal pointing toward its own side, away from the other
                // collider.
                cp.normal = side == 0 ? p.normalOnB : -p.normalOnB;
                cp.thisCollider = side == 0 ? p.colA.Get() : p.colB.Get();
                cp.otherCollider = side == 0 ? p.colB.Get() : p.colA.Get();
                cp.separation = p.distance;
                if (cp.thisCollider && cp.otherCollider) rec.contacts.push_back(cp);
            }
            for (Ref<Behaviour>& r : receivers) {
                Behaviour* b = r.Get();
                // Checked at the moment of the call, so a behaviour disabled by an earlier
                // callback is passed over.
                if (!b || !b->isActiveAndEnabled()) continue;
                // A callback may have removed the colliders the record points at.
                if (!ev.colA || !ev.colB) break;
                if (ev.type == PendingEvent::Type::Enter) {
                    b->OnCollisionEnter(rec);
                } else {
                    b->OnCollisionExit(rec);
                }
            }
        }
    }
    std::vector<BreakEvent> broken;
    broken.swap(breaks);
    for (BreakEvent& be : broken) {
        Joint* j = be.joint.Get();
        if (!j) continue;
        std::vector<Ref<Behaviour>> listeners;
        // Only behaviours on the joint's own object are asked, and of those only the ones that
        // implement JointBreakListener.
        for (auto& b : j->gameObject().Behaviours()) listeners.emplace_back(b.get());
        for (Ref<Behaviour>& r : listeners) {
            Behaviour* b = r.Get();
            if (!b || !b->isActiveAndEnabled()) continue;
            if (auto* l = dynamic_cast<JointBreakListener*>(b)) {
                if (!be.joint) break;
                l->OnJointBreak(be.force, *be.joint.Get());
            }
        }
        // The joint outlives its listeners' calls so they can read it, and goes even if nobody
        // listened, unless a listener has already destroyed it.
        if (Joint* still = be.joint.Get()) rt->Destroy(still);
    }
}

}  // namespace wm
