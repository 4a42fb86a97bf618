#pragma once
// The catalogue's "hello", started by the host at process start so that the
// engine works while the web view and the page start up. The page's first
// engine_run with exactly ["hello"] takes that run over as if it had started
// it: the records kept so far arrive first, in order, the rest live, and the
// call ends when that engine ends. Every other call runs an engine of its own.
//
// An early run is handed over only while it answers: one that has said
// nothing a few seconds after the page asked is ended, and the page's call
// runs an engine of its own. A run that says more than it may keep, or that
// nobody takes over within a few seconds of the page's first other call, is
// ended too, so no early engine outlives its use.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine_bridge.hpp"
#include "engine_output.hpp"
#include "result.hpp"

namespace kelo {

class EarlyHello : public std::enable_shared_from_this<EarlyHello> {
  public:
    // A "hello" answer is a few KiB; a run that says more than this before the
    // page asks is ended (the page then runs its own).
    static constexpr std::size_t kKeepLimitBytes = 1024 * 1024;
    // How long the page's "hello" waits for a silent early run to answer, and
    // how long an early run waits to be taken after the page's first call.
    static constexpr std::chrono::milliseconds kAnswerWait{std::chrono::seconds(5)};

    // Starts the engine on a thread of its own and returns at once.
    [[nodiscard]] static std::shared_ptr<EarlyHello> start(
        EngineLocator locate, std::size_t keep_limit_bytes = kKeepLimitBytes,
        std::chrono::milliseconds answer_wait = kAnswerWait);

    // For an engine_run call: the outcome of the early run when this call is
    // the first with exactly ["hello"] and the early run could be handed over
    // (blocks until that engine has ended); nullopt when the call must run an
    // engine of its own (another call, a later "hello", an early run that could
    // not start, stopped keeping or did not answer in time).
    [[nodiscard]] std::optional<Status> take(const std::vector<std::string>& args,
                                             const std::shared_ptr<RecordSink>& sink);

    // Whether the early engine has ended (or could not start).
    [[nodiscard]] bool has_ended();

    // The channel of the early run until the page takes it: keeps records up to
    // the limit, then hands everything to the page's channel, in order.
    class Relay;

    EarlyHello(EngineLocator locate, std::size_t keep_limit_bytes,
               std::chrono::milliseconds answer_wait);

  private:
    void run(std::shared_ptr<Relay> relay);
    // Ends the early run unless it is taken within the wait.
    void end_unless_taken();

    EngineLocator locate_;
    const std::chrono::milliseconds answer_wait_;
    // A "hello" engine never takes control lines, so it needs no share of the
    // page's engine state.
    EngineState engine_state_;
    std::shared_ptr<EngineStopper> stopper_ = std::make_shared<EngineStopper>();
    std::mutex mutex_;
    std::condition_variable changed_;  // the run ended, or it was taken
    std::shared_ptr<Relay> relay_;     // dropped once taken: the engine's streams hold it
    std::optional<Status> outcome_;    // set when the early engine_run has returned
    bool taken_ = false;
    bool watching_ = false;  // end_unless_taken is on its way
};

}  // namespace kelo
