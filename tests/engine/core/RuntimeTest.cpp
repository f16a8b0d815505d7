// The runtime contract: lifecycle order, deferred destruction, finding objects, time,
// routines and scene loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"

namespace wm {
namespace {

// Records every lifecycle call into a shared journal.
struct Journal {
    std::vector<std::string> lines;
    void Add(const std::string& s) { lines.push_back(s); }
    bool Has(const std::string& s) const { return std::find(lines.begin(), lines.end(), s) != lines.end(); }
    // The first match counts, so a line added more than once gives its earliest position; -1 means
    // it was never added.
    int IndexOf(const std::string& s) const {
        auto it = std::find(lines.begin(), lines.end(), s);
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    }
};

// Writes each call as the object's name, a dot and the callback. The callbacks use journal without
// a null check, so it must be set before the first of them: the tests attach a Recorder inside a
// template or scene function, or on an inactive object, where Awake comes later.
class Recorder : public Behaviour {
  public:
    Journal* journal = nullptr;
    int value = 0;  // set by code that creates the object, before Start
    // Starts at -1, unlike value's default of 0, so a Start that never ran can be told from one
    // that saw an unset value.
    int valueAtStart = -1;
    void Awake() override { journal->Add(name() + ".Awake"); }
    void OnEnable() override { journal->Add(name() + ".OnEnable"); }
    void Start() override {
        valueAtStart = value;
        journal->Add(name() + ".Start");
    }
    void FixedUpdate() override {
        // Only the first step is written, so a frame with several physics steps still adds a
        // single line.
        if (!sawFixed) journal->Add(name() + ".FixedUpdate");
        sawFixed = true;
    }
    void Update() override {
        if (!sawUpdate) journal->Add(name() + ".Update");
        sawUpdate = true;
    }
    void OnDisable() override { journal->Add(name() + ".OnDisable"); }
    void OnDestroy() override { journal->Add(name() + ".OnDestroy"); }
    void OnSceneLoaded(const std::string& scene) override { journal->Add(name() + ".SceneLoaded:" + scene); }
    bool sawFixed = false;
    bool sawUpdate = false;
};

struct RuntimeFixture : ::testing::Test {
    Journal journal;  // outlives the runtime: behaviours write to it as they are destroyed
    Runtime rt;
    void SetUp() override {
        // Builds a parent with one child and returns the parent, the object that Instantiate
        // places and hands back. Both recorders share the fixture's journal and are told apart by
        // their object names.
        rt.RegisterTemplate("probe", [this](Runtime& r) {
            GameObject* g = r.CreateObject("probe");
            g->AddBehaviour<Recorder>()->journal = &journal;
            GameObject* child = r.CreateObject("child", g);
            child->AddBehaviour<Recorder>()->journal = &journal;
            return g;
        });
    }
};

TEST_F(RuntimeFixture, AwakeRunsInsideInstantiateAndStartBeforeFirstStep) {
    GameObject* g = rt.Instantiate("probe", Vec3(1, 2, 3));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(journal.Has("probe.Awake"));
    EXPECT_TRUE(journal.Has("child.Awake"));  // the whole tree exists before Awake
    EXPECT_TRUE(journal.Has("probe.OnEnable"));
    EXPECT_FALSE(journal.Has("probe.Start"));
    EXPECT_EQ(g->transform().position(), Vec3(1, 2, 3));
    // Fields set after Instantiate are seen by Start.
    g->GetBehaviour<Recorder>()->value = 42;
    rt.Frame(0.05f);  // long enough for two physics steps
    EXPECT_EQ(g->GetBehaviour<Recorder>()->valueAtStart, 42);
    EXPECT_LT(journal.IndexOf("probe.Start"), journal.IndexOf("probe.FixedUpdate"));
    EXPECT_LT(journal.IndexOf("probe.FixedUpdate"), journal.IndexOf("probe.Update"));
}

TEST_F(RuntimeFixture, DestroyTakesEffectAtTheEndOfTheFrame) {
    GameObject* g = rt.Instantiate("probe");
    // The Ref turns empty once the object is freed, while the raw pointer g would dangle; after
    // the frame only the Ref may be asked.
    Ref<GameObject> ref(g);
    struct Killer : Behaviour {
        GameObject* victim = nullptr;
        bool victimAliveAfterDestroy = false;
        void Update() override {
            if (!victim) return;
            Destroy(victim);
            // This Ref is made after the Destroy call and still resolves, because the call only
            // queues the object.
            victimAliveAfterDestroy = Ref<GameObject>(victim).Get() != nullptr;
            victim = nullptr;
        }
    };
    auto* killer = rt.CreateObject("killer")->AddBehaviour<Killer>();
    killer->victim = g;
    rt.Frame(1.0f / 60);
    EXPECT_TRUE(killer->victimAliveAfterDestroy);
    EXPECT_FALSE(ref);  // gone once the frame ended
    EXPECT_TRUE(journal.Has("probe.OnDisable"));
    // Only the parent was destroyed, so this line shows that its children go with it.
    EXPECT_TRUE(journal.Has("child.OnDestroy"));
    EXPECT_EQ(rt.Find("probe"), nullptr);
}

TEST_F(RuntimeFixture, FindSkipsInactiveObjectsWhileChildLookupDoesNot) {
    GameObject* a = rt.CreateObject("panel");
    GameObject* inner = rt.CreateObject("button", a);
    inner->SetActive(false);
    EXPECT_EQ(rt.Find("button"), nullptr);
    // The look-up through the parent's transform reaches the inactive child that the runtime's own
    // Find passes over.
    EXPECT_EQ(a->transform().Find("button"), &inner->transform());
    EXPECT_EQ(rt.Find("panel/button"), nullptr);
    inner->SetActive(true);
    EXPECT_EQ(rt.Find("panel/button"), inner);
    a->SetActive(false);
    EXPECT_EQ(rt.Find("panel"), nullptr);
    // The button's own flag is still on from the SetActive above; being active in the hierarchy
    // also needs every parent to be active.
    EXPECT_FALSE(inner->activeInHierarchy());
    // The first found in scene order wins among equal names.
    GameObject* first = rt.CreateObject("twin");
    rt.CreateObject("twin");
    EXPECT_EQ(rt.Find("twin"), first);
}

TEST_F(RuntimeFixture, InactiveObjectWakesWhenFirstActivated) {
    GameObject* g = rt.CreateObject("sleeper");
    // Switched off before the behaviour is added, so that Awake waits until the journal pointer is
    // set.
    g->SetActive(false);
    auto* r = g->AddBehaviour<Recorder>();
    r->journal = &journal;
    EXPECT_FALSE(journal.Has("sleeper.Awake"));
    g->SetActive(true);
    EXPECT_TRUE(journal.Has("sleeper.Awake"));
    EXPECT_TRUE(journal.Has("sleeper.OnEnable"));
    g->SetActive(false);
    EXPECT_TRUE(journal.Has("sleeper.OnDisable"));
}

TEST_F(RuntimeFixture, TransformsKeepLocalOrWorldPoseWhenReparented) {
    GameObject* parent = rt.CreateObject("parent");
    parent->transform().SetPosition({10, 0, 0});
    parent->transform().SetRotation(EulerDegrees(0, 90, 0));
    GameObject* kid = rt.CreateObject("kid");
    kid->transform().SetPosition({0, 0, 5});
    // With true the world pose is kept: the kid stays at (0, 0, 5) although its new parent sits at
    // (10, 0, 0) and is turned, so its local pose has to change instead.
    kid->transform().SetParent(&parent->transform(), true);
    Vec3 p = kid->transform().position();
    EXPECT_NEAR(p.x, 0, 1e-4);
    EXPECT_NEAR(p.z, 5, 1e-4);
    GameObject* kid2 = rt.CreateObject("kid2");
    kid2->transform().SetLocalPosition({0, 0, 1});
    // With false the local pose is kept and the world pose follows from the parent: one unit
    // forward turns into one unit along X, and 10 + 1 gives the 11 checked below.
    kid2->transform().SetParent(&parent->transform(), false);
    EXPECT_EQ(kid2->transform().localPosition(), Vec3(0, 0, 1));
    Vec3 w = kid2->transform().position();  // parent's forward is +X after a 90 degree yaw
    EXPECT_NEAR(w.x, 11, 1e-4);
    EXPECT_NEAR(w.z, 0, 1e-4);
    // Moving the parent moves the children.
    parent->transform().SetPosition({0, 0, 0});
    EXPECT_NEAR(kid2->transform().position().x, 1, 1e-4);
    // Both kids now hang under the parent, which leaves it as the only root.
    EXPECT_EQ(rt.Roots().size(), 1u);
}

// A world pose is exactly the product of every translate-rotate-scale down the chain,
// however the chain is posed and scaled, and follows each change above it.
TEST_F(RuntimeFixture, WorldPosesAreTheProductOfTheLocalOnes) {
    Random random;
    // A fixed seed gives the same poses on every run, so a failure can be repeated.
    random.Seed(3);
    std::vector<GameObject*> chain;
    // Each link is the child of the one before it; the first has no parent and is the root.
    for (int i = 0; i < 5; ++i) chain.push_back(rt.CreateObject("link", i ? chain.back() : nullptr));
    // The factors are multiplied in the order translate, rotate, scale. The comparison below is
    // exact, so another order or grouping of the products could differ in the last bits and fail.
    auto trs = [](const Transform& t) {
        return glm::translate(Mat4(1.0f), t.localPosition()) * glm::mat4_cast(t.localRotation()) *
               glm::scale(Mat4(1.0f), t.localScale());
    };
    // From the second round on, the chain is posed again after its world matrices were read, so a
    // matrix kept from an earlier round would show up as a mismatch.
    for (int round = 0; round < 20; ++round) {
        for (GameObject* g : chain) {
            g->transform().SetLocalPose(
                random.InsideUnitSphere() * 10.0f,
                glm::normalize(Quat(random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f),
                                    random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f))));
            // Unequal scales above rotated children can skew the result, which no single position,
            // rotation and scale can express; this is why whole matrices are compared.
            g->transform().SetLocalScale(Vec3(random.Range(0.5f, 2.0f), random.Range(0.5f, 2.0f), 1.0f));
        }
        Mat4 want(1.0f);
        for (GameObject* g : chain) {
            // At each link want holds the product from the root down to that link, so the third
            // link is checked against first * second * third.
            want = want * trs(g->transform());
            const Mat4& got = g->transform().localToWorld();
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) ASSERT_EQ(got[c][r], want[c][r]) << round << " " << c << " " << r;
        }
    }
}

TEST_F(RuntimeFixture, DescendantsByTag) {
    GameObject* car = rt.CreateObject("car");
    GameObject* a = rt.CreateObject("a", car);
    GameObject* b = rt.CreateObject("b", a);
    a->tag = "tuning";
    b->tag = "tuning";
    // An inactive descendant still counts, so b is expected among the results.
    b->SetActive(false);
    // The car carries the tag too but is not its own descendant, so two objects are found and not
    // three.
    car->tag = "tuning";
    auto found = car->FindDescendantsWithTag("tuning");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], a);
    EXPECT_EQ(found[1], b);
}

// A routine that counts its resumptions.
class Ticker : public Behaviour {
  public:
    int waits = 0;
    int frames = 0;
    int fixedSteps = 0;
    Routine WaitOnce(double seconds) {
        co_await Wait(seconds);
        ++waits;
    }
    Routine EveryFrame() {
        // This loop has no end of its own: the routine goes on until it is stopped or its object
        // is deactivated or destroyed.
        for (;;) {
            co_await NextFrame();
            ++frames;
        }
    }
    Routine EveryStep() {
        for (;;) {
            co_await NextFixedStep();
            ++fixedSteps;
        }
    }
    Routine Outer(std::vector<int>* order) {
        order->push_back(1);
        // Waits until Inner has finished, not just until its first pause, so 3 is added after 2.
        // Both routines write through the caller's pointer, so the vector must outlive them.
        co_await Inner(order);
        order->push_back(3);
    }
    Routine Inner(std::vector<int>* order) {
        co_await Wait(0.1);
        order->push_back(2);
    }
};

TEST_F(RuntimeFixture, AtTimeScaleZeroScaledWaitsStandStillAndFramesGoOn) {
    auto* t = rt.CreateObject("ticker")->AddBehaviour<Ticker>();
    t->StartRoutine(t->WaitOnce(0.5));
    t->StartRoutine(t->EveryFrame());
    t->StartRoutine(t->EveryStep());
    rt.time().timeScale = 0;
    rt.RunFrames(120);
    EXPECT_EQ(t->waits, 0);
    // One resumption for each frame: NextFrame does not depend on the time scale.
    EXPECT_EQ(t->frames, 120);
    EXPECT_EQ(t->fixedSteps, 0);  // no physics step at time scale 0
    EXPECT_EQ(rt.time().time, 0);
    rt.time().timeScale = 1;
    // Longer than the 0.5 s wait, none of which passed while the scale was 0. At 0.02 s a step,
    // 0.6 s holds about 30 steps, hence the bound of 25 below.
    rt.RunFor(0.6);
    EXPECT_EQ(t->waits, 1);
    EXPECT_GT(t->fixedSteps, 25);
}

TEST_F(RuntimeFixture, RoutineFirstStepRunsInsideStartAndSubRoutinesComplete) {
    auto* t = rt.CreateObject("ticker")->AddBehaviour<Ticker>();
    std::vector<int> order;
    t->StartRoutine(t->Outer(&order));
    // No frame has run yet: StartRoutine itself carries the routine to its first pause, inside
    // Inner, before it returns.
    EXPECT_EQ(order, std::vector<int>({1}));
    rt.RunFor(0.2);
    EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
    // Finished routines are dropped from the count, the inner one as well as the outer.
    EXPECT_EQ(rt.RoutineCount(), 0u);
}

TEST_F(RuntimeFixture, RoutinesStopByHandleAllAtOnceAndWithTheirObject) {
    GameObject* g = rt.CreateObject("ticker");
    auto* t = g->AddBehaviour<Ticker>();
    RoutineHandle h = t->StartRoutine(t->EveryFrame());
    t->StartRoutine(t->EveryStep());
    rt.RunFrames(3);
    t->StopRoutine(h);
    // Keeps the count at the moment of the stop; three more frames must leave it unchanged.
    int frames = t->frames;
    rt.RunFrames(3);
    EXPECT_EQ(t->frames, frames);
    // The fixed-step routine is still running, so stopping by handle touched only the one it
    // names.
    EXPECT_EQ(rt.RoutineCount(), 1u);
    t->StopAllRoutines();
    EXPECT_EQ(rt.RoutineCount(), 0u);
    t->StartRoutine(t->EveryFrame());
    g->SetActive(false);  // deactivation ends routines
    EXPECT_EQ(rt.RoutineCount(), 0u);
    g->SetActive(true);
    // Reactivating the object does not bring its routines back, so a new one is started for the
    // destroy check.
    t->StartRoutine(t->EveryFrame());
    rt.Destroy(g);
    // Destroy only queues the object, so a frame has to end before its routine is gone.
    rt.Frame(1.0f / 60);
    EXPECT_EQ(rt.RoutineCount(), 0u);
}

TEST_F(RuntimeFixture, SceneLoadDestroysAllButSurvivorsAndTellsThem) {
    rt.RegisterScene("first", [this](Runtime& r) {
        r.CreateObject("scenery");
        GameObject* keeper = r.CreateObject("keeper");
        keeper->AddBehaviour<Recorder>()->journal = &journal;
        keeper->DontDestroyOnLoad();
    });
    rt.RegisterScene("second", [](Runtime& r) { r.CreateObject("new"); });
    // Indices follow the order of registration from 0, so the second scene gets 1.
    EXPECT_EQ(rt.SceneIndex("second"), 1);
    // Loads at once, without a frame, unlike LoadScene further down, which waits for the frame to
    // end.
    rt.LoadSceneNow("first");
    EXPECT_NE(rt.Find("scenery"), nullptr);
    rt.LoadScene("second");
    EXPECT_EQ(rt.activeScene(), "first");  // not before the frame ends
    rt.Frame(1.0f / 60);
    EXPECT_EQ(rt.activeScene(), "second");
    EXPECT_EQ(rt.Find("scenery"), nullptr);
    EXPECT_NE(rt.Find("keeper"), nullptr);
    EXPECT_NE(rt.Find("new"), nullptr);
    EXPECT_TRUE(journal.Has("keeper.SceneLoaded:second"));
    // The load comes at the end of the frame, after time has advanced, so the new scene's clock
    // still reads 0.
    EXPECT_EQ(rt.time().timeSinceLevelLoad, 0);
    LogCapture log;
    // An unknown scene name is refused with false and a log line that names it.
    EXPECT_FALSE(rt.LoadScene("nowhere"));
    EXPECT_TRUE(log.Contains("nowhere"));
}

TEST_F(RuntimeFixture, BackToBackLoadsFreeWhatTheSceneQueuedForDestroyOnce) {
    struct SelfDestroying : Behaviour {
        // Awake runs during the load, so the spark is already queued for destruction when
        // LoadSceneNow returns, with no frame end yet to free it.
        void Awake() override { Destroy(&gameObject()); }
    };
    rt.RegisterScene("flash", [](Runtime& r) { r.CreateObject("spark")->AddBehaviour<SelfDestroying>(); });
    rt.RegisterScene("calm", [](Runtime& r) { r.CreateObject("still"); });
    rt.LoadSceneNow("flash");
    rt.LoadSceneNow("calm");  // no frame between: the spark is still queued
    // This load makes a new spark, queued in its turn; the frame below has to free that one
    // without touching the first, which went when calm was loaded.
    rt.LoadSceneNow("flash");
    rt.Frame(1.0f / 60);
    EXPECT_EQ(rt.Find("spark"), nullptr);
    EXPECT_EQ(rt.Find("still"), nullptr);
    EXPECT_EQ(rt.activeScene(), "flash");
}

TEST_F(RuntimeFixture, StalledFrameRunsAtMostTheMaximumGameTime) {
    struct StepCounter : Behaviour {
        int steps = 0;
        void FixedUpdate() override { ++steps; }
    };
    auto* c = rt.CreateObject("c")->AddBehaviour<StepCounter>();
    rt.Frame(5.0f);
    // The 5 s frame is cut to the maximum, so game time moves by about a third of a second.
    EXPECT_NEAR(rt.time().time, rt.time().maximumDeltaTime, 1e-6);
    // 0.3333 / 0.02 is about 16.7, and only whole steps run.
    EXPECT_EQ(c->steps, 16);  // 0.3333 s of 0.02 s steps
}

// Every stage of one frame, as the runtime's frame order promises it: a behaviour that
// logs each callback, a routine waiting on a fixed step and then on the frame, a system
// that logs its hooks, an object destroyed and a scene loaded from inside Update.
class FrameLog : public Behaviour {
  public:
    Journal* journal = nullptr;
    // Marks the one object that starts the routine, destroys the victim and asks for the next
    // scene; the others only log.
    bool killer = false;
    GameObject* victim = nullptr;
    void Log(const std::string& what) { journal->Add(name() + "." + what); }
    void Awake() override { Log("Awake"); }
    void OnEnable() override { Log("OnEnable"); }
    void Start() override {
        Log("Start");
        if (killer) StartRoutine(Waits());
    }
    Routine Waits() {
        Log("routine");
        // Pending Starts run ahead of the physics step, so a routine begun in Start is resumed by
        // that same step.
        co_await NextFixedStep();
        Log("routine after step");
        // This wait begins inside the frame's fixed step, so it is due in the next frame. The
        // scene load at the end of this frame destroys the object first, and the last line is
        // never logged.
        co_await NextFrame();
        Log("routine after frame");
    }
    void FixedUpdate() override { Log("FixedUpdate"); }
    void Update() override {
        Log("Update");
        if (!killer) return;
        // Both calls only queue their work, so the victim still gets its Update, LateUpdate and
        // OnGUI in this frame. The killer goes with the old scene at the frame's end, so it does
        // not reach this line again with a dead victim.
        Destroy(victim);
        runtime().LoadScene("next");
    }
    void LateUpdate() override { Log("LateUpdate"); }
    void OnGUI() override { Log("OnGUI"); }
    void OnDisable() override { Log("OnDisable"); }
    void OnDestroy() override { Log("OnDestroy"); }
    void OnSceneLoaded(const std::string& scene) override { Log("OnSceneLoaded " + scene); }
};

struct FrameSystem : RuntimeSystem {
    Journal* journal = nullptr;
    void BeginFrame() override { journal->Add("system.BeginFrame"); }
    void PhysicsStep(float) override { journal->Add("system.PhysicsStep"); }
    void BeginGUI() override { journal->Add("system.BeginGUI"); }
    void EndGUI() override { journal->Add("system.EndGUI"); }
    void Draw() override { journal->Add("system.Draw"); }
    void EndFrame() override { journal->Add("system.EndFrame"); }
    // The object is still alive during this hook, so its name can be read.
    void ObjectDestroyed(GameObject& g) override { journal->Add("system.ObjectDestroyed " + g.name); }
    void SceneUnloading() override { journal->Add("system.SceneUnloading"); }
    void SceneLoaded(const std::string& scene) override { journal->Add("system.SceneLoaded " + scene); }
};

TEST_F(RuntimeFixture, OneFrameRunsEveryStageInTheWrittenOrder) {
    auto system = std::make_unique<FrameSystem>();
    // Set before the move below, which hands the system to the runtime and leaves this pointer
    // empty.
    system->journal = &journal;
    rt.AddSystem(std::move(system));
    // Sets the journal while the scene function is still running, before Awake can use it, and
    // returns the behaviour so that the caller can set the killer's fields.
    auto logged = [this](Runtime& r, const char* name) {
        auto* log = r.CreateObject(name)->AddBehaviour<FrameLog>();
        log->journal = &journal;
        return log;
    };
    rt.RegisterScene("arena", [&](Runtime& r) {
        // The objects are made in the order actor, victim, keeper, and the expected list has their
        // callbacks in that order within each stage.
        FrameLog* actor = logged(r, "actor");
        actor->killer = true;
        actor->victim = &logged(r, "victim")->gameObject();
        logged(r, "keeper")->gameObject().DontDestroyOnLoad();
    });
    rt.RegisterScene("next", [&](Runtime& r) { logged(r, "newcomer"); });
    rt.LoadSceneNow("arena");
    // The load has already logged lines such as Awake and OnEnable; dropping them leaves only the
    // one frame under test.
    journal.lines.clear();

    rt.Frame(rt.time().fixedDeltaTime);  // exactly one physics step
    const std::vector<std::string> expected = {
        "system.BeginFrame",
        // the fixed step: pending Starts (a routine's first step runs inside Start), every
        // FixedUpdate, the physics step, routines waiting for a step
        "actor.Start", "actor.routine", "victim.Start", "keeper.Start", "actor.FixedUpdate",
        "victim.FixedUpdate", "keeper.FixedUpdate", "system.PhysicsStep", "actor.routine after step",
        // the frame: Update (an object destroyed in it lives to the frame's end), routines
        // waiting for the frame (one that began waiting inside this frame's step waits for
        // the next), LateUpdate, OnGUI inside the GUI hooks, Draw
        "actor.Update", "victim.Update", "keeper.Update", "actor.LateUpdate", "victim.LateUpdate",
        "keeper.LateUpdate", "system.BeginGUI", "actor.OnGUI", "victim.OnGUI", "keeper.OnGUI",
        "system.EndGUI", "system.Draw",
        // deferred destroys (systems hear of an object after its behaviours' last calls,
        // before it is freed), then the pending scene load, then the frame's end
        "victim.OnDisable", "victim.OnDestroy", "system.ObjectDestroyed victim", "system.SceneUnloading",
        "actor.OnDisable", "actor.OnDestroy", "system.ObjectDestroyed actor", "newcomer.Awake",
        "newcomer.OnEnable", "keeper.OnSceneLoaded next", "system.SceneLoaded next", "system.EndFrame"};
    // Compares the whole list, so an extra or missing call fails as surely as one out of order.
    EXPECT_EQ(journal.lines, expected);

    journal.lines.clear();
    rt.Frame(rt.time().fixedDeltaTime);
    // The newcomer woke at the end of the last frame, and its Start comes only in this one.
    EXPECT_TRUE(journal.Has("newcomer.Start"));
    EXPECT_FALSE(journal.Has("actor.routine after frame"));  // the routine died with its object
}

TEST(RandomTest, RangesAndUnitVectors) {
    Random r(123);
    bool sawLow = false;
    for (int i = 0; i < 2000; ++i) {
        int v = r.Range(10000, 99999);
        ASSERT_GE(v, 10000);
        // The whole-number range leaves out its upper bound, so Range(0, 2) below gives just 0 or
        // 1. The float range is checked with its upper bound allowed.
        ASSERT_LT(v, 99999);
        int small = r.Range(0, 2);
        ASSERT_TRUE(small == 0 || small == 1);
        sawLow |= small == 0;
        float f = r.Range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
        Vec3 u = r.OnUnitSphere();
        ASSERT_NEAR(glm::length(u), 1.0f, 1e-4f);
    }
    EXPECT_TRUE(sawLow);
    // The one-draw unit vector covers the sphere evenly: every octant gets its share and
    // the mean lies near the centre.
    const int draws = 8000;
    int octants[8] = {};
    Vec3 sum(0.0f);
    for (int i = 0; i < draws; ++i) {
        Vec3 u = r.UnitVector();
        ASSERT_NEAR(glm::length(u), 1.0f, 1e-4f);
        sum += u;
        // Each positive coordinate adds its own bit, 1 for x, 2 for y and 4 for z, so a vector
        // with x and z positive and y negative counts in octant 5.
        ++octants[(u.x > 0) + 2 * (u.y > 0) + 4 * (u.z > 0)];
    }
    // An even spread puts 8000 / 8 = 1000 vectors in each octant; the tolerance of 8000 / 40 = 200
    // accepts 800 to 1200.
    for (int o = 0; o < 8; ++o) EXPECT_NEAR(octants[o], draws / 8, draws / 40) << o;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(sum[a] / draws, 0.0f, 0.03f) << a;
    // An empty range returns its lower bound.
    EXPECT_EQ(r.Range(5, 5), 5);
    // Equal seeds must give equal draws, which repeatable runs rely on.
    Random a(9), b(9);
    EXPECT_EQ(a.Range(0, 1000000), b.Range(0, 1000000));
}

}  // namespace
}  // namespace wm
