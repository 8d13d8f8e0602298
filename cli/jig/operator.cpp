// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/jig/operator.h"

#include "cli/display/exchange_trace.h"
#include "cli/run/status.h"
#include "cli/system/interrupt.h"
#include "cli/system/pumped_wait.h"
#include "engine/hex_record.h"
#include "engine/texts.h"

namespace tervolt::cli {

// Shows one try of one board, either by passing calls on to the human display's operator or by
// turning them into JSON events. human_ exists exactly when a sink was given, and the methods
// branch on it, so a display without a sink must bring an event stream. The phase, percentage,
// record count and search clock kept here feed the events and the machine display's report. Pump()
// is the heartbeat: it notices an interrupt and reports the seconds of a search, and Wait() keeps
// calling it.
JigOperator::JigOperator(const JigDisplay& display, std::string slot, bool eeprom,
                         std::function<bool()> interrupted)
    : display_(display), slot_(std::move(slot)), eeprom_(eeprom), interrupted_(interrupted) {
    if (display_.sink)
        human_.emplace(*display_.sink, 0, slot_, slot_.size(), eeprom, display_.quiet,
                       std::move(interrupted));
}

// With the machine display the text is dropped, as it has no event of its own.
void JigOperator::Line(const std::string& text) {
    if (human_)
        human_->Line(text);
}

void JigOperator::ShowBox(const std::string& text) {
    if (human_)
        return human_->ShowBox(text);
    display_.events->Emit(JsonEvent("box").Text("slot", slot_).Text("text", text));
}

void JigOperator::Info(const std::string& text) {
    // Kept for Report, which words the result by the last phase told.
    phase_ = text;
    // The search is told when it starts and then each second of it.
    searchStart_.reset();
    if (text == engine::kInfoSearching) {
        searchStart_ = Clock::now();
        searchSecondsTold_ = 0;
    }
    if (human_)
        return human_->Info(text);
    display_.events->Emit(JsonEvent("info").Text("slot", slot_).Text("text", text));
    if (searchStart_)
        display_.events->Emit(JsonEvent("search").Text("slot", slot_).Count("seconds", 0));
}

void JigOperator::Progress(int percent) {
    // Clamped because RecordWritten casts it to an unsigned type, where -5 would turn into a huge
    // number; here it becomes 0, and 130 becomes 100.
    percent_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (human_)
        human_->Progress(percent);
}

// Called from Pump and after exchanges, so it must stay silent within a second already told: 2.9 s
// counts as 2. If calls come late, seconds are skipped; after 1 the next one told may be 4.
void JigOperator::TellSearchSecond() {
    if (human_ || !searchStart_)
        return;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *searchStart_).count();
    if (seconds <= searchSecondsTold_)
        return;
    searchSecondsTold_ = seconds;
    display_.events->Emit(JsonEvent("search")
                              .Text("slot", slot_)
                              .Count("seconds", static_cast<std::size_t>(seconds)));
}

void JigOperator::Pump() {
    if (human_)
        return human_->Pump();
    // Only ever set here, so a cancel stays noted until ForgetCancel, even if the check later says
    // no.
    if (interrupted_ && interrupted_())
        cancelRequested_ = true;
    TellSearchSecond();
}

void JigOperator::Wait(std::chrono::milliseconds duration) {
    PumpedWait(duration, [this] { Pump(); });
}

bool JigOperator::CancelRequested() const {
    return human_ ? human_->CancelRequested() : cancelRequested_;
}

void JigOperator::ForgetCancel() {
    if (human_)
        human_->ForgetCancel();
    cancelRequested_ = false;
}

void JigOperator::Exchanged(const Exchange& exchange) {
    if (display_.trace && !exchange.sent.empty())
        display_.trace(slot_ + ": " + ExchangeTrace(exchange));
    // What was sent may be empty, so that is tested before its first byte is read.
    if (exchange.accepted && !exchange.sent.empty() && exchange.sent.front() == engine::kEndCommand)
        endAcknowledged_ = true;
    if (endAcknowledged_ && !human_)
        BoardEndAcknowledged();  // the human display's operator notes it itself
    if (human_)
        human_->Exchanged(exchange);
    else
        TellSearchSecond();
}

void JigOperator::RecordWritten(std::size_t packetBytes) {
    ++records_;
    eta_.Written();
    if (human_)
        return human_->RecordWritten(packetBytes);
    JsonEvent event("record");
    event.Text("slot", slot_)
        .Count("records", records_)
        .Count("percent", static_cast<std::size_t>(percent_));
    // While no estimate can be made the field is sent as null, so it is present in each record
    // event.
    if (const auto left = eta_.SecondsLeft(records_, percent_))
        event.Number("eta", *left);
    else
        event.Null("eta");
    display_.events->Emit(event);
}

BoardReport JigOperator::Report(engine::RunOutcome outcome, const std::string& lastBox) {
    if (human_)
        return human_->Report(outcome, lastBox);
    // The time runs from this object's construction, so each try is timed by itself.
    return {slot_, outcome, ResultText(outcome, phase_, lastBox), records_,
            std::chrono::duration<double>(Clock::now() - start_).count()};
}

}  // namespace tervolt::cli
