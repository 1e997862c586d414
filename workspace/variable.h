// A small observable value bound to a control: the selectors and the slider keep their state in
// one of these, and logic reads and writes it without knowing the widget. Interface thread only.
#pragma once

#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace orv {

template <typename T>
class Variable {
public:
    using Listener = std::function<void(const T&)>;

    explicit Variable(T value = T{}) : value_(std::move(value)) {}

    const T& get() const { return value_; }

    // Stores the value and tells every listener, also when it did not change (a selector that
    // is set to its own value still redraws).
    void set(T value) {
        value_ = std::move(value);
        for (const Listener& listener : listeners_) listener(value_);
    }

    void on_change(Listener listener) { listeners_.push_back(std::move(listener)); }

private:
    T value_;
    std::vector<Listener> listeners_;
};

using StringVar = Variable<QString>;
using DoubleVar = Variable<double>;

}  // namespace orv
