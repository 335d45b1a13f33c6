// The reminders and notes page: upcoming reminders and those of the last 30
// days, a form to add one, the calendar export, and the notes. Everything
// the native side sends goes into the page as text.
import {
  addNote, addReminder, deleteNote, deleteReminder, exportRemindersIcs, followLanguage, installBrowserDebug,
  listNotes, listReminders, openDocument, revealDocument, tr, uiLocale,
} from '../common/ipc.js';
import { el, errorText } from '../common/dom.js';
import { normalizeTime, timeInput } from '../common/time-field.js';

const IT = {
  title: 'Scadenze – Norvik', today: 'Oggi', tomorrow: 'Domani', yesterday: 'Ieri',
  fromDocument: 'Dal documento {name}', fromSomeDocument: 'Da un documento riordinato', fromChat: 'Dalla chat',
  byHand: 'Aggiunta a mano', noUpcoming: 'Nessuna scadenza in arrivo.',
  noRecent: 'Nessuna scadenza negli ultimi 30 giorni.',
  noArchive: "L'archivio non è disponibile: le scadenze non si possono leggere né salvare.",
  add: 'Aggiungi', exportCalendar: 'Esporta nel calendario', saveNote: 'Salva nota',
  noNotes: 'Nessuna nota. Scrivine una qui o nella chat con «nota: …».', textPlaceholder: 'Es. pagare la TARI',
  date: 'Data', timeOptional: 'Ora (facoltativa)', description: 'Descrizione', addDeadline: 'Aggiungi una scadenza',
  no: 'No', del: 'Elimina', deleteTitle: 'Eliminare la scadenza?', deleteText: '«{text}» non verrà più ricordata.',
  open: 'Apri', openTitle: 'Apri il documento', openLabel: 'Apri il documento della scadenza {text}',
  show: 'Mostra', showTitle: 'Mostra il documento nella sua cartella',
  showLabel: 'Mostra nella cartella il documento della scadenza {text}', deleteLabel: 'Elimina la scadenza {text}',
  nothingToExport: 'Non ci sono scadenze da oggi in poi da esportare',
  exportTitle: 'Salva un file .ics con le scadenze da oggi in poi',
  needDateText: 'Servono una data e una descrizione.', badTime: "Scrivi l'ora come 14:30, oppure lasciala vuota.", added: 'Aggiunta: {text}, {when}.',
  deleted: 'Eliminata: {text}.',
  exported: 'Salvate le scadenze da oggi in poi in {path}. Aprilo con Calendario o Outlook per importarle.',
  deleteNoteLabel: 'Elimina la nota {text}', deleteNoteTitle: 'Eliminare la nota?',
  deleteNoteText: '«{text}» verrà eliminata davvero.', notePlaceholder: 'Es. codice del cancello 7093',
  newNote: 'Nuova nota', notes: 'Note',
  notesHint: "Restano solo qui, in chiaro nell'archivio di Norvik (nella versione portatile, sulla chiavetta). "
    + 'La zirla le ritrova quando le chiedi di cercare.',
  writeNote: 'Scrivi il testo della nota.', noteSaved: 'Nota salvata.', noteDeleted: 'Nota eliminata.',
  heading: 'Scadenze',
  sub: 'La zirla le ricorda il giorno prima e il giorno stesso, quando Norvik è aperta. '
    + '«Esporta nel calendario» salva le scadenze da oggi in poi.',
  upcoming: 'Prossime', last30: 'Ultimi 30 giorni',
};
const EN = {
  title: 'Reminders – Norvik', today: 'Today', tomorrow: 'Tomorrow', yesterday: 'Yesterday',
  fromDocument: 'From the document {name}', fromSomeDocument: 'From a tidied document', fromChat: 'From the chat',
  byHand: 'Added by hand', noUpcoming: 'No upcoming reminders.', noRecent: 'No reminders in the last 30 days.',
  noArchive: "The archive isn't available: reminders can't be read or saved.",
  add: 'Add', exportCalendar: 'Export to calendar', saveNote: 'Save note',
  noNotes: 'No notes. Write one here or in the chat with “note: …”.', textPlaceholder: 'E.g. renew the car insurance',
  date: 'Date', timeOptional: 'Time (optional)', description: 'Description', addDeadline: 'Add a reminder',
  no: 'No', del: 'Delete', deleteTitle: 'Delete the reminder?', deleteText: '“{text}” won\'t be reminded anymore.',
  open: 'Open', openTitle: 'Open the document', openLabel: 'Open the document of the reminder {text}',
  show: 'Show', showTitle: 'Show the document in its folder',
  showLabel: 'Show in its folder the document of the reminder {text}', deleteLabel: 'Delete the reminder {text}',
  nothingToExport: 'There are no reminders from today on to export',
  exportTitle: 'Save an .ics file with the reminders from today on',
  needDateText: 'A date and a description are needed.', badTime: 'Write the time like 14:30, or leave it empty.', added: 'Added: {text}, {when}.', deleted: 'Deleted: {text}.',
  exported: 'Saved the reminders from today on in {path}. Open it with Calendar or Outlook to import them.',
  deleteNoteLabel: 'Delete the note {text}', deleteNoteTitle: 'Delete the note?',
  deleteNoteText: '“{text}” will be deleted for good.', notePlaceholder: 'E.g. gate code 7093',
  newNote: 'New note', notes: 'Notes',
  notesHint: "They stay only here, in plain text in Norvik's archive (in the portable version, on the USB drive). "
    + 'The wisp finds them when you ask her to search.',
  writeNote: 'Write the text of the note.', noteSaved: 'Note saved.', noteDeleted: 'Note deleted.',
  heading: 'Reminders',
  sub: 'The wisp reminds you the day before and on the day, while Norvik is open. '
    + '“Export to calendar” saves the reminders from today on.',
  upcoming: 'Upcoming', last30: 'Last 30 days',
};
const T = tr(IT, EN);

/** A text of the table with its {name} places filled, as plain text. */
function t(key, values = {}) {
  return T[key].replace(/\{(\w+)\}/g, (m, name) => (name in values ? String(values[name]) : m));
}

// ---- Dates ----

const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

function ymd(d) {
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${p(d.getFullYear(), 4)}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

function shifted(now, days) {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
}

function parseDate(text) {
  const m = DATE_RE.exec(String(text));
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getMonth() === Number(m[2]) - 1 ? d : null;
}

/** today / tomorrow / yesterday, or the date in the page's locale. */
export function dayLabel(text, now = new Date()) {
  if (text === ymd(now)) return t('today');
  if (text === ymd(shifted(now, 1))) return t('tomorrow');
  if (text === ymd(shifted(now, -1))) return t('yesterday');
  const d = parseDate(text);
  if (!d) return String(text);
  const options = d.getFullYear() === now.getFullYear()
    ? { weekday: 'short', day: 'numeric', month: 'short' }
    : { day: 'numeric', month: 'short', year: 'numeric' };
  const s = new Intl.DateTimeFormat(uiLocale, options).format(d);
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/** The date of a note: today, yesterday, else day and month (and year). */
export function noteDateLabel(createdAt, now = new Date()) {
  const head = String(createdAt).slice(0, 10);
  const d = parseDate(head);
  if (!d) return String(createdAt);
  if (head === ymd(now)) return t('today');
  if (head === ymd(shifted(now, -1))) return t('yesterday');
  const options = d.getFullYear() === now.getFullYear()
    ? { day: 'numeric', month: 'short' }
    : { day: 'numeric', month: 'short', year: 'numeric' };
  return new Intl.DateTimeFormat(uiLocale, options).format(d);
}

function compareReminders(a, b) {
  const key = (r) => [String(r.due_date), r.due_time === null || r.due_time === undefined ? '' : String(r.due_time)];
  const [da, ta] = key(a);
  const [db, tb] = key(b);
  if (da !== db) return da < db ? -1 : 1;
  if (ta !== tb) return ta < tb ? -1 : 1;
  return Number(a.id) - Number(b.id);
}

// ---- Page ----

const page = {
  archive: true,
  exportAllowed: false,
  pending: null,
  signature: '',
  refreshing: null,
};
const ui = {};

function setStatus(line, text, kind = 'ok') {
  line.textContent = text;
  line.dataset.kind = kind;
}

function field(classes, label, input) {
  return el('label', { class: `labelled ${classes}` }, el('span', { class: 'label' }, label), input);
}

function build(root) {
  ui.exportButton = el('button', { class: 'btn', type: 'button', title: t('exportTitle') }, t('exportCalendar'));
  ui.exportButton.addEventListener('click', runExport);
  const header = el('header', { class: 'head' },
    el('div', { class: 'title-row' }, el('h1', {}, t('heading')), ui.exportButton),
    el('p', { class: 'sub' }, t('sub')));
  ui.archiveNote = el('p', { class: 'note', hidden: true }, t('noArchive'));

  ui.text = el('input', { type: 'text', required: true, maxlength: 200, placeholder: t('textPlaceholder'),
    autocomplete: 'off' });
  ui.date = el('input', { type: 'date', required: true });
  ui.time = timeInput();
  ui.addButton = el('button', { class: 'btn primary', type: 'submit' }, t('add'));
  // The forms check their fields themselves (novalidate): the engine's own
  // messages ("Fill out this field") follow the process's locale, not the
  // page's language.
  ui.addForm = el('form', { class: 'add', novalidate: true },
    field('text', t('description'), ui.text),
    el('div', { class: 'add-row' }, field('date', t('date'), ui.date), field('time', t('timeOptional'), ui.time),
      ui.addButton));
  ui.addForm.addEventListener('submit', (e) => { e.preventDefault(); runAdd(); });
  ui.addBox = el('details', { class: 'add-box' }, el('summary', {}, t('addDeadline')), ui.addForm);
  ui.addBox.addEventListener('toggle', () => { if (ui.addBox.open) ui.text.focus(); });
  ui.status = el('p', { class: 'status', role: 'status' });

  const section = (title, emptyText) => {
    const heading = el('h2', {}, title);
    // Hidden until the lists arrive: "nothing here" is an answer, not a loading state.
    const empty = el('p', { class: 'empty', hidden: true }, emptyText);
    const list = el('ul', { class: 'list' });
    return { node: el('section', { class: 'group' }, heading, empty, list), heading, empty, list };
  };
  ui.upcoming = section(t('upcoming'), t('noUpcoming'));
  ui.recent = section(t('last30'), t('noRecent'));

  ui.noteField = el('textarea', { required: true, maxlength: 1000, rows: 2, placeholder: t('notePlaceholder'),
    'aria-label': t('newNote') });
  ui.noteButton = el('button', { class: 'btn primary', type: 'submit' }, t('saveNote'));
  ui.noteForm = el('form', { class: 'note-add', novalidate: true }, ui.noteField, ui.noteButton);
  ui.noteForm.addEventListener('submit', (e) => { e.preventDefault(); runSaveNote(); });
  ui.noteField.addEventListener('keydown', (e) => {
    if (e.isComposing || e.key !== 'Enter' || !(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    if (!ui.noteButton.disabled) runSaveNote();
  });
  ui.noteStatus = el('p', { class: 'status', role: 'status' });
  ui.notesHeading = el('h2', {}, t('notes'));
  ui.noNotes = el('p', { class: 'empty', hidden: true }, t('noNotes'));
  ui.notesList = el('ul', { class: 'list' });
  ui.notes = { node: el('section', { class: 'group notes' }, ui.notesHeading, el('p', { class: 'hint' }, t('notesHint')),
    ui.noteForm, ui.noteStatus, ui.noNotes, ui.notesList), heading: ui.notesHeading, list: ui.notesList };

  ui.confirmTitle = el('h2', { id: 'confirm-title' });
  ui.confirmText = el('p', { id: 'confirm-text' });
  const no = el('button', { class: 'btn', type: 'button' }, t('no'));
  const del = el('button', { class: 'btn danger', type: 'button' }, t('del'));
  ui.dialog = el('dialog', { class: 'confirm', 'aria-labelledby': 'confirm-title', 'aria-describedby': 'confirm-text' },
    ui.confirmTitle, ui.confirmText, el('div', { class: 'dialog-actions' }, no, del));
  no.addEventListener('click', () => ui.dialog.close());
  ui.dialog.addEventListener('close', () => { page.pending = null; });
  del.addEventListener('click', () => {
    const action = page.pending;
    ui.dialog.close();
    if (action) action();
  });

  root.append(header, ui.archiveNote, ui.addBox, ui.status, ui.upcoming.node, ui.recent.node, ui.notes.node,
    ui.dialog);
}

function confirmThen(title, text, action) {
  ui.confirmTitle.textContent = title;
  ui.confirmText.textContent = text;
  ui.dialog.showModal();
  page.pending = action;
}

function reminderRow(r, past, now) {
  const text = String(r.text ?? '');
  const attrs = { class: 'item', 'data-key': `r:${r.id}` };
  if (r.due_date === ymd(now)) attrs['data-near'] = 'today';
  else if (r.due_date === ymd(shifted(now, 1))) attrs['data-near'] = 'tomorrow';
  if (past) attrs['data-past'] = true;
  let origin = t('byHand');
  if (r.origin === 'document') {
    origin = r.document_name !== null && r.document_name !== undefined
      ? t('fromDocument', { name: r.document_name }) : t('fromSomeDocument');
  } else if (r.origin === 'chat') {
    origin = t('fromChat');
  }
  const actions = el('div', { class: 'item-actions' });
  if (r.document_id !== null && r.document_id !== undefined) {
    const open = el('button', { class: 'btn small', type: 'button', title: t('openTitle'),
      'aria-label': t('openLabel', { text }) }, t('open'));
    open.addEventListener('click', () => openDocument(r.document_id)
      .catch((e) => setStatus(ui.status, errorText(e, String(e)), 'error')));
    const show = el('button', { class: 'btn small', type: 'button', title: t('showTitle'),
      'aria-label': t('showLabel', { text }) }, t('show'));
    show.addEventListener('click', () => revealDocument(r.document_id)
      .catch((e) => setStatus(ui.status, errorText(e, String(e)), 'error')));
    actions.append(open, show);
  }
  const del = el('button', { class: 'btn small quiet', type: 'button', 'aria-label': t('deleteLabel', { text }) },
    t('del'));
  del.addEventListener('click', () => confirmThen(t('deleteTitle'), t('deleteText', { text }),
    () => runDeleteReminder(r)));
  actions.append(del);
  const when = el('div', { class: 'when' }, el('span', { class: 'day' }, dayLabel(String(r.due_date), now)));
  if (r.due_time !== null && r.due_time !== undefined) when.append(el('span', { class: 'time' }, String(r.due_time)));
  return el('li', attrs, when,
    el('div', { class: 'body' }, el('p', { class: 'what' }, text), el('p', { class: 'origin' }, origin)), actions);
}

function noteRow(n, now) {
  const text = String(n.text ?? '');
  const del = el('button', { class: 'btn small quiet', type: 'button', 'aria-label': t('deleteNoteLabel', { text }) },
    t('del'));
  del.addEventListener('click', () => confirmThen(t('deleteNoteTitle'), t('deleteNoteText', { text }),
    () => runDeleteNote(n)));
  return el('li', { class: 'item note-item', 'data-key': `n:${n.id}` },
    el('div', { class: 'body' }, el('p', { class: 'what note-text' }, text),
      el('p', { class: 'origin' }, noteDateLabel(String(n.created_at ?? ''), now))),
    el('div', { class: 'item-actions' }, del));
}

function renderReminders(lists, now) {
  const available = lists.db_available === true;
  const upcoming = [...(lists.upcoming ?? [])].sort(compareReminders);
  const recent = [...(lists.recent ?? [])].sort(compareReminders).reverse();
  ui.upcoming.list.replaceChildren(...upcoming.map((r) => reminderRow(r, false, now)));
  ui.recent.list.replaceChildren(...recent.map((r) => reminderRow(r, true, now)));
  ui.upcoming.empty.hidden = !(available && upcoming.length === 0);
  ui.recent.empty.hidden = !(available && recent.length === 0);
  ui.archiveNote.hidden = available;
  page.archive = available;
  for (const node of [ui.date, ui.time, ui.text, ui.addButton, ui.noteField, ui.noteButton]) node.disabled = !available;
  page.exportAllowed = available && upcoming.length > 0;
  ui.exportButton.disabled = !page.exportAllowed;
  ui.exportButton.title = page.exportAllowed ? t('exportTitle') : t('nothingToExport');
}

function renderNotes(notes, now) {
  ui.notesList.replaceChildren(...notes.map((n) => noteRow(n, now)));
  ui.noNotes.hidden = !(page.archive && notes.length === 0);
}

/** Reads both lists; a request while one runs joins it. */
export function refresh() {
  if (page.refreshing) return page.refreshing;
  page.refreshing = (async () => {
    try {
      const [lists, notes] = await Promise.all([listReminders(), listNotes(200)]);
      const now = new Date();
      const signature = JSON.stringify([ymd(now), lists, notes]);
      if (signature !== page.signature) {
        page.signature = signature;
        renderReminders(lists ?? {}, now);
        renderNotes(Array.isArray(notes) ? notes : [], now);
      }
    } catch (e) {
      setStatus(ui.status, errorText(e, String(e)), 'error');
    } finally {
      page.refreshing = null;
    }
  })();
  return page.refreshing;
}

async function runAdd() {
  const date = ui.date.value;
  const text = ui.text.value.trim();
  if (!date || !text) {
    setStatus(ui.status, t('needDateText'), 'error');
    (text ? ui.date : ui.text).focus();
    return;
  }
  const time = normalizeTime(ui.time.value);
  if (time === null) {
    setStatus(ui.status, t('badTime'), 'error');
    ui.time.focus();
    return;
  }
  ui.addButton.disabled = true;
  try {
    await addReminder(date, time || null, text);
    ui.addForm.reset();
    setStatus(ui.status, t('added', { text, when: dayLabel(date).toLowerCase() }));
    await refresh();
    ui.text.focus();
  } catch (e) {
    setStatus(ui.status, errorText(e, String(e)), 'error');
  } finally {
    ui.addButton.disabled = false;
  }
}

async function runExport() {
  ui.exportButton.disabled = true;
  try {
    const path = await exportRemindersIcs();
    setStatus(ui.status, t('exported', { path }));
  } catch (e) {
    setStatus(ui.status, errorText(e, String(e)), 'error');
  } finally {
    ui.exportButton.disabled = !page.exportAllowed;
  }
}

async function runSaveNote() {
  const text = ui.noteField.value.trim();
  if (!text) {
    setStatus(ui.noteStatus, t('writeNote'), 'error');
    ui.noteField.focus();
    return;
  }
  ui.noteButton.disabled = true;
  try {
    await addNote(text);
    ui.noteForm.reset();
    setStatus(ui.noteStatus, t('noteSaved'));
    await refresh();
    ui.noteField.focus();
  } catch (e) {
    setStatus(ui.noteStatus, errorText(e, String(e)), 'error');
  } finally {
    ui.noteButton.disabled = !page.archive;
  }
}

// Where the focus goes after a deletion: the row that took the deleted
// one's place, the one before it, or the section's heading.
function focusTarget(key) {
  const row = document.querySelector(`li[data-key="${key}"]`);
  if (!row) return null;
  const list = row.parentElement;
  const position = [...list.children].indexOf(row);
  const heading = list.closest('section')?.querySelector('h2') ?? null;
  return { list, position, heading };
}

function moveFocus(target) {
  if (!target) return;
  const rows = [...target.list.children];
  if (rows.length === 0) {
    if (target.heading) {
      target.heading.tabIndex = -1;
      target.heading.focus();
    }
    return;
  }
  const row = rows[Math.min(target.position, rows.length - 1)];
  const buttons = row.querySelectorAll('.item-actions button');
  buttons[buttons.length - 1]?.focus();
}

async function runDeleteReminder(r) {
  const target = focusTarget(`r:${r.id}`);
  try {
    await deleteReminder(r.id);
    setStatus(ui.status, t('deleted', { text: String(r.text ?? '') }));
  } catch (e) {
    setStatus(ui.status, errorText(e, String(e)), 'error');
  }
  await refresh();
  moveFocus(target);
}

async function runDeleteNote(n) {
  const target = focusTarget(`n:${n.id}`);
  try {
    await deleteNote(n.id);
    setStatus(ui.noteStatus, t('noteDeleted'));
  } catch (e) {
    setStatus(ui.noteStatus, errorText(e, String(e)), 'error');
  }
  await refresh();
  moveFocus(target);
}

function showNotes() {
  ui.notes.node.scrollIntoView({ block: 'start', behavior: 'instant' });
  if (!ui.noteField.disabled) ui.noteField.focus();
}

installBrowserDebug();
document.title = t('title');
followLanguage();
const root = document.getElementById('app');
if (root) {
  build(root);
  window.__wispNotes = showNotes;
  refresh().then(() => { if (window.location.hash === '#note') showNotes(); });
  window.addEventListener('focus', () => { refresh(); });
}
