// The game runtime: owns the scene objects, steps them in a fixed frame order, keeps
// game time, loads scenes and instantiates templates. One Runtime is one running game;
// tests may hold several in one process (for example several online peers).
//
// Frame order (Frame):
//   system BeginFrame (input and network polling)
//   fixed steps, each: pending Starts, FixedUpdate of every behaviour, systems' physics
//     step (contact and trigger callbacks inside it), routines waiting for a fixed step
//   pending Starts → Update → routines resumed → LateUpdate → OnGUI → systems Draw
//   → deferred destroys → a pending scene load
//
// Time: time and deltaTime are scaled by timeScale; at time scale 0 no physics step runs
// and scaled waits stand still, while frames, Update and next-frame waits go on.
#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Behaviour.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/core/Routine.h"

namespace wm {

class Preferences;

struct Time {
    double time = 0;                // scaled seconds since the game started
    double timeSinceLevelLoad = 0;  // scaled seconds since the current scene loaded
    double unscaledTime = 0;        // seconds of frames, unaffected by timeScale
    float deltaTime = 0;            // scaled duration of this frame (fixedDeltaTime inside a physics step)
    float unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;  // length of one physics step
    float timeScale = 1;
    float maximumDeltaTime = 0.3333f;  // a stalled frame runs at most this much game time
    double fixedTime = 0;              // scaled time of the last physics step
    uint64_t frameCount = 0;
    uint64_t fixedStepCount = 0;
    bool inFixedStep = false;
};

// An engine module that takes part in the frame: physics, rendering, input, networking.
class RuntimeSystem {
  public:
    virtual ~RuntimeSystem() = default;
    virtual void BeginFrame() {}
    // One physics step of fixedDeltaTime, after every FixedUpdate; contact callbacks here.
    virtual void PhysicsStep(float dt) {}
    virtual void BeginGUI() {}  // before the OnGUI pass (the immediate-mode GUI frame opens)
    virtual void EndGUI() {}    // after it
    virtual void Draw() {}
    virtual void EndFrame() {}
    virtual void ObjectActiveChanged(GameObject& object) {}
    // Called before the object's behaviours are destroyed and it is freed.
    virtual void ObjectDestroyed(GameObject& object) {}
    virtual void SceneUnloading() {}
    virtual void SceneLoaded(const std::string& sceneName) {}
};

using SceneBuilder = std::function<void(Runtime&)>;
using TemplateBuilder = std::function<GameObject*(Runtime&)>;

class Runtime {
  public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // ---- time, random, preferences, application ----
    Time& time() { return clock; }
    const Time& time() const { return clock; }
    Random& random() { return rng; }
    Preferences& prefs() const;
    void SetPreferences(Preferences* store) { preferences = store; }
    bool HasPreferences() const { return preferences != nullptr; }
    Application& app() { return application; }

    // ---- frame ----
    // Runs one frame of realDeltaTime seconds (scaled by timeScale, capped at maximumDeltaTime).
    void Frame(float realDeltaTime);
    // Runs frames of the given length until `seconds` of game time have passed.
    void RunFor(double seconds, float frameTime = 1.0f / 60.0f);
    void RunFrames(int frames, float frameTime = 1.0f / 60.0f);
    bool insideOnGUI() const { return inOnGUI; }

    // ---- objects ----
    GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
    // Finds an active object by name, or a path "a/b/c" whose first name is found anywhere
    // among active objects and the rest below it. The first found in scene order wins.
    GameObject* Find(std::string_view nameOrPath) const;
    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindObjectsWithTag(std::string_view tag) const;
    template <class T>
    T* FindBehaviour() const {
        T* found = nullptr;
        VisitActive([&](GameObject& g) {
            if (!found) found = g.GetBehaviour<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> FindBehaviours() const {
        std::vector<T*> out;
        VisitActive([&](GameObject& g) {
            for (auto& b : g.Behaviours())
                if (auto* t = CachedCast<T>(b.get())) out.push_back(t);
            return true;
        });
        return out;
    }
    const std::vector<GameObject*>& Roots() const { return roots; }
    // Destroys the object and its children at the end of the frame (or after a delay of game time).
    void Destroy(GameObject* object, double delaySeconds = 0);
    void Destroy(Behaviour* behaviour);
    // Destroys everything now, survivors included (shutdown and tests).
    void Clear();
    size_t objectCount() const { return objects.size(); }

    // Layers: index 0 is "Default". Names are registered by content.
    int LayerFromName(std::string_view layerName);
    const std::string& LayerName(int layer) const;

    // ---- templates ----
    void RegisterTemplate(std::string name, TemplateBuilder builder);
    bool HasTemplate(std::string_view name) const;
    // Builds a fresh object tree from the template; its behaviours' Awake has run when this returns.
    GameObject* Instantiate(std::string_view templateName, const Vec3& position = Vec3(0),
                            const Quat& rotation = Identity(), GameObject* parent = nullptr);
    // Runs `build` as one creation step: Awake of everything it makes runs after it returns.
    GameObject* Build(const std::function<GameObject*()>& build);

    // ---- scenes ----
    void RegisterScene(std::string name, SceneBuilder builder);
    bool HasScene(std::string_view name) const;
    int SceneIndex(std::string_view name) const;  // -1 when unknown
    const std::vector<std::string>& SceneNames() const { return sceneOrder; }
    // Takes effect at the end of the current frame (or at once between frames with LoadSceneNow).
    bool LoadScene(std::string_view name);
    bool LoadScene(int index);
    void LoadSceneNow(std::string_view name);
    const std::string& activeScene() const { return currentScene; }
    int activeSceneIndex() const { return SceneIndex(currentScene); }
    bool sceneLoadPending() const { return !pendingScene.empty(); }
    uint64_t sceneLoadCount() const { return loadCount; }
    // Frame number in which the current scene was loaded; its objects have started once a frame has run after
    // it.
    uint64_t sceneLoadFrame() const { return loadFrame; }
    bool sceneStarted() const { return !sceneLoadPending() && clock.frameCount > loadFrame; }

    // ---- systems and services ----
    void AddSystem(std::unique_ptr<RuntimeSystem> system);
    template <class T>
    T* GetSystem() const {
        for (auto& s : systems)
            if (auto* t = CachedCast<T>(s.get())) return t;
        return nullptr;
    }
    // Per-runtime singletons ("static instance" fields of game screens live here so that
    // several runtimes in one process do not share them).
    template <class T>
    T*& Instance() {
        void*& fast = FastSlot(instanceSlots, TypeSlot<T>());
        if (!fast) {
            std::any& slot = instances[std::type_index(typeid(T))];
            if (!slot.has_value()) slot = static_cast<T*>(nullptr);
            fast = std::any_cast<T*>(&slot);
        }
        return *static_cast<T**>(fast);
    }

    // Per-runtime services owned by the runtime and made on first use (the renderer's
    // resource registry, the player's input state, the sound mixer). Unlike systems they
    // exist in headless runs and tests too, so game code can always reach them.
    template <class T>
    T& Service() {
        void*& fast = FastSlot(serviceSlots, TypeSlot<T>());
        if (!fast) {
            std::shared_ptr<void>& slot = services[std::type_index(typeid(T))];
            if (!slot) slot = std::make_shared<T>();
            fast = slot.get();
        }
        return *static_cast<T*>(fast);
    }

    // ---- routines (see Routine.h) ----
    RoutineHandle StartRoutine(Behaviour& owner, Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines(Behaviour& owner);
    size_t RoutineCount() const;

  private:
    friend class GameObject;
    friend class Behaviour;
    friend struct WaitAwaiter;
    friend class Transform;
    friend class Routine;

    void RegisterBehaviour(Behaviour& b);
    void AwakeObjectTree(GameObject& g);
    void ActivationChanged(GameObject& g, bool wasActive);
    void EnableBehaviour(Behaviour& b);
    void DisableBehaviour(Behaviour& b);
    void RunPendingStarts();
    void FixedStepOnce();
    void ResumeRoutines(RoutineWait phase);
    void FlushDestroys();
    void DestroyNow(GameObject* g);
    void PerformSceneLoad();
    void CollectGarbage();
    void VisitActive(const std::function<bool(GameObject&)>& visit) const;
    void StopRoutinesOfInactive();
    void RemoveRoot(GameObject* g);
    void EndBuild();
    void TryAwake(Behaviour& b);
    void FreeBatch(std::vector<GameObject*>& batch);
    void ResumeEntry(RoutineEntry& e);
    void DestroyRoutineFrames(RoutineEntry& e);

    Time clock;
    Random rng;
    Preferences* preferences = nullptr;
    Application application;

    std::vector<std::unique_ptr<GameObject>> objects;
    std::map<const GameObject*, size_t> objectSlots;
    std::vector<GameObject*> roots;
    std::vector<Behaviour*> updatables;  // behaviours with per-frame hooks, in creation order
    std::vector<Behaviour*> pendingStart;
    std::vector<Behaviour*> pendingAwake;  // queued while a build is in progress
    int buildDepth = 0;
    bool inOnGUI = false;
    bool behavioursRemoved = false;
    struct DelayedDestroy {
        Ref<GameObject> object;
        double at;
    };
    std::vector<DelayedDestroy> delayedDestroys;
    std::vector<GameObject*> destroyQueue;
    std::vector<Behaviour*> behaviourDestroyQueue;

    std::vector<std::string> layerNames{"Default"};
    std::map<std::string, TemplateBuilder, std::less<>> templates;
    std::map<std::string, SceneBuilder, std::less<>> scenes;
    std::vector<std::string> sceneOrder;
    std::string currentScene;
    std::string pendingScene;
    uint64_t loadCount = 0;
    uint64_t loadFrame = 0;

    std::map<std::type_index, std::shared_ptr<void>> services;  // outlives the systems
    std::vector<std::unique_ptr<RuntimeSystem>> systems;
    std::map<std::type_index, std::any> instances;
    // Game code reaches its physics world, mixer and input through Instance and Service
    // many times a step: these hold the address of each type's entry in the maps above
    // (map entries never move), indexed by a number handed to each type on first use.
    std::vector<void*> instanceSlots, serviceSlots;
    static size_t NextTypeSlot();
    template <class T>
    static size_t TypeSlot() {
        static const size_t slot = NextTypeSlot();
        return slot;
    }
    static void*& FastSlot(std::vector<void*>& slots, size_t slot) {
        if (slot >= slots.size()) slots.resize(slot + 1, nullptr);
        return slots[slot];
    }

    std::vector<std::unique_ptr<RoutineEntry>> routines;
    uint64_t nextRoutineId = 1;
};

}  // namespace wm
