// The base of every test fixture that runs a scripted session on the headless back-end: a fresh machine
// before each test, and after it the check that the whole key script and every queued look at the
// machine were used. A check queued after the program ended would otherwise never run, and pass.
#pragma once

#include <gtest/gtest.h>

#include "platform/headless/Headless.h"

class ScriptedSessionTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Install(); }
    void TearDown() override
    {
        EXPECT_EQ(headless::PendingScriptKeys(), 0) << "keys or checks of the script were never used";
    }
};
