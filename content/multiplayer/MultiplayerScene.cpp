// The "multiplayer" scene: the online lobby. On the left the room list with its entries,
// under it the create-room form and the two ways back to the garage (one keeping the
// connection, one closing it); once in a room, the room panel with the player list, the
// ready or race control, the map and car arrows with their pictures, the car sub-menu
// with its showroom, the kick confirmation and the chat. Objects are named as the lobby
// code and the automation scripts find them: buttons that the game names keep their
// name; every other button is named after the operation it calls, without "On" and
// "Click", followed by "Button", with its argument where one operation serves several.
#include <functional>
#include <string>

#include "content/SceneParts.h"
#include "content/Scenes.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkView.h"
#include "engine/physics/Collider.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/DragArea.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiRect.h"
#include "game/data/GameConstants.h"
#include "game/multiplayer/ConnectionStatus.h"
#include "game/multiplayer/CreateNewRoom.h"
#include "game/multiplayer/LobbyFunction.h"
#include "game/multiplayer/LobbyGameNetwork.h"
#include "game/multiplayer/MultiplayerUi.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/multiplayer/PlayerChat.h"
#include "game/multiplayer/PlayerGameNetwork.h"
#include "game/multiplayer/PlayerListDisplay.h"
#include "game/multiplayer/RoomListDisplay.h"

namespace wm {

namespace {

constexpr Colour kPanel{0.08f, 0.09f, 0.11f, 0.86f};
constexpr Colour kRoomPanel{0.11f, 0.12f, 0.15f, 1};
constexpr Colour kRow{0.16f, 0.17f, 0.2f, 0.95f};
constexpr Colour kAccent{0.95f, 0.55f, 0.1f, 1};
constexpr Colour kText{0.94f, 0.94f, 0.92f, 1};
constexpr Colour kField{0.97f, 0.97f, 0.95f, 1};

constexpr const char* kRoomEntry = "RoomEntry";
constexpr const char* kPlayerEntry = "PlayerEntry";
constexpr const char* kChatLine = "ChatLine";
constexpr float kRoomRow = 96;
constexpr float kPlayerRow = 84;
constexpr float kChatRow = 40;

GameObject* Box(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position,
                Vec2 size, Vec2 pivot) {
    GameObject* g = rt.CreateObject(name, parent);
    UiRect::Of(*g).Place(anchor, position, size, pivot);
    return g;
}
GameObject* Box(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position,
                Vec2 size) {
    return PlaceElement(rt, parent, name, anchor, position, size);
}

Label* Text(Runtime& rt, GameObject* parent, const std::string& name, const std::string& text, Vec2 anchor,
            Vec2 position, Vec2 size, float fontSize = 32, TextAlign align = TextAlign::MiddleCenter,
            Colour colour = kText) {
    return PlaceLabel(rt, parent, name, text, anchor, position, size, fontSize, colour, align);
}

GameObject* PanelBox(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position,
                     Vec2 size, Colour colour = kPanel) {
    GameObject* g = Box(rt, parent, name, anchor, position, size);
    g->AddBehaviour<Image>()->color = colour;
    g->AddBehaviour<Panel>();
    return g;
}

Button* MakeButton(Runtime& rt, GameObject* parent, const std::string& name, const std::string& caption,
                   Vec2 anchor, Vec2 position, Vec2 size, std::function<void()> onClick = {},
                   Colour colour = kAccent) {
    GameObject* g = Box(rt, parent, name, anchor, position, size);
    g->AddBehaviour<Image>()->color = colour;
    Button* b = g->AddBehaviour<Button>();
    Label* l = g->AddBehaviour<Label>(caption);
    l->fontSize = size.y * 0.42f;
    l->color = Colour::Black();
    if (onClick) b->onClick.AddListener(std::move(onClick));
    return b;
}

InputField* MakeField(Runtime& rt, GameObject* parent, const std::string& name, const std::string& hint,
                      Vec2 anchor, Vec2 position, Vec2 size, int limit) {
    GameObject* g = Box(rt, parent, name, anchor, position, size);
    g->AddBehaviour<Image>()->color = kField;
    InputField* field = g->AddBehaviour<InputField>();
    field->characterLimit = limit;
    Label* text = Text(rt, g, "Text", "", {0, 0.5f}, {16, 0}, {size.x - 32, size.y}, size.y * 0.45f,
                       TextAlign::MiddleLeft, Colour::Black());
    Label* placeholder = Text(rt, g, "Placeholder", hint, {0, 0.5f}, {16, 0}, {size.x - 32, size.y},
                              size.y * 0.45f, TextAlign::MiddleLeft, Colour{0.45f, 0.45f, 0.45f, 1});
    field->textComponent = text;
    field->placeholder = placeholder;
    return field;
}

// ---- templates ----

void RegisterTemplates(Runtime& runtime) {
    // A room of the list: name, players, status, map and the join button.
    runtime.RegisterTemplate(kRoomEntry, [](Runtime& rt) {
        GameObject* e = Box(rt, nullptr, kRoomEntry, {0.5f, 1}, {0, 0}, {820, kRoomRow - 8}, {0.5f, 1});
        e->AddBehaviour<Image>()->color = kRow;
        auto* entry = e->AddBehaviour<RoomList>();
        Label* name = Text(rt, e, "RoomName", "", {0, 1}, {20, -8}, {420, 44}, 34, TextAlign::UpperLeft);
        entry->_roomNameText = name;
        Text(rt, e, "MapName", "", {0, 0}, {20, 8}, {420, 32}, 24, TextAlign::LowerLeft,
             Colour{0.7f, 0.75f, 0.8f, 1});
        Text(rt, e, "PlayersCount", "", {0.5f, 0.5f}, {50, 0}, {110, 44}, 30);
        Text(rt, e, "Status", "", {0.5f, 0.5f}, {170, 0}, {140, 44}, 24, TextAlign::MiddleCenter, kAccent);
        MakeButton(rt, e, "ButtonConnect", "JOIN", {1, 0.5f}, {-16, 0}, {120, 60});
        return e;
    });
    // A player of the room: nickname first, then the kick button and the ready mark.
    runtime.RegisterTemplate(kPlayerEntry, [](Runtime& rt) {
        GameObject* e = Box(rt, nullptr, kPlayerEntry, {0.5f, 1}, {0, 0}, {700, kPlayerRow - 8}, {0.5f, 1});
        e->AddBehaviour<Image>()->color = kRow;
        Text(rt, e, "PlayerName", "", {0, 0.5f}, {24, 0}, {380, 50}, 32, TextAlign::MiddleLeft);
        MakeButton(rt, e, "KickButton", "KICK", {1, 0.5f}, {-230, 0}, {110, 54}, {},
                   Colour{0.85f, 0.25f, 0.2f, 1});
        Box(rt, e, "isReady", {1, 0.5f}, {-170, 0}, {26, 26})->AddBehaviour<Image>()->color = Colour::White();
        Text(rt, e, "isReadyText", "", {1, 0.5f}, {-16, 0}, {140, 50}, 28, TextAlign::MiddleRight);
        return e;
    });
    // One chat line.
    runtime.RegisterTemplate(kChatLine, [](Runtime& rt) {
        GameObject* e = Box(rt, nullptr, kChatLine, {0, 0}, {0, 0}, {600, kChatRow}, {0, 0});
        Text(rt, e, "PlayerMessageText", "", {0, 0.5f}, {12, 0}, {576, kChatRow}, 26, TextAlign::MiddleLeft);
        return e;
    });
}

// ---- the scene ----

void BuildShowroom(Runtime& rt, GameObject*& showroom, GameObject*& spawnPoint) {
    GameObject* camera = rt.CreateObject("MainCamera");
    camera->tag = "MainCamera";
    camera->AddBehaviour<Camera>()->backgroundColor = Vec4(0.1f, 0.11f, 0.14f, 1);
    camera->transform().SetPose({0, 2.2f, -7.5f}, EulerDegrees({12, 0, 0}));
    GameObject* sun = rt.CreateObject("Light");
    sun->AddBehaviour<Light>()->intensity = 1.1f;
    sun->transform().SetLocalEulerAngles({50, 30, 0});

    // The showroom of the car sub-menu: a turntable under the car on show, solid, so the
    // car stands on its wheels as it does in the garage instead of sinking through.
    showroom = rt.CreateObject("garage");
    GameObject* floor = rt.CreateObject("Turntable", showroom);
    MeshPtr disc = MakeCylinder(4.0f, 0.2f, 48);
    floor->AddBehaviour<MeshRenderer>()->sharedMesh = disc;
    floor->AddBehaviour<MeshCollider>()->SetMesh(disc);
    floor->GetBehaviour<MeshRenderer>()->SetSharedMaterial(
        MakeMaterial("Turntable", Vec4(0.3f, 0.31f, 0.34f, 1)));
    floor->transform().SetLocalPosition({0, -0.1f, 0});
    spawnPoint = rt.CreateObject("spawnPoint", showroom);
    spawnPoint->transform().SetLocalPose({0, 0.6f, 0}, EulerDegrees({0, 150, 0}));
}

void BuildScene(Runtime& rt) {
    GameConstants* constants = rt.Instance<GameConstants>();

    GameObject* showroom = nullptr;
    GameObject* spawnPoint = nullptr;
    BuildShowroom(rt, showroom, spawnPoint);

    // The player's online identity, carried through the coming track scene.
    rt.CreateObject("PlayerGameNetwork")->AddBehaviour<PlayerGameNetwork>();

    GameObject* canvas = rt.CreateObject("Canvas");
    canvas->AddBehaviour<Canvas>();
    UiRect::Of(*canvas).Stretch();
    auto* canvasManager = canvas->AddBehaviour<CanvasManager>();
    auto* lobby = canvas->AddBehaviour<LobbyFunction>();
    canvasManager->_lobbyFunction = lobby;
    Text(rt, canvas, "Title", "ONLINE", {0.5f, 1}, {0, -24}, {800, 80}, 64);
    // The status line runs from the title's end to the right edge: a kick or a refusal
    // names a room of up to 24 letters and still reads on one line.
    Label* status =
        Text(rt, canvas, "ConnectionText", "", {1, 1}, {-40, -40}, {780, 50}, 28, TextAlign::MiddleRight);
    status->gameObject().AddBehaviour<ConnectionStatus>()->label = status;

    // ---- the room list, the create form and the ways back ----
    GameObject* rooms = PanelBox(rt, canvas, "rooms", {0.5f, 1}, {0, -120}, {900, 700});
    Text(rt, rooms, "RoomsTitle", "ROOMS", {0.5f, 1}, {0, -12}, {600, 56}, 40);
    GameObject* roomContent = Box(rt, rooms, "RoomContent", {0.5f, 1}, {0, -80}, {840, 600});
    auto* roomList = roomContent->AddBehaviour<RoomListDisplay>();
    roomList->_roomTemplate = kRoomEntry;
    roomList->rowHeight = kRoomRow;
    lobby->_roomListDisplay = roomList;
    Ref<RoomListDisplay> roomListRef = roomList;
    Ref<LobbyFunction> lobbyRef = lobby;
    MakeButton(rt, rooms, "LobbyBackButton", "GARAGE", {0, 1}, {16, -12}, {220, 56}, [lobbyRef] {
        if (lobbyRef) lobbyRef->OnBackClick();
    });

    GameObject* create = Box(rt, canvas, "createButton", {0.5f, 0}, {0, 60}, {900, 140});
    create->AddBehaviour<Image>()->color = kPanel;
    auto* creator = create->AddBehaviour<CreateNewRoom>();
    creator->_roomName =
        MakeField(rt, create, "RoomNameInput", "Room name", {0, 0.5f}, {24, 0}, {540, 80}, 24);
    Ref<CreateNewRoom> creatorRef = creator;
    MakeButton(rt, create, "CreateRoomButton", "CREATE ROOM", {1, 0.5f}, {-24, 0}, {280, 80}, [creatorRef] {
        if (creatorRef) creatorRef->OnClick_CreateRoom();
    });
    // The room list's own way back closes the connection first.
    MakeButton(rt, rooms, "RoomListBackButton", "LEAVE ONLINE", {1, 1}, {-16, -12}, {220, 56}, [roomListRef] {
        if (roomListRef) roomListRef->OnBackClick();
    });

    // ---- the room panel ----
    GameObject* createdRoom =
        PanelBox(rt, canvas, "createdRoom", {0.5f, 0.5f}, {0, -40}, {1800, 940}, kRoomPanel);
    Label* roomName = Text(rt, createdRoom, "createdRoomName", "Room", {0.5f, 1}, {0, -16}, {1000, 64}, 48);

    GameObject* screen = Box(rt, createdRoom, "PlayerList", {0, 1}, {40, -110}, {720, 440}, {0, 1});
    screen->AddBehaviour<NetworkView>()->viewId = netvocab::kRoomScreenViewId;
    auto* list = screen->AddBehaviour<PlayerListDisplay>();
    list->playerNameTemplate = kPlayerEntry;
    list->rowHeight = kPlayerRow;
    list->constants = constants;
    if (constants)
        for (const auto& car : constants->vehicles) list->openedCars.push_back(car.name);
    Ref<PlayerListDisplay> screenRef = list;
    auto call = [screenRef](void (PlayerListDisplay::*op)()) {
        return [screenRef, op] {
            if (screenRef) (screenRef.Get()->*op)();
        };
    };
    auto callWith = [screenRef](void (PlayerListDisplay::*op)(int), int arg) {
        return [screenRef, op, arg] {
            if (screenRef) (screenRef.Get()->*op)(arg);
        };
    };

    // Track choice (the master's arrows) with the picture.
    GameObject* trackBox = Box(rt, createdRoom, "Track", {0, 1}, {800, -110}, {420, 300}, {0, 1});
    Text(rt, trackBox, "TrackTitle", "TRACK", {0.5f, 1}, {0, 0}, {400, 44}, 30);
    GameObject* trackPicture = Box(rt, trackBox, "TrackImage", {0.5f, 1}, {0, -50}, {360, 230}, {0.5f, 1});
    list->trackImage = trackPicture->AddBehaviour<Image>();
    list->trackPrevButton = &MakeButton(rt, trackBox, "ChangeMap-1Button", "<", {0, 0.5f}, {-40, -30},
                                        {70, 90}, callWith(&PlayerListDisplay::OnChangeMapClick, -1))
                                 ->gameObject();
    list->trackNextButton = &MakeButton(rt, trackBox, "ChangeMap1Button", ">", {1, 0.5f}, {40, -30}, {70, 90},
                                        callWith(&PlayerListDisplay::OnChangeMapClick, 1))
                                 ->gameObject();

    // Car choice: arrows over the owned cars, and the showroom sub-menu.
    GameObject* carBox = Box(rt, createdRoom, "Car", {1, 1}, {-40, -110}, {420, 300}, {1, 1});
    Text(rt, carBox, "CarTitle", "CAR", {0.5f, 1}, {0, 0}, {400, 44}, 30);
    GameObject* carPicture = Box(rt, carBox, "CarImage", {0.5f, 1}, {0, -50}, {360, 200}, {0.5f, 1});
    list->carImage = carPicture->AddBehaviour<Image>();
    MakeButton(rt, carBox, "RoomChangeCar-1Button", "<", {0, 0.5f}, {-40, -20}, {70, 90},
               callWith(&PlayerListDisplay::OnRoomChangeCarClick, -1));
    MakeButton(rt, carBox, "RoomChangeCar1Button", ">", {1, 0.5f}, {40, -20}, {70, 90},
               callWith(&PlayerListDisplay::OnRoomChangeCarClick, 1));
    MakeButton(rt, carBox, "SelectCarButton", "SHOWROOM", {0.5f, 0}, {0, -40}, {260, 64},
               call(&PlayerListDisplay::OnSelectCarClick));

    // Start, ready and leave.
    list->raceButton = &MakeButton(rt, createdRoom, "RaceButton", "RACE", {1, 0}, {-40, 40}, {300, 100},
                                   call(&PlayerListDisplay::OnRaceButtonClick))
                            ->gameObject();
    list->readyButton = &MakeButton(rt, createdRoom, "ReadyButton", "READY", {1, 0}, {-40, 40}, {300, 100},
                                    call(&PlayerListDisplay::OnReadyButtonClick), lobbyui::kRed)
                             ->gameObject();
    MakeButton(rt, createdRoom, "BackButton", "LEAVE ROOM", {0, 0}, {40, 40}, {300, 100},
               call(&PlayerListDisplay::OnBackButtonClick));

    // Chat: lines stack upwards from just above the field; the column scrolls back by the
    // arrows beside it, the mouse wheel or a drag.
    GameObject* chat = Box(rt, createdRoom, "Chat", {0, 0}, {800, 240}, {600, 250}, {0, 0});
    chat->AddBehaviour<Image>()->color = Colour{0.07f, 0.08f, 0.1f, 0.6f};
    chat->AddBehaviour<DragArea>();
    chat->AddBehaviour<NetworkView>()->viewId = netvocab::kChatViewId;
    auto* talk = chat->AddBehaviour<PlayerChat>();
    talk->playerMessageTemplate = kChatLine;
    talk->rowHeight = kChatRow;
    talk->visibleLines = 6;
    auto scroll = [chatRef = Ref<PlayerChat>(talk)](int lines) {
        return [chatRef, lines] {
            if (chatRef) chatRef->OnChatScrollClick(lines);
        };
    };
    talk->olderButton = MakeButton(rt, createdRoom, "ChatScroll1Button", "OLDER", {0, 0}, {1420, 370},
                                   {150, 70}, scroll(1), kRow);
    talk->newerButton = MakeButton(rt, createdRoom, "ChatScroll-1Button", "NEWER", {0, 0}, {1420, 240},
                                   {150, 70}, scroll(-1), kRow);
    for (Button* b : {talk->olderButton.Get(), talk->newerButton.Get()})
        b->gameObject().GetBehaviour<Label>()->color = kText;
    talk->_messageText =
        MakeField(rt, createdRoom, "ChatMessage", "Say something", {0, 0}, {800, 150}, {440, 70}, 0);
    Ref<PlayerChat> chatRef = talk;
    MakeButton(rt, createdRoom, "SendButton", "SEND", {0, 0}, {1260, 150}, {140, 70}, [chatRef] {
        if (chatRef) chatRef->OnSendClick();
    });

    // ---- the kick confirmation ----
    GameObject* kick = PanelBox(rt, canvas, "kickMenu", {0.5f, 0.5f}, {0, 0}, {640, 320});
    Text(rt, kick, "KickText", "Kick this player?", {0.5f, 1}, {0, -30}, {600, 80}, 40);
    MakeButton(rt, kick, "ButtonOK", "KICK", {0.5f, 0}, {-130, 40}, {220, 90});
    Ref<GameObject> kickRef = kick;
    MakeButton(rt, kick, "KickMenuCloseButton", "CANCEL", {0.5f, 0}, {130, 40}, {220, 90}, [kickRef] {
        if (kickRef) kickRef->SetActive(false);
    });
    list->kickMenu = kick;

    // ---- the car sub-menu over the showroom ----
    GameObject* carMenu = Box(rt, canvas, "selectCarMenu", {0.5f, 0}, {0, 40}, {1000, 140});
    carMenu->AddBehaviour<Image>()->color = kPanel;
    MakeButton(rt, carMenu, "ChangeCar-1Button", "<", {0, 0.5f}, {20, 0}, {120, 100},
               callWith(&PlayerListDisplay::OnChangeCarClick, -1));
    MakeButton(rt, carMenu, "ChangeCar1Button", ">", {1, 0.5f}, {-20, 0}, {120, 100},
               callWith(&PlayerListDisplay::OnChangeCarClick, 1));
    MakeButton(rt, carMenu, "SelectCarOKButton", "DRIVE THIS", {0.5f, 0.5f}, {0, 0}, {360, 100},
               call(&PlayerListDisplay::OnSelectCarOKClick));
    list->selectCarMenu = carMenu;
    list->createdRoom = createdRoom;
    list->garage = showroom;
    list->spawnPoint = spawnPoint;

    // The connection flow, after the screens in scene order so that each screen hears of
    // a room it leaves before the panels switch.
    GameObject* network = rt.CreateObject("LobbyGameNetwork");
    auto* flow = network->AddBehaviour<LobbyGameNetwork>();
    flow->rooms = rooms;
    flow->createButton = create;
    flow->createdRoom = createdRoom;
    flow->createdRoomName = roomName;
    flow->content = roomContent;

    // Hidden until wanted: their behaviours wake when first shown.
    createdRoom->SetActive(false);
    kick->SetActive(false);
    carMenu->SetActive(false);
    showroom->SetActive(false);
}

}  // namespace

void RegisterMultiplayerScene(Runtime& runtime) {
    RegisterTemplates(runtime);
    runtime.RegisterScene(netvocab::kLobbyScene, BuildScene);
}

}  // namespace wm
