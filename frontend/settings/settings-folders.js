// The settings page's folder tabs: the watched folder and the extra folders
// of the PC search with its limits.
import { formatNumber, tr } from '../common/ipc.js';
import { el } from '../common/dom.js';
import { iconElement, uiIcons } from '../common/icons.js';
import {
  bindSwitch, browseButton, group, markEdit, nextId, note, onRefresh, queueSave, state, switchRow, unavailableNote,
} from './settings-frame.js';

const MAX_ROOTS = 10;
const TYPES = [['pdf', 'PDF'], ['docx', 'Word (.docx)'], ['txt', tr('Testo (.txt)', 'Text (.txt)')], ['md', 'Markdown (.md)']];

const S = {
  whatToWatch: tr('Cosa guardare', 'What to watch'),
  watchLabel: tr('Guarda una cartella', 'Watch a folder'),
  watchDesc: tr('Quando arriva un file nuovo la zirla chiede se riordinarlo.', 'When a new file arrives the wisp asks whether to tidy it up.'),
  folder: tr('Cartella', 'Folder'),
  downloads: tr('Download', 'Downloads'),
  watchBrowseWhat: tr('la cartella da guardare', 'the folder to watch'),
  watchEmpty: tr('Vuoto: la cartella Download.', 'Empty: the Downloads folder.'),
  watchEmptyType: tr('Vuoto: la cartella Download. Scrivi il percorso completo: viene controllato al salvataggio.',
    "Empty: the Downloads folder. Type the full path: it's checked when saving."),
  fileTypes: tr('Tipi di file', 'File types'),
  atLeastOneType: tr('Almeno un tipo.', 'At least one type.'),
  needOneType: tr('Serve almeno un tipo di file.', 'At least one file type is needed.'),
  watchNever: tr("La zirla non riordina mai da sola: ogni volta chiede, e si ricorda la risposta. Per ricordarsela serve l'archivio.",
    'The wisp never tidies up on her own: she asks every time, and remembers the answer. Remembering it needs the archive.'),
  watchPortable: tr('Nella versione portatile i nomi dei file arrivati in questa cartella vengono salvati sulla chiavetta. Nella cartella non viene scritto niente.',
    'In the portable version the names of the files arriving in this folder are saved on the USB drive. Nothing is written in the folder.'),
  watchNoArchive: tr("L'archivio non è disponibile: la cartella sorvegliata resta spenta finché non torna.",
    "The archive isn't available: the watched folder stays off until it's back."),
  whereSearch: tr('Dove cercare', 'Where to search'),
  alwaysIn: tr('Sempre nelle cartelle Desktop, Documenti e Download. Qui puoi aggiungerne altre.',
    'Always in the Desktop, Documents and Downloads folders. You can add more here.'),
  extraFolders: tr('Cartelle in più', 'Extra folders'),
  noExtraFolders: tr('Nessuna cartella in più.', 'No extra folders.'),
  addFolder: tr('Aggiungi una cartella', 'Add a folder'),
  rootPlaceholderPortable: tr('Cartella sulla chiavetta o percorso completo', 'Folder on the USB drive or full path'),
  rootPlaceholder: tr('Percorso completo della cartella', 'Full path of the folder'),
  searchBrowseWhat: tr('una cartella in cui cercare', 'a folder to search in'),
  add: tr('Aggiungi', 'Add'),
  remove: tr('Togli', 'Remove'),
  removeFolder: (p) => tr(`Togli la cartella ${p}`, `Remove the folder ${p}`),
  upToPortable: tr(`Fino a ${MAX_ROOTS} cartelle. Un percorso relativo sta sulla chiavetta; uno completo vale solo su questo PC.`,
    `Up to ${MAX_ROOTS} folders. A relative path is on the USB drive; a full one only works on this PC.`),
  upTo: tr(`Fino a ${MAX_ROOTS} cartelle, sul disco di questo computer.`, `Up to ${MAX_ROOTS} folders, on this computer's disk.`),
  writePath: tr('Scrivi il percorso di una cartella.', 'Type the path of a folder.'),
  alreadyThere: tr("Questa cartella c'è già.", 'This folder is already there.'),
  maxFolders: tr(`Al massimo ${MAX_ROOTS} cartelle in più.`, `${MAX_ROOTS} extra folders at most.`),
  folderAdded: tr('Cartella aggiunta.', 'Folder added.'),
  folderNotAdded: tr('Cartella non aggiunta: il motivo è scritto in basso.', 'Folder not added: the reason is shown at the bottom.'),
  folderRemoved: tr('Cartella tolta.', 'Folder removed.'),
  folderNotRemoved: tr('Cartella non tolta: il motivo è scritto in basso.', 'Folder not removed: the reason is shown at the bottom.'),
  howSearch: tr('Come cercare', 'How to search'),
  readContents: tr('Leggi anche il contenuto', 'Read the contents too'),
  readContentsDesc: tr('Se dai nomi escono meno di 5 file, i PDF, i Word e i file di testo più recenti vengono aperti al momento per cercare le parole dentro. Il testo letto non viene salvato.',
    "If the names find fewer than 5 files, the most recent PDFs, Word and text files are opened right then to look for the words inside. The text read isn't saved."),
  searchPrivacy: tr('La ricerca parte solo quando lo chiedi in chat, per esempio «trova il contratto Colvani nel computer». Resta tutto su questo computer: né i nomi dei file né il loro contenuto vengono salvati, e niente viene inviato in rete.',
    'Search runs only when you ask in the chat, for example “find the Colvani contract on the computer”. Everything stays on this computer: neither file names nor their contents are saved, and nothing is sent over the network.'),
  searchHidden: tr('Sono escluse le cartelle nascoste e di sistema e i file ancora solo nel cloud (OneDrive, iCloud). Dalla chat puoi interrompere la ricerca.',
    'Hidden and system folders are skipped, as are files that are only in the cloud (OneDrive, iCloud). You can stop the search from the chat.'),
  searchPortable: tr('Nella versione portatile la ricerca legge le cartelle di questo PC senza scriverci niente.',
    'In the portable version the search reads the folders of this PC without writing anything in them.'),
  limits: tr('Limiti', 'Limits'),
  searchLimits: tr('Limiti della ricerca', 'Search limits'),
  limDepth: tr('Cartelle dentro cartelle', 'Folders inside folders'),
  limDepthV: (n) => tr(`fino a ${n} livelli`, `up to ${n} levels`),
  limFiles: tr('File guardati per ricerca', 'Files looked at per search'),
  limAtMost: (n) => tr(`al massimo ${n}`, `${n} at most`),
  limTime: tr('Tempo per ricerca', 'Time per search'),
  limSeconds: (n) => tr(`al massimo ${n} secondi`, `${n} seconds at most`),
  limResults: tr('Risultati mostrati', 'Results shown'),
  limTexts: tr('Testi letti per ricerca', 'Texts read per search'),
  limTextsV: (n, mb) => tr(`al massimo ${n} file, fino a ${mb} MB l'uno`, `${n} files at most, up to ${mb} MB each`),
  limitsDesc: tr('Al raggiungimento di un limite la ricerca si ferma e lo segnala: aggiungi una parola o indica una cartella più precisa. Si cambiano solo nel file config.json.',
    'When a limit is reached the search stops and says so: add a word or point to a more specific folder. They can only be changed in the config.json file.'),
};

export function buildWatch() {
  const view = state.view;
  const work = state.work;
  const sw = switchRow({
    label: S.watchLabel, desc: S.watchDesc, checked: work.watch.enabled && view.db_available, disabled: !view.db_available,
    onToggle: bindSwitch(() => state.work.watch.enabled, (v) => { state.work.watch.enabled = v; }),
  });
  onRefresh(() => { sw.input.checked = state.work.watch.enabled && state.view.db_available; });

  const folderId = 'watch-folder';
  const folder = el('input', {
    id: folderId, type: 'text', spellcheck: 'false', autocomplete: 'off', placeholder: view.downloads_dir ?? S.downloads,
  });
  folder.value = work.watch.folder ?? '';
  folder.addEventListener('input', () => {
    const t = folder.value.trim();
    state.work.watch.folder = t === '' ? null : t;
    markEdit();
  });
  folder.addEventListener('change', () => {
    state.editPending = false;
    queueSave();
  });
  const folderBlock = el('div', { class: 'field-block' },
    el('label', { for: folderId, class: 'row-label' }, S.folder),
    el('div', { class: 'field-line' }, folder, browseButton(folder, S.watchBrowseWhat)),
    el('p', { class: 'desc' }, view.can_pick_folder ? S.watchEmpty : S.watchEmptyType));

  const typesDesc = el('p', { class: 'desc' }, S.atLeastOneType);
  const boxes = TYPES.map(([type, text]) => {
    const box = el('input', { type: 'checkbox', id: `ext-${type}` });
    box.checked = work.watch.extensions.includes(type);
    box.addEventListener('change', () => {
      const list = TYPES.map(([t]) => t).filter((t) => (t === type ? box.checked : state.work.watch.extensions.includes(t)));
      if (list.length === 0) {
        box.checked = true;
        typesDesc.textContent = S.needOneType;
        typesDesc.classList.add('error');
        return;
      }
      typesDesc.textContent = S.atLeastOneType;
      typesDesc.classList.remove('error');
      state.work.watch.extensions = list;
      queueSave();
    });
    return el('label', { class: 'check', for: `ext-${type}` }, box, text);
  });
  const types = el('fieldset', { class: 'types' }, el('legend', { class: 'row-label' }, S.fileTypes), ...boxes, typesDesc);

  return [group(S.whatToWatch, sw.row, folderBlock, types,
    view.db_available ? null : note(S.watchNoArchive, 'warn'), note(S.watchNever), view.portable ? note(S.watchPortable) : null)];
}

export function buildSearch() {
  const view = state.view;
  if (!state.work.search) return [unavailableNote()];
  const list = el('ul', { class: 'roots', 'aria-label': S.extraFolders });
  const addId = 'search-root';
  const addField = el('input', {
    id: addId, type: 'text', spellcheck: 'false', autocomplete: 'off',
    placeholder: view.portable ? S.rootPlaceholderPortable : S.rootPlaceholder,
  });
  const addButton = el('button', { type: 'button', class: 'btn' }, S.add);
  const result = el('p', { class: 'result', role: 'status', 'aria-live': 'polite' });
  const showResult = (text, error = false) => {
    result.textContent = text;
    result.classList.toggle('error', error);
  };

  function draw() {
    const roots = state.work.search?.roots ?? [];
    list.replaceChildren(...(roots.length ? roots.map((path) => {
      const remove = el('button', { type: 'button', class: 'btn small', 'aria-label': S.removeFolder(path) }, S.remove);
      remove.addEventListener('click', async () => {
        const ok = await saveList(roots.filter((r) => r !== path));
        showResult(ok ? S.folderRemoved : S.folderNotRemoved, !ok);
        addField.focus();
      });
      return el('li', { class: 'root' }, iconElement(uiIcons.folder), el('span', { class: 'root-path', title: path }, path), remove);
    }) : [el('li', { class: 'root muted' }, S.noExtraFolders)]));
    const full = roots.length >= MAX_ROOTS;
    addField.disabled = full;
    addButton.disabled = full;
  }

  async function saveList(next) {
    if (!state.work.search) return false;
    const old = state.work.search.roots;
    state.work.search.roots = next;
    const ok = await queueSave();
    if (!ok) state.work.search.roots = old;
    draw();
    return ok;
  }

  async function add() {
    const text = addField.value.trim();
    const roots = state.work.search?.roots ?? [];
    if (text === '') return showResult(S.writePath, true);
    if (roots.includes(text)) return showResult(S.alreadyThere, true);
    if (roots.length >= MAX_ROOTS) return showResult(S.maxFolders, true);
    addButton.disabled = true;
    const ok = await saveList([...roots, text]);
    if (ok) addField.value = '';
    showResult(ok ? S.folderAdded : S.folderNotAdded, !ok);
    addButton.disabled = (state.work.search?.roots.length ?? 0) >= MAX_ROOTS;
    return undefined;
  }

  addButton.addEventListener('click', add);
  addField.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      add();
    }
  });
  // Only the Browse button's change adds at once; leaving the field does not.
  addField.addEventListener('change', (e) => { if (!e.isTrusted) add(); });
  draw();

  const readSwitch = switchRow({
    label: S.readContents, desc: S.readContentsDesc, checked: state.work.search.read_contents,
    onToggle: bindSwitch(() => state.work.search.read_contents, (v) => { state.work.search.read_contents = v; }),
  });

  const l = view.search_limits;
  const limitRow = (name, value) => el('li', {}, el('span', {}, name), el('span', { class: 'num' }, value));
  const limitsId = nextId('limits');
  return [
    group(S.whereSearch, el('p', { class: 'desc' }, S.alwaysIn), list,
      el('div', { class: 'field-block' }, el('label', { for: addId, class: 'row-label' }, S.addFolder),
        el('div', { class: 'field-line' }, addField, browseButton(addField, S.searchBrowseWhat), addButton),
        el('p', { class: 'desc' }, view.portable ? S.upToPortable : S.upTo), result)),
    group(S.howSearch, readSwitch.row, note(S.searchPrivacy), note(S.searchHidden), view.portable ? note(S.searchPortable) : null),
    group(S.limits, el('ul', { class: 'limits', id: limitsId, 'aria-label': S.searchLimits },
      limitRow(S.limDepth, S.limDepthV(l.max_depth)),
      limitRow(S.limFiles, S.limAtMost(formatNumber(l.max_files))),
      limitRow(S.limTime, S.limSeconds(l.max_seconds)),
      limitRow(S.limResults, S.limAtMost(l.max_results)),
      limitRow(S.limTexts, S.limTextsV(l.content_max_files, l.content_max_mb))),
    el('p', { class: 'desc' }, S.limitsDesc)),
  ];
}
