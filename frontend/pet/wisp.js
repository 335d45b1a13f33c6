// The pet page: the controller with the real bridge, the rig and the sounds.
import { dropFiles, getWispState, inShell, loadSkin, logLine, onEvent, skinDrawn, tr, wispInput } from '../common/ipc.js';
import { getCurrentWindow } from '../common/window.js';
import { getCurrentWebview } from '../common/webview.js';
import { buildSkin } from './wisp-skin.js';
import { PetRig } from './wisp-rig.js';
import { playSound, unlockAudio } from './sounds.js';
import { startWisp } from './wisp-controller.js';

const app = document.getElementById('app');
const stage = document.getElementById('stage');
const unavailable = tr('Zirla non disponibile', 'Wisp not available');

try {
  await startWisp({
    app,
    stage,
    win: window,
    bridge: {
      loadSkin,
      skinDrawn,
      getWispState,
      wispInput,
      dropFiles,
      log: logLine,
      listen: onEvent,
      startDragging: () => getCurrentWindow().startDragging(),
    },
    buildSkin,
    makeRig: (where, skin, onDone) => new PetRig(where, skin, onDone),
    playSound,
    unlockAudio,
    unavailableText: unavailable,
    inShell,
    onDragDrop: (handler) => getCurrentWebview().onDragDropEvent(handler),
  });
} catch (e) {
  console.error(e);
  stage.replaceChildren();
  stage.classList.add('wisp-error');
  stage.textContent = typeof e === 'string' ? e : (e instanceof Error && e.message) || unavailable;
}
