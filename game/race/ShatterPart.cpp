// Breakable car parts; see ShatterPart.h.
#include "game/race/ShatterPart.h"

#include "engine/core/Runtime.h"
#include "engine/render/MeshRenderer.h"

namespace wm {

void ShatterPart::OnEnable() {
    if (rend) return;  // found once, when the part is first enabled
    rend = gameObject().GetBehaviour<MeshRenderer>();
    if (rend) initialMat = rend->sharedMaterial();
}

void ShatterPart::Shatter() {
    if (shattered) return;
    shattered = true;
    if (!shatterParticles.empty())
        Instantiate(shatterParticles, transform().position(), transform().rotation());
    if (!rend) return;
    if (brokenMaterial) {
        rend->SetSharedMaterial(brokenMaterial);
    } else {
        rend->SetEnabled(false);
    }
}

}  // namespace wm
