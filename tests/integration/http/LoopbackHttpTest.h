#pragma once
// The fixture of the HTTP layer tests: loopback traffic never goes through a proxy, and the time
// limits are short enough for the stalling servers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/Http.h"

namespace parlo::test {

class LoopbackHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        HttpSettings settings;
        settings.connectTimeoutSeconds = 5;
        settings.stallSeconds = 1;
        SetHttpSettings(settings);
    }
    void TearDown() override {
        SetHttpSettings({});
        ResumeTransfers();
    }
};

}  // namespace parlo::test
