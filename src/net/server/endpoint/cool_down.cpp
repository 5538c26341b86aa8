/*
 * Keeps one map from address block to its cool-down entry, guarded by one mutex. removed() records
 * each removal and decides whether to refuse the block and for how long. refusal() answers an
 * admission with a text while the block still cools. make_room keeps the map within MAX_BLOCKS
 * before a new block is inserted. Time comes only from the injected clock function, which is read
 * before the lock is taken.
 */
#include "net/server/endpoint/cool_down.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "log/log.hpp"

namespace skarvelons::net::server::endpoint::cool_down {

namespace {

constexpr std::string_view log_target = "skarvelons::net::server::endpoint::cool_down";

// Doubles COOL_DOWN_FIRST once for each offence after the first and stops once COOL_DOWN_MAX is
// reached, so large counts cannot overflow. Offence 1 gives 300 s, 2 gives 600 s, 3 gives 1200 s
// and 4 gives 2400 s; 5 would give 4800 s and is capped to 3600 s.
std::chrono::nanoseconds cool_down_for(unsigned offences) {
    std::chrono::nanoseconds wait = COOL_DOWN_FIRST;
    for (unsigned i = 1; i < offences && wait < COOL_DOWN_MAX; ++i) wait *= 2;
    return std::min<std::chrono::nanoseconds>(wait, COOL_DOWN_MAX);
}

}  // namespace

std::string wait_text(std::chrono::nanoseconds wait) {
    using namespace std::chrono;
    // Rounds up to whole seconds: 40.2 s shows as "41 seconds". Exactly 60 s gives minutes
    // (60+59)/60 = 1, "1 minute", and 61 s gives 2 minutes.
    const auto seconds = duration_cast<std::chrono::seconds>(wait + nanoseconds(999'999'999)).count();
    if (seconds < 60) return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
    const auto minutes = (seconds + 59) / 60;
    return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
}

std::string refusal_text(const Removal& why, std::chrono::nanoseconds wait) {
    return fmt::format("a client from your address {} and was removed; your address may join again in {}",
                       wire::message_stream::removal_deed(why), wait_text(wait));
}

void CoolDowns::removed(const net::address::Block& block, const Removal& why) {
    const TimePoint now = now_();
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(block);
    if (it != blocks_.end() && now < it->second.until) return;  // cooling down already
    // An entry past its forget_at is dropped, so this removal is judged as a block's first, with
    // offences back at zero.
    if (it != blocks_.end() && now >= it->second.forget_at()) {
        blocks_.erase(it);
        it = blocks_.end();
    }
    // Repeat is judged against the previous removal, before last_removal is overwritten below.
    const bool repeat = it != blocks_.end() && now < it->second.last_removal + REPEAT_WINDOW;
    if (it == blocks_.end()) {
        make_room(now);
        it = blocks_.emplace(block, Entry{}).first;
    }
    Entry& entry = it->second;
    entry.last_removal = now;
    const std::string deed = wire::message_stream::removal_deed(why);
    // A lag or a pause is no fault of a household's the first time; a broken
    // limit is.
    const bool limit = why.cause == Removal::Cause::BrokeLimit;
    // A first removal that broke no limit only stamps last_removal. A new entry's until stays at
    // the clock's start, so it refuses nothing and is forgotten REPEAT_WINDOW later.
    if (!repeat && !limit) {
        log::info(log_target, "address block {} not refused: a client {}, the first removed from it within {}",
                  block.to_string(), deed, wait_text(REPEAT_WINDOW));
        return;
    }
    ++entry.offences;
    entry.why = why;
    const std::chrono::nanoseconds wait = cool_down_for(entry.offences);
    entry.until = now + wait;
    // Only the log says whether the cool-down came from a repeat. A limit breach inside the window
    // is logged as a repeat too.
    const std::string because = repeat ? " (another was removed within " + wait_text(REPEAT_WINDOW) + ")" : "";
    log::info(log_target, "address block {} refused for {}: a client {}{}, offence {}", block.to_string(),
              wait_text(wait), deed, because, entry.offences);
}

std::optional<std::string> CoolDowns::refusal(const net::address::Block& block) {
    const TimePoint now = now_();
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(block);
    // An expired cool-down answers none but keeps its entry, so later offences still double until
    // the block is forgotten.
    if (it == blocks_.end() || now >= it->second.until) return std::nullopt;
    return refusal_text(it->second.why, it->second.until - now);
}

std::size_t CoolDowns::size() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

// Runs only before a new block is inserted. It first drops every entry that is already
// forgettable. If the map is still full, it evicts the entry with the earliest forget_at, so the
// size never passes MAX_BLOCKS.
void CoolDowns::make_room(TimePoint now) {
    if (blocks_.size() < MAX_BLOCKS) return;
    std::erase_if(blocks_, [&](const auto& e) { return now >= e.second.forget_at(); });
    if (blocks_.size() < MAX_BLOCKS) return;
    auto soonest = std::min_element(blocks_.begin(), blocks_.end(), [](const auto& a, const auto& b) {
        return a.second.forget_at() < b.second.forget_at();
    });
    blocks_.erase(soonest);
}

}  // namespace skarvelons::net::server::endpoint::cool_down
