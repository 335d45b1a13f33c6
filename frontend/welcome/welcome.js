// The welcome page: what the program does, privacy and artificial
// intelligence, and the choice and download of the language model.
import { callCommand, followLanguage, formatGigabytes, formatNumber, installBrowserDebug, tr } from '../common/ipc.js';
import { el, errorText } from '../common/dom.js';
import '../common/window.js';
import { systemRequirement } from '../common/system-texts.js';
import { petPicture } from './welcome-pet.js';

const STEPS = 3;
const FAST_MBIT = 50;
const SLOW_MBIT = 10;
const REFRESH_MS = 1000;
const MEMORY_NEED = { 'ministral-3b': '6 GB', 'ministral-8b': '16 GB' };

const S = {
  title: tr('Benvenuto – Norvik', 'Welcome – Norvik'),
  step: (n) => tr(`Passo ${n} di ${STEPS}`, `Step ${n} of ${STEPS}`),
  next: tr('Avanti', 'Next'),
  back: tr('Indietro', 'Back'),
  understood: tr('Ho capito, avanti', 'Got it, next'),
  hello: tr('Benvenuto in Norvik', 'Welcome to Norvik'),
  intro: tr('La zirla di Norvik resta sul desktop e ti aiuta con i documenti, senza inviarli da nessuna parte.',
    'The Norvik wisp stays on your desktop and helps with your documents, without sending them anywhere.'),
  doTidyTitle: tr('Riordino dei documenti', 'Document tidy-up'),
  doTidy: tr('Trascina PDF, Word o testi sulla zirla: Norvik li legge, propone nome e cartella e attende la tua conferma. Ogni riordino si può annullare.',
    'Drag PDFs, Word files or text files onto the wisp: Norvik reads them, suggests a name and a folder and waits for your OK. Every tidy-up can be undone.'),
  doChatTitle: tr('Chat', 'Chat'),
  doChat: tr('Fai doppio clic sulla zirla e chiedi: «dov’è la bolletta della luce?», «ricordami l’assicurazione il 20», «scrivi una mail per spostare l’appuntamento».',
    'Double-click the wisp and ask: “where is the electricity bill?”, “remind me about the insurance on the 20th”, “write an email to move the appointment”.'),
  doDueTitle: tr('Scadenze e note', 'Reminders and notes'),
  doDue: tr('Le scadenze trovate nei documenti e quelle che aggiungi tu vengono ricordate al momento giusto.',
    'Deadlines found in documents and the ones you add are announced at the right time.'),
  doToolsTitle: tr('Strumenti per i PDF', 'PDF tools'),
  doTools: tr('Unione di PDF, PDF dalle foto e lettura del testo dei documenti scansionati.',
    'Merge PDFs, turn photos into a PDF and read the text of scanned documents.'),
  privacyTitle: tr('Privacy e intelligenza artificiale', 'Privacy and artificial intelligence'),
  localTitle: tr('Tutto resta su questo computer', 'Everything stays on this computer'),
  local: tr('Documenti, archivio, chat e note restano qui. Norvik non ha account, pubblicità né statistiche d’uso.',
    'Documents, archive, chat and notes stay here. Norvik has no accounts, no ads and no usage statistics.'),
  localPortable: tr('Documenti, archivio, chat e note restano sulla chiavetta. Norvik non ha account, pubblicità né statistiche d’uso.',
    'Documents, archive, chat and notes stay on the USB drive. Norvik has no accounts, no ads and no usage statistics.'),
  network: tr('L’unica connessione a internet è lo scaricamento del modello da Hugging Face, una volta sola.',
    'The only internet connection is downloading the model from Hugging Face, once.'),
  aiTitle: tr('Stai usando un’intelligenza artificiale', 'You are using artificial intelligence'),
  ai: tr('Norvik usa un modello linguistico che lavora sul tuo computer. Risposte, nomi proposti e importi letti possono contenere errori: controllali prima di usarli.',
    'Norvik uses a language model that runs on your computer. Answers, suggested names and amounts it reads may contain mistakes: check them before you rely on them.'),
  aiLabel: tr('I testi generati sono segnati «Testo generato con IA».', 'Generated texts are marked “AI-generated text”.'),
  brainTitle: tr('Il modello linguistico', 'The language model'),
  why: tr('Per capire i documenti Norvik usa un modello linguistico che lavora qui, anche senza internet. Non è nell’installazione, così resta leggera: si scarica una volta, si verifica e poi resta su questo computer. Se il download si interrompe, riprende da dove era arrivato.',
    'To understand documents Norvik uses a language model that runs here, even offline. It isn’t in the installer, which keeps it small: it is downloaded once, verified and then stays on this computer. If the download is interrupted, it resumes where it left off.'),
  whyPortable: tr('Per capire i documenti Norvik usa un modello linguistico che lavora qui, anche senza internet. Non è nella cartella di Norvik, così resta leggera: si scarica una volta sulla chiavetta, si verifica e poi resta lì. Se il download si interrompe, riprende da dove era arrivato.',
    'To understand documents Norvik uses a language model that runs here, even offline. It isn’t in the Norvik folder, which keeps it small: it is downloaded once to the USB drive, verified and then stays there. If the download is interrupted, it resumes where it left off.'),
  looking: tr('Verifica dei requisiti…', 'Checking the requirements…'),
  hwFailed: tr('Impossibile leggere memoria e spazio di questo computer.', 'Can’t read this computer’s memory and disk space.'),
  requirements: tr('Requisiti', 'Requirements'),
  memory: tr('Memoria', 'Memory'),
  memoryNeed: (need, have) => tr(`serve almeno ${need}, qui ${have}`, `at least ${need} needed, ${have} here`),
  memoryUnknown: tr('non rilevabile', 'not available'),
  space: tr('Spazio libero', 'Free space'),
  spaceNeed: (need, have) => tr(`servono ${need}, qui ${have}`, `${need} needed, ${have} here`),
  spaceUnknown: (need) => tr(`servono ${need}`, `${need} needed`),
  system: tr('Sistema', 'System'),
  systemReq: tr(systemRequirement.it, systemRequirement.en),
  ok: tr('va bene', 'fine'),
  notOk: tr('non basta', 'not enough'),
  choose: tr('Scegli il modello', 'Choose the model'),
  recommended: tr('Consigliato per questo computer', 'Recommended for this computer'),
  present: tr('Già scaricato', 'Already downloaded'),
  sizeTime: (size, fast, slow) => tr(`${size} da scaricare: ${fast} con una connessione da 50 Mbit/s, ${slow} a 10 Mbit/s.`,
    `${size} to download: ${fast} on a 50 Mbit/s connection, ${slow} at 10 Mbit/s.`),
  sizeOnly: (size) => tr(`${size}, già su questo computer.`, `${size}, already on this computer.`),
  model3b: tr('Veloce e leggero: va bene per quasi tutti i computer, anche con 8 GB di memoria.', 'Fast and light: fine for almost any computer, even with 8 GB of memory.'),
  model8b: tr('Più preciso: per computer con 16 GB di memoria e una scheda video.', 'More accurate: for computers with 16 GB of memory and a graphics card.'),
  modelOther: tr('Modello del catalogo di Norvik.', 'Model from the Norvik catalog.'),
  lowRam: tr('Con così poca memoria il modello rallenterebbe troppo il computer: il riordino resta spento. Puoi provarlo lo stesso da Impostazioni, Modello.',
    'With this little memory the model would slow the computer down too much: tidying up stays off. You can try it anyway from Settings, Model.'),
  lowRamTry: tr('Puoi provarlo lo stesso da Impostazioni, Modello.', 'You can try it anyway from Settings, Model.'),
  custom: tr('È in uso un modello scelto a mano in config.json: non verrà cambiato.', 'A model chosen by hand in config.json is in use: it won’t be changed.'),
  later: tr('Più tardi', 'Later'),
  downloadStart: (m) => tr(`Scarica ${m} e inizia`, `Download ${m} and start`),
  start: tr('Inizia', 'Start'),
  starting: tr('Preparazione…', 'Getting ready…'),
  retry: tr('Riprova', 'Try again'),
  notSaved: tr('Impossibile salvare la scelta: riprova.', 'Can’t save your choice: please try again.'),
  close: tr('Chiudi', 'Close'),
  progress: (p, d, t) => tr(`${p}%: ${d} di ${t}`, `${p}%: ${d} of ${t}`),
  speed: (s) => `${s} MB/s`,
  timeLeft: (t) => tr(`ancora ${t}`, `${t} left`),
  retrying: tr('Connessione interrotta: il download riprende a breve, senza perdere la parte già scaricata.',
    'The connection dropped: the download resumes shortly, without losing the part already downloaded.'),
  keepUsing: tr('Puoi chiudere questa finestra e usare il computer: Norvik ti avvisa al termine.',
    'You can close this window and use your computer: Norvik will let you know when it’s done.'),
  dlLabel: (m) => tr(`Download di ${m}`, `Download of ${m}`),
  ready: (m) => tr(`${m} è pronto.`, `${m} is ready.`),
  readyVerified: (m) => tr(`${m} è scaricato, verificato e pronto.`, `${m} is downloaded, verified and ready.`),
  lessThanTwoMinutes: tr('meno di due minuti', 'less than two minutes'),
  aboutMinutes: (n) => tr(`circa ${n} minuti`, `about ${n} minutes`),
  anHour: tr('un’ora', 'an hour'),
  hours: (n) => tr(`${n} ore`, `${n} hours`),
  about: (t) => tr(`circa ${t}`, `about ${t}`),
  aboutAnd: (h, n) => tr(`circa ${h} e ${n} minuti`, `about ${h} and ${n} minutes`),
};

// How long s seconds take, in the welcome's own words (whole minutes, halves
// up; whole hours drop a remainder under five minutes).
function durationText(s) {
  if (s < 90) return S.lessThanTwoMinutes;
  const minutes = Math.round(s / 60);
  if (minutes < 60) return S.aboutMinutes(minutes);
  const rest = minutes % 60;
  const hours = Math.floor(minutes / 60) === 1 ? S.anHour : S.hours(Math.floor(minutes / 60));
  return rest < 5 ? S.about(hours) : S.aboutAnd(hours, rest);
}

const page = {
  step: 1,
  report: null,
  chosen: null,
  busy: false,
  error: null,
  verified: null,
  progress: null,
  announcedTenth: -1,
  timer: null,
};

const root = document.getElementById('app');
const live = el('p', { class: 'sr-only', role: 'status', 'aria-live': 'polite' });

const lowMemory = (r) => r.low_ram && !r.allow_low_ram;
const selectable = (r, m) => m.blocked === null && !lowMemory(r);

function button(id, text, onClick, primary = false) {
  const b = el('button', { type: 'button', id, class: primary ? 'btn primary' : 'btn', disabled: page.busy }, text);
  b.addEventListener('click', onClick);
  return b;
}

function goTo(step) {
  page.step = step;
  page.error = null;
  render(true);
}

// Notices (a failure and what to do about it) sit between the scrolling body
// and the action bar, so they and the buttons they speak of are in sight
// however small the window or large the text.
function frame(title, body, actions, notices = []) {
  const titleId = 'step-title';
  return el('main', { class: 'welcome', 'aria-labelledby': titleId },
    el('header', { class: 'head' }, el('img', { src: petPicture, width: '44', height: '44', alt: '' }),
      el('div', {}, el('p', { class: 'step muted' }, S.step(page.step)), el('h1', { id: titleId, tabindex: '-1' }, title))),
    el('div', { class: 'body' }, ...body),
    notices.length ? el('div', { class: 'notices' }, ...notices) : null,
    el('div', { class: 'bar' }, ...actions),
    live);
}

const alertNote = (text) => el('p', { class: 'note note-warn', role: 'alert' }, text);

const spacer = () => el('span', { class: 'spacer' });
const card = (...children) => el('section', { class: 'card' }, ...children);

function progressText(d) {
  const parts = [S.progress(d.total ? Math.floor((d.done / d.total) * 100) : 0, formatGigabytes(d.done), formatGigabytes(d.total))];
  if (d.speed_bps) parts.push(S.speed(formatNumber(d.speed_bps / 1e6, 1)));
  if (d.eta_secs !== null && d.eta_secs !== undefined) parts.push(S.timeLeft(durationText(d.eta_secs)));
  return parts.join(' · ');
}

function updateProgress(d) {
  const v = page.progress;
  v.bar.max = d.total || 1;
  v.bar.value = d.done;
  v.line.textContent = progressText(d);
  v.note.hidden = !d.retrying;
}

function announce(d) {
  const t = Math.floor((d.done / Math.max(d.total, 1)) * 10);
  if (t !== page.announcedTenth) {
    live.textContent = `${t * 10}%`;
    page.announcedTenth = t;
  }
}

function requirements(r, entry) {
  const facts = el('dl', { class: 'facts' });
  const verdict = (ok) => el('span', { class: ok ? 'ok' : 'not-ok' }, ok ? S.ok : S.notOk);
  if (r.mem.total_ram > 0) {
    const need = Object.hasOwn(MEMORY_NEED, entry?.id) ? MEMORY_NEED[entry.id] : MEMORY_NEED['ministral-3b'];
    facts.append(el('dt', {}, S.memory), el('dd', {}, S.memoryNeed(need, formatGigabytes(r.mem.total_ram)), ' · ',
      verdict(!lowMemory(r) && entry !== null && entry.blocked === null)));
  } else {
    facts.append(el('dt', {}, S.memory), el('dd', {}, S.memoryUnknown));
  }
  if (entry && !entry.present && entry.needed_space > 0) {
    if (r.free_space === null || r.free_space === undefined) {
      facts.append(el('dt', {}, S.space), el('dd', {}, S.spaceUnknown(formatGigabytes(entry.needed_space))));
    } else {
      facts.append(el('dt', {}, S.space), el('dd', {}, S.spaceNeed(formatGigabytes(entry.needed_space), formatGigabytes(r.free_space)), ' · ',
        verdict(r.free_space >= entry.needed_space)));
    }
  }
  facts.append(el('dt', {}, S.system), el('dd', {}, S.systemReq));
  return card(el('h2', {}, S.requirements), facts);
}

function modelRow(r, m) {
  const disabled = !selectable(r, m) || page.busy;
  const radio = el('input', { type: 'radio', name: 'model', id: `m-${m.id}`, value: m.id, disabled });
  radio.checked = m.id === page.chosen;
  radio.addEventListener('change', () => {
    page.chosen = m.id;
    render();
  });
  const bytes = m.needed_space || m.size;
  const time = (mbit) => durationText((bytes * 8) / (mbit * 1e6));
  return el('label', { class: `model${m.id === page.chosen ? ' chosen' : ''}${disabled ? ' disabled' : ''}`, for: `m-${m.id}` },
    radio,
    el('span', { class: 'model-text' },
      el('span', { class: 'model-title' }, m.label, m.recommended ? el('span', { class: 'tag' }, S.recommended) : null,
        m.present ? el('span', { class: 'tag' }, S.present) : null),
      el('span', { class: 'muted' }, m.id === 'ministral-3b' ? S.model3b : m.id === 'ministral-8b' ? S.model8b : S.modelOther),
      el('span', { class: 'muted' }, m.present ? S.sizeOnly(formatGigabytes(m.size))
        : S.sizeTime(formatGigabytes(m.size), time(FAST_MBIT), time(SLOW_MBIT))),
      m.blocked ? el('strong', { class: 'warn-text' }, m.blocked) : null));
}

function stepThree() {
  const r = page.report;
  if (!r) {
    return frame(S.brainTitle, [el('p', { class: 'muted', 'aria-busy': 'true' }, page.error ?? S.looking)],
      [button('b-back', S.back, () => goTo(2))]);
  }
  page.progress = null;
  const models = r.models ?? [];
  const isSelectable = (id) => models.some((m) => m.id === id && selectable(r, m));
  if (!isSelectable(page.chosen)) {
    const pickFirst = (f) => models.find((m) => selectable(r, m) && f(m));
    page.chosen = (pickFirst((m) => m.recommended) ?? pickFirst((m) => m.active) ?? pickFirst(() => true))?.id ?? null;
  }
  const entry = models.find((m) => m.id === page.chosen) ?? null;
  const download = r.download;
  const dlModel = download ? models.find((m) => m.id === download.id) : null;
  const low = lowMemory(r);

  const body = [el('p', {}, r.portable ? S.whyPortable : S.why)];
  const notices = [];
  if (low) body.push(el('p', { class: 'note note-warn' }, r.reason ? `${r.reason} ${S.lowRamTry}` : S.lowRam));
  else if (r.custom_model) body.push(el('p', { class: 'note' }, S.custom));
  body.push(requirements(r, entry));
  if (download && dlModel) {
    const bar = el('progress', { max: String(download.total || 1), value: String(download.done), 'aria-label': S.dlLabel(dlModel.label) });
    const line = el('p', { class: 'muted' });
    const retry = el('p', { class: 'note note-warn' }, S.retrying);
    page.progress = { id: download.id, bar, line, note: retry };
    updateProgress(download);
    body.push(card(el('h2', {}, dlModel.label), bar, line, retry, el('p', { class: 'muted' }, S.keepUsing)));
  } else if (!r.custom_model && !low) {
    body.push(el('div', { class: 'choices', role: 'radiogroup', 'aria-labelledby': 'choose-title' },
      el('h2', { id: 'choose-title' }, S.choose), ...models.map((m) => modelRow(r, m))));
    // The native text is a whole sentence that already says what failed.
    if (entry?.last_error) notices.push(alertNote(entry.last_error));
    if (entry?.present && entry.active) {
      body.push(el('p', { class: 'note note-ok' }, entry.id === page.verified ? S.readyVerified(entry.label) : S.ready(entry.label)));
    }
  }
  if (page.error) notices.push(alertNote(page.error));

  const actions = [button('b-back', S.back, () => goTo(2)), spacer()];
  if (download && dlModel) {
    actions.push(button('b-close', S.close, finish, true));
  } else if (r.custom_model || low || !entry || (entry.present && entry.active)) {
    actions.push(button('b-start', S.start, finish, true));
  } else {
    const label = page.busy ? S.starting : entry.present ? S.start : entry.last_error ? S.retry : S.downloadStart(entry.label);
    actions.push(button('b-later', S.later, finish), button('b-go', label, () => choose(entry.id), true));
  }
  return frame(S.brainTitle, body, actions, notices);
}

function render(focusTitle = false) {
  if (!root) return;
  const focusedId = document.activeElement?.id ?? '';
  let view;
  if (page.step === 1) {
    view = frame(S.hello, [
      el('p', {}, S.intro),
      el('ul', { class: 'items' }, ...[[S.doTidyTitle, S.doTidy], [S.doChatTitle, S.doChat], [S.doDueTitle, S.doDue], [S.doToolsTitle, S.doTools]]
        .map(([t, d]) => el('li', { class: 'card' }, el('strong', {}, t), el('p', { class: 'muted' }, d)))),
    ], [spacer(), button('b-next', S.next, () => goTo(2), true)]);
  } else if (page.step === 2) {
    view = frame(S.privacyTitle, [
      el('section', { class: 'card accent' }, el('h2', {}, S.aiTitle), el('p', {}, S.ai), el('p', {}, S.aiLabel)),
      card(el('h2', {}, S.localTitle), el('p', {}, page.report?.portable ? S.localPortable : S.local), el('p', {}, S.network)),
    ], [button('b-back', S.back, () => goTo(1)), spacer(), button('b-next', S.understood, () => goTo(3), true)]);
  } else {
    view = stepThree();
  }
  root.replaceChildren(view);
  if (focusTitle) {
    document.getElementById('step-title')?.focus();
  } else if (focusedId) {
    (document.getElementById(focusedId) ?? root.querySelector('.bar .primary'))?.focus();
  }
  if (page.step === 3) schedule();
}

function schedule() {
  clearTimeout(page.timer);
  page.timer = null;
  if (page.step === 3 && page.report?.download && !document.hidden) page.timer = setTimeout(refresh, REFRESH_MS);
}

async function refresh() {
  const before = page.report?.download?.id ?? null;
  try {
    const report = await callCommand('get_hardware');
    page.report = report;
    const d = report.download;
    if (d && page.progress && page.progress.id === d.id && page.progress.bar.isConnected && page.step === 3 && !page.busy) {
      updateProgress(d);
      announce(d);
      schedule();
      return;
    }
    if (d) {
      announce(d);
    } else if (before) {
      const m = report.models.find((x) => x.id === before);
      if (m?.present) {
        page.chosen = m.id;
        page.verified = m.id;
        live.textContent = S.readyVerified(m.label);
      }
    }
  } catch (e) {
    page.error = errorText(e, S.hwFailed) || S.hwFailed;
  }
  if (page.step === 3 && !page.busy) render();
  else schedule();
}

async function choose(id) {
  page.busy = true;
  page.error = null;
  render();
  try {
    page.report = await callCommand('set_model', { id });
    callCommand('finish_welcome', { close: false }).catch((e) => console.error('finish_welcome', e));
  } catch (e) {
    page.error = errorText(e, S.notSaved) || S.notSaved;
  }
  page.busy = false;
  render();
}

async function finish() {
  page.busy = true;
  render();
  try {
    await callCommand('finish_welcome', { close: true });
  } catch (e) {
    page.busy = false;
    page.error = errorText(e, S.notSaved) || S.notSaved;
    render();
  }
}

document.title = S.title;
installBrowserDebug();
followLanguage();
document.addEventListener('visibilitychange', () => { if (!document.hidden) schedule(); });
render(true);
refresh();
