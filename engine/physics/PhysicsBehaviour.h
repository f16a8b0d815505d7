// What colliders, rigid bodies and joints share: each is a part of the physics world's
// picture of the scene. The world exists from the part's Awake on; enabling the part
// brings it into the world, disabling or destroying it takes it out. None needs Update.
#pragma once
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace wm {

class PhysicsWorld;

class PhysicsBehaviour : public Behaviour {
  public:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  protected:
    PhysicsBehaviour();
    // The runtime's physics world (made on first use).
    PhysicsWorld& World() const;
    // False for a value that is not finite, which the caller then refuses; logged once per
    // setting and object, naming `what`.
    bool Finite(float value, const char* what) const;
    bool Finite(const Vec3& value, const char* what) const;

  private:
    // How the world hears of this part: brought in when enabled; taken out when disabled
    // (`destroyed` false) or destroyed.
    virtual void EnterWorld(PhysicsWorld& world) = 0;
    virtual void LeaveWorld(PhysicsWorld& world, bool destroyed) = 0;
};

}  // namespace wm
