// wreckmoor: the game's entry point.
#include "app/GameApp.h"

int main(int argc, char** argv) {
    wm::LaunchOptions options;
    if (auto stop = wm::ParseLaunchOptions(argc, argv, options)) return *stop;
    return wm::RunGame(options);
}
