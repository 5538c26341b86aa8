#pragma once
// The inputs of one step by player, in ascending id order: a sorted vector
// with the interface of the map it replaces. Copies share the entries, and
// the entries' binary form once made, until a copy changes them: the step's
// update goes to every client of a game without a copy or an encoding per
// client. On the wire it is exactly the map it replaces (count, then key and
// value pairs; a repeated key read later replaces the earlier one).
//
// A reference from operator[] is good until the map is next copied or
// changed: write through it before handing the map on.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "utils/debug/debug.hpp"
#include "utils/encoding/encoding.hpp"
#include "world/player/id.hpp"
#include "world/player/update.hpp"

namespace skarvelons::world {

class InputMap {
public:
    using key_type = player::id::PlayerId;
    using mapped_type = player::PlayerUpdate;
    using value_type = std::pair<key_type, mapped_type>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    InputMap() = default;

    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }
    std::size_t size() const { return entries().size(); }
    bool empty() const { return entries().empty(); }

    const_iterator find(key_type id) const {
        const auto& v = entries();
        auto it = lower(v, id);
        return it != v.end() && it->first == id ? it : v.end();
    }
    bool contains(key_type id) const { return find(id) != end(); }
    std::size_t count(key_type id) const { return contains(id) ? 1 : 0; }

    // The entry of this id, added with the neutral input when missing.
    mapped_type& operator[](key_type id) {
        auto& v = own();
        auto it = lower(v, id);
        if (it == v.end() || it->first != id) it = v.insert(it, value_type{id, mapped_type{}});
        return it->second;
    }
    // Adds the entry unless the id has one; true when it was added.
    std::pair<const_iterator, bool> emplace(key_type id, mapped_type input) {
        auto& v = own();
        auto it = lower(v, id);
        if (it != v.end() && it->first == id) return {it, false};
        it = v.insert(it, value_type{id, input});
        return {it, true};
    }
    std::pair<const_iterator, bool> insert_or_assign(key_type id, mapped_type input) {
        auto& v = own();
        auto it = lower(v, id);
        if (it != v.end() && it->first == id) {
            it->second = input;
            return {it, false};
        }
        it = v.insert(it, value_type{id, input});
        return {it, true};
    }
    std::size_t erase(key_type id) {
        if (!contains(id)) return 0;
        auto& v = own();
        v.erase(lower(v, id));
        return 1;
    }
    void clear() { shared_.reset(); }
    // Room for `n` entries in this map's own entries.
    void reserve(std::size_t n) {
        if (n > 0) own().reserve(n);
    }

    friend bool operator==(const InputMap& a, const InputMap& b) { return a.entries() == b.entries(); }

    // Written as the map it replaces: {id: input, ...}.
    friend void debug_fmt(std::string& out, const InputMap& m) {
        out += '{';
        bool first = true;
        for (const auto& [id, input] : m) {
            if (!first) out += ", ";
            first = false;
            utils::debug::write(out, id);
            out += ": ";
            utils::debug::write(out, input);
        }
        out += '}';
    }

    friend void bin_encode(utils::encoding::Writer& w, const InputMap& m) {
        if (!m.shared_) {
            w.length(0);
            return;
        }
        const std::vector<std::uint8_t>& bytes = m.shared_->encoded();
        w.raw(bytes.data(), bytes.size());
    }
    friend bool bin_decode(utils::encoding::Reader& r, InputMap& m) {
        std::size_t n;
        if (!r.length(n)) return false;
        m.clear();
        for (std::size_t i = 0; i < n; ++i) {
            key_type id{};
            mapped_type input{};
            if (!utils::encoding::read(r, id) || !utils::encoding::read(r, input)) return false;
            // In order, as an encoder writes them, each goes at the end.
            auto& v = m.own();
            if (v.empty() || v.back().first < id) {
                v.emplace_back(id, input);
            } else {
                m.insert_or_assign(id, input);
            }
        }
        return true;
    }

private:
    struct Shared {
        std::vector<value_type> entries;
        // Not std::call_once: glibc's makes a futex system call every time
        // it runs the function, waiter or not, and this runs once a step.
        std::mutex making;
        std::atomic<bool> has_bytes{false};
        std::vector<std::uint8_t> bytes;

        // The binary form, made by the first encoder of any copy.
        const std::vector<std::uint8_t>& encoded() {
            if (has_bytes.load(std::memory_order_acquire)) return bytes;
            std::lock_guard lock(making);
            if (!has_bytes.load(std::memory_order_relaxed)) {
                utils::encoding::Writer w(bytes);
                w.length(entries.size());
                for (const auto& [id, input] : entries) {
                    utils::encoding::write(w, id);
                    utils::encoding::write(w, input);
                }
                has_bytes.store(true, std::memory_order_release);
            }
            return bytes;
        }
    };

    static std::vector<value_type>::iterator lower(std::vector<value_type>& v, key_type id) {
        return std::lower_bound(v.begin(), v.end(), id, [](const value_type& e, key_type k) { return e.first < k; });
    }
    static const_iterator lower(const std::vector<value_type>& v, key_type id) {
        return std::lower_bound(v.begin(), v.end(), id, [](const value_type& e, key_type k) { return e.first < k; });
    }

    const std::vector<value_type>& entries() const {
        static const std::vector<value_type> none;
        return shared_ ? shared_->entries : none;
    }
    // The entries for a change: this map's own, without a binary form.
    std::vector<value_type>& own() {
        if (!shared_ || shared_.use_count() > 1 || shared_->has_bytes.load(std::memory_order_acquire)) {
            auto fresh = std::make_shared<Shared>();
            if (shared_) fresh->entries = shared_->entries;
            shared_ = std::move(fresh);
        }
        return shared_->entries;
    }

    std::shared_ptr<Shared> shared_;
};

}  // namespace skarvelons::world
