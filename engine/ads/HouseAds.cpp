// The built-in house-ads provider; see HouseAds.h.
#include "engine/ads/HouseAds.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiRect.h"

namespace wm {
namespace {
// Runs house adverts as a small state machine stepped by BeginFrame: Initialize starts the ready
// delay, Show puts up a card, and the card ends in Finish, whether it times out, is skipped or
// loses its objects. A non-empty current marks a card as running; cardObject, countdown and
// skipButton belong to that card and are cleared with it. The banner runs apart from this and is
// kept between showings. Nothing can be shown until Initialize has been called and the delay is
// over.
const std::vector<std::string> kKnownPlacements = {"video", "rewardedVideo", "banner"};

GameObject* MakeLabel(Runtime& rt, GameObject* parent, const std::string& name, const std::string& text,
                      Vec2 anchor, Vec2 pos, Vec2 size, float fontSize, Colour colour) {
    GameObject* g = rt.CreateObject(name, parent);
    UiRect::Of(*g).Place(anchor, pos, size);
    auto* l = g->AddBehaviour<Label>(text);
    l->fontSize = fontSize;
    l->color = colour;
    return g;
}
}  // namespace

HouseAdCopy& HouseAdCopy::Of(Runtime& runtime) {
    return runtime.Service<HouseAdCopy>();
}

HouseAds::HouseAds(Runtime& runtime) : rt(runtime) {}

HouseAds::~HouseAds() = default;

// Null and already registered listeners are ignored, so one listener never gets the same event
// twice.
void HouseAds::AddListener(AdListener* listener) {
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void HouseAds::RemoveListener(AdListener* listener) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void HouseAds::Initialize(const std::string& id, bool test) {
    if (initialized) return;  // a second call changes nothing, as with network providers
    initialized = true;
    gameId = id;
    testMode = test;
    // Starts the ready delay; the ready events themselves come later, from BeginFrame. Initialised
    // at 10.0 with a readyDelay of 1, placements are ready from 11.0.
    initializedAt = rt.time().unscaledTime;
    Log::Info(Str("Advertising: house adverts for game ", id, test ? " (test mode)" : ""));
}

// The placement id is ignored: all placements share the one delay.
bool HouseAds::IsReady(const std::string&) const {
    return initialized && rt.time().unscaledTime - initializedAt >= readyDelay;
}

void HouseAds::BeginFrame() {
    if (initialized && !readyReported && rt.time().unscaledTime - initializedAt >= readyDelay) {
        // Set before notifying, so the ready events go out once, even if a listener causes
        // BeginFrame to run again.
        readyReported = true;
        for (const std::string& p : kKnownPlacements) Notify([&](AdListener& l) { l.OnAdReady(p); });
    }
    if (current.empty()) return;
    // This test must come before countdown and skipButton are used: they are plain pointers into
    // the card and would dangle once it is gone, while cardObject then reads as null.
    if (!cardObject) {  // the card was destroyed under us (a full clear): the advert broke off
        Finish(ShowResult::Failed);
        return;
    }
    double elapsed = rt.time().unscaledTime - shownAt;
    // Rounds up, so with a videoLength of 5 the label reads 5 at 0.2 seconds and 1 at 4.5; the
    // clamp keeps a late frame from showing a negative number.
    int left = std::max(0, static_cast<int>(std::ceil(videoLength - elapsed)));
    if (countdown) countdown->text = Str("Video ends in ", left);
    if (skipButton) skipButton->interactable = current != "rewardedVideo" || elapsed >= skipAfter;
    if (elapsed >= videoLength) Finish(ShowResult::Finished);
}

// A refused call still ends in OnAdFinished with Failed, after the error, so a caller waiting for
// the result always gets one. A second advert is refused while one is up.
void HouseAds::Show(const std::string& placementId) {
    if (!initialized) {
        Notify([&](AdListener& l) { l.OnAdError("The advertising service is not initialised"); });
        Notify([&](AdListener& l) { l.OnAdFinished(placementId, ShowResult::Failed); });
        return;
    }
    if (!current.empty() || rt.time().unscaledTime - initializedAt < readyDelay) {
        Notify([&](AdListener& l) { l.OnAdError("Placement " + placementId + " is not ready"); });
        Notify([&](AdListener& l) { l.OnAdFinished(placementId, ShowResult::Failed); });
        return;
    }
    current = placementId;
    shownAt = rt.time().unscaledTime;
    BuildCard();
    Notify([&](AdListener& l) { l.OnAdStarted(placementId); });
}

void HouseAds::Skip() {
    if (current.empty()) return;
    // The lock is tested here as well as on the button, because game code can call Skip directly.
    if (current == "rewardedVideo" && rt.time().unscaledTime - shownAt < skipAfter) return;
    Finish(ShowResult::Skipped);
}

void HouseAds::Finish(ShowResult result) {
    std::string placement;
    // Empties current before anyone is told, so a listener may call Show from OnAdFinished. For
    // the same reason Notify comes last: clearing the pointers after it would wipe those of the
    // new card.
    placement.swap(current);
    if (cardObject) rt.Destroy(cardObject.Get());
    cardObject = nullptr;
    countdown = nullptr;
    skipButton = nullptr;
    Notify([&](AdListener& l) { l.OnAdFinished(placement, result); });
}

void HouseAds::BuildCard() {
    GameObject* root = rt.CreateObject("AdsCard");
    root->DontDestroyOnLoad();
    root->AddBehaviour<Canvas>()->sortOrder = 1000;
    GameObject* panelObj = rt.CreateObject("AdsCardPanel", root);
    UiRect::Of(*panelObj).Stretch();
    panelObj->AddBehaviour<Panel>();
    panelObj->AddBehaviour<Image>()->color = Colour(0.05f, 0.05f, 0.07f, 0.96f);
    const HouseAdCopy& copy = HouseAdCopy::Of(rt);
    // Messages rotate by card count: with three of them, cards 0, 1, 2, 3 use 0, 1, 2, 0. The
    // empty test also prevents a modulo by zero.
    std::string message =
        copy.messages.empty() ? std::string() : copy.messages[cardsShown % copy.messages.size()];
    ++cardsShown;
    MakeLabel(rt, panelObj, "AdsTitle", copy.title, {0.5f, 0.5f}, {0, 220}, {1400, 160}, 120,
              Colour(0.88f, 0.74f, 0.07f));
    MakeLabel(rt, panelObj, "AdsMessage", message, {0.5f, 0.5f}, {0, 20}, {1600, 200}, 48, Colour::White());
    countdown = MakeLabel(rt, panelObj, "AdsCountdown", "", {0.5f, 0.5f}, {0, -160}, {800, 80}, 40,
                          Colour(0.7f, 0.7f, 0.7f))
                    ->GetBehaviour<Label>();
    GameObject* skip = rt.CreateObject("AdSkipButton", panelObj);
    UiRect::Of(*skip).Place({1, 1}, {-60, -60}, {260, 100}, {1, 1});
    skip->AddBehaviour<Image>()->color = Colour(0.25f, 0.25f, 0.28f);
    skipButton = skip->AddBehaviour<Button>();
    skipButton->onClick.AddListener([this] { Skip(); });
    MakeLabel(rt, skip, "Text", "Skip", {0.5f, 0.5f}, {0, 0}, {260, 100}, 44, Colour::White());
    cardObject = root;
    // Needs cardObject to be set already, or the card would count as destroyed and finish as
    // Failed. If Show runs before this frame's own BeginFrame, the ready events can go out from
    // here, ahead of OnAdStarted.
    BeginFrame();  // fill in the countdown and the skip lock at once
}

void HouseAds::ShowBanner(const std::string& placementId) {
    if (!IsInitialized() || rt.time().unscaledTime - initializedAt < readyDelay) {
        Notify([&](AdListener& l) { l.OnAdError("Banner " + placementId + " is not ready"); });
        return;
    }
    ++bannerShows;
    // Reuses the strip unless it was destroyed. Its text is fixed when built, but its place is set
    // on each call, so SetBannerPosition takes effect at the next ShowBanner.
    if (!bannerObject) BuildBanner();
    GameObject* strip = bannerObject->FindChild("AdsBannerStrip");
    if (strip) {
        bool top = bannerPosition == BannerPosition::TopCenter;
        // 600 x 80 of the 1920 x 1080 layout: the middle third of the top edge, clear of the
        // money and gold in the garage's top right.
        UiRect::Of(*strip).Place({0.5f, top ? 1.0f : 0.0f}, {0, 0}, {600, 80}, {0.5f, top ? 1.0f : 0.0f});
    }
    bannerObject->SetActive(true);
}

void HouseAds::HideBanner() {
    if (bannerObject) bannerObject->SetActive(false);
}

void HouseAds::BuildBanner() {
    GameObject* root = rt.CreateObject("AdsBanner");
    root->DontDestroyOnLoad();
    root->AddBehaviour<Canvas>()->sortOrder = 900;
    GameObject* strip = rt.CreateObject("AdsBannerStrip", root);
    strip->AddBehaviour<Image>()->color = Colour(0.1f, 0.1f, 0.12f, 0.9f);
    MakeLabel(rt, strip, "Text", HouseAdCopy::Of(rt).banner, {0.5f, 0.5f}, {0, 0}, {580, 70}, 30,
              Colour(0.88f, 0.74f, 0.07f));
    bannerObject = root;
}

AdService& Ads(Runtime& runtime) {
    if (AdService* installed = runtime.Instance<AdService>()) return *installed;
    if (HouseAds* h = runtime.GetSystem<HouseAds>()) return *h;
    auto owned = std::make_unique<HouseAds>(runtime);
    // Taken before the move, which leaves owned null; the object itself stays where it is, so the
    // reference remains good.
    HouseAds& ref = *owned;
    runtime.AddSystem(std::move(owned));
    return ref;
}

}  // namespace wm
