// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A umockdev test bed with serial devices in it: USB serial adapters, a
// CDC-ACM device and on-board UARTs, real or the placeholders a UART driver
// registers for hardware that is not there. While a bed exists, libudev in
// this process (and in children started from it) sees only its devices, and
// its /dev nodes stand in for the machine's. A bed refuses to start (throws)
// when the process does not run under umockdev-wrapper.
//
// Every bed brings its own ttyS0..ttyS5, real or placeholder, so that no
// name a test uses can reach the machine's own serial ports (ttyS0 is often
// its console).

#include <map>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace tervolt::test {

struct UsbAdapter {
    std::string tty;  // "ttyUSB0" or "ttyACM0"
    std::string driver;
    std::string vendorId, productId;
    std::string manufacturer, product, serial;  // empty: not reported
    int latencyMs = -1;                         // FTDI only; -1: no such attribute
    bool modemManagerIgnores = false;           // E: ID_MM_DEVICE_IGNORE=1, as a udev rule sets
    // false: udev gave no ID_PATH property, only the by-path link.
    bool idPathProperty = true;
};

// The adapters the tests use, as their drivers and udev would show them.
UsbAdapter Ft232r(std::string tty = "ttyUSB0");
UsbAdapter Ch340(std::string tty = "ttyUSB1");
UsbAdapter Cp2102(std::string tty = "ttyUSB2");
UsbAdapter CdcAcm(std::string tty = "ttyACM0");

class TestBed {
public:
    // `realUarts`: how many of ttyS0..ttyS5 really exist, from ttyS0 on; the
    // rest are placeholders.
    explicit TestBed(int realUarts = 0);
    ~TestBed();
    TestBed(const TestBed&) = delete;
    TestBed& operator=(const TestBed&) = delete;

    // Adds the adapter (with its by-id and by-path links, as properties and
    // as links in the bed's /dev) and announces it; returns the sysfs path
    // of its tty, for Remove.
    std::string Add(const UsbAdapter& adapter);
    // Adds the adapter with its node leading to `line` from the start (as
    // WireTo), then announces it: a program that waits for adapters to
    // appear opens the virtual target, never the bed's own node.
    std::string Plug(const UsbAdapter& adapter, const std::string& line);
    // The USB physical path (udev's ID_PATH) the next adapter added gets:
    // root hub port 1, 2, ... in the order they are added.
    std::string NextIdPath() const;
    // Removes a device added before and announces that it is gone.
    void Remove(const std::string& syspath);

    // Makes the node of `tty` (added before) lead to `line`, a virtual
    // target's pseudo-terminal: the bed's own nodes refuse the serial
    // settings, so this is how a download reaches a port found in the bed.
    void WireTo(const std::string& tty, const std::string& line);

    // Makes the kernel's console list read `active` ("tty0 ttyS0"), as
    // /sys/class/tty/console/active does; a bed has no console until then.
    void SetConsole(const std::string& active);

    // The by-id link udev would make for `adapter`.
    static std::string ByIdName(const UsbAdapter& adapter);
    // The by-path link udev would make for an adapter at `idPath`.
    static std::string ByPathName(const UsbAdapter& adapter, const std::string& idPath);

private:
    bool Redirected() const;
    void AddUart(int number, bool real);
    // Adds the adapter's devices; with a `line`, its node leads there.
    std::string Describe(const UsbAdapter& adapter, const std::string& line);
    std::string NodePath(const std::string& tty) const;
    void LinkNode(const std::string& tty, const std::string& line);
    void LinkUnderDev(const std::string& link, const std::string& tty);
    void Announce(const std::string& syspath);

    UMockdevTestbed* bed_ = nullptr;
    int nextBus_ = 1;
    std::map<std::string, std::vector<std::string>> links_;  // by the tty's sysfs path
};

}  // namespace tervolt::test
