// The page's own web view: the file drag-and-drop notifications. The native
// side has already accepted the paths of a drop when the page hears of it.

const shell = window.__NORVIK_SHELL__;

const KINDS = [
  ['shell://drag-enter', 'enter'],
  ['shell://drag-over', 'over'],
  ['shell://drag-drop', 'drop'],
  ['shell://drag-leave', 'leave'],
];

/**
 * Calls `handler({type, paths, position})` for every drag of files over the
 * page; resolves to the function that stops listening.
 */
async function onDragDropEvent(handler) {
  if (!shell) return () => {};
  const stops = await Promise.all(KINDS.map(([event, type]) =>
    shell.listen(event, (payload) => handler({
      type,
      paths: payload.paths ?? [],
      position: payload.position ?? null,
    }))));
  return () => stops.forEach((stop) => stop());
}

const currentWebview = Object.freeze({ onDragDropEvent });

export function getCurrentWebview() {
  return currentWebview;
}
