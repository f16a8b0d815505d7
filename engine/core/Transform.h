// A scene object's place in the world: local position, rotation and scale relative to
// its parent, and the parent/children tree. World poses are cached and recomputed only
// after something above them moved.
#pragma once
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace wm {

class GameObject;

class Transform {
  public:
    explicit Transform(GameObject& object) : owner(&object) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *owner; }

    const Vec3& localPosition() const { return localPos; }
    const Quat& localRotation() const { return localRot; }
    const Vec3& localScale() const { return localScl; }
    void SetLocalPosition(const Vec3& p);
    void SetLocalRotation(const Quat& q);
    void SetLocalScale(const Vec3& s);
    void SetLocalPose(const Vec3& p, const Quat& q);
    Vec3 localEulerAngles() const { return ToEulerDegrees(localRot); }
    void SetLocalEulerAngles(const Vec3& degrees) { SetLocalRotation(EulerDegrees(degrees)); }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void SetPosition(const Vec3& p);
    void SetRotation(const Quat& q);
    void SetPose(const Vec3& p, const Quat& q);
    Vec3 eulerAngles() const { return ToEulerDegrees(rotation()); }
    void SetEulerAngles(const Vec3& degrees) { SetRotation(EulerDegrees(degrees)); }

    Vec3 forward() const { return rotation() * Forward(); }
    Vec3 up() const { return rotation() * Up(); }
    Vec3 right() const { return rotation() * Right(); }

    const Mat4& localToWorld() const;
    Mat4 worldToLocal() const { return glm::inverse(localToWorld()); }
    Vec3 TransformPoint(const Vec3& p) const { return Vec3(localToWorld() * Vec4(p, 1)); }
    Vec3 InverseTransformPoint(const Vec3& p) const { return Vec3(worldToLocal() * Vec4(p, 1)); }
    Vec3 TransformDirection(const Vec3& d) const { return rotation() * d; }
    Vec3 InverseTransformDirection(const Vec3& d) const { return glm::inverse(rotation()) * d; }
    void Translate(const Vec3& worldDelta) { SetPosition(position() + worldDelta); }
    void Rotate(const Vec3& localEulerDegrees) {
        SetLocalRotation(localRot * EulerDegrees(localEulerDegrees));
    }
    void LookAt(const Vec3& worldTarget, const Vec3& up = Up());

    Transform* parent() const { return parentTf; }
    // Re-parents; with worldPositionStays the world pose is kept, otherwise the local one.
    // A null parent makes the object a root of the scene.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(kids.size()); }
    Transform* GetChild(int index) const { return kids.at(static_cast<size_t>(index)); }
    const std::vector<Transform*>& children() const { return kids; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    // Finds a direct child by name, or a path "a/b/c" of names below this one. Finds
    // inactive children too.
    Transform* Find(std::string_view nameOrPath) const;
    // Depth-first search of every descendant by name, inactive ones included.
    Transform* FindDeep(std::string_view name) const;
    bool IsChildOf(const Transform* ancestor) const;
    Transform* root();

    // Bumped whenever this object's world pose may have changed; physics uses it to notice
    // bodies moved by game code.
    unsigned poseVersion() const;

  private:
    friend class GameObject;
    friend class Runtime;
    void MarkDirty();
    void Recompute() const;

    GameObject* owner;
    Transform* parentTf = nullptr;
    std::vector<Transform*> kids;
    Vec3 localPos{0.0f};
    Quat localRot{1, 0, 0, 0};
    Vec3 localScl{1.0f};
    mutable bool dirty = true;
    mutable Mat4 world{1.0f};
    mutable Quat worldRot{1, 0, 0, 0};
    mutable unsigned version = 0;
};

}  // namespace wm
