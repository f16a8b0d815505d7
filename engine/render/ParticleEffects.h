// The game's standard particle looks, applied to a fresh ParticleSystem. Content builds
// the smoke, fire, explosion and glass templates with these and adjusts what it needs.
#pragma once

namespace wm {

class ParticleSystem;

// Grey smoke rising from a damaged engine; loops.
void MakeSmoke(ParticleSystem& ps);
// Flames licking upwards; loops.
void MakeFire(ParticleSystem& ps);
// One burst of fire and debris sparks; destroys its object when done.
void MakeExplosion(ParticleSystem& ps);
// A burst of glass splinters that fall under gravity; destroys its object when done.
void MakeGlassShards(ParticleSystem& ps);

}  // namespace wm
