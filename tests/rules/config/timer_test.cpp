/*
 * Checks that the optional timer section reads with its defaults and rejects bad input, and how
 * Timer advances and reports its value. The config tests go through the shared parse helper and
 * the error_of and error_at pair. The Timer tests build values directly and call step and value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "parse.hpp"

namespace {
using namespace skarvelons::wire::timer;
using config_test::error_at;
using config_test::error_of;
using config_test::parse;

TEST(TimerConfig, ReadWithDefaults) {
    // timer is optional, so it has to be wrapped in Some. paused, format and precision are left
    // out and take false, Hmmss and Centi.
    auto r = parse("timer: Some(Timer(now: 0, limit: 600, counting: Up))");
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->timer.has_value());
    EXPECT_EQ(r->timer->now, 0.0);
    EXPECT_EQ(r->timer->limit, 600.0);
    EXPECT_EQ(r->timer->counting, Counting::Up);
    EXPECT_FALSE(r->timer->paused);
    EXPECT_EQ(r->timer->format, Format::Hmmss);
    EXPECT_EQ(r->timer->precision, Precision::Centi);

    // limit 0 with Down counting is accepted, and all six fields may be set at once.
    auto all = parse("timer: Some((now: 300, limit: 0, counting: Down, format: Mss, precision: Integer, paused: true))");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->timer->counting, Counting::Down);
    EXPECT_EQ(all->timer->format, Format::Mss);
    EXPECT_EQ(all->timer->precision, Precision::Integer);
    EXPECT_TRUE(all->timer->paused);

    auto none = parse("timer: None");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->timer.has_value());

    // The implicit_some extension lets a bare Timer stand for Some, and NaN and inf are accepted
    // as doubles.
    auto forever = parse("timer: Timer(now: NaN, limit: inf, counting: Up)", "#![enable(implicit_some)]");
    ASSERT_TRUE(forever) << forever.error();
    EXPECT_TRUE(std::isnan(forever->timer->now));
    EXPECT_EQ(forever->timer->limit, std::numeric_limits<double>::infinity());
}

TEST(TimerConfig, Errors) {
    const auto check = [](const std::string& extra, const std::string& needle, const std::string& message,
                          bool after = true) { EXPECT_EQ(error_of(extra), error_at(extra, needle, message, after)); };
    // The same text as above without implicit_some fails, because the option wrapper is required.
    check("timer: Timer(now: 0, limit: 600, counting: Up)", "timer: ", "Expected option");
    check("timer: Some((limit: 1, counting: Up))", "Up", "Unexpected missing field `now` in `Timer`");
    check("timer: Some((now: 1, counting: Up))", "Up", "Unexpected missing field `limit` in `Timer`");
    check("timer: Some((now: 1, limit: 1))", "limit: 1", "Unexpected missing field `counting` in `Timer`");
    check("timer: Some((now: 1, limit: 1, counting: Up, paused: true, paused: false))", "paused: true, paused",
          "Unexpected duplicate field `paused` in `Timer`");
    check("timer: Some((now: 1, limit: 1, counting: Up, start: 0))", "start",
          "Unexpected field named `start` in `Timer`, expected one of `now`, `limit`, `counting`, `paused`, "
          "`format`, `precision` instead");
    check("timer: Some((now: 1, limit: 1, counting: Sideways))", "Sideways",
          "Unexpected variant named `Sideways` in enum `Counting`, expected either `Up` or `Down` instead");
    check("timer: Some((now: 1, limit: 1, counting: Up, format: Hms))", "Hms",
          "Unexpected variant named `Hms` in enum `Format`, expected one of `Hmmss`, `Mss`, `S` instead");
    check("timer: Some((now: 1, limit: 1, counting: Up, precision: Nano))", "Nano",
          "Unexpected variant named `Nano` in enum `Precision`, expected one of `Integer`, `Deci`, `Centi`, "
          "`Milli` instead");
}

// 240 steps land on 1.0000000521540642, not exactly 1.0, because STEP equals 1/240 at float
// precision widened to a double.
TEST(Timer, StepsByTheFloatStepLength) {
    Timer t{0.0, 600.0, Counting::Up};
    for (int i = 0; i < 240; ++i) t.step();
    EXPECT_EQ(t.now, 1.0000000521540642);
    EXPECT_EQ(Timer::STEP, 0.004166666883975267);

    Timer down{300.0, 0.0, Counting::Down};
    down.step();
    // Counting down subtracts the same STEP.
    EXPECT_EQ(down.now, 300.0 - 0.004166666883975267);

    // The fourth field is paused; a paused step leaves now at 5.0.
    Timer paused{5.0, 0.0, Counting::Down, true};
    paused.step();
    EXPECT_EQ(paused.now, 5.0);
}

// Each row pairs a timer with the value it must report. When running, Up is capped at limit (601
// gives 600) and Down is floored at 0 (-0.5 gives 0). A NaN now reports the limit in both
// directions, and an infinite limit lets 1e9 through. When paused, now is returned unchanged even
// past the bounds.
TEST(Timer, ComparedValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        Timer timer;
        double value;
    };
    const std::vector<Row> rows = {
        {{0.0, 600.0, Counting::Up}, 0.0},
        {{601.0, 600.0, Counting::Up}, 600.0},
        {{300.0, 0.0, Counting::Down}, 300.0},
        {{-0.5, 0.0, Counting::Down}, 0.0},
        {{nan, 600.0, Counting::Up}, 600.0},
        {{nan, 7.0, Counting::Down}, 7.0},
        {{1e9, inf, Counting::Up}, 1e9},
        {{700.0, 600.0, Counting::Up, true}, 700.0},  // paused: now itself
        {{-5.0, 0.0, Counting::Down, true}, -5.0},
    };
    for (const auto& row : rows) EXPECT_EQ(row.timer.value(), row.value) << row.timer.now;
    // A paused timer returns now unchanged, so a paused NaN stays NaN instead of turning into the
    // limit.
    Timer paused_nan{nan, 1.0, Counting::Up, true};
    EXPECT_TRUE(std::isnan(paused_nan.value()));
}

}  // namespace
