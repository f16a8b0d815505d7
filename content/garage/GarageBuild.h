// The garage scene's builders, one per part of the scene; GarageScene.cpp calls them in
// order and hands each the scene's garageScript to fill in.
#pragma once

namespace wm {

class Runtime;
class garageScript;

// The garage room ("garage"), the car's spawn point, the camera poses and "MainCamera".
void BuildGarageRoom(Runtime& rt, garageScript& gs);
// The showroom ("carShop") with its six cars and their camera poses.
void BuildShowroom(Runtime& rt, garageScript& gs);
// The canvas: the money and gold bar, every menu panel and dialog, and the fade overlay.
void BuildGarageUi(Runtime& rt, garageScript& gs);

}  // namespace wm
