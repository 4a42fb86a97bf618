#include "bridge_script.hpp"

namespace kelo {

namespace {

// "@TOKEN@" becomes the per-process token that only this script knows, so
// messages posted to the host directly (from a sub-frame, say) are refused.
// "@TRANSPORT@" becomes the backend's piece: an expression for a function
// that gets { deliver, refuse } and returns send(message, id), which posts
// one message text to the host. It may call deliver(items) with a parsed
// batch, and refuse(id, text) when the host turned a message down at once.
constexpr std::string_view kShared = R"JS((function () {
  'use strict';
  const nonce = '@TOKEN@';
  const channelKey = '__KELO_CHANNEL__';
  const channels = new Map(); // id -> { onMessage, refs }
  const pending = new Map(); // request id -> { resolve, reject }
  let nextChannelId = 1;
  let nextRequestId = 1;

  function failureText(error) {
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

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

  function settle(id, ok, value) {
    const request = pending.get(id);
    if (request === undefined) return;
    pending.delete(id);
    if (ok) request.resolve(value);
    else request.reject(value);
  }

  // A batch is [item, ...]: [channelId, value] is a message for that channel,
  // a lone [channelId] releases one reference (the host will send nothing
  // more on it for that command), {id, ok} or {id, error} answers an invoke
  // call. Every value reaches its channel once, in order, even when one
  // receiver throws.
  function deliver(items) {
    for (const item of items) {
      if (!Array.isArray(item)) {
        if (typeof item.error === 'string') settle(item.id, false, item.error);
        else settle(item.id, true, item.ok);
        continue;
      }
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

  const send = (@TRANSPORT@)({ deliver, refuse: (id, text) => settle(id, false, text) });

  // Rejects with the host's failure text itself, never an Error.
  function invoke(command, args) {
    let message;
    const id = nextRequestId++;
    try {
      message = JSON.stringify({ nonce, id, command, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(failureText(error));
    }
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        send(message, id);
      } catch (error) {
        settle(id, false, failureText(error));
      }
    });
  }

  const host = { invoke, Channel };
  // For backends that hand the page a batch as JSON text by calling a function.
  Object.defineProperty(host, '__deliver', { value: (text) => deliver(JSON.parse(text)) });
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

void replace_once(std::string& text, std::string_view marker, std::string_view value) {
    text.replace(text.find(marker), marker.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view token, std::string_view transport) {
    std::string script(kShared);
    replace_once(script, "@TOKEN@", token);
    replace_once(script, "@TRANSPORT@", transport);
    return script;
}

}  // namespace kelo
