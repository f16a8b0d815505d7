// Transform implementation: lazy world poses with dirty flags pushed down the tree.
#include "engine/core/Transform.h"

#include <algorithm>
#include <cassert>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"

namespace wm {

// Pushes staleness down to the children but computes nothing; the world pose is rebuilt on the
// next read. The early return relies on a clean node having only clean ancestors, which holds
// because Recompute reads the parent through its accessors and so refreshes it first.
void Transform::MarkDirty() {
    // Counted before the early return, so a second change to an already dirty node still moves its
    // own poseVersion.
    ++version;
    if (dirty) return;  // descendants of a dirty node are dirty already
    dirty = true;
    for (Transform* c : kids) c->MarkDirty();
}

void Transform::Recompute() const {
    // Translation × rotation × scale, written out: the rotation's columns scaled, the
    // position as the last column. The same numbers as multiplying the three matrices,
    // without two matrix products that only add zeros.
    Mat4 local = glm::mat4_cast(localRot);
    local[0] *= localScl.x;
    local[1] *= localScl.y;
    local[2] *= localScl.z;
    local[3] = Vec4(localPos, 1.0f);
    if (parentTf) {
        world = parentTf->localToWorld() * local;
        // Kept apart from the matrix, whose columns also carry scale, so rotation() needs no
        // decomposition.
        worldRot = parentTf->rotation() * localRot;
    } else {
        world = local;
        worldRot = localRot;
    }
    dirty = false;
}

const Mat4& Transform::localToWorld() const {
    if (dirty) Recompute();
    return world;
}

unsigned Transform::poseVersion() const {
    return version;
}

void Transform::SetLocalPosition(const Vec3& p) {
    localPos = p;
    MarkDirty();
}
void Transform::SetLocalRotation(const Quat& q) {
    // Recompute's mat4_cast yields a pure rotation only for a unit quaternion, so the input is
    // normalized on the way in.
    localRot = glm::normalize(q);
    MarkDirty();
}
void Transform::SetLocalScale(const Vec3& s) {
    localScl = s;
    MarkDirty();
}
void Transform::SetLocalPose(const Vec3& p, const Quat& q) {
    localPos = p;
    localRot = glm::normalize(q);
    MarkDirty();
}

Vec3 Transform::position() const {
    return Vec3(localToWorld()[3]);
}
Quat Transform::rotation() const {
    if (dirty) Recompute();
    return worldRot;
}
// Multiplies local scales up the chain component by component and ignores rotations, so it is
// approximate when a rotated node sits under a non-uniformly scaled parent.
Vec3 Transform::lossyScale() const {
    Vec3 s = localScl;
    for (Transform* p = parentTf; p; p = p->parentTf) s *= p->localScl;
    return s;
}

void Transform::SetPosition(const Vec3& p) {
    if (parentTf) {
        // Undoes the parent's pose: with an unrotated parent at x = 10 and scale 2, world x = 14
        // is stored as local x = 2.
        localPos = Vec3(glm::inverse(parentTf->localToWorld()) * Vec4(p, 1));
    } else {
        localPos = p;
    }
    MarkDirty();
}

void Transform::SetRotation(const Quat& q) {
    if (parentTf) {
        localRot = glm::normalize(glm::inverse(parentTf->rotation()) * q);
    } else {
        localRot = glm::normalize(q);
    }
    MarkDirty();
}

void Transform::SetPose(const Vec3& p, const Quat& q) {
    SetPosition(p);
    SetRotation(q);
}

void Transform::LookAt(const Vec3& worldTarget, const Vec3& up) {
    Vec3 d = worldTarget - position();
    // A target within about 1e-6 units gives no usable direction, so the rotation stays as it is.
    if (glm::dot(d, d) < 1e-12f) return;
    SetRotation(LookRotation(d, up));
}

// Moves the node to the end of the new parent's children, or of the runtime's roots when newParent
// is null. Without worldPositionStays the local values are kept, so the world pose follows the new
// parent.
void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parentTf) return;
    assert(newParent != this && !(newParent && newParent->IsChildOf(this)) && "cycle in transform tree");
    // The world pose must be read before parentTf changes, since these getters go through the old
    // parent.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    bool wasActive = owner->activeInHierarchy();
    Runtime& rt = owner->runtime();
    if (parentTf) {
        auto& sib = parentTf->kids;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    } else {
        rt.RemoveRoot(owner);
    }
    parentTf = newParent;
    if (parentTf) {
        parentTf->kids.push_back(this);
    } else {
        rt.roots.push_back(owner);
    }
    if (worldPositionStays) {
        if (parentTf) {
            localPos = Vec3(glm::inverse(parentTf->localToWorld()) * Vec4(wp, 1));
            localRot = glm::normalize(glm::inverse(parentTf->rotation()) * wr);
            Vec3 ps = parentTf->lossyScale();
            // Divides out the new parent's scale: world 6 under parent 2 becomes local 3. A zero
            // parent axis cannot be divided out, so the world value is stored instead.
            localScl = Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                            ps.z != 0 ? ws.z / ps.z : ws.z);
        } else {
            localPos = wp;
            localRot = wr;
            localScl = ws;
        }
    }
    dirty = false;  // force a full push below
    MarkDirty();
    // The hierarchy flag must be refreshed before the comparison below, which reads it again. A
    // root counts as having an active parent.
    owner->RefreshHierarchyActive(parentTf ? parentTf->owner->activeInHierarchy() : true);
    if (wasActive != owner->activeInHierarchy()) rt.ActivationChanged(*owner, wasActive);
}

int Transform::GetSiblingIndex() const {
    const auto& sib = parentTf ? parentTf->kids : std::vector<Transform*>();
    if (!parentTf) {
        const auto& r = owner->runtime().Roots();
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i] == owner) return static_cast<int>(i);
        return -1;
    }
    auto it = std::find(sib.begin(), sib.end(), this);
    return it == sib.end() ? -1 : static_cast<int>(it - sib.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parentTf) return;
    auto& sib = parentTf->kids;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    // Clamped after the removal, so the upper limit is the number of other siblings: with three
    // children, index 5 becomes 2, the last place.
    index = std::clamp(index, 0, static_cast<int>(sib.size()));
    sib.insert(sib.begin() + index, this);
}

// Matches one path part per level among direct children, inactive ones included. The first match
// is final: if two children are named "a" and only the second has a "b", "a/b" returns null. An
// empty path also returns null.
Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* c : at->kids) {
            if (c->owner->name == part && !c->owner->destroyed()) {
                next = c;
                break;
            }
        }
        if (!next) return nullptr;
        at = next;
        if (slash == std::string_view::npos) break;
        path = path.substr(slash + 1);
    }
    return at == this ? nullptr : const_cast<Transform*>(at);
}

// Checks all direct children before descending, then searches each child's subtree in turn, so a
// deep match under the first child beats a shallower one under the second.
Transform* Transform::FindDeep(std::string_view name) const {
    for (Transform* c : kids) {
        if (c->owner->name == name && !c->owner->destroyed()) return c;
    }
    for (Transform* c : kids) {
        if (Transform* t = c->FindDeep(name)) return t;
    }
    return nullptr;
}

// A node counts as a child of itself; a null ancestor gives false.
bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t; t = t->parentTf)
        if (t == ancestor) return true;
    return false;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parentTf) t = t->parentTf;
    return t;
}

}  // namespace wm
