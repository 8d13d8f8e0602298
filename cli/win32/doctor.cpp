// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the COM ports the system names, the driver behind each as far as
// the system tells, and which of them a program holds. A COM port opens for
// one program at a time, so an open refused as denied or shared means
// another one has it; a port that opens is closed again at once. An FTDI
// port whose latency timer is above 1 ms is named with its fix.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/doctor/doctor.h"

namespace tervolt::cli {
namespace {

// "COM3" and the like from the DOS device names, in their number order.
std::vector<std::string> ComNames() {
    std::vector<char> names(65536);
    const DWORD length = ::QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
    std::vector<std::string> found;
    for (DWORD at = 0; at < length && names[at] != '\0';) {
        const std::string name(&names[at]);
        at += static_cast<DWORD>(name.size()) + 1;
        if (name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
            name.find_first_not_of("0123456789", 3) == std::string::npos)
            found.push_back(name);
    }
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found;
}

// The driver discovery names for the port, or else the kernel device the
// name leads to (\Device\VCP0 for FTDI's, \Device\USBSER000 for CDC-ACM).
std::string DriverOf(const std::string& name, const std::vector<ports::SerialPortInfo>& found) {
    for (const ports::SerialPortInfo& port : found)
        if (port.node == name && !port.driver.empty())
            return port.driver;
    char target[512] = {};
    if (::QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
        return "driver unknown";
    return target;
}

std::string Availability(const std::string& name) {
    const std::string path = "\\\\.\\" + name;
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return "free";
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
        return "in use by another program";
    return "does not open (error " + std::to_string(error) + ")";
}

}  // namespace

int RunDoctor(std::ostream& out) {
    const std::vector<ports::SerialPortInfo> found = ports::DiscoverSerialPorts();
    const std::vector<std::string> names = ComNames();
    out << "COM ports:";
    if (names.empty())
        out << " none";
    out << "\n";
    bool held = false;
    for (const std::string& name : names) {
        const std::string availability = Availability(name);
        held = held || availability == "in use by another program";
        out << "  " << name << ": " << DriverOf(name, found) << ", " << availability << "\n";
    }
    if (held)
        out << "\nA port in use by another program opens for no other: close it there first.\n";
    const std::vector<Finding> slow = PortLatencyFindings(found);
    if (!slow.empty())
        out << "\n" << FindingsText(slow);
    return held || !slow.empty() ? 1 : 0;
}

}  // namespace tervolt::cli
