// A breakable part of a car (windscreen, rear and side windows). A hard hit shatters it
// once: its shard particles burst out, and it takes its broken look (or disappears).
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/render/Material.h"

namespace wm {

class MeshRenderer;

class ShatterPart : public Behaviour {
  public:
    MeshRenderer* rend = nullptr;  // fixed name; found on this object when the part is first enabled
    bool shattered = false;
    float breakForce = 5;             // fixed name; authored only
    Transform* seamKeeper = nullptr;  // authored only
    MaterialPtr initialMat;           // the renderer's shared material when first enabled
    MaterialPtr brokenMaterial;       // may be null: the part then disappears
    std::string shatterParticles;     // template name; empty for none

    ShatterPart() { receivesUpdates = false; }
    void OnEnable() override;
    void Shatter();
};

}  // namespace wm
