#pragma once

namespace kv {

// Defines the page's host object in the top frame: invoke(name, args) and
// listen(event, handler), over the frame's command channel, which it takes
// out of the page's reach. Replies arrive as {"ok", "value"|"error"} JSON text.
inline constexpr const char* kHostObjectScript = R"JS((() => {
  "use strict";
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, "__KESTRAVALE__")) return;
  const channel = window.__kestravaleChannel;
  delete window.__kestravaleChannel;
  if (typeof channel !== "function") return;
  const post = (message) => new Promise((resolve) => channel(JSON.stringify(message), resolve));
  const listeners = new Map();
  let nextId = 1;
  const invoke = (cmd, args) => {
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const message = { cmd: String(cmd), args: bytes ? null : args === undefined ? {} : args, bytes };
    return post(message).then((raw) => {
      const reply = JSON.parse(raw);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  };
  const listen = async (event, handler) => {
    const id = nextId++;
    await invoke("plugin:event|listen", { event: String(event), handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
      invoke("plugin:event|unlisten", { event: String(event), eventId: id }).catch(() => {});
    };
  };
  const dispatch = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, "__KESTRAVALE__", {
    value: Object.freeze({ invoke, listen, __dispatch: dispatch }),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();
)JS";

// Runs in the page with the event name and payload as arguments, never
// spliced into the script text.
inline constexpr const char* kDispatchEventScript =
    "const host = window.__KESTRAVALE__; if (host) host.__dispatch(event, payload); return true;";

}  // namespace kv
