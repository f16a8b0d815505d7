// The garage camera's drag-orbit control: dragging anywhere off the UI turns the camera
// around the car on show, pinching with two fingers (or Zoom, from a mouse wheel) moves
// it nearer or farther. The garage switches it on in the garage room and off while the
// camera glides between poses; switched on, it carries on from wherever the camera is.
#pragma once
#include <map>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace wm {

struct PointerEvent;

class OrbitCamera : public Behaviour {
  public:
    Vec3 pivot{0, 0.6f, 0};  // the point the camera turns around (the car's middle)
    float minDistance = 3.5f;
    float maxDistance = 9.0f;
    float minPitch = 2;  // degrees above the horizon
    float maxPitch = 50;
    float degreesPerPixel = 0.25f;
    float wheelStep = 0.6f;  // units nearer per notch of the mouse wheel
    float idleSpin = 0;      // degrees per second the view turns by itself while nobody drags

    void Start() override;
    void OnEnable() override;
    void LateUpdate() override;

    // Moves nearer (negative) or farther (positive) by this many units, within the limits.
    void Zoom(float units);
    // Turns by the given degrees (yaw around the pivot, pitch up or down).
    void Turn(float yawDegrees, float pitchDegrees);

    float yaw() const { return yawDeg; }
    float pitch() const { return pitchDeg; }
    float distance() const { return dist; }

  private:
    void Listen();
    void FromCurrentPose();
    void Drag(const PointerEvent& e);
    void EndDrag(const PointerEvent& e);
    void Apply();

    float yawDeg = 0, pitchDeg = 15, dist = 6;
    std::map<int, Vec2> pointers;  // fingers (or the mouse) dragging now
    bool listening = false;
    double lastDragTime = -1e9;
};

}  // namespace wm
