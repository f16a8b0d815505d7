// Camera matrices and screen mapping. The game's world is left-handed (+X right, +Y up,
// +Z forward); the view matrix mirrors Z so that GL's right-handed clip space sees the
// camera looking down its -Z. The mirror flips triangle winding, which the renderer
// accounts for when it culls.
#include "engine/render/Camera.h"

#include <algorithm>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Runtime.h"

namespace wm {

Mat4 Camera::ViewMatrix() const {
    Mat4 world = glm::translate(Mat4(1.0f), transform().position()) * glm::mat4_cast(transform().rotation());
    return glm::scale(Mat4(1.0f), Vec3(1, 1, -1)) * glm::inverse(world);
}

Mat4 Camera::ProjectionMatrix(float aspect) const {
    float nearClip = std::max(nearClipPlane, 1e-4f);
    float farClip = std::max(farClipPlane, nearClip * 1.001f);
    return glm::perspective(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)), std::max(aspect, 1e-4f),
                            nearClip, farClip);
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world, float width, float height) const {
    Vec4 clip = ProjectionMatrix(width / height) * ViewMatrix() * Vec4(world, 1.0f);
    float distance = glm::dot(world - transform().position(), transform().forward());
    if (std::abs(clip.w) < 1e-8f) return Vec3(width * 0.5f, height * 0.5f, distance);
    Vec3 ndc = Vec3(clip) / clip.w;
    return Vec3((ndc.x + 1.0f) * 0.5f * width, (ndc.y + 1.0f) * 0.5f * height, distance);
}

Ray Camera::ScreenPointToRay(const Vec2& screen, float width, float height) const {
    Mat4 inv = glm::inverse(ProjectionMatrix(width / height) * ViewMatrix());
    Vec2 ndc(screen.x / width * 2.0f - 1.0f, screen.y / height * 2.0f - 1.0f);
    Vec4 a = inv * Vec4(ndc, -1.0f, 1.0f);
    Vec4 b = inv * Vec4(ndc, 1.0f, 1.0f);
    Ray r;
    r.origin = Vec3(a) / a.w;
    r.direction = glm::normalize(Vec3(b) / b.w - r.origin);
    return r;
}

namespace {

// The runtime's cameras that are active and enabled, in the order they were enabled.
struct EnabledCameras {
    std::vector<Camera*> list;
};

}  // namespace

void Camera::OnEnable() {
    runtime().Service<EnabledCameras>().list.push_back(this);
}

void Camera::OnDisable() {
    auto& list = runtime().Service<EnabledCameras>().list;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

Camera* Camera::Main(const Runtime& runtime) {
    // The list holds exactly the cameras a search of the scene would find. Only when two
    // share the highest depth does scene order decide, and then the scene is searched.
    const auto& list = const_cast<Runtime&>(runtime).Service<EnabledCameras>().list;
    Camera* best = nullptr;
    bool tie = false;
    for (Camera* c : list) {
        if (!best || c->depth > best->depth) {
            best = c;
            tie = false;
        } else if (c->depth == best->depth) {
            tie = true;
        }
    }
    if (!tie) return best;
    best = nullptr;
    for (Camera* c : runtime.FindBehaviours<Camera>()) {
        if (!c->isActiveAndEnabled()) continue;
        if (!best || c->depth > best->depth) best = c;
    }
    return best;
}

}  // namespace wm
