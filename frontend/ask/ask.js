// The question page: shows the one open question as a card with its
// buttons and reports the chosen one. The native side owns the question,
// sizes and places the window, and closes it when the question ends.
import { answerAsk, getPendingAsk, installBrowserDebug, onAsk, onAskClose, tr } from '../common/ipc.js';
import { el } from '../common/dom.js';

const TIMER_MS = 60000;
const DISMISS_IDS = ['no', 'stop'];

const state = { question: null, answering: false };

/** The action that says no: "no", else "stop", else none. */
export function dismissalOf(question) {
  const actions = Array.isArray(question?.actions) ? question.actions : [];
  for (const id of DISMISS_IDS) {
    const found = actions.find((a) => a?.id === id);
    if (found) return found;
  }
  return null;
}

function buttons() {
  return [...document.querySelectorAll('#app .card .actions button')];
}

function defaultFocus() {
  if (!state.question || !document.hasFocus()) return;
  const active = document.activeElement;
  if (active && active !== document.body) return;
  const list = buttons();
  const dismissal = dismissalOf(state.question);
  const index = dismissal ? state.question.actions.indexOf(dismissal) : -1;
  const target = (index >= 0 ? list[index] : null) ?? list[list.length - 1] ?? list[0];
  target?.focus();
}

async function answer(action) {
  const question = state.question;
  if (!question || state.answering) return;
  state.answering = true;
  for (const b of buttons()) b.disabled = true;
  try {
    await answerAsk(question.id, action);
  } catch (e) {
    console.error('answer_ask', e);
    if (state.question && state.question.id === question.id) {
      state.answering = false;
      for (const b of buttons()) b.disabled = false;
    }
  }
}

function show(question) {
  if (question && state.question && question.id === state.question.id) return;
  state.question = question ?? null;
  state.answering = false;
  const root = document.getElementById('app');
  if (!root) return;
  root.replaceChildren();
  if (!state.question) return;
  const actions = Array.isArray(state.question.actions) ? state.question.actions : [];
  const row = el('div', { class: 'actions' },
    ...actions.map((a, i) => {
      const b = el('button', { type: 'button', class: i === 0 ? 'primary' : undefined }, String(a?.label ?? ''));
      b.addEventListener('click', () => answer(a?.id));
      return b;
    }));
  const timer = el('div', { class: 'timer' });
  timer.style.animationDuration = `${TIMER_MS}ms`;
  const card = el('div', { class: 'card', role: 'alertdialog', 'aria-labelledby': 'ask-text' },
    el('p', { class: 'text', id: 'ask-text' }, String(state.question.text ?? '')),
    row,
    timer);
  root.append(card);
  defaultFocus();
}

function onKey(e) {
  if (!state.question || e.isComposing) return;
  if (e.key !== 'Escape') return;
  const dismissal = dismissalOf(state.question);
  if (!dismissal) return;
  e.preventDefault();
  answer(dismissal.id);
}

installBrowserDebug();
document.title = tr('Norvik – domanda', 'Norvik – question');
document.addEventListener('keydown', onKey);
window.addEventListener('focus', defaultFocus);
onAsk((q) => show(q)).catch((e) => console.error('wisp://ask', e));
onAskClose((p) => {
  if (state.question && p && p.id === state.question.id) show(null);
}).catch((e) => console.error('wisp://ask-close', e));
getPendingAsk()
  .then((q) => { if (q) show(q); })
  .catch((e) => console.error('get_pending_ask', e));
