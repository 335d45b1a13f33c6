// Stand-in for the native side when a page is opened in a plain browser
// during development (built only with NORVIK_DEV_BRIDGE). Commands answer
// from sample data after a short delay; events go on the page's local bus.

const params = new URLSearchParams(window.location.search);
const scenario = params.get('scenario') ?? '';
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Every call made, in order, as [name, args] (for page tests). */
export const calls = [];
/** Handlers put in place by a page test (before the page loads, as
 * window.__devBridgeOverrides): name -> (args) => value or throw. */
export const overrides = window.__devBridgeOverrides ?? {};

function dayText(offset) {
  const now = new Date();
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// The reminders and notes of the reminders page, kept while the page lives;
// its sample entries appear on that page only, other pages start empty.
const sample = scenario !== 'empty' && location.pathname.endsWith('/reminders.html');
const memory = {
  archive: scenario !== 'no-archive',
  nextId: 100,
  reminders: !sample ? [] : [
    { id: 1, due_date: dayText(0), due_time: null, text: 'Pagare la TARI', origin: 'manual', document_id: null,
      document_name: null },
    { id: 2, due_date: dayText(1), due_time: '09:30', text: 'Rinnovo assicurazione', origin: 'document',
      document_id: 7, document_name: 'Polizza auto 2026.pdf' },
    { id: 3, due_date: dayText(-3), due_time: null, text: 'Bolletta luce', origin: 'chat', document_id: null,
      document_name: null },
  ],
  notes: !sample ? [] : [{ id: 1, text: 'Codice del cancello 7093', created_at: `${dayText(0)} 09:12:00` }],
};

function lists() {
  if (!memory.archive) return { upcoming: [], recent: [], db_available: false };
  const today = dayText(0);
  const from = dayText(-30);
  const live = memory.reminders;
  return {
    upcoming: live.filter((r) => r.due_date >= today),
    recent: live.filter((r) => r.due_date < today && r.due_date >= from),
    db_available: true,
  };
}

function needArchive() {
  if (!memory.archive) {
    throw 'Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.';
  }
}

// The PDF tools: what each sample file is, judged by its name.
const baseName = (path) => path.split('/').filter(Boolean).pop() ?? path;
const stemOf = (name) => (name.lastIndexOf('.') > 0 ? name.slice(0, name.lastIndexOf('.')) : name);
const folderOf = (path) => path.slice(0, path.lastIndexOf('/')) || '/';

function sampleInput(path) {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  const kind = ext === 'pdf' ? 'pdf' : ['png', 'jpg', 'jpeg'].includes(ext) ? 'image' : null;
  if (!kind) return { path, name, kind: null, pages: null, problem: `${name}: non è un PDF né un'immagine PNG o JPEG.` };
  if (/protett/i.test(name)) return { path, name, kind, pages: null, problem: `${name}: è protetto da password.` };
  return { path, name, kind, pages: kind === 'pdf' ? (name.length % 9) + 1 : null, problem: null };
}

const SAMPLE_PICKS = {
  extract: ['/home/anna/Documenti/Contratto affitto.pdf'],
  images: ['/home/anna/Immagini/scontrino 10.jpg', '/home/anna/Immagini/scontrino 2.jpg'],
  merge: ['/home/anna/Documenti/Fattura luglio.pdf', '/home/anna/Documenti/Ricevuta.png',
    '/home/anna/Documenti/Estratto conto protetto.pdf'],
};

function sampleResult(firstPath, name, pages) {
  return { path: `${folderOf(firstPath)}/${name}`, name, folder: baseName(folderOf(firstPath)), pages, skipped: [] };
}

// A sample settings view for the settings page.
const sampleValues = () => ({
  destination_root: null, destinations: { fatture: '{anno}/Fatture' }, move_files: false,
  watch: { enabled: false, folder: null, extensions: ['pdf'] },
  reminders: { from_time: '08:30', morning_brief: true },
  pet: { sleep_idle_minutes: 5, night_start: '23:00', night_end: '07:00', tricks: true, climb_windows: true,
    hide_edges: true, seasonal: true, size: 'normale', activity: 'normale' },
  dnd: false, personality: '', search: { roots: [], read_contents: false }, focus: { minutes: 25, break_minutes: 5 },
  sound: { enabled: false, volume: 0.5 }, ocr_enabled: true, allow_low_ram: false, pause: { enabled: false, minutes: 50 },
  shortcut: { enabled: true, keys: 'Ctrl+Alt+F' }, language: 'auto',
});
let settingsValues = sampleValues();
const settingsView = () => ({
  values: JSON.parse(JSON.stringify(settingsValues)), portable: scenario === 'portable', can_pick_folder: scenario !== 'portable',
  default_destination: '/home/utente/Scrivania', downloads_dir: '/home/utente/Scaricati', data_dir: '/home/utente/.local/share/com.quarnet.norvik',
  version: '0.1.0', db_available: true, default_personality: 'Sei Norvik, una zirla rossa adulta.',
  search_limits: { max_depth: 8, max_files: 20000, max_seconds: 15, max_results: 30, content_max_files: 40, content_max_mb: 20 },
  ocr: { available: true, languages: ['it', 'en'], missing: [] },
  autostart: { available: scenario !== 'portable', enabled: false, blocked: null },
  shortcut_error: null, system_language: 'it',
});
const sampleHardware = () => ({
  mem: { total_ram: 16 * 1024 ** 3, available_ram: 9 * 1024 ** 3, gpu: null }, gpu_off: false, portable: false,
  file_system: 'ext4', free_space: 120 * 1024 ** 3,
  models: [
    { id: 'ministral-3b', label: 'Ministral 3 3B', size: 2147023008, license: 'Apache-2.0', present: false, active: true,
      recommended: true, blocked: null, partial: 0, needed_space: 2356738208, last_error: null },
    { id: 'ministral-8b', label: 'Ministral 3 8B', size: 5198911904, license: 'Apache-2.0', present: false, active: false,
      recommended: false, blocked: null, partial: 0, needed_space: 5408627104, last_error: null },
  ],
  recommended: 'ministral-3b', reason: null, low_ram: false, allow_low_ram: false, custom_model: false, download: null,
});

const handlers = {
  get_settings: () => settingsView(),
  save_settings: ({ values }) => {
    settingsValues = JSON.parse(JSON.stringify(values));
    return settingsView();
  },
  pick_folder: () => null,
  test_destination: ({ template }) => ({ dir: `/home/utente/Scrivania/${template}`, warning: null }),
  get_hardware: () => sampleHardware(),
  set_model: () => sampleHardware(),
  delete_model: () => sampleHardware(),
  set_autostart: ({ enabled }) => ({ available: true, enabled, blocked: null }),
  open_welcome: () => null,
  open_data_folder: () => null,
  open_licenses: () => null,
  open_project_page: () => null,
  finish_welcome: () => null,
  undo_last: () => ({ restored: [], removed: [], renamed: [], kept: [] }),
  clear_history: () => null,
  get_ui_language: () => (params.get('lang') ?? navigator.language ?? 'it').slice(0, 2) === 'it' ? 'it' : 'en',
  pdf_can_pick: () => scenario !== 'portable',
  bubble_hold: () => null,
  drop_files: () => null,
  wisp_input: () => null,
  skin_drawn: () => null,
  get_pending_ask: () => null,
  get_pending_batch: () => null,
  cancel_batch: () => null,
  answer_ask: () => { throw 'Questa domanda non è più aperta.'; },
  list_reminders: () => lists(),
  add_reminder: ({ date, time, text }) => {
    needArchive();
    if (!/^\d{4}-\d{2}-\d{2}$/.test(date ?? '')) throw 'La data non è valida.';
    const id = memory.nextId++;
    memory.reminders.push({ id, due_date: date, due_time: time || null, text: String(text).trim(), origin: 'manual',
      document_id: null, document_name: null });
    return id;
  },
  delete_reminder: ({ id }) => {
    needArchive();
    memory.reminders = memory.reminders.filter((r) => r.id !== id);
    return null;
  },
  export_reminders_ics: () => {
    needArchive();
    if (!lists().upcoming.length) throw 'Non ci sono scadenze da esportare.';
    return '/home/utente/Scrivania/norvik-scadenze.ics';
  },
  list_notes: () => (memory.archive ? [...memory.notes].reverse() : []),
  add_note: ({ text }) => {
    needArchive();
    const id = memory.nextId++;
    const now = new Date();
    memory.notes.push({ id, text: String(text).trim(), created_at: `${dayText(0)} ${now.toTimeString().slice(0, 8)}` });
    return id;
  },
  delete_note: ({ id }) => {
    needArchive();
    memory.notes = memory.notes.filter((n) => n.id !== id);
    return null;
  },
  open_document: () => null,
  reveal_document: () => null,
  list_operations: () => [],
  list_amounts: () => [],
  pdf_pick: ({ what }) => (scenario === 'cancel' ? [] : SAMPLE_PICKS[what] ?? SAMPLE_PICKS.merge),
  pdf_inspect: ({ paths }) => paths.map(sampleInput),
  pdf_combine: ({ paths }) => {
    const inputs = paths.map(sampleInput);
    const pages = inputs.reduce((n, i) => n + (i.kind === 'pdf' ? i.pages : 1), 0);
    const others = paths.length - 1;
    const stem = stemOf(baseName(paths[0]));
    const name = others === 0 ? `${stem}.pdf` : others === 1 ? `${stem} e un altro.pdf` : `${stem} e altri ${others}.pdf`;
    return sampleResult(paths[0], name, pages);
  },
  pdf_extract: ({ path, pages }) => {
    if (!/^[\d,\s-]+$/.test(pages)) throw `«${pages.trim()}» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.`;
    return sampleResult(path, `${stemOf(baseName(path))} - pagine ${pages.replace(/\s/g, '')}.pdf`, 2);
  },
  pdf_show: () => null,
  pdf_undo: () => 'PDF spostato nel Cestino.',
};

export async function callCommand(name, args) {
  calls.push([name, args]);
  // A page test may script any command: window.__standIn = {name: (args) => answer}.
  const scripted = globalThis.__standIn?.[name];
  if (scripted) {
    await delay(5);
    return scripted(args);
  }
  const handler = overrides[name] ?? handlers[name];
  if (!handler) throw `Comando non disponibile nel browser: ${name}`;
  await delay(60);
  return handler(args);
}
