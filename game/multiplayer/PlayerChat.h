// The room chat: a field, a send control and a growing column of lines. A line goes to
// every peer in the room, the sender included, with the remote call "ChatMessage"
// through this object's network view; each peer appends it to its own column. The chat
// keeps no history: leaving the room empties it, and only the last kKeptLines lines stay
// (a talkative or hostile room cannot make the column grow without end).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/ui/InputField.h"

namespace wm {

class NetworkView;
namespace lobbyui {
class LeftRoomWatch;
}

class PlayerChat : public Behaviour {
  public:
    std::string playerMessageTemplate;  // one line, with the child "PlayerMessageText"
    Ref<InputField> _messageText;       // the chat field
    std::string MessageText() const { return _messageText ? _messageText->text() : std::string(); }
    std::vector<Ref<GameObject>> messages;  // the lines shown, oldest first
    float rowHeight = 0;                    // authored layout: newest line at the bottom
    int visibleLines = 0;                   // lines drawn at once (0: all); older ones stay, hidden
    static constexpr size_t kKeptLines = 100;

    PlayerChat();
    ~PlayerChat() override;
    void Awake() override;
    void OnDestroy() override;

    void OnSendClick();
    // The handler of "ChatMessage".
    void ChatMessage(std::string message);
    // Empties the column.
    void OnLeftRoom();

  private:
    void Relayout();
    std::unique_ptr<lobbyui::LeftRoomWatch> watch;
    Ref<NetworkView> view;
    int linesReceived = 0;  // since joining: line n is named "ChatLine" + n
};

}  // namespace wm
