// The settings page's frame: the page state, the save queue with its
// debounce and flush, the merge of values changed outside the page, the
// status line, the confirmation dialog and the control builders the tabs use.
import { callCommand, tr } from '../common/ipc.js';
import { debounce, el, errorText } from '../common/dom.js';
import { iconElement, uiIcons } from '../common/icons.js';
import { normalizeTime, timeInput } from '../common/time-field.js';

export const T = {
  notSaved: (reason) => tr(`Non salvato: ${reason}`, `Not saved: ${reason}`),
  saving: tr('Salvataggio…', 'Saving…'),
  saved: tr('Salvato.', 'Saved.'),
  unknownError: tr('errore sconosciuto', 'unknown error'),
  unreadable: tr('le impostazioni contengono un valore che non riesco a leggere.', "the settings hold a value I can't read."),
  no: tr('No', 'No'),
  browse: tr('Sfoglia…', 'Browse…'),
  browseLabel: (what) => tr(`Sfoglia: scegli ${what}`, `Browse: choose ${what}`),
  browseFailed: tr('Impossibile aprire la scelta della cartella.', "Can't open the folder picker."),
  timeMissing: (label) => tr(`${label}: scrivi un orario.`, `${label}: enter a time.`),
  minutesRange: (min, max) => tr(`Scrivi un numero di minuti da ${min} a ${max}.`,
    `Enter a number of minutes from ${min} to ${max}.`),
  rangeError: (name, min, max) => tr(`${name} vanno da ${min} a ${max}.`, `${name} go from ${min} to ${max}.`),
  unavailable: tr('Questa parte delle impostazioni non è disponibile.', "This part of the settings isn't available."),
  failed: tr('Operazione non riuscita.', 'The operation failed.'),
  autosave: tr('Le modifiche si salvano da sole.', 'Changes are saved automatically.'),
};

const deepCopy = (value) => JSON.parse(JSON.stringify(value));

/** The one page state; the tabs read and write it through the frame. */
export const state = {
  view: null,
  work: null,
  saved: null,
  moveConfirmed: false,
  invalid: new Map(),
  refreshers: [],
  afterSave: [],
  chain: Promise.resolve(),
  editPending: false,
};

let idCounter = 0;
/** A page-wide unique id: the prefix, a hyphen and a number. */
export function nextId(prefix) {
  idCounter += 1;
  return `${prefix}-${idCounter}`;
}

// ---- Status line ----

const statusLine = el('p', { class: 'status muted', role: 'status', 'aria-live': 'polite' }, T.autosave);

export function statusElement() {
  return statusLine;
}

/** Shows a status of kind "ok", "err" or "busy". */
export function showStatus(text, kind) {
  statusLine.replaceChildren();
  statusLine.className = `status status-${kind}`;
  if (kind === 'ok') statusLine.append(iconElement(uiIcons.check));
  if (kind === 'err') statusLine.append(iconElement(uiIcons.warn));
  statusLine.append(el('span', {}, text));
}

// ---- Saving ----

export function setInvalid(key, message) {
  if (message) state.invalid.set(key, message);
  else state.invalid.delete(key);
}

export function onRefresh(fn) {
  state.refreshers.push(fn);
}

export function onAfterSave(fn) {
  state.afterSave.push(fn);
}

/** Keeps `dnd` and `watch.enabled` current unless the user just changed them here. */
export async function mergeOutside() {
  if (!state.view || !state.saved) return;
  let fresh;
  try {
    fresh = await callCommand('get_settings');
  } catch {
    return;
  }
  if (!state.view || !state.saved || !state.work) return;
  const values = fresh.values;
  if (state.work.dnd === state.saved.dnd) state.work.dnd = values.dnd;
  state.saved.dnd = values.dnd;
  if (state.work.watch.enabled === state.saved.watch.enabled) state.work.watch.enabled = values.watch.enabled;
  state.saved.watch.enabled = values.watch.enabled;
  for (const refresh of state.refreshers) refresh();
}

async function runSave() {
  if (!state.work) return false;
  if (state.invalid.size > 0) {
    showStatus(T.notSaved(state.invalid.values().next().value), 'err');
    return false;
  }
  showStatus(T.saving, 'busy');
  await mergeOutside();
  // A commit right after the debounce fired (or a switch put back) leaves
  // nothing new: the native side is not asked to write the same values again.
  if (!state.moveConfirmed && JSON.stringify(state.work) === JSON.stringify(state.saved)) {
    showStatus(T.saved, 'ok');
    return true;
  }
  const sent = deepCopy(state.work);
  try {
    const view = await callCommand('save_settings', { values: sent, moveConfirmed: state.moveConfirmed });
    state.view = view;
    state.saved = deepCopy(view.values);
    if (sent.move_files) state.moveConfirmed = false;
    showStatus(T.saved, 'ok');
    for (const hook of state.afterSave) hook();
    return true;
  } catch (e) {
    showStatus(T.notSaved(refusalText(e)), 'err');
    return false;
  }
}

// The bridge refuses a value it cannot read in its own English words
// ("invalid args `values` for command …"): they are for the log, not for the
// user, who reads that the save failed in the page's language.
function refusalText(error) {
  const text = errorText(error, T.unknownError) || T.unknownError;
  if (!text.startsWith('invalid args `')) return text;
  console.warn('save_settings', text);
  return T.unreadable;
}

/** Queues a save after the previous one has settled; resolves to true when saved. */
export function queueSave() {
  const run = state.chain.then(runSave, runSave);
  state.chain = run.catch(() => false);
  return run;
}

const debounced = debounce(() => {
  if (!state.editPending) return;
  state.editPending = false;
  queueSave();
}, 900);

/** A text edit went into the working copy: it is saved 900 ms after the last one. */
export function markEdit() {
  state.editPending = true;
  debounced();
}

/**
 * Saves a pending text edit at once. Resolves once every queued save has
 * settled: the native side closes the window when this answers, and a save
 * queued just before (a committed field, a switch) must have left by then.
 */
export function flush() {
  if (!state.editPending) return state.chain.then(() => true);
  state.editPending = false;
  return queueSave();
}

export function resetForView(view) {
  state.view = view;
  state.work = deepCopy(view.values);
  state.saved = deepCopy(view.values);
  state.afterSave = [];
  state.refreshers = [];
  state.invalid = new Map();
}

// ---- Confirmation dialog ----

const dialog = el('dialog', { class: 'confirm', 'aria-labelledby': 'confirm-title', 'aria-describedby': 'confirm-text' });
const dialogTitle = el('h2', { id: 'confirm-title' });
const dialogText = el('div', { id: 'confirm-text' });
const refuseButton = el('button', { type: 'button', class: 'btn' });
const confirmButton = el('button', { type: 'button', class: 'btn primary' });
dialog.append(dialogTitle, dialogText, el('div', { class: 'dialog-actions' }, refuseButton, confirmButton));
let answerDialog = null;
refuseButton.addEventListener('click', () => dialog.close('no'));
confirmButton.addEventListener('click', () => dialog.close('yes'));
dialog.addEventListener('cancel', () => { dialog.returnValue = 'no'; });
dialog.addEventListener('close', () => {
  const answer = answerDialog;
  answerDialog = null;
  if (answer) answer(dialog.returnValue === 'yes');
});

export function dialogElement() {
  return dialog;
}

export function dialogOpen() {
  return dialog.open;
}

/** Asks for a confirmation; resolves true only through the confirm button. */
export function confirmAction({ title, paragraphs, confirm, refuse = T.no, danger = false }) {
  const back = document.activeElement;
  dialogTitle.textContent = title;
  dialogText.replaceChildren(...paragraphs.map((p) => el('p', {}, p)));
  confirmButton.textContent = confirm;
  confirmButton.className = danger ? 'btn danger' : 'btn primary';
  refuseButton.textContent = refuse;
  dialog.returnValue = '';
  return new Promise((resolve) => {
    answerDialog = (yes) => {
      if (back && typeof back.focus === 'function') back.focus();
      resolve(yes);
    };
    dialog.showModal();
    refuseButton.focus();
  });
}

// ---- Builders ----

export function group(title, ...children) {
  const id = nextId('group');
  return el('section', { class: 'group', 'aria-labelledby': id }, el('h3', { id }, title), ...children);
}

export function note(text, kind = 'info', extra = {}) {
  return el('p', { class: `note note-${kind}`, ...extra }, text);
}

export function description(text, id) {
  return el('p', { class: 'desc', id }, text);
}

/**
 * A labelled switch. `onToggle(checked)` may return false (or a promise of
 * false) to put the switch back.
 */
export function switchRow({ label, desc, checked, disabled = false, onToggle }) {
  const labelId = nextId('label');
  const descId = nextId('desc');
  const input = el('input', {
    type: 'checkbox', role: 'switch', class: 'switch', 'aria-labelledby': labelId,
    'aria-describedby': desc ? descId : undefined, disabled,
  });
  input.checked = Boolean(checked);
  input.addEventListener('change', async () => {
    const wanted = input.checked;
    input.disabled = true;
    let ok = true;
    try {
      ok = (await onToggle(wanted)) !== false;
    } catch {
      ok = false;
    }
    if (!ok) input.checked = !wanted;
    input.disabled = false;
    input.focus();
  });
  const row = el('div', { class: 'row' },
    el('div', { class: 'row-text' }, el('label', { id: labelId, class: 'row-label' }, label),
      desc ? description(desc, descId) : null),
    el('div', { class: 'row-control' }, input));
  row.querySelector('label').addEventListener('click', () => { if (!input.disabled) input.click(); });
  return { row, input };
}

/** A drop-down; `onChoose(value)` returns true when the choice stays. */
export function choiceRow({ label, desc, value, options, onChoose }) {
  const selectId = nextId('choice');
  const descId = nextId('desc');
  const select = el('select', { id: selectId, 'aria-describedby': desc ? descId : undefined });
  for (const [v, text] of options) {
    const option = el('option', { value: v }, text);
    if (v === value) option.selected = true;
    select.append(option);
  }
  let remembered = value;
  select.addEventListener('change', async () => {
    const chosen = select.value;
    select.disabled = true;
    let ok = false;
    try {
      ok = (await onChoose(chosen)) !== false;
    } catch {
      ok = false;
    }
    if (ok) remembered = chosen;
    else select.value = remembered;
    select.disabled = false;
    select.focus();
  });
  const row = el('div', { class: 'row' },
    el('div', { class: 'row-text' }, el('label', { for: selectId, class: 'row-label' }, label),
      desc ? description(desc, descId) : null),
    el('div', { class: 'row-control' }, select));
  return { row, select };
}

/** A minutes field with its bounds; an unacceptable text blocks every save. */
export function minutesField({ key, id, label, desc, value, min, max, name, set }) {
  const descId = nextId('desc');
  const input = el('input', {
    id, type: 'number', min: String(min), max: String(max), step: '1', inputmode: 'numeric',
    class: 'minutes', 'aria-describedby': descId,
  });
  input.value = String(value);
  const descEl = description(desc, descId);
  input.addEventListener('change', () => {
    const text = input.value.trim();
    const n = Number(text);
    const ok = text !== '' && /^-?\d+$/.test(text) && n >= min && n <= max;
    if (!ok) {
      input.setAttribute('aria-invalid', 'true');
      input.classList.add('invalid');
      descEl.textContent = T.minutesRange(min, max);
      descEl.classList.add('error');
      setInvalid(key, T.rangeError(name, min, max));
    } else {
      input.removeAttribute('aria-invalid');
      input.classList.remove('invalid');
      descEl.textContent = desc;
      descEl.classList.remove('error');
      setInvalid(key, null);
      set(n);
    }
    queueSave();
  });
  const row = el('div', { class: 'row' },
    el('div', { class: 'row-text' }, el('label', { for: id, class: 'row-label' }, label), descEl),
    el('div', { class: 'row-control' }, input));
  return { row, input };
}

/** A time of day, hh:mm; an unacceptable one blocks every save. */
export function timeField({ key, id, value, set, label }) {
  const input = timeInput({ id, required: true, 'aria-label': label, class: 'time' });
  input.value = value;
  input.addEventListener('change', () => {
    const time = normalizeTime(input.value);
    if (time) {
      input.value = time;
      input.removeAttribute('aria-invalid');
      input.classList.remove('invalid');
      setInvalid(key, null);
      set(time);
    } else {
      input.setAttribute('aria-invalid', 'true');
      input.classList.add('invalid');
      setInvalid(key, T.timeMissing(label));
    }
    queueSave();
  });
  return input;
}

/** The Browse button of a folder field; null when the page may not pick folders. */
export function browseButton(field, what) {
  // The field's line keeps it as wide as its hint (.field-line).
  field.style.setProperty('--hint-chars', String([...field.placeholder].length));
  if (!state.view || !state.view.can_pick_folder) return null;
  const button = el('button', { type: 'button', class: 'btn', 'aria-label': T.browseLabel(what) }, T.browse);
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const path = await callCommand('pick_folder');
      if (typeof path === 'string') {
        field.value = path;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        field.dispatchEvent(new Event('change', { bubbles: true }));
      }
    } catch (e) {
      showStatus(errorText(e, T.browseFailed) || T.browseFailed, 'err');
    }
    button.disabled = false;
    field.focus();
  });
  return button;
}

/** A one-line text field that saves through the debounce and on commit. */
export function textField({ id, value, placeholder, label, maxLength, onInput }) {
  const input = el('input', {
    id, type: 'text', spellcheck: 'false', autocomplete: 'off', placeholder: placeholder ?? undefined,
    maxlength: maxLength ? String(maxLength) : undefined, 'aria-label': label,
  });
  input.value = value ?? '';
  input.addEventListener('input', () => {
    onInput(input.value);
    markEdit();
  });
  input.addEventListener('change', () => {
    state.editPending = false;
    queueSave();
  });
  return input;
}

/** The standard switch handler: write, save, and put back on failure. */
export function bindSwitch(get, set) {
  return async (checked) => {
    const old = get();
    set(checked);
    if (await queueSave()) return true;
    set(old);
    return false;
  };
}

export function unavailableNote() {
  return note(T.unavailable, 'warn');
}
