// The preview page's rules that need no page: names, amounts, dates and the
// folder name the native side will make of what the user typed.

export const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f]/;
const FORBIDDEN_ALL = /[<>:"/\\|?*\u0000-\u001f]/g;
const INVISIBLE_ALL = /[\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff\u007f-\u009f]/g;
const RESERVED = /^(con|prn|aux|nul|conin\$|conout\$|com[0-9¹²³]|lpt[0-9¹²³])$/i;

/** Stem and extension (dot included) at the last dot that is not the first character. */
export function splitName(name) {
  const text = String(name ?? '');
  const dot = text.lastIndexOf('.');
  if (dot <= 0) return { stem: text, ext: '' };
  return { stem: text.slice(0, dot), ext: text.slice(dot) };
}

function trimDotsSpaces(text) {
  return text.replace(/^[. ]+/, '').replace(/[. ]+$/, '');
}

function firstChars(text, n) {
  return Array.from(text).slice(0, n).join('');
}

/** The folder name the native side makes of `folder` (for the page's warning only). */
export function cleanFolderName(folder, fallback) {
  let name = String(folder ?? '').normalize('NFC').replace(FORBIDDEN_ALL, ' ').replace(INVISIBLE_ALL, ' ');
  name = name.replace(/\s+/gu, ' ');
  const cut = (t) => trimDotsSpaces(firstChars(trimDotsSpaces(t), 60));
  name = cut(name);
  if (!name) return fallback;
  const head = name.split('.')[0].replace(/\s+$/u, '');
  if (RESERVED.test(head)) name = cut(`_${name}`);
  return name;
}

/** Cents as text: 123456 → 1.234,56 (Italian) or 1,234.56 (English). */
export function formatAmount(cents, english) {
  const whole = Math.floor(cents / 100);
  const rest = String(cents % 100).padStart(2, '0');
  const grouped = String(whole).replace(/\B(?=(\d{3})+(?!\d))/g, english ? ',' : '.');
  return `${grouped}${english ? '.' : ','}${rest}`;
}

const IT_AMOUNT = /^(\d{1,3}(?:\.\d{3})+|\d+)(?:,(\d{1,2}))?$/;
const EN_AMOUNT = /^(\d{1,3}(?:,\d{3})+|\d+)(?:\.(\d{1,2}))?$/;

/**
 * The amount typed, read by the page's language: { kind: 'none' }, { kind: 'invalid' }
 * or { kind: 'ok', cents }.
 */
export function readAmount(text, english) {
  const compact = String(text ?? '').replace(/[\s€]/gu, '');
  if (!compact) return { kind: 'none' };
  let m = null;
  let group = '.';
  if (english) {
    m = EN_AMOUNT.exec(compact);
    group = ',';
    if (!m && compact.includes(',')) {
      m = IT_AMOUNT.exec(compact);
      group = '.';
    }
  } else {
    m = IT_AMOUNT.exec(compact);
  }
  if (!m) return { kind: 'invalid' };
  const whole = Number(m[1].split(group).join(''));
  const decimals = Number((m[2] ?? '0').padEnd(2, '0'));
  const cents = whole * 100 + decimals;
  if (!Number.isSafeInteger(cents) || cents <= 0 || cents > 100_000_000) return { kind: 'invalid' };
  return { kind: 'ok', cents };
}

/** A local Date for an exact "YYYY-MM-DD" naming a real day; else null. */
export function readDate(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? ''));
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date;
}

/** Days from today's local midnight to the date's, rounded. */
export function dayDistance(date, now = new Date()) {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((date - today) / 86_400_000);
}
