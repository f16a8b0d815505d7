// A camera: where the 3D view is seen from. The renderer draws through the enabled camera
// with the highest depth (ties: the first found). The follow camera of a race sets the
// pose and far clip; a PostProcessing behaviour on the same object switches the screen
// effect on for this camera.
#pragma once
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace wm {

enum class CameraClear {
    Sky,         // the sky gradient and sun
    SolidColor,  // backgroundColor
};

struct Ray {
    Vec3 origin{0.0f};
    Vec3 direction{0, 0, 1};
};

class Camera : public Behaviour {
  public:
    Camera() { receivesUpdates = false; }

    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    CameraClear clearFlags = CameraClear::Sky;
    Vec4 backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
    int depth = 0;

    Mat4 ViewMatrix() const;
    Mat4 ProjectionMatrix(float aspect) const;
    // Screen points are in pixels of a view `width` x `height`, origin bottom-left; z of
    // the result is the distance in front of the camera (negative: behind it).
    Vec3 WorldToScreenPoint(const Vec3& world, float width, float height) const;
    Ray ScreenPointToRay(const Vec2& screen, float width, float height) const;

    // The camera the renderer uses now, or null. Cheap enough to ask every frame for
    // every car: the runtime keeps a list of its enabled cameras.
    static Camera* Main(const Runtime& runtime);

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace wm
