// Input fields: UTF-8 text with a character limit, focus and editing; see InputField.h.
#include "engine/ui/InputField.h"

#include "engine/ui/Label.h"
#include "engine/ui/UiSystem.h"

namespace wm {
namespace {
// Length in bytes of the UTF-8 sequence starting at s[i]; 1 for a byte that does not
// start a well-formed sequence, so broken text is still walked byte by byte.
size_t SequenceLength(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return 1;
    return n;
}
}  // namespace

size_t Utf8Length(const std::string& utf8) {
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); i += SequenceLength(utf8, i)) ++count;
    return count;
}

std::string Utf8Prefix(const std::string& utf8, size_t count) {
    size_t i = 0;
    for (size_t n = 0; n < count && i < utf8.size(); ++n) i += SequenceLength(utf8, i);
    return utf8.substr(0, i);
}

void InputField::SetText(const std::string& utf8) {
    Set(utf8, true);
}

void InputField::SetTextWithoutNotify(const std::string& utf8) {
    Set(utf8, false);
}

void InputField::Set(std::string v, bool notify) {
    if (characterLimit > 0 && Utf8Length(v) > static_cast<size_t>(characterLimit))
        v = Utf8Prefix(v, static_cast<size_t>(characterLimit));
    bool changed = v != value;
    value = std::move(v);
    ShowText();
    if (changed && notify) onValueChanged.Invoke(value);
}

void InputField::ShowText() {
    if (Label* l = textComponent.Get()) l->text = value;
    if (Label* p = placeholder.Get(); p && p->gameObject().activeSelf() != value.empty())
        p->gameObject().SetActive(value.empty());
}

void InputField::Focus() {
    if (focused) return;
    focused = true;
    UiSystem::Ensure(runtime()).SetFocus(this);
}

void InputField::EndEdit() {
    if (!focused) return;
    focused = false;
    UiSystem& ui = UiSystem::Ensure(runtime());
    if (ui.focusedField() == this) ui.SetFocus(nullptr);
    onEndEdit.Invoke(value);
}

void InputField::Type(const std::string& utf8) {
    if (!focused) return;
    // One line of text: line breaks and other control characters are not typed.
    std::string typed;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) typed += c;
    if (typed.empty()) return;
    Set(value + typed, true);
}

void InputField::Backspace() {
    if (!focused || value.empty()) return;
    Set(Utf8Prefix(value, Utf8Length(value) - 1), true);
}

void InputField::OnPointerClick(const PointerEvent&) {
    if (IsInteractable()) Focus();
}

void InputField::OnDisable() {
    EndEdit();
}

}  // namespace wm
