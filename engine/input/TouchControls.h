// The on-screen controls of a race on touch devices, in the four schemes the options
// offer (ControlScheme): pedals and arrow buttons, tilting the device (the mouse stands
// in where there is no accelerometer), a steering wheel, or a joystick. Content places
// one in each track scene; while it is active and enabled it reads the touches (and the
// mouse as a finger) every frame, adds what they ask for to the player's input, and
// lays out the shapes the renderer draws over the race.
//
// The scheme is read from the runtime's ControlSchemeChoice (which the vehicle settings
// write) each frame, so the garage's choice
// applies at the next race and a change shows at once.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/input/PlayerInput.h"

namespace wm {

struct TouchShape {
    enum class Kind {
        Circle,  // filled disc
        Ring,    // outline of a disc
        Box,     // filled rectangle
    };
    Kind kind = Kind::Circle;
    Vec2 center{0.0f};  // window pixels, origin top-left
    Vec2 size{0.0f};    // diameter (circles) or width and height
    Vec4 color{1.0f};
    std::string label;  // drawn centred on the shape
};

class TouchControls : public Behaviour {
  public:
    // Also show the controls on a desktop with no touch screen (tests, screenshots).
    bool alwaysVisible = false;
    float opacity = 0.45f;

    ControlScheme scheme() const { return current; }
    // Shapes of the last frame, for the renderer; empty while hidden.
    const std::vector<TouchShape>& shapes() const { return drawn; }
    bool visible() const { return shown; }

    void Update() override;
    void OnDisable() override;

    // The scheme's response to pointers at the given positions (window pixels), for a
    // window of `size`: exposed so the layout can be tested without devices.
    static void Evaluate(ControlScheme scheme, Vec2 size, const std::vector<Vec2>& pointers, const Vec3& tilt,
                         bool hasTilt, PlayerInput& out, std::vector<TouchShape>* shapes, float opacity);

  private:
    ControlScheme current = ControlScheme::Buttons;
    std::vector<TouchShape> drawn;
    bool shown = false;
    bool sawTouch = false;
};

}  // namespace wm
