/*
 * Holds the JavaScript that the native side runs in its pages: a script that sets up the page's
 * end of the message channel, and two short function bodies. Requests leave through `invoke` as
 * JSON text and are answered with JSON holding `ok` or `err`. Events come the other way, through
 * kDeliverEventBody into `deliver`, which calls the handlers that `listen` stored. Those handlers
 * live in the script's closure, so a new document starts with none.
 */
#include "shell/page_bootstrap.h"

namespace norvik::shell {

// Frames inside a page get no interface, and a second run stops at the first check, before it
// could add the window listeners twice. `listen` stores its handler before telling the native
// side, so an event sent right after the subscription finds it, and takes it out again if the call
// fails. `deliver` goes through a copy of the handlers, so one may unsubscribe during the round:
// with two handlers, the first removing itself, both run and the answer is 1. A handler that
// throws is logged and the next still runs.
const std::string_view kPageBootstrap = R"JS((() => {
  'use strict';
  if (window.top !== window || window.__NORVIK_SHELL__) return;
  const channel = window.webkit.messageHandlers.norvik;
  const handlers = new Map();  // event name -> Map(id -> handler)
  let nextId = 1;

  async function invoke(cmd, args = {}) {
    const raw = await channel.postMessage(JSON.stringify({ cmd, args }));
    const reply = JSON.parse(raw);
    if (Object.prototype.hasOwnProperty.call(reply, 'err')) throw reply.err;
    return reply.ok;
  }

  async function listen(event, handler) {
    const id = nextId++;
    if (!handlers.has(event)) handlers.set(event, new Map());
    handlers.get(event).set(id, handler);
    try {
      await invoke('shell:event|listen', { event, handler: id });
    } catch (e) {
      handlers.get(event).delete(id);
      throw e;
    }
    return () => unlisten(event, id);
  }

  async function unlisten(event, id) {
    const forEvent = handlers.get(event);
    if (!forEvent || !forEvent.delete(id)) return;
    await invoke('shell:event|unlisten', { event, handler: id });
  }

  function deliver(event, payloadJson) {
    const forEvent = handlers.get(event);
    if (!forEvent) return 0;
    const payload = JSON.parse(payloadJson);
    for (const handler of [...forEvent.values()]) {
      try { handler(payload); } catch (e) { console.error(event, e); }
    }
    return forEvent.size;
  }

  // A link is never followed away from the program's own pages, nor into
  // another window: the engine opens a connection to the link's host as soon
  // as it takes such a click, even though the navigation is refused later.
  const home = location.protocol + '//' + location.host;
  function leavesHome(link) {
    const href = typeof link.href === 'string' ? link.href : link.href.animVal;
    try {
      const url = new URL(href, document.baseURI);
      return url.protocol + '//' + url.host !== home || link.hasAttribute('target');
    } catch {
      return true;
    }
  }
  for (const type of ['click', 'auxclick']) {
    window.addEventListener(type, (event) => {
      const isLink = (node) => node instanceof Element && node.matches('a[*|href], area[href]');
      const link = event.composedPath().find(isLink);
      if (link && leavesHome(link)) event.preventDefault();
    }, true);
  }

  // A right click opens a menu only on a text field or on selected text (the
  // native side keeps Cut, Copy and Paste there). Elsewhere the engine is not
  // asked for one at all: a menu it was asked for and then not shown kept it
  // waiting, and the next right click on a field opened nothing.
  const notText = new Set(['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit']);
  function takesText(node) {
    if (node instanceof HTMLTextAreaElement) return !node.readOnly && !node.disabled;
    if (node instanceof HTMLInputElement) return !notText.has(node.type) && !node.readOnly && !node.disabled;
    return node instanceof HTMLElement && node.isContentEditable;
  }
  window.addEventListener('contextmenu', (event) => {
    const selection = window.getSelection();
    const onSelection = selection && !selection.isCollapsed && selection.containsNode(event.target, true);
    if (!takesText(event.target) && !onSelection) event.preventDefault();
  });

  Object.defineProperty(window, '__NORVIK_SHELL__', {
    value: Object.freeze({ invoke, listen, deliver }),
    enumerable: false, configurable: false, writable: false,
  });
})();)JS";

// Answers 0 when the page has no interface or no handlers for the event. `payload` stays JSON text
// here, as `deliver` parses it.
const std::string_view kDeliverEventBody =
    "const shell = window.__NORVIK_SHELL__; return shell ? shell.deliver(event, payload) : 0;";

// Waits for the hook's promise, so true comes only after its work has ended. False means no such
// function; a hook that throws fails the call instead.
const std::string_view kPageHookBody =
    "const fn = window[hook]; if (typeof fn === 'function') { await fn(); return true; } return false;";

}  // namespace norvik::shell
