// The speech bubble page: the pet's messages in four moods with a typewriter,
// a progress bar, a streamed chat answer read at its own pace, and the hold
// on hover that keeps a long answer up. Every text goes in as text.
import { bubbleHold, inShell, installBrowserDebug, onBubbleHide, onSay, tr } from '../common/ipc.js';
import { getCurrentWindow } from '../common/window.js';
import { onChatDelta, onChatDone } from '../chat/chat-ipc.js';
import { startBubble } from './bubble-view.js';

document.title = tr('Norvik – fumetto', 'Norvik – bubble');
installBrowserDebug();

const root = document.getElementById('app');
if (!root) throw new Error('Radice #app mancante');

const view = startBubble(root, {
  hold: (held) => bubbleHold(held).catch(() => {}),
  clickThrough: inShell
    ? (ignore) => getCurrentWindow().setIgnoreCursorEvents(ignore).catch((e) => console.warn('click-through', e))
    : null,
});
await onSay((p) => view.say(p));
await onBubbleHide(() => view.hide());
await onChatDelta((p) => view.delta(p));
await onChatDone((p) => view.done(p));
