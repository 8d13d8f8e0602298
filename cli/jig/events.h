// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The machine-readable display (--format jsonl): one JSON object per line
// on stdout for every event, each with the interface's version, so a GUI or
// a CI job can follow the boards without reading the human text. The events
// and their fields are the manual's; a field is only ever added.

#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace tervolt::cli {

inline constexpr int kEventVersion = 1;

// One event's object, built field by field.
class JsonEvent {
public:
    explicit JsonEvent(const std::string& name);
    JsonEvent& Text(const std::string& key, const std::string& value);
    JsonEvent& Number(const std::string& key, double value);
    JsonEvent& Count(const std::string& key, std::size_t value);
    JsonEvent& Flag(const std::string& key, bool value);
    JsonEvent& Null(const std::string& key);
    // The object and its line break.
    std::string Line() const { return body_ + "}\n"; }

private:
    JsonEvent& Raw(const std::string& key, const std::string& value);
    std::string body_;
};

// The last event: how many boards were written, how they ended, and the
// exit status; no slot.
JsonEvent SummaryEvent(std::size_t boards, std::size_t ok, std::size_t cancelled, int status);

// The events of several boards' threads, each line written whole.
class EventStream {
public:
    explicit EventStream(std::ostream& out) : out_(out) {}
    void Emit(const JsonEvent& event);

private:
    std::mutex mutex_;
    std::ostream& out_;
};

}  // namespace tervolt::cli
