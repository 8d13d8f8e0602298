// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/doctor/doctor.h"

#include <algorithm>
#include <optional>

#include "ports/port_words.h"

namespace tervolt::cli {
namespace {

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Gives the nodes in the order of the list, parted by commas, for use inside a sentence.
std::string JoinedNodes(const std::vector<const AdapterFacts*>& adapters) {
    std::string text;
    for (const AdapterFacts* adapter : adapters)
        text += (text.empty() ? "" : ", ") + adapter->port.node;
    return text;
}

// Why this user cannot open the node, and what gives access. A group
// helps only when its members may read and write; root's is never one to
// join.
std::optional<Finding> AccessFinding(const DoctorFacts& facts, const AdapterFacts& adapter) {
    // The cases below are tried in order, and each relies on the ones before it having been ruled
    // out.
    if (adapter.userMayUse)
        return std::nullopt;
    const std::string& node = adapter.port.node;
    // From here on the group has a name, is not root's and may use the node, so the later advice
    // to join it or log in again can work.
    if (adapter.group.empty() || adapter.group == "root" || !adapter.groupMayUse)
        return Finding{node + " is open to no group you could join",
                       "install the udev rule of the package (see --doctor in the README), or "
                       "give the device to a group such as dialout with a udev rule "
                       "(GROUP=\"dialout\", MODE=\"0660\")"};
    const std::string group = Quoted(adapter.group);
    // A login keeps the groups it started with. A group that is listed for the user but absent
    // from the login was therefore joined later, and only a new login or newgrp picks it up.
    if (Has(facts.listedGroups, adapter.group) && !Has(facts.loginGroups, adapter.group))
        return Finding{
            "you are in the group " + group + " that owns " + node +
                ", but this login started before you joined it",
            "log out and in again (a new terminal is not enough), or run: newgrp " + adapter.group};
    // The group may use the node and this login has the group, yet access fails, so the cause lies
    // outside the ordinary group permissions.
    if (Has(facts.loginGroups, adapter.group))
        return Finding{node + " refuses you although you are in its group " + group,
                       "look for an access list on it: getfacl " + node};
    // Only a user in neither list gets here. The -a matters: without it usermod would replace the
    // user's other supplementary groups instead of adding one. $USER is left for the shell to fill
    // in.
    return Finding{Quoted(facts.user) + " is not in the group " + group + " that owns " + node,
                   "sudo usermod -aG " + adapter.group + " $USER, then log in again"};
}

// An adapter can give two findings, access first and then its holders, because a port may be both
// closed to the user and in use by another program.
std::vector<Finding> AdapterFindings(const DoctorFacts& facts) {
    std::vector<Finding> findings;
    for (const AdapterFacts& adapter : facts.adapters) {
        if (auto access = AccessFinding(facts, adapter))
            findings.push_back(std::move(*access));
        if (!adapter.holders.empty()) {
            // One command ends all the holders: pids 812 and 950 give "kill 812 950".
            std::string kill = "kill";
            for (const PortHolder& holder : adapter.holders)
                kill += " " + std::to_string(holder.pid);
            findings.push_back({HeldByText(adapter.port.node, adapter.holders),
                                "close the port in that program, or end it: " + kill});
        }
    }
    return findings;
}

// ModemManager sends AT commands to every new ttyACM and ttyUSB device it
// is not told to ignore, and the bootloader's replies go to it.
std::optional<Finding> ModemManagerFinding(const DoctorFacts& facts) {
    if (!facts.modemManagerRuns)
        return std::nullopt;
    // All the adapters concerned go into one finding, since the same fix serves them all. The
    // pointers refer to entries of facts.adapters, which outlives this list.
    std::vector<const AdapterFacts*> probed;
    for (const AdapterFacts& adapter : facts.adapters)
        if (!adapter.port.modemManagerIgnores)
            probed.push_back(&adapter);
    // Also covers the case of no adapter at all: ModemManager running is no finding by itself.
    if (probed.empty())
        return std::nullopt;
    return Finding{"ModemManager runs and is not told to ignore " + JoinedNodes(probed) +
                       ": it probes new adapters and takes the bootloader's replies",
                   "install the udev rule of the package (it marks the adapters "
                   "ID_MM_DEVICE_IGNORE), or stop it: sudo systemctl disable --now ModemManager"};
}

std::vector<Finding> LatencyFindings(const DoctorFacts& facts) {
    std::vector<Finding> findings;
    for (const AdapterFacts& adapter : facts.adapters) {
        const auto& port = adapter.port;
        // Past this check latencyMs is known to hold a value, which the text below reads without
        // testing again.
        if (!SlowLatency(port))
            continue;
        // The sysfs path needs the bare name: "/dev/ttyUSB0" gives "ttyUSB0". Without a slash,
        // rfind returns npos, npos + 1 wraps to 0 and the whole text is kept.
        const std::string name = port.node.substr(port.node.rfind('/') + 1);
        // The suggested command writes through "sudo tee" because a plain redirection would be
        // opened by the user's own shell, without root's rights.
        findings.push_back(
            {"the latency timer of " + port.node + " is " + std::to_string(*port.latencyMs) +
                 " ms: up to that much is lost on every record",
             "the udev rule of the package sets it to 1 ms; until then: echo 1 | sudo tee "
             "/sys/bus/usb-serial/devices/" +
                 name + "/latency_timer"});
    }
    return findings;
}

}  // namespace

// Expects at least one holder, as the sentence would otherwise stop after "by". Holders a (pid 12)
// and b (pid 34) on a device give "... is held by a (pid 12) and b (pid 34)".
std::string HeldByText(const std::string& device, const std::vector<PortHolder>& holders) {
    std::string text = device + " is held by";
    for (std::size_t i = 0; i < holders.size(); ++i)
        text += (i == 0 ? " " : " and ") + holders[i].name + " (pid " +
                std::to_string(holders[i].pid) + ")";
    return text;
}

// Works only from the facts handed in and does not look at the system itself. The order of the
// steps is the order in which the findings are printed.
std::vector<Finding> Diagnose(const DoctorFacts& facts) {
    std::vector<Finding> findings = AdapterFindings(facts);
    // Told even when no adapter is listed, since a port that brltty has taken would be missing
    // from the list.
    if (facts.brlttyInstalled)
        findings.push_back(
            {"brltty is installed: it takes CH340 and some CP210x adapters for "
             "braille displays, and their port goes away",
             "sudo apt remove brltty, unless a braille display is used here"});
    if (auto modemManager = ModemManagerFinding(facts))
        findings.push_back(std::move(*modemManager));
    // The returned vector lives until the loop ends, so its findings can be moved out instead of
    // copied.
    for (auto& latency : LatencyFindings(facts)) findings.push_back(std::move(latency));
    // Does not depend on the adapters, so it can stand beside an access, ModemManager or latency
    // finding whose fix names the same rule.
    if (!facts.rulesInstalled)
        findings.push_back(
            {std::string("the udev rule of the package is not installed (") + kPackageRules + ")",
             std::string("install the package, or copy the rule from the README to ") +
                 kLocalRules +
                 ", then: sudo udevadm control --reload, and plug the adapter in "
                 "again"});
    return findings;
}

// `findings` should come from the same facts, as the report puts both together without comparing
// them.
std::string DoctorReport(const DoctorFacts& facts, const std::vector<Finding>& findings) {
    std::string text = "Adapters:";
    for (const AdapterFacts& adapter : facts.adapters)
        text += "\n  " + ports::DescribePort(adapter.port);
    // Continues the heading's own line, giving "Adapters: none plugged in", while real adapters
    // each start a new line.
    if (facts.adapters.empty())
        text += " none plugged in";
    text += "\n\n";
    if (findings.empty())
        return text + "No problem found.\n";
    return text + FindingsText(findings);
}

// An unknown latency does not count as slow, and the first test guards the read in the second. 16
// ms is slow; 1 ms, the value the udev rule sets, is not.
bool SlowLatency(const ports::SerialPortInfo& port) {
    return port.latencyMs && *port.latencyMs > 1;
}

// Needs only the ports, not the full facts. It uses the same limit as LatencyFindings, but its fix
// text does not vary by port, so two slow ports give two findings with the same fix.
std::vector<Finding> PortLatencyFindings(const std::vector<ports::SerialPortInfo>& ports) {
    std::vector<Finding> findings;
    for (const ports::SerialPortInfo& port : ports) {
        if (SlowLatency(port))
            findings.push_back({"the latency timer of " + port.node + " is " +
                                    std::to_string(*port.latencyMs) +
                                    " ms: every acknowledgement waits for it, which can double "
                                    "a download's time",
                                ports::LatencyTimerFix()});
    }
    return findings;
}

// Each finding takes two lines and ends with a break. An empty list gives an empty string, which
// is why DoctorReport words that case itself.
std::string FindingsText(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& finding : findings)
        text += "- " + finding.what + "\n  Fix: " + finding.fix + "\n";
    return text;
}

}  // namespace tervolt::cli
