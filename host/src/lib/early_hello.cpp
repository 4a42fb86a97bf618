#include "early_hello.hpp"

#include <thread>

namespace kelo {

class EarlyHello::Relay final : public RecordSink {
  public:
    explicit Relay(std::size_t limit) : limit_(limit) {}

    void send(std::string json) override {
        std::lock_guard guard(mutex_);
        if (target_) {
            target_->send(std::move(json));
            return;
        }
        if (overflowed_) return;
        kept_bytes_ += json.size();
        if (kept_bytes_ > limit_) {
            // Nobody will be answered from this run: keep nothing more.
            overflowed_ = true;
            kept_.clear();
            kept_.shrink_to_fit();
            return;
        }
        kept_.push_back(std::move(json));
    }

    // Sends what was kept to `target` and every later record straight to it;
    // false (and nothing sent) when the run stopped keeping.
    [[nodiscard]] bool hand_over(const std::shared_ptr<RecordSink>& target) {
        std::lock_guard guard(mutex_);
        if (overflowed_) return false;
        for (std::string& record : kept_) target->send(std::move(record));
        kept_.clear();
        target_ = target;
        return true;
    }

  private:
    const std::size_t limit_;
    std::mutex mutex_;  // held while sending, so kept and live records keep their order
    std::vector<std::string> kept_;
    std::size_t kept_bytes_ = 0;
    bool overflowed_ = false;
    std::shared_ptr<RecordSink> target_;  // the page's channel, released with this relay
};

EarlyHello::EarlyHello(EngineLocator locate, std::size_t keep_limit_bytes)
    : locate_(std::move(locate)), relay_(std::make_shared<Relay>(keep_limit_bytes)) {}

std::shared_ptr<EarlyHello> EarlyHello::start(EngineLocator locate, std::size_t keep_limit_bytes) {
    auto early = std::make_shared<EarlyHello>(std::move(locate), keep_limit_bytes);
    // The thread gets its own reference to the relay now: the page may take
    // the run over before the thread has even started.
    // Detached like every engine thread: the host may end while an engine runs.
    std::thread([early, relay = early->relay_]() mutable {
        early->run(std::move(relay));
    }).detach();
    return early;
}

void EarlyHello::run(std::shared_ptr<Relay> relay) {
    Status status = engine_run(engine_state_, locate_, {"hello"}, std::move(relay));
    std::lock_guard guard(mutex_);
    outcome_ = std::move(status);
    ended_.notify_all();
}

std::optional<Status> EarlyHello::take(const std::vector<std::string>& args,
                                       const std::shared_ptr<RecordSink>& sink) {
    if (args.size() != 1 || args.front() != "hello") return std::nullopt;
    std::unique_lock guard(mutex_);
    if (taken_) return std::nullopt;
    taken_ = true;
    std::shared_ptr<Relay> relay = std::move(relay_);
    if (!relay->hand_over(sink)) return std::nullopt;
    // From here the engine's streams alone hold the relay, so the page's
    // channel is released once both have ended, as for any engine_run.
    relay.reset();
    ended_.wait(guard, [this] { return outcome_.has_value(); });
    // A run that could not start sent nothing: the page's call starts its own
    // and gets that attempt's failure text.
    if (!outcome_->ok()) return std::nullopt;
    return *outcome_;
}

}  // namespace kelo
