// Keeps the frame rate up on slow devices: while single frames take longer than 1/MinFPS
// the 3D view's resolution steps down (0.05 at a time, at most every 0.5 s of game time),
// and while they are faster than 1/MaxFPS it steps back up to full size. Between the two
// limits the scale holds. An optional label shows a one-line readout for debugging.
//
// Every scene that carries one starts again at full size, measured from the window and
// not from what an earlier scene's scaling left behind, and the full size comes back when
// the scene ends, so a slow race never leaves the garage or the next race pixelated. In a
// desktop window the view never drops below WindowMinScale: a window is looked at from
// close up, and a single slow frame (a load, a window drag) must not make it blocky.
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

class Label;

class DynamicResolution : public Behaviour {
  public:
    Label* screenText = nullptr;  // debug readout; may be absent
    float CurScale = 1.0f;        // fixed name
    float MinScale = 0.5f;
    float WindowMinScale = 0.7f;  // the floor in a window (not headless)
    float ScaleStep = 0.05f;
    int MinFPS = 40;
    int MaxFPS = 55;
    float Delay = 0;  // game clock value that must be passed before the first evaluation

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    Vec2 fullResolution() const { return MainRes; }

  private:
    void ApplyScale();

    Vec2 MainRes{0.0f};
    float MinFPSS = 0;  // fixed name
    float MaxFPSS = 0;  // fixed name
    float DelayTime = 0;
    bool started = false;
};

}  // namespace wm
