// The screen effect of a camera: a soft bloom, tone mapping, colour grading and a
// vignette over the 3D view. It works while this behaviour is enabled on the camera's
// object; with `prefKey` set, the effect switches itself off when it starts if that saved
// int is 0 (content names the options key that holds the player's choice).
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace wm {

class PostProcessing : public Behaviour {
  public:
    float exposure = 1.0f;
    float bloomThreshold = 0.75f;  // brightness above which light bleeds
    float bloomIntensity = 0.5f;
    float saturation = 1.12f;
    float contrast = 1.06f;
    Vec3 colorFilter{1.0f, 0.98f, 0.95f};  // multiplies the graded colour (a warm tint)
    float vignette = 0.35f;                // darkening towards the corners, 0..1
    std::string prefKey;

    void Start() override;
};

}  // namespace wm
