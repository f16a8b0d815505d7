// Keeps the frame rate up on slow devices: while single frames take longer than 1/MinFPS
// the 3D view's resolution steps down (0.05 at a time, at most every 0.5 s of game time),
// and while they are faster than 1/MaxFPS it steps back up to full size. Between the two
// limits the scale holds. An optional label shows a one-line readout for debugging.
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

class Label;

class DynamicResolution : public Behaviour {
  public:
    Label* screenText = nullptr;  // debug readout; may be absent
    float CurScale = 1.0f;
    float MinScale = 0.5f;
    float ScaleStep = 0.05f;
    int MinFPS = 40;
    int MaxFPS = 55;
    float Delay = 0;  // game clock value that must be passed before the first evaluation

    void Start() override;
    void Update() override;

  private:
    void ApplyScale();

    Vec2 MainRes{0.0f};
    float MinFPSS = 0;
    float MaxFPSS = 0;
    float DelayTime = 0;
};

}  // namespace wm
