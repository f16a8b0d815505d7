// Opening the configured address; the platform refuses anything but a plain web address
// and logs why, so a mistyped setting shows up in the log rather than as a stray program.
#include "game/garage/socNetOpen.h"

#include "engine/core/Runtime.h"

namespace wm {

void socNetOpen::OnClick() {
    runtime().app().OpenURL(netURL);
}

}  // namespace wm
