// The chat's commands and events for the pages: the chat bar page and the
// speech bubble, which shows the streamed answer. Outside the shell a small
// scripted conversation answers, word by word, so the pages can be worked on
// in a plain browser.
import { callCommand, emitLocal, inShell, onEvent } from '../common/ipc.js';

let nextTurn = 0;

function simulate(name, args) {
  const reply = {
    chat_send: () => {
      const text = String(args.text ?? '').trim();
      if (!text) throw 'Scrivimi qualcosa.';
      const id = ++nextTurn;
      const words = `Hai scritto: ${text}`.split(' ');
      words.forEach((word, i) => setTimeout(() => {
        emitLocal('wisp://chat-delta', { id, delta: (i ? ' ' : '') + word });
      }, 80 * (i + 1)));
      setTimeout(() => emitLocal('wisp://chat-done', {
        id, text: words.join(' '), error: null, copy: null,
      }), 80 * (words.length + 1));
      return id;
    },
    chat_cancel: () => null,
    chat_close: () => null,
    chat_resize: () => null,
    chat_detach: () => null,
    chat_attach: () => ({
      name: String(args.path ?? '').split(/[\\/]/).pop(), pages: 2, chars: 4200, truncated: false, image_text: null,
    }),
    chat_open_hit: () => null,
    chat_reveal_hit: () => null,
    chat_undo_hit: () => null,
  }[name];
  if (!reply) throw `Comando non disponibile nel browser: ${name}`;
  return reply();
}

async function command(name, args = {}) {
  if (inShell) return callCommand(name, args);
  return simulate(name, args);
}

export const chatSend = (text) => command('chat_send', { text });
export const chatClose = () => command('chat_close', {});
export const chatAttach = (path) => command('chat_attach', { path });
export const chatDetach = () => command('chat_detach', {});
export const chatResize = (height) => command('chat_resize', { height });
export const chatCancel = () => command('chat_cancel', {});
export const chatOpenHit = (kind, id) => command('chat_open_hit', { kind, id });
export const chatRevealHit = (kind, id) => command('chat_reveal_hit', { kind, id });
export const chatUndoHit = (kind, id) => command('chat_undo_hit', { kind, id });

export const onChatDelta = (handler) => onEvent('wisp://chat-delta', handler);
export const onChatDone = (handler) => onEvent('wisp://chat-done', handler);
export const onChatResults = (handler) => onEvent('wisp://chat-results', handler);
