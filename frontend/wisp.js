// The pet page. Its drawing, gestures and sounds come with the pet; until
// then the page only settles its language and hands dropped files over.
import { dropFiles, logLine } from './ipc.js';
import './window.js';
import { getCurrentWebview } from './webview.js';

await getCurrentWebview().onDragDropEvent((event) => {
  if (event.type !== 'drop' || event.paths.length === 0) return;
  dropFiles(event.paths).catch((e) => logLine(`file rifiutati: ${e}`));
});
