// The room chat.
#include "game/multiplayer/PlayerChat.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/input/PlayerInput.h"
#include "engine/ui/DragArea.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiRect.h"
#include "game/multiplayer/MultiplayerUi.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace wm {

// The chat hears that its room is gone even while the room panel is hidden, so the next
// room's column always starts empty.
PlayerChat::PlayerChat() = default;
PlayerChat::~PlayerChat() = default;

void PlayerChat::Awake() {
    view = gameObject().GetBehaviour<NetworkView>();
    // Without a view the chat stays usable as a screen, but OnSendClick sends nothing.
    if (view)
        view->RegisterRpc(netvocab::kChatMessage, this, &PlayerChat::ChatMessage);
    else
        Log::Error(Str("Chat '", name(), "' has no network view: it can neither send nor receive"));
    if (NetworkClient* client = NetworkClient::Of(runtime()))
        watch = std::make_unique<lobbyui::LeftRoomWatch>(*client, [this] { OnLeftRoom(); });
    if (DragArea* drag = gameObject().GetBehaviour<DragArea>()) {
        // Notes the scroll position at the start of the drag; OnDrag measures from it.
        drag->onBeginDrag.AddListener([this](const PointerEvent&) { dragStart = scrolled; });
        drag->onDrag.AddListener([this](const PointerEvent& e) { OnDrag(e); });
    }
    Relayout();
}

void PlayerChat::OnDestroy() {
    // Destroying the watch unregisters its callback, which captures this chat, so leaving a room
    // later does not call into a destroyed object.
    watch.reset();
}

// Adds no line itself: lines enter the column only through ChatMessage, when the call arrives. The
// input field is cleared even when nothing was sent.
void PlayerChat::OnSendClick() {
    std::string typed = MessageText();
    NetworkClient* client = NetworkClient::Of(runtime());
    if (!typed.empty() && client && view)
        view->RPC(netvocab::kChatMessage, RpcTarget::All, client->nickName() + ": " + typed);
    if (GameObject* field = runtime().Find("ChatMessage"))
        if (InputField* input = field->GetBehaviour<InputField>()) input->SetText("");
}

void PlayerChat::ChatMessage(std::string message) {
    // A line names its sender; one that claims another name is shown under the real one.
    NetworkClient* client = NetworkClient::Of(runtime());
    const RpcCall* call = view ? view->currentCall() : nullptr;
    // The sender is checked only while a remote call is being handled; without one the message is
    // shown as given.
    if (call && client) {
        std::optional<NetPlayer> sender = client->FindPlayer(call->sender);
        if (!sender) {
            Log::Warning(Str("Chat line from player ", call->sender, ", who is not in the room; dropped"));
            return;
        }
        std::string prefix = sender->nickName + ": ";
        if (message.compare(0, prefix.size(), prefix) != 0) {
            Log::Warning(Str("Chat line from '", sender->nickName, "' under another name: '", message, "'"));
            // Keeps only what follows the claimed name: "Bob: hi" sent by Ann has its separator at
            // 3, so the text from 5 on gives "Ann: hi". Without a separator the whole message goes
            // behind the real name.
            size_t claimed = message.find(": ");
            message = prefix + (claimed == std::string::npos ? message : message.substr(claimed + 2));
        }
    }
    GameObject* line = runtime().Instantiate(playerMessageTemplate);
    if (!line) return;
    messages.emplace_back(line);
    // The number keeps rising while old lines are dropped, so names do not repeat within a room.
    line->name = Str(playerMessageTemplate, ++linesReceived);
    while (messages.size() > kKeptLines) {
        if (messages.front()) runtime().Destroy(messages.front().Get());
        messages.erase(messages.begin());
    }
    // One more line pushes each older one up a row, and one more step of scroll cancels that: with
    // 10 lines and scrolled 2, index 7 is on row 0; with 11 and 3 it still is.
    if (scrolled > 0) ++scrolled;  // reading older lines: they stay where they are
    // Only sets the parent, with no row offset; Relayout gives the line its height.
    lobbyui::AppendRow(*line, gameObject(), 0, 0);
    if (Label* text = lobbyui::ChildBehaviour<Label>(*line, "PlayerMessageText")) text->text = message;
    Relayout();
}

void PlayerChat::Relayout() {
    // Newest at the bottom row, each older one a row higher; past visibleLines they hide.
    std::erase_if(messages, [](const Ref<GameObject>& m) { return !m; });
    // Clamped after destroyed lines are removed, because the limit depends on how many remain.
    scrolled = std::clamp(scrolled, 0, maxScrollBack());
    int count = static_cast<int>(messages.size());
    for (int i = 0; i < count; ++i) {
        GameObject& line = *messages[static_cast<size_t>(i)];
        // With 5 lines, 3 visible and scrolled 1, indexes 4 to 0 get rows -1, 0, 1, 2 and 3. The
        // first and last of these hide, and index 3 sits at the bottom.
        int rowsUp = count - 1 - i - scrolled;
        Vec3 local = line.transform().localPosition();
        local.y = rowHeight * static_cast<float>(rowsUp);
        line.transform().SetLocalPosition(local);
        line.SetActive(rowsUp >= 0 && (visibleLines <= 0 || rowsUp < visibleLines));
    }
    if (olderButton) olderButton->interactable = scrolled < maxScrollBack();
    if (newerButton) newerButton->interactable = scrolled > 0;
}

// The furthest scroll that still fills the column: 10 lines with 4 visible give 6. A visibleLines
// of zero or less shows every line, so there is nothing to scroll.
int PlayerChat::maxScrollBack() const {
    if (visibleLines <= 0) return 0;
    return std::max(0, static_cast<int>(messages.size()) - visibleLines);
}

// `lines` is a step relative to the current position: positive goes to older lines, negative to
// newer.
void PlayerChat::OnChatScrollClick(int lines) {
    scrolled = std::clamp(scrolled + lines, 0, maxScrollBack());
    Relayout();
}

void PlayerChat::Update() {
    const InputState& input = InputState::Of(runtime());
    if (input.wheel == 0 || !input.mouseInWindow) return;
    const ScreenRect& area = UiRect::Of(gameObject()).screenRect();
    if (area.Contains(input.mousePosition))  // a notch away from the player reads back
        OnChatScrollClick(static_cast<int>(std::lround(input.wheel)));
}

void PlayerChat::OnDrag(const PointerEvent& e) {
    // The column follows the finger from where it pressed, to the nearest row: pulled
    // down a row, the next older line comes into view.
    const ScreenRect& area = UiRect::Of(gameObject()).screenRect();
    float units = UiRect::Of(gameObject()).sizeDelta.y;
    if (rowHeight <= 0 || units <= 0 || area.Empty()) return;
    // Converts a row from layout units to screen pixels: rows of 20 in a column 200 units high,
    // drawn 400 pixels high, are 40 pixels each. A pull of 90 pixels is then 2.25 rows, rounded to
    // 2.
    float rowPixels = rowHeight * area.height / units;
    int rows = static_cast<int>(std::lround((e.position.y - e.pressPosition.y) / rowPixels));
    // The target is dragStart + rows, but the call takes a step, so the current position is
    // subtracted. Starting at 1 with 2 rows pulled and scrolled already 2, the step is 1.
    // Measuring from the press keeps rounding from adding up over many drag events.
    OnChatScrollClick(dragStart + rows - scrolled);
}

void PlayerChat::OnLeftRoom() {
    for (Ref<GameObject>& line : messages)
        if (line) runtime().Destroy(line.Get());
    messages.clear();
    linesReceived = 0;
    scrolled = 0;
    // With no lines left this also disables the older and newer buttons.
    Relayout();
}

}  // namespace wm
