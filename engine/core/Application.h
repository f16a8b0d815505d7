// Application services of a runtime: quitting, the screen and render size, the quality
// level, the frame-rate target and opening a web address with the desktop's opener.
// The renderer, when present, fills in the screen size and reads the render scale.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace wm {

class Application {
  public:
    void Quit() { quitRequested = true; }
    bool quitting() const { return quitRequested; }

    // Window size in pixels (headless: the virtual screen, 1280 x 720 by default).
    int screenWidth = 1280;
    int screenHeight = 720;
    // "The screen resolution": the size the 3D view is drawn at (render target). Setting it
    // asks the renderer to resize its target; reading it gives back what is in use.
    int renderWidth() const { return renderW; }
    int renderHeight() const { return renderH; }
    void SetResolution(int width, int height);
    std::function<void(int, int)> onResolutionChanged;

    // Quality levels, lowest first; the renderer reads the current one.
    std::vector<std::string> qualityNames{"Phone", "Low", "Medium", "High", "Ultra"};
    int qualityLevel() const { return quality; }
    void SetQualityLevel(int level);
    std::function<void(int)> onQualityChanged;

    int targetFrameRate = 60;  // frames per second the window loop aims for; <= 0: as fast as possible
    bool vsync = true;
    bool headless = true;

    // Opens the address with the desktop's opener (xdg-open), passed as one argument and
    // never through a shell. Only http and https addresses are opened. Returns false
    // when refused or when the opener could not be started.
    bool OpenURL(const std::string& url);
    // Tests replace the opener to see what would be opened.
    std::function<bool(const std::string&)> urlOpener;

  private:
    bool quitRequested = false;
    int renderW = 1280;
    int renderH = 720;
    int quality = 0;
};

}  // namespace wm
