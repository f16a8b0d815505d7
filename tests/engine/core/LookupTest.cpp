// Look-ups by type: behaviours on an object, systems, per-runtime instances and services.
// They answer from caches, so these check the answers against a plain dynamic_cast and
// across runtimes, including types whose wanted base sits away from the start of the
// object and more types than the cache holds.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"

namespace wm {
namespace {

struct Noisy {
    virtual ~Noisy() = default;
    int loudness = 3;
};
struct Quiet : Behaviour {};
// Noisy after Behaviour: reaching it from a Behaviour pointer moves the pointer.
struct Both : Behaviour, Noisy {
    double pad[3] = {};
};
struct Louder : Both {};
// Many distinct behaviour types, more than one type's cache keeps.
template <int N>
struct Many : std::conditional_t<N % 3 == 0, Both, Quiet> {};

template <int... N>
void AddMany(GameObject& g, std::integer_sequence<int, N...>) {
    (g.AddBehaviour<Many<N>>(), ...);
}

template <class T>
void ExpectSameAsDynamicCast(const std::vector<Behaviour*>& all) {
    for (int pass = 0; pass < 2; ++pass)  // the second pass answers from the cache
        for (Behaviour* b : all) EXPECT_EQ(CachedCast<T>(b), dynamic_cast<T*>(b)) << "pass " << pass;
}

TEST(Lookup, CachedCastAnswersAsDynamicCastForEveryType) {
    Runtime rt;
    GameObject* g = rt.CreateObject("probe");
    g->AddBehaviour<Quiet>();
    g->AddBehaviour<Both>();
    g->AddBehaviour<Louder>();
    AddMany(*g, std::make_integer_sequence<int, 70>());
    std::vector<Behaviour*> all;
    for (auto& b : g->Behaviours()) all.push_back(b.get());
    all.push_back(nullptr);
    ExpectSameAsDynamicCast<Noisy>(all);
    ExpectSameAsDynamicCast<Both>(all);
    ExpectSameAsDynamicCast<Louder>(all);
    ExpectSameAsDynamicCast<Quiet>(all);
    ExpectSameAsDynamicCast<Many<69>>(all);
    ExpectSameAsDynamicCast<Behaviour>(all);

    // Through the object: the first of the type in order, at its true address.
    Noisy* noisy = g->GetBehaviour<Noisy>();
    ASSERT_NE(noisy, nullptr);
    EXPECT_EQ(noisy, dynamic_cast<Noisy*>(all[1]));
    EXPECT_NE(static_cast<void*>(noisy), static_cast<void*>(all[1]));
    EXPECT_EQ(noisy->loudness, 3);
    EXPECT_EQ(g->GetBehaviour<Louder>(), all[2]);
    EXPECT_EQ(g->GetBehaviour<Many<68>>(), all[3 + 68]);
    std::vector<Noisy*> every;
    g->GetBehavioursInChildren<Noisy>(every);
    EXPECT_EQ(every.size(), 2u + 24u);  // Both, Louder and every third of the many
}

struct Counter {
    int value = 0;
};

TEST(Lookup, InstancesAndServicesBelongToTheirRuntime) {
    auto a = std::make_unique<Runtime>();
    Runtime b;
    int one = 1, two = 2;
    a->Instance<int>() = &one;
    EXPECT_EQ(b.Instance<int>(), nullptr);
    b.Instance<int>() = &two;
    EXPECT_EQ(*a->Instance<int>(), 1);
    EXPECT_EQ(*b.Instance<int>(), 2);
    a->Service<Counter>().value = 5;
    EXPECT_EQ(b.Service<Counter>().value, 0);
    EXPECT_EQ(&a->Service<Counter>(), &a->Service<Counter>());
    // A runtime made later, in the memory of one gone, starts empty.
    a.reset();
    Runtime c;
    EXPECT_EQ(c.Instance<int>(), nullptr);
    EXPECT_EQ(c.Service<Counter>().value, 0);
    EXPECT_EQ(*b.Instance<int>(), 2);
}

}  // namespace
}  // namespace wm
