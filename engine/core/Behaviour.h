// A behaviour: the game's unit of logic, attached to a GameObject. The runtime calls its
// hooks in a fixed order (see Runtime.h): Awake when the object is created (or first
// becomes active), OnEnable, Start once before the first step or frame, FixedUpdate each
// physics step, Update and LateUpdate each frame, OnGUI in the immediate-mode GUI pass,
// OnDisable and OnDestroy at the end of the frame in which it was destroyed.
#pragma once
#include <string>
#include <string_view>

#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"

namespace wm {

struct Collision;
class Collider;
class Preferences;
class Random;
struct Time;

class Behaviour : public Lifetime {
  public:
    Behaviour() = default;
    ~Behaviour() override = default;

    GameObject& gameObject() const { return *owner; }
    Transform& transform() const { return owner->transform(); }
    Runtime& runtime() const { return owner->runtime(); }
    const std::string& name() const { return owner->name; }

    bool enabled() const { return isEnabled; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const { return isEnabled && owner && owner->activeInHierarchy(); }

    // Lifecycle hooks.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // Physics callbacks, delivered after the physics step in which they happened.
    virtual void OnCollisionEnter(const Collision& collision) {}
    virtual void OnCollisionExit(const Collision& collision) {}
    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerExit(Collider& other) {}
    // Told to behaviours on objects that survive scene loads, after the new scene is built.
    virtual void OnSceneLoaded(const std::string& sceneName) {}

    // Routines owned by this behaviour; they end when its object is deactivated or destroyed.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

    // Shortcuts to this behaviour's runtime, as game code uses them everywhere.
    const Time& time() const;
    Preferences& prefs() const;
    Random& random() const;
    GameObject* Find(std::string_view nameOrPath) const;
    GameObject* Instantiate(std::string_view templateName, const Vec3& position, const Quat& rotation) const;
    void Destroy(GameObject* object, double delaySeconds = 0) const;

  protected:
    // Engine-side behaviours (colliders, renderers, bodies) that never need per-frame
    // hooks clear this in their constructor so the frame loop skips them.
    bool receivesUpdates = true;

  private:
    friend class GameObject;
    friend class Runtime;
    GameObject* owner = nullptr;
    bool isEnabled = true;
    bool awoken = false;
    bool started = false;
    bool enabledCalled = false;  // OnEnable ran without a matching OnDisable
    bool destroyQueued = false;
};

}  // namespace wm
