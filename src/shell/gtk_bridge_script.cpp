/*
 * Builds the JavaScript that connects the page to the shell, by joining three fixed pieces around
 * an origin and a key. The script returns early in a subframe or on another origin, so the key's
 * constant is reached only past both checks. Page calls go out through invoke as a posted message
 * whose reply is JSON text. In the other direction, __deliver hands batched messages to channels
 * by id, and __emit runs the listeners of one event name.
 */
#include "shell/gtk_bridge_script.hpp"

#include "base/json_writer.hpp"

namespace trawlex::shell {

namespace {

// Injected before any page script runs. Everything the page may touch is frozen; the key lives
// only in this closure.
constexpr std::string_view kScriptHead = R"JS((() => {
  "use strict";
  if (window !== window.top) return;
  if (location.protocol + "//" + location.host !== )JS";

// Closes the origin comparison and opens the key's string literal. The piece before it ends right
// after `!==`, so the origin must bring its own quotes, while the key gets its quotes from this
// piece and the next.
constexpr std::string_view kScriptKey = R"JS() return;
  const KEY = ")JS";

// Starts with the quote that ends the key. A reply of {"ok":false,"error":"gone","kind":"x"}
// rejects the promise with an Error whose kind is "x"; without a kind it rejects with the bare
// string. emit walks a copy of the listeners, so a handler may add or remove some while it runs,
// and one that throws is logged without stopping the rest.
constexpr std::string_view kScriptTail = R"JS(";
  const post = window.webkit.messageHandlers.trawlexInvoke;
  // Taken now, before any page script can replace them: the key must reach nothing else.
  const call = Function.prototype.call.bind(Function.prototype.call);
  const postMessage = post.postMessage;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const assign = Object.assign;
  const ShellError = Error;
  const channels = new Map();
  const listeners = new Map();
  let nextChannelId = 1;
  let nextListenerId = 1;

  class Channel {
    #id;
    #handler = null;
    #held = [];
    constructor() {
      this.#id = nextChannelId++;
      channels.set(this.#id, this);
    }
    get id() { return this.#id; }
    get onmessage() { return this.#handler; }
    // Messages that arrive before a handler is set are kept for it, in order.
    set onmessage(handler) {
      this.#handler = handler;
      const held = this.#held;
      this.#held = [];
      for (const message of held) this.__receive(message);
    }
    __receive(message) {
      if (typeof this.#handler !== "function") { this.#held.push(message); return; }
      try { this.#handler(message); } catch (e) { console.error(e); }
    }
    toJSON() { return "__CHANNEL__:" + this.#id; }
  }

  function invoke(cmd, args) {
    // Built as one literal: its properties are defined, so no setter on Object.prototype sees
    // the key, as an assignment after creation would let it.
    let message;
    if (args instanceof ArrayBuffer) {
      message = { cmd: String(cmd), key: KEY, bytes: Array.from(new Uint8Array(args)) };
    } else if (ArrayBuffer.isView(args)) {
      message = { cmd: String(cmd), key: KEY,
                  bytes: Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    } else {
      message = { cmd: String(cmd), key: KEY, payload: stringify(args === undefined ? {} : args) };
    }
    return call(postMessage, post, message).then((reply) => {
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      // An error of a kind the page acts on is an Error with that kind; others stay plain text.
      if (typeof answer.kind === "string") throw assign(new ShellError(answer.error), { kind: answer.kind });
      throw answer.error;
    });
  }

  function listen(event, handler) {
    const id = nextListenerId++;
    listeners.set(id, { event: String(event), handler });
    return Promise.resolve(() => { listeners.delete(id); });
  }

  function deliver(batch) {
    for (const [id, message] of parse(batch)) {
      const channel = channels.get(id);
      if (channel) channel.__receive(message);
    }
  }

  function emit(event, payload) {
    const value = parse(payload);
    for (const [id, entry] of [...listeners]) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, id, payload: value }); } catch (e) { console.error(e); }
    }
  }

  Object.freeze(Channel.prototype);
  Object.defineProperty(window, "__TRAWLEX_SHELL__", {
    value: Object.freeze({ invoke, Channel, listen, __deliver: deliver, __emit: emit }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view invoke_key, std::string_view origin) {
    std::string script;
    // The 2 is for the quotes around the origin; if escapes make it longer, the string just grows.
    script.reserve(kScriptHead.size() + origin.size() + 2 + kScriptKey.size() + invoke_key.size() + kScriptTail.size());
    script += kScriptHead;
    // Written as a JSON string so that a quote or backslash in the origin cannot end the literal
    // early.
    base::append_json_string(script, origin);
    script += kScriptKey;
    // Goes in unescaped, which works only for text without quotes, backslashes or line breaks; hex
    // digits meet that.
    script += invoke_key;
    script += kScriptTail;
    return script;
}

}  // namespace trawlex::shell
