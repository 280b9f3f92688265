// A test fixture with a private Xvfb for the test suite and a connection to it for each test. Skips
// only when Xvfb is not installed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/window/XWindow.h"
#include "tools/xvfb/XvfbDisplay.h"

class XvfbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!XvfbInstalled()) return;
        server = new XvfbDisplay;
        if (!server->Start(1280, 1024, server_error)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server, nullptr) << server_error;
        XSetErrorHandler(IgnoreXError);
        x.reset(XOpenDisplay(server->Name().c_str()));
        ASSERT_NE(x, nullptr);
    }

    int Xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        return RunOnDisplay(arguments, server->Name());
    }

    inline static XvfbDisplay* server = nullptr;
    inline static std::string server_error;
    std::unique_ptr<Display, DisplayCloser> x;
};
