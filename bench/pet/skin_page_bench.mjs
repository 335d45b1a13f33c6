// The pet page's work on the shipped skin in headless Chromium: buildSkin and
// the rig's construction, beside JSON.parse of the same LoadedSkin text.
// Per-call p50/p99 over many calls.
//   node bench/pet/skin_page_bench.mjs [calls]
import { launchBrowser, openPage } from '../../tests/pages/harness.mjs';
import { shippedSkin } from '../../tests/pages/skin-fixture.mjs';
import { test } from 'node:test';

const calls = Math.max(200, Number(process.argv[2] ?? 400));
const browser = await launchBrowser();

test('skin on the page', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const text = JSON.stringify(shippedSkin());
  const got = await page.evaluate(async ({ text, calls }) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const time = (fn) => {
      const ms = [];
      for (let i = 0; i < calls; i += 1) {
        const t0 = performance.now();
        fn();
        ms.push(performance.now() - t0);
      }
      ms.sort((a, b) => a - b);
      return { p50: ms[Math.floor(0.5 * (calls - 1))], p99: ms[Math.floor(0.99 * (calls - 1))] };
    };
    const loaded = JSON.parse(text);
    const skin = buildSkin(loaded);
    const stage = document.getElementById('app');
    return {
      parse: time(() => JSON.parse(text)),
      build: time(() => buildSkin(loaded)),
      rig: time(() => {
        stage.replaceChildren();
        new PetRig(stage, skin, () => {});
      }),
      bytes: text.length,
    };
  }, { text, calls });
  const line = (name, r) => console.log(`  ${name}: p50 ${r.p50.toFixed(3)} ms, p99 ${r.p99.toFixed(3)} ms`);
  console.log(`shipped skin, LoadedSkin text ${got.bytes} bytes, ${calls} calls each`);
  line('JSON.parse      ', got.parse);
  line('buildSkin       ', got.build);
  line('PetRig          ', got.rig);
  console.log(`  ratios to JSON.parse (p50): buildSkin ${(got.build.p50 / got.parse.p50).toFixed(2)}, `
    + `PetRig ${(got.rig.p50 / got.parse.p50).toFixed(2)}`);
});
