// Car behaviour; see CarControl.h. The contact damage, lap counting and progress score
// follow the game's rules to the letter: races and the career are balanced on them.
#include "game/race/CarControl.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/Label.h"
#include "engine/vehicle/ComputerDriver.h"
#include "engine/vehicle/VehicleController.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/RaceEntry.h"
#include "game/race/ShatterPart.h"
#include "game/race/mainSceneScript.h"

namespace wm {
namespace {

// Hides every object tagged "tuning" in the subtree, the root included.
void HideTuning(GameObject& root) {
    if (root.tag == "tuning") root.SetActive(false);
    // The walk goes on below a hidden object, so tagged objects nested inside it are switched off
    // themselves as well.
    for (Transform* c : root.transform().children()) HideTuning(c->gameObject());
}

// A missing parent or child is passed over silently, so a template that lacks an option simply
// shows nothing for it.
void ShowChild(GameObject* parent, const std::string& name) {
    if (!parent) return;
    if (GameObject* child = parent->FindChild(name)) child->SetActive(true);
}

// Adds a detached part at most once. Dressing can run several times on one car, and the search by
// object keeps repeated calls from filling the list with duplicates.
void KeepLoose(CarControl& car, GameObject* part) {
    for (const Ref<GameObject>& p : car.looseParts)
        if (p.Get() == part) return;
    car.looseParts.emplace_back(part);
}

void NoInterpolation(GameObject* part) {
    if (!part) return;
    if (auto* body = part->GetBehaviour<Rigidbody>()) body->interpolation = RigidbodyInterpolation::None;
}

// A wheel that came off a wreck. In the air it flies and spins as any body does; while
// it touches the ground (or anything else) it meets rolling resistance, so it rolls out
// within a few metres, comes to rest and sleeps, as a loose wheel does, instead of rolling
// round the arena for the rest of the event.
class LooseWheel : public Behaviour {
  public:
    LooseWheel() { receivesUpdates = false; }
    void OnCollisionEnter(const Collision&) override {
        // Only the step from 0 to 1 contact raises the drag. A second contact must not call
        // Resist(true) again, or the raised values would be saved as the free ones and the wheel
        // would keep them in the air.
        if (touching++ == 0) Resist(true);
    }
    void OnCollisionExit(const Collision&) override {
        // Drag goes back only when the last contact ends: with two contacts the count runs 1, 2,
        // 1, 0 and the restore happens at 0. The test for a positive count keeps an unmatched exit
        // from taking it below zero.
        if (touching > 0 && --touching == 0) Resist(false);
    }

  private:
    static constexpr float kRollingDrag = 0.5f, kRollingAngularDrag = 3.0f;
    void Resist(bool on) {
        auto* body = gameObject().GetBehaviour<Rigidbody>();
        if (!body) return;
        if (on) {
            // The body's own values are read at the moment of touching rather than at creation, so
            // whatever drag it had in flight is what it gets back.
            freeDrag = body->drag();
            freeAngularDrag = body->angularDrag();
        }
        body->SetDrag(on ? kRollingDrag : freeDrag);
        body->SetAngularDrag(on ? kRollingAngularDrag : freeAngularDrag);
    }
    int touching = 0;  // contacts begun and not yet ended
    float freeDrag = 0, freeAngularDrag = 0;
};

// What the handling stage does on the vehicle: a wider steering lock, a sharper turn-in
// and more grip at speed (downforce), so a bought stage is felt in every corner.
constexpr float kHandlingSteer[] = {1.0f, 1.08f, 1.16f, 1.25f, 1.35f};
constexpr float kHandlingHighSpeedSteer[] = {1.0f, 1.1f, 1.2f, 1.32f, 1.45f};
constexpr float kHandlingSteerSpeed[] = {1.0f, 1.1f, 1.2f, 1.3f, 1.45f};
// Unlike the three tables above, these are added to the authored value, so stage 0 is 0 and not 1.
// An authored downforce of 1 becomes 2.2 at stage 4.
constexpr float kHandlingDownforce[] = {0.0f, 0.25f, 0.5f, 0.8f, 1.2f};

}  // namespace

bool CarControl::InGarage() const {
    return runtime().activeScene() == "garage";
}

// Reads one saved index of this car and stores 0 first when the key is missing, so the key exists
// after the call.
int CarControl::ReturnIndex(const std::string& indexName) {
    std::string key = carName + indexName;
    if (!prefs().HasKey(key)) prefs().SetInt(key, 0);
    return prefs().GetInt(key);
}

void CarControl::Awake() {
    Setup();
}

// May run many times on one car, for instance after each tuning change. The order matters: the
// saved indices are loaded before the steps that dress and tune from them. Bumpers are not fitted
// here; SetBumpers does that from the loaded indices.
void CarControl::Setup() {
    // In a race the event says; the garage's and the room screen's display cars go by the
    // saved choice.
    const EventSetup* event = mainSceneScript::Running(runtime());
    isMultiplayer = event ? event->online : prefs().GetInt(keys::isMultiplayer) != 0;
    carControler = gameObject().GetBehaviourInChildren<VehicleController>(true);
    // The authored handling is captured once, before ApplyTuning first overwrites it. Captured
    // again on a later Setup, the stages would compound: a steer speed of 3 at stage 4 gives 4.35,
    // and a second pass would make it about 6.3.
    if (carControler && !baseCaptured) {
        baseHighSpeedSteer = carControler->highSpeedSteerAngle;
        baseSteerSpeed = carControler->steerSpeed;
        baseDownforce = carControler->downforce;
        baseCaptured = true;
    }
    // All eleven, each created with 0 first when missing, in the saved order.
    customisation() = SavedState::EnsureCarKeys(prefs(), carName);
    SetupWheels(wheelIndex);
    SetTexture(bodyTextureIndex);
    SetParts();
    vehicleControllerStorage = carControler;
    ApplyTuning();
    // Comes after ApplyTuning so that the display is handed a car with its tuned values already in
    // place.
    if (GameObject* stats = Find("CarSpecs")) {
        for (auto& b : stats->Behaviours())
            if (auto* display = dynamic_cast<CarSpecsDisplay*>(b.get())) display->UpdateSpecs(*this);
    }
}

void CarControl::Start() {
    started = true;
    // Start and JoinEvent may come in either order, and whichever is second calls EnterRace. Here
    // the race was handed over before Start; if it was not, JoinEvent finds started set and enters
    // the race itself.
    if (raceController) EnterRace();
    Transform* f = transform().Find("fire");
    Transform* s = transform().Find("Smoke");
    fire = f ? f : transform().FindDeep("fire");
    smoke = s ? s : transform().FindDeep("Smoke");
}

void CarControl::JoinEvent(RaceEntry& race, mainSceneScript* director) {
    raceController = &race;
    mainSceneStorage = director;
    mainSceneObject = director ? &director->gameObject() : nullptr;
    // A remote player's copy joins from its stream's start, after its own.
    if (started) EnterRace();
}

// The early return leaves the labels null on cars that are not the player's, so only the player's
// car writes to the lap and position texts. A derby has no laps, so there the checkpoints stay
// empty and both texts are hidden.
void CarControl::EnterRace() {
    bool derby = raceController->Derby();
    if (!derby) SetupRace();
    if (!human) return;
    GameObject* lap = Find("LapText");
    GameObject* pos = Find("PosText");
    lapText = lap ? lap->GetBehaviour<Label>() : nullptr;
    posText = pos ? pos->GetBehaviour<Label>() : nullptr;
    if (derby) {
        if (lap) lap->SetActive(false);
        if (pos) pos->SetActive(false);
    }
}

// ---------------------------------------------------------------- dressing

void CarControl::SetupWheels(int index) {
    if (!carControler) return;
    // This order must match the prefixes below entry by entry, since both arrays are read with the
    // same i. Index 3 shows "fl3", "rl3", "fr3" and "rr3".
    const WheelPosition order[] = {WheelPosition::FrontLeft, WheelPosition::RearLeft,
                                   WheelPosition::FrontRight, WheelPosition::RearRight};
    const char* prefixes[] = {"fl", "rl", "fr", "rr"};
    // All wheel options are hidden before the chosen one is shown; otherwise the previous choice
    // would stay visible beside the new one.
    for (WheelPosition p : order)
        if (GameObject* w = carControler->WheelTransform(p)) HideTuning(*w);
    for (int i = 0; i < 4; ++i)
        ShowChild(carControler->WheelTransform(order[i]), prefixes[i] + std::to_string(index));
}

void CarControl::SetTexture(int index) {
    // An index outside the list keeps the present paint. The warning is limited to cars that have
    // paint jobs, as a car without any would set it off on every dressing.
    if (index < 0 || static_cast<size_t>(index) >= bodyTextures.size()) {
        if (!bodyTextures.empty())
            Log::Warning(Str(carName, ": no paint job ", index, "; paint left as it is"));
        return;
    }
    for (MeshRenderer* r : bodyMeshes) {
        if (!r) continue;
        for (const MaterialPtr& m : r->materials())
            if (m && m->name.find("skin") != std::string::npos)
                m->mainTexture = bodyTextures[static_cast<size_t>(index)];
    }
}

// A panel index of 0 means the panel is not fitted, and any other value shows it. Outside the
// garage in a single-player event the panels also leave the car's hierarchy and are remembered in
// looseParts; online they stay its children.
void CarControl::SetParts() {
    struct Part {
        GameObject* object;
        int index;
    };
    const Part parts[] = {{hood, hoodIndex}, {trunk, trunkIndex}, {LDoor, LDoorIndex}, {RDoor, RDoorIndex}};
    for (const Part& p : parts)
        if (p.object) p.object->SetActive(p.index != 0);
    if (!isMultiplayer && !InGarage()) {
        for (const Part& p : parts)
            if (p.object) {
                p.object->transform().SetParent(nullptr, true);
                KeepLoose(*this, p.object);
            }
    }
    if (isMultiplayer)
        for (const Part& p : parts) NoInterpolation(p.object);
}

void CarControl::SetBumpers() {
    SetupFrontBumper(frontBumperIndex);
    SetupRearBumper(rearBumperIndex);
}

static void SetupBumper(CarControl& car, GameObject* holder, const char* prefix, int index) {
    if (!holder) return;
    // Hiding comes before the test for 0, so index 0 removes whatever bumper was showing.
    HideTuning(*holder);
    if (index == 0) return;
    GameObject* bumper = holder->FindChild(prefix + std::to_string(index));
    if (!bumper) return;
    bumper->SetActive(true);
    // In the garage the bumper stays under its holder, where a later call can hide it again and
    // show another.
    if (car.runtime().activeScene() == "garage") return;
    if (!car.isMultiplayer) {
        bumper->transform().SetParent(nullptr, true);
        KeepLoose(car, bumper);
    } else {
        NoInterpolation(bumper);
    }
}

void CarControl::SetupFrontBumper(int frontIndex) {
    SetupBumper(*this, frontBumpers, "bf", frontIndex);
}
void CarControl::SetupRearBumper(int rearIndex) {
    SetupBumper(*this, rearBumpers, "br", rearIndex);
}

// ---------------------------------------------------------------- tuning

void CarControl::ApplyTuning() {
    VehicleController* vc = carControler;
    if (vc) {
        vc->maxEngineTorque = static_cast<float>(defaultTorque);
        vc->maxSpeed = static_cast<float>(defaultMaxSpeed);
        vc->brakeTorque = static_cast<float>(defaultBrakeTorque);
    }
    hitPoints = defaultHitpoints;
    // Bumpers 1 to 9 give 10 points, those from 10 up give 15, and each fitted panel gives 5. With
    // 100 to start, front bumper 4, rear bumper 12 and two panels, the car has 100 + 10 + 15 + 10
    // = 135.
    for (int bumper : {frontBumperIndex, rearBumperIndex}) {
        if (bumper >= 1 && bumper <= 9) hitPoints += 10;
        if (bumper >= 10) hitPoints += 15;
    }
    for (int panel : {hoodIndex, trunkIndex, LDoorIndex, RDoorIndex})
        if (panel != 0) hitPoints += 5;
    // Hit points are settled before this return, so a car without a controller still gets them.
    if (!vc) return;
    float engine = 1;
    switch (engineTuningIndex) {
        case 1:
            engine = 1.1f;
            break;
        case 2:
            engine = 1.2f;
            break;
        case 3:
            engine = 1.4f;
            vc->nos = true;
            break;
        case 4:
            engine = 1.7f;
            vc->nos = true;
            vc->turbo = true;
            break;
        default:
            break;
    }
    // One factor serves both torque and top speed: stage 3 turns the defaults of 100 and 120 into
    // 140 and 168.
    vc->maxEngineTorque *= engine;
    vc->maxSpeed *= engine;
    const float brakes[] = {1.0f, 1.1f, 1.2f, 1.4f, 1.7f};
    if (brakesTuningIndex >= 1 && brakesTuningIndex <= 4) vc->brakeTorque *= brakes[brakesTuningIndex];
    // A stage outside 0 to 4 counts as 0, which keeps the table lookups in bounds and leaves the
    // handling as authored.
    int h = (controlTuningIndex >= 0 && controlTuningIndex <= 4) ? controlTuningIndex : 0;
    vc->maxSteerAngle = defaultSteerAngle * kHandlingSteer[h];
    vc->highSpeedSteerAngle = baseHighSpeedSteer * kHandlingHighSpeedSteer[h];
    vc->steerSpeed = baseSteerSpeed * kHandlingSteerSpeed[h];
    vc->downforce = baseDownforce + kHandlingDownforce[h];
}

void CarControl::SetTuningIndex(const std::string& tuningType, int index) {
    Log::Info(tuningType);
    // The value must be saved before Setup runs, because Setup reloads the car's indices from the
    // preferences and would otherwise bring the old one back.
    prefs().SetInt(carName + tuningType, index);
    Setup();
}

// The drawn indices live only in this car and are not saved, so a later call to Setup would
// replace them with the stored choice.
void CarControl::SetRandomTuning() {
    Random& r = random();
    frontBumperIndex = r.Range(0, 16);
    rearBumperIndex = r.Range(0, 16);
    wheelIndex = r.Range(0, 13);
    bodyTextureIndex = r.Range(0, static_cast<int>(bodyTextures.size()) - 1);
    hoodIndex = r.Range(0, 2);
    LDoorIndex = r.Range(0, 2);
    RDoorIndex = r.Range(0, 2);
    trunkIndex = r.Range(0, 2);
    engineTuningIndex = r.Range(0, 4);
    brakesTuningIndex = r.Range(0, 4);
    controlTuningIndex = r.Range(0, 4);
    SetupFrontBumper(frontBumperIndex);
    SetupRearBumper(rearBumperIndex);
    SetupWheels(wheelIndex);
    SetTexture(bodyTextureIndex);
    SetParts();
    ApplyTuning();
}

// Dresses the car from the indices it already holds, without reading the preferences. ApplyTuning
// is left out, so hit points and engine values stay as they are.
void CarControl::NetworkSetParts() {
    SetupFrontBumper(frontBumperIndex);
    SetupRearBumper(rearBumperIndex);
    SetupWheels(wheelIndex);
    SetTexture(bodyTextureIndex);
    SetParts();
}

// ---------------------------------------------------------------- race

void CarControl::SetTarget() {
    // Only computer cars in a single-player event pick a target; the player's car and online cars
    // leave here.
    if (human || isMultiplayer || !raceController) return;
    const auto& cars = raceController->Field();
    if (cars.empty()) return;
    int r = random().Range(0, static_cast<int>(cars.size()));
    GameObject* target = cars[static_cast<size_t>(r)].Get();
    if (target == &gameObject()) target = cars[0].Get();
    if (auto* driver = gameObject().GetBehaviourInChildren<ComputerDriver>(true)) driver->SetTarget(target);
}

void CarControl::SetupRace() {
    // In a derby the checkpoints stay empty, which also turns off the scoring in CalculatePosition
    // and the lap counting in OnTriggerEnter.
    if (!raceController || raceController->Derby()) return;
    checkpoints = raceController->Checkpoints();
    if (static_cast<size_t>(nextCheckpointIndex) < checkpoints.size())
        nextCheckPoint = checkpoints[static_cast<size_t>(nextCheckpointIndex)];
}

void CarControl::DeathExplosion() {
    GameConstants* constants = runtime().Instance<GameConstants>();
    Transform& at = smoke ? *smoke : transform();
    if (constants && !constants->Explosion.empty()) {
        int pick = random().Range(0, static_cast<int>(constants->Explosion.size()));
        Instantiate(constants->Explosion[static_cast<size_t>(pick)], at.position(), at.rotation());
    }
    if (!carControler) return;
    for (VehicleWheel& wheel : carControler->wheels) {
        // The wheel collider is switched off along with the loss of its model, so the wreck no
        // longer stands on its wheels.
        if (wheel.collider) wheel.collider->gameObject().SetActive(false);
        GameObject* model = wheel.model.Get();
        if (!model) continue;
        wheel.model = nullptr;  // the controller no longer places it: it rolls away on its own
        model->transform().SetParent(nullptr, true);
        auto* body = model->AddBehaviour<Rigidbody>();
        body->SetMass(20);
        body->interpolation = RigidbodyInterpolation::Interpolate;
        model->AddBehaviour<SphereCollider>()->SetRadius(0.3f);
        model->AddBehaviour<LooseWheel>();
    }
}

void CarControl::OnCollisionEnter(const Collision& collision) {
    HandleContact(collision);
}

void CarControl::HandleContact(const Collision& collision) {
    // All the effects below hang on the relative speed: above 5 damage counts, above 7 the player
    // can earn money, and above 15 glass shatters, whatever was hit.
    float v = glm::length(collision.relativeVelocity);
    bool otherIsCar = collision.collider && collision.collider->gameObject().tag == "Player";
    if (v > 5) {
        float z = 0;
        // z is where the contact lies along the car's own length, positive towards the front.
        // Without contact points it stays 0, the car's origin.
        if (!collision.contacts.empty()) z = transform().InverseTransformPoint(collision.contacts[0].point).z;
        CarControl* other = nullptr;
        if (collision.rigidbody) other = collision.rigidbody->gameObject().GetBehaviour<CarControl>();
        if (otherIsCar) {
            // Damage grows with the distance from z = 2, so a blow to the nose costs least. Struck
            // at z = -2 with coefficientArmor 1, the car loses 4 * 0.5 = 2, plus a third of the
            // other car's speed: at 60 that is 20, so 100 hit points become 78. A larger
            // coefficientArmor means more damage, not less.
            float damage = std::abs(z - 2) * coefficientArmor * 0.5f;
            if (other && other->vehicleController()) damage += other->vehicleController()->currentSpeed() / 3;
            hitPoints -= damage;
        }
        // The player is paid only for hitting a car that is still alive with the front of their
        // own.
        if (v > 7 && human && otherIsCar && other && z > 1.3f && other->isAlife) {
            roundMoney += 5;
            if (mainScene() && !collision.contacts.empty())
                mainScene()->CreateTextFade("+5", collision.contacts[0].point + Vec3(0, 1.5f, 0),
                                            Colour(0.88f, 0.74f, 0.07f), 60);
        }
        if (v > 15) {
            for (GameObject* part : shatteredParts)
                if (part)
                    if (auto* s = part->GetBehaviour<ShatterPart>()) s->Shatter();
        }
        // The test is strict, so a car at exactly 0 lives on. The clamp to -1 also applies to a
        // remote copy, which then burns but does not die here.
        if (hitPoints < 0) {
            hitPoints = -1;
            if (isAlife && !remoteCopy) Die();
        }
        SmokeAndFire();
    }
    // Stands outside the speed test, so even a slow touch between cars makes a computer driver
    // choose a new target.
    if (otherIsCar) SetTarget();
}

void CarControl::Die() {
    if (!isAlife) return;
    // Die can be called while hit points remain here, as for a remote car. Forcing them below 0
    // makes SmokeAndFire light both effects.
    if (hitPoints >= 0) hitPoints = -1;
    if (raceController) raceController->CarWrecked(gameObject());
    // Toggling a stopped engine would start it again; a dying car's engine only stops.
    if (carControler && carControler->engineRunning()) carControler->KillOrStartEngine();
    if (carControler) carControler->canControl = false;
    isAlife = false;
    DeathExplosion();
    SmokeAndFire();
}

void CarControl::SmokeAndFire() {
    GameConstants* constants = runtime().Instance<GameConstants>();
    // Each effect starts once, at its mount on the model (the car's origin when the model
    // has none), and rides with the car.
    auto start = [&](bool& lit, Transform* mount, const std::string GameConstants::*effect) {
        // Set before the effect is created, so a missing effect is not tried again on each later
        // hit.
        lit = true;
        Transform& at = mount ? *mount : transform();
        if (constants && !(constants->*effect).empty())
            if (GameObject* fx = Instantiate(constants->*effect, at.position(), at.rotation()))
                fx->transform().SetParent(&transform(), true);
    };
    if (hitPoints < 30 && !isSmoke) start(isSmoke, smoke, &GameConstants::smoke);
    if (hitPoints < 0 && !isFire) start(isFire, fire, &GameConstants::fire);
}

void CarControl::OnTriggerEnter(Collider& other) {
    if (other.gameObject().tag != "checkpoint") return;
    size_t count = checkpoints.size();
    // Only the checkpoint that is due counts; driving through another, or the same one twice,
    // changes nothing in the progress.
    if (count > 0 && static_cast<size_t>(nextCheckpointIndex) < count &&
        &other.transform() == checkpoints[static_cast<size_t>(nextCheckpointIndex)]) {
        int old = nextCheckpointIndex;
        nextCheckpointIndex = old + 1;
        if (static_cast<size_t>(nextCheckpointIndex) == count) {
            // A lap begins at checkpoint 0, not at the last one. With three checkpoints the index
            // goes 0, 1, 2, 0 and the lap rises on each pass of checkpoint 0: the first pass
            // starts lap 1, and the seventh, after six full laps, makes it 7.
            nextCheckpointIndex = 0;
        } else if (old == 0) {
            currentLap += 1;
        }
    }
    // Past the sixth lap the car has finished, the player's as a computer car: its lap
    // stays 7, which online goes out in its stream, so every game ranks it ahead of the
    // cars still on their last lap (a finished car kept at lap 6 fell behind them).
    if (currentLap >= 7) {
        if (human && raceController) raceController->PlayerFinished(racePosition);
        if (carControler) carControler->canControl = false;
    }
}

void CarControl::FixedUpdate() {
    CalculatePosition();
}

void CarControl::CalculatePosition() {
    if (checkpoints.empty()) return;
    Transform* next = checkpoints[static_cast<size_t>(nextCheckpointIndex)];
    float d = glm::distance(transform().position(), next->position());
    // Index 0 after a full round counts as the number of checkpoints, not as 0. Otherwise the
    // score would drop after the last checkpoint until the next lap is counted.
    int k = nextCheckpointIndex != 0 ? nextCheckpointIndex : static_cast<int>(checkpoints.size());
    // Laps outweigh checkpoints, and checkpoints outweigh distance. On lap 2, heading for
    // checkpoint 3 from 40 away, the score is 960 + 2000000 + 30000 = 2030960. The nearer the car
    // gets, the higher it rises.
    resultPosition = (1000 - d) + static_cast<float>(currentLap * 1000000 + k * 10000);
    if (human) {
        // A finished car is on lap 7, so the text is capped to go on showing 6/6.
        if (lapText) lapText->text = Str("LAP ", std::min(currentLap, 6), "/6");
        if (posText && raceController)
            posText->text = Str("POS ", racePosition, "/", raceController->Field().size());
    }
}

}  // namespace wm
