// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Owning handles for libudev's reference-counted objects.

#include <libudev.h>

#include <memory>

namespace tervolt::ports::udev {

// Lets unique_ptr own libudev objects: the pointer's type picks the overload, which drops one
// reference. A handle therefore takes over the reference it is given, and an empty handle calls
// nothing.
struct Unref {
    void operator()(struct udev* p) const { udev_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
    void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};

using Context = std::unique_ptr<struct udev, Unref>;
using Enumerate = std::unique_ptr<udev_enumerate, Unref>;
using Device = std::unique_ptr<udev_device, Unref>;
using Monitor = std::unique_ptr<udev_monitor, Unref>;

}  // namespace tervolt::ports::udev
