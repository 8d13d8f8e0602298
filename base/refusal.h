// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One way to say no. A step that can refuse returns a Result: the value it
// made, or the Refusal that says why not, in a few words (`reason`) and,
// where the operator is to be told in a box, the box's text. Result has the
// shape of std::expected (has_value, value, error, * and ->), so it can
// become that once every compiler the project builds with has it.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tervolt::base {

struct Refusal {
    Refusal() = default;
    Refusal(std::string why, std::optional<std::string> boxText = std::nullopt)
        : reason(std::move(why)), box(std::move(boxText)) {}

    std::string reason;
    std::optional<std::string> box;

    friend bool operator==(const Refusal&, const Refusal&) = default;
};

template <class T>
class Result {
public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Refusal refusal) : held_(std::in_place_index<1>, std::move(refusal)) {}

    bool has_value() const { return held_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Asked only after has_value(): as with std::expected, asking the other
    // one is the caller's fault.
    T& value() & { return Get<0>(); }
    const T& value() const& { return Get<0>(); }
    T&& value() && { return std::move(Get<0>()); }
    const Refusal& error() const { return Get<1>(); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(value()); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    friend bool operator==(const Result&, const Result&) = default;
    friend bool operator==(const Result& result, const T& value) {
        return result.has_value() && result.value() == value;
    }

private:
    template <std::size_t I>
    auto& Get() {
        assert(held_.index() == I);
        return *std::get_if<I>(&held_);
    }
    template <std::size_t I>
    const auto& Get() const {
        assert(held_.index() == I);
        return *std::get_if<I>(&held_);
    }

    std::variant<T, Refusal> held_;
};

}  // namespace tervolt::base
