#pragma once
// The script injected into the main frame before any page script: it defines
// the frozen window.__KELO_HOST__ and nothing else. "@NONCE@" is replaced by a
// random per-process token that only this script knows, so messages posted to
// the handler directly (from a sub-frame, say) are refused.

#include <string_view>

namespace kelo::gtk {

inline constexpr std::string_view kBridgeScript = R"JS((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.kelo;
  const post = handler.postMessage.bind(handler);
  const nonce = '@NONCE@';
  const channelKey = '__KELO_CHANNEL__';
  const channels = new Map();
  let nextChannelId = 1;

  class Channel {
    #id;
    #onMessage;
    constructor(onMessage) {
      if (typeof onMessage !== 'function') {
        throw new TypeError('Channel needs a function to receive its messages');
      }
      this.#id = nextChannelId++;
      this.#onMessage = onMessage;
    }
    get id() {
      return this.#id;
    }
    // Inside invoke's args a channel travels as a reference. Every reference
    // sent keeps the receiver registered until the host releases it, so a
    // channel lives exactly as long as some host command may still send on it.
    toJSON() {
      const entry = channels.get(this.#id);
      if (entry === undefined) channels.set(this.#id, { onMessage: this.#onMessage, refs: 1 });
      else entry.refs++;
      return { [channelKey]: this.#id };
    }
  }
  Object.freeze(Channel.prototype);
  Object.freeze(Channel);

  function failureText(error) {
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function invoke(command, args) {
    let message;
    try {
      message = JSON.stringify({ nonce, command, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(failureText(error));
    }
    // WebKit rejects with an Error; the page gets the host's failure text itself.
    return post(message).then(
      (value) => value,
      (error) => Promise.reject(failureText(error)),
    );
  }

  // Called by the host with a JSON text [[channelId, value], ...]; every value
  // reaches its channel once, in order, even when one receiver throws. A
  // lone [channelId] releases one reference: the host will send nothing more
  // on it for that command.
  function deliver(batch) {
    for (const item of JSON.parse(batch)) {
      const id = item[0];
      const entry = channels.get(id);
      if (entry === undefined) continue;
      if (item.length === 1) {
        if (--entry.refs === 0) channels.delete(id);
        continue;
      }
      try {
        entry.onMessage(item[1]);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }

  const host = { invoke, Channel };
  Object.defineProperty(host, '__deliver', { value: deliver });
  // Diagnostics: how many channels the host may still send on.
  Object.defineProperty(host, '__openChannels', { get: () => channels.size });
  Object.defineProperty(window, '__KELO_HOST__', {
    value: Object.freeze(host),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

// Body of the function the host calls to hand a batch to the page.
inline constexpr std::string_view kDeliverCall = "window.__KELO_HOST__.__deliver(batch);";

}  // namespace kelo::gtk
