// The settings page's tabs of the wisp itself: sleep, behaviour, sounds and
// reminders; focus; active break and the chat shortcut; the personality.
import { tr } from '../common/ipc.js';
import { el } from '../common/dom.js';
import { logoKey, shortcutKeysHint } from '../common/system-texts.js';
import {
  bindSwitch, choiceRow, confirmAction, description, group, markEdit, minutesField, nextId, note, onRefresh,
  queueSave, state, switchRow, timeField, unavailableNote,
} from './settings-frame.js';

const S = {
  sleep: tr('Sonno', 'Sleep'),
  sleepLabel: tr('Si addormenta dopo', 'Falls asleep after'),
  sleepDesc: tr('Minuti senza usare il computer. 0: non si addormenta mai.', 'Minutes without using the computer. 0: never falls asleep.'),
  sleepErr: tr('i minuti del sonno', 'the sleep minutes'),
  nightLabel: tr('Di notte dorme', 'Sleeps at night'),
  nightDesc: tr('Orari uguali: nessuna fascia notturna.', 'Same times: no night time.'),
  nightStart: tr('Inizio della notte', 'Night start'),
  nightEnd: tr('Fine della notte', 'Night end'),
  from: tr('dalle', 'from'),
  to: tr('alle', 'to'),
  behaviour: tr('Comportamento', 'Behaviour'),
  size: tr('Dimensione', 'Size'),
  sizeDesc: tr('Quanto spazio occupa sullo schermo. Cambia subito.', 'How much space she takes on the screen. Changes right away.'),
  small: tr('Piccola', 'Small'),
  normal: tr('Normale', 'Normal'),
  large: tr('Grande', 'Large'),
  pace: tr('Ritmo', 'Pace'),
  paceDesc: tr('Vivace: trotta e gioca più spesso. Calma: si muove poco e riposa a lungo.', 'Lively: trots and plays more often. Calm: moves little and rests a lot.'),
  calm: tr('Calma', 'Calm'),
  lively: tr('Vivace', 'Lively'),
  tricks: tr('Salti e capriole', 'Jumps and flips'),
  tricksDesc: tr('Quando è contenta ogni tanto salta, fa una capriola, si rincorre la coda o balza sul puntatore fermo.',
    'When she is happy she sometimes jumps, does a flip, chases her tail or pounces on the still pointer.'),
  climb: tr('Cammina sulle finestre', 'Walks on windows'),
  climbDesc: tr('Ogni tanto sale sul bordo della finestra in primo piano. Scende se cambi finestra e cade se la sposti o la chiudi.',
    'Now and then she climbs onto the edge of the window in front. She gets down if you switch windows and falls if you move or close it.'),
  hide: tr('Si nasconde', 'Hides'),
  hideDesc: tr('Ogni tanto si nasconde ai bordi dello schermo o dietro una finestra, e sbircia.', 'Now and then she hides at the edges of the screen or behind a window, and peeks out.'),
  seasonal: tr('Vestiti di stagione', 'Seasonal outfits'),
  seasonalDesc: tr("Cappello di Natale dall'8 dicembre al 6 gennaio, di paglia d'estate. Dopo un riordino vince il vestito del lavoro.",
    'A Christmas hat from 8 December to 6 January, a straw hat in summer. After a tidy-up the work outfit wins.'),
  dnd: tr('Non disturbare', 'Do not disturb'),
  dndDesc: tr('La zirla non parla e non fa domande finché non lo spegni. Si cambia anche dal menu della zirla.',
    "The wisp doesn't talk or ask questions until you turn it off. It can also be changed from the wisp's menu."),
  sounds: tr('Suoni', 'Sounds'),
  soundsDesc: tr('Brevi e discreti: riordino finito, errore, scadenza, domanda, carezza. Tacciono con Non disturbare, di notte, a schermo intero e durante la concentrazione.',
    'Short and discreet: tidy-up done, error, deadline, question, petting. Silent with Do not disturb, at night, in full screen and during focus.'),
  volume: tr('Volume', 'Volume'),
  volumeDesc: tr('La prova suona anche con i suoni spenti.', 'The test plays even with sounds off.'),
  test: tr('Prova', 'Test'),
  deadlines: tr('Scadenze', 'Reminders'),
  remindersFrom: tr('Avvisi dalle', 'Reminders from'),
  remindersFromDesc: tr("Prima di quest'ora la zirla non ricorda le singole scadenze.", "Before this time the wisp doesn't announce single deadlines."),
  brief: tr('Briefing del mattino', 'Morning briefing'),
  briefDesc: tr("Alla prima attività del giorno dice le scadenze di oggi e di domani; il lunedì anche quanti documenti ha riordinato la settimana prima. Parte dalle 07:00, o dall'ora di «Avvisi dalle» se è più tardi.",
    "At the first activity of the day she says today's and tomorrow's deadlines; on Mondays also how many documents she tidied up the week before. It starts at 07:00, or at the “Reminders from” time if that's later."),
  deadlinesNote: tr('Le scadenze si ricordano solo con Norvik aperta: quelle perse si dicono al lancio successivo.',
    'Reminders are only announced while Norvik is open: missed ones are said at the next launch.'),
  duration: tr('Durata', 'Duration'),
  workMinutes: tr('Minuti di lavoro', 'Work minutes'),
  workDesc: tr('Durante il lavoro la zirla legge accanto a te, non passeggia e non fa avvisi.', "During work the wisp reads next to you, doesn't wander about and makes no announcements."),
  workErr: tr('i minuti di lavoro', 'the work minutes'),
  breakMinutes: tr('Minuti di pausa', 'Break minutes'),
  breakDesc: tr('Alla fine del lavoro la zirla propone la pausa; alla fine della pausa chiede se ripartire.',
    'At the end of work the wisp suggests the break; at the end of the break she asks whether to start again.'),
  breakErr: tr('i minuti di pausa', 'the break minutes'),
  howTo: tr('Come si usa', 'How to use it'),
  focusStart: tr("Si avvia dal menu della zirla o dall'icona di Norvik nell'area di notifica («Concentrazione»), oppure dalla chat: «concentrazione 40 minuti». I minuti detti in chat valgono solo per quella volta.",
    'Start it from the wisp\'s menu or from the Norvik icon in the notification area (“Focus”), or from the chat: “focus 40 minutes”. Minutes said in the chat only count that once.'),
  focusStop: tr('Si ferma dalla stessa voce del menu («Interrompi concentrazione») o in chat: «ferma il timer». Le scadenze aspettano la pausa; chiudere Norvik ferma il timer.',
    'Stop it from the same menu item (“Stop focus”) or in the chat: “stop the timer”. Reminders wait for the break; closing Norvik stops the timer.'),
  activeBreak: tr('Pausa attiva', 'Active break'),
  breakLabel: tr('Ricordami di fare una pausa', 'Remind me to take a break'),
  breakDesc2: tr("Dopo un po' di uso continuo del computer la zirla si stiracchia e ti propone due minuti di pausa. «Più tardi» la rimanda di 15 minuti; tre minuti lontano da mouse e tastiera azzerano il conto. Tace con Non disturbare, a schermo intero e durante la concentrazione.",
    'After a while of continuous computer use the wisp stretches and suggests a two-minute break. “Later” postpones it by 15 minutes; three minutes away from mouse and keyboard reset the count. Silent with Do not disturb, in full screen and during focus.'),
  afterMinutes: tr('Dopo quanti minuti', 'After how many minutes'),
  afterMinutesDesc: tr('Minuti di uso continuo, da 15 a 180.', 'Minutes of continuous use, from 15 to 180.'),
  afterMinutesErr: tr('I minuti della pausa attiva', 'the active break minutes'),
  shortcut: tr('Scorciatoia', 'Shortcut'),
  shortcutLabel: tr('Scorciatoia per la chat', 'Chat shortcut'),
  shortcutSwitchDesc: tr('Apre la chat della zirla da qualunque programma; la stessa combinazione la richiude.',
    "Opens the wisp's chat from any program; the same combination closes it."),
  combination: tr('Combinazione', 'Combination'),
  shortcutDesc: tr(shortcutKeysHint.it, shortcutKeysHint.en),
  logoKey: tr(logoKey.it, logoKey.en),
  pressKeys: tr('Premi la combinazione…', 'Press the combination…'),
  keyShift: tr('Maiusc', 'Shift'),
  keySpace: tr('Spazio', 'Space'),
  shortcutPortable: tr('Nella versione portatile la scorciatoia vale finché Norvik è aperta e non lascia niente su questo computer.',
    'In the portable version the shortcut works while Norvik is open and leaves nothing on this computer.'),
  reset: tr('Ripristina', 'Reset'),
  personality: tr('Personalità', 'Personality'),
  howItTalks: tr('Come parla la zirla', 'How the wisp talks'),
  personalityDesc: tr('Istruzioni per il modello: tono, lunghezza delle risposte, cosa evitare. Vale dalla prossima domanda.',
    'Instructions for the model: tone, length of the answers, what to avoid. It applies from the next question.'),
  chars: (n) => tr(`${n} / 4000 caratteri`, `${n} / 4000 characters`),
  resetPersonality: tr('Ripristinare la personalità di partenza?', 'Put back the original personality?'),
  resetPersonality1: tr('Il testo che hai scritto qui viene sostituito.', 'The text you wrote here will be replaced.'),
};

const DEFAULT_KEYS = 'Ctrl+Alt+F';

/** Keys as the user reads them: Super by the system's name, Shift and Space translated. */
export function displayKeys(keys) {
  return String(keys).split('+').map((k) => {
    if (k === 'Super') return S.logoKey;
    if (k === 'Shift') return S.keyShift;
    if (k === 'Space') return S.keySpace;
    return k;
  }).join('+');
}

// The Windows key, by its physical code (named OS or Meta by the engines).
const SUPER_CODES = new Set(['MetaLeft', 'MetaRight', 'OSLeft', 'OSRight']);

/**
 * The combination of a key event, or null: at least Ctrl, Alt or Super with
 * one key. `superHeld` says the Windows key is down: on Linux the web view
 * reports the key itself but no Super modifier on the keys pressed with it.
 */
export function combinationOf(e, superHeld = false) {
  let key = null;
  const code = e.code ?? '';
  let m;
  if ((m = /^Key([A-Z])$/.exec(code))) key = m[1];
  else if ((m = /^Digit([0-9])$/.exec(code))) key = m[1];
  else if ((m = /^F([1-9]|1[0-2])$/.exec(code))) key = `F${m[1]}`;
  else if (code === 'Space') key = 'Space';
  const withSuper = e.metaKey || superHeld;
  if (!key || !(e.ctrlKey || e.altKey || withSuper)) return null;
  const mods = [];
  if (e.ctrlKey) mods.push('Ctrl');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  if (withSuper) mods.push('Super');
  return [...mods, key].join('+');
}

const codePoints = (s) => Array.from(String(s)).length;
const PERSONALITY_MAX = 4000;

// The personality's limit counts characters (code points), as the native side
// does; the text area's own maximum would count UTF-16 units and stop an
// emoji-rich text at half. What goes past the limit is dropped from the text
// just put in, before the caret, as the browser does with its own maximum.
function keepWithinLimit(area) {
  const chars = Array.from(area.value);
  const excess = chars.length - PERSONALITY_MAX;
  if (excess <= 0) return;
  const caret = Array.from(area.value.slice(0, area.selectionEnd)).length;
  const before = chars.slice(0, Math.max(0, caret - excess)).join('');
  const after = chars.slice(caret).join('');
  area.value = Array.from(before + after).slice(0, PERSONALITY_MAX).join('');
  area.setSelectionRange(before.length, before.length);
}

function switchFor(label, desc, get, set) {
  return switchRow({ label, desc, checked: get(), onToggle: bindSwitch(get, set) });
}

function choiceFor(label, desc, get, set, options) {
  return choiceRow({
    label, desc, value: get(), options,
    onChoose: async (value) => {
      const old = get();
      set(value);
      if (await queueSave()) return true;
      set(old);
      return false;
    },
  });
}

async function playTest(volume) {
  if (volume <= 0) return;
  try {
    const sounds = await import('../pet/sounds.js');
    sounds.playSound('done', volume);
  } catch (e) {
    console.warn('suoni', e);
  }
}

export function buildWisp() {
  const w = state.work;
  const pet = () => state.work.pet;
  const sleep = minutesField({
    key: 'sleep', id: 'sleep', label: S.sleepLabel, desc: S.sleepDesc, value: w.pet.sleep_idle_minutes, min: 0, max: 720,
    name: S.sleepErr, set: (n) => { pet().sleep_idle_minutes = n; },
  });
  const nightDescId = nextId('desc');
  const nightRow = el('div', { class: 'row' },
    el('div', { class: 'row-text' }, el('p', { class: 'row-label' }, S.nightLabel), description(S.nightDesc, nightDescId)),
    el('div', { class: 'row-control times' },
      el('span', { 'aria-hidden': 'true' }, S.from),
      timeField({ key: 'night-start', id: 'night-start', value: w.pet.night_start, label: S.nightStart, set: (v) => { pet().night_start = v; } }),
      el('span', { 'aria-hidden': 'true' }, S.to),
      timeField({ key: 'night-end', id: 'night-end', value: w.pet.night_end, label: S.nightEnd, set: (v) => { pet().night_end = v; } })));

  const dnd = switchFor(S.dnd, S.dndDesc, () => state.work.dnd, (v) => { state.work.dnd = v; });
  onRefresh(() => { dnd.input.checked = Boolean(state.work.dnd); });

  const behaviour = group(S.behaviour,
    choiceFor(S.size, S.sizeDesc, () => pet().size, (v) => { pet().size = v; },
      [['piccola', S.small], ['normale', S.normal], ['grande', S.large]]).row,
    choiceFor(S.pace, S.paceDesc, () => pet().activity, (v) => { pet().activity = v; },
      [['calma', S.calm], ['normale', S.normal], ['vivace', S.lively]]).row,
    switchFor(S.tricks, S.tricksDesc, () => pet().tricks, (v) => { pet().tricks = v; }).row,
    switchFor(S.climb, S.climbDesc, () => pet().climb_windows, (v) => { pet().climb_windows = v; }).row,
    switchFor(S.hide, S.hideDesc, () => pet().hide_edges, (v) => { pet().hide_edges = v; }).row,
    switchFor(S.seasonal, S.seasonalDesc, () => pet().seasonal, (v) => { pet().seasonal = v; }).row,
    dnd.row);

  let soundGroup;
  if (!w.sound) {
    soundGroup = group(S.sounds, unavailableNote());
  } else {
    const slider = el('input', { type: 'range', id: 'sound-volume', min: '0', max: '100', step: '5', 'aria-label': S.volume });
    slider.value = String(Math.round(w.sound.volume * 100));
    const output = el('output', { for: 'sound-volume' }, `${slider.value}%`);
    const showValue = () => {
      output.textContent = `${slider.value}%`;
      slider.setAttribute('aria-valuetext', `${slider.value}%`);
    };
    showValue();
    slider.addEventListener('input', showValue);
    slider.addEventListener('change', () => {
      state.work.sound.volume = Number(slider.value) / 100;
      queueSave();
    });
    const testButton = el('button', { type: 'button', class: 'btn small' }, S.test);
    testButton.addEventListener('click', () => playTest(Number(slider.value) / 100));
    const volDescId = nextId('desc');
    soundGroup = group(S.sounds,
      switchFor(S.sounds, S.soundsDesc, () => state.work.sound.enabled, (v) => { state.work.sound.enabled = v; }).row,
      el('div', { class: 'row' },
        el('div', { class: 'row-text' }, el('label', { for: 'sound-volume', class: 'row-label' }, S.volume), description(S.volumeDesc, volDescId)),
        el('div', { class: 'row-control volume' }, slider, output, testButton)));
  }

  const fromDescId = nextId('desc');
  const reminders = group(S.deadlines,
    el('div', { class: 'row' },
      el('div', { class: 'row-text' }, el('label', { for: 'from-time', class: 'row-label' }, S.remindersFrom), description(S.remindersFromDesc, fromDescId)),
      el('div', { class: 'row-control' }, timeField({
        key: 'from-time', id: 'from-time', value: w.reminders.from_time, label: S.remindersFrom, set: (v) => { state.work.reminders.from_time = v; },
      }))),
    switchFor(S.brief, S.briefDesc, () => state.work.reminders.morning_brief, (v) => { state.work.reminders.morning_brief = v; }).row,
    note(S.deadlinesNote));

  return [group(S.sleep, sleep.row, nightRow), behaviour, soundGroup, reminders];
}

export function buildFocus() {
  if (!state.work.focus) return [unavailableNote()];
  const f = () => state.work.focus;
  return [
    group(S.duration,
      minutesField({ key: 'focus-min', id: 'focus-min', label: S.workMinutes, desc: S.workDesc, value: f().minutes, min: 1, max: 180, name: S.workErr, set: (n) => { f().minutes = n; } }).row,
      minutesField({ key: 'focus-break', id: 'focus-break', label: S.breakMinutes, desc: S.breakDesc, value: f().break_minutes, min: 1, max: 60, name: S.breakErr, set: (n) => { f().break_minutes = n; } }).row),
    group(S.howTo, note(S.focusStart), note(S.focusStop)),
  ];
}

export function buildPause() {
  const w = state.work;
  if (!w.pause || !w.shortcut) return [unavailableNote()];
  const breakGroup = group(S.activeBreak,
    switchFor(S.breakLabel, S.breakDesc2, () => state.work.pause.enabled, (v) => { state.work.pause.enabled = v; }).row,
    minutesField({ key: 'pause-min', id: 'pause-min', label: S.afterMinutes, desc: S.afterMinutesDesc, value: w.pause.minutes, min: 15, max: 180, name: S.afterMinutesErr, set: (n) => { state.work.pause.minutes = n; } }).row);

  let currentKeys = w.shortcut.keys;
  const capture = el('input', { id: 'shortcut-keys', type: 'text', readonly: true, class: 'capture', 'aria-label': S.combination });
  capture.value = displayKeys(currentKeys);
  const resetButton = el('button', { type: 'button', class: 'btn small' }, S.reset);
  const errorArea = el('div', { class: 'shortcut-error', role: 'status', 'aria-live': 'polite' });
  const refreshError = () => {
    const err = state.view.shortcut_error;
    errorArea.replaceChildren(...(err ? [note(err, 'warn')] : []));
  };
  const setEnabledControls = () => {
    const on = Boolean(state.work.shortcut?.enabled);
    capture.disabled = !on;
    resetButton.disabled = !on;
  };

  async function applyKeys(keys) {
    if (!state.work.shortcut) return;
    const old = state.work.shortcut.keys;
    state.work.shortcut.keys = keys;
    capture.value = displayKeys(keys);
    const ok = await queueSave();
    if (!ok) {
      state.work.shortcut.keys = old;
      capture.value = displayKeys(old);
    }
    currentKeys = state.work.shortcut.keys;
    refreshError();
  }

  let superHeld = false;
  capture.addEventListener('focus', () => { capture.value = S.pressKeys; });
  capture.addEventListener('blur', () => {
    superHeld = false;
    capture.value = displayKeys(currentKeys);
  });
  capture.addEventListener('keyup', (e) => { if (SUPER_CODES.has(e.code)) superHeld = false; });
  capture.addEventListener('keydown', (e) => {
    if (e.isComposing || e.key === 'Tab') return;
    e.preventDefault();
    if (e.key === 'Escape') {
      capture.blur();
      return;
    }
    if (SUPER_CODES.has(e.code)) superHeld = true;
    const combo = combinationOf(e, superHeld);
    if (!combo) return;
    currentKeys = combo;
    capture.blur();
    applyKeys(combo);
  });
  resetButton.addEventListener('click', () => {
    currentKeys = DEFAULT_KEYS;
    applyKeys(DEFAULT_KEYS);
  });

  const sw = switchRow({
    label: S.shortcutLabel, desc: S.shortcutSwitchDesc, checked: w.shortcut.enabled,
    onToggle: async (on) => {
      const result = await bindSwitch(() => state.work.shortcut.enabled, (v) => { state.work.shortcut.enabled = v; })(on);
      setEnabledControls();
      refreshError();
      return result;
    },
  });
  setEnabledControls();
  refreshError();
  const comboDescId = nextId('desc');
  const shortcutGroup = group(S.shortcut, sw.row,
    el('div', { class: 'row' },
      el('div', { class: 'row-text' }, el('label', { for: 'shortcut-keys', class: 'row-label' }, S.combination), description(S.shortcutDesc, comboDescId)),
      el('div', { class: 'row-control' }, capture, resetButton)),
    errorArea, state.view.portable ? note(S.shortcutPortable) : null);
  return [breakGroup, shortcutGroup];
}

export function buildChat() {
  const view = state.view;
  const area = el('textarea', { id: 'personality', rows: '12', spellcheck: 'true' });
  area.value = state.work.personality || view.default_personality;
  const counter = el('span', { class: 'counter muted' }, S.chars(codePoints(area.value)));
  area.addEventListener('input', () => {
    keepWithinLimit(area);
    state.work.personality = area.value;
    counter.textContent = S.chars(codePoints(area.value));
    markEdit();
  });
  area.addEventListener('change', () => {
    state.editPending = false;
    queueSave();
  });
  const reset = el('button', { type: 'button', class: 'btn small' }, S.reset);
  reset.addEventListener('click', async () => {
    if (area.value === view.default_personality) return;
    const yes = await confirmAction({ title: S.resetPersonality, paragraphs: [S.resetPersonality1], confirm: S.reset });
    if (!yes) return;
    area.value = view.default_personality;
    state.work.personality = view.default_personality;
    counter.textContent = S.chars(codePoints(area.value));
    queueSave();
  });
  const descId = nextId('desc');
  area.setAttribute('aria-describedby', descId);
  return [group(S.personality,
    el('label', { for: 'personality', class: 'row-label' }, S.howItTalks), area,
    el('div', { class: 'under-area' }, counter, reset),
    description(S.personalityDesc, descId))];
}
