// A time of day written as hh:mm, 24-hour in both languages. The engine's
// own time field follows the locale of the process rather than the page's
// language (on Linux often C, which shows "11:00 PM" on an Italian page), so
// the pages use this plain field instead.
import { el } from './dom.js';

const TIME = /^(\d{1,2})(?:\s*[:.h]\s*(\d{2}))?$/i;

/**
 * The time as "HH:MM" ("7:30", "7.30", "730" and "0730" all give 07:30; "7"
 * gives 07:00), '' for an empty text, null for anything that is no time of day.
 */
export function normalizeTime(text) {
  const s = String(text ?? '').trim();
  if (s === '') return '';
  const compact = /^(\d{3,4})$/.exec(s);
  const m = compact ? [s, s.slice(0, -2), s.slice(-2)] : TIME.exec(s);
  if (!m) return null;
  const hours = Number(m[1]);
  const minutes = Number(m[2] ?? '0');
  if (hours > 23 || minutes > 59) return null;
  return `${String(hours).padStart(2, '0')}:${String(minutes).padStart(2, '0')}`;
}

/** The field; it tidies what was typed into hh:mm when the user leaves it. */
export function timeInput(attributes = {}) {
  const input = el('input', {
    type: 'text', inputmode: 'numeric', maxlength: 5, autocomplete: 'off', spellcheck: 'false',
    placeholder: 'hh:mm', ...attributes,
  });
  input.addEventListener('change', () => {
    const tidy = normalizeTime(input.value);
    if (tidy) input.value = tidy;
  }, { capture: true });
  return input;
}
