// Floating text; see TextFade.h. Alpha falls by 0.5 per second of game time, and the
// rise is capped at 0.1 units per frame, so at low frame rates texts rise more slowly.
#include "game/race/TextFade.h"

#include "engine/core/Runtime.h"
#include "engine/render/TextMesh.h"

namespace wm {

void TextFade::Awake() {
    _textField = gameObject().GetBehaviour<TextMesh>();
}

void TextFade::UpdateText(const std::string& value, const Colour& newColor) {
    if (!_textField) return;
    _textField->text = value;
    _textField->color = Vec4(newColor.r, newColor.g, newColor.b, newColor.a);
}

void TextFade::StartFade(bool moveUp, bool destroy, float delayToHide) {
    if (fadeCor) StopRoutine(fadeCor);
    fadeCor = StartRoutine(FadeText(moveUp, destroy, delayToHide));
}

Routine TextFade::FadeText(bool moveUp, bool destroy, float delayToHide) {
    co_await Wait(delayToHide);  // a delay of 0 still waits for the next frame
    for (;;) {
        float dt = time().deltaTime;
        if (_textField) _textField->color.a -= 0.5f * dt;
        if (moveUp) {
            Vec3 p = transform().position();
            Vec3 target(p.x, p.y + 0.1f, p.z);
            transform().SetPosition(MoveTowards(p, target, moveUpSpeed * dt));
        }
        co_await NextFrame();
        if (_textField && _textField->color.a > 0) continue;
        break;
    }
    // The routine held in fadeCor is this one, and it ends here.
    if (destroy) {
        _textField = nullptr;
        fadeCor = {};
        Destroy(&gameObject());
    }
}

}  // namespace wm
