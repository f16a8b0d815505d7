// The store of built car models that outlives a runtime: the next race's runtime gets the
// art the last one built, exactly as it was built whatever that race did to its cars (dents,
// paint, broken glass, a wreck), each car still dressed as its saved customisation says;
// other figures in the catalogue get a model of their own; the store keeps to its budget.
#include <gtest/gtest.h>

#include <memory>

#include "content/Content.h"
#include "content/cars/CarModel.h"
#include "content/cars/CarTemplates.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/MeshRenderer.h"
#include "game/data/GameConstants.h"
#include "game/race/CarControl.h"
#include "game/race/CarDamage.h"

namespace wm {
namespace {

GameConstants Catalogue() {
    return LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
}

// One race's runtime, with the content registered and its own saved state.
struct Race {
    MemoryPreferences prefs;
    GameConstants constants;
    Runtime rt;
    explicit Race(GameConstants catalogue = Catalogue()) : constants(std::move(catalogue)) {
        PrepareForCars(rt, prefs, constants);
        rt.RegisterScene("track1", [](Runtime&) {});
        rt.LoadSceneNow("track1");
    }
    GameObject* Spawn(int number) {
        GameObject* car = rt.Instantiate("car" + std::to_string(number) + "prefab");
        rt.RunFrames(1);
        return car;
    }
};

// What a model's art is made of, copied out: positions of every shaped part and what each
// shared material shows.
struct Art {
    std::vector<std::vector<Vec3>> meshes;
    std::vector<std::pair<Vec4, const Texture*>> materials;
    bool operator==(const Art&) const = default;
};
Art ArtOf(const CarModel& m) {
    Art a;
    auto mesh = [&](const MeshPtr& p) { a.meshes.push_back(p ? p->vertices : std::vector<Vec3>{}); };
    auto material = [&](const MaterialPtr& p) {
        a.materials.push_back(p ? std::pair{p->color, p->mainTexture.get()} : std::pair{Vec4(0), nullptr});
    };
    for (const MeshPtr& p : {m.body, m.cabin, m.hull, m.headLamp, m.tailLamp, m.mirror, m.exhaust}) mesh(p);
    for (const WindowPart& w : m.windows) mesh(w.mesh);
    for (const PanelPart& p : m.panels) mesh(p.mesh);
    for (const WheelStyle& w : m.wheels) mesh(w.mesh);
    for (const PartModel& p : m.frontBumpers) mesh(p.mesh);
    for (const MaterialPtr& p : m.bodyMaterials) material(p);
    for (const MaterialPtr& p : m.cabinMaterials) material(p);
    for (const MaterialPtr& p : {m.panelSkin, m.glass, m.brokenGlass, m.chrome}) material(p);
    return a;
}

// The texture on the painted parts of a car's shell.
const Texture* PaintOf(GameObject* car) {
    MeshRenderer* shell = car->GetBehaviour<CarDamage>()->DeformMeshes.at(0).Get();
    for (const MaterialPtr& m : shell->materials())
        if (m->name.find("skin") != std::string::npos) return m->mainTexture.get();
    return nullptr;
}

TEST(CarArt, TheNextRaceGetsTheArtAsBuiltAndDressedAsSaved) {
    ClearCarArt();
    const CarModel* shared = nullptr;
    Art built;
    {
        Race first;
        first.prefs.SetInt("car2bodyTextureIndex", 1);
        shared = &GetCarModel(first.rt, 2);
        built = ArtOf(*shared);
        GameObject* car = first.Spawn(2);
        ASSERT_EQ(PaintOf(car), shared->paintJobs[1].get());
        // The race does all it can to its car: paint, dents, broken glass, a wreck.
        auto* control = car->GetBehaviour<CarControl>();
        control->SetTexture(3);
        auto* damage = car->GetBehaviour<CarDamage>();
        Collision hit;
        hit.relativeVelocity = Vec3(0, 0, -30);
        ContactPoint p;
        p.point = car->transform().TransformPoint(Vec3(0.4f, 0.7f, 2.0f));
        p.thisCollider = damage->DeformColliders.at(0).Get();
        hit.contacts.push_back(p);
        for (int k = 0; k < 5; ++k) damage->OnCollisionEnter(hit);
        control->Die();
        first.rt.RunFrames(30);
    }
    EXPECT_EQ(ArtOf(*shared), built) << "the race wrote the shared art";
    CarArtStore before = CarArtStoreState();

    Race second;
    second.prefs.SetInt("car2bodyTextureIndex", 4);
    GameObject* car = second.Spawn(2);
    EXPECT_EQ(&GetCarModel(second.rt, 2), shared) << "the art was built again";
    EXPECT_EQ(CarArtStoreState().builds, before.builds);
    EXPECT_EQ(PaintOf(car), shared->paintJobs[4].get()) << "dressed as the new saved state says";
    MeshRenderer* shell = car->GetBehaviour<CarDamage>()->DeformMeshes.at(0).Get();
    EXPECT_EQ(shell->sharedMesh->vertices, shared->body->vertices) << "undented";
}

TEST(CarArt, OtherFiguresGetAModelOfTheirOwn) {
    ClearCarArt();
    Race plain;
    const CarModel& usual = GetCarModel(plain.rt, 2);
    GameConstants heavier = Catalogue();
    heavier.vehicles.at(1).mass += 250;
    Race other(heavier);
    GameObject* car = other.Spawn(2);
    const CarModel& own = GetCarModel(other.rt, 2);
    EXPECT_NE(&own, &usual);
    EXPECT_EQ(own.build.mass, usual.build.mass + 250);
    EXPECT_EQ(car->GetBehaviour<Rigidbody>()->mass(), own.build.mass);
    EXPECT_EQ(&GetCarModel(plain.rt, 2), &usual) << "a runtime keeps the model it was given";
    Race again;
    EXPECT_EQ(&GetCarModel(again.rt, 2), &usual);
}

TEST(CarArt, TheStoreKeepsToItsBudgetAndRuntimesKeepTheirModels) {
    ClearCarArt();
    Race race;
    size_t one = CarArtBytes(GetCarModel(race.rt, 1));
    ASSERT_GT(one, size_t{100000});
    SetCarArtBudget(one * 5 / 2);
    std::vector<const CarModel*> models;
    for (int n = 1; n <= kCarCount; ++n) models.push_back(&GetCarModel(race.rt, n));
    CarArtStore state = CarArtStoreState();
    EXPECT_LE(state.bytes, one * 5 / 2 + one);  // the cars differ a little in size
    EXPECT_LT(state.models, static_cast<size_t>(kCarCount));
    EXPECT_GE(state.models, 1u);
    // A dropped model is still whole for the runtime that has it.
    GameObject* car = race.Spawn(1);
    EXPECT_EQ(&GetCarModel(race.rt, 1), models[0]);
    EXPECT_EQ(car->GetBehaviour<CarDamage>()->DeformMeshes.at(0).Get()->sharedMesh->vertices,
              models[0]->body->vertices);
    SetCarArtBudget(kCarArtBudget);
}

// The area of the triangles of `sub` in the list `tris` over `m`'s vertices.
double Area(const Mesh& m, const std::vector<uint32_t>& tris, SubMesh sub) {
    double area = 0;
    for (uint32_t i = sub.indexStart; i + 2 < sub.indexStart + sub.indexCount; i += 3)
        area += 0.5 * glm::length(glm::cross(m.vertices[tris[i + 1]] - m.vertices[tris[i]],
                                             m.vertices[tris[i + 2]] - m.vertices[tris[i]]));
    return area;
}

// Far away the shells, cabins, panels and wheels are drawn from a coarser list over the
// same vertices: it must cover each sub-mesh's surface as the full list does (a missing
// row, end or segment would leave a hole; a wrong sub-mesh would paint trim with the
// skin) with fewer triangles: the lofted parts with at most three quarters of them.
TEST(CarArt, FarDrawingsCoverTheSameSurfaceWithFewerTriangles) {
    Race race;
    for (int n = 1; n <= kCarCount; ++n) {
        const CarModel& model = GetCarModel(race.rt, n);
        std::vector<std::pair<MeshPtr, double>> meshes{{model.body, 0.75}, {model.cabin, 0.75}};
        for (const PanelPart& p : model.panels) meshes.push_back({p.mesh, 0.75});
        for (const WheelStyle& w : model.wheels) meshes.push_back({w.mesh, 0.95});
        for (const auto& [mesh, share] : meshes) {
            SCOPED_TRACE(Str("car ", n, " ", mesh->name));
            ASSERT_TRUE(mesh->hasFarDrawing());
            EXPECT_LT(static_cast<double>(mesh->farTriangles.size()),
                      static_cast<double>(mesh->triangles.size()) * share);
            for (uint32_t index : mesh->farTriangles) ASSERT_LT(index, mesh->vertices.size());
            for (int s = 0; s < mesh->subMeshCount(); ++s) {
                double near = Area(*mesh, mesh->triangles, mesh->GetSubMesh(s));
                double far = Area(*mesh, mesh->farTriangles, mesh->GetFarSubMesh(s));
                EXPECT_NEAR(far, near, near * 0.04 + 1e-4) << "sub-mesh " << s;
            }
        }
    }
}

}  // namespace
}  // namespace wm
