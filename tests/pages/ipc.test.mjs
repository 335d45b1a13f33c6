// The language and the formats of the shared page module, in both languages,
// as a page outside the shell settles them (stand-in bridge, `lang` in the
// address).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();

// Runs `fn(ipc, arg)` in a fresh page of the given language.
async function inPage(t, lang, fn, arg = null) {
  const page = await openPage(browser, t, `/blank.html${lang ? `?lang=${lang}` : ''}`);
  return page.evaluate(async ({ body, arg }) => {
    const ipc = await import('/common/ipc.js');
    // eslint-disable-next-line no-new-func
    return new Function('ipc', 'arg', `return (${body})(ipc, arg);`)(ipc, arg);
  }, { body: fn.toString(), arg });
}

test('languageOf takes it, in any case and with any region, and nothing else', async (t) => {
  const cases = [
    ['it', 'it'], ['IT', 'it'], ['it_IT', 'it'], ['  it-CH  ', 'it'], ['It', 'it'],
    ['ita', 'en'], ['en-US', 'en'], ['', 'en'], [null, 'en'], [undefined, 'en'], ['fr-IT', 'en'], [42, 'en'],
  ];
  const got = await inPage(t, 'it', (ipc, tags) => tags.map(([tag]) => ipc.languageOf(tag ?? undefined)), cases);
  assert.deepEqual(got, cases.map(([, lang]) => lang));
});

test('the language settles from the address, else from the browser', async (t) => {
  const cases = [
    ['en', { uiLanguage: 'en', isEnglish: true, uiLocale: 'en-GB', lang: 'en', text: 'B' }],
    ['it', { uiLanguage: 'it', isEnglish: false, uiLocale: 'it-IT', lang: 'it', text: 'A' }],
    ['en-US', { uiLanguage: 'en', isEnglish: true, uiLocale: 'en-GB', lang: 'en', text: 'B' }],
    // No `lang`: the browser's own language (it-IT here).
    ['', { uiLanguage: 'it', isEnglish: false, uiLocale: 'it-IT', lang: 'it', text: 'A' }],
  ];
  for (const [lang, expected] of cases) {
    const got = await inPage(t, lang, (ipc) => ({
      uiLanguage: ipc.uiLanguage,
      isEnglish: ipc.isEnglish,
      uiLocale: ipc.uiLocale,
      lang: document.documentElement.lang,
      text: ipc.tr('A', 'B'),
    }));
    assert.deepEqual(got, expected, `lang=${lang}`);
  }
});

test('money from whole cents', async (t) => {
  const cents = [123450, -5, 0, 1, -123456789, 99.6, -0.4];
  const expected = {
    en: ['€1,234.50', '-€0.05', '€0.00', '€0.01', '-€1,234,567.89', '€1.00', '€0.00'],
    it: ['1.234,50 €', '-0,05 €', '0,00 €', '0,01 €', '-1.234.567,89 €', '1,00 €', '0,00 €'],
  };
  for (const lang of ['en', 'it']) {
    const got = await inPage(t, lang, (ipc, list) => list.map((c) => ipc.formatCents(c)), cents);
    assert.deepEqual(got, expected[lang], lang);
  }
});

test('sizes in tenths of a gigabyte', async (t) => {
  const GB = 1024 ** 3;
  const bytes = [2 * GB, 1.5 * GB, 0, 0.96 * GB, 0.04 * GB, 0.05 * GB, 7.25 * GB, 123.45 * GB];
  const expected = {
    en: ['2 GB', '1.5 GB', '0 GB', '1 GB', '0 GB', '0.1 GB', '7.3 GB', '123.5 GB'],
    it: ['2 GB', '1,5 GB', '0 GB', '1 GB', '0 GB', '0,1 GB', '7,3 GB', '123,5 GB'],
  };
  for (const lang of ['en', 'it']) {
    const got = await inPage(t, lang, (ipc, list) => list.map((b) => ipc.formatGigabytes(b)), bytes);
    assert.deepEqual(got, expected[lang], lang);
  }
});

test('numbers are grouped with exactly the digits asked for', async (t) => {
  const got = await inPage(t, 'en', (ipc) => [ipc.formatNumber(1234567), ipc.formatNumber(0.5, 2),
    ipc.formatNumber(1234.5678, 1)]);
  assert.deepEqual(got, ['1,234,567', '0.50', '1,234.6']);
  const it = await inPage(t, 'it', (ipc) => [ipc.formatNumber(1234567), ipc.formatNumber(0.5, 2)]);
  assert.deepEqual(it, ['1.234.567', '0,50']);
});

test('dates show the year only when it is not this year, or when long', async (t) => {
  const cases = await inPage(t, 'en', (ipc) => {
    const year = new Date().getFullYear();
    const thisYear = new Date(year, 2, 5);
    const lastYear = new Date(year - 1, 11, 24);
    return {
      year,
      short: ipc.formatDate(thisYear),
      long: ipc.formatDate(thisYear, true),
      other: ipc.formatDate(lastYear),
      fromText: ipc.formatDate(`${year}-03-05T12:00:00`),
    };
  });
  assert.equal(cases.short, '5 Mar');
  assert.equal(cases.long, `5 March ${cases.year}`);
  assert.equal(cases.other, `24 Dec ${cases.year - 1}`);
  assert.equal(cases.fromText, '5 Mar');
  const it = await inPage(t, 'it', (ipc) => {
    const year = new Date().getFullYear();
    return { year, short: ipc.formatDate(new Date(year, 2, 5)), long: ipc.formatDate(new Date(year, 2, 5), true) };
  });
  assert.equal(it.short, '5 mar');
  assert.equal(it.long, `5 marzo ${it.year}`);
});

test('outside the shell commands go to the stand-in bridge, events to the page bus', async (t) => {
  const got = await inPage(t, 'en', async (ipc) => {
    const out = { inShell: ipc.inShell };
    out.language = await ipc.callCommand('get_ui_language');
    out.notes = await ipc.listNotes();
    try { await ipc.callCommand('no_such_command'); } catch (e) { out.missing = e; }
    const seen = [];
    const stop = await ipc.onSay((p) => seen.push(p));
    ipc.emitLocal('wisp://say', { text: 'ciao' });
    await stop();
    ipc.emitLocal('wisp://say', { text: 'dopo' });
    out.seen = seen;
    await ipc.followLanguage();
    return out;
  });
  assert.deepEqual(got, {
    inShell: false,
    language: 'en',
    notes: [],
    missing: 'Comando non disponibile nel browser: no_such_command',
    seen: [{ text: 'ciao' }],
  });
});
