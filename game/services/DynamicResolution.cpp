// Dynamic resolution; see DynamicResolution.h. The scale is a single-precision float
// changed only by adding or subtracting the step, and sizes are truncated, so after a
// few steps a size can come out one pixel short of the nominal value; that is intended
// and keeps the same sizes on the way down and back up.
#include "game/services/DynamicResolution.h"

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Label.h"

namespace wm {

void DynamicResolution::Start() {
    Application& app = runtime().app();
    app.vsync = false;
    app.targetFrameRate = 60;
    // The window's own size: a render size left reduced by an earlier scene is not full size.
    MainRes = Vec2(static_cast<float>(app.screenWidth), static_cast<float>(app.screenHeight));
    CurScale = 1.0f;
    if (app.renderWidth() != app.screenWidth || app.renderHeight() != app.screenHeight) ApplyScale();
    started = true;
    DelayTime = Delay;
    MinFPSS = 1.0f / static_cast<float>(MinFPS);
    MaxFPSS = 1.0f / static_cast<float>(MaxFPS);
}

void DynamicResolution::ApplyScale() {
    float w = CurScale * MainRes.x;
    float h = CurScale * MainRes.y;
    runtime().app().SetResolution(static_cast<int>(w), static_cast<int>(h));
}

void DynamicResolution::OnDestroy() {
    // The scene is over: the next one (the garage, another race) starts at full size.
    if (started && CurScale != 1.0f) {
        CurScale = 1.0f;
        ApplyScale();
    }
}

void DynamicResolution::Update() {
    const Time& t = time();
    float frame = t.deltaTime;
    if (t.time > static_cast<double>(DelayTime)) {
        // In a window the floor is firm; the small margin absorbs the float steps' drift.
        float floor = runtime().app().headless ? 0.0f : WindowMinScale - 0.01f;
        if (frame > MinFPSS) {
            if (CurScale > MinScale && CurScale - ScaleStep > floor) {
                CurScale -= ScaleStep;
                ApplyScale();
            }
        } else if (CurScale < 1.0f && frame < MaxFPSS) {
            CurScale += ScaleStep;
            ApplyScale();
        }
        DelayTime = static_cast<float>(t.time) + 0.5f;
    }
    if (screenText) {
        Application& app = runtime().app();
        screenText->text = Str("X ", app.renderWidth(), " / Y ", app.renderHeight(), " / scale ",
                               FormatFloat(CurScale), " / ", FormatFloat(frame));
    }
}

}  // namespace wm
