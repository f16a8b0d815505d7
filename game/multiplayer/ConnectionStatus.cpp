// The lobby's connection line.
#include "game/multiplayer/ConnectionStatus.h"

#include "engine/core/Log.h"

namespace wm {

// A label set on the behaviour wins; otherwise the Label on the same object is used. Neither may
// exist, so each write to the line checks label first.
void ConnectionStatus::Awake() {
    if (!label) label = gameObject().GetBehaviour<Label>();
}

void ConnectionStatus::Update() {
    NetworkClient* client = NetworkClient::Of(runtime());
    // The name is noted while the client is still in the room, because a kick is reported once the
    // room is gone. It is kept after leaving, so OnDisconnected can still name the room.
    if (client && client->currentRoom()) lastRoom = client->currentRoom()->name;
    // A new request, a room or a lost connection replaces a refusal; a kick is told through
    // the reconnection and in the lobby, until the player asks for a room again.
    if (!notice.empty()) {
        // Without a client the notice goes at once, and the line falls to Describe's "not
        // available" text.
        bool replaced = !client;
        // After a kick the client may pass through Disconnected, Connecting and InLobby. Comparing
        // with a remembered state would drop the notice at the first of these, so only Joining or
        // InRoom ends it.
        if (client && kicked)
            replaced = client->state() == ClientState::Joining || client->state() == ClientState::InRoom;
        else if (client)
            replaced = client->state() != noticeState;
        if (replaced) {
            notice.clear();
            kicked = false;
        }
    }
    if (label) label->text = notice.empty() ? Describe(client) : notice;
}

void ConnectionStatus::OnCreateRoomFailed(NetErrorCode code, const std::string& message) {
    Refused(true, code, message);
}

void ConnectionStatus::OnJoinRoomFailed(NetErrorCode code, const std::string& message) {
    Refused(false, code, message);
}

void ConnectionStatus::OnDisconnected(DisconnectCause cause) {
    if (cause != DisconnectCause::KickedByMaster) {
        // Any other loss of the connection is the news now.
        notice.clear();
        kicked = false;
        return;
    }
    // lastRoom is empty when no Update ran while the client was in a room; Kicked then uses its
    // wording without a name.
    notice = Kicked(lastRoom);
    kicked = true;
    if (label) label->text = notice;
    Log::Info(notice);
}

std::string ConnectionStatus::Kicked(const std::string& room) {
    return room.empty() ? std::string("Kicked from the room by its master")
                        : Str("Kicked from \"", room, "\" by its master");
}

void ConnectionStatus::Refused(bool create, NetErrorCode code, const std::string& message) {
    NetworkClient* client = NetworkClient::Of(runtime());
    if (!client) return;
    notice = Refusal(create, client->requestedRoom(), code, message);
    // A refusal takes over from an earlier kick. With kicked left true, Update would ignore
    // noticeState and hold the refusal until the next Joining or InRoom.
    kicked = false;
    // Update compares against this state: a refusal that arrives in InLobby stays until the client
    // is in any other state, such as Joining.
    noticeState = client->state();
    if (label) label->text = notice;
    Log::Info(notice);
}

// Builds one sentence from a fixed head and a reason: a join of "Den" refused with GameFull reads:
// Cannot join "Den": the room is full. Codes without their own wording show the server's message,
// or the code's name when that message is empty.
std::string ConnectionStatus::Refusal(bool create, const std::string& room, NetErrorCode code,
                                      const std::string& serverMessage) {
    std::string head = Str("Cannot ", create ? "create" : "join", " \"", room, "\": ");
    switch (code) {
        case NetErrorCode::GameIdAlreadyExists:
            return head + "a room of that name exists";
        case NetErrorCode::GameFull:
            return head + "the room is full";
        case NetErrorCode::GameClosed:
            return head + "the room is closed";
        case NetErrorCode::GameDoesNotExist:
            return head + "the room is gone";
        case NetErrorCode::TimedOut:
            return head + "the server did not answer";
        default:
            return head + (serverMessage.empty() ? std::string(NetErrorName(code)) : serverMessage);
    }
}

std::string ConnectionStatus::Describe(const NetworkClient* client) {
    if (!client) return "Online play is not available";
    switch (client->state()) {
        case ClientState::Disconnected:
            // A refusal for speaking another wire version is not a server that is down:
            // the player needs the release the server runs, and waiting will not help.
            if (client->lastDisconnectCause() == DisconnectCause::IncompatibleProtocol)
                return "Offline: the server at " + client->serverEndpoint() +
                       " runs another version of the game; update the game";
            return "Offline";
        case ClientState::Connecting:
            return "Connecting to " + client->serverEndpoint() + "...";
        case ClientState::ConnectedToMaster:
        case ClientState::JoiningLobby:
            return "Joining the lobby...";
        case ClientState::InLobby:
            return "Online as " + client->nickName();
        case ClientState::Joining:
            return "Joining a room...";
        case ClientState::InRoom:
            // The state and the room are read separately, so a null room still gets a line instead
            // of a null dereference.
            return client->currentRoom() ? "In room " + client->currentRoom()->name : "In a room";
        case ClientState::Leaving:
        case ClientState::Disconnecting:
            return "Leaving...";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a newly added state; until it gets a case, the line would be blank.
    return "";
}

}  // namespace wm
