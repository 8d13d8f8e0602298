// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/doctor/network.h"

#include <cstdio>
#include <string_view>

namespace tervolt::cli {
namespace {

// Turns the outcome of one network probe into text: the steps the probe got through, then a
// finding with its fix where something failed. RunNetworkDoctor makes one probe per name and
// passes it both to NetworkDoctorReport, for the text, and to NetworkFindings, for the exit
// status, so the two agree. NetworkFindings takes its fix from FixFor while the port was not
// reached, and otherwise looks only at the purge answer. Apart from RunNetworkDoctor, the
// functions work from their arguments alone.
bool Rfc2217(const serial::NetworkName& name) {
    return name.kind == serial::NetworkName::Kind::Rfc2217;
}

std::string RawTcpUrl(const serial::NetworkName& name) {
    return "tcp://" + name.HostAndPort();
}

std::string Port(const serial::NetworkName& name) {
    return std::to_string(name.port);
}

// The size test must come first: with a `text` shorter than `end` the unsigned subtraction would
// wrap and compare() would throw.
bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Why no connection was made, by the reason's words, which are the same on
// every system where the codes are not.
std::string UnreachableFix(const serial::NetworkName& name, const std::string& reason) {
    // Only the end is matched, so words put before the system's own reason do no harm.
    if (EndsWith(reason, "Connection refused"))
        return "nothing listens on port " + Port(name) + " of " + name.host +
               ": start ser2net there with a connection whose accepter names that port (see the "
               "README's ser2net.yaml), or correct the port in the name";
    if (EndsWith(reason, "Connection timed out"))
        return name.host + " does not answer on port " + Port(name) +
               ": check that it is up and reachable from here and that no firewall drops the "
               "port, or give a longer --connect-timeout";
    // Any other reason, an empty one included, gets this general advice.
    return "check this machine's network and its route to " + name.host;
}

// The switch has no default, so a compiler that checks enum switches can point out a failure added
// without a fix.
std::string FixFor(const serial::NetworkName& name, const serial::NetworkProbe& probe) {
    switch (probe.failure) {
        case serial::NetworkFailure::NoName:
            return "check the host's name, or give its address instead "
                   "(rfc2217://192.168.1.20:" +
                   Port(name) + ", an IPv6 one in brackets: rfc2217://[fd00::20]:" + Port(name) +
                   ")";
        case serial::NetworkFailure::Unreachable:
            return UnreachableFix(name, probe.reason);
        case serial::NetworkFailure::Declined:
            return "serve the port with RFC 2217 (in ser2net.yaml: accepter: "
                   "telnet(rfc2217),tcp," +
                   Port(name) + "), or name it " + RawTcpUrl(name) +
                   " and give --reset none or --reset manual";
        case serial::NetworkFailure::NoNegotiation:
            return "the server speaks no Telnet: if it serves raw TCP (accepter: tcp," +
                   Port(name) + "), name it " + RawTcpUrl(name) +
                   " and give --reset none or --reset manual; if it is only slow, give a longer "
                   "--connect-timeout";
        case serial::NetworkFailure::ClosedInNegotiation:
        case serial::NetworkFailure::Closed:
            return "the server took the connection and dropped it: it serves one client at a "
                   "time and may have one already (another tervolt, a console, a labgrid "
                   "place in use), or could not open its serial device; its log says which";
        // No failure has no fix: the empty text below is the result.
        case serial::NetworkFailure::None:
            break;
    }
    return {};
}

// One decimal is kept: 2340 microseconds become "2.3 ms".
std::string Milliseconds(std::chrono::microseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// The steps as far as the probe got: "resolved to", "connected", ...
std::string Steps(const serial::NetworkName& name, const serial::NetworkProbe& probe) {
    if (probe.failure == serial::NetworkFailure::NoName)
        return "  resolved: no\n";
    // A connection can only be tried once the name has resolved, hence the "yes" here.
    if (probe.failure == serial::NetworkFailure::Unreachable)
        return "  resolved: yes\n  connected: no\n";
    std::string text =
        "  resolved: " + (probe.address.empty() ? "yes" : probe.address) + "\n  connected: yes\n";
    // Raw TCP ends here, since the remaining steps belong to RFC 2217.
    if (!Rfc2217(name))
        return text +
               "  raw TCP: no negotiation, no signature, no DTR or RTS (a download "
               "needs --reset none or --reset manual)\n";
    // Closed counts as negotiated, unlike ClosedInNegotiation, which has a value of its own: such
    // a report shows "connected: yes" and the negotiated options even though a finding follows.
    const bool negotiated = probe.failure == serial::NetworkFailure::None ||
                            probe.failure == serial::NetworkFailure::Closed;
    text += std::string("  negotiated: ") +
            (negotiated ? "BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION" : "no") + "\n";
    if (!negotiated)
        return text;
    text += "  server: " +
            (probe.facts.signature.empty() ? std::string("(no signature given)")
                                           : probe.facts.signature) +
            "\n";
    // A port that negotiated but was not reached gets no purge line, so "no answer" is said only
    // of a port that was reached.
    if (probe.reached)
        text += "  purge round trip: " +
                (probe.facts.purgeRoundTrip ? Milliseconds(*probe.facts.purgeRoundTrip)
                                            : std::string("no answer")) +
                "\n";
    return text;
}

}  // namespace

std::vector<Finding> NetworkFindings(const serial::NetworkName& name,
                                     const serial::NetworkProbe& probe) {
    // This goes first because a missing purge time means something only on a reached port; at most
    // one finding comes out of a probe.
    if (!probe.reached)
        return {{probe.reason, FixFor(name, probe)}};
    // The test is whether a time is present, not its size, so a round trip of 0 is still an
    // answer. Raw TCP names are exempt, having no PURGE-DATA.
    if (Rfc2217(name) && !probe.facts.purgeRoundTrip)
        return {{name.HostAndPort() + " does not answer PURGE-DATA within " +
                     std::to_string(serial::kAnswerWait.count()) + " ms",
                 "what was on the line before a probe is then dropped on this side only; a "
                 "server of RFC 2217 answers every PURGE-DATA: update it, or serve the port "
                 "with ser2net"}};
    return {};
}

std::string NetworkDoctorReport(const std::string& url, const serial::NetworkName& name,
                                const serial::NetworkProbe& probe) {
    // Steps() ends its last line itself, so the extra newline leaves a blank line before the
    // findings.
    std::string text = "Network port " + url + ":\n" + Steps(name, probe) + "\n";
    const std::vector<Finding> findings = NetworkFindings(name, probe);
    if (findings.empty())
        return text + "No problem found.\n";
    for (const Finding& finding : findings)
        text += "- " + finding.what + "\n  Fix: " + finding.fix + "\n";
    return text;
}

int RunNetworkDoctor(std::span<const std::string> urls, std::ostream& out) {
    int status = 0;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        // The name is dereferenced without a test, so the caller must have checked that each of
        // `urls` reads as a network name.
        const serial::NetworkName name = *serial::ReadNetworkName(urls[i]).name;
        const serial::NetworkProbe probe = ProbeNetworkPort(name);
        // The blank line goes before each report but the first, so none trails the last.
        out << (i == 0 ? "" : "\n") << NetworkDoctorReport(urls[i], name, probe);
        // One port with a finding sets the status for the whole run; a later port without findings
        // does not reset it.
        if (!NetworkFindings(name, probe).empty())
            status = 1;
    }
    return status;
}

}  // namespace tervolt::cli
