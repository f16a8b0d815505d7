// The game's behaviour on every car: the player's, the computer drivers', remote
// players' copies online and the display cars of the garage and the room screen.
// It dresses the car from its saved customisation (wheels, paint, bumpers, panels),
// applies the bought engine and brake stages and the parts' hit points, takes damage in
// contacts by where and how fast the car is struck, shatters glass, smokes, burns and
// explodes when its hit points run out, reports its death to the race controller, and
// in lap races follows the checkpoints, counts laps and scores its progress.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/render/Texture.h"
#include "game/data/SavedState.h"

namespace wm {

class Label;
class MeshRenderer;
class VehicleController;
class mainSceneScript;
class RaceEntry;
class CarControl;

// What the garage's stat bars offer a car that is created while they are on
// screen ("CarSpecs"): the car asks them to show it.
class CarSpecsDisplay {
  public:
    virtual ~CarSpecsDisplay() = default;
    virtual void UpdateSpecs(CarControl& car) = 0;
};

// The car's eleven customisation fields (wheelIndex ... trunkIndex) are its
// CarCustomisation: read from the saved state when the car is created, drawn at random for
// a computer car, written over by the owner's stream on an online copy.
class CarControl : public Behaviour, public CarCustomisation {
  public:
    std::string carName;  // "car" + N, the prefix of the car's saved keys
    int defaultTorque = 100;
    int defaultMaxSpeed = 120;
    int defaultBrakeTorque = 1500;
    float defaultHitpoints = 100;
    // Maximum steering angle of this car's controller, in degrees; handling stages add to it.
    float defaultSteerAngle = 20;

    // Template parts.
    std::vector<MeshRenderer*> bodyMeshes;  // renderers whose "skin" materials take the paint
    std::vector<TexturePtr> bodyTextures;   // paint jobs
    GameObject* frontBumpers = nullptr;     // parent of "bf1" ... "bf18"
    GameObject* rearBumpers = nullptr;      // parent of "br1" ... "br18"
    GameObject* hood = nullptr;
    GameObject* LDoor = nullptr;
    GameObject* RDoor = nullptr;
    GameObject* trunk = nullptr;
    std::vector<GameObject*> shatteredParts;  // each carries a ShatterPart
    // Fitted parts detached from the car in a race, held on by their own joints.
    std::vector<Ref<GameObject>> looseParts;

    VehicleController* carControler = nullptr;  // fixed name
    bool human = false;
    bool isAlife = true;  // fixed name
    float hitPoints = 100;
    float coefficientArmor = 1;
    int roundMoney = 0;
    bool isMultiplayer = false;
    // Online copy of another player's car: its owner's stream decides when it dies, so that
    // every peer agrees on the places; local contacts still dent, shatter and smoke it.
    bool remoteCopy = false;

    GameObject* mainSceneObject = nullptr;  // the director's object, handed with the event
    RaceEntry* raceController = nullptr;    // the event's race controller, handed at JoinEvent
    std::vector<Transform*> checkpoints;
    int currentLap = 0;
    Transform* nextCheckPoint = nullptr;
    int nextCheckpointIndex = 0;
    float resultPosition = 0;
    int racePosition = 6;
    Label* lapText = nullptr;
    Label* posText = nullptr;
    Transform* fire = nullptr;
    Transform* smoke = nullptr;

    VehicleController* vehicleController() const { return vehicleControllerStorage; }
    mainSceneScript* mainScene() const { return mainSceneStorage; }
    bool hasSmoke() const { return isSmoke; }
    bool hasFire() const { return isFire; }

    // Lifecycle: creation steps on Awake, race set-up when first enabled (or, for a car
    // that joins the event after that, when it joins).
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const Collision& collision) override;
    void OnTriggerEnter(Collider& other) override;

    CarCustomisation& customisation() { return *this; }
    const CarCustomisation& customisation() const { return *this; }

    // The creation steps: read all eleven values, dress, retune. The garage calls them to
    // redress a display car after a preview.
    void Setup();
    int ReturnIndex(const std::string& indexName);
    void SetupWheels(int index);
    void SetTexture(int index);
    void SetParts();
    void SetBumpers();
    void SetupFrontBumper(int frontIndex);
    void SetupRearBumper(int rearIndex);
    void ApplyTuning();
    void SetupRace();
    void SetTuningIndex(const std::string& tuningType, int index);
    void SetRandomTuning();
    void NetworkSetParts();
    void SetTarget();
    void DeathExplosion();
    void CalculatePosition();
    // The end of a car whose hit points ran out: reports the death once, stops the engine,
    // takes control away, explodes, sheds the wheels, smokes and burns. A hit calls it;
    // online, so does a remote car whose owner's hit points fell below 0.
    void Die();
    // The race controller takes the car into its event: the race to report to and its
    // director (nullptr in a scene without one).
    void JoinEvent(RaceEntry& race, mainSceneScript* director);

  private:
    void HandleContact(const Collision& collision);
    void SmokeAndFire();
    bool InGarage() const;
    void EnterRace();

    VehicleController* vehicleControllerStorage = nullptr;
    mainSceneScript* mainSceneStorage = nullptr;
    bool isFire = false;
    bool isSmoke = false;
    bool started = false;
    // The controller's authored handling, before handling stages.
    bool baseCaptured = false;
    float baseHighSpeedSteer = 7;
    float baseSteerSpeed = 3;
    float baseDownforce = 1;
};

}  // namespace wm
