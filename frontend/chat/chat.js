// The chat bar page: the request field, and above it a panel with what comes
// with an answer (result cards, the search's progress, a note, a ready text),
// the attached document and short alerts. The answer itself is spoken in the
// speech bubble. Native strings reach the page as text only.
import { followLanguage, formatDate, inShell, isEnglish, tr } from '../common/ipc.js';
import {
  chatAttach, chatCancel, chatClose, chatDetach, chatOpenHit, chatResize, chatRevealHit, chatSend, chatUndoHit,
  onChatDone, onChatResults,
} from './chat-ipc.js';
import { el, errorText } from '../common/dom.js';
import { iconElement, uiIcons } from '../common/icons.js';
import { getCurrentWebview } from '../common/webview.js';

export const BAR_HEIGHT = 56;
export const ROOM_ABOVE = 6;
export const MAX_PANEL = 314;
export const FIELD_LIMIT = 6000;
export const ALERT_MS = 6000;
export const CLOSE_IDLE_MS = 60000;
export const CLOSE_MS = 20000;
export const READING_GRACE_MS = 60000;
export const COPIED_MS = 1500;
const PICTURE = /\.(png|jpe?g|bmp|tiff?|heic|heif)$/i;

const T = {
  title: tr('Norvik – chat', 'Norvik – chat'),
  placeholder: tr('Scrivi una richiesta (prova «aiuto»)', 'Type a request (“help” for examples)'),
  placeholderDoc: tr('Fai una domanda sul documento…', 'Ask a question about the document…'),
  results: tr('Risultati della zirla', "The wisp's results"),
  removeDoc: tr('Togli il documento', 'Remove the document'),
  searching: tr('Cerco nelle cartelle…', 'Searching the folders…'),
  stop: tr('Interrompi', 'Stop'),
  message: tr('Messaggio per la zirla', 'Message for the wisp'),
  closeChat: tr('Chiudi la chat', 'Close the chat'),
  closeTitle: tr('Chiudi (Esc)', 'Close (Esc)'),
  readingDoc: tr('Leggo il documento…', 'Reading the document…'),
  readingImage: tr("Leggo il testo dell'immagine…", 'Reading the text in the image…'),
  modified: (date) => tr(`modificato il ${date}`, `modified on ${date}`),
  open: tr('Apri', 'Open'),
  openLabel: (title) => tr(`Apri ${title}`, `Open ${title}`),
  reveal: tr('Mostra nella cartella', 'Show in folder'),
  revealLabel: (title) => tr(`Mostra ${title} nella cartella`, `Show ${title} in its folder`),
  undo: tr('Annulla', 'Undo'),
  undoLabel: (title) => tr(`Annulla: ${title}`, `Undo: ${title}`),
  noteDeleted: tr('Nota eliminata.', 'Note deleted.'),
  reminderDeleted: tr('Scadenza eliminata.', 'Reminder deleted.'),
  copyFailed: tr('Copia non riuscita: seleziona il testo e copialo a mano.',
    "Couldn't copy: select the text and copy it manually."),
  copy: tr('Copia', 'Copy'),
  copied: tr('Copiato', 'Copied'),
  textCopied: tr('Testo copiato.', 'Text copied.'),
  imageText: tr("Testo letto dall'immagine", 'Text read from the image'),
  readyText: tr('Testo pronto', 'Ready text'),
  aiGenerated: tr('Testo generato con IA: rileggilo prima di usarlo.',
    'AI-generated text: read it through before using it.'),
  pages: (n) => (n === 1 ? tr('1 pagina', '1 page') : tr(`${n} pagine`, `${n} pages`)),
  textFromImage: tr("testo dall'immagine", 'text from the image'),
  longStart: (meta) => tr(`${meta} · lungo, leggo l'inizio`, `${meta} · long, reading the start`),
  stillReading: tr('Sto ancora leggendo il documento di prima.', "I'm still reading the previous document."),
  oneAtATime: tr('Ne leggo uno alla volta: ho preso il primo.', 'I read one at a time: I took the first.'),
  textReadFrom: (name) => tr(`Testo letto da ${name}`, `Text read from ${name}`),
  docReady: (name) => tr(`Documento pronto: ${name}`, `Document ready: ${name}`),
  dropHere: tr("Lascia qui il documento o l'immagine", 'Drop the document or image here'),
};

const QUICK = [
  [tr('Riassumi', 'Summarize'), tr('Riassumi il documento', 'Summarize the document')],
  [tr('Traduci in inglese', 'Translate into English'), tr('Traducilo in inglese', 'Translate it into English')],
  [tr('Che scadenze ci sono?', 'Any deadlines?'),
    tr('Che scadenze ci sono nel documento?', 'What are the deadlines in the document?')],
];

const DOC_ICON = '<svg class="ico" width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="currentColor" ' +
  'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">' +
  '<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/><path d="M9 12h6M9 16h4"/></svg>';

const root = document.getElementById('app');
if (!root) throw new Error('Radice #app mancante');
document.title = T.title;
followLanguage();

function firstState() {
  return {
    lastSent: '',
    currentTurn: 0,
    highestDone: 0,
    firstAccepted: 0,
    hasDocument: false,
    reading: false,
    readingPlaceholder: T.readingDoc,
    graceEnd: 0,
    closeTimer: null,
    alertTimer: null,
    lastHeight: BAR_HEIGHT,
    cards: new Map(),
    // Raised by each reset: an answer that comes back after it belongs to
    // the bar as it was.
    opening: 0,
    // Closed and kept hidden until the next opening gives it the focus.
    putAside: false,
  };
}

const state = firstState();

// ---- Structure ----

function copyBox(title, withNote) {
  const text = el('div', { class: 'copy-text', tabindex: '0' });
  const button = el('button', { type: 'button' }, T.copy);
  const box = el('section', { class: 'copy-box', hidden: true },
    el('div', { class: 'copy-head' }, el('span', {}, title), button), text,
    withNote ? el('div', { class: 'ai-note' }, T.aiGenerated) : null);
  button.addEventListener('click', () => copyText(text.textContent, button));
  return {
    box,
    show(value) {
      text.textContent = value;
      text.scrollTop = 0;
      box.hidden = false;
      computeHeight();
    },
    hide() {
      text.textContent = '';
      box.hidden = true;
      computeHeight();
    },
  };
}

const attachName = el('div', { class: 'attach-name' });
const attachMeta = el('div', { class: 'attach-meta' });
const removeButton = el('button', { type: 'button', class: 'icon-button', 'aria-label': T.removeDoc, title: T.removeDoc },
  iconElement(uiIcons.close));
const quickRow = el('div', { class: 'quick' });
const attachBox = el('section', { class: 'attach', hidden: true },
  el('span', { class: 'doc-icon' }, iconElement(DOC_ICON)), attachName, removeButton, attachMeta, quickRow);
const cardList = el('ul', { class: 'cards', role: 'list' });
const stopButton = el('button', { type: 'button' }, T.stop);
const searchingRow = el('div', { class: 'searching', hidden: true }, el('span', { class: 'spinner' }),
  el('span', {}, T.searching), stopButton);
const noteLine = el('div', { class: 'note-line', hidden: true });
const imageBox = copyBox(T.imageText, false);
const readyBox = copyBox(T.readyText, true);
const alertLine = el('div', { class: 'alert', role: 'alert', hidden: true });
const panel = el('section', { class: 'panel', 'aria-label': T.results, hidden: true },
  attachBox, cardList, searchingRow, noteLine, imageBox.box, readyBox.box, alertLine);

const field = el('input', {
  type: 'text', maxlength: String(FIELD_LIMIT), autocomplete: 'off', spellcheck: 'true', enterkeyhint: 'send',
  'aria-label': T.message, placeholder: T.placeholder,
});
const typing = el('span', { class: 'typing', 'aria-hidden': 'true' }, el('span'), el('span'), el('span'));
const closeButton = el('button', { type: 'button', class: 'icon-button', 'aria-label': T.closeChat, title: T.closeTitle },
  iconElement(uiIcons.close));
const status = el('div', { class: 'visually-hidden', role: 'status', 'aria-live': 'polite' });
const bar = el('div', { class: 'bar' }, field, typing, closeButton);
root.append(panel, el('div', { class: 'bar-area' }, bar), status);

for (const [label, request] of QUICK) {
  const b = el('button', { type: 'button' }, label);
  b.addEventListener('click', () => send(request));
  quickRow.append(b);
}

// ---- Height ----

function panelHidden() {
  return attachBox.hidden && searchingRow.hidden && noteLine.hidden && imageBox.box.hidden && readyBox.box.hidden &&
    alertLine.hidden && cardList.childElementCount === 0;
}

export function computeHeight() {
  const hidden = panelHidden();
  panel.hidden = hidden;
  const height = hidden ? BAR_HEIGHT : Math.ceil(panel.getBoundingClientRect().height) + ROOM_ABOVE + BAR_HEIGHT;
  if (height === state.lastHeight) return;
  state.lastHeight = height;
  chatResize(height).catch(() => {});
}

new ResizeObserver(() => computeHeight()).observe(panel);

// ---- Writing state, alerts, status ----

function setWriting(on) {
  bar.classList.toggle('writing', on);
}

function say(text) {
  status.textContent = text;
}

function showAlert(text) {
  clearTimeout(state.alertTimer);
  alertLine.textContent = text;
  alertLine.hidden = false;
  computeHeight();
  state.alertTimer = setTimeout(() => {
    alertLine.hidden = true;
    alertLine.textContent = '';
    computeHeight();
  }, ALERT_MS);
}

function normalPlaceholder() {
  return state.hasDocument ? T.placeholderDoc : T.placeholder;
}

// ---- Sending ----

function clearTurn() {
  cardList.replaceChildren();
  state.cards.clear();
  searchingRow.hidden = true;
  noteLine.hidden = true;
  noteLine.textContent = '';
  readyBox.hide();
  computeHeight();
}

async function send(raw) {
  const text = String(raw).trim();
  if (!text) return;
  state.lastSent = text;
  state.firstAccepted = state.currentTurn + 1;
  clearTurn();
  setWriting(true);
  const opening = state.opening;
  try {
    const id = await chatSend(text);
    if (opening !== state.opening) return;
    state.currentTurn = id;
    state.firstAccepted = id;
    if (state.highestDone >= id) setWriting(false);
  } catch (e) {
    if (opening !== state.opening) return;
    setWriting(false);
    showAlert(errorText(e, ''));
  }
}

// ---- Cards ----

function keyOf(hit) {
  return `${hit.kind}:${hit.id}`;
}

function cardDate(hit) {
  if (hit.kind === 'reminder' || typeof hit.date !== 'string') return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(hit.date);
  if (!m) return '';
  const formatted = formatDate(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return hit.kind === 'file' ? T.modified(formatted) : formatted;
}

function actionButton(label, aria, run, after) {
  const b = el('button', { type: 'button', 'aria-label': aria }, label);
  b.addEventListener('click', async () => {
    b.disabled = true;
    b.classList.add('running');
    try {
      await run();
      after?.();
    } catch (e) {
      showAlert(errorText(e, ''));
    } finally {
      b.disabled = false;
      b.classList.remove('running');
      if (!b.isConnected || document.activeElement === document.body) field.focus();
    }
  });
  return b;
}

function buildCard(hit) {
  const title = String(hit.title ?? '');
  const meta = [String(hit.detail ?? ''), cardDate(hit)].filter(Boolean).join(' · ');
  const metaLine = el('div', { class: 'card-meta', title: meta }, meta);
  const item = el('li', { class: `card ${hit.kind}` }, el('div', { class: 'card-title', title }, title), metaLine);
  const actions = el('div', { class: 'card-actions' });
  if (hit.kind === 'document' || hit.kind === 'file') {
    actions.append(
      actionButton(T.open, T.openLabel(title), () => chatOpenHit(hit.kind, hit.id)),
      actionButton(T.reveal, T.revealLabel(title), () => chatRevealHit(hit.kind, hit.id)));
  } else {
    actions.append(actionButton(T.undo, T.undoLabel(title), () => chatUndoHit(hit.kind, hit.id), () => {
      const text = hit.kind === 'note' ? T.noteDeleted : T.reminderDeleted;
      item.classList.add('undone');
      actions.remove();
      metaLine.textContent = text;
      metaLine.title = text;
      say(text);
      field.focus();
    }));
  }
  item.append(actions);
  return item;
}

function showResults(payload) {
  if (!payload || typeof payload.id !== 'number' || payload.id < state.firstAccepted) return;
  const focused = document.activeElement;
  const hits = Array.isArray(payload.hits) ? payload.hits : [];
  const keys = new Set();
  const ordered = [];
  for (const hit of hits) {
    const key = keyOf(hit);
    keys.add(key);
    let node = state.cards.get(key);
    if (!node) {
      node = buildCard(hit);
      state.cards.set(key, node);
    }
    ordered.push(node);
  }
  for (const [key, node] of state.cards) {
    if (!keys.has(key)) {
      node.remove();
      state.cards.delete(key);
    }
  }
  ordered.forEach((node, i) => {
    if (cardList.children[i] !== node) cardList.insertBefore(node, cardList.children[i] ?? null);
  });
  if (focused && focused !== document.activeElement && focused.isConnected) focused.focus();
  searchingRow.hidden = payload.searching !== true;
  const note = typeof payload.note === 'string' ? payload.note : '';
  noteLine.textContent = note;
  noteLine.hidden = note === '';
  computeHeight();
}

function endTurn(payload) {
  if (!payload || typeof payload.id !== 'number') return;
  state.highestDone = Math.max(state.highestDone, payload.id);
  if (payload.id >= state.currentTurn) setWriting(false);
  if (payload.id < state.firstAccepted) return;
  searchingRow.hidden = true;
  if (typeof payload.copy === 'string' && payload.copy !== '') readyBox.show(payload.copy);
  computeHeight();
  say(typeof payload.error === 'string' ? payload.error : String(payload.text ?? ''));
}

// ---- Copy ----

async function copyText(text, button) {
  let copied = false;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    const area = el('textarea', { readonly: true, class: 'visually-hidden' });
    area.value = text;
    document.body.append(area);
    area.select();
    try {
      copied = document.execCommand('copy');
    } catch {
      copied = false;
    }
    area.remove();
  }
  if (!copied) {
    showAlert(T.copyFailed);
    return;
  }
  button.textContent = T.copied;
  setTimeout(() => { button.textContent = T.copy; }, COPIED_MS);
  say(T.textCopied);
}

// ---- Attachments ----

function showDocument(doc) {
  state.hasDocument = true;
  const name = String(doc.name ?? '');
  attachName.textContent = name;
  attachName.title = name;
  const picture = typeof doc.image_text === 'string';
  let meta = picture ? T.textFromImage : T.pages(Number(doc.pages) || 0);
  if (doc.truncated === true) meta = T.longStart(meta);
  attachMeta.textContent = meta;
  attachBox.hidden = false;
  if (picture) imageBox.show(doc.image_text); else imageBox.hide();
  field.placeholder = T.placeholderDoc;
  computeHeight();
}

removeButton.addEventListener('click', () => {
  state.hasDocument = false;
  attachBox.hidden = true;
  imageBox.hide();
  field.placeholder = T.placeholder;
  computeHeight();
  chatDetach().catch((e) => showAlert(errorText(e, '')));
});

async function attach(paths) {
  if (!paths.length) return;
  if (state.reading) {
    showAlert(T.stillReading);
    return;
  }
  const [path] = paths;
  state.reading = true;
  state.graceEnd = Date.now() + READING_GRACE_MS;
  setWriting(true);
  state.readingPlaceholder = PICTURE.test(path) ? T.readingImage : T.readingDoc;
  field.placeholder = state.readingPlaceholder;
  say(state.readingPlaceholder);
  const opening = state.opening;
  try {
    const doc = await chatAttach(path);
    if (opening !== state.opening) return;
    state.graceEnd = Date.now() + READING_GRACE_MS;
    showDocument(doc);
    if (paths.length > 1) showAlert(T.oneAtATime);
    const name = String(doc.name ?? '');
    say(typeof doc.image_text === 'string' ? T.textReadFrom(name) : T.docReady(name));
    field.focus();
  } catch (e) {
    if (opening !== state.opening) return;
    field.placeholder = normalPlaceholder();
    showAlert(errorText(e, ''));
  } finally {
    if (opening === state.opening) {
      state.reading = false;
      state.readingPlaceholder = T.readingDoc;
      if (state.highestDone >= state.currentTurn) setWriting(false);
    }
  }
}

getCurrentWebview().onDragDropEvent((event) => {
  if (event.type === 'enter' || event.type === 'over') {
    bar.classList.add('dropping');
    field.placeholder = T.dropHere;
    return;
  }
  bar.classList.remove('dropping');
  field.placeholder = state.reading ? state.readingPlaceholder : normalPlaceholder();
  if (event.type === 'drop') attach(event.paths.map(String));
});

// ---- Focus, closing, keyboard ----

function close() {
  clearTimeout(state.closeTimer);
  state.closeTimer = null;
  chatClose().catch(() => {});
}

function armClose() {
  clearTimeout(state.closeTimer);
  if (state.putAside) return;
  const idle = state.currentTurn === 0 && !state.hasDocument;
  state.closeTimer = setTimeout(() => {
    const busy = bar.classList.contains('writing') || state.reading || Date.now() < state.graceEnd;
    if (busy) armClose(); else close();
  }, idle ? CLOSE_IDLE_MS : CLOSE_MS);
}

window.addEventListener('focus', () => {
  state.putAside = false;
  clearTimeout(state.closeTimer);
  state.closeTimer = null;
  field.focus();
});
window.addEventListener('blur', armClose);

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && !e.isComposing) {
    e.preventDefault();
    close();
  }
});

field.addEventListener('keydown', (e) => {
  if (e.isComposing) return;
  if (e.key === 'Enter') {
    e.preventDefault();
    const text = field.value;
    field.value = '';
    send(text);
  } else if (e.key === 'ArrowUp' && state.lastSent && field.value !== state.lastSent) {
    e.preventDefault();
    field.value = state.lastSent;
    field.setSelectionRange(field.value.length, field.value.length);
  }
});

// A press on a button never takes the focus from the field.
root.addEventListener('mousedown', (e) => {
  if (e.target instanceof Element && e.target.closest('button')) e.preventDefault();
});

closeButton.addEventListener('click', close);
stopButton.addEventListener('click', () => chatCancel().catch((e) => showAlert(errorText(e, ''))));

onChatResults(showResults);
onChatDone(endTurn);

// The bar closed is kept hidden with this page, for the next opening to
// show at once: the page goes back to how it first was.
window.__chatReset = () => {
  clearTimeout(state.closeTimer);
  clearTimeout(state.alertTimer);
  Object.assign(state, firstState(), { opening: state.opening + 1, putAside: true });
  field.value = '';
  field.placeholder = T.placeholder;
  cardList.replaceChildren();
  attachBox.hidden = true;
  searchingRow.hidden = true;
  noteLine.hidden = true;
  noteLine.textContent = '';
  alertLine.hidden = true;
  alertLine.textContent = '';
  imageBox.hide();
  readyBox.hide();
  bar.classList.remove('writing', 'dropping');
  say('');
};

field.focus();
// A page loaded in a hidden window is kept for the bar's next opening, as
// after a reset; a bar shown without the focus closes when left alone.
if (document.visibilityState === 'hidden') state.putAside = true;
else if (!document.hasFocus()) armClose();
computeHeight();
if (!inShell) window.norvikChat = { state, isEnglish };
