// Building page elements. Text from the native side always goes in as text;
// markup is parsed only from the program's own constant icon strings.

const STRING_ATTRIBUTES = new Set(['spellcheck', 'draggable', 'contenteditable']);

/** Creates an element with attributes and children (texts become text nodes). */
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined) continue;
    if (name.startsWith('aria-') || STRING_ATTRIBUTES.has(name)) {
      node.setAttribute(name, String(value));
    } else if (value === false || value === null) {
      continue;
    } else if (name === 'class') {
      node.className = String(value);
    } else if (value === true) {
      node.setAttribute(name, '');
    } else {
      node.setAttribute(name, String(value));
    }
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false || child === 0 || child === '') continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// What may stand before a path's first separator: nothing (the root), a
// drive, "~", "…", "." or "..".
const PATH_ROOT = /^(?:[A-Za-z]:|~|…|\.{1,2})?[/\\]$/u;

/**
 * A path as text that wraps after its separators rather than inside a name
 * (or at a hyphen in it): each name with its separator kept on one line
 * (class "path-piece"), a line-break opportunity (<wbr>) between them, and
 * none right after the root, where a line would end with a lone "/". A name
 * too long for any line may still break inside a "wrap-path" element.
 * Copying gives the path as it is.
 */
export function pathPieces(path) {
  const pieces = String(path).split(/(?<=[/\\])/);
  if (pieces.length > 1 && PATH_ROOT.test(pieces[0])) pieces.splice(0, 2, pieces[0] + pieces[1]);
  const out = [];
  for (const piece of pieces) {
    if (out.length) out.push(document.createElement('wbr'));
    out.push(piece.length <= 32 ? el('span', { class: 'path-piece' }, piece) : document.createTextNode(piece));
  }
  return out;
}

// A whole path inside a message: from the root ("/", "~/" or a drive) to
// the next space.
const PATH_IN_TEXT = /(?<!\S)(?:~?\/|[A-Za-z]:\\)\S+/gu;

/**
 * A message as nodes for an element: each whole path in it made of
 * pathPieces, so that it wraps after its separators, the rest as text.
 */
export function textWithPaths(text) {
  const message = String(text);
  const out = [];
  let at = 0;
  for (const found of message.matchAll(PATH_IN_TEXT)) {
    if (found.index > at) out.push(document.createTextNode(message.slice(at, found.index)));
    out.push(...pathPieces(found[0]));
    at = found.index + found[0].length;
  }
  if (at < message.length) out.push(document.createTextNode(message.slice(at)));
  return out;
}

/** The text to show for a failed command. */
export function errorText(error, fallback) {
  if (typeof error === 'string') return error;
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}

/** Runs `fn` with the latest arguments `ms` milliseconds after the last call. */
export function debounce(fn, ms) {
  let timer = null;
  return (...args) => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      fn(...args);
    }, ms);
  };
}
