// Two-stage body panels; see LoosePanel.h.
#include "content/cars/LoosePanel.h"

#include "engine/physics/Rigidbody.h"

namespace wm {

void LoosePanel::OnJointBreak(float, Joint& joint) {
    // Only the weld gives way into a hinge; a broken hinge lets the panel go for good.
    if (hung || dynamic_cast<FixedJoint*>(&joint) == nullptr) return;
    hung = true;
    Rigidbody* chassis = car.Get();
    if (!chassis || !chassis->isActiveAndEnabled()) return;
    auto* h = gameObject().AddBehaviour<HingeJoint>();
    h->SetConnectedBody(chassis);
    h->SetAnchor(hingeAnchor);
    h->SetAxis(hingeAxis);
    h->SetLimits(-swingDegrees, swingDegrees);
    h->SetBreakForce(hingeBreakForce);
    h->SetBreakTorque(hingeBreakTorque);
    hingeJoint = h;
}

}  // namespace wm
