// The preview page with 200 rows beside 1 row, in headless Chromium with a
// stand-in native side: the time until the page is interactive (the confirm
// button enabled), and a keystroke's refresh (the input handler's synchronous
// work) against one display frame.
//   node bench/pages/preview_bench.mjs [rounds]   (needs tests/pages' npm ci; 200 rounds by default)
import { launchBrowser, origin } from '../../tests/pages/harness.mjs';

const BRIDGE = `export async function callCommand(name, args) {
  const h = window.__bridge[name];
  if (!h) throw 'Comando non disponibile nel browser: ' + name;
  return h(args);
}`;

function batch(rows) {
  const items = [];
  for (let i = 1; i <= rows; i += 1) {
    items.push({ id: i, source_path: `/d/f${i}.pdf`, original_name: `f${i}.pdf`, proposed_name: `documento_${i}.pdf`,
      status: 'ok', duplicate_of: null, ocr: false, ocr_error: null,
      analysis: { originale: `f${i}.pdf`, nuovo_nome: 'x', tipo: 'bolletta', data_documento: '2024-03-15', mittente: 'Ditta',
        riassunto: 'Un documento.', parole_chiave: ['a', 'b'], scadenze: [{ data: '2999-01-01', descrizione: 'Pagare' }],
        importo_centesimi: 1234 } });
  }
  return { id: 1, category: 'fatture', folder_name: 'Bollette', destination_dir: '/home/u/Bollette', items, rejected: [],
    destination_warning: null, move_files: false, cloud_warning: null, not_read: 0 };
}

const pct = (v, p) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.round(p * (v.length - 1)))];

const { after } = await import('node:test');
const context = await launchBrowser();

async function interactive(rows) {
  const page = await context.newPage();
  await page.route('**/dev-bridge.js', (r) => r.fulfill({ status: 200, contentType: 'text/javascript', body: BRIDGE }));
  await page.addInitScript((b) => {
    window.__bridge = { get_ui_language: () => 'it', get_pending_batch: () => b,
      preview_destination: () => ({ dir: '/home/u/Bollette', warning: null }) };
  }, batch(rows));
  const start = performance.now();
  await page.goto(`${origin}/preview.html`);
  await page.waitForFunction(() => {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Conferma');
    return b && !b.disabled;
  }, null, { polling: 'raf' });
  const took = performance.now() - start;
  return { page, took };
}

const rounds = Number(process.argv[2] ?? 200);
const one = [];
const many = [];
let last = null;
for (let i = 0; i < rounds; i += 1) {
  const a = await interactive(1);
  one.push(a.took);
  await a.page.close();
  const b = await interactive(200);
  many.push(b.took);
  if (last) await last.close();
  last = b.page;
}
const keystrokes = await last.evaluate(() => {
  const field = document.querySelector('.field.name');
  const times = [];
  for (let i = 0; i < 200; i += 1) {
    field.value = `nome ${i}`;
    const t = performance.now();
    field.dispatchEvent(new Event('input', { bubbles: true }));
    times.push(performance.now() - t);
  }
  return times;
});
await last.close();
console.log(`interactive 1 row   p50 ${pct(one, 0.5).toFixed(1)} ms p99 ${pct(one, 0.99).toFixed(1)} ms`);
console.log(`interactive 200 rows p50 ${pct(many, 0.5).toFixed(1)} ms p99 ${pct(many, 0.99).toFixed(1)} ms` +
  `   200/1 p50 ${(pct(many, 0.5) / pct(one, 0.5)).toFixed(2)}x p99 ${(pct(many, 0.99) / pct(one, 0.99)).toFixed(2)}x` +
  ` (${rounds} loads each, alternating, page start included)`);
console.log(`keystroke, 200 rows p50 ${pct(keystrokes, 0.5).toFixed(2)} ms p99 ${pct(keystrokes, 0.99).toFixed(2)} ms` +
  ` (200 keystrokes; one frame at 60 Hz is 16.7 ms)`);
after(() => {});
