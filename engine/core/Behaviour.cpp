// Behaviour implementation: enabling and the runtime shortcuts.
#include "engine/core/Behaviour.h"

#include "engine/core/Runtime.h"

namespace wm {

// Passes a behaviour's requests on to the runtime of the GameObject it is attached to. SetEnabled
// can be called before attachment, but the other methods reach the runtime through owner and need
// it set.
void Behaviour::SetEnabled(bool enabled) {
    if (enabled == isEnabled) return;
    isEnabled = enabled;
    // Without an owner, on an inactive object or before Awake, only the flag changes and the
    // runtime is not told.
    if (!owner || !owner->activeInHierarchy() || !awoken) return;
    if (enabled) {
        runtime().EnableBehaviour(*this);
    } else {
        runtime().DisableBehaviour(*this);
    }
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    // Passes this behaviour along as the routine's owner, which is what StopAllRoutines later
    // refers to.
    return runtime().StartRoutine(*this, std::move(routine));
}
void Behaviour::StopRoutine(RoutineHandle handle) {
    runtime().StopRoutine(handle);
}
void Behaviour::StopAllRoutines() {
    runtime().StopAllRoutines(*this);
}

const Time& Behaviour::time() const {
    return runtime().time();
}
Preferences& Behaviour::prefs() const {
    return runtime().prefs();
}
Random& Behaviour::random() const {
    return runtime().random();
}
GameObject* Behaviour::Find(std::string_view nameOrPath) const {
    return runtime().Find(nameOrPath);
}
GameObject* Behaviour::Instantiate(std::string_view templateName, const Vec3& position,
                                   const Quat& rotation) const {
    return runtime().Instantiate(templateName, position, rotation);
}
void Behaviour::Destroy(GameObject* object, double delaySeconds) const {
    runtime().Destroy(object, delaySeconds);
}

}  // namespace wm
