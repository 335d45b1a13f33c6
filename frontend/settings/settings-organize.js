// The settings page's first tab: where tidied documents go, copy or move,
// the history with the undo of the newest tidy-up, and the amounts.
import { callCommand, formatCents, formatDate, isEnglish, tr } from '../common/ipc.js';
import { debounce, el, errorText, pathPieces } from '../common/dom.js';
import { categoryIcon, iconElement, svgIcon, uiIcons } from '../common/icons.js';
import { networkFolderExample, recycleBin } from '../common/system-texts.js';
import {
  browseButton, confirmAction, group, markEdit, nextId, note, onAfterSave, queueSave, state, switchRow,
} from './settings-frame.js';

const CATEGORIES = [
  ['lavoro', tr('Lavoro', 'Work')],
  ['viaggio', tr('Viaggio', 'Travel')],
  ['scuola', tr('Scuola', 'School')],
  ['fatture', tr('Fatture', 'Invoices')],
  ['personale', tr('Personale', 'Personal')],
  ['altro', tr('Altro', 'Other')],
];
const label = (key) => (CATEGORIES.find(([k]) => k === key) ?? [key, key])[1];

const PLACEHOLDERS = [
  [tr('{cartella}', '{folder}'), tr("il nome scelto nell'anteprima", 'the name chosen in the preview')],
  [tr('{anno}', '{year}'), tr("l'anno del documento", "the document's year")],
  [tr('{mese}', '{month}'), tr('il mese, da 01 a 12', 'the month, 01 to 12')],
  [tr('{categoria}', '{category}'), tr('il nome della categoria', 'the name of the category')],
];

const S = {
  whereFiles: tr('Dove finiscono i file', 'Where the files go'),
  rootLabel: tr('Cartella principale', 'Main folder'),
  rootBrowseWhat: tr('la cartella principale', 'the main folder'),
  rootPortablePlaceholder: tr('Riordinati sulla chiavetta', 'Organized on the USB drive'),
  desktop: tr('Desktop', 'Desktop'),
  rootHintPortable: tr('Vuoto: la cartella Riordinati sulla chiavetta. Le cartelle nuove si creano qui dentro, salvo le categorie con una destinazione propria.',
    'Empty: the Organized folder on the USB drive. New folders are created in here, except for categories with their own destination.'),
  rootHint: tr('Vuoto: il Desktop. Le cartelle nuove si creano qui dentro, salvo le categorie con una destinazione propria.',
    'Empty: the Desktop. New folders are created in here, except for categories with their own destination.'),
  destPerCategory: tr('Destinazione per categoria', 'Destination per category'),
  destDesc: tr(`Un percorso relativo sta dentro la cartella principale; uno completo (anche di rete, come ${networkFolderExample.it}) va dove dici. Vuoto: una cartella col nome scelto nell'anteprima.`,
    `A relative path goes inside the main folder; a full one (network ones too, like ${networkFolderExample.en}) goes where you say. Empty: a folder with the name chosen in the preview.`),
  destPortable: tr('Consigliati percorsi relativi: restano sulla chiavetta. Un percorso assoluto vale solo su questo PC.',
    'Relative paths are recommended: they stay on the USB drive. An absolute path only works on this PC.'),
  destBrowseWhat: (c) => tr(`la cartella per ${c}`, `the folder for ${c}`),
  example: tr('Esempio: ', 'Example: '),
  badPath: tr('Percorso non valido.', 'Invalid path.'),
  insertPlaceholder: tr('Inserisci un segnaposto', 'Insert a placeholder'),
  insertPlaceholderLabel: (p, m) => tr(`Inserisci ${p}, ${m}`, `Insert ${p}, ${m}`),
  copyOrMove: tr('Copia o sposta', 'Copy or move'),
  moveLabel: tr('Sposta invece di copiare', 'Move instead of copying'),
  moveDesc: tr('Spento: i file vengono copiati e gli originali restano dove sono. Acceso: gli originali vengono tolti dalla cartella di partenza, solo dopo aver controllato la copia.',
    'Off: files are copied and the originals stay where they are. On: the originals are removed from the source folder, only after the copy has been checked.'),
  moveConfirmTitle: tr('Spostare i file invece di copiarli?', 'Move files instead of copying them?'),
  moveConfirm1: tr('Gli originali verranno tolti dalla cartella di partenza. Potrai annullare dal menu della zirla.',
    "The originals will be removed from the source folder. You'll be able to undo from the wisp's menu."),
  moveConfirm2: tr("Se i file stanno in OneDrive o iCloud Drive, spostandoli spariscono anche dal cloud: l'anteprima te lo ricorderà.",
    'If the files are in OneDrive or iCloud Drive, moving them also removes them from the cloud: the preview will remind you.'),
  moveConfirmOk: tr('Sposta i file', 'Move the files'),
  moveConfirmNo: tr('No, continua a copiare', 'No, keep copying'),
  history: tr('Storico', 'History'),
  historyDesc: tr('Gli ultimi riordini. Si può annullare solo il più recente: le copie vengono tolte solo se identiche agli originali.',
    'The latest tidy-ups. Only the most recent can be undone: the copies are removed only if they are identical to the originals.'),
  recentOps: tr('Riordini recenti', 'Recent tidy-ups'),
  clearHistoryBtn: tr('Cancella storico e indice…', 'Clear history and index…'),
  noArchive: tr("L'archivio non è disponibile: storico, annullamento e duplicati sono spenti. Il riordino funziona lo stesso.",
    "The archive isn't available: history, undo and duplicates are off. Tidying up still works."),
  noOps: tr('Nessun riordino ancora.', 'No tidy-ups yet.'),
  historyFailed: tr('Impossibile leggere lo storico.', "Can't read the history."),
  today: (t) => tr(`oggi ${t}`, `today ${t}`),
  yesterday: (t) => tr(`ieri ${t}`, `yesterday ${t}`),
  opUndone: tr('Annullato', 'Undone'),
  opOtherPc: tr('Su un altro computer', 'On another computer'),
  opUndoBtn: tr('Annulla…', 'Undo…'),
  opOtherPcTitle: tr('Eseguito su un altro computer: da qui non si può annullare.', "Done on another computer: it can't be undone from here."),
  undoMove1: tr('I file tornano dove erano, dopo il controllo che siano ancora gli stessi.', "The files go back where they were, after a check that they're still the same."),
  undoMove2: tr("Un file modificato dopo lo spostamento resta dov'è.", 'A file changed after the move stays where it is.'),
  undoCopyPortable: tr('Le copie vengono eliminate, gli originali restano dove sono.', 'The copies get deleted, the originals stay where they are.'),
  undoCopy: tr(`Le copie vanno nel ${recycleBin.it}, gli originali restano dove sono.`,
    `The copies go to the ${recycleBin.en}, the originals stay where they are.`),
  undoCopy2: tr('Vengono tolte solo le copie identiche agli originali: una copia modificata resta.',
    'Only copies identical to the originals are removed: a changed copy stays.'),
  undoOk: tr('Annulla riordino', 'Undo tidy-up'),
  undoing: tr('Annullamento del riordino…', 'Undoing the tidy-up…'),
  undoFailed: tr('Annullamento non riuscito.', "Couldn't undo the tidy-up."),
  undoneHead: (parts) => tr(`Fatto: ${parts}.`, `Done: ${parts}.`),
  nothingRemoved: tr('Nessun file rimosso.', 'Nothing was removed.'),
  renamedBack: tr('Tornati con un altro nome, perché il loro era già occupato:', 'Came back with a different name, because theirs was already taken:'),
  keptWhere: tr('Lasciati dove sono:', 'Left where they are:'),
  clearTitle: tr('Cancellare storico e indice?', 'Clear history and index?'),
  clear1: tr("L'elenco dei riordini e l'indice dei documenti vengono cancellati. I file riordinati restano dove sono.",
    'The list of tidy-ups and the document index are cleared. The tidied files stay where they are.'),
  clear2: tr('Dopo non potrai più annullare i riordini fatti finora, e i duplicati non verranno più riconosciuti.',
    "Afterwards you won't be able to undo the tidy-ups done so far, and duplicates won't be recognized anymore."),
  clearOk: tr('Cancella storico', 'Clear history'),
  cleared: tr('Storico e indice cancellati. I file sono rimasti dove stavano.', 'History and index cleared. The files stayed where they were.'),
  clearFailed: tr('Impossibile cancellare lo storico.', "Couldn't clear the history."),
  amountsCaption: tr('Importi per anno e mittente', 'Amounts by year and sender'),
  amountsDesc: tr("Totali delle fatture e delle ricevute riordinate, letti dal modello e controllati nell'anteprima: nel dubbio guarda il documento.",
    'Totals of the tidied invoices and receipts, read by the model and checked in the preview: when in doubt, look at the document.'),
  colYear: tr('Anno', 'Year'),
  colSender: tr('Mittente', 'Sender'),
  colDocs: tr('Documenti', 'Documents'),
  colTotal: tr('Totale', 'Total'),
  noDate: tr('Senza data', 'No date'),
  noSender: tr('Senza mittente', 'No sender'),
  noAmounts: tr('Nessun importo ancora: vengono letti dai documenti riordinati da adesso in poi.', 'No amounts yet: they are read from documents tidied up from now on.'),
  amountsFailed: tr('Impossibile leggere gli importi.', "Can't read the amounts."),
};

const undoIcon = svgIcon('<path d="M9 14L4 9l5-5"/><path d="M4 9h10a6 6 0 0 1 0 12h-3"/>', 16);

function count(n, one, many) {
  return n === 1 ? one : many;
}

function opTitle(op) {
  const move = op.kind === 'move';
  const n = op.files;
  if (isEnglish) return `${move ? 'Moved' : 'Copied'} ${n} ${count(n, 'file', 'files')} · ${label(op.category)}`;
  const kind = move ? count(n, 'Spostato', 'Spostati') : count(n, 'Copiato', 'Copiati');
  return `${kind} ${n} file · ${label(op.category)}`;
}

export function shortFolder(dir) {
  const parts = String(dir).split(/[\\/]/).filter((p) => p !== '');
  return parts.length ? parts.slice(-2).join('/') : String(dir);
}

function localDate(d) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** "oggi 09:05", "ieri 09:05", "5 mar 09:05", or the text as it is. */
export function dateLabel(createdAt, now = new Date()) {
  const text = String(createdAt);
  const date = text.slice(0, 10);
  const time = text.slice(11, 16);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (date === localDate(now)) return S.today(time);
  if (date === localDate(yesterday)) return S.yesterday(time);
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return text;
  return `${formatDate(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])))} ${time}`;
}

function undoLabel(op) {
  const n = op.files;
  const folder = shortFolder(op.dest_dir);
  return tr(`Annulla il riordino di ${n} file in ${folder}`, `Undo the tidy-up of ${n} ${count(n, 'file', 'files')} in ${folder}`);
}

function undoTitle(op) {
  const n = op.files;
  const folder = shortFolder(op.dest_dir);
  return tr(`Annullare il riordino di ${n} file in ${folder}?`, `Undo the tidy-up of ${n} ${count(n, 'file', 'files')} in ${folder}?`);
}

function reportBox(report) {
  const portable = state.view.portable;
  const parts = [];
  const removed = report.removed?.length ?? 0;
  const restored = report.restored?.length ?? 0;
  if (removed > 0) {
    if (portable) parts.push(removed === 1 ? tr('1 copia eliminata', '1 copy deleted') : tr(`${removed} copie eliminate`, `${removed} copies deleted`));
    else parts.push(removed === 1 ? tr(`1 copia nel ${recycleBin.it}`, `1 copy in the ${recycleBin.en}`)
      : tr(`${removed} copie nel ${recycleBin.it}`, `${removed} copies in the ${recycleBin.en}`));
  }
  if (restored > 0) {
    parts.push(restored === 1 ? tr('1 file rimesso al suo posto', '1 file put back where it was')
      : tr(`${restored} file rimessi al loro posto`, `${restored} files put back where they were`));
  }
  const kept = report.kept ?? [];
  const box = el('div', { class: `report ${kept.length ? 'report-warn' : 'report-ok'}` },
    el('p', {}, parts.length ? S.undoneHead(parts.join(', ')) : S.nothingRemoved));
  if (report.renamed?.length) {
    box.append(el('p', {}, S.renamedBack),
      el('ul', {}, ...report.renamed.map(([from, to]) => el('li', {}, el('b', {}, from), ' → ', to))));
  }
  if (kept.length) {
    box.append(el('p', {}, S.keptWhere),
      el('ul', {}, ...kept.map((k) => el('li', {}, el('b', {}, k.name), ' — ', k.reason))));
  }
  return box;
}

export function buildOrganize() {
  const view = state.view;
  const work = state.work;
  let lastFocused = null;
  const fields = new Map();

  // Main folder.
  const rootId = 'dest-root';
  const rootField = el('input', {
    id: rootId, type: 'text', spellcheck: 'false', autocomplete: 'off',
    placeholder: view.default_destination ?? (view.portable ? S.rootPortablePlaceholder : S.desktop),
  });
  rootField.value = work.destination_root ?? '';
  rootField.addEventListener('input', () => {
    const t = rootField.value.trim();
    state.work.destination_root = t === '' ? null : t;
    markEdit();
  });
  rootField.addEventListener('change', () => {
    state.editPending = false;
    queueSave();
  });
  const rootBlock = el('div', { class: 'field-block' },
    el('label', { for: rootId, class: 'row-label' }, S.rootLabel),
    el('div', { class: 'field-line' }, rootField, browseButton(rootField, S.rootBrowseWhat)),
    el('p', { class: 'desc' }, view.portable ? S.rootHintPortable : S.rootHint));

  // Destinations. An example is asked for, then put in place by the function
  // the answer resolves to; an answer overtaken by a newer question puts
  // nothing.
  function askExample(key) {
    const f = fields.get(key);
    f.counter += 1;
    const mine = f.counter;
    const text = f.input.value.trim();
    const template = text === '' ? PLACEHOLDERS[0][0] : text;
    const place = (fill) => () => {
      if (mine === f.counter) fill();
    };
    return callCommand('test_destination', { template, category: key }).then((preview) => place(() => {
      f.input.removeAttribute('aria-invalid');
      f.input.classList.remove('invalid');
      f.example.className = preview.warning ? 'example example-warn' : 'example';
      f.example.replaceChildren(iconElement(uiIcons.folder), el('span', { class: 'sr-only' }, S.example),
        el('span', { class: 'example-dir' }, ...pathPieces(preview.dir)));
      if (preview.warning) f.example.append(el('em', { class: 'example-warning' }, preview.warning));
    }), (e) => place(() => {
      f.input.setAttribute('aria-invalid', 'true');
      f.input.classList.add('invalid');
      f.example.className = 'example example-error';
      f.example.replaceChildren(iconElement(uiIcons.warn), el('span', {}, errorText(e, S.badPath) || S.badPath));
    }));
  }

  function testOne(key) {
    askExample(key).then((place) => place());
  }

  const rows = CATEGORIES.map(([key, name]) => {
    const id = `dest-${key}`;
    const input = el('input', {
      id, type: 'text', spellcheck: 'false', autocomplete: 'off', maxlength: '260', placeholder: PLACEHOLDERS[0][0],
    });
    input.value = work.destinations?.[key] ?? '';
    const example = el('p', { class: 'example', 'aria-live': 'polite' });
    const f = { input, example, counter: 0, schedule: debounce(() => testOne(key), 300) };
    fields.set(key, f);
    input.addEventListener('focus', () => { lastFocused = key; });
    input.addEventListener('input', () => {
      const t = input.value.trim();
      if (!state.work.destinations) state.work.destinations = {};
      if (t === '') delete state.work.destinations[key];
      else state.work.destinations[key] = t;
      f.schedule();
      markEdit();
    });
    input.addEventListener('change', () => {
      state.editPending = false;
      queueSave();
    });
    onAfterSave(() => testOne(key));
    return el('div', { class: 'dest-row' },
      el('label', { for: id, class: 'dest-label' }, iconElement(categoryIcon(key)), el('span', {}, name)),
      el('div', { class: 'dest-main' }, el('div', { class: 'field-line' }, input, browseButton(input, S.destBrowseWhat(name))), example));
  });

  const placeholderBar = el('div', { class: 'placeholders', role: 'group', 'aria-label': S.insertPlaceholder },
    ...PLACEHOLDERS.map(([p, meaning]) => {
      const b = el('button', { type: 'button', class: 'chip mono', title: `${p}: ${meaning}`, 'aria-label': S.insertPlaceholderLabel(p, meaning) }, p);
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', () => {
        const input = fields.get(lastFocused ?? 'fatture').input;
        const start = input.selectionStart ?? input.value.length;
        const end = input.selectionEnd ?? input.value.length;
        input.value = input.value.slice(0, start) + p + input.value.slice(end);
        input.focus();
        input.setSelectionRange(start + p.length, start + p.length);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      return b;
    }));

  const destDescId = nextId('desc');
  const destBlock = el('div', { class: 'field-block', role: 'group', 'aria-labelledby': `${destDescId}-t` },
    el('p', { class: 'row-label', id: `${destDescId}-t` }, S.destPerCategory),
    el('p', { class: 'desc', id: destDescId }, S.destDesc),
    placeholderBar, ...rows, view.portable ? note(S.destPortable) : null);

  // Copy or move.
  const move = switchRow({
    label: S.moveLabel, desc: S.moveDesc, checked: work.move_files,
    onToggle: async (on) => {
      if (on) {
        const yes = await confirmAction({
          title: S.moveConfirmTitle, paragraphs: [S.moveConfirm1, S.moveConfirm2], confirm: S.moveConfirmOk, refuse: S.moveConfirmNo,
        });
        if (!yes) return false;
        state.moveConfirmed = true;
      } else {
        state.moveConfirmed = false;
      }
      const old = state.work.move_files;
      state.work.move_files = on;
      if (await queueSave()) return true;
      state.work.move_files = old;
      state.moveConfirmed = false;
      return false;
    },
  });

  // History.
  const list = el('ul', { class: 'ops', 'aria-label': S.recentOps });
  const message = el('div', { class: 'ops-message', role: 'status', 'aria-live': 'polite', hidden: true });
  const clearButton = el('button', { type: 'button', class: 'btn danger-outline' }, S.clearHistoryBtn);
  const amountsBox = el('div', { class: 'amounts', 'aria-live': 'polite' });

  function showMessage(node) {
    message.replaceChildren(...(node ? [node] : []));
    message.hidden = !node;
  }

  async function loadAmounts() {
    if (!state.view.db_available) {
      amountsBox.replaceChildren();
      return;
    }
    try {
      const rows = await callCommand('list_amounts', { limit: 100 });
      if (!rows.length) {
        amountsBox.replaceChildren(el('p', { class: 'muted' }, S.noAmounts));
        return;
      }
      amountsBox.replaceChildren(el('table', {},
        el('caption', { class: 'sr-only' }, S.amountsCaption),
        el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, S.colYear), el('th', { scope: 'col' }, S.colSender),
          el('th', { scope: 'col', class: 'num' }, S.colDocs), el('th', { scope: 'col', class: 'num' }, S.colTotal))),
        el('tbody', {}, ...rows.map((r) => el('tr', {},
          el('td', {}, r.year || S.noDate), el('td', { class: 'wrap-any' }, r.sender || S.noSender),
          el('td', { class: 'num' }, String(r.count)), el('td', { class: 'num' }, formatCents(r.total_cents)))))));
    } catch (e) {
      amountsBox.replaceChildren(el('p', { class: 'error' }, errorText(e, S.amountsFailed) || S.amountsFailed));
    }
  }

  async function undo(op, button) {
    const yes = await confirmAction({
      title: undoTitle(op),
      paragraphs: op.kind === 'move' ? [S.undoMove1, S.undoMove2]
        : [state.view.portable ? S.undoCopyPortable : S.undoCopy, S.undoCopy2],
      confirm: S.undoOk,
    });
    if (!yes) return;
    button.disabled = true;
    showMessage(el('p', {}, S.undoing));
    try {
      showMessage(reportBox(await callCommand('undo_last', { operationId: op.id })));
    } catch (e) {
      showMessage(el('p', { class: 'error' }, errorText(e, S.undoFailed) || S.undoFailed));
    }
    await loadHistory(false);
  }

  async function loadHistory(clearMessage = true) {
    loadAmounts();
    if (!state.view.db_available) {
      list.replaceChildren();
      clearButton.hidden = true;
      showMessage(note(S.noArchive));
      return;
    }
    if (clearMessage && message.hidden === false && message.textContent === S.undoing) showMessage(null);
    list.classList.add('busy');
    try {
      const ops = await callCommand('list_operations', { limit: 50 });
      const candidate = ops.find((o) => !o.undone);
      list.replaceChildren(...(ops.length ? ops.map((op) => {
        const tag = op.undone ? S.opUndone : op.other_machine ? S.opOtherPc : null;
        const row = el('li', { class: `op${op.undone ? ' faded' : ''}` },
          iconElement(categoryIcon(op.category)),
          el('div', { class: 'op-text' },
            el('p', { class: 'op-title' }, opTitle(op), tag ? el('span', { class: 'tag' }, tag) : null),
            el('p', { class: 'op-line', title: op.dest_dir }, `${dateLabel(op.created_at)} · ${op.dest_dir}`)));
        if (op === candidate) {
          const b = el('button', {
            type: 'button', class: 'btn small', 'aria-label': undoLabel(op),
            disabled: op.other_machine, title: op.other_machine ? S.opOtherPcTitle : undefined,
          }, iconElement(undoIcon), S.opUndoBtn);
          b.addEventListener('click', () => undo(op, b));
          row.append(b);
        }
        return row;
      }) : [el('li', { class: 'op muted' }, S.noOps)]));
      clearButton.disabled = ops.length === 0;
    } catch (e) {
      list.replaceChildren(el('li', { class: 'op error' }, errorText(e, S.historyFailed) || S.historyFailed));
    }
    list.classList.remove('busy');
  }

  clearButton.addEventListener('click', async () => {
    const yes = await confirmAction({ title: S.clearTitle, paragraphs: [S.clear1, S.clear2], confirm: S.clearOk, danger: true });
    if (!yes) return;
    clearButton.disabled = true;
    try {
      await callCommand('clear_history');
      showMessage(el('p', {}, S.cleared));
    } catch (e) {
      showMessage(el('p', { class: 'error' }, errorText(e, S.clearFailed) || S.clearFailed));
    }
    await loadHistory(false);
  });

  // At opening every example goes in at once: one layout and one paint of
  // the tab instead of one for each answer as it comes.
  Promise.all(CATEGORIES.map(([key]) => askExample(key))).then((places) => places.forEach((place) => place()));

  const groups = [
    group(S.whereFiles, rootBlock, destBlock),
    group(S.copyOrMove, move.row),
    group(S.history, el('p', { class: 'desc' }, S.historyDesc), list, message, el('div', { class: 'actions' }, clearButton)),
  ];
  if (view.db_available) groups.push(group(S.amountsCaption, el('p', { class: 'desc' }, S.amountsDesc), amountsBox));
  return { groups, loadHistory };
}

