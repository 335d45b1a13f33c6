// The preview window: the one pending batch, its category, folder and names,
// the details found in each document, the deadlines to keep, confirming and
// cancelling. Every text from the native side goes in as text.
import { cancelBatch, confirmBatch, followLanguage, formatDate, getPendingBatch, isEnglish, previewDestination,
  reclassifyItem } from '../common/ipc.js';
import { debounce, el, errorText, pathPieces } from '../common/dom.js';
import { categoryIcon, iconElement, uiIcons } from '../common/icons.js';
import { TEXTS } from './preview-texts.js';
import { FORBIDDEN, cleanFolderName, dayDistance, formatAmount, readAmount, readDate, splitName } from './preview-rules.js';

const T = TEXTS[isEnglish ? 'en' : 'it'];
const CATEGORIES = [
  ['lavoro', T.catLavoro], ['viaggio', T.catViaggio], ['scuola', T.catScuola],
  ['fatture', T.catFatture], ['personale', T.catPersonale], ['altro', T.catAltro],
];
const isMac = navigator.userAgent.includes('Mac');
const CONFIRM_KEY = { shown: isMac ? '⌘↵' : T.ctrlEnter, aria: isMac ? 'Meta+Enter' : 'Control+Enter' };
const CANCEL_KEY = { shown: 'Esc', aria: 'Escape' };

const root = document.getElementById('app');
if (!root) throw new Error('Radice #app mancante');
document.title = isEnglish ? 'Norvik – preview' : 'Norvik – anteprima';
followLanguage();

const state = {
  phase: 'loading',
  busy: false,
  batch: null,
  edit: null,
  handles: null,
  destRequest: 0,
};

const card = el('div', { class: 'card', tabindex: '-1', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'title' });
root.append(card);

// ---- Small builders ----

// Each icon's markup is parsed once; every row gets a copy of the element.
const parsedIcons = new Map();
function icon(markup) {
  let parsed = parsedIcons.get(markup);
  if (!parsed) {
    parsed = iconElement(markup);
    parsedIcons.set(markup, parsed);
  }
  return parsed.cloneNode(true);
}

function shortcut(button, key) {
  button.title = `${button.textContent.trim()} (${key.shown})`;
  button.setAttribute('aria-keyshortcuts', key.aria);
  return button;
}

function spinner() {
  return el('span', { class: 'spinner', 'aria-hidden': 'true' });
}

function build(view) {
  card.replaceChildren(...[view.head, view.body, view.foot].filter(Boolean));
  state.busy = false;
  card.removeAttribute('aria-busy');
}

function header(title, subtitle, withClose) {
  const head = el('header', { class: 'head', 'data-shell-drag-region': '' },
    el('span', { class: 'mark', 'data-shell-drag-region': '' }, icon(uiIcons.mark)),
    el('div', { class: 'titles', 'data-shell-drag-region': '' },
      el('h1', { id: 'title', 'data-shell-drag-region': '' }, title),
      el('p', { class: 'subtitle', 'data-shell-drag-region': '' }, subtitle)));
  if (withClose) {
    const close = el('button', { type: 'button', class: 'icon-button close', 'aria-label': T.closeEsc, title: T.closeEsc },
      icon(uiIcons.close));
    close.addEventListener('click', cancel);
    head.append(close);
    state.closeButton = close;
  } else {
    state.closeButton = null;
  }
  return head;
}

function primaryButton(label, onClick, key) {
  const b = el('button', { type: 'button', class: 'button primary' }, label);
  b.addEventListener('click', onClick);
  if (key) shortcut(b, key);
  return b;
}

// ---- Loading, empty and error views ----

async function load() {
  state.phase = 'loading';
  build({
    head: header(T.preparing, T.oneMoment, false),
    body: el('section', { class: 'body' }, el('div', { class: 'bar' }), el('div', { class: 'bar' }),
      el('div', { class: 'bar short' })),
  });
  card.setAttribute('aria-busy', 'true');
  let batch;
  try {
    batch = await getPendingBatch();
  } catch (e) {
    showError(errorText(e, T.loadFailed));
    return;
  }
  if (!batch) {
    state.phase = 'empty';
    const close = primaryButton(T.close, cancel, CANCEL_KEY);
    build({ head: header(T.nothingNow, T.noPending, false),
      body: el('section', { class: 'body center' }, el('p', {}, T.dragHint), close) });
    close.focus();
    return;
  }
  state.batch = batch;
  state.edit = {
    category: batch.category,
    folder: String(batch.folder_name ?? ''),
    stems: new Map(),
    exts: new Map(),
    skipped: new Set(batch.items.filter((i) => i.status === 'duplicate').map((i) => i.id)),
    wasDuplicate: new Map(),
    dropDeadline: new Set(),
    reclassifying: new Set(),
    amounts: new Map(),
    dest: { dir: String(batch.destination_dir ?? ''), warning: batch.destination_warning ?? null },
  };
  showEdit();
}

function showError(text) {
  state.phase = 'error';
  const retry = primaryButton(T.retry, load);
  build({ head: header(T.unavailable, T.somethingWrong, true),
    body: el('section', { class: 'body center' }, el('p', { class: 'alert', role: 'alert' }, text), retry) });
  retry.focus();
}

// ---- Derived values ----

function includedItems() {
  return state.batch.items.filter((i) => !state.edit.skipped.has(i.id));
}

function amountText(item) {
  if (state.edit.amounts.has(item.id)) return state.edit.amounts.get(item.id);
  const cents = item.analysis?.importo_centesimi;
  return cents ? formatAmount(cents, isEnglish) : '';
}

function amountOf(item) {
  if (!item.analysis) return { kind: 'none' };
  return readAmount(amountText(item), isEnglish);
}

function eligible(deadline) {
  const date = readDate(deadline.data);
  return date !== null && dayDistance(date) >= 0;
}

function keptDeadlines() {
  const out = [];
  for (const item of includedItems()) {
    (item.analysis?.scadenze ?? []).forEach((d, index) => {
      if (eligible(d) && !state.edit.dropDeadline.has(`${item.id}:${index}`)) out.push({ item_id: item.id, index });
    });
  }
  return out;
}

function stemOf(item) {
  return state.edit.stems.has(item.id) ? state.edit.stems.get(item.id) : splitName(item.proposed_name).stem;
}

function duplicateExplanation(item) {
  const dup = item.duplicate_of;
  if (!dup) return T.alreadyTidied;
  if (dup.document_id === null || dup.document_id === undefined) return T.sameAsOther;
  const where = String(dup.where_label ?? '');
  const at = String(dup.organized_at ?? '');
  if (!at) return T.alreadyTidiedIn(where);
  const date = readDate(at.slice(0, 10));
  let shown = at;
  if (date) {
    if (isEnglish) shown = formatDate(date);
    else {
      const dd = String(date.getDate()).padStart(2, '0');
      const mm = String(date.getMonth() + 1).padStart(2, '0');
      shown = date.getFullYear() === new Date().getFullYear() ? `${dd}/${mm}` : `${dd}/${mm}/${date.getFullYear()}`;
    }
  }
  return T.alreadyTidiedOn(shown, where);
}

// ---- Validity, status line and confirm button ----

function validity() {
  const b = state.batch;
  if (!b || b.items.length === 0) return { ok: false, error: T.noFiles };
  const included = includedItems();
  if (included.length === 0) return { ok: false, error: T.noFilesDup };
  if (state.edit.reclassifying.size > 0) return { ok: false, warning: T.readingAnyway };
  if (!state.edit.folder.trim()) return { ok: false, error: T.nameFolder };
  const badAmount = included.find((i) => amountOf(i).kind === 'invalid');
  if (badAmount) return { ok: false, error: T.badAmount(badAmount.original_name) };
  let forbidden = FORBIDDEN.test(state.edit.folder);
  let same = false;
  const seen = new Set();
  for (const item of included) {
    const stem = stemOf(item).trim();
    if (!stem) return { ok: false, error: T.noName };
    if (FORBIDDEN.test(stem)) forbidden = true;
    const full = `${stem}${splitName(item.proposed_name).ext}`.toLowerCase();
    if (seen.has(full)) same = true;
    seen.add(full);
  }
  if (same) return { ok: true, warning: T.sameNames };
  if (forbidden) return { ok: true, warning: T.illegalChars };
  const cleaned = cleanFolderName(state.edit.folder, T.defaultFolder);
  if (cleaned !== state.edit.folder.trim()) return { ok: true, warning: T.folderWillBe(cleaned) };
  return { ok: true };
}

function summary() {
  const t = includedItems().length;
  const k = keptDeadlines().length;
  const main = state.batch.move_files ? T.summaryMove(t) : T.summaryCopy(t);
  return k > 0 ? `${main} ${T.willRemember(k)}` : main;
}

function setStatus(text, error) {
  const line = state.handles?.status;
  if (!line) return;
  const cls = error ? 'status error' : 'status';
  if (line.textContent !== text || line.className !== cls) {
    line.textContent = text;
    line.className = cls;
  }
}

function markInvalid(field, invalid) {
  if (!field) return;
  field.classList.toggle('invalid', invalid);
  if (invalid) field.setAttribute('aria-invalid', 'true');
  else field.removeAttribute('aria-invalid');
}

function refresh() {
  if (!state.batch || !state.handles) return;
  const v = validity();
  const h = state.handles;
  markInvalid(h.folder, !state.edit.folder.trim());
  for (const item of state.batch.items) {
    markInvalid(h.names.get(item.id), !stemOf(item).trim());
    markInvalid(h.amounts.get(item.id), amountOf(item).kind === 'invalid');
  }
  if (v.error) setStatus(v.error, true);
  else if (v.warning) setStatus(v.warning, false);
  else setStatus(summary(), false);
  if (h.confirm) h.confirm.disabled = !v.ok || state.busy;
}

// ---- Destination ----

function drawDestination(error) {
  const h = state.handles;
  if (!h) return;
  const dir = String(state.edit.dest.dir ?? '');
  const sep = dir.includes('\\') ? '\\' : '/';
  const cut = dir.lastIndexOf(sep);
  h.destLine.replaceChildren(icon(uiIcons.folder), el('span', {}, T.goesTo));
  const path = el('span', { class: 'dest-path' });
  if (cut < 0) path.append(el('b', {}, dir));
  else path.append(el('span', { class: 'dest-parent' }, el('span', {}, dir.slice(0, cut + 1))), el('b', {}, dir.slice(cut + 1) || '…'));
  h.destLine.append(path);
  h.destLine.title = dir;
  h.destLine.classList.remove('stale');
  h.destLine.removeAttribute('aria-busy');
  const warning = state.edit.dest.warning;
  h.destMessage.hidden = !error && !warning;
  h.destMessage.className = error ? 'dest-message error' : 'dest-message warning';
  h.destMessage.textContent = error ?? warning ?? '';
}

const askDestination = debounce(async () => {
  if (!state.batch || state.phase !== 'edit') return;
  const request = ++state.destRequest;
  const folder = state.edit.folder.trim();
  if (!folder) {
    drawDestination(null);
    return;
  }
  try {
    const dest = await previewDestination(state.batch.id, state.edit.category, folder);
    if (request !== state.destRequest || state.phase !== 'edit') return;
    state.edit.dest = { dir: String(dest?.dir ?? ''), warning: dest?.warning ?? null };
    drawDestination(null);
  } catch (e) {
    if (request !== state.destRequest || state.phase !== 'edit') return;
    drawDestination(T.destFailed(errorText(e, T.unknownError)));
  }
}, 250);

function refreshDestination() {
  const line = state.handles?.destLine;
  if (line) {
    line.classList.add('stale');
    line.setAttribute('aria-busy', 'true');
  }
  askDestination();
}

// ---- Edit view ----

function categoryChips() {
  const group = el('div', { class: 'chips', role: 'radiogroup', 'aria-label': T.category });
  for (const [key, label] of CATEGORIES) {
    const input = el('input', { type: 'radio', name: 'category', value: key, 'aria-label': label });
    input.checked = key === state.edit.category;
    const chip = el('label', { class: `chip${input.checked ? ' selected' : ''}` }, input,
      icon(categoryIcon(key)), el('span', {}, label));
    input.addEventListener('change', () => {
      state.edit.category = key;
      for (const c of group.children) c.classList.toggle('selected', c === chip);
      refresh();
      refreshDestination();
    });
    group.append(chip);
  }
  return group;
}

function subtitleOf(batch) {
  const ok = batch.items.filter((i) => i.status === 'ok').length;
  const check = batch.items.filter((i) => i.status === 'no_text' || i.status === 'llm_failed').length;
  const dup = batch.items.filter((i) => i.status === 'duplicate').length;
  const parts = [T.ready(ok)];
  if (check) parts.push(T.toVerify(check));
  if (dup) parts.push(T.alreadyTidiedCount(dup));
  if (batch.rejected.length) parts.push(T.skippedCount(batch.rejected.length));
  if (batch.not_read) parts.push(T.notReadCount(batch.not_read));
  return parts.join(' · ');
}

function showEdit() {
  state.phase = 'edit';
  const b = state.batch;
  state.handles = { names: new Map(), amounts: new Map(), rows: new Map() };
  const h = state.handles;
  const body = el('section', { class: 'body' });
  if (b.not_read > 0) {
    const count = b.not_read === 1 ? T.notReadOne : T.notReadMany(b.not_read);
    body.append(el('p', { class: 'notice' }, el('b', {}, T.stoppedTitle), T.stoppedText(count)));
  }
  body.append(el('h2', {}, T.category), categoryChips());
  h.folder = el('input', { type: 'text', id: 'folder', class: 'field', maxlength: '60', spellcheck: false,
    autocomplete: 'off', 'aria-describedby': 'dest-line dest-message' });
  h.folder.value = state.edit.folder;
  h.folder.addEventListener('input', () => {
    state.edit.folder = h.folder.value;
    refresh();
    refreshDestination();
  });
  h.destLine = el('p', { id: 'dest-line', class: 'dest-line' });
  h.destMessage = el('p', { id: 'dest-message', class: 'dest-message' });
  body.append(el('label', { class: 'label', for: 'folder' }, T.folderName), h.folder, h.destLine, h.destMessage);
  const list = el('ul', { class: 'files' });
  body.append(el('h2', {}, `${T.files} (${b.items.length})`, el('span', { class: 'muted hint' }, T.originalToProposed)),
    list);
  for (const item of b.items) {
    const row = buildRow(item);
    h.rows.set(item.id, row);
    list.append(row);
  }
  if (b.rejected.length) {
    body.append(el('h2', {}, `${T.cannotTidy} (${b.rejected.length})`));
    for (const p of b.rejected) {
      body.append(el('p', { class: 'rejected' }, icon(uiIcons.skip), el('b', {}, String(p.name)), ' ',
        el('span', { class: 'muted' }, String(p.reason))));
    }
  }
  h.status = el('p', { class: 'status', role: 'status', 'aria-live': 'polite' });
  const leave = shortcut(el('button', { type: 'button', class: 'button' }, T.leave), CANCEL_KEY);
  leave.addEventListener('click', cancel);
  h.cancel = leave;
  h.confirmLabel = b.move_files ? T.move : T.confirm;
  h.confirm = shortcut(el('button', { type: 'button', class: 'button primary' }, h.confirmLabel), CONFIRM_KEY);
  h.confirm.addEventListener('click', confirm);
  const foot = el('footer', { class: 'foot' });
  if (b.move_files) {
    const notice = el('p', { id: 'move-notice', class: 'move-notice' }, icon(uiIcons.warn),
      el('b', {}, T.moveWarnTitle), T.moveWarnText);
    if (b.cloud_warning) notice.append(el('b', { class: 'cloud' }, String(b.cloud_warning)));
    h.confirm.setAttribute('aria-describedby', 'move-notice');
    foot.append(notice);
  }
  foot.append(el('div', { class: 'foot-row' }, h.status, leave, h.confirm));
  build({ head: header(T.title, subtitleOf(b), true), body, foot });
  drawDestination(null);
  refresh();
  card.focus({ preventScroll: true });
}

// ---- File rows ----

function buildRow(item) {
  return state.edit.skipped.has(item.id) ? leftOutRow(item) : itemRow(item);
}

function itemRow(item) {
  const { stem, ext } = splitName(item.proposed_name);
  if (!state.edit.stems.has(item.id)) state.edit.stems.set(item.id, stem);
  state.edit.exts.set(item.id, ext);
  const check = item.status !== 'ok';
  const row = el('li', { class: `row${check ? ' check' : ''}` });
  const badge = check
    ? el('span', { class: 'badge warn' }, icon(uiIcons.warn), T.toCheck)
    : item.ocr ? el('span', { class: 'badge muted', title: T.scanTitle }, T.readFromScan) : null;
  row.append(el('div', { class: 'line muted' }, icon(uiIcons.file),
    el('span', { class: 'original', title: String(item.original_name) }, String(item.original_name)), badge));
  const name = el('input', { type: 'text', class: 'field name', maxlength: '100', spellcheck: false, autocomplete: 'off',
    'aria-label': T.newNameFor(item.original_name, ext) });
  name.value = state.edit.stems.get(item.id);
  name.disabled = state.busy;
  name.addEventListener('input', () => {
    state.edit.stems.set(item.id, name.value);
    refresh();
  });
  state.handles.names.set(item.id, name);
  row.append(el('div', { class: 'line' }, icon(uiIcons.arrow), name, ext ? el('span', { class: 'muted ext' }, ext) : null));
  if (check) {
    let reason = T.brainFailed;
    if (item.status === 'no_text') reason = item.ocr_error ? T.scanFailed(item.ocr_error) : T.noText;
    const prefix = String(item.proposed_name).startsWith('to_check_') ? 'to_check_' : 'da_verificare_';
    row.append(el('p', { class: 'check-note' }, T.checkFile(reason, prefix)));
  }
  const controls = el('div', { class: 'controls' });
  if (item.analysis) {
    // The details are made when first opened: most rows are never opened,
    // and a long list is ready sooner without them.
    let panel = null;
    const toggle = el('button', { type: 'button', class: 'link', 'aria-expanded': 'false' }, T.details,
      icon(uiIcons.chevron));
    toggle.addEventListener('click', () => {
      if (!panel) {
        panel = detailsPanel(item);
        controls.after(panel);
        refresh();
      }
      panel.hidden = !panel.hidden;
      toggle.setAttribute('aria-expanded', String(!panel.hidden));
    });
    controls.append(toggle);
  }
  if (state.edit.wasDuplicate.has(item.id)) {
    const exclude = el('button', { type: 'button', class: 'link', 'aria-label': T.skipLabel(item.original_name) }, T.skip);
    exclude.disabled = state.busy;
    exclude.addEventListener('click', () => {
      if (state.busy) return;
      state.edit.skipped.add(item.id);
      rebuildRow(item.id, true);
    });
    controls.append(el('span', { class: 'badge muted' }, state.edit.wasDuplicate.get(item.id)), exclude);
  }
  if (controls.childNodes.length) row.append(controls);
  if (item.analysis?.scadenze?.length) row.append(deadlinesBlock(item));
  return row;
}

function detailsPanel(item) {
  const a = item.analysis;
  const panel = el('div', { class: 'details' });
  panel.hidden = true;
  if (a.riassunto) panel.append(el('p', {}, String(a.riassunto)));
  const facts = el('p', { class: 'facts' });
  const fact = (label, value) => facts.append(el('span', {}, `${label} `, el('b', {}, String(value))));
  if (a.tipo) fact(T.type, a.tipo);
  if (a.data_documento) {
    const d = readDate(a.data_documento);
    fact(T.date, d ? formatDate(d, true) : a.data_documento);
  }
  if (a.mittente) fact(T.from, a.mittente);
  if (facts.childNodes.length) panel.append(facts);
  const amount = el('input', { type: 'text', inputmode: 'decimal', class: 'field amount', maxlength: '16',
    spellcheck: false, autocomplete: 'off', placeholder: T.none, 'aria-label': `${T.amount} ${item.original_name}` });
  amount.value = amountText(item);
  amount.disabled = state.busy;
  amount.addEventListener('input', () => {
    state.edit.amounts.set(item.id, amount.value);
    refresh();
  });
  state.handles.amounts.set(item.id, amount);
  panel.append(el('label', { class: 'amount-box' }, el('span', {}, T.amount), amount, el('span', {}, '€')),
    el('p', { class: 'muted hint' }, a.importo_centesimi ? T.amountReadByMe : T.amountWrite));
  if (a.parole_chiave?.length) {
    panel.append(el('p', { class: 'tags', 'aria-label': T.keywords },
      ...a.parole_chiave.map((k) => el('span', { class: 'tag' }, String(k)))));
  }
  return panel;
}

function relativeDay(n) {
  if (n === 0) return T.today;
  if (n === 1) return T.tomorrow;
  if (n === -1) return T.yesterday;
  return n > 1 ? T.inDays(n) : T.overdueDays(-n);
}

function deadlinesBlock(item) {
  const block = el('div', { class: 'deadlines', role: 'group', 'aria-label': T.deadlinesFound },
    el('p', {}, el('b', {}, T.deadlinesFound), el('span', { class: 'muted' }, T.tickToRemember)));
  item.analysis.scadenze.forEach((d, index) => {
    const key = `${item.id}:${index}`;
    const date = readDate(d.data);
    const ok = eligible(d);
    const box = el('input', { type: 'checkbox', 'data-ineligible': ok ? undefined : '' });
    box.checked = ok && !state.edit.dropDeadline.has(key);
    box.disabled = !ok || state.busy;
    const text = el('span', { class: `desc${ok && !box.checked ? ' dropped' : ''}` }, String(d.descrizione || T.deadline));
    box.addEventListener('change', () => {
      if (box.checked) state.edit.dropDeadline.delete(key);
      else state.edit.dropDeadline.add(key);
      text.classList.toggle('dropped', !box.checked);
      refresh();
    });
    let due;
    if (!date) {
      due = el('span', { class: 'due' }, icon(uiIcons.clock), String(d.data || T.invalidDate));
    } else {
      const n = dayDistance(date);
      due = el('span', { class: `due${n <= 7 ? ' urgent' : ''}` }, icon(uiIcons.clock),
        T.dueOn('', n < 0).trimEnd(), ' ', el('time', { datetime: String(d.data) }, formatDate(date)), ` · ${relativeDay(n)}`);
    }
    const row = el('label', { class: `deadline${ok ? '' : ' muted'}` }, box, due, text);
    if (!ok) row.append(el('span', { class: 'muted' }, ` ${date ? T.alreadyPassed : T.dateInvalid}`));
    block.append(row);
  });
  return block;
}

function leftOutRow(item) {
  const isDup = item.status === 'duplicate';
  const explanation = isDup ? duplicateExplanation(item) : state.edit.wasDuplicate.get(item.id) ?? T.leftOut;
  const wasDup = isDup || state.edit.wasDuplicate.has(item.id);
  const reading = state.edit.reclassifying.has(item.id);
  const button = el('button', { type: 'button', class: 'button small', 'aria-label': T.tidyAnywayLabel(item.original_name) },
    ...(reading ? [spinner(), T.reading] : [T.tidyAnyway]));
  button.disabled = reading || state.busy;
  button.addEventListener('click', () => tidyAnyway(item.id));
  const row = el('li', { class: 'row left-out', 'aria-busy': reading ? 'true' : undefined },
    el('div', { class: 'line' }, icon(uiIcons.skip),
      el('span', { class: 'original', title: String(item.original_name) }, String(item.original_name)),
      el('span', { class: 'badge muted' }, wasDup ? T.alreadyTidiedBadge : T.skipped)),
    el('div', { class: 'line' }, el('span', { class: 'muted' }, explanation), button));
  return row;
}

function rebuildRow(id, focus) {
  const item = state.batch?.items.find((i) => i.id === id);
  const old = state.handles?.rows.get(id);
  if (!item || !old) return;
  state.handles.names.delete(id);
  state.handles.amounts.delete(id);
  const row = buildRow(item);
  old.replaceWith(row);
  state.handles.rows.set(id, row);
  if (focus) (row.querySelector('input[type=text]') ?? row.querySelector('button'))?.focus();
  refresh();
}

async function tidyAnyway(id) {
  const item = state.batch?.items.find((i) => i.id === id);
  if (!item || state.busy || state.edit.reclassifying.has(id)) return;
  if (item.status !== 'duplicate') {
    state.edit.skipped.delete(id);
    rebuildRow(id, true);
    refreshDestination();
    return;
  }
  const explanation = duplicateExplanation(item);
  const batchId = state.batch.id;
  state.edit.reclassifying.add(id);
  rebuildRow(id, false);
  setStatus(T.readingAnyway, false);
  try {
    const fresh = await reclassifyItem(batchId, id);
    if (!state.batch || state.batch.id !== batchId) return;
    const at = state.batch.items.findIndex((i) => i.id === id);
    if (at >= 0 && fresh && typeof fresh === 'object') state.batch.items[at] = fresh;
    state.edit.stems.delete(id);
    state.edit.amounts.delete(id);
    state.edit.skipped.delete(id);
    state.edit.reclassifying.delete(id);
    state.edit.wasDuplicate.set(id, explanation);
    rebuildRow(id, true);
    refreshDestination();
  } catch (e) {
    state.edit.reclassifying.delete(id);
    rebuildRow(id, true);
    setStatus(errorText(e, T.fileReadFailed), true);
  }
}

// ---- Confirming ----

function setBusy(busy) {
  state.busy = busy;
  const moving = state.batch.move_files;
  for (const input of card.querySelectorAll('.body input, .body button')) {
    input.disabled = busy || input.hasAttribute('data-ineligible') ||
      (input.closest('.left-out[aria-busy]') !== null);
  }
  if (state.closeButton) state.closeButton.disabled = busy;
  const h = state.handles;
  h.cancel.disabled = busy;
  h.confirm.replaceChildren(...(busy ? [spinner(), moving ? T.moving : T.copying] : [h.confirmLabel]));
  if (busy) {
    h.confirm.disabled = true;
    card.setAttribute('aria-busy', 'true');
    setStatus(moving ? T.movingStatus : T.copyingStatus, false);
  } else {
    card.removeAttribute('aria-busy');
  }
}

function buildEdit() {
  return {
    batch_id: state.batch.id,
    category: state.edit.category,
    folder_name: state.edit.folder.trim(),
    items: includedItems().map((item) => {
      const amount = amountOf(item);
      return { id: item.id, name: `${stemOf(item).trim()}${splitName(item.proposed_name).ext}`,
        amount_cents: amount.kind === 'ok' ? amount.cents : null };
    }),
    deadlines: keptDeadlines(),
  };
}

async function confirm() {
  if (state.phase !== 'edit' || state.busy || !state.batch || !validity().ok) return;
  const edit = buildEdit();
  const focused = document.activeElement;
  setBusy(true);
  try {
    const result = await confirmBatch(edit);
    showOutcome(result ?? {});
  } catch (e) {
    setBusy(false);
    refresh();
    setStatus(errorText(e, state.batch.move_files ? T.moveFailed : T.copyFailed), true);
    (focused && card.contains(focused) ? focused : state.handles.confirm).focus();
  }
}

function problemList(label, problems) {
  return el('ul', { class: 'problems', 'aria-label': label }, ...problems.map((p) =>
    el('li', {}, icon(uiIcons.warn), el('b', {}, String(p.name)), ' ', el('span', { class: 'muted' }, String(p.reason)))));
}

function showOutcome(r) {
  state.phase = 'done';
  const copied = Array.isArray(r.copied) ? r.copied : [];
  const failed = Array.isArray(r.failed) ? r.failed : [];
  const notMoved = Array.isArray(r.not_moved) ? r.not_moved : [];
  const m = Boolean(r.moved);
  const f = failed.length > 0;
  const s = notMoved.length > 0;
  const n = copied.length;
  let title;
  if (f) title = n > 0 ? T.doneNotAll : m ? T.couldNotMove : T.couldNotCopy;
  else title = T.doneTitle(n, m && !s);
  // Originals that stayed leave no file unprocessed: every copy is in place.
  const subtitle = f ? T.partial : s ? T.placedOriginalsStayed(notMoved.length >= n, n) : m ? T.eachChecked : T.untouched;
  const kind = m ? (s ? 'tidied' : 'moved') : 'copied';
  const heading = f ? T.checkBelow(n, n + failed.length, T.verb(kind, n)) : s ? T.putInFolder : m ? T.allMoved : T.allCopied;
  const close = primaryButton(T.close, cancel, CANCEL_KEY);
  const body = el('section', { class: 'body center outcome' },
    el('span', { class: f || s ? 'big warn' : 'big success' }, icon(f || s ? uiIcons.bigWarn : uiIcons.bigCheck)),
    el('h2', {}, heading), el('p', { class: 'dir wrap-path' }, ...pathPieces(r.destination_dir ?? '')));
  if (f) body.append(problemList(m ? T.notMovedList : T.notCopiedList, failed));
  if (s) body.append(el('p', { class: 'warning' }, T.originalsStayed), problemList(T.originalsStayedList, notMoved));
  // Only the originals of placed copies can stay; when every one of them
  // stayed, no original was taken away and there are no "others".
  const someRemoved = m && notMoved.length < n;
  const originals = someRemoved ? (s ? T.othersRemoved : T.originalsRemoved) : T.originalsKept;
  body.append(el('p', {}, originals), close);
  build({ head: header(title, subtitle, false), body });
  close.focus();
}

// ---- Cancelling ----

async function cancel() {
  if (state.busy || state.phase === 'closed') return;
  try {
    await cancelBatch(state.batch?.id ?? 0);
  } catch (e) {
    console.error('Annulla non riuscito', e);
    const text = T.cannotClose(errorText(e, T.unknownError));
    if (state.phase === 'edit') setStatus(text, true);
    else showError(text);
    return;
  }
  state.phase = 'closed';
  build({ head: header(T.closed, T.allSet, false), body: el('section', { class: 'body center' }, el('p', {}, T.canClose)) });
}

// ---- Keyboard ----

document.addEventListener('keydown', (e) => {
  if (e.isComposing) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    if (e.target instanceof HTMLInputElement && e.target.type === 'text') card.focus({ preventScroll: true });
    else cancel();
  } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    confirm();
  }
});

load();
