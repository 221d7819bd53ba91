#pragma once

namespace kv {

// The script message handler through which the page's language reaches the host.
inline constexpr const char* kLanguageMessageHandler = "kestravaleLanguage";

// Runs in the top frame before the page's own scripts:
// - Ctrl+A (or Cmd+A) selects only inside a text field, never the whole
//   interface as in a web page;
// - the language the page declares on its root element (lang) is passed to
//   the host, whose own dialogs then speak it.
inline constexpr const char* kPageHabitsScript = R"JS((() => {
  "use strict";
  if (window !== window.top) return;
  const inTextField = (node) =>
    node instanceof Element && (node.isContentEditable || node.closest("input, textarea, select") !== null);
  window.addEventListener(
    "keydown",
    (event) => {
      const selectAll = (event.ctrlKey || event.metaKey) && !event.altKey && (event.key === "a" || event.key === "A");
      if (selectAll && !inTextField(event.target)) event.preventDefault();
    },
    true,
  );
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kestravaleLanguage;
  if (!channel) return;
  let told = "";
  const tell = () => {
    const lang = document.documentElement ? document.documentElement.lang : "";
    if (!lang || lang === told) return;
    told = lang;
    channel.postMessage(lang);
  };
  const watch = () => {
    tell();
    new MutationObserver(tell).observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
  };
  if (document.documentElement) {
    watch();
    return;
  }
  const waiting = new MutationObserver(() => {
    if (!document.documentElement) return;
    waiting.disconnect();
    watch();
  });
  waiting.observe(document, { childList: true });
})();
)JS";

}  // namespace kv
