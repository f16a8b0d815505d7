// Runtime implementation: object storage, the lifecycle calls in their fixed order,
// deferred destruction, scenes, templates and the routine scheduler.
#include "engine/core/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "engine/core/Log.h"
#include "engine/core/RoutineEntry.h"

namespace wm {

// Owns the scene's objects and drives their behaviours, routines and scene changes. Frame is the
// centre: it advances the clock, runs the fixed steps, then starts, updates, routines, late
// updates, GUI and drawing, and after that frees queued objects and performs a requested scene
// load. Creation goes through Build, which holds Awake back until the outermost build ends.
// Several lists hold raw pointers to objects and behaviours, so destruction first runs the
// callbacks, then removes those pointers, and frees the memory last.
Runtime::Runtime() = default;

Runtime::~Runtime() {
    // Objects go before the systems, because freeing them still calls ObjectDestroyed on each
    // system.
    Clear();
    systems.clear();
}

size_t Runtime::NextTypeSlot() {
    // One counter for the process, so a slot number means the same in each runtime; atomic, so two
    // threads cannot draw the same one.
    static std::atomic<size_t> next{0};
    return next++;
}

Preferences& Runtime::prefs() const {
    assert(preferences && "the runtime has no preference store");
    return *preferences;
}

// ---------------------------------------------------------------- objects

GameObject* Runtime::CreateObject(std::string name, GameObject* parent) {
    auto owned = std::make_unique<GameObject>(*this, std::move(name));
    GameObject* g = owned.get();
    // The size before the push is the index the object is about to take. FreeBatch uses it to
    // remove the object without a search.
    objectSlots[g] = objects.size();
    objects.push_back(std::move(owned));
    if (parent) {
        g->tf.parentTf = &parent->tf;
        parent->tf.kids.push_back(&g->tf);
        // A new object is active itself, so its state in the hierarchy is simply that of its
        // parent.
        g->hierarchyActive = parent->activeInHierarchy();
    } else {
        roots.push_back(g);
    }
    return g;
}

void Runtime::RemoveRoot(GameObject* g) {
    roots.erase(std::remove(roots.begin(), roots.end(), g), roots.end());
}

void Runtime::VisitActive(const std::function<bool(GameObject&)>& visit) const {
    // Depth-first in scene order; returns early when visit says so.
    std::function<bool(GameObject&)> walk = [&](GameObject& g) {
        // Returning true skips this object and its subtree but lets the walk go on with its
        // siblings; false ends the whole walk.
        if (!g.activeInHierarchy()) return true;
        if (!visit(g)) return false;
        for (Transform* c : g.tf.children())
            if (!walk(c->gameObject())) return false;
        return true;
    };
    // The live lists are walked here, so visit must not create, move or free objects.
    for (GameObject* r : roots)
        if (!walk(*r)) return;
}

// The first path part may match an active object at any depth, and the rest is looked up below it.
// For "car/wheel", a car without an active wheel is passed over and the search goes on to the next
// car. With an empty rest, as in "car" or "car/", the first match itself is the result.
GameObject* Runtime::Find(std::string_view path) const {
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    GameObject* found = nullptr;
    VisitActive([&](GameObject& g) {
        if (g.name != first) return true;
        if (rest.empty()) {
            found = &g;
            return false;
        }
        GameObject* c = g.FindChild(rest);
        if (c && c->activeInHierarchy()) {
            found = c;
            return false;
        }
        return true;
    });
    return found;
}

GameObject* Runtime::FindWithTag(std::string_view tag) const {
    GameObject* found = nullptr;
    VisitActive([&](GameObject& g) {
        if (g.tag == tag) found = &g;
        return found == nullptr;
    });
    return found;
}

std::vector<GameObject*> Runtime::FindObjectsWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    VisitActive([&](GameObject& g) {
        if (g.tag == tag) out.push_back(&g);
        return true;
    });
    return out;
}

// An unknown name is added, so asking for a layer also creates it: with three names in use, a new
// one gets index 3. Once 32 are taken, further names fall back to layer 0.
int Runtime::LayerFromName(std::string_view layerName) {
    for (size_t i = 0; i < layerNames.size(); ++i)
        if (layerNames[i] == layerName) return static_cast<int>(i);
    if (layerNames.size() >= 32) {
        Log::Error(Str("No room for layer '", layerName, "': 32 layers are in use"));
        return 0;
    }
    layerNames.emplace_back(layerName);
    return static_cast<int>(layerNames.size() - 1);
}

const std::string& Runtime::LayerName(int layer) const {
    // Static, so the returned reference stays valid for an index out of range.
    static const std::string none;
    if (layer < 0 || static_cast<size_t>(layer) >= layerNames.size()) return none;
    return layerNames[static_cast<size_t>(layer)];
}

// ---------------------------------------------------------------- lifecycle

void Runtime::RegisterBehaviour(Behaviour& b) {
    // Listed even before Awake; the frame loops pass over it until its Start has run.
    if (b.receivesUpdates) updatables.push_back(&b);
    // During a build the tree is still incomplete, so Awake waits until EndBuild.
    if (buildDepth > 0) {
        pendingAwake.push_back(&b);
        return;
    }
    TryAwake(b);
}

void Runtime::TryAwake(Behaviour& b) {
    // A behaviour on an inactive object stays unawoken; AwakeObjectTree tries again when the
    // object is activated.
    if (b.awoken || b.destroyQueued || !b.owner->activeInHierarchy()) return;
    // Set before the call, so that activating the object from within Awake cannot run Awake a
    // second time.
    b.awoken = true;
    b.owner->awoken = true;
    b.Awake();
    // Asked after Awake, which may have disabled the behaviour or its object.
    if (b.isActiveAndEnabled()) EnableBehaviour(b);
}

void Runtime::EnableBehaviour(Behaviour& b) {
    if (b.enabledCalled || b.destroyQueued) return;
    // This flag pairs the callbacks: OnEnable is not repeated without an OnDisable between, and a
    // behaviour that was never enabled gets no OnDisable.
    b.enabledCalled = true;
    b.OnEnable();
    // A behaviour switched off and on again before its Start is still in the list, and must not be
    // queued twice.
    if (!b.started && std::find(pendingStart.begin(), pendingStart.end(), &b) == pendingStart.end())
        pendingStart.push_back(&b);
}

void Runtime::DisableBehaviour(Behaviour& b) {
    if (!b.enabledCalled) return;
    b.enabledCalled = false;
    b.OnDisable();
}

void Runtime::AwakeObjectTree(GameObject& g) {
    if (!g.activeInHierarchy()) return;
    // Copy: Awake may add behaviours.
    std::vector<Behaviour*> list;
    for (auto& b : g.behaviours) list.push_back(b.get());
    for (Behaviour* b : list) {
        if (!b->awoken) {
            // Covers both first activation and return: unawoken behaviours get Awake, while those
            // awake already only get OnEnable.
            TryAwake(*b);
        } else if (b->isEnabled) {
            EnableBehaviour(*b);
        }
    }
    // Copied because Awake may add or move children. Parents wake before their children.
    std::vector<Transform*> kids = g.tf.children();
    for (Transform* c : kids) AwakeObjectTree(c->gameObject());
}

// Call this after the active flags have been updated, with the state from before the change.
// Enabling an object under an inactive parent changes nothing in the hierarchy, so it ends at the
// first check.
void Runtime::ActivationChanged(GameObject& g, bool wasActive) {
    bool nowActive = g.activeInHierarchy();
    if (nowActive == wasActive) return;
    std::vector<GameObject*> subtree;
    std::function<void(GameObject&)> collect = [&](GameObject& o) {
        // Children that are inactive themselves did not change.
        if (&o != &g && !o.activeSelf()) return;
        subtree.push_back(&o);
        for (Transform* c : o.tf.children()) collect(c->gameObject());
    };
    // The affected objects are gathered before any callback runs, so a callback that moves
    // children does not disturb the walk.
    collect(g);
    if (nowActive) {
        if (buildDepth == 0) {
            AwakeObjectTree(g);
        } else {
            // Inside a build: behaviours still waiting for Awake are woken at the end of it;
            // ones that were awake get their OnEnable now.
            for (GameObject* o : subtree)
                for (auto& b : o->behaviours)
                    if (b->awoken && b->isEnabled) EnableBehaviour(*b);
        }
    } else {
        for (GameObject* o : subtree) {
            for (auto& b : o->behaviours) {
                DisableBehaviour(*b);
                // Routines end for good here; activating the object again does not resume them.
                StopAllRoutines(*b);
            }
        }
    }
    // Systems hear of the change after the behaviours' callbacks have run.
    for (GameObject* o : subtree)
        for (auto& s : systems) s->ObjectActiveChanged(*o);
}

void Runtime::RunPendingStarts() {
    while (!pendingStart.empty()) {
        std::vector<Behaviour*> batch;
        // Start may enable further behaviours. They land in the emptied list and are started by
        // the next turn of the outer loop, within this same call.
        batch.swap(pendingStart);
        for (Behaviour* b : batch) {
            if (b->destroyQueued || b->started) continue;
            if (!b->isActiveAndEnabled()) continue;  // re-queued when enabled again
            // Set before the call so that Start runs at most once.
            b->started = true;
            b->Start();
        }
    }
}

// ---------------------------------------------------------------- build, templates, scenes

GameObject* Runtime::Build(const std::function<GameObject*()>& build) {
    // Counts nesting: a template instantiated by a scene builder is a build within a build, and
    // its behaviours wake with the rest of the scene.
    ++buildDepth;
    GameObject* g = nullptr;
    try {
        g = build();
    } catch (...) {
        // Without this a throwing builder would leave the depth above zero, and behaviours made
        // later would never wake.
        EndBuild();
        throw;
    }
    EndBuild();
    return g;
}

void Runtime::EndBuild() {
    if (--buildDepth > 0) return;
    size_t i = 0;
    // Awake may create more objects (which wake at once, the build being over).
    while (i < pendingAwake.size()) {
        // An Awake that instantiates runs a nested build, which appends to this list, wakes
        // everything in it and clears it. The outer loop then finds its index past the end and
        // stops. Entries met twice are skipped by their awoken flag.
        Behaviour* b = pendingAwake[i++];
        TryAwake(*b);
    }
    pendingAwake.clear();
}

void Runtime::RegisterTemplate(std::string name, TemplateBuilder builder) {
    // Registering a name again replaces its builder.
    templates[std::move(name)] = std::move(builder);
}

bool Runtime::HasTemplate(std::string_view name) const {
    return templates.find(name) != templates.end();
}

GameObject* Runtime::Instantiate(std::string_view templateName, const Vec3& position, const Quat& rotation,
                                 GameObject* parent) {
    auto it = templates.find(templateName);
    if (it == templates.end()) {
        Log::Error(Str("Instantiate: no template named '", templateName, "'"));
        return nullptr;
    }
    TemplateBuilder& builder = it->second;
    // Parent and pose are set inside the build, so Awake already sees the object in its place.
    return Build([&]() -> GameObject* {
        GameObject* g = builder(*this);
        if (!g) return nullptr;
        if (parent) g->tf.SetParent(&parent->tf, false);
        g->tf.SetPose(position, rotation);
        return g;
    });
}

void Runtime::RegisterScene(std::string name, SceneBuilder builder) {
    // The order grows only for new names, so registering a scene again swaps its builder but keeps
    // its index.
    if (scenes.find(name) == scenes.end()) sceneOrder.push_back(name);
    scenes[std::move(name)] = std::move(builder);
}

bool Runtime::HasScene(std::string_view name) const {
    return scenes.find(name) != scenes.end();
}

int Runtime::SceneIndex(std::string_view name) const {
    for (size_t i = 0; i < sceneOrder.size(); ++i)
        if (sceneOrder[i] == name) return static_cast<int>(i);
    return -1;
}

// Only records the request; Frame performs it at its end. True therefore means accepted, not
// loaded, and a later request in the same frame replaces this one.
bool Runtime::LoadScene(std::string_view name) {
    if (!HasScene(name)) {
        Log::Error(Str("LoadScene: no scene named '", name, "'"));
        return false;
    }
    pendingScene = std::string(name);
    return true;
}

bool Runtime::LoadScene(int index) {
    if (index < 0 || static_cast<size_t>(index) >= sceneOrder.size()) {
        Log::Error(Str("LoadScene: no scene with index ", index));
        return false;
    }
    return LoadScene(sceneOrder[static_cast<size_t>(index)]);
}

// Frees the old scene's objects before it returns, so it must not be called from code running on
// one of them.
void Runtime::LoadSceneNow(std::string_view name) {
    if (!LoadScene(name)) return;
    PerformSceneLoad();
}

void Runtime::PerformSceneLoad() {
    std::string name;
    // The request is taken out first, so a LoadScene call made by the new scene's builder or an
    // Awake is kept for the next load.
    name.swap(pendingScene);
    if (name.empty()) return;
    for (auto& s : systems) s->SceneUnloading();
    // Destroys the old scene queued for itself go first: a load that follows another with
    // no frame between (a script's) would otherwise free those objects under the queue.
    FlushDestroys();
    // A separate list, because FreeBatch edits the roots while it works.
    std::vector<GameObject*> doomed;
    for (GameObject* r : roots)
        if (!r->keepOnLoad) doomed.push_back(r);
    FreeBatch(doomed);
    // OnDestroy callbacks may have queued surviving objects; those go before the new scene is
    // built.
    FlushDestroys();
    currentScene = name;
    // Reset before the build, so the new scene's Awake calls see the level time at zero.
    clock.timeSinceLevelLoad = 0;
    ++loadCount;
    loadFrame = clock.frameCount;
    auto it = scenes.find(name);
    // The whole scene is one build, so the first Awake can already find every object the builder
    // made.
    Build([&]() -> GameObject* {
        it->second(*this);
        return nullptr;
    });
    std::vector<GameObject*> survivors;
    // Gathered after the build, so a new object already marked to survive is told as well.
    for (GameObject* r : roots)
        if (r->keepOnLoad) survivors.push_back(r);
    for (GameObject* r : survivors) {
        Ref<GameObject> keep(r);
        for (Behaviour* b : r->GetBehavioursInChildren<Behaviour>(true)) {
            // A callback may free its own object, and with it the rest of this behaviour list.
            if (!keep) break;
            if (b->awoken && !b->destroyQueued) b->OnSceneLoaded(name);
        }
    }
    for (auto& s : systems) s->SceneLoaded(name);
}

// ---------------------------------------------------------------- destruction

void Runtime::Destroy(GameObject* object, double delaySeconds) {
    // The flag keeps an object from entering the queue twice.
    if (!object || object->pendingDestroy) return;
    if (delaySeconds > 0) {
        // The deadline runs on scaled time: a delay of 2 asked for at time 10 falls due at the
        // first flush from time 12 on. The weak reference lets the object be destroyed earlier by
        // other means, and pendingDestroy stays clear so that an immediate Destroy still works.
        delayedDestroys.push_back({Ref<GameObject>(object), clock.time + delaySeconds});
        return;
    }
    object->pendingDestroy = true;
    destroyQueue.push_back(object);
}

void Runtime::Destroy(Behaviour* behaviour) {
    if (!behaviour || behaviour->destroyQueued) return;
    behaviourDestroyQueue.push_back(behaviour);
}

void Runtime::FlushDestroys() {
    for (size_t i = 0; i < delayedDestroys.size();) {
        if (!delayedDestroys[i].object) {
            // The index stays put, since the next entry slides into this position.
            delayedDestroys.erase(delayedDestroys.begin() + static_cast<long>(i));
        } else if (delayedDestroys[i].at <= clock.time) {
            Destroy(delayedDestroys[i].object.Get());
            delayedDestroys.erase(delayedDestroys.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    // Callbacks may queue more destruction, so this repeats until both queues are empty.
    while (!destroyQueue.empty() || !behaviourDestroyQueue.empty()) {
        std::vector<Behaviour*> lone;
        lone.swap(behaviourDestroyQueue);
        for (Behaviour* b : lone) {
            if (b->destroyQueued) continue;
            b->destroyQueued = true;
            // The order is OnDisable, then the end of the routines, then OnDestroy, as in
            // FreeBatch.
            DisableBehaviour(*b);
            StopAllRoutines(*b);
            if (b->awoken) b->OnDestroy();
        }
        if (!lone.empty()) {
            auto queued = [](Behaviour* b) { return b->destroyQueued; };
            // These lists hold raw pointers and must drop them before the erase below frees the
            // behaviours.
            std::erase_if(updatables, queued);
            std::erase_if(pendingStart, queued);
            for (Behaviour* b : lone) {
                auto& list = b->owner->behaviours;
                list.erase(std::remove_if(list.begin(), list.end(), [b](auto& u) { return u.get() == b; }),
                           list.end());
            }
        }
        std::vector<GameObject*> batch;
        batch.swap(destroyQueue);
        FreeBatch(batch);
    }
}

void Runtime::FreeBatch(std::vector<GameObject*>& batch) {
    if (batch.empty()) return;
    // Every object of every subtree, children after parents.
    std::vector<GameObject*> all;
    std::function<void(GameObject&)> collect = [&](GameObject& g) {
        all.push_back(&g);
        for (Transform* c : g.tf.children()) collect(c->gameObject());
    };
    for (GameObject* g : batch) {
        // A child of an object already in this batch is collected with its parent.
        bool underOther = false;
        // With a car and its wheel both in the batch, only the car is collected and brings the
        // wheel along. Otherwise the wheel would be listed twice.
        for (Transform* p = g->tf.parent(); p; p = p->parent())
            if (std::find(batch.begin(), batch.end(), &p->gameObject()) != batch.end()) underOther = true;
        if (!underOther) collect(*g);
    }
    for (GameObject* g : all) {
        // Marks descendants too, so a Destroy call on one of them from a callback is ignored.
        g->pendingDestroy = true;
        for (auto& b : g->behaviours) {
            if (b->destroyQueued) continue;
            DisableBehaviour(*b);
            StopAllRoutines(*b);
        }
    }
    // A second pass: everything in the batch is disabled before the first OnDestroy, and nothing
    // is freed yet, so OnDestroy can still reach other objects of the batch.
    for (GameObject* g : all) {
        for (auto& b : g->behaviours) {
            if (b->destroyQueued) continue;
            b->destroyQueued = true;
            if (b->awoken) b->OnDestroy();
        }
    }
    // Systems get the objects while they still exist.
    for (GameObject* g : all)
        for (auto& s : systems) s->ObjectDestroyed(*g);
    auto queued = [](Behaviour* b) { return b->destroyQueued; };
    std::erase_if(updatables, queued);
    std::erase_if(pendingStart, queued);
    std::erase_if(pendingAwake, queued);
    // Detach subtree roots from the tree, then free every object.
    for (GameObject* g : all) {
        Transform* p = g->tf.parent();
        // Only the top of a subtree is unlinked from a surviving parent; links inside the subtree
        // go away with the objects.
        if (p && !p->gameObject().pendingDestroy) {
            auto& sib = p->kids;
            sib.erase(std::remove(sib.begin(), sib.end(), &g->tf), sib.end());
        } else if (!p) {
            RemoveRoot(g);
        }
    }
    for (GameObject* g : all) {
        auto it = objectSlots.find(g);
        if (it == objectSlots.end()) continue;
        size_t slot = it->second;
        objectSlots.erase(it);
        // Fills the gap with the last object instead of shifting the rest. Freeing B from A, B, C,
        // D moves D to slot 1, records that slot for D, and pops B off the end.
        if (slot != objects.size() - 1) {
            std::swap(objects[slot], objects.back());
            objectSlots[objects[slot].get()] = slot;
        }
        objects.pop_back();
    }
}

void Runtime::Clear() {
    pendingScene.clear();
    // Copied because FreeBatch edits the roots. Objects marked to survive scene loads are freed
    // here too.
    std::vector<GameObject*> all = roots;
    FreeBatch(all);
    // Dropped without being processed, since the pointers in them may now refer to freed objects.
    destroyQueue.clear();
    behaviourDestroyQueue.clear();
    delayedDestroys.clear();
    CollectGarbage();
}

// ---------------------------------------------------------------- frame

void Runtime::AddSystem(std::unique_ptr<RuntimeSystem> system) {
    // Systems are called in the order they were added, in every phase.
    systems.push_back(std::move(system));
}

void Runtime::Frame(float realDeltaTime) {
    if (!(realDeltaTime >= 0)) realDeltaTime = 0;  // NaN and negatives
    clock.unscaledDeltaTime = realDeltaTime;
    clock.unscaledTime += realDeltaTime;
    // After a long stall the game advances by no more than the cap: with a cap of 0.1, a 2 second
    // hitch moves scaled time by 0.1 while unscaled time takes the full 2. A negative time scale
    // counts as 0.
    float capped = std::min(realDeltaTime, clock.maximumDeltaTime);
    float scaled = capped * std::max(0.0f, clock.timeScale);
    ++clock.frameCount;
    for (auto& s : systems) s->BeginFrame();

    clock.time += scaled;
    clock.timeSinceLevelLoad += scaled;
    const double step = clock.fixedDeltaTime;
    // Catches up in whole steps and carries the rest over. With a step of 0.02 and 0.05 seconds to
    // cover, two steps run and 0.01 is left for the next frame. The small tolerance keeps rounding
    // from delaying a step that is just due, and a step of zero would never end the loop.
    while (step > 0 && clock.fixedTime + step <= clock.time + 1e-9) {
        clock.fixedTime += step;
        FixedStepOnce();
    }

    clock.deltaTime = scaled;
    RunPendingStarts();
    // Behaviours added during the pass wait for the next one; the second bound covers a list that
    // has shrunk meanwhile.
    for (size_t i = 0, n = updatables.size(); i < n && i < updatables.size(); ++i) {
        Behaviour* b = updatables[i];
        if (b->started && !b->destroyQueued && b->isActiveAndEnabled()) b->Update();
    }
    // Timed waits resume in this phase too, after Update and before LateUpdate.
    ResumeRoutines(RoutineWait::Frame);
    for (size_t i = 0, n = updatables.size(); i < n && i < updatables.size(); ++i) {
        Behaviour* b = updatables[i];
        if (b->started && !b->destroyQueued && b->isActiveAndEnabled()) b->LateUpdate();
    }
    for (auto& s : systems) s->BeginGUI();
    inOnGUI = true;
    for (size_t i = 0, n = updatables.size(); i < n && i < updatables.size(); ++i) {
        Behaviour* b = updatables[i];
        if (b->started && !b->destroyQueued && b->isActiveAndEnabled()) b->OnGUI();
    }
    inOnGUI = false;
    for (auto& s : systems) s->EndGUI();
    for (auto& s : systems) s->Draw();
    FlushDestroys();
    // Done here, outside the update passes, so the old scene is not freed while one of its
    // behaviours is being updated.
    if (!pendingScene.empty()) PerformSceneLoad();
    for (auto& s : systems) s->EndFrame();
    CollectGarbage();
}

void Runtime::FixedStepOnce() {
    clock.inFixedStep = true;
    float saved = clock.deltaTime;
    // Code that reads deltaTime in FixedUpdate gets the step length; the frame's value is put back
    // at the end.
    clock.deltaTime = clock.fixedDeltaTime;
    RunPendingStarts();
    for (size_t i = 0, n = updatables.size(); i < n && i < updatables.size(); ++i) {
        Behaviour* b = updatables[i];
        if (b->started && !b->destroyQueued && b->isActiveAndEnabled()) b->FixedUpdate();
    }
    for (auto& s : systems) s->PhysicsStep(clock.fixedDeltaTime);
    // After the physics step, so resumed routines see its results.
    ResumeRoutines(RoutineWait::FixedStep);
    ++clock.fixedStepCount;
    clock.deltaTime = saved;
    clock.inFixedStep = false;
}

void Runtime::RunFor(double seconds, float frameTime) {
    double startScaled = clock.time;
    double startUnscaled = clock.unscaledTime;
    for (;;) {
        bool paused = clock.timeScale <= 0;
        // With the game paused scaled time stands still, so progress is measured in unscaled time,
        // or the loop would not end. For the same reason frameTime must be above zero.
        double elapsed = paused ? clock.unscaledTime - startUnscaled : clock.time - startScaled;
        if (elapsed + 1e-9 >= seconds || application.quitting()) break;
        Frame(frameTime);
    }
}

void Runtime::RunFrames(int frames, float frameTime) {
    for (int i = 0; i < frames && !application.quitting(); ++i) Frame(frameTime);
}

// ---------------------------------------------------------------- routines

RoutineHandle Runtime::StartRoutine(Behaviour& owner, Routine routine) {
    if (!owner.owner || !owner.owner->activeInHierarchy() || owner.destroyQueued) {
        Log::Warning(Str("A routine of '", owner.owner ? owner.owner->name : std::string("?"),
                         "' was not started: its object is inactive or destroyed"));
        return {};
    }
    // Takes the coroutine frame over from the parameter, whose destructor would otherwise destroy
    // it on return. A routine refused above is freed by that destructor.
    Routine::Handle h = routine.Release();
    if (!h) return {};
    auto entry = std::make_unique<RoutineEntry>();
    entry->id = nextRoutineId++;
    entry->owner = &owner;
    entry->runtime = this;
    entry->root = h;
    entry->leaf = h;
    // Lets each await inside the routine find the record in which to note what it waits for.
    h.promise().entry = entry.get();
    RoutineEntry& e = *entry;
    routines.push_back(std::move(entry));
    // Runs the first step now, which may already finish the routine. The entry itself stays until
    // CollectGarbage, so its id can still be read.
    ResumeEntry(e);
    return {e.id};
}

void Runtime::ResumeEntry(RoutineEntry& e) {
    if (e.stopped || e.finished) return;
    e.wait = RoutineWait::None;
    e.running = true;
    // Resumes the innermost sub-routine; when that ends, control passes on to its caller within
    // this call.
    e.leaf.resume();
    e.running = false;
    // A routine that stops itself is still executing at that moment, so only its flag is set and
    // its frames are destroyed here, after it has suspended.
    if (e.stopped || e.finished) DestroyRoutineFrames(e);
}

void Runtime::DestroyRoutineFrames(RoutineEntry& e) {
    if (e.running || !e.root) return;
    Routine::Handle root = e.root;
    // Cleared first, so that a destructor in the frame that stops this routine again finds nothing
    // to do.
    e.root = {};
    e.leaf = {};
    e.stopped = true;
    // Destroying the outermost frame is enough: an awaited sub-routine is held by a Routine object
    // in its caller's frame and goes with it.
    root.destroy();
}

void Runtime::ResumeRoutines(RoutineWait phase) {
    std::vector<RoutineEntry*> due;
    for (auto& up : routines) {
        RoutineEntry& e = *up;
        if (e.stopped || e.finished || e.running) continue;
        bool ready = false;
        if (phase == RoutineWait::FixedStep) {
            ready = e.wait == RoutineWait::FixedStep;
        } else if (e.suspendedFrame < clock.frameCount) {
            ready = e.wait == RoutineWait::Frame ||
                    (e.wait == RoutineWait::Seconds && clock.time >= e.until) ||
                    (e.wait == RoutineWait::Realtime && clock.unscaledTime >= e.until);
        }
        // Collected before any is resumed, because a resumed routine may start others and grow the
        // list, or wait for the same phase again. ResumeEntry skips one that was stopped in the
        // meantime.
        if (ready) due.push_back(&e);
    }
    for (RoutineEntry* e : due) ResumeEntry(*e);
}

void Runtime::StopRoutine(RoutineHandle handle) {
    if (!handle) return;
    for (auto& up : routines) {
        if (up->id != handle.id) continue;
        up->stopped = true;
        // Has no effect while the routine is running; ResumeEntry then cleans up once it suspends.
        DestroyRoutineFrames(*up);
        return;
    }
}

void Runtime::StopAllRoutines(Behaviour& owner) {
    for (auto& up : routines) {
        if (up->owner != &owner || up->stopped) continue;
        up->stopped = true;
        DestroyRoutineFrames(*up);
    }
}

size_t Runtime::RoutineCount() const {
    size_t n = 0;
    for (auto& up : routines)
        if (!up->stopped && !up->finished) ++n;
    return n;
}

void Runtime::CollectGarbage() {
    routines.erase(std::remove_if(routines.begin(), routines.end(),
                                  [this](std::unique_ptr<RoutineEntry>& e) {
                                      // A routine may itself trigger this through Clear, and
                                      // ResumeEntry still needs its entry afterwards.
                                      if (e->running) return false;
                                      if (!e->stopped && !e->finished) return false;
                                      DestroyRoutineFrames(*e);
                                      return true;
                                  }),
                   routines.end());
}

}  // namespace wm
