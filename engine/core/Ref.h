// Weak references to objects and behaviours. Game code keeps references to other cars,
// targets and panels that may be destroyed at any frame's end; a Ref turns false once
// its object is gone instead of dangling.
#pragma once
#include <memory>

namespace wm {

// Shared flag that an object clears when it is destroyed.
struct LifeToken {
    bool alive = true;
};

// Base of everything that can be destroyed and referred to weakly.
class Lifetime {
  public:
    Lifetime() : token(std::make_shared<LifeToken>()) {}
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    virtual ~Lifetime() { token->alive = false; }
    const std::shared_ptr<LifeToken>& Token() const { return token; }
    bool Alive() const { return token->alive; }

  protected:
    void MarkDead() { token->alive = false; }

  private:
    std::shared_ptr<LifeToken> token;
};

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr(p), token(p ? p->Token() : nullptr) {}
    template <class U>
    Ref(const Ref<U>& other) : ptr(other.Get()), token(other.Get() ? other.Get()->Token() : nullptr) {}
    T* Get() const { return (ptr && token && token->alive) ? ptr : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }

  private:
    T* ptr = nullptr;
    std::shared_ptr<LifeToken> token;
};

}  // namespace wm
