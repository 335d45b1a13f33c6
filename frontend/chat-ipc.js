// The chat's shared page module: the streamed answer's events, which the
// speech bubble shows while the model writes. The chat bar adds its own
// commands here.
// The events go through the shared bridge, so outside the shell its
// stand-in bus drives them.
import { onEvent } from './ipc.js';

/** `wisp://chat-delta` {id, delta}: the next piece of the answer of turn `id`. */
export const onChatDelta = (h) => onEvent('wisp://chat-delta', h);
/** `wisp://chat-done` {id, text, error, copy}: the answer of turn `id` is complete. */
export const onChatDone = (h) => onEvent('wisp://chat-done', h);
/** `wisp://chat-results` {id, …}: the hits of a search turn, for the chat bar. */
export const onChatResults = (h) => onEvent('wisp://chat-results', h);
