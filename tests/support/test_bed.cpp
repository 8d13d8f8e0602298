// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/test_bed.h"

#include <umockdev.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tervolt::test {
namespace {

// Builds fake serial devices as text descriptions in umockdev's format and loads them into a test
// bed. The constructor first proves that /sys is redirected, then fills in the ttyS ports. For a
// USB adapter, Describe composes the tty, its parents and its by-id link, and Announce then sends
// the add event; Plug puts WireTo between the two. The sysfs path returned by Add or Plug is the
// handle for Remove. Each adapter takes the next number from nextBus_, which fixes both its sysfs
// path and its ID_PATH.
constexpr const char* kUsbRoot = "/devices/pci0000:00/0000:00:14.0/usb1/";

// The lines passed in end with a newline, so the one added here leaves the blank line that
// separates devices when paragraphs are joined into one description.
std::string Paragraph(const std::string& path, const std::string& lines) {
    return "P: " + path + "\n" + lines + "\n";
}

// udev's ID_SERIAL: vendor, model and serial joined, blanks as "_"; a
// device without a manufacturer string goes by its vendor id.
std::string UdevSerial(const UsbAdapter& adapter) {
    // Ft232r gives "FTDI_FT232R_USB_UART_A50285BI"; Ch340, with neither manufacturer nor serial,
    // gives "1a86_USB_Serial".
    std::string text = (adapter.manufacturer.empty() ? adapter.vendorId : adapter.manufacturer) +
                       "_" + adapter.product + (adapter.serial.empty() ? "" : "_" + adapter.serial);
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

bool IsAcm(const UsbAdapter& adapter) {
    return adapter.tty.rfind("ttyACM", 0) == 0;
}

// The first digit starts the number, so "ttyUSB2" gives 2. A name without a digit makes substr
// throw.
int TtyMinor(const std::string& tty) {
    return std::stoi(tty.substr(tty.find_first_of("0123456789")));
}

void AddFromString(UMockdevTestbed* bed, const std::string& description) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed, description.c_str(), &error)) {
        // The message is copied because g_clear_error frees it before the exception is built.
        const std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("test bed refused a device: " + why);
    }
}

}  // namespace

UsbAdapter Ft232r(std::string tty) {
    return {std::move(tty), "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", 16};
}

UsbAdapter Ch340(std::string tty) {
    return {std::move(tty), "ch341", "1a86", "7523", "", "USB Serial", "", -1};
}

UsbAdapter Cp2102(std::string tty) {
    return {std::move(tty), "cp210x",
            "10c4",         "ea60",
            "Silicon Labs", "CP2102 USB to UART Bridge Controller",
            "0001",         -1};
}

UsbAdapter CdcAcm(std::string tty) {
    return {std::move(tty), "cdc_acm",          "2e8a", "000a", "Raspberry Pi",
            "Pico",         "E6614C311B7C8A2F", -1};
}

bool TestBed::Redirected() const {
    // The preload shows the bed's sysfs in place of the machine's; a file
    // made in the bed must appear under /sys, or discovery would read the
    // machine's own ports.
    gchar* sys = umockdev_testbed_get_sys_dir(bed_);
    const std::string marker = std::string(sys) + "/tervolt-bed-marker";
    g_free(sys);
    FILE* file = std::fopen(marker.c_str(), "w");
    if (!file)
        return false;
    std::fclose(file);
    const bool seen = ::access("/sys/tervolt-bed-marker", F_OK) == 0;
    std::remove(marker.c_str());
    return seen;
}

// Ch340 gives "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"; an ACM device has no usb-serial
// port below its interface, so its name ends at "-if00".
std::string TestBed::ByIdName(const UsbAdapter& adapter) {
    return "/dev/serial/by-id/usb-" + UdevSerial(adapter) + "-if00" +
           (IsAcm(adapter) ? "" : "-port0");
}

std::string TestBed::ByPathName(const UsbAdapter& adapter, const std::string& idPath) {
    return "/dev/serial/by-path/" + idPath + (IsAcm(adapter) ? "" : "-port0");
}

TestBed::TestBed(int realUarts) : bed_(umockdev_testbed_new()) {
    if (!Redirected()) {
        // The destructor does not run when a constructor throws, so the bed has to be released
        // here.
        g_object_unref(bed_);
        throw std::runtime_error("the test bed is not in place: run under umockdev-wrapper");
    }
    // With realUarts = 2, ttyS0 and ttyS1 are real and ttyS2 to ttyS5 are placeholders.
    for (int n = 0; n < 6; ++n) AddUart(n, n < realUarts);
}

TestBed::~TestBed() {
    g_object_unref(bed_);
}

void TestBed::AddUart(int number, bool real) {
    const std::string name = "ttyS" + std::to_string(number);
    // A real UART sits on a PnP device bound to the 8250 driver; the
    // placeholders hang off the driver's platform device and report type 0.
    const std::string path =
        real ? "/devices/pnp0/00:0" + std::to_string(number + 4) + "/tty/" + name
             : "/devices/platform/serial8250/tty/" + name;
    // Minors start at 64, so ttyS2 is device 4:66; if real, it sits under /devices/pnp0/00:06.
    std::string description =
        Paragraph(path, "N: " + name + "\nE: DEVNAME=/dev/" + name +
                            "\nE: SUBSYSTEM=tty\nA: dev=4:" + std::to_string(64 + number) +
                            "\nA: type=" + (real ? "4" : "0") + "\n");
    if (real) {
        description += Paragraph(path.substr(0, path.find("/tty/")),
                                 "E: DRIVER=serial\nE: SUBSYSTEM=pnp\n"
                                 "L: driver=../../../bus/pnp/drivers/serial\n");
    }
    AddFromString(bed_, description);
}

void TestBed::SetConsole(const std::string& active) {
    // No dev attribute: the bed gets no /dev/console node to be opened.
    AddFromString(bed_, Paragraph("/devices/virtual/tty/console",
                                  "E: SUBSYSTEM=tty\nA: active=" + active + "\n"));
}

std::string TestBed::NextIdPath() const {
    return "pci-0000:00:14.0-usb-0:" + std::to_string(nextBus_) + ":1.0";
}

std::string TestBed::Add(const UsbAdapter& adapter) {
    const std::string syspath = Describe(adapter, "");
    Announce(syspath);
    return syspath;
}

std::string TestBed::Plug(const UsbAdapter& adapter, const std::string& line) {
    const std::string syspath = Describe(adapter, line);
    Announce(syspath);
    return syspath;
}

void TestBed::Announce(const std::string& syspath) {
    umockdev_testbed_uevent(bed_, syspath.c_str(), "add");
}

// The paragraphs go in parent first, as the kernel registers a USB device
// and its attributes before the interface, the port and the tty under it:
// the bed makes each device visible before it writes its attributes, so a
// program that lists the ttys while an adapter is being added would
// otherwise find a tty whose USB device is still an empty directory.
std::string TestBed::Describe(const UsbAdapter& adapter, const std::string& line) {
    const std::string idPath = NextIdPath();
    const std::string device = kUsbRoot + std::string("1-") + std::to_string(nextBus_++);
    const std::string interface = device + "/" + device.substr(device.rfind('/') + 1) + ":1.0";
    const std::string byId = ByIdName(adapter);
    const bool acm = IsAcm(adapter);
    const std::string ttyPath = acm ? interface + "/tty/" + adapter.tty
                                    : interface + "/" + adapter.tty + "/tty/" + adapter.tty;
    const std::string major = acm ? "166" : "188";

    std::string usb =
        "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\nA: idVendor=" + adapter.vendorId +
        "\nA: idProduct=" + adapter.productId + "\nA: product=" + adapter.product + "\n";
    if (!adapter.manufacturer.empty())
        usb += "A: manufacturer=" + adapter.manufacturer + "\n";
    if (!adapter.serial.empty())
        usb += "A: serial=" + adapter.serial + "\n";
    std::string description = Paragraph(device, usb);
    description += Paragraph(interface, "E: DRIVER=" + adapter.driver +
                                            "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n"
                                            "A: bInterfaceNumber=00\n"
                                            "L: driver=../../../../../../bus/usb/drivers/" +
                                            adapter.driver + "\n");
    if (!acm) {
        std::string port = "E: DRIVER=" + adapter.driver + "\nE: SUBSYSTEM=usb-serial\n" +
                           "L: driver=../../../../../../../bus/usb-serial/drivers/" +
                           adapter.driver + "\n";
        if (adapter.latencyMs >= 0)
            port += "A: latency_timer=" + std::to_string(adapter.latencyMs) + "\n";
        description += Paragraph(interface + "/" + adapter.tty, port);
    }
    // A node wired to a line is made before its tty appears (no "N:" line,
    // which would give it the bed's own pseudo-terminal), so a program that
    // finds the adapter can only ever open the line.
    if (!line.empty())
        LinkNode(adapter.tty, line);
    const std::string byPath = ByPathName(adapter, idPath);
    LinkUnderDev(byId, adapter.tty);
    LinkUnderDev(byPath, adapter.tty);
    links_["/sys" + ttyPath] = {byId, byPath};
    description += Paragraph(
        ttyPath, (line.empty() ? "N: " + adapter.tty + "\n" : std::string()) +
                     "S: " + byId.substr(5) + "\nS: " + byPath.substr(5) + "\nE: DEVNAME=/dev/" +
                     adapter.tty + "\nE: SUBSYSTEM=tty\nE: DEVLINKS=" + byId + " " + byPath +
                     "\nE: ID_VENDOR_ID=" + adapter.vendorId +
                     "\nE: ID_MODEL_ID=" + adapter.productId + "\n" +
                     (adapter.idPathProperty ? "E: ID_PATH=" + idPath + "\n" : std::string()) +
                     "A: dev=" + major + ":" + std::to_string(TtyMinor(adapter.tty)) + "\n" +
                     (adapter.modemManagerIgnores ? "E: ID_MM_DEVICE_IGNORE=1\n" : ""));
    AddFromString(bed_, description);
    return "/sys" + ttyPath;
}

std::string TestBed::NodePath(const std::string& tty) const {
    gchar* root = umockdev_testbed_get_root_dir(bed_);
    const std::string node = std::string(root) + "/dev/" + tty;
    g_free(root);
    return node;
}

void TestBed::LinkNode(const std::string& tty, const std::string& line) {
    const std::string node = NodePath(tty);
    g_mkdir_with_parents(node.substr(0, node.rfind('/')).c_str(), 0755);
    std::remove(node.c_str());  // left by an adapter of the same name pulled before
    if (::symlink(line.c_str(), node.c_str()) != 0)
        throw std::runtime_error("cannot wire " + tty + " to " + line);
}

// The link udev makes under /dev for the node: relative, so it leads to the
// bed's node (and through it to a line the node is wired to).
void TestBed::LinkUnderDev(const std::string& link, const std::string& tty) {
    const std::string path = NodePath(link.substr(5));
    const std::string dir = path.substr(0, path.rfind('/'));
    g_mkdir_with_parents(dir.c_str(), 0755);
    std::remove(path.c_str());  // an adapter of the same name plugged before
    if (::symlink(("../../" + tty).c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot make the link " + link);
}

void TestBed::WireTo(const std::string& tty, const std::string& line) {
    if (std::remove(NodePath(tty).c_str()) != 0)
        throw std::runtime_error("cannot wire " + tty + " to " + line);
    LinkNode(tty, line);
}

void TestBed::Remove(const std::string& syspath) {
    umockdev_testbed_uevent(bed_, syspath.c_str(), "remove");
    // The whole USB device goes, as when its plug is pulled.
    const std::string usbDevice = syspath.substr(0, syspath.find('/', syspath.find("/1-") + 1));
    umockdev_testbed_remove_device(bed_, usbDevice.c_str());
    for (const auto& link : links_[syspath]) std::remove(NodePath(link.substr(5)).c_str());
    links_.erase(syspath);
}

}  // namespace tervolt::test
