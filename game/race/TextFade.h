// A floating text in the world ("+5", "CRASH!"): it waits, then rises and fades out at
// half its opacity per second, and removes itself. Lives on an object with a TextMesh.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/ui/Colour.h"

namespace wm {

class TextMesh;

class TextFade : public Behaviour {
  public:
    void Awake() override;
    TextMesh* TextField() const { return _textField; }
    void UpdateText(const std::string& value, const Colour& newColor);
    void StartFade(bool moveUp, bool destroy, float delayToHide);
    Routine FadeText(bool moveUp, bool destroy, float delayToHide);

  private:
    float moveUpSpeed = 2.0f;
    TextMesh* _textField = nullptr;  // fixed name
    RoutineHandle fadeCor;           // fixed name
};

}  // namespace wm
