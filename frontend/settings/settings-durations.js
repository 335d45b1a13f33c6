// The time a download still needs, in words, for the settings page's model
// tab (the welcome writes its own, with a typographic apostrophe).
import { tr } from '../common/ipc.js';

const S = {
  lessThanTwoMinutes: tr('meno di due minuti', 'less than two minutes'),
  aboutMinutes: (n) => tr(`circa ${n} minuti`, `about ${n} minutes`),
  anHour: tr("un'ora", 'an hour'),
  hours: (n) => tr(`${n} ore`, `${n} hours`),
  about: (t) => tr(`circa ${t}`, `about ${t}`),
  aboutAnd: (h, m) => tr(`circa ${h} e ${m} minuti`, `about ${h} and ${m} minutes`),
};

/** The words for a duration of `s` seconds, rounded to whole minutes. */
export function durationText(s) {
  if (s < 90) return S.lessThanTwoMinutes;
  const m = Math.round(s / 60);
  if (m < 60) return S.aboutMinutes(m);
  const h = Math.floor(m / 60);
  const r = m % 60;
  const hours = h === 1 ? S.anHour : S.hours(h);
  return r < 5 ? S.about(hours) : S.aboutAnd(hours, r);
}
