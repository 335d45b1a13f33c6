// The preview window: what the pending batch holds (files and their proposed
// names, files left out, where they would go). Every text from the native
// side goes in as text.
import { cancelBatch, followLanguage, getPendingBatch, tr } from './ipc.js';
import { el, errorText } from './dom.js';
import { categoryIcons, iconElement, uiIcons } from './icons.js';
import './window.js';

const CATEGORY_NAMES = {
  lavoro: tr('Lavoro', 'Work'),
  viaggio: tr('Viaggio', 'Travel'),
  scuola: tr('Scuola', 'School'),
  fatture: tr('Fatture', 'Invoices'),
  personale: tr('Personale', 'Personal'),
  altro: tr('Altro', 'Other'),
};

const STATUS_NOTES = {
  no_text: tr('senza testo: da verificare', 'no text: to check'),
  llm_failed: tr('non classificato: da verificare', 'not classified: to check'),
  duplicate: tr('già riordinato: resta fuori', 'already tidied: left out'),
};

const title = document.getElementById('title');
const where = document.getElementById('where');
const category = document.getElementById('category');
const body = document.getElementById('body');
const close = document.getElementById('close');

let batchId = null;

document.title = tr('Norvik – anteprima', 'Norvik – preview');
close.append(iconElement(uiIcons.close));
close.setAttribute('aria-label', tr('Chiudi', 'Close'));
close.title = tr('Chiudi', 'Close');

function note(text, kind) {
  return el('p', { class: `note ${kind}` }, iconElement(uiIcons.warn), el('span', {}, text));
}

function itemRow(item) {
  const status = STATUS_NOTES[item.status];
  return el(
    'li',
    { class: `row ${item.status}` },
    iconElement(uiIcons.file),
    el(
      'div',
      { class: 'names' },
      el('span', { class: 'proposed' }, String(item.proposed_name ?? '')),
      el('span', { class: 'original' }, String(item.original_name ?? '')),
      status ? el('span', { class: 'status' }, status) : null,
      item.ocr_error ? el('span', { class: 'status' }, String(item.ocr_error)) : null,
    ),
  );
}

function show(batch) {
  body.replaceChildren();
  if (!batch || typeof batch !== 'object') {
    batchId = null;
    title.textContent = tr('Niente da riordinare', 'Nothing to tidy up');
    where.textContent = tr('Trascina dei documenti sulla zirla.', 'Drop some documents on the wisp.');
    category.replaceChildren(iconElement(categoryIcons.altro));
    return;
  }
  batchId = batch.id;
  const key = Object.hasOwn(CATEGORY_NAMES, batch.category) ? batch.category : 'altro';
  category.replaceChildren(iconElement(categoryIcons[key]));
  title.textContent = `${CATEGORY_NAMES[key]} · ${String(batch.folder_name ?? '')}`;
  where.textContent = String(batch.destination_dir ?? '');
  for (const text of [batch.destination_warning, batch.cloud_warning]) {
    if (typeof text === 'string' && text) body.append(note(text, 'warn'));
  }
  const items = Array.isArray(batch.items) ? batch.items : [];
  body.append(el('ul', { class: 'rows' }, ...items.map(itemRow)));
  const rejected = Array.isArray(batch.rejected) ? batch.rejected : [];
  if (rejected.length) {
    body.append(el('h2', {}, tr('Lasciati fuori', 'Left out')));
    body.append(
      el(
        'ul',
        { class: 'rows rejected' },
        ...rejected.map((p) =>
          el('li', { class: 'row' }, iconElement(uiIcons.skip),
            el('div', { class: 'names' }, el('span', { class: 'proposed' }, String(p.name ?? '')),
              el('span', { class: 'status' }, String(p.reason ?? ''))))),
      ),
    );
  }
}

async function load() {
  try {
    show(await getPendingBatch());
  } catch (e) {
    show(null);
    where.textContent = errorText(e, tr('Anteprima non disponibile.', 'Preview unavailable.'));
  }
}

close.addEventListener('click', () => {
  cancelBatch(batchId ?? 0).catch((e) => console.warn('cancel_batch', e));
});
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') close.click();
});

followLanguage();
load();
