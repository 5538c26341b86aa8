#pragma once
// A value shared on one thread by several owners (the shell, the states, the
// set-up) that grants either any number of shared borrows or one exclusive
// borrow at a time. A borrow that conflicts with a live one is a bug in the
// caller and ends the client with both places named, instead of letting two
// parts of the client see a record half-changed.

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <utility>

namespace skarvelons::client::shell {

template <class T>
class Cell {
public:
    explicit Cell(T value) : value_(std::move(value)) {}
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    class Ref {
    public:
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --cell_->shared_; }
        const T& operator*() const { return cell_->value_; }
        const T* operator->() const { return &cell_->value_; }

    private:
        friend class Cell;
        explicit Ref(const Cell* cell) : cell_(cell) { ++cell_->shared_; }
        const Cell* cell_;
    };

    class RefMut {
    public:
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        ~RefMut() { cell_->exclusive_ = false; }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        friend class Cell;
        explicit RefMut(Cell* cell) : cell_(cell) { cell_->exclusive_ = true; }
        Cell* cell_;
    };

    Ref borrow(std::source_location at = std::source_location::current()) const {
        if (exclusive_) conflict("already mutably borrowed", at);
        last_ = at;
        return Ref(this);
    }

    RefMut borrow_mut(std::source_location at = std::source_location::current()) {
        if (exclusive_) conflict("already mutably borrowed", at);
        if (shared_ > 0) conflict("already borrowed", at);
        last_ = at;
        return RefMut(this);
    }

    bool borrowed() const { return exclusive_ || shared_ > 0; }

    // The value itself, once no borrow is live (shut-down).
    T take(std::source_location at = std::source_location::current()) {
        if (borrowed()) conflict("taken while borrowed", at);
        return std::move(value_);
    }

private:
    [[noreturn]] void conflict(const char* what, std::source_location at) const {
        std::fprintf(stderr, "shared cell %s: at %s:%u, last borrow taken at %s:%u\n", what, at.file_name(),
                     static_cast<unsigned>(at.line()), last_.file_name(), static_cast<unsigned>(last_.line()));
        std::abort();
    }

    T value_;
    mutable int shared_ = 0;
    bool exclusive_ = false;
    mutable std::source_location last_;
};

}  // namespace skarvelons::client::shell
