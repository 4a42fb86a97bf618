#pragma once
// A channel for the tests: keeps every record it is sent and lets a test wait
// for a given one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_output.hpp"

namespace kelo::testing {

// Sinks still held somewhere. The reader of an engine's stderr runs on a thread
// of its own that nobody joins, and it holds the sink until the stream ends.
inline std::atomic<int> live_sinks{0};

// Before the test program exits, the detached readers get to finish: a thread
// still forwarding while the process tears down its statics can crash it after
// its test has passed. Waits only; a reader that never ends is left behind.
class ReadersFinish final : public ::testing::Environment {
  public:
    void TearDown() override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (live_sinks.load() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};
inline ::testing::Environment* const readers_finish =
    ::testing::AddGlobalTestEnvironment(new ReadersFinish);

class CollectingSink final : public RecordSink {
  public:
    CollectingSink() { ++live_sinks; }
    ~CollectingSink() override { --live_sinks; }
    CollectingSink(const CollectingSink&) = delete;
    CollectingSink& operator=(const CollectingSink&) = delete;

    void send(std::string json) override {
        std::lock_guard guard(mutex_);
        records_.push_back(std::move(json));
        changed_.notify_all();
    }
    [[nodiscard]] std::vector<std::string> records() {
        std::lock_guard guard(mutex_);
        return records_;
    }
    // Waits (bounded, so a broken host fails the test instead of hanging it)
    // until `record` has arrived.
    [[nodiscard]] bool wait_for(const std::string& record) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const std::string& r : records_) {
                if (r == record) return true;
            }
            return false;
        });
    }

    // Waits (bounded, likewise) until a record that `matches` has arrived; that record.
    template <class Predicate>
    [[nodiscard]] std::optional<std::string> wait_until(Predicate matches) {
        std::unique_lock guard(mutex_);
        std::optional<std::string> found;
        changed_.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const std::string& r : records_) {
                if (matches(r)) found = r;
            }
            return found.has_value();
        });
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> records_;
};

}  // namespace kelo::testing
