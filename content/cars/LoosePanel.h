// A body panel (hood, trunk lid, door) that comes off a car in two stages. While fitted it
// is welded to the car; a hard crash breaks the weld, and the panel then hangs on a hinge
// along one edge, swinging and flapping as the car drives on; another hard knock tears the
// hinge too and the panel falls away. The hinge is made only when the weld breaks: two
// joints holding the same panel at once would share its load unpredictably.
#pragma once
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/physics/Joint.h"

namespace wm {

class HingeJoint;
class Rigidbody;

class LoosePanel : public Behaviour, public JointBreakListener {
  public:
    LoosePanel() { receivesUpdates = false; }
    // The hinge it will hang on, in the panel's own frame.
    Vec3 hingeAnchor{0.0f};
    Vec3 hingeAxis{1, 0, 0};
    float swingDegrees = 75;  // either way from where the weld let go
    float hingeBreakForce = 1e4f;
    float hingeBreakTorque = 4e3f;
    Ref<Rigidbody> car;  // the chassis it hangs from

    HingeJoint* hinge() const { return hingeJoint.Get(); }
    bool hanging() const { return hingeJoint.Get() != nullptr; }

    void OnJointBreak(float force, Joint& joint) override;

  private:
    Ref<HingeJoint> hingeJoint;
    bool hung = false;
};

}  // namespace wm
