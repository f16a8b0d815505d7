// The room chat: a field, a send control and a growing column of lines. A line goes to
// every peer in the room, the sender included, with the remote call "ChatMessage"
// through this object's network view; each peer appends it to its own column. The chat
// keeps no history: leaving the room empties it, and only the last kKeptLines lines stay
// (a talkative or hostile room cannot make the column grow without end). The column
// shows visibleLines of them; the player scrolls back through the rest and forward again
// with the older and newer controls, the mouse wheel over the column or a drag on it.
// Scrolled back, the view stays put as lines arrive; at the bottom it follows them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Button.h"

namespace wm {

class NetworkView;
namespace lobbyui {
class LeftRoomWatch;
}

class PlayerChat : public Behaviour {
  public:
    std::string playerMessageTemplate;  // one line, with the child "PlayerMessageText"
    Ref<InputField> _messageText;       // fixed name; the chat field
    std::string MessageText() const { return _messageText ? _messageText->text() : std::string(); }
    std::vector<Ref<GameObject>> messages;  // the lines shown, oldest first
    float rowHeight = 0;                    // authored layout: newest line at the bottom
    int visibleLines = 0;                   // lines drawn at once (0: all); older ones stay, hidden
    static constexpr size_t kKeptLines = 100;
    Ref<Button> olderButton;  // scrolls back a line; locked at the oldest kept line
    Ref<Button> newerButton;  // scrolls forward a line; locked at the newest

    // Lines between the newest one and the bottom row of the column (0: newest shown).
    int scrollBack() const { return scrolled; }
    int maxScrollBack() const;

    PlayerChat();
    ~PlayerChat() override;
    void Awake() override;
    void OnDestroy() override;

    void OnSendClick();
    // The handler of "ChatMessage".
    void ChatMessage(std::string message);
    // Empties the column.
    void OnLeftRoom();
    // Moves the column `lines` back (older, positive) or forward (newer, negative).
    void OnChatScrollClick(int lines);

    // The mouse wheel over the column scrolls it.
    void Update() override;

  private:
    void Relayout();
    void OnDrag(const PointerEvent& e);
    int scrolled = 0;
    int dragStart = 0;  // where the column was when the drag began
    std::unique_ptr<lobbyui::LeftRoomWatch> watch;
    Ref<NetworkView> view;
    int linesReceived = 0;  // since joining: line n is named "ChatLine" + n
};

}  // namespace wm
