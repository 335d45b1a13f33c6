// Stand-in for the native side when a page is opened in a plain browser
// during development (built only with NORVIK_DEV_BRIDGE). Commands answer
// from sample data after a short delay; events go on the page's local bus.

const params = new URLSearchParams(window.location.search);
const scenario = params.get('scenario') ?? '';
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

const handlers = {
  get_ui_language: () => (params.get('lang') ?? navigator.language ?? 'it').slice(0, 2) === 'it' ? 'it' : 'en',
  pdf_can_pick: () => scenario !== 'portable',
  bubble_hold: () => null,
  drop_files: () => null,
  wisp_input: () => null,
  get_pending_ask: () => null,
  get_pending_batch: () => null,
  cancel_batch: () => null,
  list_reminders: () => ({ upcoming: [], recent: [], db_available: true }),
  list_notes: () => [],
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
  const handler = handlers[name];
  if (!handler) throw `Comando non disponibile nel browser: ${name}`;
  await delay(60);
  return handler(args);
}
