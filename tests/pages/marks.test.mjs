// The pages' headers carry the program's one squirrel, the drawing of the
// launcher's small icon, and none carries the drop-shaped mark of old.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();

// The outlines of the launcher's small icon, as the file draws them.
const launcherPaths = [...readFileSync(new URL('../../icons/norvik-small.svg', import.meta.url), 'utf8')
  .matchAll(/<path d="([^"]+)"/g)].map((m) => m[1]);

const headers = [
  ['settings', '/settings.html', '.brand svg'],
  ['PDF tools', '/pdftools.html', '.head svg.mark'],
  ['preview', '/preview.html', '.head .mark svg'],
];

for (const [name, path, selector] of headers) {
  test(`the ${name} header shows the squirrel of the launcher icon`, async (t) => {
    const page = await openPage(browser, t, path);
    // Read from the document as it stands once the mark is laid out: a page
    // may draw its header again after its first state, leaving an earlier
    // element detached and 0 px wide.
    await page.waitForFunction((sel) => document.querySelector(sel)?.getBoundingClientRect().width > 0, selector);
    const drawn = await page.evaluate((sel) => {
      const svg = document.querySelector(sel);
      return {
        paths: [...svg.querySelectorAll('path')].map((p) => p.getAttribute('d')),
        size: Math.round(svg.getBoundingClientRect().width),
      };
    }, selector);
    assert.deepEqual(drawn.paths, launcherPaths);
    assert.ok(drawn.size >= 20 && drawn.size <= 32, `${drawn.size} px`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('path[d^="M10 2c-4 3"]').length), 0, 'the drop is gone');
  });
}
