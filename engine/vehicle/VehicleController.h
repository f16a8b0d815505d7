// The driving physics of one car, on the physics world's raycast vehicle. It sits on the
// car's root object next to its Rigidbody and turns the driver's inputs into wheel
// torque, braking and steering: an engine with an automatic gearbox that pulls up to the
// maximum speed and holds it, brakes, a handbrake that locks the rear wheels (and holds
// a parked car), NOS from a tank that refills, a turbo for more pull at low speed, and
// the arcade helpers that keep a combat car drivable: speed-sensitive steering,
// downforce, and righting a car that lies on its roof.
//
// Inputs come through Drive() from whoever drives the car (the player's controls when
// `usePlayerInput` is set, a ComputerDriver, the network); with `canControl` off they
// are ignored and the car gets no throttle, steering or brake (the handbrake input,
// which game code sets to hold cars at the start, still holds). A car under external
// control follows the state read from the network instead.
//
// Wheels: the four wheel transforms (front-left, rear-left, front-right, rear-right)
// hold the visible wheel models. At start, each wheel transform without a wheel collider
// of its own gets one, and every frame the visible wheel follows its collider's
// suspension, steering and spin.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/vehicle/VehicleInput.h"

namespace wm {

class Rigidbody;
class WheelCollider;

enum class WheelPosition {
    FrontLeft = 0,
    RearLeft = 1,
    FrontRight = 2,
    RearRight = 3,
};

enum class DriveType {
    FrontWheels,  // front-wheel drive
    RearWheels,   // rear-wheel drive: the tail steps out under power and handbrake
    AllWheels,    // four-wheel drive
};

// One wheel of the car: its collider and the visible model that follows it.
struct VehicleWheel {
    Ref<WheelCollider> collider;
    Ref<GameObject> model;  // moved every frame to the collider's pose; may be empty
    bool front = false;     // steers; the rear ones take the handbrake
};

class VehicleController : public Behaviour {
  public:
    VehicleController();

    // ---- engine, brakes and handling (settings; the game's tuning writes them) ----
    float maxEngineTorque = 100;    // N·m at the crank
    float maxSpeed = 120;           // km/h the engine pulls up to and holds
    float brakeTorque = 1500;       // N·m of braking per wheel at full brake
    float handbrakeTorque = 1200;   // N·m on each rear wheel per unit of handbrake input
    float maxSteerAngle = 20;       // degrees at low speed
    float highSpeedSteerAngle = 7;  // degrees at maximum speed
    float steerSpeed = 3;           // how fast the wheels turn, in full locks per second
    bool nos = false;               // the car has NOS
    bool turbo = false;             // the car has a turbo
    float nosTorqueMultiplier = 1.8f;
    float nosSpeedMultiplier = 1.15f;  // NOS may push past the maximum speed by this much
    float nosTankSeconds = 3;          // boost from a full tank
    float nosRefillSeconds = 12;       // empty to full while not boosting
    float turboBoost = 0.6f;           // extra pull at standstill, fading out by full speed
    float reverseSpeedFraction = 0.35f;
    DriveType driveType = DriveType::RearWheels;
    float downforce = 0.25f;        // extra grip load at maximum speed, in units of the car's weight
    float rightingDelay = 3;        // seconds on its roof before the car is righted
    std::array<float, 4> camber{};  // degrees per wheel (in WheelPosition order), visual

    // ---- wheels ----
    Ref<GameObject> frontLeftWheel;
    Ref<GameObject> rearLeftWheel;
    Ref<GameObject> frontRightWheel;
    Ref<GameObject> rearRightWheel;
    // Used for the wheel colliders the controller makes for itself.
    float wheelRadius = 0.35f;
    float suspensionDistance = 0.3f;
    // Built at start from the four wheel transforms when left empty (in WheelPosition order).
    std::vector<VehicleWheel> wheels;
    GameObject* WheelTransform(WheelPosition position) const;

    // ---- driving ----
    bool canControl = true;
    // Driven by the network: Drive() is ignored and ReadState() sets inputs and pose.
    bool externalControl = false;
    // Takes the runtime's PlayerInput every physics step (the player's own car).
    bool usePlayerInput = false;
    // The inputs in force; Drive() writes them (not while control is off).
    VehicleInput input;
    void Drive(const VehicleInput& driverInput);
    // Sets the handbrake input directly, whatever the control state (holding cars at a start).
    void SetHandbrake(float value);
    float handbrake() const { return input.handbrake; }

    void KillOrStartEngine();
    bool engineRunning() const { return running; }

    // ---- state ----
    Vec3 velocity() const;                    // m/s, as the car moved over the last physics step
    float currentSpeed() const;               // km/h, never negative
    float forwardSpeed() const;               // m/s along the car's nose, negative when reversing
    int gear() const { return currentGear; }  // -1 reverse, 0 neutral, 1.. forward
    float engineRpm() const { return rpm; }
    float nosTank() const { return tank; }  // 0..1
    bool boosting() const { return boostOn; }
    bool headlights = false;
    bool brakeLights() const { return brakeLightsOn; }
    bool upsideDown() const;
    Rigidbody* body() const { return rigidbody.Get(); }

    // ---- network state: inputs, gear and lights, camber, engine, brake and handling
    // settings, then position, rotation and velocity. ReadState returns the bytes it used
    // (0 when the buffer is short or holds values that are not finite; nothing changes then).
    void WriteState(std::vector<uint8_t>& out) const;
    size_t ReadState(const uint8_t* data, size_t size);
    static size_t StateSize();

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void Update() override;

  private:
    void BuildWheels();
    void ApplyInputs(float dt);
    void ApplyExternalState(float dt);
    void UpdateRighting(float dt);
    void PlaceWheelModels();
    bool FiniteInput(const VehicleInput& in) const;

    Ref<Rigidbody> rigidbody;
    bool running = true;
    int currentGear = 0;
    float rpm = 800;
    float tank = 1;
    bool boostOn = false;
    bool brakeLightsOn = false;
    float steerNow = 0;  // smoothed steering, -1..1
    float upsideDownTime = 0;
    bool holding = false;  // the handbrake is holding a stopped car at holdAnchor
    Vec3 holdAnchor{0.0f};
    Vec3 lastBodyPos{0.0f};
    Vec3 measuredVelocity{0.0f};
    bool hasMeasured = false;
    std::array<float, 15> lastGoodSettings{};
    // Last state read from the network.
    bool hasRemote = false;
    Vec3 remotePosition{0.0f};
    Quat remoteRotation{1, 0, 0, 0};
    Vec3 remoteVelocity{0.0f};
    Vec3 remoteAngular{0.0f};
};

}  // namespace wm
