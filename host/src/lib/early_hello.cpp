#include "early_hello.hpp"

#include <thread>

namespace kelo {

class EarlyHello::Relay final : public RecordSink {
  public:
    Relay(std::size_t limit, std::shared_ptr<EngineStopper> stopper)
        : limit_(limit), stopper_(std::move(stopper)) {}

    void send(std::string json) override {
        bool overflowed_now = false;
        {
            std::lock_guard guard(mutex_);
            if (!answered_) {
                answered_ = true;
                changed_.notify_all();
            }
            if (target_) {
                target_->send(std::move(json));
                return;
            }
            if (overflowed_) return;
            kept_bytes_ += json.size();
            if (kept_bytes_ > limit_) {
                // Nobody will be answered from this run: keep nothing more.
                overflowed_ = overflowed_now = true;
                kept_.clear();
                kept_.shrink_to_fit();
            } else {
                kept_.push_back(std::move(json));
            }
        }
        // A run that says this much is no "hello": it is ended, not left to flood.
        if (overflowed_now) stopper_->stop();
    }

    // The early engine_run has returned.
    void end() {
        std::lock_guard guard(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    // Waits up to `limit` until the run has said something or ended; false
    // when it did neither.
    [[nodiscard]] bool wait_for_answer(std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [this] { return answered_ || ended_; });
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
    const std::shared_ptr<EngineStopper> stopper_;
    std::mutex mutex_;  // held while sending, so kept and live records keep their order
    std::condition_variable changed_;
    std::vector<std::string> kept_;
    std::size_t kept_bytes_ = 0;
    bool overflowed_ = false;
    bool answered_ = false;  // a record has come
    bool ended_ = false;
    std::shared_ptr<RecordSink> target_;  // the page's channel, released with this relay
};

EarlyHello::EarlyHello(EngineLocator locate, std::size_t keep_limit_bytes,
                       std::chrono::milliseconds answer_wait)
    : locate_(std::move(locate)),
      answer_wait_(answer_wait),
      relay_(std::make_shared<Relay>(keep_limit_bytes, stopper_)) {}

std::shared_ptr<EarlyHello> EarlyHello::start(EngineLocator locate, std::size_t keep_limit_bytes,
                                              std::chrono::milliseconds answer_wait) {
    auto early = std::make_shared<EarlyHello>(std::move(locate), keep_limit_bytes, answer_wait);
    // The thread gets its own reference to the relay now: the page may take
    // the run over before the thread has even started.
    // Detached like every engine thread: the host may end while an engine runs.
    std::thread([early, relay = early->relay_]() mutable {
        early->run(std::move(relay));
    }).detach();
    return early;
}

void EarlyHello::run(std::shared_ptr<Relay> relay) {
    Status status = engine_run(engine_state_, locate_, {"hello"}, relay, stopper_.get());
    relay->end();
    // Once taken, the engine's streams and this were all that held the relay:
    // the page's channel is released once both streams have ended.
    relay.reset();
    std::lock_guard guard(mutex_);
    outcome_ = std::move(status);
    changed_.notify_all();
}

bool EarlyHello::has_ended() {
    std::lock_guard guard(mutex_);
    return outcome_.has_value();
}

void EarlyHello::end_unless_taken() {
    std::unique_lock guard(mutex_);
    if (taken_ || watching_) return;
    watching_ = true;
    guard.unlock();
    std::thread([self = shared_from_this()] {
        std::unique_lock lock(self->mutex_);
        if (self->changed_.wait_for(lock, self->answer_wait_, [&] { return self->taken_; })) return;
        // Nobody will take it now: a later "hello" runs an engine of its own.
        self->taken_ = true;
        self->relay_.reset();
        self->stopper_->stop();
    }).detach();
}

std::optional<Status> EarlyHello::take(const std::vector<std::string>& args,
                                       const std::shared_ptr<RecordSink>& sink) {
    if (args.size() != 1 || args.front() != "hello") {
        end_unless_taken();
        return std::nullopt;
    }
    std::unique_lock guard(mutex_);
    if (taken_) return std::nullopt;
    taken_ = true;
    changed_.notify_all();
    std::shared_ptr<Relay> relay = std::move(relay_);
    guard.unlock();
    // An early engine that has not said a word by now may never: the page's
    // call runs its own, which answers at once when the engine can.
    if (!relay->wait_for_answer(answer_wait_)) {
        stopper_->stop();
        return std::nullopt;
    }
    if (!relay->hand_over(sink)) return std::nullopt;
    // From here the engine's streams alone hold the relay, so the page's
    // channel is released once both have ended, as for any engine_run.
    relay.reset();
    guard.lock();
    changed_.wait(guard, [this] { return outcome_.has_value(); });
    // A run that could not start sent nothing: the page's call starts its own
    // and gets that attempt's failure text.
    if (!outcome_->ok()) return std::nullopt;
    return *outcome_;
}

}  // namespace kelo
