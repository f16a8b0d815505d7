// The store of built car models, kept for the whole process. Building one car's art (a
// dense shell, fifteen wheel styles, thirty-six bumpers, five painted textures) takes tens
// of milliseconds; every race scene is a new runtime in the benchmarks and every test makes
// its own, so without the store each of them built the same art again. A runtime holds its
// models by shared pointer: one dropped from the store stays whole for the runtimes using it.
//
// Nothing may write the shared art. Cars dent their own mesh copies, colliders get new
// meshes, and repainting works on the renderer's own material instances; the store's tests
// check that a race leaves the art as it was built.
#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "content/cars/CarModel.h"
#include "engine/core/Runtime.h"

namespace wm {
namespace {

using ModelPtr = std::shared_ptr<const CarModel>;

struct Kept {
    ModelPtr model;
    size_t bytes;
};

// Most recently used first. A handful of models: a list searched in order is enough.
struct Store {
    std::mutex lock;
    std::list<Kept> kept;
    size_t bytes = 0, budget = kCarArtBudget, builds = 0, reuses = 0;

    void Trim() {
        while (kept.size() > 1 && bytes > budget) {
            bytes -= kept.back().bytes;
            kept.pop_back();
        }
    }
};

Store& TheStore() {
    static Store store;
    return store;
}

// What a runtime has been given, so that its cars agree for its whole life.
struct RuntimeModels {
    std::map<int, ModelPtr> byNumber;
};

ModelPtr Build(const CarBuild& build) {
    auto m = std::make_shared<CarModel>();
    m->build = build;
    BuildBody(*m);
    m->wheels = BuildWheelStyles(build);
    m->frontBumpers = BuildBumpers(build, true);
    m->rearBumpers = BuildBumpers(build, false);
    m->paintJobs = BuildPaintJobs(build);
    return m;
}

ModelPtr Shared(const CarBuild& build) {
    Store& store = TheStore();
    {
        std::lock_guard<std::mutex> hold(store.lock);
        for (auto it = store.kept.begin(); it != store.kept.end(); ++it)
            if (it->model->build == build) {
                store.kept.splice(store.kept.begin(), store.kept, it);
                ++store.reuses;
                return it->model;
            }
    }
    ModelPtr built = Build(build);  // outside the lock: it takes a while
    std::lock_guard<std::mutex> hold(store.lock);
    ++store.builds;
    size_t bytes = CarArtBytes(*built);
    store.kept.push_front({built, bytes});
    store.bytes += bytes;
    store.Trim();
    return built;
}

size_t MeshBytes(const MeshPtr& mesh) {
    if (!mesh) return 0;
    return mesh->vertices.size() * sizeof(Vec3) + mesh->normals.size() * sizeof(Vec3) +
           mesh->uv.size() * sizeof(Vec2) + mesh->triangles.size() * sizeof(uint32_t);
}

size_t TextureBytes(const TexturePtr& texture) {
    if (!texture) return 0;
    size_t bytes = texture->pixels32().size();
    for (const auto& level : texture->compressedLevels()) bytes += level.size();
    return bytes;
}

}  // namespace

const CarModel& GetCarModel(Runtime& runtime, int number) {
    ModelPtr& slot = runtime.Service<RuntimeModels>().byNumber[number];
    if (!slot) {
        const auto& builds = CarBuilds();
        CarBuild build =
            builds[static_cast<size_t>(std::clamp(number, 1, static_cast<int>(builds.size())) - 1)];
        TakeFigures(runtime, build);
        slot = Shared(build);
    }
    return *slot;
}

size_t CarArtBytes(const CarModel& m) {
    size_t bytes = 0;
    for (const MeshPtr& mesh :
         {m.body, m.cabin, m.hull, m.headLamp, m.tailLamp, m.mirror, m.exhaust, m.lightBar, m.wing, m.guard})
        bytes += MeshBytes(mesh);
    for (const WindowPart& w : m.windows) bytes += MeshBytes(w.mesh);
    for (const PanelPart& p : m.panels) bytes += MeshBytes(p.mesh);
    for (const WheelStyle& w : m.wheels) bytes += MeshBytes(w.mesh);
    for (const auto* end : {&m.frontBumpers, &m.rearBumpers})
        for (const PartModel& p : *end) bytes += MeshBytes(p.mesh);
    for (const TexturePtr& t : m.paintJobs) bytes += TextureBytes(t);
    if (m.brokenGlass) bytes += TextureBytes(m.brokenGlass->mainTexture);
    return bytes;
}

CarArtStore CarArtStoreState() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    return {store.kept.size(), store.bytes, store.builds, store.reuses};
}

void SetCarArtBudget(size_t bytes) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    store.budget = bytes;
    store.Trim();
}

void ClearCarArt() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    store.kept.clear();
    store.bytes = 0;
}

}  // namespace wm
