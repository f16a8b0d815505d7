// The room chat.
#include "game/multiplayer/PlayerChat.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/ui/Label.h"
#include "game/multiplayer/MultiplayerUi.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace wm {

// The chat hears that its room is gone even while the room panel is hidden, so the next
// room's column always starts empty.
PlayerChat::PlayerChat() = default;
PlayerChat::~PlayerChat() = default;

void PlayerChat::Awake() {
    view = gameObject().GetBehaviour<NetworkView>();
    if (view)
        view->RegisterRpc(netvocab::kChatMessage, this, &PlayerChat::ChatMessage);
    else
        Log::Error(Str("Chat '", name(), "' has no network view: it can neither send nor receive"));
    if (NetworkClient* client = NetworkClient::Of(runtime()))
        watch = std::make_unique<lobbyui::LeftRoomWatch>(*client, [this] { OnLeftRoom(); });
}

void PlayerChat::OnDestroy() {
    watch.reset();
}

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
    if (call && client) {
        std::optional<NetPlayer> sender = client->FindPlayer(call->sender);
        if (!sender) {
            Log::Warning(Str("Chat line from player ", call->sender, ", who is not in the room; dropped"));
            return;
        }
        std::string prefix = sender->nickName + ": ";
        if (message.compare(0, prefix.size(), prefix) != 0) {
            Log::Warning(Str("Chat line from '", sender->nickName, "' under another name: '", message, "'"));
            size_t claimed = message.find(": ");
            message = prefix + (claimed == std::string::npos ? message : message.substr(claimed + 2));
        }
    }
    GameObject* line = runtime().Instantiate(playerMessageTemplate);
    if (!line) return;
    messages.emplace_back(line);
    line->name = Str(playerMessageTemplate, ++linesReceived);
    while (messages.size() > kKeptLines) {
        if (messages.front()) runtime().Destroy(messages.front().Get());
        messages.erase(messages.begin());
    }
    lobbyui::AppendRow(*line, gameObject(), 0, 0);
    if (Label* text = lobbyui::ChildBehaviour<Label>(*line, "PlayerMessageText")) text->text = message;
    Relayout();
}

void PlayerChat::Relayout() {
    // Newest at the bottom row, each older one a row higher; past visibleLines they hide.
    std::erase_if(messages, [](const Ref<GameObject>& m) { return !m; });
    int count = static_cast<int>(messages.size());
    for (int i = 0; i < count; ++i) {
        GameObject& line = *messages[static_cast<size_t>(i)];
        int rowsUp = count - 1 - i;
        Vec3 local = line.transform().localPosition();
        local.y = rowHeight * static_cast<float>(rowsUp);
        line.transform().SetLocalPosition(local);
        line.SetActive(visibleLines <= 0 || rowsUp < visibleLines);
    }
}

void PlayerChat::OnLeftRoom() {
    for (Ref<GameObject>& line : messages)
        if (line) runtime().Destroy(line.Get());
    messages.clear();
    linesReceived = 0;
}

}  // namespace wm
