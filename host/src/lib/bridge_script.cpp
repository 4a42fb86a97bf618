#include "bridge_script.hpp"

namespace kelo {

namespace {

// "@TOKEN@" becomes the per-process token that only this script knows, so
// messages posted to the host directly (from a sub-frame, say) are refused.
// "@TRANSPORT@" becomes the backend's piece: an expression for a function
// that gets { deliver, refuse } and returns send(message, id), which posts
// one message text to the host. It may call deliver(items) with a parsed
// batch, and refuse(id, text) when the host turned a message down at once.
// Like the rest, it takes what it needs when it runs and may use the
// captured apply, promiseThen and failureText.
constexpr std::string_view kShared = R"JS((function () {
  'use strict';
  // Everything this script relies on is taken here, before any page script
  // runs: a page that replaces JSON.stringify, Promise, Array or Map methods
  // later can neither see the token nor change what this script does. Only
  // plain property access, literals and these captured functions are used
  // below; the token only ever goes into a string built here.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const hasOwn = Object.hasOwn;
  const isArray = Array.isArray;
  const toText = String;
  const NativePromise = Promise;
  const promiseThen = Promise.prototype.then;
  const later = window.setTimeout;
  const nonce = '@TOKEN@';
  const channelKey = '__KELO_CHANNEL__';
  const channels = Object.create(null); // id -> { onMessage, refs }
  const pending = Object.create(null); // request id -> { resolve, reject }
  const hostListeners = Object.create(null); // listener id -> function
  let openChannels = 0;
  // The channel references the call being serialised hands out, or null.
  let counting = null;
  let nextChannelId = 1;
  let nextRequestId = 1;
  let nextListenerId = 1;

  function failureText(error) {
    if (error && typeof error.message === 'string') return error.message;
    return toText(error);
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
      const entry = channels[this.#id];
      if (entry === undefined) {
        channels[this.#id] = { onMessage: this.#onMessage, refs: 1 };
        openChannels++;
      } else {
        entry.refs++;
      }
      if (counting !== null) counting[counting.length] = this.#id;
      return { [channelKey]: this.#id };
    }
  }
  Object.freeze(Channel.prototype);
  Object.freeze(Channel);

  // Drops references the host will never release: the call never reached it.
  function releaseHere(ids) {
    for (let i = 0; i < ids.length; i++) {
      const entry = channels[ids[i]];
      if (entry !== undefined && --entry.refs === 0) {
        delete channels[ids[i]];
        openChannels--;
      }
    }
  }

  function settle(id, ok, value) {
    const request = pending[id];
    if (request === undefined) return;
    delete pending[id];
    if (ok) request.resolve(value);
    else request.reject(value);
  }

  // A host event ({event, request}) goes to every listener; the host gets a
  // receipt saying whether one took it without throwing, and without one it
  // goes on as if nobody had been asked (it closes the window, say).
  function hostEvent(item) {
    let taken = false;
    for (const key in hostListeners) {
      try {
        hostListeners[key]({ event: item.event, request: item.request });
        taken = true;
      } catch (error) {
        apply(later, window, [
          () => {
            throw error;
          },
        ]);
      }
    }
    try {
      send('{"nonce":"' + nonce + '","receipt":' + stringify(item.request) + ',"taken":' +
        (taken ? 'true' : 'false') + '}', 0);
    } catch (error) {
      // The host's grace period stands in for a receipt that cannot be sent.
    }
  }

  // A batch is [item, ...]: [channelId, value] is a message for that channel,
  // a lone [channelId] releases one reference (the host will send nothing
  // more on it for that command), {id, ok} or {id, error} answers an invoke
  // call, {event, request} is a host event. Every value reaches its channel
  // once, in order, even when one receiver throws.
  function deliver(items) {
    for (let i = 0; i < items.length; i++) {
      const item = items[i];
      if (!isArray(item)) {
        if (hasOwn(item, 'event')) hostEvent(item);
        else if (hasOwn(item, 'error')) settle(item.id, false, item.error);
        else settle(item.id, true, item.ok);
        continue;
      }
      const id = item[0];
      const entry = channels[id];
      if (entry === undefined) continue;
      if (item.length === 1) {
        if (--entry.refs === 0) {
          delete channels[id];
          openChannels--;
        }
        continue;
      }
      try {
        entry.onMessage(item[1]);
      } catch (error) {
        apply(later, window, [
          () => {
            throw error;
          },
        ]);
      }
    }
  }

  function refuse(id, text) {
    const request = pending[id];
    if (request !== undefined) releaseHere(request.channels);
    settle(id, false, text);
  }

  const send = (@TRANSPORT@)({ deliver, refuse });

  function rejected(text) {
    return new NativePromise((resolve, reject) => reject(text));
  }

  // Rejects with the host's failure text itself, never an Error. The
  // arguments travel as a JSON text of their own, so that arguments the host
  // cannot read still leave a message it can answer. Every channel reference
  // handed out meanwhile is listed beside them: the host releases each one
  // that no command takes, whatever becomes of the call.
  function invoke(command, args) {
    let argsText;
    let name;
    const outer = counting;
    const references = [];
    counting = references;
    try {
      // Page code may run here (toJSON, toString): the token is not in reach.
      argsText = stringify(args === undefined ? {} : args);
      name = toText(command);
    } catch (error) {
      counting = outer;
      releaseHere(references);
      return rejected(failureText(error));
    }
    counting = outer;
    if (argsText === undefined) argsText = 'null';
    let listed = '';
    for (let i = 0; i < references.length; i++) listed += (i === 0 ? '' : ',') + references[i];
    const id = nextRequestId++;
    const message =
      '{"args":' + stringify(argsText) + ',"channels":[' + listed + '],"command":' +
      stringify(name) + ',"id":' + id + ',"nonce":"' + nonce + '"}';
    return new NativePromise((resolve, reject) => {
      pending[id] = { resolve, reject, channels: references };
      try {
        send(message, id);
      } catch (error) {
        refuse(id, failureText(error));
      }
    });
  }

  // Listens for host events; returns the function that stops listening.
  function onHostEvent(listener) {
    if (typeof listener !== 'function') {
      throw new TypeError('onHostEvent needs a function to receive the events');
    }
    const id = nextListenerId++;
    hostListeners[id] = listener;
    return () => {
      delete hostListeners[id];
    };
  }

  const host = { invoke, Channel, onHostEvent };
  // For backends that hand the page a batch as JSON text by calling a function.
  Object.defineProperty(host, '__deliver', { value: (text) => deliver(parse(text)) });
  // Diagnostics: how many channels the host may still send on.
  Object.defineProperty(host, '__openChannels', { get: () => openChannels });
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
