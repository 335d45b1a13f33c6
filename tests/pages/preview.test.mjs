// The preview page with a stand-in native side: its views, the validity
// check, the edit it sends, the outcome, amounts and hostile texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newTestPage, openPage, origin, shownLines } from './harness.mjs';

const browser = await launchBrowser();

// A bridge module answering from window.__bridge, which the init script fills.
const BRIDGE = `export async function callCommand(name, args) {
  const b = window.__bridge;
  b.calls.push([name, JSON.parse(JSON.stringify(args ?? {}))]);
  const h = b.handlers[name];
  if (!h) throw 'Comando non disponibile nel browser: ' + name;
  return h(args);
}`;

function sampleBatch(overrides = {}) {
  const soon = new Date(Date.now() + 3 * 86400000);
  const iso = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const analysis = (name, cents) => ({
    originale: name, nuovo_nome: 'x', tipo: 'bolletta', data_documento: '2024-03-15', mittente: 'Luce Viva',
    riassunto: 'Bolletta della luce.', parole_chiave: ['luce'],
    scadenze: [{ data: iso(soon), descrizione: 'Pagare' }, { data: '2001-01-01', descrizione: 'Vecchia' }],
    importo_centesimi: cents,
  });
  return {
    id: 7, category: 'fatture', folder_name: 'Bollette', destination_dir: '/home/u/Scrivania/Bollette',
    items: [
      { id: 1, source_path: '/d/a.pdf', original_name: 'a.pdf', proposed_name: 'bolletta.pdf', status: 'ok',
        analysis: analysis('a.pdf', 9460), duplicate_of: null, ocr: false, ocr_error: null },
      { id: 2, source_path: '/d/b.pdf', original_name: 'b.pdf', proposed_name: 'da_verificare_b.pdf', status: 'no_text',
        analysis: null, duplicate_of: null, ocr: false, ocr_error: 'il riconoscimento del testo non ha funzionato' },
      { id: 3, source_path: '/d/c.pdf', original_name: 'c.pdf', proposed_name: 'c.pdf', status: 'duplicate',
        analysis: null, duplicate_of: { document_id: null, organized_at: '', where_label: 'qui' }, ocr: false, ocr_error: null },
    ],
    rejected: [{ name: 'foto.xyz', reason: 'Formato .xyz non supportato' }],
    destination_warning: null, move_files: false, cloud_warning: null, not_read: 0, ...overrides,
  };
}

async function openPreview(t, { batch, lang = 'it', confirm = null, confirmFails = null } = {}) {
  const page = await newTestPage(browser, t);
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`error: ${e.message}`));
  await page.route('**/dev-bridge.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: BRIDGE }));
  await page.addInitScript(({ batch, lang, confirm, confirmFails }) => {
    window.__bridge = {
      calls: [],
      handlers: {
        get_ui_language: () => lang,
        get_pending_batch: () => batch,
        preview_destination: ({ folderName }) => ({ dir: `/home/u/Scrivania/${folderName}`, warning: null }),
        cancel_batch: () => null,
        reclassify_item: ({ itemId }) => ({ ...batch.items.find((i) => i.id === itemId), status: 'ok',
          proposed_name: 'riletto.pdf', duplicate_of: null,
          analysis: { originale: 'c', nuovo_nome: 'r', tipo: null, data_documento: null, mittente: null, riassunto: '',
            parole_chiave: [], scadenze: [], importo_centesimi: null } }),
        confirm_batch: () => {
          if (confirmFails) throw confirmFails;
          return confirm;
        },
      },
    };
  }, { batch, lang, confirm, confirmFails });
  await page.goto(`${origin}/preview.html?lang=${lang}`);
  return page;
}

const statusText = (page) => page.locator('.status').textContent();
const calls = (page, name) => page.evaluate((n) => window.__bridge.calls.filter((c) => c[0] === n).map((c) => c[1]), name);

test('nothing waiting: the empty view; cancel closes it', async (t) => {
  const page = await openPreview(t, { batch: null });
  await page.getByText('Nessun riordino in attesa').waitFor();
  await page.keyboard.press('Escape');
  await page.getByText('Anteprima chiusa').waitFor();
  assert.deepEqual(page.problems, []);
});

test('the edit view: rows, left-out duplicate, rejected files and the summary', async (t) => {
  const page = await openPreview(t, { batch: sampleBatch() });
  await page.locator('.files .row').first().waitFor();
  assert.equal(await page.locator('.files > li').count(), 3);
  assert.equal(await page.locator('.left-out').count(), 1);
  assert.match(await page.locator('.subtitle').textContent(), /^1 pronto · 1 da verificare · 1 già riordinato · 1 non elaborabile$/);
  await page.getByText('È uguale a un altro file di questo gruppo.').waitFor();
  await page.getByText(/Lettura della scansione non riuscita: il riconoscimento del testo non ha funzionato: verifica il file manualmente\. Avrà il prefisso da_verificare_\./).waitFor();
  // Two included items, one eligible deadline ticked by default.
  assert.equal(await statusText(page), 'Verranno copiati 2 file; gli originali restano invariati. Verrà creato 1\u00a0promemoria.');
  assert.deepEqual(page.problems, []);
});

test('validity: empty names, bad amounts and folder names the native side will change', async (t) => {
  const page = await openPreview(t, { batch: sampleBatch() });
  const confirm = page.getByRole('button', { name: 'Conferma' });
  await confirm.waitFor();
  const name = page.locator('.field.name').first();
  await name.fill('   ');
  assert.equal(await statusText(page), 'Un file è senza nome.');
  assert.equal(await name.getAttribute('aria-invalid'), 'true');
  assert.equal(await confirm.isDisabled(), true);
  await name.fill('bolletta');
  await page.getByRole('button', { name: 'Dettagli' }).click();
  await page.locator('.field.amount').fill('94.60');
  assert.equal(await statusText(page), 'Importo non valido per a.pdf: usa il formato 94,60 o 1.234,50.');
  await page.locator('.field.amount').fill('1.234,50');
  await page.locator('#folder').fill('con.txt');
  assert.equal(await statusText(page), 'La cartella si chiamerà «_con.txt».');
  await page.locator('#folder').fill('a/b');
  assert.equal(await statusText(page), 'I caratteri < > : " / \\ | ? * verranno sostituiti da uno spazio.');
  await page.locator('#folder').fill('');
  assert.equal(await statusText(page), 'Inserisci il nome della cartella.');
});

// The preview's own window is 600 × 520. A destination deep in the demo's
// folder was cut at the window's edge, where the folder the files go to is:
// a long path gives up its start instead, its end and the name in bold whole.
test('the destination line shows the end of a long path', async (t) => {
  const cases = [
    { dir: '/run/user/1000/norvik-1000/Norvik-demo/data/Documenti/Riordinati/Bollette', cut: true },
    { dir: '/home/u/Scrivania/Bollette', cut: false },
  ];
  for (const lang of ['it', 'en']) {
    for (const c of cases) {
      const page = await openPreview(t, { batch: sampleBatch({ destination_dir: c.dir }), lang });
      await page.setViewportSize({ width: 600, height: 520 });
      await page.locator('.dest-line b').waitFor();
      const got = await page.$eval('.dest-line', (line) => {
        const box = (e) => e.getBoundingClientRect();
        const parent = line.querySelector('.dest-parent');
        const bold = line.querySelector('b');
        return {
          text: line.textContent, title: line.title, bold: bold.textContent,
          boldWhole: bold.scrollWidth <= bold.clientWidth, boldRight: box(bold).right, lineRight: box(line).right,
          window: window.innerWidth, joined: Math.abs(box(parent).right - box(bold).left),
          endShown: Math.abs(box(parent.firstChild).right - box(parent).right),
          startHidden: box(parent.firstChild).left < box(parent).left - 1,
        };
      });
      const what = `${lang} ${c.dir}`;
      assert.equal(got.text, `${lang === 'it' ? 'Destinazione: ' : 'Destination: '}${c.dir}`, what);
      assert.equal(got.title, c.dir, what);
      assert.equal(got.bold, 'Bollette', what);
      assert.ok(got.boldWhole && got.boldRight <= got.lineRight + 0.5 && got.lineRight <= got.window, `${what}: ${JSON.stringify(got)}`);
      assert.ok(got.joined <= 0.5 && got.endShown <= 0.5, `${what}: the end of the folder is shown: ${JSON.stringify(got)}`);
      assert.equal(got.startHidden, c.cut, what);
    }
  }
});

test('confirm sends the edit and shows the outcome', async (t) => {
  const page = await openPreview(t, {
    batch: sampleBatch(),
    confirm: { destination_dir: '/home/u/Scrivania/Bollette', copied: ['bolletta.pdf', 'b.pdf'],
      failed: [{ name: 'x.pdf', reason: '<b>Il disco è pieno.</b>' }], not_moved: [], moved: false },
  });
  await page.getByRole('button', { name: 'Dettagli' }).waitFor();
  await page.getByRole('button', { name: 'Dettagli' }).click();
  await page.locator('.field.amount').fill('104,60');
  await page.locator('.deadline input').first().uncheck();
  await page.keyboard.press('Control+Enter');
  await page.getByText('Completato con errori').waitFor();
  const [sent] = await calls(page, 'confirm_batch');
  assert.deepEqual(sent.edit, {
    batch_id: 7, category: 'fatture', folder_name: 'Bollette',
    items: [{ id: 1, name: 'bolletta.pdf', amount_cents: 10460 }, { id: 2, name: 'da_verificare_b.pdf', amount_cents: null }],
    deadlines: [],
  });
  await page.getByText('2 file copiati su 3').waitFor();
  // The reason stays text.
  await page.getByText('<b>Il disco è pieno.</b>').waitFor();
  assert.equal(await page.locator('.problems b b').count(), 0);
});

// The folder a batch went to breaks after a slash, as the bubble's paths do,
// never inside a folder's name (break-all once cut "Riordinati" in two).
test('the outcome\'s folder breaks after its slashes, never inside a name', async (t) => {
  const dirs = [
    '/home/utente-con-un-nome-lungo/Documenti/Norvik-demo/dati/Documenti/Riordinati/Bollette-della-luce-e-del-gas',
    '/run/user/1000/norvik-1000/Norvik-demo/data/Documents/Tidied up/Una cartella con un nome molto lungo',
  ];
  for (const dir of dirs) {
    const page = await openPreview(t, {
      batch: sampleBatch({ destination_dir: dir }),
      confirm: { destination_dir: dir, copied: ['bolletta.pdf', 'b.pdf'], failed: [], not_moved: [], moved: false },
    });
    await page.setViewportSize({ width: 600, height: 520 });  // the preview window's width
    await page.locator('.files .row').first().waitFor();
    await page.keyboard.press('Control+Enter');
    await page.locator('.outcome .dir').waitFor();
    const lines = await shownLines(page.locator('.outcome .dir'));
    const box = await page.$eval('.outcome .dir', (line) => [line.getBoundingClientRect().right, window.innerWidth]);
    assert.equal(lines.join(''), dir);
    assert.ok(lines.length > 1, `${dir}: one line`);
    assert.ok(box[0] <= box[1], `${dir}: wider than the window`);
    for (const shown of lines.slice(0, -1)) {
      assert.ok(/[/ ]$/.test(shown) && !/^\/$/.test(shown), `${dir}: a line ends inside a name: ${lines.join('|')}`);
    }
    await page.close();
  }
});

// Every file placed with only originals left behind is no file unprocessed:
// the subtitle says the files are in the folder.
test('a move says what became of the originals: all stayed, some stayed, none stayed', async (t) => {
  const stayed = (name) => ({ name, reason: "Copiato, ma l'originale è ancora lì (mancano i permessi)." });
  const both = ['bolletta.pdf', 'b.pdf'];
  const cases = [
    { lang: 'it', copied: both, notMoved: [stayed('bolletta.pdf'), stayed('b.pdf')], text: 'Gli originali sono rimasti dove stavano.',
      subtitle: 'Tutti i file sono nella cartella, ma gli originali sono rimasti al loro posto' },
    { lang: 'en', copied: both, notMoved: [stayed('bolletta.pdf'), stayed('b.pdf')], text: 'The originals stayed where they were.',
      subtitle: 'Every file is in the folder, but the originals stayed where they were' },
    { lang: 'it', copied: ['bolletta.pdf'], notMoved: [stayed('bolletta.pdf')], text: 'Gli originali sono rimasti dove stavano.',
      subtitle: "Il file è nella cartella, ma l'originale è rimasto al suo posto" },
    { lang: 'en', copied: ['bolletta.pdf'], notMoved: [stayed('bolletta.pdf')], text: 'The originals stayed where they were.',
      subtitle: 'The file is in the folder, but its original stayed where it was' },
    { lang: 'it', copied: both, notMoved: [stayed('b.pdf')], text: 'Gli altri originali sono stati tolti dalla cartella di partenza.',
      subtitle: 'Tutti i file sono nella cartella, ma alcuni originali sono rimasti al loro posto' },
    { lang: 'en', copied: both, notMoved: [stayed('b.pdf')], text: 'The other originals were removed from the source folder.',
      subtitle: 'Every file is in the folder, but some originals stayed where they were' },
    { lang: 'it', copied: both, notMoved: [],
      text: 'Gli originali sono stati tolti dalla cartella di partenza. Puoi annullare dal menu della zirla.',
      subtitle: "Ogni copia è stata controllata prima di togliere l'originale" },
  ];
  for (const c of cases) {
    const page = await openPreview(t, {
      lang: c.lang,
      batch: sampleBatch({ move_files: true }),
      confirm: { destination_dir: '/home/u/Scrivania/Bollette', copied: c.copied, failed: [],
        not_moved: c.notMoved, moved: true },
    });
    await page.locator('.files .row').first().waitFor();
    await page.keyboard.press('Control+Enter');
    await page.locator('.outcome').waitFor();
    const paragraphs = await page.locator('.outcome > p:not(.dir):not(.warning)').allTextContents();
    assert.deepEqual(paragraphs, [c.text], JSON.stringify(c.notMoved));
    assert.equal(await page.locator('.subtitle').textContent(), c.subtitle, JSON.stringify(c));
    assert.equal(await page.locator('.outcome .problems li').count(), c.notMoved.length);
    await page.close();
  }
});

test('a refused confirmation keeps the edit and shows the native text', async (t) => {
  const page = await openPreview(t, { batch: sampleBatch(), confirmFails: "Non c'è nessun riordino in attesa." });
  await page.getByRole('button', { name: 'Conferma' }).click();
  await page.waitForFunction(() => document.querySelector('.status')?.textContent === "Non c'è nessun riordino in attesa.");
  assert.equal(await page.getByRole('button', { name: 'Conferma' }).isDisabled(), false);
  assert.equal(await page.locator('.deadline input[data-ineligible]').first().isDisabled(), true);
});

test('tidy anyway reads a duplicate again; an all-duplicate batch cannot be confirmed', async (t) => {
  const page = await openPreview(t, { batch: sampleBatch() });
  await page.getByRole('button', { name: 'Riordina comunque c.pdf' }).click();
  await page.waitForFunction(() => [...document.querySelectorAll('.field.name')].some((f) => f.value === 'riletto'));
  assert.deepEqual(await calls(page, 'reclassify_item'), [{ batchId: 7, itemId: 3 }]);
  const all = sampleBatch();
  all.items = all.items.map((i) => ({ ...i, status: 'duplicate' }));
  const other = await openPreview(t, { batch: all });
  await other.locator('.status').waitFor();
  assert.equal(await statusText(other), 'Nessun file da riordinare: quelli già riordinati sono rimasti fuori.');
  assert.equal(await other.getByRole('button', { name: 'Conferma' }).isDisabled(), true);
});

test('hostile names and model texts stay text', async (t) => {
  const evil = '<img src=x onerror="window.__pwned=1">\u202e‮fdp.exe';
  const batch = sampleBatch({ folder_name: evil, destination_warning: '<script>window.__pwned=2</script>',
    cloud_warning: '<i>c</i>', move_files: true });
  batch.items[0].original_name = evil;
  batch.items[0].analysis.riassunto = '<img src=y onerror="window.__pwned=3">';
  batch.items[0].analysis.parole_chiave = ['<u>k</u>'];
  const page = await openPreview(t, { batch });
  await page.getByRole('button', { name: 'Sposta' }).waitFor();
  await page.getByRole('button', { name: 'Dettagli' }).click();
  assert.equal(await page.locator('#app img, #app script, #app u, #app i').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
  await page.getByText('<script>window.__pwned=2</script>').waitFor();
});

test('amounts and folder names read like the native side', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async () => {
    const r = await import('/preview-rules.js');
    const texts = ['1.234,50', '1,234.50', '12,5', '94.60', '1.234', '1,234', '12,345', '1.000.000', '€ 12', '0',
      '1,234,5', '1000000,01', '1000000,00', '-5', '  '];
    const read = (t, en) => { const a = r.readAmount(t, en); return a.kind === 'ok' ? a.cents : a.kind; };
    return {
      it: texts.map((t) => read(t, false)),
      en: texts.map((t) => read(t, true)),
      format: [r.formatAmount(123456, false), r.formatAmount(123456, true), r.formatAmount(5, false)],
      folders: ['con.txt', ' .. ', 'a\u200bb', 'Lpt¹.x'].map((f) => r.cleanFolderName(f, 'Documenti')),
      split: [r.splitName('.profilo'), r.splitName('a.tar.gz')],
      dates: ['2024-02-30', '2024-02-29', '2024-2-1'].map((d) => r.readDate(d) !== null),
    };
  });
  assert.deepEqual(got.it, [123450, 'invalid', 1250, 'invalid', 123400, 'invalid', 'invalid', 100000000, 1200,
    'invalid', 'invalid', 'invalid', 100000000, 'invalid', 'none']);
  assert.deepEqual(got.en, [123450, 123450, 1250, 9460, 'invalid', 123400, 1234500, 'invalid', 1200, 'invalid',
    'invalid', 'invalid', 100000000, 'invalid', 'none']);
  assert.deepEqual(got.format, ['1.234,56', '1,234.56', '0,05']);
  assert.deepEqual(got.folders, ['_con.txt', 'Documenti', 'a b', '_Lpt¹.x']);
  assert.deepEqual(got.split, [{ stem: '.profilo', ext: '' }, { stem: 'a.tar', ext: '.gz' }]);
  assert.deepEqual(got.dates, [false, true, false]);
});
