// The page's own window, through the shell. Only what the window's grants
// allow succeeds: the pet and the preview may start a window drag, the bubble
// may let clicks through; showing, hiding, moving, resizing and closing
// windows is the native side's business and is refused to every page.

const shell = window.__NORVIK_SHELL__;

function call(cmd, args = {}) {
  if (!shell) return Promise.reject(`Comando non disponibile nel browser: ${cmd}`);
  return shell.invoke(cmd, args);
}

const currentWindow = Object.freeze({
  startDragging: () => call('shell:window|start_dragging'),
  setIgnoreCursorEvents: (ignore) => call('shell:window|set_ignore_cursor_events', { ignore }),
  show: () => call('shell:window|show'),
  hide: () => call('shell:window|hide'),
  close: () => call('shell:window|close'),
  setSize: (width, height) => call('shell:window|set_size', { width, height }),
  setPosition: (x, y) => call('shell:window|set_position', { x, y }),
  toggleMaximize: () => call('shell:window|toggle_maximize'),
  minimize: () => call('shell:window|minimize'),
  setFocus: () => call('shell:window|set_focus'),
});

export function getCurrentWindow() {
  return currentWindow;
}

// Elements marked with data-shell-drag-region move the window when pressed
// with the main button; a double click asks to toggle maximisation, which no
// window is granted.
function inDragRegion(target) {
  const region = target instanceof Element ? target.closest('[data-shell-drag-region]') : null;
  if (!region) return false;
  return !target.closest('button, a, input, select, textarea, [data-shell-no-drag]');
}

document.addEventListener('mousedown', (e) => {
  if (e.button !== 0 || e.detail > 1 || !inDragRegion(e.target)) return;
  currentWindow.startDragging().catch(() => {});
});
document.addEventListener('dblclick', (e) => {
  if (e.button !== 0 || !inDragRegion(e.target)) return;
  currentWindow.toggleMaximize().catch(() => {});
});
