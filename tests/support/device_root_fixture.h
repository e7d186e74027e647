#pragma once
// A scratch device root: QUARVEL_ROOT points at a fresh folder for the test's length.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_tree.h"

class DeviceRootTest : public ::testing::Test {
  protected:
    DeviceRootTest() {
        if (const char* old = std::getenv("QUARVEL_ROOT")) previous_ = old;
        setenv("QUARVEL_ROOT", device.root().c_str(), 1);
    }
    ~DeviceRootTest() override {
        if (previous_)
            setenv("QUARVEL_ROOT", previous_->c_str(), 1);
        else
            unsetenv("QUARVEL_ROOT");
    }

    // The scratch device; device.path("var/mobile") is the device's /var/mobile.
    TempTree device;

  private:
    std::optional<std::string> previous_;
};
