// The one road between a page and the native side: the page's language,
// bilingual texts and formats, commands, events and the page log.
// Every page imports it first; the module finishes loading only once the
// language is settled.

const shell = window.__NORVIK_SHELL__;

/** True inside the program's own window (the shell's interface is present). */
export const inShell = Boolean(shell);

/** The page-local bus of the stand-in bridge used outside the shell. */
export const localBus = new EventTarget();

export function emitLocal(name, detail) {
  localBus.dispatchEvent(new CustomEvent(name, { detail }));
}

/** "it" for a tag that begins with it (any case) followed by -, _ or its end; else "en". */
export function languageOf(tag) {
  if (typeof tag !== 'string') return 'en';
  return /^it(?:[-_]|$)/i.test(tag.trim()) ? 'it' : 'en';
}

async function standIn() {
  try {
    return await import(new URL('./dev-bridge.js', import.meta.url).href);
  } catch {
    return null;
  }
}

async function settleLanguage() {
  if (inShell) {
    try {
      return languageOf(await shell.invoke('get_ui_language', {}));
    } catch (e) {
      console.error('get_ui_language', e);
    }
  }
  const fromAddress = new URLSearchParams(window.location.search).get('lang');
  if (fromAddress) return languageOf(fromAddress);
  return languageOf(navigator.language || 'it');
}

export const uiLanguage = await settleLanguage();
export const isEnglish = uiLanguage === 'en';
export const uiLocale = isEnglish ? 'en-GB' : 'it-IT';
document.documentElement.lang = uiLanguage;

/** The English value when the page is English, else the Italian one. */
export function tr(it, en) {
  return isEnglish ? en : it;
}

/** Reloads the page when the native side switches to the other language. */
export async function followLanguage() {
  if (!inShell) return;
  try {
    await shell.listen('wisp://language', (tag) => {
      if (languageOf(tag) !== uiLanguage) window.location.reload();
    });
  } catch (e) {
    console.warn('wisp://language', e);
  }
}

// ---- Formats, all in the page's locale ----

export function formatDate(date, long = false) {
  const d = date instanceof Date ? date : new Date(date);
  const options = { day: 'numeric', month: long ? 'long' : 'short' };
  if (long || d.getFullYear() !== new Date().getFullYear()) options.year = 'numeric';
  return new Intl.DateTimeFormat(uiLocale, options).format(d);
}

export function formatNumber(value, digits = 0) {
  return new Intl.NumberFormat(uiLocale, {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
    useGrouping: true,
  }).format(value);
}

export function formatCents(cents) {
  const whole = Math.round(Math.abs(cents));
  const number = formatNumber(whole / 100, 2);
  const sign = cents < 0 && whole !== 0 ? '-' : '';
  return isEnglish ? `${sign}€${number}` : `${sign}${number} €`;
}

export function formatGigabytes(bytes) {
  const tenths = Math.round((bytes * 10) / 1024 ** 3);
  if (tenths % 10 === 0) return `${tenths / 10} GB`;
  return `${Math.trunc(tenths / 10)}${isEnglish ? '.' : ','}${Math.abs(tenths % 10)} GB`;
}

// ---- Commands ----

let standInModule;

/** Calls a native command; fails with the native side's text unchanged. */
export async function callCommand(name, args = {}) {
  if (inShell) return shell.invoke(name, args);
  standInModule ??= await standIn();
  if (!standInModule) throw `Comando non disponibile nel browser: ${name}`;
  return standInModule.callCommand(name, args, emitLocal);
}

export const dropFiles = (paths) => callCommand('drop_files', { paths });
export const wispInput = (kind, data = null) => callCommand('wisp_input', { kind, data });
export const getWispState = () => callCommand('get_wisp_state');
/** The skin; `{ shipped: true }` asks for the one that ships with the program. */
export const loadSkin = (options = {}) => callCommand('load_skin', options);
/** Tells the program the pet page drew its first frame with the skin: the program holds the deadline. */
export const skinDrawn = () => callCommand('skin_drawn');
export const bubbleHold = (hold) => callCommand('bubble_hold', { hold });
export const getPendingAsk = () => callCommand('get_pending_ask');
export const answerAsk = (id, action) => callCommand('answer_ask', { id, action });
export const getPendingBatch = () => callCommand('get_pending_batch');
export const previewDestination = (batchId, category, folderName) =>
  callCommand('preview_destination', { batchId, category, folderName });
export const reclassifyItem = (batchId, itemId) => callCommand('reclassify_item', { batchId, itemId });
export const confirmBatch = (edit) => callCommand('confirm_batch', { edit });
// Names the batch the page shows, so a newer batch is never dropped by mistake.
export const cancelBatch = (batchId) => callCommand('cancel_batch', { batchId });
export const getSettings = () => callCommand('get_settings');
export const saveSettings = (values, moveConfirmed = false) =>
  callCommand('save_settings', { values, moveConfirmed });
export const testDestination = (template, category) => callCommand('test_destination', { template, category });
export const pickFolder = () => callCommand('pick_folder');
export const listOperations = (limit = 50) => callCommand('list_operations', { limit });
export const undoLast = (operationId) => callCommand('undo_last', { operationId });
export const clearHistory = () => callCommand('clear_history');
export const listAmounts = (limit = 100) => callCommand('list_amounts', { limit });
export const openLicenses = () => callCommand('open_licenses');
export const openProjectPage = (page) => callCommand('open_project_page', { page });
export const openWelcome = () => callCommand('open_welcome');
export const setAutostart = (enabled) => callCommand('set_autostart', { enabled });
export const getHardware = () => callCommand('get_hardware');
export const setModel = (id) => callCommand('set_model', { id });
export const deleteModel = (id) => callCommand('delete_model', { id });
export const finishWelcome = (close) => callCommand('finish_welcome', { close });
export const listReminders = () => callCommand('list_reminders');
export const addReminder = (date, time, text) => callCommand('add_reminder', { date, time, text });
export const deleteReminder = (id) => callCommand('delete_reminder', { id });
export const exportRemindersIcs = () => callCommand('export_reminders_ics');
export const listNotes = (limit = 200) => callCommand('list_notes', { limit });
export const addNote = (text) => callCommand('add_note', { text });
export const deleteNote = (id) => callCommand('delete_note', { id });
export const openDocument = (id) => callCommand('open_document', { id });
export const revealDocument = (id) => callCommand('reveal_document', { id });
export const pdfCanPick = () => callCommand('pdf_can_pick');
export const pdfPick = (what) => callCommand('pdf_pick', { what });
export const pdfInspect = (paths) => callCommand('pdf_inspect', { paths });
export const pdfCombine = (paths) => callCommand('pdf_combine', { paths });
export const pdfExtract = (path, pages) => callCommand('pdf_extract', { path, pages });
export const pdfShow = (path, reveal) => callCommand('pdf_show', { path, reveal });
export const pdfUndo = (path) => callCommand('pdf_undo', { path });

// ---- Events ----

/** Follows a native event; resolves to the function that ends the subscription. */
export async function onEvent(name, handler) {
  if (inShell) return shell.listen(name, handler);
  const listener = (e) => handler(e.detail);
  localBus.addEventListener(name, listener);
  return () => localBus.removeEventListener(name, listener);
}

export const onAnim = (h) => onEvent('wisp://anim', h);
export const onLook = (h) => onEvent('wisp://look', h);
export const onClip = (h) => onEvent('wisp://clip', h);
export const onSound = (h) => onEvent('wisp://sound', h);
export const onVisible = (h) => onEvent('wisp://visible', h);
export const onOutfit = (h) => onEvent('wisp://outfit', h);
export const onSeasonal = (h) => onEvent('wisp://seasonal', h);
export const onSay = (h) => onEvent('wisp://say', h);
export const onBubbleHide = (h) => onEvent('wisp://bubble-hide', h);
export const onAsk = (h) => onEvent('wisp://ask', h);
export const onAskClose = (h) => onEvent('wisp://ask-close', h);

// ---- Page log ----

/** A line in the native log (information level, location "zirla"). */
export function logLine(message) {
  if (!inShell) {
    console.info(message);
    return;
  }
  shell.invoke('shell:log|log', { level: 3, message: String(message), location: 'zirla' })
    .catch((e) => console.debug('log', e));
}

/** Outside the shell: a debugging object that emits events by hand. */
export function installBrowserDebug() {
  if (inShell) return;
  window.norvikDebug = { emit: emitLocal, call: callCommand };
}
