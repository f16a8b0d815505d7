// A one-line text entry (the player's name, a chat line, a room name). A press focuses
// it; while focused it takes the platform's text input (UiSystem::TextInput) and
// backspace; Enter or a press elsewhere ends the edit. Text is UTF-8 and the character
// limit counts characters, not bytes. onValueChanged runs on every change of the text;
// onEndEdit when an edit ends. `textComponent` (the label showing the text) and
// `placeholder` (shown while the text is empty) are kept in step when set.
#pragma once
#include <string>

#include "engine/core/Ref.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace wm {

class Label;

class InputField : public Selectable {
  public:
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;
    Ref<Label> textComponent;
    Ref<Label> placeholder;
    int characterLimit = 0;  // 0: no limit

    const std::string& text() const { return value; }
    // Replaces the text (cut to the character limit); fires onValueChanged when it changed.
    void SetText(const std::string& utf8);
    void SetTextWithoutNotify(const std::string& utf8);

    bool isFocused() const { return focused; }
    void Focus();
    // Ends the edit (fires onEndEdit) when focused.
    void EndEdit();
    // Typing while focused: appends as much of the text as the limit allows.
    void Type(const std::string& utf8);
    // Removes the last character while focused.
    void Backspace();

    const char* KindName() const override { return "input field"; }
    void OnPointerClick(const PointerEvent& e) override;
    void OnDisable() override;

  private:
    void Set(std::string v, bool notify);
    void ShowText();
    std::string value;
    bool focused = false;
};

// Characters (code points) in a UTF-8 string; a broken sequence counts byte by byte.
size_t Utf8Length(const std::string& utf8);
// The first `count` characters of a UTF-8 string.
std::string Utf8Prefix(const std::string& utf8, size_t count);

}  // namespace wm
