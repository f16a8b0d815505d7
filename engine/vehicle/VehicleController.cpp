// The vehicle controller: driver inputs to wheel torque, brakes and steering on the
// physics world's raycast vehicle, the arcade helpers, the visible wheels and the car's
// network state.
#include "engine/vehicle/VehicleController.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"

namespace wm {

namespace {

constexpr int kGears = 5;
// Each gear pulls up to this fraction of the maximum speed; the overall ratio is the top
// ratio over it, so low gears pull hard and the top gear still has pull at full speed.
constexpr float kGearTop[kGears] = {0.25f, 0.45f, 0.65f, 0.85f, 1.05f};
constexpr float kTopRatio = 8.0f;
constexpr float kIdleRpm = 900;
constexpr float kRedlineRpm = 6800;
constexpr float kGovernorBand = 0.02f;       // the pull fades over the last 2 % below the limit
constexpr float kDownforceFromSpeed = 0.5f;  // m/s: below it a car gets no downforce
constexpr uint8_t kStateVersion = 1;

float Clamp(float v, float lo, float hi) {
    return std::min(hi, std::max(lo, v));
}

// Little-endian writer and reader of the network state.
void PutF(std::vector<uint8_t>& out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
float GetF(const uint8_t*& p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    p += 4;
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

}  // namespace

VehicleController::VehicleController() = default;

GameObject* VehicleController::WheelTransform(WheelPosition position) const {
    switch (position) {
        case WheelPosition::FrontLeft:
            return frontLeftWheel.Get();
        case WheelPosition::RearLeft:
            return rearLeftWheel.Get();
        case WheelPosition::FrontRight:
            return frontRightWheel.Get();
        case WheelPosition::RearRight:
            return rearRightWheel.Get();
    }
    return nullptr;
}

void VehicleController::Awake() {
    lastGoodSettings = {
        maxEngineTorque,     maxSpeed,   brakeTorque,          handbrakeTorque,    maxSteerAngle,
        highSpeedSteerAngle, steerSpeed, nosTorqueMultiplier,  nosSpeedMultiplier, nosTankSeconds,
        nosRefillSeconds,    turboBoost, reverseSpeedFraction, downforce,          rightingDelay};
    Rigidbody* rb = gameObject().GetBehaviour<Rigidbody>();
    if (!rb) {
        rb = gameObject().AddBehaviour<Rigidbody>();
        rb->SetMass(1200);
    }
    rigidbody = rb;
}

void VehicleController::Start() {
    if (wheels.empty()) BuildWheels();
}

void VehicleController::BuildWheels() {
    Rigidbody* rb = body();
    float mass = rb ? rb->mass() : 1200.0f;
    float travel = std::max(0.05f, suspensionDistance);
    // Sprung so that a car at rest sits halfway down its travel, a little under critical damping.
    float spring = mass * 9.81f / 4.0f / (travel * 0.5f);
    float damper = 2.0f * 0.35f * std::sqrt(spring * mass / 4.0f);
    const char* names[4] = {"FrontLeftWheelCollider", "RearLeftWheelCollider", "FrontRightWheelCollider",
                            "RearRightWheelCollider"};
    for (int i = 0; i < 4; ++i) {
        GameObject* model = WheelTransform(static_cast<WheelPosition>(i));
        if (!model) continue;
        // The collider sits on an object of its own: the model moves with the suspension,
        // the mount must not.
        GameObject* mount = runtime().CreateObject(names[i], &gameObject());
        Vec3 rest = transform().InverseTransformPoint(model->transform().position());
        mount->transform().SetLocalPosition(rest + Vec3(0, travel * 0.5f, 0));
        mount->layer = gameObject().layer;
        auto* wc = mount->AddBehaviour<WheelCollider>();
        wc->radius = wheelRadius;
        wc->suspensionDistance = travel;
        wc->suspensionSpring = spring;
        wc->suspensionDamper = damper;
        wc->SettingsChanged();
        VehicleWheel w;
        w.collider = wc;
        w.model = model;
        w.front = i == 0 || i == 2;
        wheels.push_back(w);
    }
}

bool VehicleController::FiniteInput(const VehicleInput& in) const {
    bool ok = std::isfinite(in.throttle) && std::isfinite(in.brake) && std::isfinite(in.steering) &&
              std::isfinite(in.handbrake);
    if (!ok) PhysicsWorld::Of(runtime()).CheckFinite(NAN, "VehicleController input", gameObject());
    return ok;
}

void VehicleController::Drive(const VehicleInput& in) {
    if (!FiniteInput(in)) return;
    if (externalControl || !canControl) return;
    input.throttle = Clamp(in.throttle, -1, 1);
    input.brake = Clamp(in.brake, 0, 1);
    input.steering = Clamp(in.steering, -1, 1);
    input.handbrake = Clamp(in.handbrake, 0, 10);
    input.nos = in.nos;
}

void VehicleController::SetHandbrake(float value) {
    if (!PhysicsWorld::Of(runtime()).CheckFinite(value, "VehicleController handbrake", gameObject())) return;
    input.handbrake = Clamp(value, 0, 10);
}

void VehicleController::KillOrStartEngine() {
    running = !running;
}

Vec3 VehicleController::velocity() const {
    if (hasMeasured) return measuredVelocity;
    Rigidbody* rb = body();
    return rb ? rb->velocity() : Vec3(0.0f);
}

float VehicleController::currentSpeed() const {
    return glm::length(velocity()) * 3.6f;
}

float VehicleController::forwardSpeed() const {
    return glm::dot(velocity(), transform().forward());
}

bool VehicleController::upsideDown() const {
    return glm::dot(transform().up(), Up()) < 0.2f;
}

void VehicleController::FixedUpdate() {
    Rigidbody* rb = body();
    if (!rb) return;
    // Settings are plain fields; one that is not a number falls back to its last good value.
    float* settings[] = {
        &maxEngineTorque,     &maxSpeed,   &brakeTorque,          &handbrakeTorque,    &maxSteerAngle,
        &highSpeedSteerAngle, &steerSpeed, &nosTorqueMultiplier,  &nosSpeedMultiplier, &nosTankSeconds,
        &nosRefillSeconds,    &turboBoost, &reverseSpeedFraction, &downforce,          &rightingDelay};
    static_assert(sizeof(settings) / sizeof(settings[0]) ==
                  std::tuple_size<decltype(lastGoodSettings)>::value);
    for (size_t i = 0; i < lastGoodSettings.size(); ++i) {
        if (std::isfinite(*settings[i])) {
            lastGoodSettings[i] = *settings[i];
        } else {
            PhysicsWorld::Of(runtime()).CheckFinite(*settings[i], "VehicleController setting", gameObject());
            *settings[i] = lastGoodSettings[i];
        }
    }
    if (usePlayerInput && !externalControl) {
        const PlayerInput& pi = PlayerInput::Of(runtime());
        VehicleInput in;
        in.throttle = pi.throttle - pi.brake;
        in.steering = pi.steering;
        in.handbrake = pi.handbrake ? 1.0f : 0.0f;
        in.nos = pi.nos;
        Drive(in);
    }
    float dt = time().fixedDeltaTime;
    // The car's speed is measured from how far it moved in the last step: the raycast
    // wheels leave a small vertical kick in the body's velocity that a parked car must not show.
    Vec3 pos = rb->position();
    Vec3 step = pos - lastBodyPos;
    measuredVelocity = (hasMeasured && glm::length(step) < 10.0f) ? step / dt : rb->velocity();
    hasMeasured = true;
    lastBodyPos = pos;
    if (externalControl) ApplyExternalState(dt);
    ApplyInputs(dt);
    UpdateRighting(dt);
}

void VehicleController::ApplyInputs(float dt) {
    Rigidbody* rb = body();
    VehicleInput in = input;
    if (!canControl && !externalControl) {
        in.throttle = 0;
        in.brake = 0;
        in.steering = 0;
        in.nos = false;
    }
    float v = forwardSpeed();
    float speed = std::fabs(v);
    float vmax = std::max(1.0f, maxSpeed / 3.6f);

    float drive = 0;
    float brakeAmount = in.brake;
    if (in.throttle > 0.01f) {
        if (v < -0.5f) {
            brakeAmount = std::max(brakeAmount, in.throttle);
        } else {
            drive = in.throttle;
        }
    } else if (in.throttle < -0.01f) {
        if (v > 0.5f) {
            brakeAmount = std::max(brakeAmount, -in.throttle);
        } else {
            drive = in.throttle;
        }
    }
    if (!running) drive = 0;
    brakeLightsOn = brakeAmount > 0.05f;

    boostOn = nos && in.nos && tank > 0 && drive > 0;
    if (boostOn) {
        tank = std::max(0.0f, tank - dt / std::max(0.1f, nosTankSeconds));
    } else {
        tank = std::min(1.0f, tank + dt / std::max(0.1f, nosRefillSeconds));
    }

    // Gear from the speed; the gearbox is automatic.
    int g = 0;
    while (g < kGears - 1 && speed > kGearTop[g] * vmax * 0.95f) ++g;
    if (drive < 0) {
        currentGear = -1;
    } else if (drive == 0 && speed < 0.5f) {
        currentGear = 0;
    } else {
        currentGear = g + 1;
    }
    float inGear = Clamp(speed / (kGearTop[g] * vmax), 0, 1);
    rpm = running ? kIdleRpm + (kRedlineRpm - kIdleRpm) *
                                   (drive != 0 ? std::max(inGear, std::fabs(drive) * 0.3f) : inGear * 0.5f)
                  : 0.0f;

    float limit = drive < 0 ? vmax * reverseSpeedFraction : vmax * (boostOn ? nosSpeedMultiplier : 1.0f);
    float governor = Clamp((limit - speed) / (kGovernorBand * limit), 0, 1);
    float pull = 1.0f;
    if (turbo) pull += turboBoost * (1.0f - Clamp(speed / vmax, 0, 1));
    if (boostOn) pull *= nosTorqueMultiplier;
    float ratio = kTopRatio / kGearTop[drive < 0 ? 0 : g];
    float wheelTorque = maxEngineTorque * ratio * std::fabs(drive) * pull * governor;
    float sign = drive < 0 ? -1.0f : 1.0f;

    int driven = 0;
    for (auto& w : wheels) {
        if (!w.collider) continue;
        bool d = driveType == DriveType::AllWheels || (driveType == DriveType::FrontWheels) == w.front;
        driven += d;
    }
    float steerLimit = maxSteerAngle + (highSpeedSteerAngle - maxSteerAngle) * Clamp(speed / vmax, 0, 1);
    steerNow = MoveTowards(steerNow, in.steering, steerSpeed * dt);
    bool sliding = in.handbrake > 0 && speed > 2;
    for (auto& w : wheels) {
        WheelCollider* wc = w.collider.Get();
        if (!wc) continue;
        bool d = driveType == DriveType::AllWheels || (driveType == DriveType::FrontWheels) == w.front;
        float brake = brakeAmount * brakeTorque * 0.5f;
        if (!w.front) brake += in.handbrake * handbrakeTorque;
        wc->SetBrakeTorque(brake);
        wc->SetMotorTorque(d && driven > 0 && brake <= 0 ? sign * wheelTorque / static_cast<float>(driven)
                                                         : 0.0f);
        wc->SetSteerAngle(w.front ? steerNow * steerLimit : 0.0f);
        // A pulled handbrake lets the tail slide.
        if (!w.front) wc->grip = sliding ? 0.9f : 1.6f;
    }
    // A held car stays put: the raycast wheels alone let a braked car creep down a slope.
    // The hold pulls it back to where it stopped, no harder than the handbrake allows, and
    // gives way (moving its anchor) when something pushes the car further.
    int grounded = 0;
    for (auto& w : wheels)
        if (w.collider && w.collider->isGrounded()) ++grounded;
    Vec3 bodyPos = rb ? rb->position() : Vec3(0.0f);
    Vec3 up = transform().up();
    auto planar = [&](const Vec3& d) { return d - up * glm::dot(d, up); };
    Vec3 moved = planar(measuredVelocity);
    if (rb && in.handbrake > 0 && grounded >= 2 && glm::length(moved) < 1.0f) {
        if (!holding) {
            holding = true;
            holdAnchor = bodyPos;
        }
        Vec3 err = planar(bodyPos - holdAnchor);
        if (glm::length(err) > 0.3f) {
            holdAnchor += err - glm::normalize(err) * 0.3f;
            err = glm::normalize(err) * 0.3f;
        }
        Vec3 a = -err * 40.0f - moved * 12.0f;
        float holdLimit = 1.5f * in.handbrake;  // m/s² per unit of handbrake
        if (glm::length(a) > holdLimit) a = glm::normalize(a) * holdLimit;
        rb->AddForce(a * rb->mass());
    } else {
        holding = false;
    }
    // Downforce keeps a fast car planted on its wheels: a wreck that shed them has nothing
    // to be pressed onto and gets none. Nor does a car at walking pace, where it is under a
    // few ten-thousandths of its weight and the measured speed is mostly the jitter of a
    // car at rest, which would keep a parked car's body awake for nothing.
    bool onWheels = std::any_of(wheels.begin(), wheels.end(), [](const VehicleWheel& w) {
        return w.collider && w.collider->enabled() && w.collider->gameObject().activeInHierarchy();
    });
    if (downforce > 0 && rb && onWheels && speed > kDownforceFromSpeed) {
        float f =
            downforce * rb->mass() * 9.81f * Clamp(speed / vmax, 0, 1.5f) * Clamp(speed / vmax, 0, 1.5f);
        rb->AddForce(-transform().up() * f);
    }
}

void VehicleController::UpdateRighting(float dt) {
    Rigidbody* rb = body();
    if (!rb || externalControl) return;
    if (!upsideDown() || glm::length(velocity()) > 3) {
        upsideDownTime = 0;
        return;
    }
    upsideDownTime += dt;
    if (upsideDownTime < rightingDelay) return;
    upsideDownTime = 0;
    Vec3 f = transform().forward();
    f.y = 0;
    if (glm::length(f) < 1e-3f) f = transform().up() * -1.0f, f.y = 0;
    if (glm::length(f) < 1e-3f) f = Forward();
    transform().SetPose(transform().position() + Vec3(0, 1.2f, 0), LookRotation(glm::normalize(f), Up()));
    rb->SetVelocity(Vec3(0.0f));
    rb->SetAngularVelocity(Vec3(0.0f));
}

void VehicleController::ApplyExternalState(float dt) {
    Rigidbody* rb = body();
    if (!rb || !hasRemote) return;
    Vec3 error = remotePosition - rb->position();
    if (glm::length(error) > 8.0f) {
        transform().SetPose(remotePosition, remoteRotation);
        rb->SetVelocity(remoteVelocity);
        rb->SetAngularVelocity(remoteAngular);
        return;
    }
    // Ease toward the owner's car: its velocity plus a pull that closes the gap.
    rb->SetVelocity(remoteVelocity + error * 4.0f);
    rb->SetAngularVelocity(remoteAngular);
    Quat now = rb->rotation();
    Quat to = remoteRotation;
    if (glm::dot(now, to) < 0) to = -to;
    transform().SetRotation(glm::slerp(now, to, Clamp(8.0f * dt, 0, 1)));
    remotePosition += remoteVelocity * dt;  // dead reckoning until the next update
}

void VehicleController::Update() {
    PlaceWheelModels();
}

void VehicleController::PlaceWheelModels() {
    Rigidbody* rb = body();
    if (!rb) return;
    Vec3 bodyPos = rb->position();
    Quat invBody = glm::inverse(rb->rotation());
    Vec3 carPos = transform().position();
    Quat carRot = transform().rotation();
    for (size_t i = 0; i < wheels.size(); ++i) {
        VehicleWheel& w = wheels[i];
        WheelCollider* wc = w.collider.Get();
        GameObject* model = w.model.Get();
        if (!wc || !model) continue;
        // A wheel that came off (a wreck shedding its wheels) rolls on its own.
        if (!model->transform().IsChildOf(&transform()) || model->GetBehaviour<Rigidbody>()) continue;
        Vec3 p;
        Quat q;
        wc->GetWorldPose(p, q);
        Vec3 localP = invBody * (p - bodyPos);
        Quat localQ = invBody * q;
        float c = i < camber.size() ? camber[i] : 0.0f;
        if (c != 0 && std::isfinite(c)) {
            bool left = model == frontLeftWheel.Get() || model == rearLeftWheel.Get();
            localQ = glm::angleAxis(glm::radians(left ? c : -c), Forward()) * localQ;
        }
        model->transform().SetPose(carPos + carRot * localP, carRot * localQ);
    }
}

// ---------------------------------------------------------------- network state

size_t VehicleController::StateSize() {
    return 1 + 4 * 4 + 1 + 1 + 4 * 4 + 4 * 4 + 3 * 4 + 4 * 4 + 3 * 4 + 3 * 4;
}

void VehicleController::WriteState(std::vector<uint8_t>& out) const {
    out.push_back(kStateVersion);
    PutF(out, input.throttle);
    PutF(out, input.brake);
    PutF(out, input.steering);
    PutF(out, input.handbrake);
    uint8_t flags = (input.nos ? 1 : 0) | (headlights ? 2 : 0) | (brakeLightsOn ? 4 : 0) | (running ? 8 : 0) |
                    (nos ? 16 : 0) | (turbo ? 32 : 0);
    out.push_back(flags);
    out.push_back(static_cast<uint8_t>(static_cast<int8_t>(currentGear)));
    for (float c : camber) PutF(out, c);
    PutF(out, maxEngineTorque);
    PutF(out, maxSpeed);
    PutF(out, brakeTorque);
    PutF(out, maxSteerAngle);
    Rigidbody* rb = body();
    Vec3 p = rb ? rb->position() : transform().position();
    Quat q = rb ? rb->rotation() : transform().rotation();
    Vec3 v = rb ? rb->velocity() : Vec3(0.0f);
    Vec3 w = rb ? rb->angularVelocity() : Vec3(0.0f);
    for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z, w.x, w.y, w.z}) PutF(out, f);
}

size_t VehicleController::ReadState(const uint8_t* data, size_t size) {
    if (!data || size < StateSize() || data[0] != kStateVersion) return 0;
    const uint8_t* p = data + 1;
    VehicleInput in;
    in.throttle = GetF(p);
    in.brake = GetF(p);
    in.steering = GetF(p);
    in.handbrake = GetF(p);
    uint8_t flags = *p++;
    int gearIn = static_cast<int8_t>(*p++);
    std::array<float, 4> camberIn{};
    for (float& c : camberIn) c = GetF(p);
    float torque = GetF(p), speed = GetF(p), brakeIn = GetF(p), steerIn = GetF(p);
    float f[13];
    for (float& x : f) x = GetF(p);
    bool finite = std::isfinite(in.throttle) && std::isfinite(in.brake) && std::isfinite(in.steering) &&
                  std::isfinite(in.handbrake) && std::isfinite(torque) && std::isfinite(speed) &&
                  std::isfinite(brakeIn) && std::isfinite(steerIn);
    for (float c : camberIn) finite = finite && std::isfinite(c);
    for (float x : f) finite = finite && std::isfinite(x);
    Quat q(f[6], f[3], f[4], f[5]);
    if (!finite || glm::dot(q, q) < 1e-8f) {
        PhysicsWorld::Of(runtime()).CheckFinite(NAN, "VehicleController network state", gameObject());
        return 0;
    }
    input.throttle = Clamp(in.throttle, -1, 1);
    input.brake = Clamp(in.brake, 0, 1);
    input.steering = Clamp(in.steering, -1, 1);
    input.handbrake = Clamp(in.handbrake, 0, 10);
    input.nos = flags & 1;
    headlights = flags & 2;
    brakeLightsOn = flags & 4;
    running = flags & 8;
    nos = flags & 16;
    turbo = flags & 32;
    currentGear = std::clamp(gearIn, -1, kGears);
    camber = camberIn;
    maxEngineTorque = std::max(0.0f, torque);
    maxSpeed = std::max(0.0f, speed);
    brakeTorque = std::max(0.0f, brakeIn);
    maxSteerAngle = Clamp(steerIn, 0, 60);
    remotePosition = Vec3(f[0], f[1], f[2]);
    remoteRotation = glm::normalize(q);
    remoteVelocity = Vec3(f[7], f[8], f[9]);
    remoteAngular = Vec3(f[10], f[11], f[12]);
    hasRemote = true;
    return StateSize();
}

}  // namespace wm
