// The fixture of tests that run a room server of their own: a loopback server started
// before each test with the rules' master-only calls, its address for the clients, and
// the test's clients dropped (DropClients) before the server stops, so they leave cleanly.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/LoopbackServer.h"

namespace wm::testsupport {

template <class Base = ::testing::Test>
class ServerTest : public Base {
  protected:
    explicit ServerTest(std::vector<std::string> masterOnlyCalls) : masterOnly(std::move(masterOnlyCalls)) {}
    void SetUp() override {
        RoomServiceOptions rules;
        rules.masterOnlyCalls = masterOnly;
        std::string error;
        ASSERT_TRUE(server.Start(rules, error)) << error;
        address = server.address();
    }
    void TearDown() override {
        DropClients();
        server.Stop();
    }
    virtual void DropClients() = 0;

    LoopbackServer server;
    std::string address;

  private:
    std::vector<std::string> masterOnly;
};

}  // namespace wm::testsupport
