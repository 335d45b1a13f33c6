// A page for the shell's own tests: it loads the shared modules and records
// what reaches it, so the tests can drive it from the native side.
import * as ipc from '../../../frontend/common/ipc.js';
import * as dom from '../../../frontend/common/dom.js';
import * as icons from '../../../frontend/common/icons.js';
import { getCurrentWindow } from '../../../frontend/common/window.js';
import { getCurrentWebview } from '../../../frontend/common/webview.js';

const received = [];
const drags = [];
const dropCalls = [];

async function listenToDrops() {
  await getCurrentWebview().onDragDropEvent(async (event) => {
    drags.push(event);
    if (event.type !== 'drop') return;
    try {
      dropCalls.push({ ok: await ipc.dropFiles(event.paths) });
    } catch (e) {
      dropCalls.push({ err: e });
    }
  });
}

// "#blank": a page that shows nothing until the test says so.
if (location.hash === '#blank') document.getElementById('app').hidden = true;

// "#late-drops": a page still starting, that listens to drops only when the
// test says so.
if (location.hash !== '#late-drops') await listenToDrops();

window.shellTest = {
  ipc, dom, icons,
  win: getCurrentWindow(),
  received, drags, dropCalls, listenToDrops,
  async follow(name) {
    const stop = await ipc.onEvent(name, (payload) => received.push({ name, payload }));
    window.shellTest.stops[name] = stop;
  },
  stops: {},
  async call(name, args) {
    try {
      return { ok: await ipc.callCommand(name, args) };
    } catch (e) {
      return { err: e };
    }
  },
};
window.shellTestReady = true;
