// Material copies; see Material.h.
#include "engine/render/Material.h"

namespace wm {

std::shared_ptr<Material> Material::Instance() const {
    auto m = std::make_shared<Material>(*this);
    m->name = name + " (Instance)";
    return m;
}

}  // namespace wm
