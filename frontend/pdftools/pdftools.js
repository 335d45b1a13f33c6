// The PDF tools page: merge PDFs and pictures, make a PDF of pictures, or
// keep some pages of a PDF. The page collects the files (dropped on the
// window or chosen in the system dialog), shows what each one is, and passes
// everything to the native side, which does all the PDF work.
import {
  followLanguage, inShell, pdfCanPick, pdfCombine, pdfExtract, pdfInspect, pdfPick, pdfShow, pdfUndo, tr,
  uiLanguage,
} from '../common/ipc.js';
import '../common/window.js';
import { getCurrentWebview } from '../common/webview.js';
import { el, errorText } from '../common/dom.js';
import { iconElement, svgIcon, uiIcons } from '../common/icons.js';

const T = {
  title: tr('Strumenti PDF – Norvik', 'PDF tools – Norvik'),
  heading: tr('Strumenti PDF', 'PDF tools'),
  whatToDo: tr('Cosa fare', 'What to do'),
  files: tr('File', 'Files'),
  merge: tr('Unisci', 'Merge'),
  mergeHint: tr('PDF e immagini in un PDF solo, nell’ordine dell’elenco.',
    'PDFs and images in a single PDF, in the order of the list.'),
  mergeAction: tr('Unisci in un PDF', 'Merge into one PDF'),
  images: tr('Da immagini', 'From images'),
  imagesHint: tr('Una pagina A4 per immagine (PNG o JPEG), adattata e centrata.',
    'One A4 page per image (PNG or JPEG), fitted and centred.'),
  imagesAction: tr('Crea il PDF', 'Make the PDF'),
  extract: tr('Estrai pagine', 'Extract pages'),
  extractHint: tr('Le pagine scelte di un PDF in un PDF nuovo.', 'The chosen pages of a PDF in a new PDF.'),
  extractAction: tr('Estrai le pagine', 'Extract the pages'),
  chosenFiles: tr('File scelti', 'Chosen files'),
  pagesToKeep: tr('Pagine da tenere', 'Pages to keep'),
  pagesPlaceholder: tr('2-5 oppure 1,3,6', '2-5 or 1,3,6'),
  pdfHas: (pages) => (pages === 1
    ? tr('Il PDF ha 1 pagina. Scrivi per esempio 2-5 oppure 1,3,6.', 'The PDF has 1 page. Write for example 2-5 or 1,3,6.')
    : tr(`Il PDF ha ${pages} pagine. Scrivi per esempio 2-5 oppure 1,3,6.`,
      `The PDF has ${pages} pages. Write for example 2-5 or 1,3,6.`)),
  writeFor: tr('Scrivi per esempio 2-5 oppure 1,3,6.', 'Write for example 2-5 or 1,3,6.'),
  chooseFiles: tr('Scegli file…', 'Choose files…'),
  choosePdf: tr('Scegli il PDF…', 'Choose the PDF…'),
  clear: tr('Svuota', 'Clear'),
  dropOr: tr('Trascina qui i file, oppure', 'Drag the files here, or'),
  dropHere: tr('Trascina qui i file', 'Drag the files here'),
  oneMoment: tr('Un attimo…', 'One moment…'),
  moveUp: tr('Sposta su', 'Move up'),
  moveDown: tr('Sposta giù', 'Move down'),
  removeLabel: (name) => tr(`Togli dall'elenco: ${name}`, `Remove from the list: ${name}`),
  remove: tr('Togli', 'Remove'),
  needPdf: tr('Qui serve un PDF.', 'A PDF is needed here.'),
  image: tr('Immagine', 'Image'),
  needImages: tr('Qui servono immagini.', 'Images are needed here.'),
  pages: (pages) => {
    if (pages === null || pages === undefined) return tr('? pagine', '? pages');
    return pages === 1 ? tr('1 pagina', '1 page') : tr(`${pages} pagine`, `${pages} pages`);
  },
  readFailed: tr('Impossibile leggere questi file.', 'These files can\'t be read.'),
  preparing: tr('Creazione del PDF…', 'Creating the PDF…'),
  makeFailed: tr('Impossibile creare il PDF.', 'Couldn\'t create the PDF.'),
  pickFailed: tr('Impossibile aprire la scelta dei file.', 'Couldn\'t open the file picker.'),
  dropFailed: tr('Impossibile ricevere i file trascinati: usa «Scegli file…» o riapri la finestra.',
    'Couldn\'t receive the dragged files: use “Choose files…” or reopen the window.'),
  made: (pages, folder) => (pages === 1
    ? tr(`1 pagina, nella cartella ${folder}.`, `1 page, in the folder ${folder}.`)
    : tr(`${pages} pagine, nella cartella ${folder}.`, `${pages} pages, in the folder ${folder}.`)),
  leftOut: tr('Lasciati fuori', 'Left out'),
  leftOutColon: tr('Lasciati fuori:', 'Left out:'),
  open: tr('Apri', 'Open'),
  showInFolder: tr('Mostra nella cartella', 'Show in folder'),
  undo: tr('Annulla', 'Undo'),
  cannot: tr('Operazione non riuscita.', 'The operation failed.'),
  foot: tr('Il PDF nuovo nasce accanto al primo file, con un nome nuovo: gli originali restano come sono. '
    + 'I PDF protetti da password si saltano.',
  'The new PDF is created next to the first file, with a new name: the originals stay as they are. '
    + 'Password-protected PDFs are skipped.'),
};

// The page's own line drawings, in the style of the shared icons.
const pageIcons = {
  drop: svgIcon('<path d="M12 3v11"/><path d="M7.5 9.5L12 14l4.5-4.5"/><path d="M4 15v3a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3"/>', 22),
  picture: svgIcon('<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="9.5" r="1.6"/>'
    + '<path d="M4 17l5-4.5 3.5 3 3-2.5 4.5 4"/>', 16),
  up: svgIcon('<path d="M12 19V5M6 11l6-6 6 6"/>', 16),
  down: svgIcon('<path d="M12 5v14M6 13l6 6 6-6"/>', 16),
};

const TOOLS = [
  { id: 'merge', usable: (e) => (e.kind === 'pdf' || e.kind === 'image') && !e.problem,
    ready: (u) => u.length >= 2 || u.some((e) => e.kind === 'image') },
  { id: 'images', usable: (e) => e.kind === 'image' && !e.problem, ready: (u) => u.length >= 1 },
  { id: 'extract', usable: (e) => e.kind === 'pdf' && !e.problem,
    ready: (u) => u.length === 1 && pagesField.value.trim() !== '' },
];
const toolById = (id) => TOOLS.find((tool) => tool.id === id);

const state = {
  tool: 'merge',
  lists: { merge: [], images: [], extract: [] },
  busy: false,
};

const root = document.getElementById('app');
if (!root) throw new Error('Radice #app mancante');
document.title = T.title;
followLanguage();

// ---- Building the page once ----

const tabs = TOOLS.map((tool, index) => el('button', {
  type: 'button', role: 'tab', id: `tab-${tool.id}`, class: 'seg-tab', 'aria-controls': 'work',
  'data-index': index,
}, T[tool.id]));
const tabList = el('div', { class: 'segmented', role: 'tablist', 'aria-label': T.whatToDo }, ...tabs);

const hint = el('p', { class: 'hint' });
const pickButton = el('button', { type: 'button', class: 'btn' });
const dropText = el('span', { class: 'drop-text' }, T.dropOr);
const dropZone = el('div', { class: 'dropzone' }, iconElement(pageIcons.drop), dropText, pickButton);
const fileList = el('ul', { class: 'file-list', 'aria-label': T.chosenFiles });
const pagesField = el('input', {
  type: 'text', id: 'pt-pages', class: 'field', placeholder: T.pagesPlaceholder, inputmode: 'numeric',
  spellcheck: false, autocomplete: 'off', 'aria-describedby': 'pt-pages-d',
});
const pagesHelp = el('p', { id: 'pt-pages-d', class: 'row-help' });
const pagesRow = el('div', { class: 'row pages-row' },
  el('div', { class: 'row-text' }, el('label', { class: 'row-label', for: 'pt-pages' }, T.pagesToKeep), pagesHelp),
  el('div', { class: 'row-control' }, pagesField));
const actionButton = el('button', { type: 'button', class: 'btn primary' });
const clearButton = el('button', { type: 'button', class: 'btn' }, T.clear);
const messages = el('div', { class: 'messages', role: 'status', 'aria-live': 'polite' });
const panel = el('section', { id: 'work', role: 'tabpanel', 'aria-label': T.files, class: 'panel' },
  hint, dropZone, fileList, pagesRow, el('div', { class: 'actions' }, actionButton, clearButton), messages);

const mark = iconElement(uiIcons.mark);
mark.classList.add('mark');
root.append(el('main', { class: 'pdf-tools' },
  el('header', { class: 'head' }, mark, el('h1', {}, T.heading)),
  tabList,
  panel,
  el('p', { class: 'foot muted' }, T.foot)));

// ---- State shown ----

const currentList = () => state.lists[state.tool];
const usableEntries = () => currentList().filter(toolById(state.tool).usable);

function statusOf(entry) {
  if (entry.problem) {
    const lead = `${entry.name}: `;
    const text = entry.problem.startsWith(lead) ? entry.problem.slice(lead.length) : entry.problem;
    return text.charAt(0).toLocaleUpperCase(uiLanguage) + text.slice(1);
  }
  if (entry.kind === 'image') return state.tool === 'extract' ? T.needPdf : T.image;
  if (entry.kind === 'pdf') return state.tool === 'images' ? T.needImages : T.pages(entry.pages);
  return '';
}

function entryRow(entry, index, list) {
  const usable = toolById(state.tool).usable(entry);
  const buttons = [];
  if (state.tool !== 'extract') {
    buttons.push(el('button', {
      type: 'button', class: 'icon-btn', 'data-role': 'up', title: T.moveUp, 'aria-label': `${T.moveUp}: ${entry.name}`,
      disabled: index === 0,
    }, iconElement(pageIcons.up)));
    buttons.push(el('button', {
      type: 'button', class: 'icon-btn', 'data-role': 'down', title: T.moveDown,
      'aria-label': `${T.moveDown}: ${entry.name}`, disabled: index === list.length - 1,
    }, iconElement(pageIcons.down)));
  }
  buttons.push(el('button', {
    type: 'button', class: 'icon-btn', 'data-role': 'remove', title: T.remove, 'aria-label': T.removeLabel(entry.name),
  }, iconElement(uiIcons.close)));
  const [up, down, remove] = state.tool === 'extract' ? [null, null, buttons[0]] : buttons;
  up?.addEventListener('click', () => move(index, -1, 'up'));
  down?.addEventListener('click', () => move(index, 1, 'down'));
  remove.addEventListener('click', () => removeEntry(index));
  return el('li', { class: usable ? 'entry' : 'entry unusable' },
    iconElement(entry.kind === 'image' ? pageIcons.picture : uiIcons.file),
    el('div', { class: 'entry-text' },
      el('span', { class: 'entry-name', title: entry.name }, entry.name),
      el('span', { class: usable ? 'entry-status muted' : 'entry-status error' }, statusOf(entry))),
    el('div', { class: 'entry-buttons' }, ...buttons));
}

function render() {
  const tool = toolById(state.tool);
  const list = currentList();
  tabs.forEach((tab, i) => {
    const selected = TOOLS[i].id === state.tool;
    tab.setAttribute('aria-selected', String(selected));
    tab.tabIndex = selected ? 0 : -1;
  });
  hint.textContent = T[`${tool.id}Hint`];
  actionButton.textContent = state.busy ? T.oneMoment : T[`${tool.id}Action`];
  pickButton.textContent = tool.id === 'extract' ? T.choosePdf : T.chooseFiles;
  fileList.replaceChildren(...list.map((entry, i) => entryRow(entry, i, list)));
  fileList.hidden = list.length === 0;
  clearButton.hidden = list.length === 0 || tool.id === 'extract';
  pagesRow.hidden = tool.id !== 'extract';
  const source = state.lists.extract[0];
  pagesHelp.textContent = source && Number.isInteger(source.pages) ? T.pdfHas(source.pages) : T.writeFor;
  actionButton.disabled = state.busy || !tool.ready(usableEntries());
}

// ---- The message area: one thing at a time ----

function showMessage(...nodes) {
  messages.replaceChildren(...nodes);
  messages.hidden = nodes.length === 0;
}
const clearMessage = () => showMessage();
const showWarning = (text) => showMessage(el('p', { class: 'note warn', role: 'alert' }, text));

// ---- Tabs ----

function selectTool(id, focus) {
  state.tool = id;
  clearMessage();
  render();
  if (focus) tabs[TOOLS.findIndex((t) => t.id === id)].focus();
}

tabs.forEach((tab, index) => {
  tab.addEventListener('click', () => selectTool(TOOLS[index].id, false));
  tab.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    e.preventDefault();
    const step = e.key === 'ArrowRight' ? 1 : -1;
    selectTool(TOOLS[(index + step + TOOLS.length) % TOOLS.length].id, true);
  });
});

// ---- The list ----

function move(index, step, pressed) {
  const list = currentList();
  const other = index + step;
  [list[index], list[other]] = [list[other], list[index]];
  render();
  const row = fileList.children[other];
  const same = row.querySelector(`[data-role="${pressed}"]`);
  const otherMove = row.querySelector(`[data-role="${pressed === 'up' ? 'down' : 'up'}"]`);
  const target = [same, otherMove].find((b) => b && !b.disabled) ?? row.querySelector('button');
  target?.focus();
}

function removeEntry(index) {
  currentList().splice(index, 1);
  render();
  actionButton.focus();
}

const collator = new Intl.Collator(uiLanguage, { numeric: true, sensitivity: 'base' });

async function addPaths(paths) {
  if (!Array.isArray(paths) || paths.length === 0) return;
  clearMessage();
  const sorted = [...paths].sort(collator.compare);
  let inputs;
  try {
    inputs = await pdfInspect(sorted);
  } catch (e) {
    showWarning(errorText(e, T.readFailed));
    return;
  }
  // The answer goes to the tool that is current now.
  if (state.tool === 'extract') {
    if (inputs.length > 0) {
      state.lists.extract = [inputs[inputs.length - 1]];
      pagesField.value = '';
    }
  } else {
    const list = currentList();
    for (const input of inputs) {
      if (!list.some((entry) => entry.path === input.path)) list.push(input);
    }
  }
  render();
}

pickButton.addEventListener('click', async () => {
  let paths;
  try {
    paths = await pdfPick(state.tool);
  } catch (e) {
    showWarning(errorText(e, T.pickFailed));
    return;
  }
  await addPaths(paths);
});

clearButton.addEventListener('click', () => {
  state.lists[state.tool] = [];
  clearMessage();
  render();
  pickButton.focus();
});

pagesField.addEventListener('input', render);
pagesField.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && !actionButton.disabled) {
    e.preventDefault();
    actionButton.click();
  }
});

// ---- Making the PDF ----

function cardButton(label, primary, run, card) {
  const button = el('button', { type: 'button', class: primary ? 'btn primary' : 'btn' }, label);
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const text = await run();
      card.status.textContent = typeof text === 'string' ? text : '';
      if (run === card.undo) {
        card.buttons.forEach((b) => { b.disabled = true; });
        return;
      }
    } catch (e) {
      card.status.textContent = errorText(e, T.cannot);
    }
    button.disabled = false;
  });
  return button;
}

function resultCard(result) {
  const card = {
    status: el('p', { class: 'card-status', role: 'status' }),
    undo: () => pdfUndo(result.path),
  };
  const open = cardButton(T.open, true, () => pdfShow(result.path, false), card);
  const show = cardButton(T.showInFolder, false, () => pdfShow(result.path, true), card);
  const undo = cardButton(T.undo, false, card.undo, card);
  card.buttons = [open, show, undo];
  const check = iconElement(uiIcons.check);
  check.classList.add('success-mark');
  const nodes = [el('div', { class: 'result' },
    check,
    el('div', { class: 'result-text' },
      el('strong', { class: 'result-name', title: result.name }, result.name),
      el('span', { class: 'muted' }, T.made(result.pages, result.folder))))];
  const skipped = Array.isArray(result.skipped) ? result.skipped : [];
  if (skipped.length > 0) {
    nodes.push(el('p', { class: 'muted small' }, T.leftOutColon));
    nodes.push(el('ul', { class: 'left-out muted small', 'aria-label': T.leftOut },
      ...skipped.map((s) => el('li', {}, `${s.name}: ${s.reason}`))));
  }
  nodes.push(el('div', { class: 'actions' }, open, show, undo), card.status);
  showMessage(...nodes);
  open.focus();
}

actionButton.addEventListener('click', async () => {
  if (state.busy) return;
  const tool = state.tool;
  const usable = usableEntries();
  state.busy = true;
  render();
  showMessage(el('p', { class: 'muted' }, T.preparing));
  try {
    const result = tool === 'extract'
      ? await pdfExtract(usable[0].path, pagesField.value)
      : await pdfCombine(usable.map((entry) => entry.path));
    resultCard(result);
  } catch (e) {
    showWarning(errorText(e, T.makeFailed));
  }
  state.busy = false;
  render();
});

// ---- Files dragged over the window ----

async function followDrops() {
  try {
    await getCurrentWebview().onDragDropEvent((event) => {
      if (event.type === 'enter' || event.type === 'over') {
        dropZone.classList.add('dragging');
      } else {
        dropZone.classList.remove('dragging');
        if (event.type === 'drop') addPaths(event.paths);
      }
    });
  } catch {
    showWarning(T.dropFailed);
  }
}

// ---- Start ----

clearMessage();
render();
pdfCanPick().then((allowed) => {
  if (allowed === false) {
    pickButton.hidden = true;
    dropText.textContent = T.dropHere;
  }
}).catch((e) => console.error('pdf_can_pick', e));
if (inShell) followDrops();
